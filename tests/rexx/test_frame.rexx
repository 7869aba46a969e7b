/* The library frame: loading, XMLVERSION, XMLERROR, XMLFREE, unloading. */
call zq_load
/* The project's version, as the build gives it. */
projectVersion = value('ZQ_VERSION', , 'ENVIRONMENT')
call ok 'build gives the version', projectVersion \== ''

call eq 'version', XMLVERSION(), projectVersion '20914 10135'
call eq 'version ignores arguments', XMLVERSION('a', , 'b'), XMLVERSION()

call eq 'error empty at start', XMLERROR(), ''
doc = XMLPARSEXML(, '<a><b></a>')
call eq 'bad parse gives 0', doc, '0'
msg = XMLERROR()
call ok 'parser message collected', pos('Opening and ending tag mismatch', msg) > 0
call eq 'error emptied by reading', XMLERROR('ignored'), ''

/* Two messages come back joined, nothing between them. */
call XMLPARSEXML , '<x>'
first = XMLERROR()
call XMLPARSEXML , '<y>'
second = XMLERROR()
call XMLPARSEXML , '<x>'
call XMLPARSEXML , '<y>'
call eq 'messages joined', XMLERROR(), first || second

/* More than 256 bytes of messages come back whole. */
do 20; call XMLPARSEXML , '<x>'; end
long = XMLERROR()
call ok 'long error text whole', length(long) = 20 * length(first)

/* A program that never reads XMLERROR keeps at most 1 MiB of messages:   */
/* the oldest whole lines make way, and a first line counts what went.    */
noisy = copies('<zz>x</zz>', 2000)
call XMLFREEDOC XMLPARSEHTML(, noisy)
single = XMLERROR()
call ok 'one noisy parse', length(single) > 300000 & pos('Tag zz invalid', single) > 0
do 10; call XMLFREEDOC XMLPARSEHTML(, noisy); end
msg = XMLERROR()
call ok 'messages bounded', length(msg) <= 1048576
parse var msg '[... ' gone ' bytes of older messages dropped]' '0a'x kept
call ok 'dropped bytes counted', datatype(gone, 'W') & gone + length(kept) = 10 * length(single)
call eq 'newest messages kept', right(msg, 1000), right(single, 1000)
call eq 'read empties the count too', XMLERROR(), ''

call eq 'XMLFREE of nothing', XMLFREE(), ''
call raises 'XMLFREE short handle', "XMLFREE('abc')"
d = XMLNEWDOC()
call raises 'XMLFREE of a document', "XMLFREE(d)"
call XMLFREEDOC d
call raises 'XMLLOADFUNCS two args', "XMLLOADFUNCS('a', 'b')"
call raises 'XMLDROPFUNCS with an argument', "XMLDROPFUNCS('x')"

/* Every refusal says why, first naming the function; a short count names */
/* the argument every call needs (the interpreter passes no omitted        */
/* argument at the end, so it cannot be counted).                          */
d = XMLPARSEXML(, '<r><a/></r>')
s = XMLPARSEXSLT(, '<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"/>')
call sayswhy "XMLSAVEDOC(, , ) | XMLSAVEDOC(, d, s, 1) | XMLAPPLYSTYLESHEET(s, d, , , 'name') |" ,
  "XMLAPPLYSTYLESHEET(s, d, , , , 'value') | XMLAPPLYSTYLESHEET(s, d, , , 'p', 'v', 'q') |" ,
  "XMLEXPANDNODE('a b.', d) | XMLEXPANDNODE('s.') | XMLADDELEMENT(d) | XMLCOPYNODE() | XMLFREEDOC('abc') |" ,
  "XMLNODECONTENT(s) | XMLFREESTYLESHEET(d) | XMLVALIDATEDOC(d, d) | XMLREADNODE(d, 'n.')"
call XMLERROR
call raises 'count', 'XMLSAVEDOC(, , )'
call eq 'the omitted argument named', XMLERROR(), 'XMLSAVEDOC: argument 2 is omitted, it takes 2 to 4 arguments' || '0a'x
call raises 'count', 'XMLCOPYNODE()'
call eq 'one argument', XMLERROR(), 'XMLCOPYNODE: argument 1 is omitted, it takes 1 argument' || '0a'x
call raises 'count', 'XMLCOPYNODE(d, d)'
call eq 'too many are counted', XMLERROR(), 'XMLCOPYNODE: 2 arguments given, it takes 1' || '0a'x
call XMLFREEDOC d
call XMLFREESTYLESHEET s

/* Unload, then the names still answer; load again. */
call eq 'drop', XMLDROPFUNCS(), '0'
call eq 'version after drop', XMLVERSION(), projectVersion '20914 10135'
call eq 'reload', XMLLOADFUNCS(), '0'
doc = XMLPARSEXML(, '<ok/>')
call eq 'works after reload', length(doc), 8
call XMLFREEDOC doc
exit report()
