/* Canonical XML: whole documents equal to xmllint --c14n, --c14n11 and   */
/* --exc-c14n byte for byte; comments left out, inclusive prefixes and    */
/* subtrees equal to lxml's; node sets; to a file; what is refused and    */
/* what fails.                                                            */
call zq_load
nl = '0a'x
docs = fixture('canonical.xml') fixture('canonical-ns.xml')

/* ---- whole documents against xmllint (which keeps comments) ------------ */
/* xmllint reads them substituting entities, with default attributes and   */
/* the external subset: letters E, A and D.                               */
modes = '--c14n 1.0|--c14n11 1.1|--exc-c14n exclusive'
do d = 1 to words(docs)
  file = word(docs, d)
  doc = XMLPARSEXML(file, , 'EAD')
  rest = modes
  do while rest \= ''
    parse var rest option mode . '|' rest
    address system 'env -u LD_PRELOAD xmllint' option '"'file'" > lint.txt'
    expected = readfile('lint.txt')
    label = filespec('N', file) mode
    call eq label, XMLCANONICAL(, doc, mode, 1), expected
    call eq label 'to a file: its length', XMLCANONICAL('out.xml', doc, mode, 1), length(expected)
    call eq label 'to a file', readfile('out.xml'), expected
  end
  call XMLFREEDOC doc
end

/* ---- without comments, inclusive prefixes, subtrees: against lxml ------ */
/* file | node (an XPath, or - for the document) | mode | comments | prefixes */
call lineout 'peer.py', 'import sys'
call lineout 'peer.py', 'from lxml import etree'
call lineout 'peer.py', 'f, path, mode, comments, prefixes, out = sys.argv[1:7]'
call lineout 'peer.py', 'tree = etree.parse(f, etree.XMLParser(resolve_entities=True, attribute_defaults=True, load_dtd=True))'
call lineout 'peer.py', 'node = tree if path == "-" else tree.xpath(path, namespaces={"p": "urn:p", "d": "urn:d"})[0]'
call lineout 'peer.py', 'open(out, "wb").write(etree.tostring(node, method="c14n", exclusive=mode[0] == "e",' ,
  'with_comments=comments == "1", inclusive_ns_prefixes=prefixes.split() or None))'
call lineout 'peer.py'
cases = 'canonical.xml - 1.0 0|canonical.xml - exclusive 0|canonical.xml - exclusive 1 b #default' ,
  '|canonical.xml //d:e1 exclusive 0 b|canonical-ns.xml - exclusive 1 q' ,
  '|canonical-ns.xml //p:a 1.0 1|canonical-ns.xml //b 1.0 0|canonical-ns.xml //b exclusive 1|canonical-ns.xml //b exc 0 p'
do while cases \= ''
  parse var cases name path mode comments prefixes '|' cases
  prefixes = strip(prefixes)
  file = fixture(name)
  address system 'env -u LD_PRELOAD /usr/bin/python3 peer.py "'file'" "'path'"' mode comments '"'prefixes'" lxml.txt'
  doc = XMLPARSEXML(file, , 'EAD')
  source = doc
  if path \== '-' then do
    c = XMLNEWCONTEXT(doc, 'p=urn:p', 'd=urn:d')
    set = XMLFINDNODE(path, , c)
    source = XMLNODESETITEM(set, 1)
    call XMLFREE set
    call XMLFREECONTEXT c
  end
  call eq name path mode comments prefixes, XMLCANONICAL(, source, mode, comments, prefixes), readfile('lxml.txt')
  call XMLFREEDOC doc
end

/* ---- subtrees and node sets as document subsets ------------------------ */
/* A subtree is the subset of its node: in 1.0 the xml: attributes of its  */
/* ancestors show on it, in 1.1 xml:base is joined up with theirs, the     */
/* exclusive mode takes none.                                              */
b = XMLPARSEXML(, '<r xml:base="http://e.org/a/" xml:lang="en"><s xml:base="b/"><t/></s></r>')
set = XMLFINDNODE('//t', b)
t = XMLNODESETITEM(set, 1)
call eq 'a subtree, 1.0', XMLCANONICAL(, t), '<t xml:base="b/" xml:lang="en"></t>'
call eq 'a subtree, 1.1', XMLCANONICAL(, t, '1.1'), '<t xml:base="http://e.org/a/b/" xml:lang="en"></t>'
call eq 'a subtree, exclusive', XMLCANONICAL(, t, 'EXCL'), '<t></t>'
call XMLFREE set
/* A node set is exactly its members: without its namespace nodes none is */
/* declared.                                                              */
doc = XMLPARSEXML(fixture('canonical.xml'), , 'EAD')
c = XMLNEWCONTEXT(doc, 'd=urn:d')
bare = XMLFINDNODE('//d:e1 | //d:e1/@*', , c)
full = XMLFINDNODE('//d:e1 | //d:e1/@* | //d:e1/namespace::*', , c)
call eq 'a node set', XMLCANONICAL(, bare), '<e1 def="dflt" z="1" xml:lang="en" a:y="2" b:x="3"></e1>'
call eq 'with its namespaces', XMLCANONICAL(, full), ,
  '<e1 xmlns="urn:d" xmlns:a="urn:a" xmlns:b="urn:b" def="dflt" z="1" xml:lang="en" a:y="2" b:x="3"></e1>'
call eq 'exclusive: the ones it uses', XMLCANONICAL(, full, 'e', , 'b'), ,
  '<e1 xmlns="urn:d" xmlns:a="urn:a" xmlns:b="urn:b" def="dflt" z="1" a:y="2" b:x="3"></e1>'
none = XMLFINDNODE('//nothing', doc)
call eq 'an empty node set', XMLCANONICAL(, none), ''
call eq 'to a file', XMLCANONICAL('empty.txt', none) stream('empty.txt', 'c', 'query size'), '0 0'
/* Members that an edit has freed since are not there any more. */
call XMLREMOVENODE XMLNODESETITEM(bare, 1)
call eq 'freed members', XMLCANONICAL(, bare), ''
call XMLFREE bare, full, none
call XMLFREECONTEXT c
html = XMLPARSEHTML(, '<p>x<br>y')
call eq 'an HTML document', XMLCANONICAL(, html), '<html><body><p>x<br></br>y</p></body></html>'

/* ---- failures: "0", or -1 for a file, with the reason ------------------ */
kept = XMLPARSEXML(fixture('canonical.xml'))
call eq 'entity references kept', XMLCANONICAL(, kept), '0'
call ok 'says why', pos('XML_ENTITY_REF_NODE', XMLERROR()) > 0
call eq 'to a file', XMLCANONICAL('kept.xml', kept), '-1'
call XMLERROR
relative = XMLPARSEXML(, '<a xmlns:r="rel/"><r:b/></a>')
call eq 'a relative namespace URI', XMLCANONICAL(, relative), '0'
call ok 'says why', pos('Relative namespace', XMLERROR()) > 0
call eq 'a file that cannot be written', XMLCANONICAL('no/such/dir/c.xml', b), '-1'
call ok 'says why', pos('no/such/dir/c.xml', XMLERROR()) > 0
nested = XMLPARSEXML(, copies('<a>', 4000) || copies('</a>', 4000), 'H')
call eq 'a deep tree the stack takes', length(XMLCANONICAL(, nested)), 4000 * 7
call XMLFREEDOC nested
deep = XMLPARSEXML(, copies('<a>', 30000) || copies('</a>', 30000), 'H')
call eq 'a tree too deep for libxml2''s recursion', XMLCANONICAL(, deep), '0'
call ok 'says why', pos('levels deep, more than this thread''s stack can take', XMLERROR()) > 0

/* ---- refused calls ------------------------------------------------------ */
other = XMLFINDNODE('/r | //t', b)
root = XMLFINDNODE('/*', kept)
mixed = XMLNODESETADD(other, XMLNODESETITEM(root, 1))
s = XMLPARSESCHEMA(, '<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema"/>')
call raisesall 'XMLCANONICAL(doc)|XMLCANONICAL(, doc, , , , 1)|XMLCANONICAL(, doc, "1.2")|XMLCANONICAL(, doc, "x")' ,
  '|XMLCANONICAL(, doc, , 2)|XMLCANONICAL(, doc, , "yes")|XMLCANONICAL(, doc, "1.0", 0, "a")|XMLCANONICAL(, doc, , , "a")' ,
  '|XMLCANONICAL(, s)|XMLCANONICAL(, "junk")|XMLCANONICAL(, mixed)|XMLCANONICAL("x.xml", mixed)'
call eq 'nothing written for them', stream('x.xml', 'c', 'query exists'), ''
call XMLFREE other, root
call XMLFREESCHEMA s
call XMLFREEDOC doc, b, html, kept, relative, deep
exit report()
