/* A stylesheet's xsl:strip-space frees blank text of the source document: */
/* handles and XPath node sets holding such a node never reach it again,   */
/* and a document a running XPath evaluation stands on is not stripped.    */
call zq_load
strip = '<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">' ||,
  '<xsl:strip-space elements="*"/><xsl:output method="text"/>' ||,
  '<xsl:template match="/"><xsl:value-of select="count(/r/node())"/></xsl:template></xsl:stylesheet>'
keep = '<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">' ||,
  '<xsl:output method="text"/>' ||,
  '<xsl:template match="/"><xsl:value-of select="count(/r/node())"/></xsl:template></xsl:stylesheet>'
/* The same through an import: its settings count as the stylesheet's own. */
call lineout 'strip.xsl', strip
call lineout 'strip.xsl'
imports = '<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">' ||,
  '<xsl:import href="strip.xsl"/></xsl:stylesheet>'
stripping = XMLPARSEXSLT(, strip)
keeping = XMLPARSEXSLT(, keep)
importing = XMLPARSEXSLT(, imports)

/* ---- handles and node sets --------------------------------------------- */
sheet.1 = stripping; sheet.2 = importing   /* handles are bytes: no word lists */
do w = 1 to 2
  s = sheet.w
  x = XMLPARSEXML(, '<r> <a/> </r>')
  call XMLEXPANDNODE 'e.', x
  call XMLEXPANDNODE 'e.', e.CHILDREN
  blank = e.CHILDREN
  set = XMLFINDNODE('/r/text()', x)
  call eq w 'two blank texts', XMLNODESETCOUNT(set), 2
  r = XMLAPPLYSTYLESHEET(s, x)
  call eq w 'blank text stripped', XMLSAVEDOC(, r, s), '1'
  call raises w 'handle of stripped text refused', "XMLEXPANDNODE('e.', blank)"
  call eq w 'node set no longer hands it out', XMLNODESETITEM(set, 1), '0'
  call eq w 'source keeps the rest', body(x), '<r><a/></r>'
  call XMLFREE set
  call XMLFREEDOC r, x
end

/* ---- a running evaluation's document ----------------------------------- */
/* The function program transforms the document the evaluation calling  */
/* it stands on: with a stylesheet that keeps the text it may, with one  */
/* that strips it it may not. Another document it may strip.             */
call program 'transform', 'signal on syntax', 'parse arg how',,
  'address XPATH "/"', 'set = rc', 'doc = XMLNODESETITEM(set, 1)', 'call XMLFREE set',,
  'if how = "other" then doc = XMLPARSEXML(, "<r> <b/> </r>")',,
  'parse pull style',,
  'r = XMLAPPLYSTYLESHEET(style, doc)', 'text = XMLSAVEDOC(, r, style)', 'call XMLFREEDOC r',,
  'if how = "other" then call XMLFREEDOC doc',,
  'return text',,
  'syntax: return "refused" rc'
x = XMLPARSEXML(, '<r> <a/> </r>')
call XMLSETCONTEXT '', x
queue keeping
call eq 'a keeping stylesheet on the running document', XMLEVALEXPRESSION("transform('same')"), '3'
queue stripping
call eq 'a stripping one is refused', XMLEVALEXPRESSION("transform('same')"), 'refused 40'
queue importing
call eq 'so is one that strips through an import', XMLEVALEXPRESSION("transform('same')"), 'refused 40'
queue stripping
call eq 'another document is stripped', XMLEVALEXPRESSION("transform('other')"), '1'
call eq 'the running document is whole', body(x), '<r> <a/> </r>'
r = XMLAPPLYSTYLESHEET(stripping, x)
call eq 'stripped once nothing runs on it', XMLSAVEDOC(, r, stripping), '1'
call XMLFREEDOC r, x
call XMLFREESTYLESHEET stripping, keeping, importing
exit report()
