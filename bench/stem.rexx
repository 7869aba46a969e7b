/* stem.rexx FILE [ROUNDS]: the values of 100,000 nodes of FILE into a     */
/* stem, by XMLFINDSTEM in one call and by XMLFINDNODE with a loop of       */
/* XMLNODESETITEM and XMLNODECONTENT, alternated ROUNDS times (default 5)  */
/* on one parsed document, each into a stem dropped beforehand; and the    */
/* evaluation alone (XMLFINDNODE, XMLFREE), which both include. Prints     */
/* each timing in ms and checks that the two give the same values.         */
parse arg file rounds .
if rounds = '' then rounds = 5
call RxFuncAdd 'XMLLOADFUNCS', 'zarquil', 'XMLLOADFUNCS'
call XMLLOADFUNCS
doc = XMLPARSEXML(file)
expr = '(//tag)[position() <= 100000]'
do r = 1 to rounds
  drop v. w.
  call time 'R'
  call XMLFREE XMLFINDNODE(expr, doc)
  evaluation = time('R')
  n = XMLFINDSTEM('v.', expr, doc)
  stem = time('R')
  set = XMLFINDNODE(expr, doc)
  do i = 1 to XMLNODESETCOUNT(set)
    w.i = XMLNODECONTENT(XMLNODESETITEM(set, i))
  end
  w.0 = i - 1
  call XMLFREE set
  loop = time('E')
  say 'round' r': nodes' n 'evaluation' ms(evaluation) 'ms stem' ms(stem) 'ms loop' ms(loop) 'ms'
end
if n \= 100000 | w.0 \= n | v.n \== w.n | v.1 \== w.1 then do; say 'the two differ'; exit 3; end
call XMLFREEDOC doc
exit 0
ms: return format(arg(1) * 1000, , 1)
