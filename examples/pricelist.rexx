/* pricelist.rexx - transform a catalog with XSLT: an HTML price list from */
/* a stylesheet file, with REXX strings as its parameters, and a count of  */
/* items per category from a stylesheet written as a here document.        */
/* Usage: regina pricelist.rexx [catalog.xml [pricelist.xsl [out.html]]]   */
parse arg input sheet output
if input = '' then input = 'catalog.xml'
if sheet = '' then sheet = 'pricelist.xsl'
if output = '' then output = 'pricelist-out.html'

if RxFuncAdd('XMLLOADFUNCS', 'zarquil', 'XMLLOADFUNCS') \= 0 then
  if RxFuncQuery('XMLLOADFUNCS') then do; say 'zarquil cannot be loaded'; exit 1; end
call XMLLOADFUNCS

doc = XMLPARSEXML(input)
style = XMLPARSEXSLT(sheet)
if doc == '0' | style == '0' then do
  say 'cannot load' input 'or' sheet':' XMLERROR()
  exit 1
end
say 'output method:' XMLOUTPUTMETHOD(style)

/* Parameters are plain REXX strings, quotes and all. */
out = XMLAPPLYSTYLESHEET(style, doc, , , 'currency', 'EUR', 'title', "Tom's ""best"" tools")
if out == '0' then do
  say 'transformation failed'
  exit 1
end
written = XMLSAVEDOC(output, out, style)
say 'saved' output '('written 'bytes)'
call XMLFREEDOC out

/* A stylesheet written line by line in the XSLT environment. */
address XSLT
'<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">'
'  <xsl:output method="text"/>'
'  <xsl:key name="by-category" match="item" use="@category"/>'
'  <xsl:template match="/">'
'    <xsl:for-each select="//item[generate-id() = generate-id(key(''by-category'', @category)[1])]">'
'      <xsl:value-of select="concat(@category, '': '', count(key(''by-category'', @category)), ''&#10;'')"/>'
'    </xsl:for-each>'
'  </xsl:template>'
'</xsl:stylesheet>'
address
counter = XMLPARSEXSLT()
counts = XMLAPPLYSTYLESHEET(counter, doc)
say 'items per category:'
say strip(XMLSAVEDOC(, counts, counter), 'T', '0a'x)
call XMLFREEDOC counts, doc
call XMLFREESTYLESHEET style, counter
exit 0
