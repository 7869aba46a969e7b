/* soak_compile.rexx [N]: heap and RSS growth over N compiles and frees of */
/* a stylesheet that defines a REXX function (default 10,000), with and    */
/* without a transformation that calls it each time. Run by bench/soak.sh  */
/* under soak_host, which gives HEAPUSED.                                  */
parse arg n .
if n = '' then n = 10000
call RxFuncAdd 'XMLLOADFUNCS', 'zarquil', 'XMLLOADFUNCS'
call XMLLOADFUNCS
text = '<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"' ,
  'xmlns:zx="urn://zarquil/xslt" xmlns:f="urn:f" extension-element-prefixes="zx">' ,
  '<zx:function name="f:t">return "["arg(1)"]" /* a body of some length */</zx:function>' ,
  '<xsl:template match="/"><o><xsl:value-of select="f:t(1)"/></o></xsl:template></xsl:stylesheet>'
doc = XMLPARSEXML(, '<r/>')
call soak 'compile, free', 's = XMLPARSEXSLT(, text); call XMLFREESTYLESHEET s'
call soak 'compile, apply (one call), free', ,
  's = XMLPARSEXSLT(, text); r = XMLAPPLYSTYLESHEET(s, doc); call XMLFREEDOC r; call XMLFREESTYLESHEET s'
call XMLFREEDOC doc
exit 0

soak: procedure expose n text doc
  parse arg label, stmt
  do i = 1 to max(1, n % 10); interpret stmt; end
  h0 = HEAPUSED(); r0 = rss()
  do i = 1 to n; interpret stmt; end
  say left(label, 34) right(n, 9) 'times' right(format((HEAPUSED() - h0) / n, , 1), 8) 'heap B each' ,
    right(format((rss() - r0) * 1024 / n, , 1), 8) 'RSS B each'
  return

rss: procedure
  f = '/proc/self/status'
  kb = 0
  do 80 until l == ''
    l = linein(f)
    if left(l, 6) == 'VmRSS:' then parse var l . kb .
  end
  call stream f, 'c', 'close'
  return kb
