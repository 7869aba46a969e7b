/* XPath answered by REXX: variables, REXX function programs (found through */
/* REGINA_MACROS, which is this scratch folder), calls that nest, and the   */
/* XPATH environment; what a function program may not change in the        */
/* evaluation that runs it (its nodes, its prefixes); endless recursion.    */
call zq_load

/* Function programs, one file each, named after the XPath function. */
call program 'total', 'parse arg a, b', 'return a + 4'
call program 'args', 'r = arg()', 'do i = 1 to arg(); r = r"|"arg(i); end', 'return r'
call program 'nothing', 'exit'
call program 'fails', 'x = 1 + "a"', 'return x'
call program 'broken', 'say "unterminated'
/* a node set arrives as a handle; it is queued for the caller to check   */
call program 'first', 'parse arg set', 'n = XMLNODESETCOUNT(set)', ,
  'call XMLEXPANDNODE "e.", XMLNODESETITEM(set, 1)', 'queue set', 'return n e.NAME'
/* evaluates relative to the node the calling predicate is testing        */
call program 'big', 'address XPATH "number(@id) > 1"', 'return rc'
/* nests: an XPATH command, node expansion, a parse and an evaluation    */
call program 'nest', 'address XPATH "name()"', 'name = rc', 'address XPATH "."', 'set = rc', ,
  'call XMLEXPANDNODE "e.", XMLNODESETITEM(set, 1)', 'call XMLFREE set', ,
  'd = XMLPARSEXML(, "<n><m>" || e.A.ID || "</m></n>")', ,
  'v = XMLEVALEXPRESSION("string(/n/m)", d)', 'w = XMLEVALEXPRESSION("count(//m)", d)', ,
  'call XMLFREEDOC d', 'return name || v || w'
/* its own variables, not the caller's                                  */
call program 'own', 'y = "inner"', 'address XPATH "string($y)"', 'return rc'
/* tries to free what the running evaluation stands on                  */
call program 'spoil', 'signal on syntax', 'address XPATH "/"', 'set = rc', ,
  'doc = XMLNODESETITEM(set, 1)', 'call XMLFREE set', 'parse pull expr', 'r = ""', ,
  'r = r try("XMLFREECONTEXT()")', 'r = r try("XMLFREEDOC(doc)")', 'r = r try("XMLREMOVENODE(doc)")', ,
  'r = r try("XMLREMOVECONTENT(doc)")', 'r = r try("XMLFREEEXPRESSION(expr)")', 'return strip(r)', ,
  'try: signal on syntax name refused', 'interpret "x =" arg(1)', 'return "done"', ,
  'refused: return "refused"', 'syntax: return "syntax" rc'

/* points the global context at a node of its own and removes that node   */
call program 'stray', 'd = XMLPARSEXML(, "<o><p/></o>")', 's = XMLFINDNODE("//p", d)', ,
  'p = XMLNODESETITEM(s, 1)', 'call XMLFREE s', 'call XMLSETCONTEXT "", p', 'call XMLREMOVENODE p', ,
  'address XPATH "name()"', 'r = rc', 'call XMLFREEDOC d', 'return r'

doc = XMLPARSEXML(, '<shop xmlns:k="urn:k"><a id="1">x</a><a id="2">y</a><k:b/><a id="3">z</a></shop>')

/* ---- variables ---------------------------------------------------------- */
x = 3
call eq 'variable', XMLEVALEXPRESSION('$x + 1', doc), 4
call eq 'any case', XMLEVALEXPRESSION('$X * 2'), 6
list.2 = 'two'; i = 2
call eq 'compound name, tail substituted', XMLEVALEXPRESSION('$list.i'), 'two'
drop nope
call eq 'unset: the name, as REXX gives it', XMLEVALEXPRESSION('$nope'), 'NOPE'
s = 'a'
call eq 'a variable as a string', XMLEVALEXPRESSION('count(//*[name() = $s])'), 3
ctx = XMLNEWCONTEXT(doc)
call eq 'variables in a new context', XMLEVALEXPRESSION('$x', '', ctx), 3
y = 'outer'
call eq 'a function program reads its own', XMLEVALEXPRESSION('own()'), 'inner'
call eq 'each program its own, in one evaluation', XMLEVALEXPRESSION('concat($y, own(), $y)'), 'outerinnerouter'

/* ---- function programs -------------------------------------------------- */
call eq 'program result', XMLEVALEXPRESSION("total(1, 'a')"), 5
call eq 'result as a number', XMLEVALEXPRESSION("total(1, 'a') + 1"), 6
call eq 'string, number, boolean arguments', XMLEVALEXPRESSION('args("s", 2.5, 1 = 1, 7 div 0)'), '4|s|2.5|true|Infinity'
call eq 'no arguments', XMLEVALEXPRESSION('args()'), 0
call eq 'no value returned', XMLEVALEXPRESSION('concat("[", nothing(), "]")'), '[]'
call eq 'prefix goes to a built-in', XMLSETCONTEXT('', doc, 'p=urn:p'), 1
call eq 'p:count is count', XMLEVALEXPRESSION('p:count(//a)'), 3
call eq 'p:total is the program', XMLEVALEXPRESSION('p:total(2)'), 6
call eq 'new context: no programs', XMLEVALEXPRESSION('total(1)', '', ctx), ''
call ok 'an XPath error', pos('Unregistered function', XMLERROR()) > 0
ce = XMLCOMPILEEXPRESSION('total(1)')
call eq 'compiled, in the global context', XMLEVALEXPRESSION(ce), 5
call eq 'the same compiled one in a new context: no programs either', XMLEVALEXPRESSION(ce, '', ctx), ''
call ok 'an XPath error again', pos('Unregistered function', XMLERROR()) > 0
call XMLFREEEXPRESSION ce

/* A node-set argument: a handle the program may use, valid afterwards. */
call eq 'node set argument', XMLEVALEXPRESSION('first(//a)'), '3 a'
parse pull set
call eq 'still a set after the call', XMLNODESETCOUNT(set), 3
call eq 'freed by XMLFREE', XMLFREE(set), ''
call raises 'then refused', "XMLNODESETCOUNT(set)"

/* Failing programs fail the evaluation, and the caller goes on. */
/* program   XPath error word                                           */
cases = 'fails(1)|broken()|missing(1)'
do while cases \= ''
  parse var cases call1 '|' cases
  name = left(call1, pos('(', call1) - 1)
  call eq call1 'gives empty', XMLEVALEXPRESSION(call1), ''
  msg = XMLERROR()
  call ok call1 'reported', pos('evaluating external function' name, msg) > 0
  call eq call1 'finds nothing', XMLFINDNODE('//a[' call1 ']', doc), '0'
  call ok call1 'reported again', XMLERROR() \== ''
end
call eq 'missing program error code', XMLEVALEXPRESSION('missing()'), ''
call ok 'code -3 and unknown function', pos('Error -3 evaluating external function missing', XMLERROR()) > 0
call eq 'calling program goes on', XMLEVALEXPRESSION('total(0)'), 4

/* Relative to the node a predicate is testing. */
big = XMLFINDNODE('//a[big() = "true"]', doc)
call eq 'predicate by a program', XMLNODESETCOUNT(big), 2
call XMLEXPANDNODE 'n.', XMLNODESETITEM(big, 1)
call eq 'its first', n.A.ID, 2
call XMLFREE big
call eq 'global context back at its node', XMLEVALEXPRESSION('name(*)'), 'shop'

/* Nested calls: XPATH, expansion, parse and evaluation inside one. */
call XMLEXPANDNODE 'o.', doc
nested = XMLEVALEXPRESSION('concat(string(//a[nest() = "a11"]/@id), "/", string(//a[3]/@id))', doc)
call eq 'nested work', nested, '1/3'
call eq 'caller''s stem untouched', o.TYPE, 'DOCUMENT_NODE'
found = XMLFINDNODE('//a[nest() = "a21" or nest() = "a31"]', doc)
call eq 'nested per node', XMLNODESETCOUNT(found), 2
call XMLFREE found

call eq 'a removed node is not evaluated at, also inside', XMLEVALEXPRESSION('stray()', doc), 0
call ok 'said so', pos('XPath context node was freed', XMLERROR()) > 0
call eq 'and the context is back', XMLEVALEXPRESSION('name(*)'), 'shop'

/* What a running evaluation uses cannot be freed from inside it. */
e = XMLCOMPILEEXPRESSION('spoil()')
queue e
call eq 'all refused', XMLEVALEXPRESSION(e, doc), 'refused refused refused refused refused'
call eq 'document intact', XMLEVALEXPRESSION('count(//a)', doc), 3
call XMLFREEEXPRESSION e

/* ---- the XPATH environment ---------------------------------------------- */
address XPATH '1 = 1'
call eq 'RC true', rc, 'true'
address XPATH 'count(//a) + $x'
call eq 'RC number', rc, 6
address XPATH '//a'
call eq 'RC a handle', length(rc), 8
call eq 'a node set', XMLNODESETCOUNT(rc), 3
call XMLFREE rc
address XPATH 'concat(' || copies('"0123456789", ', 29) || '"!")'
call eq 'long RC', rc, copies('0123456789', 29)'!'
conds = ''
call on error name caught
address XPATH '//a['
call eq 'syntax error RC', rc, 0
call eq 'ERROR raised', conds, 'ERROR'
call ok 'message', pos('Invalid', XMLERROR()) > 0
conds = ''
call XMLFREECONTEXT
address XPATH '1 = 1'
call eq 'no global context: RC 0', rc, 0
call eq 'no global context: ERROR', conds, 'ERROR'
call ok 'no global context: said', pos('XPATH: there is no global context', XMLERROR()) > 0
call off error
call eq 'unloaded', XMLDROPFUNCS(), 0
address XPATH '1 = 1'
call ok 'XPATH gone after unload', rc \== 'true'
call eq 'loaded again', XMLLOADFUNCS(), 0

call XMLFREECONTEXT ctx
call XMLFREEDOC doc
call eq 'no messages left', XMLERROR(), ''

/* The program gets a call to make on `n`, the node the predicate tests   */
/* (`d2` is a second document of its own), and returns the call's result. */
call program 'edit', 'parse arg cmd', 'address XPATH "."', 's = rc', 'n = XMLNODESETITEM(s, 1)', ,
  'call XMLFREE s', 'd2 = XMLNEWDOC()', 'signal on syntax', 'interpret "r =" cmd', 'call XMLFREEDOC d2', 'return r', ,
  'syntax: call XMLFREEDOC d2; return "refused"'
/* a new value for the attribute whose text the evaluation stands on     */
call program 'revalue', 'address XPATH "."', 's = rc', 'call XMLEXPANDNODE "t.", XMLNODESETITEM(s, 1)', ,
  'call XMLFREE s', 'call XMLEXPANDNODE "a.", t.parent', 'signal on syntax', ,
  'return XMLADDATTRIBUTE(a.parent, "id", "new")', 'syntax: return "refused"'
/* binds again a prefix the running evaluation has looked up             */
call program 'rebind', 'address XPATH "."', 's = rc', 'n = XMLNODESETITEM(s, 1)', 'call XMLFREE s', ,
  'signal on syntax', 'call XMLSETCONTEXT "", n, "p=urn:other"', 'return "rebound"', 'syntax: return "refused"'

/* Edits that would free a node of the evaluated document, or move one  */
/* out of it, are refused (error 40 with a reason); the tree stays as it */
/* was.                                                                   */
edits = "XMLADDELEMENT(n, 'z', , 'R')|XMLADDTEXT(n, 'z', 'R')|XMLADDNODE(d2, n)"
doc = XMLPARSEXML(, '<r><a/></r>')
call eq 'a node taking its own place stays', XMLEVALEXPRESSION('count(//a[edit("XMLADDNODE(n, n, ''R'') == n")])', doc), 1
call XMLFREEDOC doc
do while edits \= ''
  parse var edits cmd '|' edits
  doc = XMLPARSEXML(, '<r><a>1</a><a>2</a></r>')
  call eq 'refused inside an evaluation:' cmd, XMLEVALEXPRESSION('string(//a[edit("'cmd'") = "refused"])', doc), 1
  call ok 'with a reason:' cmd, pos('running XPath evaluation', XMLERROR()) > 0
  call eq 'tree unchanged:' cmd, body(doc), '<r><a>1</a><a>2</a></r>'
  call XMLFREEDOC doc
end
doc = XMLPARSEXML(, '<r><a id="old"/></r>')
set = XMLFINDNODE('//@id', doc)
call XMLEXPANDNODE 'at.', XMLNODESETITEM(set, 1)
call XMLFREE set
call eq 'an attribute value the evaluation stands on', XMLEVALEXPRESSION('concat(revalue(), .)', at.children), 'refusedold'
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
