/* Documents beyond the process: the "url:" line on standard output, a    */
/* parse over HTTP from a loopback server, and memory that stays flat     */
/* over many parses.                                                      */
call zq_load
nl = '0a'x
catalog = fixture('catalog-dtd.xml')

/* ---- the "url:" line: a child interpreter's standard output ---------- */
child = 'child.rexx'
call lineout child, "call RxFuncAdd 'XMLLOADFUNCS', 'zarquil', 'XMLLOADFUNCS'"
call lineout child, "call XMLLOADFUNCS"
call lineout child, "call XMLFREEDOC XMLPARSEXML('"catalog"')"
call lineout child, "call XMLPARSEXML '', '<a/>'"
call lineout child, "call XMLFREEDOC XMLPARSEXML(, '<a/>')"
call lineout child, "call XMLFREEDOC XMLPARSEHTML('"fixture('sloppy.html')"')"
call lineout child, "address XML '<b/>'"
call lineout child, "call XMLFREEDOC XMLPARSEXML()"
call lineout child, "say 'end'"
call lineout child
address system interpreter() child with output stem out.
call eq 'child ran', rc, 0
call eq 'one line per named parse, and the end', out.0, 3
call eq 'the name as given', out.1, 'url:' catalog
call eq 'an empty name', out.2, 'url: '
call eq 'nothing from strings, HTML or the buffer', out.3, 'end'
/* ZARQUIL_URL_LINE turns the line off (0, no, off, any case), read at   */
/* each call; anything else leaves it on. (Output goes through a file:    */
/* a second stem of a command's output trips the sanitizers over the      */
/* interpreter's own copying.)                                            */
switch = 'switch'ext()
call lineout switch, "call RxFuncAdd 'XMLLOADFUNCS', 'zarquil', 'XMLLOADFUNCS'"
call lineout switch, "call XMLLOADFUNCS"
do i = 1 to 3
  call lineout switch, "call value 'ZARQUIL_URL_LINE', '"word('Off yes 0', i)"', 'ENVIRONMENT'"
  call lineout switch, "call XMLFREEDOC XMLPARSEXML('"catalog"')"
end
call lineout switch, "say 'end'"
call lineout switch
address system interpreter() switch '> switch.out'
call eq 'switched off, on, off', readfile('switch.out'), 'url:' catalog || nl || 'end' || nl

/* ---- over HTTP --------------------------------------------------------- */
parse value serve('httpserve.py', fixture(''), 60) with port pid .
call ok 'server started', datatype(port, 'W') & datatype(pid, 'W')
base = 'http://127.0.0.1:'port'/'

d = XMLPARSEXML(base'catalog-dtd.xml')
call eq 'XML over HTTP', length(d), 8
f = XMLPARSEXML(catalog)
call eq 'same document as from the file', XMLSAVEDOC(, d), XMLSAVEDOC(, f)
call XMLFREEDOC d, f
d = XMLPARSEXML(base'note-ext.xml', , 'D')
call ok 'external subset fetched over HTTP', length(d) = 8 & XMLERROR() == ''
call XMLFREEDOC d
d = XMLPARSEHTML(base'sloppy.html')
call ok 'HTML over HTTP', pos('<p>First <b>bold <i>both</i></b> italic', XMLSAVEDOC(, d)) > 0
call XMLFREEDOC d
call XMLERROR
call eq 'missing document over HTTP', XMLPARSEXML(base'no-such.xml'), '0'
call ok 'and its message', XMLERROR() \== ''
address system 'kill' pid '2>/dev/null'

/* ---- memory: 10,000 parses and frees of one document ------------------ */
/* Under valgrind or the sanitizers freed blocks are held back on purpose; */
/* their own leak checks stand in for the bound there.                     */
/* ooRexx grows its own object memory over the first thousands of calls  */
/* of any function: it is warmed up longer.                               */
text = readfile(catalog)
warm = 500
if host() == 'ooRexx' then warm = 10000
do warm; call XMLFREEDOC XMLPARSEXML(, text, 'SVD'); end
before = rss()
do 10000
  call XMLFREEDOC XMLPARSEXML(, text)
end
do 200
  call XMLFREEDOC XMLPARSEHTML(, '<p>html too</p>')
end
after = rss()
checked = instrumented() = 0
if checked then call ok 'memory flat over 10,000 parses ('before' kB to 'after' kB)', after - before < 4096
else call ok 'parses ran under instrumentation', after > 0

exit report()

/* resident set size in kB, from /proc/self/status */
rss:
  file = '/proc/self/status'
  kb = 0
  do 100 until line == ''  /* /proc files show no size, so lines() cannot tell */
    line = translate(linein(file), ' ', '09'x)
    parse var line key ':' value .
    if key = 'VmRSS' then kb = value
  end
  call stream file, 'c', 'close'
  return kb

/* 1 under valgrind (its tool is the process) or with a sanitizer preloaded */
instrumented:
  file = '/proc/self/status'
  parse value linein(file) with . ':' name .
  call stream file, 'c', 'close'
  if pos('memcheck', name) > 0 then return 1
  return pos('asan', value('LD_PRELOAD', , 'ENVIRONMENT')) > 0
