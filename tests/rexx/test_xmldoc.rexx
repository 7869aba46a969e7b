/* Documents: parsing from the three sources, option letters, the XML here */
/* buffer, HTML recovery and encodings, new documents, saving, freeing.    */
call zq_load
nl = '0a'x

/* ---- sources: file, string, here buffer -------------------------------- */
catalog = fixture('catalog-dtd.xml')
d = XMLPARSEXML(catalog)
call eq 'file parse gives a handle', length(d), 8
text = XMLSAVEDOC(, d)
call ok 'saved text over 256 bytes is whole', length(text) > 256 & right(text, 11) == '</catalog>'nl
call ok 'entity references stay references', pos('<name>&vendor; lamp</name>', text) > 0
call ok 'default attribute not written in', pos('<item id="i1">', text) > 0
call ok 'blank text kept without S', pos('<catalog>'nl'  <item', text) > 0
call XMLFREEDOC d
d = XMLPARSEXML(, readfile(catalog))
call eq 'string parse saves the same text', XMLSAVEDOC(, d), text
call XMLFREEDOC d
call eq 'file named by an empty string', XMLPARSEXML('', '<a/>'), '0'
call ok 'its loader message', pos('failed to load external entity ""', XMLERROR()) > 0
call eq 'missing file', XMLPARSEXML(fixture('no-such.xml')), '0'
call ok 'missing file reported', pos('no-such.xml', XMLERROR()) > 0
call eq 'nothing to parse', XMLPARSEXML(), '0'
call eq 'nothing to parse, options given', XMLPARSEXML(, , 'SVD'), '0'
call ok 'no source, said', pos('XMLPARSEXML: no source', XMLERROR()) > 0

/* Not well-formed: "0" and the parser's own diagnostics. */
call eq 'not well-formed file', XMLPARSEXML(fixture('broken.xml')), '0'
msg = XMLERROR()
call ok 'mismatch reported', pos('Opening and ending tag mismatch: order line 2 and orders', msg) > 0
call ok 'undefined entity reported', pos("Entity 'undefined' not defined", msg) > 0
call ok 'file and line in messages', pos('broken.xml:4: parser error', msg) > 0
call eq 'NUL byte inside an XML string', XMLPARSEXML(, '<a>x'||'00'x||'</a>'), '0'
call ok 'NUL byte reported', XMLERROR() \== ''

/* Namespaces survive the round trip. */
d = XMLPARSEXML(fixture('feed-ns.xml'))
text = XMLSAVEDOC(, d)
call ok 'default namespace', pos('<feed xmlns="http://www.w3.org/2005/Atom" xmlns:dc=', text) > 0
call ok 'rebound prefix', pos('<zq:note xmlns:zq="urn:zarquil:other">rebound prefix</zq:note>', text) > 0
call ok 'undeclared default', pos('<entry xmlns="">', text) > 0
call XMLFREEDOC d

/* ISO-8859-1 in, ISO-8859-1 out, byte for byte. */
latin = fixture('menu-latin1.xml')
d = XMLPARSEXML(latin)
call eq 'latin-1 round trip', XMLSAVEDOC(, d), readfile(latin)
call XMLFREEDOC d

/* An XHTML page is XML (namespaced) and HTML alike. */
page = fixture('page.xhtml')
d = XMLPARSEXML(page)
text = XMLSAVEDOC(, d)
call ok 'xhtml as XML', left(text, 5) == '<?xml' & pos('<html xmlns="http://www.w3.org/1999/xhtml"', text) > 0
call ok 'character references decoded', pos('Caf'||'c3a9'x||' &amp; cr'||'c3a8'x||'me', text) > 0
call XMLFREEDOC d
d = XMLPARSEHTML(page)
text = XMLSAVEDOC(, d)
call ok 'xhtml as HTML', left(text, 14) == '<!DOCTYPE html' & pos('<br>Second line.', text) > 0
call XMLFREEDOC d
call eq 'xhtml parses cleanly', XMLERROR(), ''

/* ---- option letters ------------------------------------------------- */
/* letters  file              expected in the saved text / messages       */
invalid = fixture('catalog-invalid.xml')
note = fixture('note-ext.xml')
cases = 'S catalog-dtd.xml <catalog><item|s catalog-dtd.xml <catalog><item|' ,
        'xSq catalog-dtd.xml <catalog><item|XQZ catalog-dtd.xml <catalog>'nl'  <item|' ,
        'SSS catalog-dtd.xml <catalog><item'
do while cases \= ''
  parse var cases letters file expected '|' cases
  d = XMLPARSEXML(fixture(file), , letters)
  call ok 'letters' letters, pos(expected, XMLSAVEDOC(, d)) > 0
  call XMLFREEDOC d
end
d = XMLPARSEXML(, readfile(catalog), 's')
call ok 'S on a string', pos('<catalog><item', XMLSAVEDOC(, d)) > 0
call XMLFREEDOC d
call eq 'letters message-free', XMLERROR(), ''

/* V: an invalid document still comes back, the validity errors collected. */
do w = 1 to 2; letter = word('V v', w)
  d = XMLPARSEXML(invalid, , letter)
  call eq 'invalid with' letter 'still a document', length(d), 8
  msg = XMLERROR()
  call ok 'content model reported with' letter, pos('Element item content does not follow the DTD', msg) > 0
  call ok 'missing attribute reported with' letter, pos('Element item does not carry attribute id', msg) > 0
  call XMLFREEDOC d
end
d = XMLPARSEXML(invalid)
call ok 'no validation without V', length(d) = 8 & XMLERROR() == ''
call XMLFREEDOC d
d = XMLPARSEXML(catalog, , 'V')
call ok 'valid document validates cleanly', length(d) = 8 & XMLERROR() == ''
call XMLFREEDOC d

/* D: the external subset is loaded, so its entity is known. */
d = XMLPARSEXML(note)
call ok 'external entity unknown without D', pos("Entity 'sig' not defined", XMLERROR()) > 0
call XMLFREEDOC d
do w = 1 to 2; letter = word('D d', w)
  d = XMLPARSEXML(note, , letter)
  call ok 'external subset loaded with' letter, length(d) = 8 & XMLERROR() == ''
  call XMLFREEDOC d
end

/* After a parse with every letter, twice over, the next parse has none.  */
d = XMLPARSEXML(note, , 'SVDsvdSVD')
call ok 'every letter at once', length(d) = 8 & XMLERROR() == ''
call XMLFREEDOC d
d = XMLPARSEHTML(, '<p>x</p>', 'SVDsvd')
call XMLFREEDOC d
d = XMLPARSEXML(catalog)
call ok 'blanks kept afterwards', pos('<catalog>'nl'  <item', XMLSAVEDOC(, d)) > 0
call XMLFREEDOC d
d = XMLPARSEXML(invalid)
call ok 'no validation afterwards', XMLERROR() == ''
call XMLFREEDOC d
d = XMLPARSEXML(note)
call ok 'no external subset afterwards', pos("Entity 'sig' not defined", XMLERROR()) > 0
call XMLFREEDOC d

/* ---- the XML here buffer -------------------------------------------- */
address XML
''
''
'<?xml version="1.0"?>'
'<t>'
'  a  '
''
'b'
'</t>'
here_rc = rc
address
call eq 'here commands succeed', here_rc, 0
d = XMLPARSEXML()
call eq 'leading empty lines lost, declaration first', length(d), 8
call eq 'lines joined by line feeds', XMLSAVEDOC(, d), '<?xml version="1.0"?>'nl'<t>'nl'  a  'nl||nl'b'nl'</t>'nl
call XMLFREEDOC d
call eq 'buffer emptied by the parse', XMLPARSEXML(), '0'
address XML '<u>'
address XML '</u>'
d = XMLPARSEXML()
call eq 'next command starts a fresh text', XMLSAVEDOC(, d), '<?xml version="1.0"?>'nl'<u>'nl'</u>'nl
call XMLFREEDOC d
/* A failed parse empties it too. */
address XML '<broken>'
call eq 'bad here text', XMLPARSEXML(), '0'
call ok 'its message', XMLERROR() \== ''
call eq 'emptied after a failure', XMLPARSEXML(), '0'
/* Options apply to the here text. */
address XML '<r>'
address XML '  <s/>'
address XML '</r>'
d = XMLPARSEXML(, , 'S')
call eq 'S on the here text', XMLSAVEDOC(, d), '<?xml version="1.0"?>'nl'<r><s/></r>'nl
call XMLFREEDOC d
/* A source argument wins; the buffer waits. */
address XML '<waiting/>'
d = XMLPARSEXML(, '<arg/>')
call ok 'string wins over the buffer', pos('<arg/>', XMLSAVEDOC(, d)) > 0
call XMLFREEDOC d
/* Shared with XMLPARSEHTML: whichever reads it first empties it. */
d = XMLPARSEHTML()
call ok 'HTML reads the XML buffer', pos('<waiting></waiting>', XMLSAVEDOC(, d)) > 0
call XMLFREEDOC d
call eq 'and empties it for XML', XMLPARSEXML(), '0'
address XML '<p>shared'
d = XMLPARSEXML()
call eq 'XML reads it first', d, '0'
call XMLERROR
call eq 'and empties it for HTML', XMLPARSEHTML(), '0'

/* ---- HTML ------------------------------------------------------------ */
sloppy = fixture('sloppy.html')
d = XMLPARSEHTML(sloppy)
call eq 'sloppy page still a document', length(d), 8
text = XMLSAVEDOC(, d)
msg = XMLERROR()
call ok 'HTML serialisation', left(text, 14) == '<!DOCTYPE html'
call ok 'misnesting repaired', pos('<p>First <b>bold <i>both</i></b> italic'nl'</p>', text) > 0
call ok 'implied cells closed', pos('<td>cell</td>'nl'<td>cell two</td>', text) > 0
call ok 'attribute quoted', pos('<body bgcolor="white">', text) > 0
call ok 'latin-1 by default', pos('Caf&eacute; menu', text) > 0
call ok 'unknown tag reported', pos('Tag blink invalid', msg) > 0
call ok 'stray end tag reported', pos('Unexpected end tag : div', msg) > 0
call XMLFREEDOC d
d = XMLPARSEHTML(, '<p>a')
call eq 'implied elements supplied', XMLSAVEDOC(, d), ,
  '<!DOCTYPE html PUBLIC "-//W3C//DTD HTML 4.0 Transitional//EN" "http://www.w3.org/TR/REC-html40/loose.dtd">'nl ,
  || '<html><body><p>a</p></body></html>'nl
call XMLFREEDOC d
d = XMLPARSEHTML(, '<p>a</p>'||'00'x||'<p>b</p>')
call ok 'HTML string ends at its first NUL', pos('<p>a</p>', XMLSAVEDOC(, d)) > 0 & pos('<p>b', XMLSAVEDOC(, d)) = 0
call XMLFREEDOC d
call XMLERROR
/* S drops blank text in HTML too. */
blanky = '<html><head>  <title>t</title>  </head><body><p>x</p></body></html>'
d = XMLPARSEHTML(, blanky, 'S')
call ok 'S in HTML', pos('<head><title>', XMLSAVEDOC(, d)) > 0
call XMLFREEDOC d
d = XMLPARSEHTML(, blanky)
call ok 'HTML keeps blanks without S', pos('<head><title>', XMLSAVEDOC(, d)) = 0
call XMLFREEDOC d

/* The encoding argument replaces ISO-8859-1 for every source. */
utf8 = '<p>caf'||'c3a9'x||'</p>'
cases = 'string default|string UTF-8|here default|here UTF-8'
do while cases \= ''
  parse var cases source enc '|' cases
  if source = 'here' then do
    address XML utf8
    if enc = 'default' then d = XMLPARSEHTML()
    else d = XMLPARSEHTML(, , , enc)
  end
  else do
    if enc = 'default' then d = XMLPARSEHTML(, utf8)
    else d = XMLPARSEHTML(, utf8, , enc)
  end
  text = XMLSAVEDOC(, d)
  if enc = 'default' then call ok source 'read as latin-1', pos('caf&Atilde;&copy;', text) > 0
  else call ok source 'read as' enc, pos('caf&eacute;', text) > 0
  call XMLFREEDOC d
end
d = XMLPARSEHTML(sloppy, , , 'UTF-8')
call ok 'file read as UTF-8', pos('Input is not proper UTF-8', XMLERROR()) > 0
call XMLFREEDOC d
/* Without the encoding argument the page's own declaration holds; a page */
/* that declares nothing is read as ISO-8859-1, exactly as when that is   */
/* given.                                                                 */
utf8page = fixture('utf8-meta.html')
d = XMLPARSEHTML(utf8page)
call ok 'meta charset of a file', pos('<p>Caf&eacute; cr&egrave;me &euro;2</p>', XMLSAVEDOC(, d)) > 0
call XMLEXPANDNODE 'page.', d
call eq 'declared encoding', page.ENCODING, 'utf-8'
call eq 'meta charset read cleanly', XMLERROR(), ''
call XMLFREEDOC d
d = XMLPARSEHTML(utf8page, , , 'ISO-8859-1')
call ok 'given encoding over the meta charset', pos('Caf&Atilde;&copy;', XMLSAVEDOC(, d)) > 0
call XMLFREEDOC d
declared = '<html><head><meta http-equiv="Content-Type" content="text/html; charset=UTF-8"></head>' ,
  || '<body>' utf8 '</body></html>'
d = XMLPARSEHTML(, declared)
/* saved in the encoding the page declares */
call ok 'content type charset of a string', pos(utf8, XMLSAVEDOC(, d)) > 0
call XMLFREEDOC d
address XML 'efbbbf'x || utf8
d = XMLPARSEHTML()
call ok 'byte order mark in the here buffer', pos('<p>caf&eacute;</p>', XMLSAVEDOC(, d)) > 0
call XMLFREEDOC d
call XMLERROR
do k = 1 to 2
  if k = 1 then do; d = XMLPARSEHTML(sloppy); e = XMLPARSEHTML(sloppy, , , 'ISO-8859-1'); end
  else do; d = XMLPARSEHTML(, readfile(sloppy)); e = XMLPARSEHTML(, readfile(sloppy), , 'ISO-8859-1'); end
  call eq 'undeclared latin-1' word('file string', k), XMLSAVEDOC(, d), XMLSAVEDOC(, e)
  call XMLFREEDOC d, e
end
/* Text in a named encoding is taken with all its bytes: UTF-16 has NULs; */
/* without an encoding named, the text ends at its first NUL.             */
page = '<html><body><p>caf'||'e9'x||' 42</p></body></html>'
utf16 = 'fffe'x
do i = 1 to length(page); utf16 = utf16 || substr(page, i, 1) || '00'x; end
d = XMLPARSEHTML(, utf16, , 'UTF-16LE')
call eq 'UTF-16 text with its encoding named', XMLEVALEXPRESSION('string(//p)', d), 'caf'||'c3a9'x||' 42'
call XMLFREEDOC d
call XMLERROR
d = XMLPARSEHTML(, '<p>before'||'00'x||'after</p>')
call eq 'no encoding named: up to the NUL', XMLEVALEXPRESSION('string(//p)', d), 'before'
call XMLFREEDOC d
call XMLERROR
d = XMLPARSEHTML(, utf8, '', 'no-such-charset')
call ok 'unknown encoding reported', length(d) = 8 & pos('Unsupported encoding no-such-charset', XMLERROR()) > 0
call XMLFREEDOC d
call eq 'missing HTML file', XMLPARSEHTML(fixture('no-such.html')), '0'
call ok 'missing HTML file reported', XMLERROR() \== ''

/* ---- new documents ---------------------------------------------------- */
/* arguments           expected XMLSAVEDOC(, doc)                          */
cases = "|<?xml version=""1.0""?>~" ,
        "''|<?xml version=""1.0""?>~" ,
        "'1.1'|<?xml version=""1.1""?>~" ,
        ", 'UTF-8'|<?xml version=""1.0"" encoding=""UTF-8""?>~" ,
        "'', 'ISO-8859-1'|<?xml version=""1.0"" encoding=""ISO-8859-1""?>"
do i = 1 to 5
  parse var cases args '|' expected '~' cases
  interpret 'd = XMLNEWDOC('args')'
  call eq 'XMLNEWDOC('args')', XMLSAVEDOC(, d), expected || nl
  call XMLFREEDOC d
end
d = XMLNEWDOC(, 'no-such-charset')
call eq 'unknown declared encoding cannot be saved', XMLSAVEDOC(, d), '0'
call ok 'and says why', pos('unknown encoding no-such-charset', XMLERROR()) > 0
call eq 'nor saved to a file', XMLSAVEDOC('unknown.xml', d), -1
call ok 'which says why too', pos('unknown encoding no-such-charset', XMLERROR()) > 0
call XMLFREEDOC d

cases = "|<!DOCTYPE html PUBLIC ""-//W3C//DTD HTML 4.01 Transitional//EN"">~" ,
        "''|<!DOCTYPE html PUBLIC ""-//W3C//DTD HTML 4.01 Transitional//EN"">~" ,
        "'-//ZQ//DTD Test//EN', 'http://127.0.0.1/t.dtd'|<!DOCTYPE html PUBLIC ""-//ZQ//DTD Test//EN"" ""http://127.0.0.1/t.dtd"">~" ,
        ", ''|<!DOCTYPE html PUBLIC ""-//W3C//DTD HTML 4.01 Transitional//EN"" """">"
do i = 1 to 4
  parse var cases args '|' expected '~' cases
  interpret 'd = XMLNEWHTML('args')'
  call eq 'XMLNEWHTML('args')', XMLSAVEDOC(, d), expected || nl || nl
  call XMLFREEDOC d
end

/* ---- saving to files -------------------------------------------------- */
x = XMLPARSEXML(catalog)
h = XMLPARSEHTML(sloppy)
call XMLERROR
do w = 1 to 2; doc = value(word('x h', w))
  out = 'saved' || w || '.out'
  n = XMLSAVEDOC(out, doc)
  call ok 'file save counts its bytes', datatype(n, 'W') & n > 256
  call eq 'file holds the string form', readfile(out), XMLSAVEDOC(, doc)
  call eq 'byte count is the file size', n, length(readfile(out))
  call eq 'empty file name', XMLSAVEDOC('', doc), -1
  call ok 'empty file name reported', XMLERROR() \== ''
  call eq 'unwritable path', XMLSAVEDOC('/no/such/folder/x.out', doc), -1
  call ok 'unwritable path reported', XMLERROR() \== ''
end
call XMLFREEDOC x, h

/* ---- bad calls: every one is REXX error 40 ---------------------------- */
d = XMLNEWDOC()
freed = XMLNEWDOC()
call XMLFREEDOC freed
forged = reverse(d)
zeros = copies('00'x, 8)
call raises 'XMLPARSEXML four args', "XMLPARSEXML(, '<a/>', 'S', 'x')"
call raises 'XMLPARSEHTML five args', "XMLPARSEHTML(, '<p>', 'S', 'UTF-8', 'x')"
call raises 'XMLNEWDOC three args', "XMLNEWDOC('1.0', 'UTF-8', 'x')"
call raises 'XMLNEWHTML three args', "XMLNEWHTML('a', 'b', 'c')"
call raises 'XMLSAVEDOC no args', "XMLSAVEDOC()"
call raises 'XMLSAVEDOC one arg', "XMLSAVEDOC(d)"
call raises 'XMLSAVEDOC document as stylesheet', "XMLSAVEDOC(, d, d)"
call raises 'XMLSAVEDOC four args', "XMLSAVEDOC(, d, d, d)"
call raises 'XMLFREEDOC no args', "XMLFREEDOC()"
call raiseseach malformed('d') "forged zeros freed ''", 'XMLSAVEDOC handle|XMLSAVEDOC(, #)', ,
  "XMLSAVEDOC to file, handle|XMLSAVEDOC('bad.out', #)", 'XMLFREEDOC handle|XMLFREEDOC(#)', ,
  'XMLFREEDOC good then|XMLFREEDOC(d, #)'
call raises 'XMLFREEDOC omitted second', "XMLFREEDOC(d, , d)"
call eq 'a refused call freed nothing', XMLSAVEDOC(, d), '<?xml version="1.0"?>'nl
call eq 'the same handle twice frees once', XMLFREEDOC(d, d), ''
call raises 'then it is freed', "XMLFREEDOC(d)"
a = XMLNEWDOC(); b = XMLNEWHTML()
call eq 'two documents freed', XMLFREEDOC(a, b), ''
call raises 'first is gone', "XMLSAVEDOC(, a)"
call raises 'second is gone', "XMLSAVEDOC(, b)"

/* ---- unloading: documents live on, the buffer starts empty ------------ */
keep = XMLPARSEXML(, '<kept/>')
address XML '<lost/>'
call XMLDROPFUNCS
call XMLLOADFUNCS
call eq 'buffer empty after reload', XMLPARSEXML(), '0'
/* Lines sent while the library is dropped are gone once it is loaded   */
/* again, in every here-document environment.                           */
call XMLDROPFUNCS
address XML '<lost/>'
address XSLT '<lost/>'
address XSD '<lost/>'
call XMLLOADFUNCS
address XML '<new/>'
n = XMLPARSEXML()
call eq 'XML buffer empty after a reload', body(n), '<new/>'
call XMLFREEDOC n
call eq 'XSLT and XSD buffers too', XMLPARSEXSLT() XMLPARSESCHEMA(), '0 0'
e = XMLERROR()
call ok 'they had nothing', pos('XSLT environment has collected no lines', e) > 0 & ,
  pos('XSD environment has collected no lines', e) > 0
call ok 'document survives a reload', pos('<kept/>', XMLSAVEDOC(, keep)) > 0
d = XMLPARSEXML(catalog)
call ok 'parsing works after reload', length(d) = 8
call XMLFREEDOC keep, d
exit report()
