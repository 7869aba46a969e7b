/* soak.rexx [N [C]]: memory kept per REXX run the library starts, per     */
/* family, beside the same number of bare RexxStart runs, nested on the   */
/* caller's thread (NESTEDSTART of bench/soak_host.cpp, which also gives   */
/* HEAPUSED) and on a thread of their own (THREADSTART), as the library    */
/* runs nested code: the latter are the floor the library's share is       */
/* measured from. Each                                                     */
/* family runs N times (default 200,000) after a warm-up; printed: heap    */
/* and RSS growth per run, and the library's share (the family's growth   */
/* less the bare runs' with the same arguments). Families without REXX    */
/* code are the control. Then C compiles and frees (default 10,000) of a  */
/* stylesheet defining a REXX function, with and without a transformation */
/* that calls it once. Run by bench/soak.sh.                               */
parse arg n c .
if n = '' then n = 200000
if c = '' then c = 10000
call RxFuncAdd 'XMLLOADFUNCS', 'zarquil', 'XMLLOADFUNCS'
call XMLLOADFUNCS
items = 100
doc = XMLPARSEXML(, '<r>' || copies('<i>w</i>', items) || '</r>')
top = '<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"' ,
  'xmlns:zx="urn://zarquil/xslt" xmlns:f="urn:f" extension-element-prefixes="zx">' ,
  '<zx:function name="f:t">return "["arg(1)"]"</zx:function>'
each = '<xsl:template match="/"><o><xsl:for-each select="//i">'
done = '</xsl:for-each></o></xsl:template></xsl:stylesheet>'
fsheet = XMLPARSEXSLT(, top each'<xsl:value-of select="f:t(string(.))"/>'done)
tsheet = XMLPARSEXSLT(, top each'<zx:template>return "t"</zx:template>'done)
psheet = XMLPARSEXSLT(, top each'<xsl:value-of select="concat(''['', string(.), '']'')"/>'done)
say left('family', 44) right('runs', 9) right('heap B/run', 11) right('RSS B/run', 10) right('library B/run', 14)
one = family('RexxStart nested, one argument', 'call NESTEDSTART 100, "label", "w"', 100)
none = family('RexxStart nested, no argument', 'call NESTEDSTART 100, "label"', 100)
one = family('RexxStart, a thread of its own, one argument', 'call THREADSTART 100, "label", "w"', 100)
none = family('RexxStart, a thread of its own, no argument', 'call THREADSTART 100, "label"', 100)
call family 'XPath function program', 'x = XMLEVALEXPRESSION("label(''w'')", doc)', 1, one
call family 'XPath without REXX', 'x = XMLEVALEXPRESSION("concat(''['', ''w'', '']'')", doc)', 1, 0
call family 'z:function call', 'r = XMLAPPLYSTYLESHEET(fsheet, doc); call XMLFREEDOC r', items, one
call family 'z:template run', 'r = XMLAPPLYSTYLESHEET(tsheet, doc); call XMLFREEDOC r', items, none
call family 'XSLT without REXX', 'r = XMLAPPLYSTYLESHEET(psheet, doc); call XMLFREEDOC r', items, 0
call XMLFREESTYLESHEET fsheet, tsheet, psheet
call XMLFREEDOC doc

text = top '<xsl:template match="/"><o><xsl:value-of select="f:t(1)"/></o></xsl:template></xsl:stylesheet>'
doc = XMLPARSEXML(, '<r/>')
say
say left('stylesheet defining a function', 34) right('times', 9) right('heap B each', 12) right('RSS B each', 11)
call compiles 'compile, free', 's = XMLPARSEXSLT(, text); call XMLFREESTYLESHEET s'
call compiles 'compile, apply (one call), free', ,
  's = XMLPARSEXSLT(, text); r = XMLAPPLYSTYLESHEET(s, doc); call XMLFREEDOC r; call XMLFREESTYLESHEET s'
call XMLFREEDOC doc
exit 0

compiles: procedure expose c text doc
  parse arg label, stmt
  do i = 1 to max(1, c % 10); interpret stmt; end
  h0 = HEAPUSED(); r0 = rss()
  do i = 1 to c; interpret stmt; end
  say left(label, 34) right(c, 9) right(format((HEAPUSED() - h0) / c, , 1), 12) ,
    right(format((rss() - r0) * 1024 / c, , 1), 11)
  return

/* family(label, statement, runs per statement[, floor]): the heap growth */
/* per run                                                                */
family: procedure expose n doc fsheet tsheet psheet
  parse arg label, stmt, per, floor
  loops = max(1, n % per)
  do i = 1 to max(1, loops % 10); interpret stmt; end
  h0 = HEAPUSED(); r0 = rss()
  do i = 1 to loops; interpret stmt; end
  h1 = HEAPUSED(); r1 = rss()
  runs = loops * per
  heap = (h1 - h0) / runs
  share = ''
  if floor \== '' then share = format(heap - floor, , 1)
  say left(label, 44) right(runs, 9) right(format(heap, , 1), 11) right(format((r1 - r0) * 1024 / runs, , 1), 10) ,
    right(share, 14)
  return heap

/* the process's resident set in kB */
rss: procedure
  f = '/proc/self/status'
  kb = 0
  do 80 until l == ''
    l = linein(f)
    if left(l, 6) == 'VmRSS:' then parse var l . kb .
  end
  call stream f, 'c', 'close'
  return kb
