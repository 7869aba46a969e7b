/* The library frame: loading, XMLVERSION, XMLERROR, XMLFREE, unloading. */
call zq_load

call eq 'version', XMLVERSION(), '1.0.0 20914 10135'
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

call eq 'XMLFREE of nothing', XMLFREE(), ''
call raises 'XMLFREE short handle', "XMLFREE('abc')"
d = XMLNEWDOC()
call raises 'XMLFREE of a document', "XMLFREE(d)"
call XMLFREEDOC d
call raises 'XMLLOADFUNCS two args', "XMLLOADFUNCS('a', 'b')"
call raises 'XMLDROPFUNCS with an argument', "XMLDROPFUNCS('x')"

/* Unload, then the names still answer; load again. */
call eq 'drop', XMLDROPFUNCS(), '0'
call eq 'version after drop', XMLVERSION(), '1.0.0 20914 10135'
call eq 'reload', XMLLOADFUNCS(), '0'
doc = XMLPARSEXML(, '<ok/>')
call eq 'works after reload', length(doc), 8
call XMLFREEDOC doc
exit report()
