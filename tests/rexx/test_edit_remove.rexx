/* Tree editing: removing attributes, content and nodes; stale handles. */
call zq_load

/* Attributes by name (missing names passed over), then all at once. */
d = XMLNEWDOC(); e = XMLADDELEMENT(d, 'e')
a = XMLADDATTRIBUTE(e, 'a', '1'); b = XMLADDATTRIBUTE(e, 'b', '2'); c = XMLADDATTRIBUTE(e, 'c', '3')
call eq 'remove by name', XMLREMOVEATTRIBUTE(e, 'a', 'nosuch', 'a'), ''
call eq 'one removed', body(d), '<e b="2" c="3"/>'
call raises 'attribute removed by name is gone', "XMLREMOVENODE(a)"
call eq 'remove all', XMLREMOVEATTRIBUTE(e), ''
call eq 'none left', body(d), '<e/>'
call raises 'attributes removed together are gone', "XMLADDTEXT(b, 'x')"
call raises 'all of them', "XMLADDTEXT(c, 'x')"
call eq 'no attributes: nothing to do', XMLREMOVEATTRIBUTE(e), ''
call eq 'empty name', XMLREMOVEATTRIBUTE(e, ''), ''
t = XMLADDTEXT(e, 'txt')
call raises 'text node has no attributes', "XMLREMOVEATTRIBUTE(t)"
call raises 'short handle', "XMLREMOVEATTRIBUTE('abc')"
call raises 'no arguments', "XMLREMOVEATTRIBUTE()"
call raises 'document is no element', "XMLREMOVEATTRIBUTE(d, 'a')"
call XMLFREEDOC d

/* Parsed elements (reached through node expansion): namespace declarations
   are no attributes; an entity reference keeps its content. */
if RxFuncQuery('XMLEXPANDNODE') = 0 then do
  d = XMLPARSEXML(, '<e xmlns:p="urn:p" a="1" p:b="2"/>')
  call XMLEXPANDNODE 'n.', d
  call XMLREMOVEATTRIBUTE n.CHILDREN
  call eq 'namespace declarations stay', body(d), '<e xmlns:p="urn:p"/>'
  call XMLFREEDOC d
  d = XMLPARSEXML(, '<!DOCTYPE d [<!ENTITY e "<x/>t">]><d>&e;</d>')
  call XMLEXPANDNODE 'n.', d
  call XMLEXPANDNODE 'n.', n.LAST
  ref = n.CHILDREN
  call XMLREMOVECONTENT ref
  call eq 'entity reference unchanged', XMLNODECONTENT(ref), 't'
  call eq 'document unchanged', body(d),,
    '<!DOCTYPE d [' || '0a'x || '<!ENTITY e "<x/>t">' || '0a'x || ']>' || '0a'x || '<d>&e;</d>'
  call XMLFREEDOC d
end

/* Content: elements, attributes, text, documents. */
d = XMLNEWDOC(); r = XMLADDELEMENT(d, 'r')
x = XMLADDELEMENT(r, 'x'); y = XMLADDELEMENT(x, 'y'); yt = XMLADDTEXT(y, 'deep')
at = XMLADDATTRIBUTE(r, 'at', 'value'); t = XMLADDTEXT(r, 'tail')
call eq 'remove content of an element', XMLREMOVECONTENT(x), ''
call eq 'element emptied', body(d), '<r at="value"><x/>tail</r>'
call raises 'removed child is gone', "XMLADDTEXT(y, 'a')"
call raises 'removed grandchild is gone', "XMLADDTEXT(yt, 'a')"
call eq 'only child afterwards', XMLADDELEMENT(x, 'z') \== '0', 1
call eq 'only child', body(d), '<r at="value"><x><z/></x>tail</r>'
call XMLREMOVECONTENT at
call eq 'attribute value emptied', body(d), '<r at=""><x><z/></x>tail</r>'
call XMLREMOVECONTENT t
call eq 'text keeps its own content', body(d), '<r at=""><x><z/></x>tail</r>'
/* An argument below an earlier one is freed already and passed over. */
call eq 'parent and child in one call', XMLREMOVECONTENT(r, x), ''
call eq 'document keeps its root', body(d), '<r at=""/>'
call raises 'content removed through the parent', "XMLADDTEXT(x, 'a')"
call XMLADDCOMMENT d, 'top'
call eq 'remove the whole tree', XMLREMOVECONTENT(d), ''
call raises 'root is gone', "XMLADDTEXT(r, 'a')"
call eq 'document kept', XMLADDELEMENT(d, 'again') \== '0', 1
call eq 'new root', body(d), '<again/>'
call raises 'content: no arguments', "XMLREMOVECONTENT()"
call raises 'content: bad handle changes nothing', "XMLREMOVECONTENT(d, 'x')"
call eq 'nothing removed', body(d), '<again/>'
call XMLFREEDOC d
/* A parsed document with an internal subset. */
d = XMLPARSEXML(, '<!DOCTYPE r [<!ENTITY e "ent">]><r>&e;</r>')
call XMLREMOVECONTENT d
call XMLADDELEMENT d, 'fresh'
call eq 'subset went with the content', body(d), '<fresh/>'
call XMLFREEDOC d

/* Nodes. */
d = XMLNEWDOC(); r = XMLADDELEMENT(d, 'r')
a = XMLADDELEMENT(r, 'a'); b = XMLADDELEMENT(a, 'b'); bt = XMLADDTEXT(b, 'bt')
k = XMLADDATTRIBUTE(a, 'k', 'v'); c = XMLADDCOMMENT(r, 'c'); p = XMLADDPI(r, 'p')
call raises 'bad handle among nodes', "XMLREMOVENODE(a, 'x')"
call raises 'omitted handle among nodes', "XMLREMOVENODE(a, , c)"
call raises 'no nodes', "XMLREMOVENODE()"
call eq 'nothing removed', body(d), '<r><a k="v"><b>bt</b></a><!--c--><?p?></r>'
call eq 'remove an attribute node', XMLREMOVENODE(k), ''
call eq 'attribute gone', body(d), '<r><a><b>bt</b></a><!--c--><?p?></r>'
call eq 'remove node, its descendant, itself again', XMLREMOVENODE(a, bt, a, c), ''
call eq 'nodes gone', body(d), '<r><?p?></r>'
gone = 'a b bt k c'
do i = 1 to words(gone)
  h = value(word(gone, i))
  call raises 'removed node' word(gone, i) 'is gone', "XMLADDCOMMENT(h)"
end
/* XMLREMOVENODE of a document frees it, like XMLFREEDOC. */
call XMLREMOVENODE d
call raises 'removed document is gone', "XMLSAVEDOC(, d)"
call raises 'its nodes too', "XMLADDCOMMENT(p)"
d = XMLNEWDOC(); r = XMLADDELEMENT(d, 'r')
call XMLREMOVENODE r, d
call raises 'document after its root', "XMLSAVEDOC(, d)"

/* Replacement, removal and merging each kill the handles they free. */
d = XMLNEWDOC(); r = XMLADDELEMENT(d, 'r')
old = XMLADDELEMENT(r, 'old'); inside = XMLADDTEXT(old, 'in')
call XMLADDCOMMENT old, 'new', 'R'
call raises 'replaced node', "XMLREMOVENODE(old)"
call raises 'descendant of a replaced node', "XMLREMOVENODE(inside)"
s = XMLADDTEXT(r, 'one'); m = XMLADDELEMENT(r, 'm'); mt = XMLADDTEXT(m, 'two')
call XMLADDNODE s, mt, 'a'
call raises 'text merged away', "XMLREMOVENODE(mt)"
v = XMLADDATTRIBUTE(r, 'v', 'first'); vt = XMLADDTEXT(v, ' more')
call XMLADDATTRIBUTE r, 'v', 'second'
call raises 'value text of a reset attribute', "XMLREMOVENODE(vt)"
call eq 'after all that', body(d), '<r v="second"><!--new-->onetwo<m/></r>'
call XMLFREEDOC d

/* Subtrees removed with handles given out below them and without: each  */
/* handle below the removed node is refused afterwards, however it came  */
/* there (moved in after it was given), and one moved out stays usable.  */
/* given (XPath) | moved under (XPath, or -) | removed | how | given     */
/* survives | body after                                                */
if RxFuncQuery('XMLFINDSTEM') = 0 then do
  src = '<r><s id="1"><t k="v">x<u/></t></s><o/></r>'
  cases = '-|-|//s|node|1|<r><o/></r>',
    '#//u|-|//s|node|0|<r><o/></r>',
    '#//t/@k|-|//s|node|0|<r><o/></r>',
    '#//t/text()|-|//t|node|0|<r><s id="1"/><o/></r>',
    '#//o|//s|//s|node|0|<r/>',
    '#//o|//t|//s|node|0|<r/>',
    '#//u|//o|//s|node|1|<r><o><u/></o></r>',
    '#//u|-|//s|content|0|<r><s id="1"/><o/></r>',
    '#-|-|//s|content|1|<r><s id="1"/><o/></r>',
    '#//o|//r|//r|content|0|<r/>',
    '#//u|-|/|document|0|'
  do while cases \= ''
    parse var cases given '|' under '|' target '|' how '|' survives '|' after '#' cases
    after = strip(after)
    d = XMLPARSEXML(, src)
    label = 'removing' how 'of' target 'given' given 'moved under' under
    if given \== '-' then call XMLFINDSTEM 'g.', given, d, , 'H'
    else g.0 = 0
    if under \== '-' then do
      call XMLFINDSTEM 'w.', under, d, , 'H'
      call XMLADDNODE w.1, g.1
    end
    call XMLFINDSTEM 'x.', target, d, , 'H'
    select
      when how == 'node' then call XMLREMOVENODE x.1
      when how == 'content' then call XMLREMOVECONTENT x.1
      otherwise call XMLFREEDOC d
    end
    do i = 1 to g.0
      if survives then call eq label': handle kept', XMLEXPANDNODE('n.', g.i), '1'
      else call raises label': handle refused', "XMLEXPANDNODE('n.', g.i)"
    end
    if how \== 'document' then do
      call eq label, body(d), after
      call XMLFREEDOC d
    end
  end
end
exit report()
