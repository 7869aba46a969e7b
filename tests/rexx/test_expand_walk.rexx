/* Whole trees walked through CHILDREN, NEXT and PARENT (and ATTRIBUTES): */
/* every node is reached exactly once and every link agrees with its      */
/* neighbours. Then what namespaced and HTML documents show.              */
call zq_load

/* Counts by type for each fixture, counted by hand from the files. */
call walk XMLPARSEXML(fixture('expand-dtd.xml'))
call eq 'DTD fixture: links', w_bad, ''
call eq 'DTD fixture: nodes', w_total, 85
call counts 'DTD fixture', 'DOCUMENT_NODE 1 DTD_NODE 1 ELEMENT_DECL 11 ATTRIBUTE_DECL 10',
  'ENTITY_DECL 5 COMMENT_NODE 2 PI_NODE 2 ELEMENT_NODE 15 ATTRIBUTE_NODE 9 TEXT_NODE 25',
  'CDATA_SECTION_NODE 1 ENTITY_REF_NODE 3'
call eq 'DTD fixture: references lead to reached declarations', w_refs, ''
call XMLFREEDOC w_root

/* Validated: the external entity's content and the external parameter   */
/* entity's declarations join the tree (the entity's text ends with the  */
/* file's line feed); the external subset is walked on its own.          */
d = XMLPARSEXML(fixture('expand-dtd.xml'), , 'DV')
call walk d
call eq 'validated DTD fixture: links', w_bad, ''
call eq 'validated DTD fixture: nodes', w_total, 92
call counts 'validated DTD fixture', 'ELEMENT_DECL 12 ENTITY_DECL 6 ELEMENT_NODE 17 TEXT_NODE 28'
call eq 'validated DTD fixture: references', w_refs, ''
call XMLEXPANDNODE 'doc.', d
call walk doc.EXTSUBSET
call eq 'external subset: links', w_bad, ''
call counts 'external subset', 'DTD_NODE 1 ELEMENT_DECL 2 ATTRIBUTE_DECL 1 ENTITY_DECL 1'
call XMLFREEDOC d

call walk XMLPARSEXML(fixture('expand-ns.xml'))
call eq 'namespaced fixture: links', w_bad, ''
call counts 'namespaced fixture', 'DOCUMENT_NODE 1 ELEMENT_NODE 4 ATTRIBUTE_NODE 4 TEXT_NODE 8'
nsDoc = w_root

call walk XMLPARSEHTML(fixture('expand.html'))
call eq 'HTML fixture: links', w_bad, ''
call counts 'HTML fixture', 'HTML_DOCUMENT_NODE 1 DTD_NODE 1 ELEMENT_NODE 9 ATTRIBUTE_NODE 6',
  'TEXT_NODE 15 COMMENT_NODE 1'
htmlDoc = w_root

/* Wide and deep trees made here. */
d = XMLPARSEXML(, '<r>' || copies('<i k="1">t</i>', 500) || '</r>')
call walk d
call eq 'wide tree: links', w_bad, ''
call counts 'wide tree', 'DOCUMENT_NODE 1 ELEMENT_NODE 501 ATTRIBUTE_NODE 500 TEXT_NODE 1000'
call XMLFREEDOC d
d = XMLPARSEXML(, copies('<n>', 250) || 'x' || copies('</n>', 250))
call walk d
call eq 'deep tree: links', w_bad, ''
call counts 'deep tree', 'DOCUMENT_NODE 1 ELEMENT_NODE 250 TEXT_NODE 1'
call XMLFREEDOC d

/* Walking from an inner node stays inside it. */
d = XMLPARSEXML(, '<r><a><b/><c>t</c></a><z/></r>')
call XMLEXPANDNODE 'doc.', d
call XMLEXPANDNODE 'x.', doc.CHILDREN
call walk x.CHILDREN
call eq 'subtree: links', w_bad, ''
call counts 'subtree', 'ELEMENT_NODE 3 TEXT_NODE 1'
call XMLFREEDOC d

/* ---- namespaces ----------------------------------------------------------- */
call XMLEXPANDNODE 'doc.', nsDoc
call eq 'document keeps the xml namespace', doc.NAMESPACEPREFIX, 'xml'
call eq 'xml namespace URI', doc.NAMESPACEURL, 'http://www.w3.org/XML/1998/namespace'
call XMLEXPANDNODE 'r.', doc.CHILDREN
call eq 'default namespace URI', r.NAMESPACEURL, 'urn:default'
call eq 'default namespace has no prefix', symbol('r.NAMESPACEPREFIX'), 'LIT'
call XMLEXPANDNODE 'it.', r.CHILDREN
call XMLEXPANDNODE 'it.', it.NEXT
call eq 'prefixed element name', it.NAME, 'item'
call eq 'prefixed element prefix', it.NAMESPACEPREFIX, 'p'
call eq 'prefixed element URI', it.NAMESPACEURL, 'urn:p'
call eq 'same local names all listed', it.A, 'KEY KEY KEY LANG'
call eq 'same local names: the last value', it.A.KEY, '3'
call eq 'xml:lang by its local name', it.A.LANG, 'en'
expected = 'p urn:p 1;q urn:q 2;- - 3;xml http://www.w3.org/XML/1998/namespace en'
att = it.ATTRIBUTES
do while expected \= ''
  parse var expected w_prefix w_uri w_value ';' expected
  call XMLEXPANDNODE 'x.', att
  if w_prefix = '-' then do
    call eq 'attribute without namespace: prefix', symbol('x.NAMESPACEPREFIX'), 'LIT'
    call eq 'attribute without namespace: URI', symbol('x.NAMESPACEURL'), 'LIT'
  end
  else do
    call eq 'attribute prefix' w_prefix, x.NAMESPACEPREFIX, w_prefix
    call eq 'attribute URI' w_prefix, x.NAMESPACEURL, w_uri
  end
  call eq 'attribute value' w_value, XMLNODECONTENT(att), w_value
  att = x.NEXT
end
call XMLEXPANDNODE 'x.', r.LAST
call XMLEXPANDNODE 'x.', x.PREV
call eq 'undeclared default namespace', x.NAME symbol('x.NAMESPACEURL'), 'plain LIT'
call XMLFREEDOC nsDoc

/* ---- HTML ----------------------------------------------------------------- */
call XMLEXPANDNODE 'doc.', htmlDoc
call eq 'HTML document type', doc.TYPE, 'HTML_DOCUMENT_NODE'
call eq 'HTML page declaring no encoding', symbol('doc.ENCODING'), 'LIT'
call eq 'HTML has no version', symbol('doc.VERSION'), 'LIT'
call eq 'HTML URL', doc.URL, fixture('expand.html')
call eq 'HTML DOCTYPE is the first child', doc.INTSUBSET, doc.CHILDREN
call XMLEXPANDNODE 'x.', doc.INTSUBSET
call eq 'HTML DTD name', x.NAME, 'html'
call eq 'HTML public id', x.EXTERNALID, '-//W3C//DTD HTML 4.01//EN'
call eq 'HTML system id', x.SYSTEMID, 'http://www.w3.org/TR/html4/strict.dtd'
call XMLEXPANDNODE 'x.', x.NEXT
call XMLEXPANDNODE 'bo.', x.LAST
call eq 'body', bo.NAME, 'body'
call eq 'body attribute list', bo.A, 'CLASS DATA-ROLE ONCLICK'
call eq 'body class', bo.A.CLASS, 'main'
call eq 'hyphenated name left unset', symbol('bo.A.DATA-ROLE'), 'BAD'
call eq 'attribute after it still set', bo.A.ONCLICK, 'go()'
call ok 'body text', pos('Hello worldline', XMLNODECONTENT(bo.SELF)) > 0
call XMLEXPANDNODE 'x.', bo.CHILDREN
call XMLEXPANDNODE 'x.', x.NEXT
call eq 'paragraph id', x.A.ID, 'p1'
call XMLEXPANDNODE 'x.', x.ATTRIBUTES
call eq 'HTML id attribute type', x.ATYPE, 'ATTRIBUTE_ID'
call XMLFREEDOC htmlDoc
exit report()

/* walk root: visits `root` and everything under it. w_bad collects the   */
/* links that disagree and nodes reached twice; cnt.<TYPE> counts by type; */
/* w_refs lists entity references whose declaration was not reached.      */
walk:
  w_root = arg(1); w_bad = ''; w_total = 0; w_refs = ''; w_refTargets = ''
  drop seen. cnt.
  seen. = 0; cnt. = 0
  w_node = w_root; w_done = 0
  do until w_done
    call visit w_node
    if w.CHILDREN \== '0' & w.TYPE \== 'ENTITY_REF_NODE' then do
      w_up = w_node; w_node = w.CHILDREN
      call XMLEXPANDNODE 'v.', w_node
      if v.PREV \== '0' | v.PARENT \== w_up then w_bad = w_bad 'first-child:'v.NAME
      iterate
    end
    if w.TYPE == 'ENTITY_REF_NODE' then w_refTargets = w_refTargets c2x(w.CHILDREN)
    /* no children to enter: the next sibling, else climb */
    do forever
      if w_node == w_root then do; w_done = 1; leave; end
      call XMLEXPANDNODE 'v.', w_node
      if v.NEXT \== '0' then do
        w_up = v.PARENT; w_from = w_node; w_node = v.NEXT
        call XMLEXPANDNODE 'v.', w_node
        if v.PREV \== w_from | v.PARENT \== w_up then w_bad = w_bad 'sibling:'v.NAME
        leave
      end
      w_up = v.PARENT
      call XMLEXPANDNODE 'v.', w_up
      if v.LAST \== w_node then w_bad = w_bad 'last:'v.NAME
      w_node = w_up
    end
  end
  do w_i = 1 to words(w_refTargets)
    w_key = word(w_refTargets, w_i)
    if \seen.w_key then w_refs = w_refs w_key
  end
  return

/* visit node: counts it, once, and its attributes and their values */
visit:
  w_key = c2x(arg(1))
  if seen.w_key then w_bad = w_bad 'twice:'w_key
  seen.w_key = 1; w_total = w_total + 1
  call XMLEXPANDNODE 'w.', arg(1)
  if w.SELF \== arg(1) then w_bad = w_bad 'self'
  w_type = w.TYPE; cnt.w_type = cnt.w_type + 1
  if w_type \== 'ELEMENT_NODE' then return
  w_att = w.ATTRIBUTES; w_before = '0'; w_names = ''
  do while w_att \== '0'
    w_key = c2x(w_att)
    if seen.w_key then w_bad = w_bad 'twice:'w_key
    seen.w_key = 1; w_total = w_total + 1
    call XMLEXPANDNODE 'at.', w_att
    w_type = at.TYPE; cnt.w_type = cnt.w_type + 1
    if at.PARENT \== arg(1) | at.PREV \== w_before then w_bad = w_bad 'attribute:'at.NAME
    w_names = w_names translate(at.NAME)
    w_text = at.CHILDREN
    do while w_text \== '0'
      w_key = c2x(w_text)
      if seen.w_key then w_bad = w_bad 'twice:'w_key
      seen.w_key = 1; w_total = w_total + 1
      call XMLEXPANDNODE 'v.', w_text
      w_type = v.TYPE; cnt.w_type = cnt.w_type + 1
      if v.PARENT \== w_att then w_bad = w_bad 'value:'at.NAME
      w_text = v.NEXT
    end
    w_before = w_att; w_att = at.NEXT
  end
  if symbol('w.A') == 'VAR' then w_listed = w.A; else w_listed = ''
  if w_listed \== strip(w_names) then w_bad = w_bad 'list:'w.NAME
  return

/* counts label, pairs: each type's count must be as given */
counts:
  w_pairs = arg(2) arg(3) arg(4)
  do while w_pairs \= ''
    parse var w_pairs w_type w_n w_pairs
    call eq arg(1)':' w_type, cnt.w_type, w_n
  end
  return
