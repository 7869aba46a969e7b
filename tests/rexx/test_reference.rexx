/* The reference under doc/ref against the library: every function in the
   function rows of the modules under src and every subcommand environment has
   exactly one entry, every entry names one of them, every source is valid
   against reference.xsd, and every example, an entry's or a section's, runs
   after the loading lines the reference prints and prints what it says. */
call zq_load
top = fixture('../..')
ref = top'/doc/ref'

/* The registered names, as the modules' function rows list them. */
address system "grep -ho '^    {""XML[A-Z]*"", [a-zA-Z]*, [0-9]' "top"/src/*.cpp > rows.txt"
registered = ''
do while lines('rows.txt') > 0
  parse value linein('rows.txt') with '{"' fn '"' .
  if fn \= '' & wordpos(fn, registered) = 0 then registered = registered fn
end
call stream 'rows.txt', 'c', 'close'
call ok 'the function table is found', words(registered) > 40
do i = 1 to words(registered)
  call eq 'registered:' word(registered, i), RxFuncQuery(word(registered, i)), 0
end

/* The environments, as the modules register them. */
/* Output goes through files: reading it into a stem trips the sanitizers
   over the interpreter's own copying. */
address system "grep -ho 'registerSubcom(""[A-Z]*' "top"/src/*.cpp > environments.txt"
environments = ''
do while lines('environments.txt') > 0
  parse value linein('environments.txt') with '"' env
  environments = environments env
end
call stream 'environments.txt', 'c', 'close'
call ok 'the environments are found', words(environments) >= 4

schema = XMLPARSESCHEMA(ref'/reference.xsd')
call ok 'the schema compiles', schema \== '0'
/* The schema holds every entry to its parts: one without an example or a
   description, or with a name not in upper case, is refused. */
entry = '<syntax>X()</syntax><result><p>r</p></result><errors><p>e</p></errors>'
example = '<example><code>say 1</code><output>1</output></example>'
bad.1 = '<function name="XMLX">'entry'</function>'
bad.2 = '<function name="xmlx">'entry || example'</function>'
bad.3 = '<environment name="X"><syntax>address X</syntax>'example'</environment>'
do i = 1 to 3
  doc = XMLPARSEXML(, '<module name="m" title="t">'bad.i'</module>')
  call ok 'refused:' bad.i, XMLVALIDATEDOC(schema, doc) \== 'OK'
  call XMLERROR
  call XMLFREEDOC doc
end
doc = XMLPARSEXML(, '<module name="m" title="t"><function name="XMLX">'entry || example'</function></module>')
call eq 'a whole entry is valid', XMLVALIDATEDOC(schema, doc), 'OK'
call XMLFREEDOC doc

index = XMLPARSEXML(, readfile(ref'/reference.xml'))
call eq 'reference.xml is valid', XMLVALIDATEDOC(schema, index), 'OK'
loading = XMLEVALEXPRESSION('string(/reference/intro/pre[1])', index)
call ok 'the loading lines are printed', pos('call XMLLOADFUNCS', loading) > 0 & pos('RxFuncAdd(', loading) > 0

entries = ''
examples = 0
call XMLSETCONTEXT '', index
parts = XMLFINDNODE('/reference/part/@href')
do p = 1 to XMLNODESETCOUNT(parts)
  file = XMLNODECONTENT(XMLNODESETITEM(parts, p))
  module = XMLPARSEXML(, readfile(ref'/'file))
  call eq file 'is valid', XMLVALIDATEDOC(schema, module), 'OK'
  set = XMLFINDNODE('//function | //environment', module)
  do e = 1 to XMLNODESETCOUNT(set)
    entry = XMLNODESETITEM(set, e)
    /* tails are constants here: no variable of this program is called NAME */
    call XMLEXPANDNODE 'x.', entry
    entryName = x.A.NAME
    call eq 'one entry for' entryName, wordpos(entryName, entries), 0
    entries = entries entryName
    if x.NAME == 'function' then
      call ok 'the entry' entryName 'names a registered function', wordpos(entryName, registered) > 0
    else
      call ok 'the entry' entryName 'names an environment', wordpos(entryName, environments) > 0
    if XMLEVALEXPRESSION('string(example/@run)', entry) == 'no' then do
      call ok 'the example of' entryName 'says why it is not run', XMLEVALEXPRESSION('string(example/@why)', entry) \== ''
      iterate
    end
    examples = examples + 1
    call example entryName, unwrap(XMLEVALEXPRESSION('string(example/code)', entry)), ,
                 unwrap(XMLEVALEXPRESSION('string(example/output)', entry))
  end
  call XMLFREE set
  /* A section's examples, named by the file and their place in it. */
  set = XMLFINDNODE('//section/example', module)
  do e = 1 to XMLNODESETCOUNT(set)
    ex = XMLNODESETITEM(set, e)
    if XMLEVALEXPRESSION('string(@run)', ex) == 'no' then iterate
    examples = examples + 1
    call example translate(file, '-', '.')'-'e, unwrap(XMLEVALEXPRESSION('string(code)', ex)), ,
                 unwrap(XMLEVALEXPRESSION('string(output)', ex))
  end
  call XMLFREE set
  call XMLFREEDOC module
end
call XMLFREE parts
call XMLFREEDOC index
call XMLFREESCHEMA schema
do i = 1 to words(registered)
  call ok 'an entry for' word(registered, i), wordpos(word(registered, i), entries) > 0
end
do i = 1 to words(environments)
  call ok 'an entry for the environment' word(environments, i), wordpos(word(environments, i), entries) > 0
end
call ok 'examples ran', examples > 0
exit report()

/* A code or output text starts and ends with a line feed in the source. */
unwrap: procedure
  text = arg(1)
  if left(text, 1) == '0a'x then text = substr(text, 2)
  if right(text, 1) == '0a'x then text = left(text, length(text) - 1)
  return text

/* example name, code, expected: the code runs in a folder of its own, after
   the loading lines, and prints exactly the expected lines */
example: procedure expose zq_passed zq_nfail loading
  parse arg entryName, code, expected
  dir = 'ex-'entryName
  address system 'mkdir' dir
  program = dir'/example.rexx'
  call charout program, loading || '0a'x || code || '0a'x
  call stream program, 'c', 'close'
  address system 'cd' dir '&&' interpreter() './example.rexx > out.txt 2> err.txt'
  printed = readfile(dir'/out.txt')
  if right(printed, 1) == '0a'x then printed = left(printed, length(printed) - 1)
  call eq 'example of' entryName 'runs', rc, 0
  call eq 'example of' entryName 'prints what its entry says', printed, expected
  if rc \= 0 | printed \== expected then say readfile(dir'/err.txt')
  return
