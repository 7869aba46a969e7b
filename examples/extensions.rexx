/* extensions.rexx - REXX code inside a stylesheet: transform a catalog    */
/* with extensions.xsl, whose function, template and compile-time code    */
/* are REXX, and show the result.                                         */
/* Usage: regina extensions.rexx [catalog.xml [extensions.xsl]]          */
parse arg input sheet
if input = '' then input = 'catalog.xml'
if sheet = '' then sheet = 'extensions.xsl'

if RxFuncAdd('XMLLOADFUNCS', 'zarquil', 'XMLLOADFUNCS') \= 0 then
  if RxFuncQuery('XMLLOADFUNCS') then do; say 'zarquil cannot be loaded'; exit 1; end
call XMLLOADFUNCS

doc = XMLPARSEXML(input)
style = XMLPARSEXSLT(sheet)    /* runs the stylesheet's zx:rexx code */
if doc == '0' | style == '0' then do
  say 'cannot load' input 'or' sheet':' XMLERROR()
  exit 1
end
out = XMLAPPLYSTYLESHEET(style, doc)
if out == '0' then do
  say 'transformation failed'
  exit 1
end
say XMLSAVEDOC(, out, style)
call XMLFREEDOC out, doc
call XMLFREESTYLESHEET style
exit 0
