/* Faults the fuzz driver (tests/fuzz/fuzz.py) found, each cut down to the */
/* few calls that showed it.                                               */
call zq_load

/* A namespace item whose element was cut out of the tree, added to a new */
/* node set: the next edit, of any document, must not follow the freed   */
/* element while it readies the program's node sets (it read freed       */
/* memory).                                                               */
doc = XMLPARSEXML(, '<r><a id="1">t</a><b/></r>')
all = XMLFINDNODE('//node() | //@* | //namespace::*', doc)
item = 0
do i = 1 to XMLNODESETCOUNT(all) while item == 0
  call XMLEXPANDNODE 'm.', XMLNODESETITEM(all, i)
  if m.TYPE == 'NAMESPACE_DECL' & i > 2 then item = m.SELF
end
call ok 'a namespace item of an inner element', item \== 0
call XMLREMOVECONTENT doc
set = added(item)
other = XMLNEWDOC()
call ok 'an edit elsewhere', XMLADDCOMMENT(other, 'c') \== '0'
call XMLFREEDOC other
if set \== 'refused' then do
  call eq 'the new set holds the item', XMLNODESETCOUNT(set), 1
  call XMLEXPANDNODE 'n.', XMLNODESETITEM(set, 1)
  call eq 'the item still shows its prefix', n.NAMESPACEPREFIX, 'xml'
  call XMLFREE set
end
call XMLFREE all
call XMLFREEDOC doc
exit report()

/* the new set of the one node, or "refused" when the call raises error 40 */
added:
  signal on syntax name added_refused
  zq_set = XMLNODESETADD(, arg(1))
  signal off syntax
  return zq_set
added_refused:
  signal off syntax
  return 'refused'
