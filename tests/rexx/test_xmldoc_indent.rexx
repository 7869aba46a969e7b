/* XMLSAVEDOC with the option letter I: documents parsed with S saved     */
/* byte for byte as xmllint --format saves the same files, to a string    */
/* and to a file; the saves without I as xmllint saves them unformatted.  */
call zq_load
nl = '0a'x
texts.1 = '<r><p>text <b>bold</b> more</p><list><i>1</i>  <i>2</i></list><e/></r>'
texts.2 = '<a:r xmlns:a="urn:a" xmlns="urn:d"><b><a:c x="1"/></b><d xmlns=""><e/></d></a:r>'
texts.3 = '<?xml version="1.0" encoding="ISO-8859-1"?>' || nl || '<r><name>caf' || 'e9'x || '</name><n/></r>'
texts.4 = '<r><name>caf' || 'c3a9'x || '</name><n>  </n></r>'
texts.5 = '<!DOCTYPE r [<!ENTITY e "text">]>' || nl || '<!--first--><r><?pi data?><![CDATA[<x>]]><c>&e;</c>' ,
  || '<s xml:space="preserve">  <t/>  </s><!--in--></r>'
texts.0 = 5
labels = 'mixed namespaces latin-1 undeclared prolog'
do i = 1 to texts.0
  file = 'doc'i'.xml'
  call charout file, texts.i
  call charout file
  label = word(labels, i)
  address system 'env -u LD_PRELOAD xmllint --format' file '> lint.txt'
  formatted = readfile('lint.txt')
  doc = XMLPARSEXML(file, , 'S')
  call eq label': indented', XMLSAVEDOC(, doc, , 'I'), formatted
  call eq label': to a file, the bytes written', XMLSAVEDOC('out.xml', doc, , 'i'), length(formatted)
  call eq label': to a file', readfile('out.xml'), formatted
  call XMLFREEDOC doc
  /* Without I, what was saved before: xmllint's unformatted save. */
  address system 'env -u LD_PRELOAD xmllint' file '> lint.txt'
  plain = readfile('lint.txt')
  doc = XMLPARSEXML(file)
  call eq label': not indented', XMLSAVEDOC(, doc), plain
  call eq label': no option letters', XMLSAVEDOC(, doc, , ''), plain
  call XMLFREEDOC doc
end

/* libxml2 saves HTML indented whether asked or not. */
html = XMLPARSEHTML(, '<p>one<div>two</div>')
call eq 'HTML', XMLSAVEDOC(, html, , 'I'), XMLSAVEDOC(, html)
doc = XMLPARSEXML(, '<r><a/></r>')
call XMLEXPANDNODE 'n.', doc
call eq 'an element saves nothing', XMLSAVEDOC(, n.CHILDREN, , 'I') XMLSAVEDOC('e.xml', n.CHILDREN, , 'I'), '0 0'

/* A stylesheet's own output settings decide how its result is indented. */
style = XMLPARSEXSLT(, '<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">' ,
  || '<xsl:output indent="yes"/><xsl:template match="/"><out><xsl:copy-of select="/"/></out></xsl:template>' ,
  || '</xsl:stylesheet>')
made = XMLAPPLYSTYLESHEET(style, doc)
call eq 'a result under its stylesheet', XMLSAVEDOC(, made, style), ,
  '<?xml version="1.0"?>' || nl || '<out>' || nl || '  <r>' || nl || '    <a/>' || nl || '  </r>' || nl || '</out>' || nl
call raisesall 'XMLSAVEDOC(, doc, , "x")|XMLSAVEDOC(, doc, , "IS")|XMLSAVEDOC(, made, style, "I")' ,
  '|XMLSAVEDOC("x.xml", made, style, "i")|XMLSAVEDOC(, doc, , , 1)'
call eq 'nothing written for them', stream('x.xml', 'c', 'query exists'), ''
call XMLFREEDOC doc, html, made
call XMLFREESTYLESHEET style
exit report()
