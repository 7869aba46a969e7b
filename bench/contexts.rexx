/* contexts.rexx FILE N MODE: the first N items of FILE read as records, */
/* each queried through a context of its own (XMLNEWCONTEXT) and freed;  */
/* MODE free frees each context with its record, forget never frees one.*/
/* Prints the loop's seconds on stdout. Driven by edits.py.              */
parse arg file n mode .
call RxFuncAdd 'XMLLOADFUNCS', 'zarquil', 'XMLLOADFUNCS'
call XMLLOADFUNCS
r = XMLOPENREADER(file)
chars = 0
call time 'R'
do i = 1 to n
  rec = XMLREADRECORD(r, 'item')
  if rec == '0' | rec == '-1' then leave
  ctx = XMLNEWCONTEXT(rec)
  chars = chars + length(XMLEVALEXPRESSION('string(/item/@id)', , ctx))
  if mode == 'free' then call XMLFREECONTEXT ctx
  call XMLFREEDOC rec
end
say format(time('E'), , 4)
call XMLCLOSEREADER r
exit 0
