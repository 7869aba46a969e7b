/* Reading as xsltproc reads: a source parsed with DEAC, and a source     */
/* named by file, transform to what xsltproc writes; stylesheets that     */
/* compile with errors are refused from every source; libxslt's messages  */
/* reach XMLERROR; a source whose entity references expand past libxml2's */
/* limit is refused before the transformation runs.                       */
call zq_load
faq = fixture('read-faq.xml')
faqStyle = fixture('read-faq.xsl')
address system 'xsltproc -o ref-faq.out "'faqStyle'" "'faq'"'
expected = readfile('ref-faq.out')
call ok 'xsltproc wrote', pos('How many lamps can the shop ship?Up to &lt;10&gt; a day.', expected) > 0

/* ---- the same result as xsltproc ---------------------------------------- */
s = XMLPARSEXSLT(faqStyle)
do l = 1 to 2
  letters = word('DEAC deac', l)
  d = XMLPARSEXML(faq, , letters)
  r = XMLAPPLYSTYLESHEET(s, d)
  call eq 'source parsed with' letters, XMLSAVEDOC(, r, s), expected
  call XMLFREEDOC r, d
end
/* Without the letters the tree keeps references, defaults and CDATA. */
d = XMLPARSEXML(faq)
call ok 'without D the external entity is unknown', pos("Entity 'site' not defined", XMLERROR()) > 0
r = XMLAPPLYSTYLESHEET(s, d)
call ok 'source parsed without letters differs', pos('<list lang=""><item status="" products="0">', XMLSAVEDOC(, r, s)) > 0
call XMLFREEDOC r, d
/* A source named by file is the call's own: read as xsltproc reads it. */
r = XMLAPPLYSTYLESHEET(s, faq, , 'u')
call eq 'source named by file', XMLSAVEDOC(, r, s), expected
call XMLFREEDOC r
r = XMLAPPLYSTYLESHEET(faqStyle, faq, 'u', 'u')
call eq 'both named by file', XMLSAVEDOC(, r, s), expected
call XMLFREEDOC r
call eq 'read quietly', XMLERROR(), ''

/* ---- stylesheets that compile with errors ------------------------------- */
/* libxslt hands back a stylesheet with errors counted: refused, as       */
/* xsltproc refuses it, from every source; the message is in XMLERROR.   */
recursion = fixture('xslt-recursion.xsl')
d = XMLPARSEXML(, '<r/>')
address system 'xsltproc "'recursion'" "'fixture('order.xml')'" >xsltproc.out 2>&1'
call ok 'xsltproc refuses it', rc \= 0 & pos('use-attribute-sets recursion', readfile('xsltproc.out')) > 0
text = readfile(recursion)
sources = 'file string here named'
do w = 1 to words(sources)
  source = word(sources, w)
  select
    when source == 'file' then got = XMLPARSEXSLT(recursion)
    when source == 'string' then got = XMLPARSEXSLT(, text)
    when source == 'here' then do
      address XSLT text
      got = XMLPARSEXSLT()
    end
    otherwise got = XMLAPPLYSTYLESHEET(recursion, d, 'u')
  end
  call eq 'refused from a' source, got, '0'
  call ok 'its message from a' source, pos('use-attribute-sets recursion detected', XMLERROR()) > 0
end
call eq 'here buffer read', XMLPARSEXSLT(), '0'

/* ---- libxslt's messages ------------------------------------------------- */
/* stylesheet body | what XMLERROR holds after the transformation or the  */
/* compilation that gave "0"                                              */
cases = '<xsl:template match="/"><xsl:value-of select="(("/></xsl:template>' ,
     || '|could not compile select expression' ,
     || '~<xsl:template match="/"><xsl:element name="{''1bad''}"/></xsl:template>' ,
     || '|is not a valid QName' ,
     || '~<xsl:template match="/"><xsl:message terminate="yes">stop here</xsl:message></xsl:template>' ,
     || '|stop here' ,
     || '~<xsl:template match="/"><out><zx:template>return 1 + "a"</zx:template></out></xsl:template>' ,
     || '|Rexx script return 1 + "a" failed with rc -41'
do while cases \== ''
  parse var cases body '|' want '~' cases
  m = XMLPARSEXSLT(, sheet(body))
  if m \== '0' then do
    r = XMLAPPLYSTYLESHEET(m, d)
    if r \== '0' then call XMLFREEDOC r
    call XMLFREESTYLESHEET m
  end
  call ok 'message:' want, pos(want, XMLERROR()) > 0
end
/* They still go to standard error as well. */
child = 'child.rexx'
call lineout child, "call RxFuncAdd 'XMLLOADFUNCS', 'zarquil', 'XMLLOADFUNCS'"
call lineout child, "call XMLLOADFUNCS"
call lineout child, "call XMLPARSEXSLT '"recursion"'"
call lineout child, "say length(XMLERROR()) > 0"
call lineout child
address system interpreter() child '>child.out 2>child.err'
call eq 'the child collected it', readfile('child.out'), '1' || '0a'x
call ok 'and wrote it to standard error', pos('use-attribute-sets recursion', readfile('child.err')) > 0

/* A template whose program is built at each run names each run's text. */
m = XMLPARSEXSLT(, sheet('<xsl:template match="/"><out><xsl:for-each select="//i">' ,
  || '<zx:template>return "<xsl:value-of select="."/>" + 1</zx:template></xsl:for-each></out></xsl:template>'))
x = XMLPARSEXML(, '<r><i>a</i><i>b</i></r>')
call eq 'failing runs', XMLAPPLYSTYLESHEET(m, x), '0'
msg = XMLERROR()
call ok 'the first run''s program', pos('Rexx script return "a" + 1 failed with rc -41', msg) > 0
call ok 'the second run''s program', pos('Rexx script return "b" + 1 failed with rc -41', msg) > 0
call XMLFREESTYLESHEET m
call XMLFREEDOC x

/* ---- entity references past libxml2's amplification limit -------------- */
/* 20 MB of text from a 20 kB document: xsltproc refuses the file, so the */
/* tree that kept its references is refused too, before libxslt expands. */
call charout 'blowup.xml', '<!DOCTYPE r [<!ENTITY e "'copies('abcdefghij', 2000)'">]><r>'copies('&e;', 1000)'</r>'
call charout 'blowup.xml'
address system 'xsltproc "'fixture('xslt-text.xsl')'" blowup.xml >xsltproc.out 2>&1'
call ok 'xsltproc refuses the file', pos('Detected an entity reference loop', readfile('xsltproc.out')) > 0
length = XMLPARSEXSLT(, sheet('<xsl:output method="text"/><xsl:template match="/">' ,
  || '<xsl:value-of select="string-length(/r)"/></xsl:template>'))
b = XMLPARSEXML('blowup.xml')
call ok 'the references are kept', length(b) = 8 & XMLERROR() == ''
call eq 'the transformation is refused', XMLAPPLYSTYLESHEET(length, b), '0'
call ok 'with libxml2''s message', pos('Detected an entity reference loop', XMLERROR()) > 0
call eq 'named by file: refused by the parser', XMLAPPLYSTYLESHEET(length, 'blowup.xml', , 'u'), '0'
call ok 'with the same message', pos('Detected an entity reference loop', XMLERROR()) > 0
call XMLFREEDOC b
/* H lifts the limit; fewer references stay below it. */
b = XMLPARSEXML('blowup.xml', , 'H')
r = XMLAPPLYSTYLESHEET(length, b)
call eq 'parsed with H: transformed', XMLSAVEDOC(, r, length), 20000000
call XMLFREEDOC r, b
b = XMLPARSEXML(, '<!DOCTYPE r [<!ENTITY e "'copies('abcdefghij', 2000)'">]><r>'copies('&e;', 40)'</r>')
r = XMLAPPLYSTYLESHEET(length, b)
call eq 'below the limit: transformed', XMLSAVEDOC(, r, length), 800000
call XMLFREEDOC r
/* References added after a transformation (which takes the internal    */
/* subset out of the document's children) are counted all the same.     */
call XMLEXPANDNODE 'top.', b
call XMLADDELEMENT top.LAST, 'more', copies('&e;', 1000)
call eq 'grown past the limit: refused', XMLAPPLYSTYLESHEET(length, b), '0'
call ok 'with the message again', pos('Detected an entity reference loop', XMLERROR()) > 0
call XMLFREEDOC b
call eq 'and quietly', XMLERROR(), ''
call XMLFREESTYLESHEET s, length
call XMLFREEDOC d
exit report()

/* a stylesheet with the extension namespace bound to zx */
sheet: procedure
  return '<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"' ,
    'xmlns:zx="urn://zarquil/xslt" extension-element-prefixes="zx">'arg(1)'</xsl:stylesheet>'
