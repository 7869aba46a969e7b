/* XPath: values of every type, node sets, contexts and namespace          */
/* registration, compiled expressions, and handles refused once freed;    */
/* node set members, context nodes and namespace items whose nodes were   */
/* removed (a new node may take their memory and must not pass for them). */
call zq_load
null = copies('00'x, 8)

/* Before any global context exists the one-argument form is a bad call,  */
/* and XPATH commands fail.                                                */
call raises 'one argument before a global context', "XMLEVALEXPRESSION('name(/*)')"
call raises 'XMLFINDNODE likewise', "XMLFINDNODE('/*')"

doc = XMLPARSEXML(, '<shop><a id="1">x</a><a id="2">y</a><b/><a id="3">z</a></shop>')

/* ---- values, as XPath writes them -------------------------------------- */
/* expression                      value                                      */
cases = 'count(//a)|3|1 = 1|true|1 = 2|false|//none||//a|x|string(//a[2]/@id)|2|' ,
        'concat("p", "q")|pq|1 div 0|Infinity|-1 div 0|-Infinity|0 div 0|NaN|' ,
        '-0|0|0 * -1|0|3.0|3|7 div 2|3.5|1 div 3|0.333333333333333|' ,
        '1000000000|1000000000|100000000000000000000000|1e+23|0.0000001|1e-07|' ,
        '-2.5e0 * 2|-5|number("x")|NaN|sum(//a/@id)|6|name(/*)|shop|'
do while cases \= ''
  parse var cases expr '|' expected '|' cases
  call eq 'value of' expr, XMLEVALEXPRESSION(expr, doc), expected
end
call eq 'one argument after the global context is made', XMLEVALEXPRESSION('name(/*)'), 'shop'
long = XMLEVALEXPRESSION('concat(' || copies('"abcdefghij", ', 30) || '"!")', doc)
call eq 'string value over 256 bytes whole', long, copies('abcdefghij', 30)'!'

/* Failures: empty string or "0", and libxml2's message. */
call eq 'syntax error gives empty', XMLEVALEXPRESSION('//a[', doc), ''
call ok 'syntax error reported', pos('Invalid', XMLERROR()) > 0
call eq 'syntax error finds nothing', XMLFINDNODE('//a[', doc), '0'
call ok 'reported again', XMLERROR() \== ''
call eq 'non-set result finds nothing', XMLFINDNODE('count(//a)', doc), '0'

/* ---- node sets ------------------------------------------------------------ */
set = XMLFINDNODE('//a', doc)
call eq 'set handle width', length(set), 8
call eq 'count', XMLNODESETCOUNT(set), 3
/* position   member id                                                        */
cases = '1 1|3 3|0 -|4 -|-1 -| 2 2|2x 2|abc -|+3 3'
do while cases \= ''
  parse var cases pos1 id '|' cases
  if left(pos1, 1) == ' ' then pos1 = ' 'strip(pos1)
  item = XMLNODESETITEM(set, pos1)
  if id == '-' then call eq 'item' pos1 'is 0', item, '0'
  else do
    call XMLEXPANDNODE 'n.', item
    call eq 'item' pos1, n.A.ID, id
  end
end
call eq 'position " 2"', XMLNODESETITEM(set, ' 2'), XMLNODESETITEM(set, 2)
empty = XMLFINDNODE('//none', doc)
call eq 'empty set still a handle', length(empty), 8
call eq 'empty set count', XMLNODESETCOUNT(empty), 0
call eq 'empty set item', XMLNODESETITEM(empty, 1), '0'

/* Building sets. */
p = XMLNODESETITEM(set, 1); q = XMLNODESETITEM(set, 3)
s2 = XMLNODESETADD('', q, p)
call eq 'new set of two', XMLNODESETCOUNT(s2), 2
call eq 'kept in order', XMLNODESETITEM(s2, 1), q
call eq 'same handle back', XMLNODESETADD(s2, p), s2
call eq 'duplicate skipped', XMLNODESETCOUNT(s2), 2
call eq 'set unchanged by itself', XMLNODESETADD(s2), s2
call eq 'added to in place', XMLNODESETCOUNT(XMLNODESETADD(s2, doc)), 3
s3 = XMLNODESETADD('')
call eq 'empty new set', XMLNODESETCOUNT(s3), 0
s4 = XMLNODESETADD()
call eq 'no arguments: new empty set', XMLNODESETCOUNT(s4), 0
call ok 'distinct sets', s3 \== s4
call raises 'XMLNODESETADD bad first', "XMLNODESETADD('abc', p)"
call raises 'XMLNODESETADD bad node', "XMLNODESETADD(s2, p, 'x')"
call raises 'XMLNODESETADD node as set', "XMLNODESETADD(p, q)"
call eq 'nothing added by the bad calls', XMLNODESETCOUNT(s2), 3
call raises 'count of a node', "XMLNODESETCOUNT(p)"
call raises 'item without position', "XMLNODESETITEM(set)"
call raises 'item omitted set', "XMLNODESETITEM(, 1)"
call raises 'count of nothing', "XMLNODESETCOUNT()"
call raises 'XMLFREE of a node', "XMLFREE(s3, p)"
call eq 'free sets', XMLFREE(set, empty, s2, s3, s4), ''
call raises 'freed set refused', "XMLNODESETCOUNT(set)"
call raises 'freed set refused by item', "XMLNODESETITEM(s2, 1)"

/* ---- argument forms ------------------------------------------------------- */
call raises 'no arguments', "XMLEVALEXPRESSION()"
call raises 'four arguments', "XMLEVALEXPRESSION('1', doc, , 'x')"
call raises 'empty node without context', "XMLEVALEXPRESSION('1', '')"
call raises 'short node', "XMLEVALEXPRESSION('1', 'abc')"
call raises 'null node', "XMLEVALEXPRESSION('1', null)"
call raises 'bad context', "XMLEVALEXPRESSION('1', doc, 'abcdefgh')"
call raises 'document as context', "XMLEVALEXPRESSION('1', doc, doc)"

/* ---- contexts ------------------------------------------------------------- */
b = XMLFINDNODE('//b', doc)
bnode = XMLNODESETITEM(b, 1)
call XMLFREE b
ctx = XMLNEWCONTEXT(bnode)
call eq 'context handle', length(ctx), 8
call eq 'context node is the element', XMLEVALEXPRESSION('name()', '', ctx), 'b'
call eq 'its document', XMLEVALEXPRESSION('count(/shop/a)', '', ctx), 3
call eq 'node argument moves it', XMLEVALEXPRESSION('name()', doc, ctx), ''
call eq 'and it stays', XMLEVALEXPRESSION('count(*)', '', ctx), 1
call eq 'XMLSETCONTEXT', XMLSETCONTEXT(ctx, bnode), 1
call eq 'back at b', XMLEVALEXPRESSION('name()', '', ctx), 'b'
call eq 'global context untouched', XMLEVALEXPRESSION('name()'), ''
dctx = XMLNEWCONTEXT(doc)
call eq 'document context', XMLEVALEXPRESSION('count(shop/a)', '', dctx), 3
call eq 'new context has no REXX functions', XMLEVALEXPRESSION('total(1)', '', dctx), ''
call ok 'unknown function reported', pos('Unregistered function', XMLERROR()) > 0
call raises 'XMLNEWCONTEXT()', "XMLNEWCONTEXT()"
call raises 'XMLNEWCONTEXT short', "XMLNEWCONTEXT('abc')"
call raises 'XMLSETCONTEXT one argument', "XMLSETCONTEXT(ctx)"
call raises 'XMLSETCONTEXT bad context', "XMLSETCONTEXT('abc', bnode)"
call raises 'XMLSETCONTEXT node as context', "XMLSETCONTEXT(bnode, bnode)"
call raises 'XMLFREECONTEXT with a bad one', "XMLFREECONTEXT(ctx, 'x')"
call eq 'context survives the bad free', XMLEVALEXPRESSION('name()', '', ctx), 'b'

/* Namespace registration forms. */
ns = XMLPARSEXML(fixture('feed-ns.xml'))
nctx = XMLNEWCONTEXT(ns, 'a=http://www.w3.org/2005/Atom', 'nothing', 'e=', 'two=urn:x=y')
call eq 'with namespaces', length(nctx), 8
call eq 'registered prefix', XMLEVALEXPRESSION('count(//a:entry)', '', nctx), 1
call eq 'no "=" registers nothing', XMLEVALEXPRESSION('count(//nothing:x)', '', nctx), ''
call ok 'unknown prefix reported', pos('Undefined namespace prefix', XMLERROR()) > 0
call eq 'trailing "=": empty URI', XMLEVALEXPRESSION('count(//e:title)', '', nctx), 0
eqdoc = XMLPARSEXML(, '<r xmlns:k="urn:x=y"><k:x/></r>')
call eq 'two "=": URI keeps the second', XMLEVALEXPRESSION('count(//two:x)', eqdoc, nctx), 1
call XMLFREEDOC eqdoc
call eq 'prefix re-bound', XMLSETCONTEXT(nctx, ns, 'two=http://purl.org/dc/elements/1.1/'), 1
call eq 'new URI used', XMLEVALEXPRESSION('string(//two:creator)', '', nctx), 'Arthur'
call eq 'attribute in a namespace', XMLSETCONTEXT(nctx, ns, 'zq=urn:zarquil:test'), 1
call eq 'namespaced attribute', XMLEVALEXPRESSION('string(//a:entry/@zq:rank)', '', nctx), 1
call eq 'rebound prefix in the document', XMLEVALEXPRESSION('count(//zq:note)', '', nctx), 0
ce = XMLCOMPILEEXPRESSION('count(//a:entry/a:title)')
call eq 'compiled with a prefix, resolved where evaluated', XMLEVALEXPRESSION(ce, '', nctx), 1
call eq 'and unknown elsewhere', XMLEVALEXPRESSION(ce, ns), ''
call ok 'reported', pos('Undefined namespace prefix', XMLERROR()) > 0
call XMLFREEEXPRESSION ce

/* Global context: registrations accumulate, and go with it. */
call eq 'global set', XMLSETCONTEXT('', ns, 'a=http://www.w3.org/2005/Atom'), 1
call eq 'second set', XMLSETCONTEXT(, ns, 'dc=http://purl.org/dc/elements/1.1/'), 1
call eq 'both prefixes known', XMLEVALEXPRESSION('concat(count(//a:entry), //dc:creator)'), '1Arthur'
call eq 'free the global context', XMLFREECONTEXT(), ''
call raises 'gone: one-argument form refused', "XMLEVALEXPRESSION('1')"
call eq 'fresh global context', XMLSETCONTEXT('', ns), 1
call eq 'without the old prefixes', XMLEVALEXPRESSION('count(//a:entry)'), ''
call ok 'prefix unknown now', XMLERROR() \== ''

/* Namespace items: copies held by their set, refused once it is freed. */
nset = XMLFINDNODE('/*/namespace::*', ns)
call ok 'namespace items', XMLNODESETCOUNT(nset) >= 3
nsitem = XMLNODESETITEM(nset, 1)
call eq 'item expands', XMLEXPANDNODE('i.', nsitem), 1
call eq 'as a namespace', i.TYPE, 'NAMESPACE_DECL'
call ok 'content is its URI', XMLNODECONTENT(nsitem) \== ''
ncopy = XMLNODESETADD('', nsitem)
call eq 'added to a set', XMLNODESETCOUNT(ncopy), 1
call raises 'namespace item is no context node', "XMLNEWCONTEXT(nsitem)"
call XMLFREE nset
call raises 'item gone with its set', "XMLEXPANDNODE('i.', nsitem)"
call raises 'and for XMLNODECONTENT', "XMLNODECONTENT(nsitem)"
citem = XMLNODESETITEM(ncopy, 1)
call eq 'the copy lives in the other set', XMLEXPANDNODE('i.', citem), 1
call XMLFREE ncopy
call raises 'and goes with it', "XMLEXPANDNODE('i.', citem)"

/* ---- compiled expressions ------------------------------------------------- */
e = XMLCOMPILEEXPRESSION('count(//a) + 1')
call eq 'compiled handle', length(e), 9
call eq 'starts with &', left(e, 1), '&'
texts = 'count(//a) + 1|string(//a[2])|//a|name(*)|1 div 0'
do while texts \= ''
  parse var texts t '|' texts
  c = XMLCOMPILEEXPRESSION(t)
  call eq 'compiled same as text:' t, XMLEVALEXPRESSION(c, doc), XMLEVALEXPRESSION(t, doc)
  fs = XMLFINDNODE(c, doc)
  ft = XMLFINDNODE(t, doc)
  if ft == '0' then call eq 'compiled finds nothing either:' t, fs, '0'
  else do
    call eq 'compiled set same count:' t, XMLNODESETCOUNT(fs), XMLNODESETCOUNT(ft)
    call XMLFREE fs, ft
  end
  call XMLFREEEXPRESSION c
end
call eq 'empty expression', XMLCOMPILEEXPRESSION(''), '0'
call eq 'syntax error', XMLCOMPILEEXPRESSION('//a['), '0'
call ok 'compile message', XMLERROR() \== ''
call raises 'compile without argument', "XMLCOMPILEEXPRESSION()"
call raises 'compile two arguments', "XMLCOMPILEEXPRESSION('1', '2')"
call raises 'free expression with a context', "XMLFREEEXPRESSION(e, ctx)"
call raises 'free expression without &', "XMLFREEEXPRESSION(substr(e, 2))"
call raises 'free no expression', "XMLFREEEXPRESSION()"
call raises 'forged compiled handle', "XMLEVALEXPRESSION('&' || doc, doc)"

/* A compiled expression outlives its first context and document. */
d2 = XMLPARSEXML(, '<x><a/></x>')
c2 = XMLNEWCONTEXT(d2)
call eq 'first use', XMLEVALEXPRESSION(e, '', c2), 2
call XMLFREECONTEXT c2
call XMLFREEDOC d2
call eq 'after its context and document', XMLEVALEXPRESSION(e, doc), 4
call eq 'free expression', XMLFREEEXPRESSION(e, e), '0'
call raises 'freed expression refused', "XMLEVALEXPRESSION(e, doc)"

/* ---- freed documents under contexts and sets ------------------------------ */
d3 = XMLPARSEXML(, '<y><a/><a/></y>')
c3 = XMLNEWCONTEXT(d3)
s5 = XMLFINDNODE('//a', d3)
mixed = XMLNODESETADD('', XMLNODESETITEM(s5, 1), bnode)
call eq 'global context in d3', XMLEVALEXPRESSION('count(//a)', d3), 2
call XMLERROR
call XMLFREEDOC d3
call eq 'context into a freed document', XMLEVALEXPRESSION('count(//a)', '', c3), ''
call ok 'it says why', pos('freed', XMLERROR()) > 0
call eq 'global context likewise', XMLEVALEXPRESSION('count(//a)'), ''
call eq 'XMLFINDNODE gives 0', XMLFINDNODE('//a', '', c3), '0'
call eq 'members in the freed document leave the set', XMLNODESETCOUNT(s5), 0
call eq 'the others stay', XMLNODESETCOUNT(mixed), 1
call eq 'the live one', XMLNODESETITEM(mixed, 1), bnode
call eq 'XMLSETCONTEXT makes it fit again', XMLSETCONTEXT(c3, doc), 1
call eq 'fit again', XMLEVALEXPRESSION('count(//a)', '', c3), 3
call eq 'global too', XMLEVALEXPRESSION('count(//a)', doc), 3
call XMLFREE s5, mixed

/* A context whose document was freed keeps only a small record, which   */
/* each way of using it next wakes, refuses or frees; its namespaces come */
/* back with it, and the context of another document stays as it was.    */
/* the next use of the context | what that gives | says it was freed     */
live = XMLPARSEXML(, '<q:y xmlns:q="urn:p"><q:a/><q:a/></q:y>')
keep = XMLNEWCONTEXT(live, 'p=urn:p')
cases = "XMLEVALEXPRESSION('count(//p:a)', '', cx)||1",
  "#XMLFINDNODE('//p:a', '', cx)|0|1",
  "#XMLSETCONTEXT(cx, live) XMLEVALEXPRESSION('count(//p:a)', '', cx)|1 2|0",
  "#XMLEVALEXPRESSION('count(//p:a)', live, cx) XMLEVALEXPRESSION('count(.//p:a)', '', cx)|2 2|0",
  "#XMLFINDSTEM('found.', '//p:a', live, cx)|2|0",
  "#XMLFREECONTEXT(cx)||0"
do while cases \= ''
  parse var cases use '|' want '|' says '#' cases
  gone = XMLPARSEXML(, '<y xmlns="urn:p"><a/></y>')
  cx = XMLNEWCONTEXT(gone, 'p=urn:p')
  call XMLERROR
  call XMLFREEDOC gone
  interpret 'got =' use
  call eq 'after its document was freed:' use, got, strip(want)
  call eq 'another context untouched after' use, XMLEVALEXPRESSION('count(//p:a)', '', keep), 2
  call eq 'says why:' use, pos('its document was freed', XMLERROR()) > 0, strip(says)
  if pos('XMLFREECONTEXT', use) = 0 then call XMLFREECONTEXT cx
  else call raises 'a freed dormant context is refused', "XMLSETCONTEXT(cx, live)"
end
call XMLFREECONTEXT keep
call XMLFREEDOC live

/* A context on a removed node is not evaluated in. */
d4 = XMLPARSEXML(, '<z><gone/></z>')
gset = XMLFINDNODE('//gone', d4)
gone = XMLNODESETITEM(gset, 1)
call XMLFREE gset
c4 = XMLNEWCONTEXT(gone)
call XMLREMOVENODE gone
call eq 'context node removed', XMLEVALEXPRESSION('name()', '', c4), ''
call ok 'said so', pos('freed', XMLERROR()) > 0
call XMLFREECONTEXT c4
call XMLFREEDOC d4

/* Members freed by tree editing are never handed out again. */
d6 = XMLPARSEXML(, '<v><c n="1"/><c n="2"/><c n="3"/><k><c n="4"/></k></v>')
s6 = XMLFINDNODE('//c', d6)
all6 = XMLFINDNODE('//c', d6)
call XMLREMOVENODE XMLNODESETITEM(s6, 2)
call eq 'removed member gives 0', XMLNODESETITEM(s6, 2), '0'
call eq 'and in the other set', XMLNODESETITEM(all6, 2), '0'
call eq 'it still counts', XMLNODESETCOUNT(s6), 4
call XMLEXPANDNODE 'n.', XMLNODESETITEM(s6, 3)
call eq 'the others live', n.A.N, 3
call XMLREMOVECONTENT XMLNODESETITEM(s6, 1)   /* an element without children */
call XMLREMOVECONTENT d6
call eq 'whole tree gone', XMLNODESETITEM(all6, 1) || XMLNODESETITEM(all6, 4), '00'
d7 = XMLPARSEXML(, '<u xmlns:q="urn:q"/>')
n7 = XMLFINDNODE('/*/namespace::q', d7)
call eq 'a namespace item into a set that knows its dead', XMLNODESETCOUNT(XMLNODESETADD(s6, XMLNODESETITEM(n7, 1))), 5
call XMLFREE n7
call eq 'its copy there', XMLNODECONTENT(XMLNODESETITEM(s6, 5)), 'urn:q'
call XMLFREEDOC d6, d7
call eq 'the document freed after its nodes', XMLNODESETITEM(all6, 3), '0'
call XMLFREE s6, all6
/* Items outliving the element they were found on: the set frees them. */
d8 = XMLPARSEXML(, '<t><u xmlns:q="urn:q"/></t>')
n8 = XMLFINDNODE('//u/namespace::q', d8)
u8 = XMLFINDNODE('//u', d8)
keep8 = XMLFINDNODE('//namespace::q', d8)
call XMLREMOVENODE XMLNODESETITEM(u8, 1)
call eq 'item of a removed element still reads', XMLNODECONTENT(XMLNODESETITEM(n8, 1)), 'urn:q'
call XMLFREE n8, u8
call XMLFREEDOC d8
call eq 'an item of a removed element keeps its place', XMLNODESETCOUNT(keep8), 1
call eq 'but is gone', XMLNODESETITEM(keep8, 1), '0'
call XMLFREE keep8
d9 = XMLPARSEXML(, '<t xmlns:q="urn:q"><u/></t>')
n9 = XMLFINDNODE('//namespace::q', d9)
call XMLFREEDOC d9
call eq 'unedited: items leave with their document', XMLNODESETCOUNT(n9), 0
call XMLFREE n9

/* XMLREMOVENODE of a document clears contexts as well. */
d5 = XMLPARSEXML(, '<w/>')
c5 = XMLNEWCONTEXT(d5)
call XMLREMOVENODE d5
call eq 'removed document', XMLEVALEXPRESSION('name(*)', '', c5), ''
call XMLERROR

/* Freed contexts are refused everywhere. */
call eq 'free contexts', XMLFREECONTEXT(ctx, dctx, nctx, c3, c5, ctx), ''
call raises 'freed context refused', "XMLEVALEXPRESSION('1', doc, ctx)"
call raises 'freed context not set', "XMLSETCONTEXT(ctx, doc)"
call raises 'freed context not freed again', "XMLFREECONTEXT(ctx)"
call eq 'no global context is fine to free', XMLFREECONTEXT(), ''
call eq 'and twice', XMLFREECONTEXT(), ''
call XMLFREEDOC doc, ns
call eq 'no messages left', unrefused(XMLERROR()), ''

/* A node set member and a context node, removed; the next node made is  */
/* likely to take the removed one's memory, and must not pass for it.    */
doc = XMLPARSEXML(, '<r><a/><b/></r>')
set = XMLFINDNODE('//b', doc)
b = XMLNODESETITEM(set, 1)
rs = XMLFINDNODE('/r', doc)
r = XMLNODESETITEM(rs, 1)
call XMLFREE rs
ctx = XMLNEWCONTEXT(b)
call XMLSETCONTEXT '', b
call XMLREMOVENODE b
c = XMLADDELEMENT(r, 'c')
call eq 'a removed member is no member', XMLNODESETITEM(set, 1), 0
call eq 'a context on a removed node: no evaluation', XMLEVALEXPRESSION('name(.)', '', ctx), ''
call ok 'with a reason', pos('context node was freed', XMLERROR()) > 0
conds = ''
call on error name caught
address XPATH 'name(.)'
call off error
call eq 'nor in the global context', conds, 'ERROR'
call eq 'pointed again, it evaluates', XMLSETCONTEXT(ctx, c), 1
call eq 'at the new node', XMLEVALEXPRESSION('name(.)', '', ctx), 'c'
call XMLFREECONTEXT ctx
call XMLFREE set
/* an armed set that loses a document's members keeps the others right */
d2 = XMLPARSEXML(, '<o/>')
os = XMLFINDNODE('/o', d2)
o = XMLNODESETITEM(os, 1)
mixed = XMLNODESETADD(, r, o, c)
call XMLREMOVENODE c
call XMLFREEDOC doc
call eq 'what is left of the set', XMLNODESETCOUNT(mixed) (XMLNODESETITEM(mixed, 1) == o) XMLNODESETITEM(mixed, 2), '2 1 0'
call XMLFREE mixed, os
call XMLFREEDOC d2

/* A namespace item whose element is removed: libxml2 would copy it from */
/* the freed element into a set, taken before the removal or after.      */
doc = XMLPARSEXML(, '<r><e xmlns:q="urn:q"/></r>')
call XMLSETCONTEXT '', doc
s = XMLFINDNODE('//e/namespace::q', doc)
before = XMLNODESETITEM(s, 1)
es = XMLFINDNODE('//e', doc)
e = XMLNODESETITEM(es, 1)
call XMLFREE es
call XMLREMOVENODE e
after = XMLNODESETITEM(s, 1)
call eq 'the item still reads', XMLNODECONTENT(after), 'urn:q'
call raises 'no node to add, taken before', "XMLNODESETADD(, before)"
call raises 'no node to add, taken after', "XMLNODESETADD(, after)"
call XMLFREE s
call XMLFREEDOC doc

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

caught:
  conds = conds || condition('C')
  return

/* the new set of the one node, or "refused" when the call raises error 40 */
added:
  signal on syntax name added_refused
  zq_set = XMLNODESETADD(, arg(1))
  signal off syntax
  return zq_set
added_refused:
  signal off syntax
  return 'refused'
