/* validate.rexx MODE SCHEMA FILE: validate FILE against SCHEMA with      */
/* XMLVALIDATEDOC, both as handles (MODE handles: compiled and parsed     */
/* first, freed after) or both as file names (MODE files). Exits 0 when   */
/* the document is valid, 3 otherwise. Driven by validate.py.             */
parse arg mode xsd file .
call RxFuncAdd 'XMLLOADFUNCS', 'zarquil', 'XMLLOADFUNCS'
call XMLLOADFUNCS
if mode == 'files' then
  word = XMLVALIDATEDOC(xsd, file, 'u', 'u')
else do
  schema = XMLPARSESCHEMA(xsd)
  doc = XMLPARSEXML(file)
  word = XMLVALIDATEDOC(schema, doc)
  call XMLFREEDOC doc
  call XMLFREESCHEMA schema
end
if word == 'OK' then exit 0
say word XMLERROR()
exit 3
