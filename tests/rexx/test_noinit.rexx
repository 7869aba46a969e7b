/* Loaded with an argument: libxml2 is not initialised by the library and */
/* its generic messages are not collected.                                */
call zq_load 'x'
call eq 'version', word(XMLVERSION(), 1), value('ZQ_VERSION', , 'ENVIRONMENT')
call XMLPARSEXML , '<broken>'
call eq 'no generic messages collected', XMLERROR(), ''
doc = XMLPARSEXML(, '<fine/>')
call eq 'parsing still works', length(doc), 8
call XMLFREEDOC doc
/* EXSLT functions are registered only by a load that initialises. */
exslt = XMLPARSEXSLT(fixture('xslt-exslt.xsl'))
books = XMLPARSEXML(, '<books/>')
call eq 'no EXSLT functions', XMLAPPLYSTYLESHEET(exslt, books), '0'
/* Schema compiler and validator messages are collected all the same. */
call eq 'a schema that does not compile', XMLPARSESCHEMA(fixture('order-broken.xsd')), '0'
call ok 'its message collected', pos('orderType', XMLERROR()) > 0
s = XMLPARSESCHEMA(fixture('order.xsd'))
call eq 'an invalid document', XMLVALIDATEDOC(s, fixture('order-invalid.xml'), , 'u'), 'unknown'
call ok 'the validator''s message collected', pos("'qty'", XMLERROR()) > 0
call XMLFREESCHEMA s
call eq 'drop', XMLDROPFUNCS(), '0'
/* A later initialising load captures again. */
call XMLLOADFUNCS
call XMLPARSEXML , '<broken>'
call ok 'captured after initialising load', XMLERROR() \== ''
r = XMLAPPLYSTYLESHEET(exslt, books)
call ok 'EXSLT functions after initialising load', left(XMLSAVEDOC(, r, exslt), 5) == '[red]'
call XMLFREEDOC r, books
call XMLFREESTYLESHEET exslt
exit report()
