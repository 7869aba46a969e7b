/* Tree editing: no tree grows past 3000 levels (no node has more than 3000
   ancestors), however it is built; one at the limit is copied, saved,
   walked and freed like any other. */
call zq_load
limit = 3000

/* A chain of elements down to the limit: the root has one ancestor (the
   document), the last element 3000. */
d = XMLNEWDOC()
e = XMLADDELEMENT(d, 'e')
do i = 2 to limit
  e = XMLADDELEMENT(e, 'e')
end
deepest = e
call eq 'at the limit: no messages', XMLERROR(), ''
/* Nothing goes below the deepest element, by any function or position. */
past.1 = "XMLADDELEMENT(deepest, 'x')"
past.2 = "XMLADDELEMENT(deepest, 'x', 'text', 'R')"
past.3 = "XMLADDTEXT(deepest, 't')"
past.4 = "XMLADDCOMMENT(deepest, 'c')"
past.5 = "XMLADDPI(deepest, 'p')"
past.6 = "XMLADDNODE(deepest, loose)"
past.7 = "XMLADDELEMENT(parent, 'x', 'text')"
past.8 = "XMLADDNODE(parent, pair)"
past.9 = "XMLADDNODE(deepest, pair, 'a')"
past.10 = "XMLADDNODE(deepest, pair, 'r')"
past.0 = 10
call XMLEXPANDNODE 'n.', deepest; parent = n.PARENT
t = XMLNEWDOC()
pair = XMLCOPYNODE(XMLADDELEMENT(t, 'pair', 'text'))  /* two levels, in no tree */
loose = XMLCOPYNODE(XMLADDELEMENT(t, 'loose'))
call XMLFREEDOC t
do i = 1 to past.0
  interpret 'res =' past.i
  call eq past.i, res, '0'
  call ok past.i': message', pos('more than 3000 levels', XMLERROR()) > 0
end
call XMLREMOVENODE loose
/* What does not go past the limit still goes there. */
call ok 'attribute at the limit', XMLADDATTRIBUTE(deepest, 'a', 'v') \== '0'
call ok 'sibling at the limit', XMLADDELEMENT(deepest, 'x', , 'a') \== '0'
tb = XMLADDTEXT(deepest, 't', 'b')
call ok 'text beside the deepest', tb \== '0'
call eq 'text appended to that text', XMLADDTEXT(tb, 'u'), tb
call ok 'two levels one up', XMLADDNODE(parent, pair, 'a') \== '0'
call eq 'none refused', XMLERROR(), ''

/* The whole tree at the limit: copied, moved into another document, saved,
   walked for its text and freed. */
call XMLEXPANDNODE 'n.', d; root = n.CHILDREN
text = XMLSAVEDOC(, d)
call ok 'saved at the limit', length(text) > 7 * limit
call eq 'content at the limit', XMLNODECONTENT(d), 'tutext'
dc = XMLCOPYNODE(d)
call eq 'document copy saves the same', XMLSAVEDOC(, dc), text
rc2 = XMLCOPYNODE(root)
call eq 'a copy does not fit one level down', XMLADDNODE(root, rc2), '0'
d2 = XMLNEWDOC()
call eq 'it fits under a document', XMLADDNODE(d2, rc2), rc2
call eq 'moved copy saves the same', XMLSAVEDOC(, d2), text
call XMLFREEDOC dc, d2
call XMLREMOVENODE root
call eq 'removed', XMLSAVEDOC(, d), '<?xml version="1.0"?>' || '0a'x
call XMLFREEDOC d

/* A parse with H has no depth limit: its trees are copied whatever their  */
/* depth (without recursion), so a copy of 100,000 levels saves the same. */
/* Placed, such a copy is still held to the limit.                         */
deep = copies('<a>', 100000)'x'copies('</a>', 100000)
d = XMLPARSEXML(, '<!DOCTYPE a [<!ENTITY e "E">]>'deep, 'H')
text = XMLSAVEDOC(, d)
dc = XMLCOPYNODE(d)
call eq 'a document 100,000 deep copied', XMLSAVEDOC(, dc), text
call XMLEXPANDNODE 'n.', dc
call ok 'its DTD with it', n.INTSUBSET \== '0' & n.INTSUBSET \== n.SELF
call XMLEXPANDNODE 'n.', d; root = n.LAST
ec = XMLCOPYNODE(root)
call eq 'an element 100,000 deep copied', XMLNODECONTENT(ec), 'x'
d2 = XMLNEWDOC()
call eq 'placed: refused', XMLADDNODE(d2, ec), '0'
call ok 'as too deep', pos('more than 3000 levels', XMLERROR()) > 0
call XMLREMOVENODE ec
call XMLFREEDOC d, dc, d2

/* The depth is counted as the subtree is settled into the other document */
/* (its names moving to that document's dictionary): a refusal part-way   */
/* gives every node back, so the source outlives the target unchanged.    */
deep = copies('<a k="v">', 3500)'x'copies('</a>', 3500)
src = XMLPARSEXML(, deep, 'H')
text = XMLSAVEDOC(, src)
dst = XMLPARSEXML(, '<first><at/></first>')
call XMLEXPANDNODE 'n.', src; root = n.CHILDREN
call XMLEXPANDNODE 'n.', dst; at = n.CHILDREN
call eq 'too deep for another parsed document', XMLADDNODE(at, root), '0'
call ok 'refused as too deep', pos('more than 3000 levels', XMLERROR()) > 0
call XMLFREEDOC dst
call eq 'the source as it was', XMLSAVEDOC(, src), text
call XMLFREEDOC src
exit report()
