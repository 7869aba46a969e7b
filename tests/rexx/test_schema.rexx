/* XML Schemas: compiling from files, strings and the XSD environment;    */
/* validating with handles and file names in every combination; the      */
/* failure words; dumps; refused calls; documents edited after a          */
/* validation that entered their IDs.                                     */
call zq_load
nl = '0a'x
xsd = fixture('order.xsd')
good = fixture('order.xml')
bad = fixture('order-invalid.xml')
noCompile = fixture('order-broken.xsd')
xsdText = charin(xsd, 1, chars(xsd)); call stream xsd, 'c', 'close'
noteXsd = '<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">' ,
  '<xs:element name="note" type="xs:string"/></xs:schema>'

/* ---- sources ---------------------------------------------------------- */
s = XMLPARSESCHEMA(xsd)
call eq 'from a file', length(s), 8
t = XMLPARSESCHEMA('', xsdText)
call eq 'from a string, the empty name counting as none', length(t), 8
call ok 'two schemas, two handles', s \== t
call eq 'a missing file', XMLPARSESCHEMA('no-such.xsd'), '0'
call ok 'says why', pos('no-such.xsd', XMLERROR()) > 0
call eq 'a schema that does not compile', XMLPARSESCHEMA(noCompile), '0'
call ok 'says why', pos('orderType', XMLERROR()) > 0
call eq 'text that is not XML', XMLPARSESCHEMA(, '<xs:schema'), '0'
call ok 'says why', XMLERROR() \== ''
call eq 'no source at all', XMLPARSESCHEMA(), '0'
call ok 'no source, said', pos('XMLPARSESCHEMA: no source', XMLERROR()) > 0

/* The XSD environment: read only by a call without arguments, which     */
/* empties it; the other environments' lines are not seen.                */
address XML '<not-a-schema/>'
address XSD
'<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">'
'  <xs:element name="note" type="xs:string"/>'
'</xs:schema>'
address
call eq 'an empty text does not read the buffer', XMLPARSESCHEMA(, ''), '0'
h = XMLPARSESCHEMA()
call eq 'here document', length(h), 8
note = XMLPARSEXML(, '<note>hi</note>')
call eq 'the here schema validates', XMLVALIDATEDOC(h, note), 'OK'
call eq 'the buffer was emptied', XMLPARSESCHEMA(), '0'
call ok 'empty: nothing compiled, said', pos('XMLPARSESCHEMA: no source', XMLERROR()) > 0
call XMLFREEDOC XMLPARSEXML()  /* the XML line went to its own buffer */
address XSD '<xs:schema'
call XMLDROPFUNCS
call XMLLOADFUNCS
call eq 'a reload starts the buffer empty', XMLPARSESCHEMA(), '0'
call ok 'nothing was collected', pos('the XSD environment has collected no lines', XMLERROR()) > 0

/* ---- validation in every kind combination ---------------------------- */
gd = XMLPARSEXML(, charin(good, 1, chars(good))); call stream good, 'c', 'close'
bd = XMLPARSEXML(, charin(bad, 1, chars(bad))); call stream bad, 'c', 'close'
/* schema, document, schema kind, document kind */
cases = 's gd . .|s gd h handle|xsd gd url .|s good . URL|xsd good u U|xsd good Url uri' ,
  '|s bd . .|xsd bd u h|s bad . u|xsd bad U u'
do while cases \= ''
  parse var cases case '|' cases
  parse var case sv dv sk dk .
  expected = 'OK'
  if dv == 'bd' | dv == 'bad' then expected = 'unknown'
  if sk == '.' & dk == '.' then word = XMLVALIDATEDOC(value(sv), value(dv))
  else if dk == '.' then word = XMLVALIDATEDOC(value(sv), value(dv), sk)
  else if sk == '.' then word = XMLVALIDATEDOC(value(sv), value(dv), , dk)
  else word = XMLVALIDATEDOC(value(sv), value(dv), sk, dk)
  call eq 'validate' case, word, expected
  msg = XMLERROR()
  if expected == 'OK' then call eq 'no message for' case, msg, ''
  else call ok 'the reason for' case, pos("'qty'", msg) > 0
end
/* Messages say where, as xmllint does: the file, or "string" for a text, */
/* the line, the element, what reports.                                    */
/* validation | the message starts                                         */
cases = "XMLVALIDATEDOC(s, bad, , 'u')|"bad":3: element line: Schemas validity error : Element 'line'" ,
  || "~XMLVALIDATEDOC(s, bd)|string:3: element line: Schemas validity error : Element 'line'" ,
  || "~XMLPARSESCHEMA(noCompile)|"noCompile":4: element element: Schemas parser error : element decl. 'order'" ,
  || "~XMLPARSESCHEMA(, readfile(noCompile))|string:4: element element: Schemas parser error : element decl."
do while cases \== ''
  parse var cases expr '|' start '~' cases
  interpret 'x =' expr
  call eq 'where:' expr, left(XMLERROR(), length(start)), start
end
call eq 'an empty kind takes a handle', XMLVALIDATEDOC(s, gd, '', ''), 'OK'
call eq 'handles stay valid', XMLVALIDATEDOC(s, gd) (length(body(gd)) > 0), 'OK 1'
nd = XMLNEWDOC()
call eq 'a document without an element', XMLVALIDATEDOC(s, nd), 'unknown'
call ok 'says why', XMLERROR() \== ''
/* Entity references stay in parsed trees; libxml2's validator refuses */
/* them with an internal error, -1.                                    */
ent = XMLPARSEXML(, '<!DOCTYPE order [<!ENTITY t "tea">]><order><line id="l1">&t;</line></order>')
call eq 'an internal error of the validator', XMLVALIDATEDOC(s, ent), 'unknown'
call ok 'says why', pos('entity reference', XMLERROR()) > 0
call XMLFREEDOC ent
call eq 'a document another schema rejects', XMLVALIDATEDOC(h, gd), 'unknown'
call XMLERROR

/* ---- failure words ----------------------------------------------------- */
call eq 'a schema file that is missing', XMLVALIDATEDOC('no-such.xsd', gd, 'u'), 'INVALIDSCHEMA'
call eq 'a schema file that does not compile', XMLVALIDATEDOC(noCompile, good, 'u', 'u'), 'INVALIDSCHEMA'
call ok 'says why', pos('orderType', XMLERROR()) > 0
call eq 'a document file that does not parse', XMLVALIDATEDOC(s, fixture('broken.xml'), , 'u'), 'BADDOC'
call ok 'says why', XMLERROR() \== ''
call eq 'a missing document file, schema file', XMLVALIDATEDOC(xsd, 'no-such.xml', 'u', 'u'), 'BADDOC'
call XMLERROR
call eq 'the schema handle stays valid', XMLVALIDATEDOC(s, gd), 'OK'

/* ---- refused calls: checked before anything is loaded ------------------ */
call XMLEXPANDNODE 'n.', gd
dead = XMLPARSESCHEMA(, noteXsd)
call XMLFREESCHEMA dead
zeros = copies('00'x, 8)
call raisesall 'XMLPARSESCHEMA(xsd, , 1)|XMLVALIDATEDOC(s)|XMLVALIDATEDOC(s, gd, , , 1)' ,
  '|XMLVALIDATEDOC(gd, gd)|XMLVALIDATEDOC(s, s)|XMLVALIDATEDOC(s, n.CHILDREN)' ,
  '|XMLVALIDATEDOC(dead, gd)|XMLVALIDATEDOC(zeros, gd)|XMLVALIDATEDOC(left(s, 7), gd)' ,
  '|XMLVALIDATEDOC(xsd, gd, "h")|XMLVALIDATEDOC(s, good, "u", "handle")|XMLVALIDATEDOC(xsd, "junk", "u")' ,
  '|XMLVALIDATEDOC(, gd)|XMLFREESCHEMA(dead)|XMLFREESCHEMA(gd)|XMLFREESCHEMA(s, "ab")|XMLFREESCHEMA(zeros)' ,
  '|XMLDUMPSCHEMA("d.txt")|XMLDUMPSCHEMA("d.txt", s, gd)|XMLDUMPSCHEMA("d.txt", s, dead)' ,
  '|XMLFREEDOC(s)|XMLFREEDOC(gd, s)'
call eq 'nothing was loaded for them', unrefused(XMLERROR()), ''
call eq 'no dump file was made for them', stream('d.txt', 'c', 'query exists'), ''
call eq 'the schema survived the refused free', XMLVALIDATEDOC(s, gd), 'OK'
call eq 'no schemas freed', XMLFREESCHEMA(), ''

/* ---- dumps -------------------------------------------------------------- */
dump = 'schemas.txt'
call eq 'a dump', XMLDUMPSCHEMA(dump, s), ''
call eq 'two more, appended', XMLDUMPSCHEMA(dump, t, h), ''
text = readfile(dump)
headers = 0; rest = text; today = translate('abcd.ef.gh', date('S'), 'abcdefgh')
stamps = 1
do while pos('Dump at ', rest) > 0
  parse var rest 'Dump at ' stamp (nl) rest
  headers = headers + 1
  parse var stamp day '-' hh '.' mm '.' ss
  stamps = stamps & day == today & datatype(hh || mm || ss, 'W') & length(stamp) == 19
end
call eq 'one header per schema dumped', headers, 3
call ok 'each header the time of its dump', stamps
call eq 'the first dump first', left(text, 8), 'Dump at '
call ok 'libxml2''s dump of the schema', pos("'order'", text) > 0 & pos("'note'", text) > 0
call eq 'each dump ends in two line feeds', right(text, 2), nl || nl
call eq 'a file that cannot be opened', XMLDUMPSCHEMA('.', s), '.: Is a directory' || nl
call eq 'nor made', XMLDUMPSCHEMA('no-dir/x.txt', s), 'no-dir/x.txt: No such file or directory' || nl
/* A write that fails (a full disk) answers as a file that cannot be opened. */
call eq 'a file that cannot be written', XMLDUMPSCHEMA('/dev/full', s, t), '/dev/full: No space left on device' || nl

/* ---- a validation enters xs:ID values in the document's ID table; the   */
/* tree stays editable and frees cleanly                                  */
call XMLEXPANDNODE 'r.', n.CHILDREN
line = r.CHILDREN
do while line \== '0'
  call XMLEXPANDNODE 'l.', line
  if l.TYPE == 'ELEMENT_NODE' then leave
  line = l.NEXT
end
call eq 'the first line', l.NAME l.A.ID, 'line l1'
call XMLREMOVEATTRIBUTE line, 'id'
call eq 'now missing its ID', XMLVALIDATEDOC(s, gd), 'unknown'
call XMLERROR
call XMLREMOVENODE line
call XMLADDATTRIBUTE XMLADDELEMENT(r.SELF, 'line', 'jam'), 'id', 'l1'
call eq 'an element with the old ID again', XMLVALIDATEDOC(s, gd), 'OK'

call XMLFREEDOC gd, bd, note, nd
call XMLFREESCHEMA s, t, h, s
call raises 'freed schemas are refused', 'XMLVALIDATEDOC(t, good, , "u")'
exit report()
