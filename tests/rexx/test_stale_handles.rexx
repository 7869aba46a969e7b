/* A handle names one life of an object: once the object is freed, its     */
/* handle is refused for ever, even when libxml2 hands the same address to */
/* a new object. The same live object always gives the same handle.        */
call zq_load

doc = XMLPARSEXML(, '<r><b/></r>')
call XMLEXPANDNODE 'd.', doc
root = d.children
call XMLEXPANDNODE 'e.', root
b = e.children
call eq 'same object, same handle', XMLADDNODE(root, b), b
call XMLEXPANDNODE 'again.', root
call eq 'same handle from another expansion', again.children, b

/* Nodes: remove, then make a node of the same size (libxml2 reuses the */
/* block at once); the old handle must not name the new node.           */
rounds = 100000
named = 0; refused = 0
do i = 1 to rounds
  call XMLREMOVENODE b
  c = XMLADDELEMENT(root, 'c')
  if c == b then named = named + 1
  if stale(b) then refused = refused + 1
  b = c
end
call eq 'no stale node handle named a new node', named, 0
call eq 'every stale node handle refused', refused, rounds
call eq 'the tree holds the last node only', body(doc), '<r><c/></r>'

/* Documents: free one, parse another of the same shape. */
d1 = XMLPARSEXML(, '<a/>')
do i = 1 to 1000
  call XMLFREEDOC d1
  d2 = XMLPARSEXML(, '<a/>')
  if d2 == d1 then named = named + 1
  call raises 'XMLFREEDOC of a freed document' i, "XMLFREEDOC(d1)"
  d1 = d2
end
call eq 'no stale document handle named a new one', named, 0
call eq 'the later document lives', body(d1), '<a/>'
call XMLFREEDOC d1, doc
exit report()

/* 1 when the handle is refused by XMLREMOVENODE */
stale:
  signal on syntax name stale_refused
  call XMLREMOVENODE arg(1)
  signal off syntax
  return 0
stale_refused:
  signal off syntax
  return rc = 40
