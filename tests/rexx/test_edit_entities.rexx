/* Tree editing and entities: removing a subset unlinks every reference to
   its entities; no edit lets an entity's content refer to that entity. */
call zq_load

/* entity-subsets.xml: the internal subset declares a "x&b;y<q t='&b;'/>"
   and i "eye", the external one b "bee" and c "z&i;z"; the body is
   <r>&a;&c;&b;</r>. Each subset's entities are referred to from the other's
   contents (in an attribute value too). */
file = fixture('entity-subsets.xml')

/* Without the external subset: references to b inside a's content (text
   and attribute value) keep their names and lead nowhere. */
d = XMLPARSEXML(file, , 'D')
call XMLREMOVENODE follow(d, 'EXTSUBSET')
refa = follow(d, 'LAST CHILDREN')
a = follow(refa, 'CHILDREN')
call XMLEXPANDNODE 'n.', follow(a, 'CHILDREN NEXT')
call eq 'reference in entity content: name kept', n.NAME, 'b'
call eq 'reference in entity content: no declaration', n.CHILDREN, '0'
call XMLEXPANDNODE 'n.', follow(a, 'LAST ATTRIBUTES CHILDREN')
call eq 'reference in an attribute of entity content', n.NAME n.CHILDREN, 'b 0'
call XMLEXPANDNODE 'n.', follow(refa, 'NEXT')
call eq 'reference in the document to c', n.NAME n.CHILDREN, 'c 0'
call eq 'content without the external entities', XMLNODECONTENT(follow(d, 'LAST')), 'xy'
call XMLFREEDOC d

/* Without the internal subset: the reference to i inside c's content. */
d = XMLPARSEXML(file, , 'D')
call XMLREMOVENODE follow(d, 'INTSUBSET')
refc = follow(d, 'LAST CHILDREN NEXT')
c = follow(refc, 'CHILDREN')
call XMLEXPANDNODE 'n.', c
call eq 'external entity kept', n.TYPE n.NAME, 'ENTITY_DECL c'
call XMLEXPANDNODE 'n.', follow(c, 'CHILDREN NEXT')
call eq 'reference to the removed i', n.NAME n.CHILDREN, 'i 0'
call eq 'content without the internal entities', XMLNODECONTENT(follow(d, 'LAST')), 'zzbee'
call eq 'no messages', XMLERROR(), ''
call XMLFREEDOC d

/* Content text naming an entity that the parse never expanded, whose
   replacement leads back to itself (directly or through another): refused
   with a message, whatever the position; the tree stays as it was. */
loop.1 = '<!ENTITY e "&e;">'
loop.2 = '<!ENTITY e "one &f;"><!ENTITY f "two &e;">'
loop.3 = '<!ENTITY e "<x>&f;</x>"><!ENTITY f "<y a=''1''>&g;</y>"><!ENTITY g "&e;">'
loop.0 = 3
do i = 1 to loop.0
  d = XMLPARSEXML(, '<!DOCTYPE r [' || loop.i || ']><r><s/></r>')
  r = follow(d, 'LAST'); s = follow(r, 'CHILDREN')
  call eq 'loop' i': appended', XMLADDELEMENT(r, 'x', 'text &e;'), '0'
  call ok 'loop' i': message', pos('refer to that entity', XMLERROR()) > 0
  call eq 'loop' i': placed after', XMLADDELEMENT(s, 'x', '&e;', 'a'), '0'
  call eq 'loop' i': replacing', XMLADDELEMENT(s, 'x', '&e;', 'r'), '0'
  call eq 'loop' i': content walk ends', XMLNODECONTENT(d), ''
  call eq 'loop' i': tree unchanged', lastline(d), '<r><s/></r>'
  call XMLERROR
  call XMLFREEDOC d
end
/* Attribute values and text are taken verbatim: they make no references. */
d = XMLPARSEXML(, '<!DOCTYPE r [<!ENTITY e "&e;">]><r/>')
r = follow(d, 'LAST')
call XMLADDATTRIBUTE r, 'a', '&e;'
call XMLADDTEXT r, '&e;'
call eq 'verbatim attribute and text', lastline(d), '<r a="&amp;e;">&amp;e;</r>'
call XMLFREEDOC d

/* A reference placed into the content of its own entity, directly or
   through another entity, moved or copied: refused, nothing changes. The
   body is <r>&e;&f;</r>; e holds <a/>, f holds <b>&e;</b>. */
d = XMLPARSEXML(, '<!DOCTYPE r [<!ENTITY e "<a/>"><!ENTITY f "<b>&e;</b>"><!ENTITY g "gee">]>' ||,
  '<r>&e;&f;</r>')
r = follow(d, 'LAST'); refe = follow(r, 'CHILDREN'); reff = follow(refe, 'NEXT')
a = follow(refe, 'CHILDREN CHILDREN')
call XMLADDATTRIBUTE a, 'k', 'v'; k = follow(a, 'ATTRIBUTES')
place.1 = "XMLADDNODE(a, refe)"
place.2 = "XMLADDNODE(a, copy)"
place.3 = "XMLADDNODE(a, reff)"
place.4 = "XMLADDNODE(k, refe)"
place.5 = "XMLADDELEMENT(a, 'y', '&e;')"
place.6 = "XMLADDELEMENT(a, 'y', '&f;')"
place.0 = 6
copy = XMLCOPYNODE(refe)
do i = 1 to place.0
  interpret 'res =' place.i
  call eq place.i, res, '0'
  call ok place.i': message', pos('refer to that entity', XMLERROR()) > 0
end
call XMLREMOVENODE copy
call eq 'references stay where they were', lastline(d), '<r>&e;&f;</r>'
/* Entities that do not lead back may be referred to from there. */
call ok 'reference to another entity', XMLADDELEMENT(a, 'y', '&g;') \== '0'
call ok 'reference moved in', XMLADDNODE(a, XMLCOPYNODE(follow(a, 'CHILDREN CHILDREN'))) \== '0'
call eq 'content through the entities', XMLNODECONTENT(r), 'geegeegeegee'
call eq 'no messages', XMLERROR(), ''
call XMLFREEDOC d

/* A chain of references as long as the limit is fine; one entity more
   nests too deep. The parse expands none of them. */
do n = 3000 to 3001
  dtd = ''
  do i = 1 to n - 1
    dtd = dtd || '<!ENTITY e'i '"&e'i + 1';">'
  end
  dtd = dtd || '<!ENTITY e'n '"end">'
  d = XMLPARSEXML(, '<!DOCTYPE r [' || dtd || ']><r/>')
  r = follow(d, 'LAST')
  x = XMLADDELEMENT(r, 'x', '&e1;')
  if n = 3000 then call eq 'chain of 3000 entities', XMLNODECONTENT(x), 'end'
  else do
    call eq 'chain of 3001 entities', x, '0'
    call ok 'chain too long: message', pos('nest more than 3000', XMLERROR()) > 0
  end
  call XMLFREEDOC d
end
exit report()

/* the handle reached from h through the handle tails named in path */
follow: procedure
  parse arg h, path
  do i = 1 to words(path)
    call XMLEXPANDNODE 'f.', h
    h = value('f.' || word(path, i))
  end
  return h

/* the last line of the saved document: its tree without the subset */
lastline: procedure
  text = body(arg(1))
  return substr(text, lastpos('0a'x, text) + 1)
