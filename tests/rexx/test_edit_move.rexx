/* Tree editing: moving nodes, between documents too, cycles, deep copies. */
call zq_load

/* Moving within a document; a child of the given node stays put. */
d = XMLNEWDOC(); r = XMLADDELEMENT(d, 'r')
a = XMLADDELEMENT(r, 'a'); b = XMLADDELEMENT(a, 'b', 'text'); c = XMLADDELEMENT(r, 'c')
call eq 'move returns the node', XMLADDNODE(c, b), b
call eq 'moved', body(d), '<r><a/><c><b>text</b></c></r>'
call eq 'child of the given node', XMLADDNODE(r, a), a
call eq 'stays where it is', body(d), '<r><a/><c><b>text</b></c></r>'
/* An attribute moves to another element; one of the same name there goes. */
k = XMLADDATTRIBUTE(a, 'k', '1'); old = XMLADDATTRIBUTE(c, 'k', '2')
call eq 'attribute moved', XMLADDNODE(c, k), k
call eq 'attribute replaced its namesake', body(d), '<r><a/><c k="1"><b>text</b></c></r>'
call raises 'displaced attribute is gone', "XMLREMOVENODE(old)"
/* Attributes beside attributes only. */
call eq 'attribute beside an element', XMLADDNODE(b, k, 'a'), '0'
call eq 'element beside an attribute', XMLADDNODE(k, b, 'B'), '0'
j = XMLADDATTRIBUTE(a, 'j', 'x')
call eq 'attribute before an attribute', XMLADDNODE(k, j, 'B'), j
call eq 'attribute placed', body(d), '<r><a/><c j="x" k="1"><b>text</b></c></r>'
call XMLFREEDOC d

/* No cycles: a node never goes into or beside its own subtree. */
d = XMLNEWDOC(); r = XMLADDELEMENT(d, 'r')
p = XMLADDELEMENT(r, 'p'); q = XMLADDELEMENT(p, 'q'); s = XMLADDELEMENT(q, 's')
cyc.1 = "XMLADDNODE(p, p)"
cyc.2 = "XMLADDNODE(q, p)"
cyc.3 = "XMLADDNODE(s, p)"
cyc.4 = "XMLADDNODE(s, p, 'a')"
cyc.5 = "XMLADDNODE(q, p, 'Before')"
cyc.6 = "XMLADDNODE(s, p, 'R')"
cyc.7 = "XMLADDNODE(q, q, 'a')"
cyc.0 = 7
do i = 1 to cyc.0
  interpret 'res =' cyc.i
  call eq cyc.i, res, '0'
end
call eq 'cycles refused, tree unchanged', body(d), '<r><p><q><s/></q></p></r>'
call eq 'a node replacing itself', XMLADDNODE(p, p, 'R'), p
call eq 'unchanged and not freed', body(d), '<r><p><q><s/></q></p></r>'
/* A descendant may take its ancestor's place; the ancestor is freed. */
call eq 'descendant replaces ancestor', XMLADDNODE(p, s, 'r'), s
call eq 'replaced', body(d), '<r><s/></r>'
call raises 'replaced ancestor is gone', "XMLADDNODE(r, p)"
call raises 'its other descendants too', "XMLADDNODE(r, q)"
call XMLFREEDOC d

/* Moving between documents: the old document may go first. */
d1 = XMLNEWDOC(); r1 = XMLADDELEMENT(d1, 'one')
d2 = XMLNEWDOC(); r2 = XMLADDELEMENT(d2, 'two')
m = XMLADDELEMENT(r1, 'm', 'x &amp; y'); call XMLADDATTRIBUTE m, 'at', 'v'
call XMLADDCOMMENT m, 'c'
call eq 'moved to another document', XMLADDNODE(r2, m), m
call eq 'source lost it', body(d1), '<one/>'
call XMLFREEDOC d1
call eq 'target holds it', body(d2), '<two><m at="v">x &amp; y<!--c--></m></two>'
call XMLFREEDOC d2
/* Out of a parsed document (its names live in its dictionary), by each
   kind of placement, into a new and into a parsed document. */
do k = 1 to 2
  do w = 1 to 4
    pos = word('- a B R', w)
    src = XMLPARSEXML(, '<src><keep/></src>')
    n = XMLADDELEMENT(src, 'moved', 'body text')
    call XMLADDATTRIBUTE n, 'name', 'value'
    call XMLADDPI n, 'pi', 'data'
    call XMLADDTEXT n, 'more text'
    if k = 1 then do; dst = XMLNEWDOC(); before = ''; end
    else do; dst = XMLPARSEXML(, '<first/>'); before = '<first/>' || '0a'x; end
    top = XMLADDELEMENT(dst, 'top'); spot = XMLADDELEMENT(top, 'spot')
    if pos = '-' then res = XMLADDNODE(spot, n)
    else res = XMLADDNODE(spot, n, pos)
    label = 'from parsed document' pos 'into' word('new parsed', k)
    call eq label, res, n
    call XMLFREEDOC src
    want = '<moved name="value">body text<?pi data?>more text</moved>'
    select
      when pos = '-' then want = '<top><spot>'want'</spot></top>'
      when pos = 'a' then want = '<top><spot/>'want'</top>'
      when pos = 'B' then want = '<top>'want'<spot/></top>'
      otherwise want = '<top>'want'</top>'
    end
    call eq label 'saved after the source is freed', body(dst), before || want
    call XMLFREEDOC dst
  end
end

/* A namespaced element out of a parsed document, which is then freed: the
   element declares what it uses (reached through node expansion). */
if RxFuncQuery('XMLEXPANDNODE') = 0 then do
  src = XMLPARSEXML(, '<a xmlns="urn:a" xmlns:p="urn:p"><p:b p:at="1"><c/></p:b></a>')
  call XMLEXPANDNODE 'n.', src
  call XMLEXPANDNODE 'n.', n.CHILDREN
  b = n.CHILDREN
  dst = XMLNEWDOC(); r = XMLADDELEMENT(dst, 'r')
  call eq 'namespaced element moved', XMLADDNODE(r, b), b
  call XMLFREEDOC src
  call eq 'its namespaces declared where it went', body(dst),,
    '<r><p:b xmlns:p="urn:p" xmlns="urn:a" p:at="1"><c/></p:b></r>'
  call XMLFREEDOC dst
end

/* Namespaces of a moved subtree or root, each out of a parsed document  */
/* into another (whose dictionary is not the source's), the source freed */
/* first: what the subtree declares serves it; what it used from outside */
/* is declared on its top (under another prefix where the old one means */
/* something else there); an element in no namespace undeclares the     */
/* default of its new place (xmlns=""), and only the topmost needs to.   */
/* source | target | 1: move the root's first child, 0: the root | target */
if RxFuncQuery('XMLEXPANDNODE') = 0 then do
  cases = '<a xmlns:p="urn:p"><p:b><p:c/></p:b></a>|<r xmlns="urn:d"/>|1|',
      || '<r xmlns="urn:d"><p:b xmlns:p="urn:p"><p:c/></p:b></r>',
    '#<a><b><c/><d xmlns="urn:e"><f/></d></b></a>|<r xmlns="urn:d"/>|1|',
      || '<r xmlns="urn:d"><b xmlns=""><c/><d xmlns="urn:e"><f/></d></b></r>',
    '#<a xmlns="urn:a"><b xmlns:x="urn:x" x:k="1"><c/></b></a>|<r/>|1|',
      || '<r><b xmlns:x="urn:x" xmlns="urn:a" x:k="1"><c/></b></r>',
    '#<a xmlns="urn:a"><b/></a>|<r xmlns="urn:d"/>|0|<r xmlns="urn:d"><a xmlns="urn:a"><b/></a></r>',
    '#<a><b/></a>|<r xmlns="urn:d"/>|0|<r xmlns="urn:d"><a xmlns=""><b/></a></r>',
    '#<a xmlns:p="urn:p"><p:b p:k="1"><c/></p:b></a>|<r xmlns:p="urn:other"/>|1|',
      || '<r xmlns:p="urn:other"><p1:b xmlns:p1="urn:p" p1:k="1"><c/></p1:b></r>',
    '#<a xmlns="urn:a"><b><c xmlns=""><d/></c></b></a>|<r xmlns="urn:a"/>|1|',
      || '<r xmlns="urn:a"><b><c xmlns=""><d/></c></b></r>',
    '#<a xml:lang="en"><b xml:lang="de"><c/></b></a>|<r/>|1|<r><b xml:lang="de"><c/></b></r>'
  do while cases \= ''
    parse var cases src '|' dst '|' deeper '|' want '#' cases
    want = strip(want)
    s = XMLPARSEXML(, src); t = XMLPARSEXML(, dst)
    call XMLEXPANDNODE 'n.', s; moving = n.CHILDREN
    if deeper then do; call XMLEXPANDNODE 'n.', moving; moving = n.CHILDREN; end
    call XMLEXPANDNODE 'n.', t
    call eq 'namespaces moved from' src, XMLADDNODE(n.CHILDREN, moving), moving
    call XMLFREEDOC s
    call eq 'namespaces moved from' src 'saved', body(t), want
    call XMLFREEDOC t
  end
end

/* A deep copy is independent of its original. */
d = XMLNEWDOC(); r = XMLADDELEMENT(d, 'r')
o = XMLADDELEMENT(r, 'o', 'orig'); call XMLADDATTRIBUTE o, 'a', '1'; call XMLADDELEMENT o, 'kid'
cp = XMLCOPYNODE(o)
call ok 'copy is another node', length(cp) = 8 & cp \== o
call eq 'copy is in no tree', body(d), '<r><o a="1">orig<kid/></o></r>'
call XMLADDATTRIBUTE cp, 'a', '2'
call XMLADDTEXT cp, '+'
call XMLREMOVECONTENT o
call eq 'copy placed', XMLADDNODE(r, cp), cp
call eq 'changes kept apart', body(d), '<r><o a="1"/><o a="2">orig<kid/>+</o></r>'
/* A copy outlives the document of its original. */
cp2 = XMLCOPYNODE(cp); at = XMLCOPYNODE(XMLADDATTRIBUTE(cp, 'z', 'zz'))
call XMLFREEDOC d
d = XMLPARSEXML(, '<new/>')
call XMLADDNODE d, cp2
n = XMLADDELEMENT(d, 'holder')
call XMLADDNODE n, at
call eq 'copies placed after their source is gone', body(d),,
  '<new/>' || '0a'x || '<o a="2">orig<kid/>+</o>' || '0a'x || '<holder z="zz"/>'
/* A document copy is a new document. */
dc = XMLCOPYNODE(d)
call ok 'document copy', length(dc) = 8 & dc \== d
call XMLFREEDOC d
call eq 'document copy saved alone', body(dc),,
  '<new/>' || '0a'x || '<o a="2">orig<kid/>+</o>' || '0a'x || '<holder z="zz"/>'
call XMLFREEDOC dc
/* An unplaced copy is freed by XMLREMOVENODE. */
d = XMLNEWDOC(); r = XMLADDELEMENT(d, 'r')
cp = XMLCOPYNODE(r)
call XMLREMOVENODE cp
call raises 'removed copy is gone', "XMLADDNODE(r, cp)"
call XMLFREEDOC d

/* The xml prefix needs no declaration: a document that uses it, and a   */
/* copy of a copy of an element that does, copy whole.                   */
call XMLERROR
d = XMLPARSEXML(, '<r xml:lang="en"><a xml:space="preserve">t</a></r>')
dc = XMLCOPYNODE(d)
call eq 'document using xml: copied', body(dc), body(d)
set = XMLFINDNODE('/r', d); r = XMLNODESETITEM(set, 1); call XMLFREE set
once = XMLCOPYNODE(r)
again = XMLCOPYNODE(once)
call XMLREMOVENODE once
d2 = XMLNEWDOC()
call eq 'copy of a copy placed', XMLADDNODE(d2, again), again
call eq 'and saved', body(d2), body(d)
call eq 'no messages', XMLERROR(), ''
call XMLFREEDOC d, dc, d2
exit report()
