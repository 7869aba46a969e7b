/* Run by the embedding host after zarquilInit(1): no RxFuncAdd here. The  */
/* argument says where it runs: "main", "worker" (a second thread), or     */
/* "shared" (two threads at once, which share the one error text).         */
parse arg how
failed = 0
parse value XMLVERSION() with lib .
if lib \== value('ZQ_VERSION', , 'ENVIRONMENT') then do; say 'FAIL version' XMLVERSION(); failed = 1; end
doc = XMLPARSEXML(, '<greeting lang="en">hello</greeting>')
if length(doc) \= 8 then do; say 'FAIL parse'; failed = 1; end
text = XMLSAVEDOC(, doc)
if pos('<greeting lang="en">hello</greeting>', text) = 0 then do; say 'FAIL save' text; failed = 1; end
call XMLFREEDOC doc
bad = XMLPARSEXML(, '<a>')
if bad \== '0' then do; say 'FAIL bad parse'; failed = 1; end
if how \== 'shared' & XMLERROR() == '' then do; say 'FAIL error capture'; failed = 1; end

/* Removing nodes frees them: the records must hear of it on this thread */
/* too, or the removed node's handle would still be followed.            */
do round = 1 to 200
  doc = XMLPARSEXML(, '<r><a/><b/></r>')
  call XMLEXPANDNODE 'd.', doc
  call XMLEXPANDNODE 'r.', d.children
  a = r.children
  call XMLREMOVENODE a
  if followed(a) then do; say 'FAIL' how 'removed node still followed'; failed = 1; end
  call XMLADDELEMENT d.children, 'c', 'text'
  call XMLFREEDOC doc
end
say 'host script done' how
exit failed

/* 1 when XMLEXPANDNODE takes the handle */
followed:
  signal on syntax name followed_refused
  call XMLEXPANDNODE 'x.', arg(1)
  signal off syntax
  return 1
followed_refused:
  signal off syntax
  return 0
