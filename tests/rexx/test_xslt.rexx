/* XSLT: stylesheets from files, strings and the XSLT here buffer, output  */
/* methods, kind arguments, results saved under a stylesheet's settings    */
/* (byte for byte as xsltproc writes them), freeing, and bad calls.        */
call zq_load
nl = '0a'x
books = fixture('xslt-books.xml')
d = XMLPARSEXML(books)

/* ---- sources: file, string, here document ----------------------------- */
s = XMLPARSEXSLT(fixture('xslt-list.xsl'))
call eq 'file gives a handle', length(s), 8
r = XMLAPPLYSTYLESHEET(s, d)
call eq 'result is a document handle', length(r), 8
listed = XMLSAVEDOC(, r, s)
call ok 'sorted by price', pos('<entry ref="b1">', listed) < pos('<entry ref="b2">', listed)
call ok 'entity of the internal subset', pos('Markup / 30.25', listed) > 0
call XMLFREEDOC r
t = XMLPARSEXSLT(, readfile(fixture('xslt-list.xsl')))
call eq 'string gives a handle', length(t), 8
r = XMLAPPLYSTYLESHEET(t, d)
call eq 'string compiles as the file does', XMLSAVEDOC(, r, t), listed
call XMLFREEDOC r
call XMLFREESTYLESHEET t
file = fixture('xslt-list.xsl')
address XSLT
do while lines(file) > 0
  linein(file)
end
address
call stream file, 'c', 'close'
h = XMLPARSEXSLT()
call eq 'here document gives a handle', length(h), 8
r = XMLAPPLYSTYLESHEET(h, d)
call eq 'here document compiles as the file does', XMLSAVEDOC(, r, h), listed
call eq 'here buffer read once', XMLPARSEXSLT(), '0'
call XMLFREEDOC r
call XMLFREESTYLESHEET h

/* The first present source wins; the buffer goes only when it is read. */
address XSLT '<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"/>'
call eq 'empty name is a file name', XMLPARSEXSLT(''), '0'
call ok 'its loader message', XMLERROR() \== ''
c = XMLPARSEXSLT(, readfile(fixture('xslt-text.xsl')))
call eq 'a string leaves the buffer alone', XMLOUTPUTMETHOD(c), 'text'
call XMLFREESTYLESHEET c
c = XMLPARSEXSLT()
call eq 'the buffer kept its text', length(c), 8
call eq 'bare stylesheet declares no method', XMLOUTPUTMETHOD(c), ''
call XMLFREESTYLESHEET c
call eq 'empty buffer', XMLPARSEXSLT(), '0'

/* Lines sent to XSLT are not XML's, nor the reverse. */
address XML '<doc/>'
call eq 'XML lines are not a stylesheet', XMLPARSEXSLT(), '0'
address XSLT '<not-seen/>'
x = XMLPARSEXML()
call eq 'XML buffer still whole', body(x), '<doc/>'
call XMLFREEDOC x
call eq 'XSLT line left for a stylesheet', XMLPARSEXSLT(), '0'

/* What does not become a stylesheet gives "0" (and leaks nothing). */
address XSLT '<xsl:stylesheet version="1.0"'
call eq 'not well-formed here document', XMLPARSEXSLT(), '0'
call ok 'parser message', XMLERROR() \== ''
call eq 'buffer emptied by the failed parse', XMLPARSEXSLT(), '0'
address XSLT '<plain>no stylesheet</plain>'
call eq 'well-formed, no stylesheet, here', XMLPARSEXSLT(), '0'
call eq 'well-formed, no stylesheet, string', XMLPARSEXSLT(, '<plain/>'), '0'
call eq 'not well-formed string', XMLPARSEXSLT(, '<a>'), '0'
call eq 'stylesheet that does not compile', XMLPARSEXSLT(fixture('xslt-broken.xsl')), '0'
call eq 'missing file', XMLPARSEXSLT(fixture('no-such.xsl')), '0'
call ok 'missing file reported', pos('no-such.xsl', XMLERROR()) > 0

/* ---- output methods ---------------------------------------------------- */
methods = 'list xml html html text text none - import html'
do w = 1 to words(methods) by 2
  name = word(methods, w); want = translate(word(methods, w + 1), '', '-')
  m = XMLPARSEXSLT(fixture('xslt-'name'.xsl'))
  call eq 'output method of' name, XMLOUTPUTMETHOD(m), strip(want)
  call XMLFREESTYLESHEET m
end

m = XMLPARSEXSLT(, '<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"' ||,
  ' xmlns:my="urn:my"><xsl:output method="my:fmt"/><xsl:template match="/"><a/></xsl:template></xsl:stylesheet>')
call eq 'qualified method: its local part', XMLOUTPUTMETHOD(m), 'fmt'
call eq 'which libxslt cannot write', XMLAPPLYSTYLESHEET(m, d), '0'
call XMLFREESTYLESHEET m

/* ---- saved as xsltproc writes the same transformation ------------------ */
/* To a file and to a string, under the stylesheet's output settings.     */
sheets = 'list html text none import exslt'
do w = 1 to words(sheets)
  name = word(sheets, w)
  m = XMLPARSEXSLT(fixture('xslt-'name'.xsl'))
  r = XMLAPPLYSTYLESHEET(m, d)
  address SYSTEM 'xsltproc -o ref-'name'.out "'fixture('xslt-'name'.xsl')'" "'books'"'
  expected = readfile('ref-'name'.out')
  call ok name 'xsltproc wrote', length(expected) > 0
  n = XMLSAVEDOC('ours-'name'.out', r, m)
  call eq name 'file byte for byte', readfile('ours-'name'.out'), expected
  call eq name 'byte count', n, length(expected)
  call eq name 'string byte for byte', XMLSAVEDOC(, r, m), expected
  call XMLFREEDOC r
  call XMLFREESTYLESHEET m
end
/* With a parameter, against xsltproc's string parameter (which cannot */
/* hold both quote kinds; this library's can).                           */
address SYSTEM 'xsltproc -o ref-param.out --stringparam who "Ann''s" "'fixture('xslt-list.xsl')'" "'books'"'
r = XMLAPPLYSTYLESHEET(s, d, , , 'who', "Ann's")
call eq 'parameter as xsltproc', XMLSAVEDOC(, r, s), readfile('ref-param.out')
call XMLFREEDOC r
r = XMLAPPLYSTYLESHEET(s, d, , , 'who', 'Ann''s "best"')
call ok 'both quote kinds', pos('<list for="Ann''s &quot;best&quot;" count="3">', XMLSAVEDOC(, r, s)) > 0
call XMLFREEDOC r

m = XMLPARSEXSLT(fixture('xslt-exslt.xsl'))
r = XMLAPPLYSTYLESHEET(m, d)
call eq 'EXSLT str, math and set', XMLSAVEDOC(, r, m), '[red][green][blue] *** 30.25 3'
call XMLFREEDOC r
call XMLFREESTYLESHEET m

/* Without the stylesheet, libxml2's own serialiser: HTML results as HTML. */
m = XMLPARSEXSLT(fixture('xslt-html.xsl'))
r = XMLAPPLYSTYLESHEET(m, d)
plain = XMLSAVEDOC(, r)
call ok 'HTML result saved as HTML', pos('<td><br></td>', plain) > 0 & left(plain, 9) == '<!DOCTYPE'
call eq 'HTML result to a file', XMLSAVEDOC('plain.html', r), length(plain)
call eq 'file holds it', readfile('plain.html'), plain
call eq 'empty file name', XMLSAVEDOC('', r, m), -1
call eq 'unwritable path', XMLSAVEDOC('/no/such/folder/x.html', r, m), -1
call ok 'failed writes reported', XMLERROR() \== ''

/* An empty result saves an empty file, not what the name held before; */
/* in memory it is "0", told from a text "0" by its having no node.     */
e = XMLPARSEXSLT(, sheet('<xsl:output method="text"/><xsl:template match="/"/>'))
z = XMLPARSEXSLT(, sheet('<xsl:output method="text"/><xsl:template match="/">0</xsl:template>'))
call charout 'old.out', 'yesterday'; call charout 'old.out'
empty = XMLAPPLYSTYLESHEET(e, d)
call eq 'empty result to a file', XMLSAVEDOC('old.out', empty, e), 0
call eq 'the file is empty', stream('old.out', 'c', 'query size'), 0
call eq 'empty failed write', XMLSAVEDOC('/no/such/folder/x.out', empty, e), -1
call XMLERROR
zero = XMLAPPLYSTYLESHEET(z, d)
call eq 'empty and "0" alike as text', XMLSAVEDOC(, empty, e) XMLSAVEDOC(, zero, z), '0 0'
call eq 'told apart by their nodes', XMLEVALEXPRESSION('count(/node())', empty),
  XMLEVALEXPRESSION('count(/node())', zero), '0 1'
call XMLFREEDOC empty, zero
call XMLFREESTYLESHEET e, z

/* A result outlives its stylesheet; the freed stylesheet is refused. */
call XMLFREESTYLESHEET m
call eq 'result intact after its stylesheet is freed', XMLSAVEDOC(, r), plain
call XMLEXPANDNODE 'e.', r
call eq 'result still expands', e.TYPE, 'HTML_DOCUMENT_NODE'
call raises 'saving with the freed stylesheet', "XMLSAVEDOC(, r, m)"
call raises 'saving to a file with the freed stylesheet', "XMLSAVEDOC('x.out', r, m)"
call XMLFREEDOC r

m = XMLPARSEXSLT(fixture('xslt-text.xsl'))
r = XMLAPPLYSTYLESHEET(m, d)
call ok 'text result without its stylesheet is XML', left(XMLSAVEDOC(, r), 5) == '<?xml'
call XMLFREEDOC r
call XMLFREESTYLESHEET m
stop = '<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">' ||,
       '<xsl:template match="/"><xsl:message terminate="yes">stop</xsl:message></xsl:template></xsl:stylesheet>'
m = XMLPARSEXSLT(, stop)
call eq 'a transformation that stops gives 0', XMLAPPLYSTYLESHEET(m, d), '0'
call XMLFREESTYLESHEET m

/* xsl:strip-space frees blank text of the source document: a handle of */
/* such a node is refused afterwards, never followed into freed memory.  */
x = XMLPARSEXML(, '<r> <a/> </r>')
call XMLEXPANDNODE 'e.', x
call XMLEXPANDNODE 'e.', e.CHILDREN
blank = e.CHILDREN
m = XMLPARSEXSLT(, '<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">' ||,
  '<xsl:strip-space elements="*"/><xsl:output method="text"/>' ||,
  '<xsl:template match="/"><xsl:value-of select="count(/r/node())"/></xsl:template></xsl:stylesheet>')
r = XMLAPPLYSTYLESHEET(m, x)
call eq 'blank text stripped', XMLSAVEDOC(, r, m), '1'
call raises 'handle of stripped text refused', "XMLEXPANDNODE('e.', blank)"
call eq 'source keeps the rest', body(x), '<r><a/></r>'
call XMLFREEDOC r, x
call XMLFREESTYLESHEET m

/* ---- kind arguments ---------------------------------------------------- */
listFile = fixture('xslt-list.xsl')
kinds = "'u' 'U' 'URL' 'url'"
do w = 1 to words(kinds)
  interpret 'k =' word(kinds, w)
  r = XMLAPPLYSTYLESHEET(listFile, books, k, k)
  call eq 'both from files, kind' k, XMLSAVEDOC(, r, s), listed
  call XMLFREEDOC r
end
r = XMLAPPLYSTYLESHEET(listFile, d, 'u')
call eq 'stylesheet from a file, document handle', XMLSAVEDOC(, r, s), listed
call XMLFREEDOC r
r = XMLAPPLYSTYLESHEET(s, books, , 'u')
call eq 'stylesheet handle, document from a file', XMLSAVEDOC(, r, s), listed
call XMLFREEDOC r
r = XMLAPPLYSTYLESHEET(s, d, 'x', '')
call eq 'other kinds leave handles', XMLSAVEDOC(, r, s), listed
call XMLFREEDOC r
r = XMLAPPLYSTYLESHEET(s, books, '', 'Unit', 'who', 'me')
call ok 'kinds with parameters', pos('<list for="me"', XMLSAVEDOC(, r, s)) > 0
call XMLFREEDOC r
call raises 'kind x: a file name is no handle', "XMLAPPLYSTYLESHEET(listFile, d, 'x')"
call raises 'kind omitted: a file name is no handle', "XMLAPPLYSTYLESHEET(s, books)"
call raises 'kind " u": first character counts', "XMLAPPLYSTYLESHEET(listFile, d, ' u')"
/* Files that fail to load give "0"; what the call loaded is released. */
call eq 'stylesheet file missing', XMLAPPLYSTYLESHEET(fixture('no-such.xsl'), d, 'u'), '0'
call eq 'stylesheet file does not compile', XMLAPPLYSTYLESHEET(fixture('xslt-broken.xsl'), d, 'u'), '0'
call eq 'document file missing', XMLAPPLYSTYLESHEET(s, fixture('no-such.xml'), , 'u'), '0'
call eq 'document not well-formed', XMLAPPLYSTYLESHEET(s, fixture('broken.xml'), , 'u'), '0'
call ok 'its parser message', pos('broken.xml', XMLERROR()) > 0
call eq 'both files, document missing', XMLAPPLYSTYLESHEET(listFile, fixture('no-such.xml'), 'u', 'u'), '0'
call eq 'both files, stylesheet missing', XMLAPPLYSTYLESHEET(fixture('no-such.xsl'), books, 'u', 'u'), '0'
r = XMLAPPLYSTYLESHEET(s, d)
call eq 'handles unchanged after all that', XMLSAVEDOC(, r, s), listed
call XMLFREEDOC r
call XMLERROR

/* ---- bad calls: every one is REXX error 40 ----------------------------- */
zeros = copies('00'x, 8)
freed = XMLPARSEXSLT(fixture('xslt-text.xsl'))
call XMLFREESTYLESHEET freed
gone = XMLNEWDOC()
call XMLFREEDOC gone
call XMLEXPANDNODE 'e.', d
element = e.CHILDREN
call raises 'XMLPARSEXSLT four args', "XMLPARSEXSLT('a', 'b', 'n', 'c')"
call raises 'XMLFREESTYLESHEET no args', "XMLFREESTYLESHEET()"
call raises 'XMLOUTPUTMETHOD no args', "XMLOUTPUTMETHOD()"
call raises 'XMLOUTPUTMETHOD two args', "XMLOUTPUTMETHOD(s, s)"
call raises 'XMLAPPLYSTYLESHEET one arg', "XMLAPPLYSTYLESHEET(s)"
call raises 'XMLAPPLYSTYLESHEET five args', "XMLAPPLYSTYLESHEET(s, d, , , 'p')"
call raises 'XMLAPPLYSTYLESHEET seven args', "XMLAPPLYSTYLESHEET(s, d, , , 'p', 'v', 'q')"
call raises 'parameter name omitted', "XMLAPPLYSTYLESHEET(s, d, , , , 'v')"
call raises 'parameter value omitted', "XMLAPPLYSTYLESHEET(s, d, , , 'p', , 'q', 'v')"
call raiseseach malformed('s') "reverse(s) zeros freed gone d element ''", ,
  'XMLFREESTYLESHEET|XMLFREESTYLESHEET(#)', 'XMLFREESTYLESHEET good then|XMLFREESTYLESHEET(s, #)', ,
  'XMLOUTPUTMETHOD|XMLOUTPUTMETHOD(#)', 'XMLAPPLYSTYLESHEET stylesheet|XMLAPPLYSTYLESHEET(#, d)', ,
  'XMLSAVEDOC stylesheet|XMLSAVEDOC(, d, #)', "XMLSAVEDOC to a file, stylesheet|XMLSAVEDOC('bad.out', d, #)"
call raiseseach "'0' 'abc' zeros gone s element", 'XMLAPPLYSTYLESHEET document|XMLAPPLYSTYLESHEET(s, #)', ,
  'XMLSAVEDOC result|XMLSAVEDOC(, #, s)'
call raises 'arguments swapped', "XMLAPPLYSTYLESHEET(d, s)"
call raises 'XMLFREEDOC of a stylesheet', "XMLFREEDOC(s)"
call raises 'XMLFREEDOC of a document and a stylesheet', "XMLFREEDOC(d, s)"
call eq 'refused calls freed nothing', XMLOUTPUTMETHOD(s), 'xml'
call ok 'document kept too', length(XMLSAVEDOC(, d)) > 0
call eq 'the same stylesheet twice frees once', XMLFREESTYLESHEET(s, s), ''
call raises 'then it is freed', "XMLOUTPUTMETHOD(s)"
a = XMLPARSEXSLT(fixture('xslt-text.xsl')); b = XMLPARSEXSLT(fixture('xslt-html.xsl'))
call eq 'two stylesheets freed', XMLFREESTYLESHEET(a, b), ''
call raises 'first is gone', "XMLOUTPUTMETHOD(a)"
call raises 'second is gone', "XMLOUTPUTMETHOD(b)"

/* ---- unloading: stylesheets live on, the buffer starts empty ---------- */
keep = XMLPARSEXSLT(fixture('xslt-text.xsl'))
address XSLT '<lost/>'
call XMLDROPFUNCS
call XMLLOADFUNCS
call eq 'XSLT buffer empty after reload', XMLPARSEXSLT(), '0'
r = XMLAPPLYSTYLESHEET(keep, d)
call eq 'stylesheet survives a reload', XMLSAVEDOC(, r, keep), readfile('ours-text.out')
call XMLFREEDOC r, d
call XMLFREESTYLESHEET keep
exit report()
