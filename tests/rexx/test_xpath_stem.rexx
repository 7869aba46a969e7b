/* XMLFINDSTEM: an expression's nodes into stem.0 and stem.1..n, as        */
/* values or handles, the same as XMLFINDNODE with XMLNODESETITEM and       */
/* XMLNODECONTENT give them; empty, one-node and 100,000-node sets; what an */
/* earlier fill left; expressions that fail or give no node set.           */
call zq_load
doc = XMLPARSEXML(, '<r xmlns:p="urn:p"><a id="1">one</a><a id="2">t<b>w</b>o</a><!--c--><?pi d?>' ,
  || '<p:c>x<![CDATA[<y>]]></p:c><e/></r>')

/* ---- values and handles, as the node set gives them --------------------- */
/* expression | what each member is                                        */
cases = '//a|//@id|//a/text()|//comment() | //processing-instruction()|/|//e|//p:c/node()|//nothing|/r/*[2]'
call XMLSETCONTEXT '', doc, 'p=urn:p'
do while cases \= ''
  parse var cases expr '|' cases
  set = XMLFINDNODE(expr, doc)
  n = XMLNODESETCOUNT(set)
  call eq expr': the count', XMLFINDSTEM('v.', expr, doc), n
  call eq expr': the handles'' count', XMLFINDSTEM('h.', expr, doc, , 'H') v.0 h.0, n n n
  same = 1
  do i = 1 to n
    node = XMLNODESETITEM(set, i)
    same = same & v.i == XMLNODECONTENT(node) & h.i == node
  end
  call ok expr': values and handles as the set has them', same
  call XMLFREE set
end
/* Namespace nodes have their URI as their value, and no handle outside   */
/* their node set.                                                        */
call eq 'namespace nodes', XMLFINDSTEM('ns.', '/r/namespace::*', doc) ns.1 ns.2, ,
  '2 http://www.w3.org/XML/1998/namespace urn:p'
call raises 'namespace nodes as handles', "XMLFINDSTEM('ns.', '/r/namespace::*', doc, , 'h')"
call ok 'says why', pos('namespace node', XMLERROR()) > 0
call eq 'the stem as it was', ns.0, 2

/* ---- arguments as XMLFINDNODE takes them -------------------------------- */
ctx = XMLNEWCONTEXT(doc, 'q=urn:p')
call XMLEXPANDNODE 'n.', doc
compiled = XMLCOMPILEEXPRESSION('a/@id')
call eq 'a compiled expression at a node', XMLFINDSTEM('s.', compiled, n.CHILDREN) s.1 s.2, '2 1 2'
call eq 'the global context at that node now', XMLFINDSTEM('s.', 'a[1]') s.1, '1 one'
call eq 'a context with its node', XMLFINDSTEM('s.', '//q:c', , ctx) s.1, '1 x<y>'
call eq 'a context and a form', XMLFINDSTEM('s.', '//q:c', '', ctx, 'values') s.1, '1 x<y>'
call eq 'the form alone', XMLFINDSTEM('s', 'a', n.CHILDREN, , 'Handles') length(s.1), '2 8'

/* ---- what an earlier fill left goes ------------------------------------- */
old. = 'default'
old.7 = 'seven'
call XMLFINDSTEM 'old.', '//a', doc
call eq 'a plain stem is dropped first', old.0 old.1 old.3 old.7, '2 one OLD.3 OLD.7'
deep.1.0 = 5; deep.1.5 = 'five'; deep.2 = 'kept'
call XMLFINDSTEM 'deep.1.', '//a', doc
call eq 'a stem with a tail loses its old tails', deep.1.0 deep.1.2 deep.1.3 deep.1.5 deep.2, '2 two DEEP.1.3 DEEP.1.5 kept'

/* ---- failures and refusals ---------------------------------------------- */
fail.5 = 'x'
call eq 'an expression that does not compile', XMLFINDSTEM('fail.', '//a[', doc), '-1'
call ok 'says why', XMLERROR() \== ''
call eq 'an empty stem', fail.0 symbol('fail.5'), '0 LIT'
cases = 'count(//a) a number|name(/*) a string|1 = 1 a boolean'
do while cases \= ''
  parse var cases expr ' a ' type '|' cases
  call raises expr, "XMLFINDSTEM('s.', expr, doc)"
  call eq expr': says why', XMLERROR(), 'XMLFINDSTEM: argument 2 gives a' type', not a node set' || '0a'x
end
call raisesall "XMLFINDSTEM('s.')|XMLFINDSTEM(, '/')|XMLFINDSTEM('s.', '/', doc, , 'x')" ,
  "|XMLFINDSTEM('s.', '/', 'junk')|XMLFINDSTEM('s.', '/', doc, doc)|XMLFINDSTEM('s.', '&junkjunk', doc)" ,
  "|XMLFINDSTEM('s.', '/', doc, , 'H', 1)"
call XMLFREECONTEXT ctx
call XMLFREEEXPRESSION compiled
call XMLFREEDOC doc

/* ---- 100,000 nodes ------------------------------------------------------ */
big = XMLPARSEXML(, '<r>' || copies('<i>v</i>', 99999) || '<i>last</i></r>')
call eq 'a hundred thousand values', XMLFINDSTEM('big.', '/r/i', big) big.0 big.1 big.99999 big.100000, ,
  '100000 100000 v v last'
call eq 'and as handles', XMLFINDSTEM('big.', '/r/i', big, , 'H') length(big.100000), '100000 8'
set = XMLFINDNODE('/r/i', big)
call eq 'the same handles', XMLNODESETITEM(set, 100000) XMLNODESETITEM(set, 1), big.100000 big.1
call XMLFREE set
call eq 'a smaller fill drops them', XMLFINDSTEM('big.', '/r/i[1]', big) symbol('big.2'), '1 LIT'
call XMLFREEDOC big
exit report()
