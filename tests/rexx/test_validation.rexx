/* RELAX NG, DTDs and Schematron: compiled from files, strings and their  */
/* environments; XMLVALIDATEDOC against them answering what xmllint       */
/* answers on the same files, with the same message lines; compile errors */
/* placed as xmllint places them; refused calls; what a validation leaves */
/* in the document.                                                       */
call zq_load
nl = '0a'x
rng = fixture('order.rng'); dtd = fixture('order.dtd'); sch = fixture('order.sch')

/* ---- verdicts and messages against xmllint ------------------------------ */
/* kind, xmllint's option, schema file; each against every document, given */
/* as a file name and as a handle                                           */
kinds = 'rng --relaxng' rng '|dtd --dtdvalid' dtd '|sch --schematron' sch
docs = 'order.xml order-invalid.xml order-wrong.xml'
verdicts = ''
do while kinds \= ''
  parse var kinds kind option file . '|' kinds
  interpret 'h = XMLPARSE'word('RELAXNG DTD SCHEMATRON', wordpos(kind, 'rng dtd sch'))'(file)'
  call eq 'compiled:' kind, length(h) XMLERROR(), 8 ''
  do d = 1 to words(docs)
    doc = fixture(word(docs, d))
    expected = lint(option file, doc)
    word = XMLVALIDATEDOC(h, doc, , 'u')
    verdicts = verdicts word
    call eq kind word(docs, d)': the verdict', word, word('OK unknown', 1 + (lintrc \= 0))
    call eq kind word(docs, d)': the messages', XMLERROR(), expected
    handle = XMLPARSEXML(doc)
    call eq kind word(docs, d)': as a handle', XMLVALIDATEDOC(h, handle), word
    call eq kind word(docs, d)': the same messages', XMLERROR(), expected
    call XMLFREEDOC handle
  end
  call XMLFREESCHEMA h
end
/* The fixtures are chosen so that each kind sees something: */
call eq 'verdicts', space(verdicts), 'OK unknown unknown OK OK unknown OK unknown unknown'

/* A document parsed from a string has no file: libxml2 names the line. */
r = XMLPARSERELAXNG(rng)
text = XMLPARSEXML(, '<order>' || nl || '<line>tea</line></order>')
call eq 'a document from a string', XMLVALIDATEDOC(r, text), 'unknown'
call eq 'its line', XMLERROR(), 'Entity: line 2: element line: Relax-NG validity error : Element line failed to validate attributes' || nl
call XMLFREESCHEMA r

/* ---- compile errors, placed as xmllint places them ---------------------- */
call charout 'bad.rng', '<element name="a" xmlns="http://relaxng.org/ns/structure/1.0">' || nl || '<bogus/></element>'
call charout 'bad.rng'
call charout 'bad.sch', '<schema xmlns="http://purl.oclc.org/dsdl/schematron">' || nl ,
  || '<pattern id="p">' || nl || '<rule><assert test="a">x</assert></rule></pattern></schema>'
call charout 'bad.sch'
cases = 'XMLPARSERELAXNG --relaxng bad.rng|XMLPARSESCHEMATRON --schematron bad.sch'
do while cases \= ''
  parse var cases fn option file . '|' cases
  interpret 'h = 'fn'(file)'
  call eq fn 'of' file, h, '0'
  call lint option file, fixture('order.xml')
  parse var lintout first (nl)
  call eq fn 'says as xmllint', XMLERROR(), first || nl
end
call eq 'a DTD that is not well-formed', XMLPARSEDTD(, '<!ELEMENT a (b>'), '0'
call ok 'says why', pos('ContentDecl', XMLERROR()) > 0
cases = 'XMLPARSERELAXNG XMLPARSEDTD XMLPARSESCHEMATRON'
do i = 1 to 3
  interpret 'h = 'word(cases, i)'("no-such.file")'
  call eq word(cases, i)': a missing file', h, '0'
  call ok 'names it', pos('no-such.file', XMLERROR()) > 0
end
/* libxml2 reads no RELAX NG compact syntax: said so, nothing read. */
call eq 'compact syntax', XMLPARSERELAXNG(, 'element order { element line { text }+ }'), '0'
call ok 'says so', pos('compact syntax', XMLERROR()) > 0
call eq 'a compact syntax file', XMLPARSERELAXNG('order.rnc'), '0'
call ok 'not read', pos('compact syntax', XMLERROR()) > 0

/* ---- sources: text and the environments ----------------------------- */
d = XMLPARSEDTD('', charin(dtd, 1, chars(dtd))); call stream dtd, 'c', 'close'
call eq 'a DTD from text', length(d), 8
gd = XMLPARSEXML(fixture('order.xml'))
call eq 'validates', XMLVALIDATEDOC(d, gd), 'OK'
address RELAXNG
'<element name="order" xmlns="http://relaxng.org/ns/structure/1.0">'
'  <zeroOrMore><element name="line"><attribute name="id"/><optional><attribute name="qty"/></optional>'
'    <text/></element></zeroOrMore>'
'</element>'
address DTD '<!ELEMENT order EMPTY>'
address SCHEMATRON
'<schema xmlns="http://purl.oclc.org/dsdl/schematron"><pattern id="p">'
'<rule context="order"><assert test="line[2]">Two lines at least.</assert></rule></pattern></schema>'
address
call eq 'empty text does not read the buffer', XMLPARSERELAXNG(, ''), '0'
hr = XMLPARSERELAXNG(); hd = XMLPARSEDTD(); hs = XMLPARSESCHEMATRON()
call eq 'three here documents', length(hr) length(hd) length(hs), '8 8 8'
call eq 'their verdicts', XMLVALIDATEDOC(hr, gd) XMLVALIDATEDOC(hd, gd) XMLVALIDATEDOC(hs, gd), 'OK unknown OK'
call XMLERROR
call eq 'the buffers were emptied', XMLPARSERELAXNG() XMLPARSEDTD() XMLPARSESCHEMATRON() '['XMLERROR()']', '0 0 0 []'
address DTD '<!ELEMENT'
call XMLDROPFUNCS
call XMLLOADFUNCS
call eq 'a reload starts the buffers empty', XMLPARSEDTD(), '0'

/* ---- Schematron: what libxml2 would pass over or refuse ---------------- */
/* A pattern without an id runs, documentation is no error.              */
rules = '<schema xmlns="http://purl.oclc.org/dsdl/schematron"><p>About orders.</p>' ,
  || '<pattern><title>Lines</title><p>Each line names a product.</p>' ,
  || '<rule context="line"><p>Text.</p><assert test="string-length(.) &gt; 3">A short <name/>.</assert></rule>' ,
  || '</pattern></schema>'
s = XMLPARSESCHEMATRON(, rules)
call eq 'documented rules compile', length(s) XMLERROR(), 8 ''
call eq 'and run', XMLVALIDATEDOC(s, gd), 'unknown'
call eq 'the assertion', XMLERROR(), '/order/line[1] line 3: A short line.' || nl
nd = XMLNEWDOC()
call eq 'a document without a root', XMLVALIDATEDOC(s, nd), 'unknown'
call ok 'says why', pos('no root', XMLERROR()) > 0
call XMLFREEDOC nd

/* ---- limits and failures before validation ------------------------------ */
r = XMLPARSERELAXNG(rng)
call eq 'a document file that does not parse', XMLVALIDATEDOC(r, fixture('broken.xml'), , 'u'), 'BADDOC'
call ok 'says why', XMLERROR() \== ''
call eq 'a missing document file', XMLVALIDATEDOC(d, 'no-such.xml', , 'u'), 'BADDOC'
call XMLERROR
/* libxml2's RELAX NG and DTD validators recurse: a tree deeper than the  */
/* stack can take is not given to them; one deep within it is.            */
nested = XMLPARSEXML(, copies('<a>', 4000) || copies('</a>', 4000), 'H')
chain = XMLPARSEDTD(, '<!ELEMENT a (a?)>')
call eq 'a deep tree the stack takes', XMLVALIDATEDOC(chain, nested) XMLERROR(), 'OK '
call XMLFREESCHEMA chain
call XMLFREEDOC nested
deep = XMLPARSEXML(, copies('<a>', 30000) || copies('</a>', 30000), 'H')
call eq 'a deep tree, RELAX NG', XMLVALIDATEDOC(r, deep), 'unknown'
call ok 'says why', pos('levels deep, more than this thread''s stack can take', XMLERROR()) > 0
call eq 'a deep tree, DTD', XMLVALIDATEDOC(d, deep), 'unknown'
call ok 'says why', pos('levels deep, more than this thread''s stack can take', XMLERROR()) > 0
call XMLFREEDOC deep

/* ---- refused calls: checked before anything is loaded ------------------ */
dead = XMLPARSEDTD(, '<!ELEMENT a EMPTY>')
call XMLFREESCHEMA dead
xsd = XMLPARSESCHEMA(fixture('order.xsd'))
call XMLEXPANDNODE 'n.', gd
call raisesall 'XMLPARSERELAXNG(rng, , 1)|XMLPARSEDTD(1, 2, 3)|XMLPARSESCHEMATRON(1, 2, 3)' ,
  '|XMLVALIDATEDOC(dead, gd)|XMLVALIDATEDOC(r, r)|XMLVALIDATEDOC(r, n.CHILDREN)|XMLVALIDATEDOC(d, "junk")' ,
  '|XMLVALIDATEDOC(r, "no-such.xml", , "handle")|XMLFREEDOC(r)|XMLFREEDOC(gd, d)|XMLFREESCHEMA(r, "ab")' ,
  '|XMLFREESCHEMA(dead)|XMLDUMPSCHEMA("d.txt", r)|XMLDUMPSCHEMA("d.txt", xsd, s)|XMLEXPANDNODE("x.", d)' ,
  '|XMLNODESETCOUNT(s)'
call eq 'nothing was loaded for them', unrefused(XMLERROR()), ''
call eq 'the schemas survived', XMLVALIDATEDOC(r, gd) XMLVALIDATEDOC(d, gd) XMLVALIDATEDOC(xsd, gd), 'OK OK OK'

/* ---- a DTD validation rebuilds the document's ID table ----------------- */
call eq 'its IDs are entered', XMLEVALEXPRESSION('string(id("l2"))', gd), 'cake'
second = XMLFINDNODE('//line[2]', gd)
call XMLREMOVEATTRIBUTE XMLNODESETITEM(second, 1), 'id'
call XMLFREE second
call eq 'an ID removed', XMLEVALEXPRESSION('count(id("l2"))', gd), '0'
call eq 'and missing', XMLVALIDATEDOC(d, gd), 'unknown'
call XMLERROR

/* Every kind in one free; a freed one is refused after. */
call eq 'one free for all kinds', XMLFREESCHEMA(r, d, s, xsd, hr, hd, hs, r), ''
call raises 'freed', 'XMLVALIDATEDOC(s, gd)'
call XMLFREEDOC gd, text
exit report()

/* lint(options, doc): xmllint's message lines for the document, in      */
/* XMLERROR's form; lintrc is its return code, lintout all it wrote      */
lint: procedure expose lintrc lintout
  parse arg options, doc
  trace off  /* its failing return codes are what is asked for */
  address system 'env -u LD_PRELOAD xmllint' options '"'doc'" > /dev/null 2> lint.txt'
  lintrc = rc
  lintout = ''
  kept = ''
  do while lines('lint.txt') > 0
    line = linein('lint.txt')
    lintout = lintout || line || '0a'x
    if right(line, 10) == ' validates' | right(line, 18) == ' fails to validate' then iterate
    if left(line, 9) == 'Document ' | left(line, 9) == 'Pattern: ' then iterate
    kept = kept || line || '0a'x
  end
  call stream 'lint.txt', 'c', 'close'
  return kept
