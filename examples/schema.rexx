/* schema.rexx - validate the catalog against its schema, break it, and  */
/* validate again; then a schema written as a here document.             */
/* Usage: regina schema.rexx [catalog.xml [catalog.xsd]]                 */
parse arg input xsd
if input = '' then input = 'catalog.xml'
if xsd = '' then xsd = 'catalog.xsd'

if RxFuncAdd('XMLLOADFUNCS', 'zarquil', 'XMLLOADFUNCS') \= 0 then
  if RxFuncQuery('XMLLOADFUNCS') then do; say 'zarquil cannot be loaded'; exit 1; end
call XMLLOADFUNCS

/* Both as file names, loaded for the one call. */
say 'files:' XMLVALIDATEDOC(xsd, input, 'url', 'url')

/* Both as handles, kept for more validations. */
schema = XMLPARSESCHEMA(xsd)
if schema == '0' then do
  say 'cannot compile' xsd':' XMLERROR()
  exit 1
end
doc = XMLPARSEXML(input)
say 'handles:' XMLVALIDATEDOC(schema, doc)

/* An item without the id the schema requires and without a price. */
call XMLEXPANDNODE 'd.', doc
item = XMLADDELEMENT(d.CHILDREN, 'item')
call XMLADDELEMENT item, 'name', 'Trowel'
verdict = XMLVALIDATEDOC(schema, doc)
say 'after the change:' verdict
if verdict \== 'OK' then say XMLERROR()

call XMLFREEDOC doc
call XMLFREESCHEMA schema

/* A schema written line by line in the XSD environment. */
address XSD
'<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">'
'  <xs:element name="note" type="xs:string"/>'
'</xs:schema>'
address
schema = XMLPARSESCHEMA()
note = XMLPARSEXML(, '<note>validated</note>')
say 'here document:' XMLVALIDATEDOC(schema, note)
call XMLFREEDOC note
call XMLFREESCHEMA schema
exit 0
