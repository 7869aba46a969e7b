/* Regression cases from a review: calls that a REXX function program, run */
/* from inside an evaluation, makes against what that evaluation holds;    */
/* removed nodes whose memory a new node takes; namespace items of removed */
/* elements; character references in element content; endless recursion. */
call zq_load

/* The program gets a call to make on `n`, the node the predicate tests   */
/* (`d2` is a second document of its own), and returns the call's result. */
call program 'edit', 'parse arg cmd', 'address XPATH "."', 's = rc', 'n = XMLNODESETITEM(s, 1)', ,
  'call XMLFREE s', 'd2 = XMLNEWDOC()', 'interpret "r =" cmd', 'call XMLFREEDOC d2', 'return r'
/* a new value for the attribute whose text the evaluation stands on     */
call program 'revalue', 'address XPATH "."', 's = rc', 'call XMLEXPANDNODE "t.", XMLNODESETITEM(s, 1)', ,
  'call XMLFREE s', 'call XMLEXPANDNODE "a.", t.parent', 'return XMLADDATTRIBUTE(a.parent, "id", "new")'
/* binds again a prefix the running evaluation has looked up             */
call program 'rebind', 'address XPATH "."', 's = rc', 'n = XMLNODESETITEM(s, 1)', 'call XMLFREE s', ,
  'signal on syntax', 'call XMLSETCONTEXT "", n, "p=urn:other"', 'return "rebound"', 'syntax: return "refused"'

/* Edits that would free a node of the evaluated document, or move one  */
/* out of it, are refused ("0" with a reason); the tree stays as it was. */
edits = "XMLADDELEMENT(n, 'z', , 'R')|XMLADDTEXT(n, 'z', 'R')|XMLADDNODE(d2, n)"
doc = XMLPARSEXML(, '<r><a/></r>')
call eq 'a node taking its own place stays', XMLEVALEXPRESSION('count(//a[edit("XMLADDNODE(n, n, ''R'') == n")])', doc), 1
call XMLFREEDOC doc
do while edits \= ''
  parse var edits cmd '|' edits
  doc = XMLPARSEXML(, '<r><a>1</a><a>2</a></r>')
  call eq 'refused inside an evaluation:' cmd, XMLEVALEXPRESSION('string(//a[edit("'cmd'") = "0"])', doc), 1
  call ok 'with a reason:' cmd, pos('running XPath evaluation', XMLERROR()) > 0
  call eq 'tree unchanged:' cmd, body(doc), '<r><a>1</a><a>2</a></r>'
  call XMLFREEDOC doc
end
doc = XMLPARSEXML(, '<r><a id="old"/></r>')
set = XMLFINDNODE('//@id', doc)
call XMLEXPANDNODE 'at.', XMLNODESETITEM(set, 1)
call XMLFREE set
call eq 'an attribute value the evaluation stands on', XMLEVALEXPRESSION('concat(revalue(), .)', at.children), '0old'
call eq 'attribute unchanged', body(doc), '<r><a id="old"/></r>'
call XMLFREEDOC doc

/* A prefix a running evaluation uses keeps its URI; a new one is fine. */
doc = XMLPARSEXML(, '<r xmlns:p="urn:p"><a><p:b/></a><a><p:b/></a><a><p:b/></a></r>')
call XMLSETCONTEXT '', doc, 'p=urn:p'
call eq 'prefix not bound anew', XMLEVALEXPRESSION('count(//a/p:b[rebind() = "refused"])', doc), 3
call eq 'the same URI again is no change', XMLSETCONTEXT('', doc, 'p=urn:p', 'q=urn:q'), 1
call eq 'bound anew outside an evaluation', XMLSETCONTEXT('', doc, 'p=urn:other'), 1
call eq 'and in effect', XMLEVALEXPRESSION('count(//p:b)', doc), 0
call XMLFREEDOC doc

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

/* Element content is markup: a character reference must name a character */
/* XML allows, or the saved document loses it.                            */
doc = XMLPARSEXML(, '<r/>')
rs = XMLFINDNODE('/r', doc)
r = XMLNODESETITEM(rs, 1)
call XMLFREE rs
refs = '&#1; &#0; &#xD800; &#xFFFE; &#x110000; &#99999999999; &#X41; &#; &#xg;'
do i = 1 to words(refs)
  call eq 'content refers to' word(refs, i), XMLADDELEMENT(r, 'x', 'a' || word(refs, i)), 0
  call ok 'with a reason:' word(refs, i), pos('XMLADDELEMENT: the text', XMLERROR()) > 0
end
call eq 'nothing added', body(doc), '<r/>'
call ok 'allowed ones are taken', XMLADDELEMENT(r, 'x', '&#65;&#x10FFFF;&#x9;') \== 0
call eq 'and saved', body(doc), '<r><x>A&#x10FFFF;' || '09'x || '</x></r>'
call XMLFREEDOC doc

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

/* A function program that recurses without end: the innermost run is   */
/* refused before the stack runs out, and the evaluations unwind.        */
call program 'endless', 'trace off', 'address XPATH "endless()"', 'return rc'
doc = XMLPARSEXML(, '<r/>')
call XMLERROR
call eq 'endless recursion ends', XMLEVALEXPRESSION('endless()', doc), 0
call ok 'with a message', pos('evaluating external function endless', XMLERROR()) > 0
call XMLFREEDOC doc

exit report()

caught:
  conds = conds || condition('C')
  return
