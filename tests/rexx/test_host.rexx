/* What differs between the two hosts the library is built for, Regina and  */
/* ooRexx, each row checked under its own host (host()): where a REXX       */
/* function program is found, names a host refuses, the library as an       */
/* ooRexx package, and a library loaded by the other host. The here         */
/* environments answer RC 0 under both.                                     */
call zq_load
doc = XMLPARSEXML(, '<r/>')
work = directory()

/* ---- the here environments: RC 0 --------------------------------------- */
envs = 'XML XSLT XSD'
do i = 1 to words(envs)
  rc = 'unset'
  interpret 'address' word(envs, i) '"<x/>"'
  call eq word(envs, i) 'answers RC 0', rc, 0
end
call XMLFREEDOC XMLPARSEXML()

/* ---- where a function program is found --------------------------------- */
/* Each program returns its own place. Regina searches REGINA_MACROS (then */
/* the current folder, which it skips for root, then PATH) for the name as */
/* given and with .rexx, .rex or .cmd. ooRexx searches the caller's folder */
/* (this test's), the current folder, REXX_PATH and PATH for the name with */
/* the caller's extension (.rexx here), .REX, .rex and none, the name as   */
/* given and then in lower case.                                           */
/* host | folder/file ... | call | what it finds ("-": nothing)            */
rows = 'Regina|lib/a.rexx|a|lib/a.rexx' ,
  || '~Regina|lib/b.rex|b|lib/b.rex' ,
  || '~Regina|lib/c.cmd|c|lib/c.cmd' ,
  || '~Regina|lib/d|d|lib/d' ,
  || '~Regina|lib/e.REXX|e|-' ,
  || '~Regina|f.rexx|f|-' ,
  || '~ooRexx|a.rexx|a|a.rexx' ,
  || '~ooRexx|b.rex|b|b.rex' ,
  || '~ooRexx|c.cmd|c|-' ,
  || '~ooRexx|d|d|d' ,
  || '~ooRexx|e.REX|e|e.REX' ,
  || '~ooRexx|upper.rex|Upper|upper.rex' ,
  || '~ooRexx|g.rex sub/g.rex|g|g.rex' ,
  || '~ooRexx|sub/k.rex|k|sub/k.rex' ,
  || '~ooRexx|rp/i.rex pp/i.rex|i|rp/i.rex' ,
  || '~ooRexx|pp/j.rex|j|pp/j.rex' ,
  || '~ooRexx|lib/l.rex|l|-'
do f = 1 to 4
  address system 'mkdir -p' word('lib sub rp pp', f)
end
macros = value('REGINA_MACROS', , 'ENVIRONMENT')
rexxPath = value('REXX_PATH', , 'ENVIRONMENT')
path = value('PATH', , 'ENVIRONMENT')
call value 'REGINA_MACROS', work'/lib', 'ENVIRONMENT'
call value 'REXX_PATH', work'/rp', 'ENVIRONMENT'
call value 'PATH', work'/pp:'path, 'ENVIRONMENT'
call directory 'sub'
do while rows \== ''
  parse var rows which '|' files '|' name '|' want '~' rows
  if which \== host() then iterate
  do w = 1 to words(files)
    call lineout work'/'word(files, w), 'return "'word(files, w)'"'
    call lineout work'/'word(files, w)
  end
  call XMLERROR
  got = XMLEVALEXPRESSION(name'()', doc)
  if want == '-' then call ok which': no' name 'found among' files, got == '' & pos('Error -3', XMLERROR()) > 0
  else call eq which':' name 'finds' want, got, want
end
call directory work
call value 'REGINA_MACROS', macros, 'ENVIRONMENT'
call value 'REXX_PATH', rexxPath, 'ENVIRONMENT'
call value 'PATH', path, 'ENVIRONMENT'

/* ---- names a host refuses ---------------------------------------------- */
/* ooRexx takes no symbol of more than 250 characters: a stem that long    */
/* sets nothing, and the call says so; an attribute tail that would make a */
/* name that long is passed over, as one that is no symbol.               */
stem = copies('S', 299)'.'
name = 'V'copies('X', 299)
if host() == 'ooRexx' then do
  call XMLERROR
  call raises 'a 300-character stem', 'XMLEXPANDNODE(stem, doc)'
  call ok 'is refused, saying so', pos('XMLEXPANDNODE: the interpreter refuses the variable name SSS', XMLERROR()) > 0
  call raises 'a 300-character XPath variable', 'XMLEVALEXPRESSION("string($'name')", doc)'
  call ok 'is refused, saying so', pos('XMLEVALEXPRESSION: the interpreter refuses the variable name VXX', XMLERROR()) > 0
  d = XMLPARSEXML(, '<r' copies('a', 260)'="long" b="short"/>')
  call XMLEXPANDNODE 'dd.', d
  call eq 'a tail too long, under a short stem', XMLEXPANDNODE('t.', dd.CHILDREN), 1
  call eq 'the other tails are set', t.A.B, 'short'
  call eq 'and it is listed', words(t.A), 2
  call XMLFREEDOC d
end
else do
  call eq 'a 300-character stem', XMLEXPANDNODE(stem, doc), 1
  call eq 'is set', value(stem'TYPE'), 'DOCUMENT_NODE'
  call value name, 'long'
  call eq 'a 300-character XPath variable', XMLEVALEXPRESSION('string($'name')', doc), 'long'
end

/* ---- ooRexx: the library as a package --------------------------------- */
/* ::REQUIRES 'zarquil' LIBRARY: every function a routine of the program's */
/* package, XMLVERSION there at once, the rest once XMLLOADFUNCS ran.      */
if host() == 'ooRexx' then do
  call program 'pkg', "say XMLVERSION() == '"XMLVERSION()"'", 'call XMLLOADFUNCS', ,
    "d = XMLPARSEXML(, '<a>b</a>')", 'say XMLNODECONTENT(d) XMLEVALEXPRESSION("count(//a)", d)', ,
    "::requires 'zarquil' library"
  address system interpreter() 'pkg'ext() '>pkg.out 2>&1'
  call eq 'a program requiring the library as a package runs', rc, 0
  call eq 'XMLVERSION before XMLLOADFUNCS', linein('pkg.out'), 1
  call eq 'the functions after it', linein('pkg.out'), 'b 1'
  call stream 'pkg.out', 'c', 'close'
end

/* ---- the other host loads this build ----------------------------------- */
/* A Regina program loading the library built for ooRexx: the library     */
/* refuses, naming both (under Regina the other host may not be there).   */
if host() == 'ooRexx' then do
  call program 'other', "call RxFuncAdd 'XMLLOADFUNCS', 'zarquil', 'XMLLOADFUNCS'", ,
    'signal on syntax', 'call XMLLOADFUNCS', "say 'loaded'", 'exit', "syntax: say 'refused' rc"
  address system 'regina other'ext() '>other.out 2>other.err'
  call eq 'a Regina program: XMLLOADFUNCS is error 40', linein('other.out'), 'refused 40'
  call ok 'saying why', pos('this libzarquil is built for ooRexx, but the interpreter''s API comes from', ,
    readfile('other.err')) > 0
end

call XMLFREEDOC doc
exit report()
