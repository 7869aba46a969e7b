/* edit_ops.rexx MODE FILE|N: one editing workload, timed in the program  */
/* (the parse and the set-up are not); prints the seconds on stdout.      */
/* Driven by edits.py, beside edit_ops.py, which does the same in lxml.   */
/*   remove FILE N  the first N items of FILE removed one call each       */
/*   move FILE      every item of FILE moved one call each under the root */
/*                  of a new document                                      */
/*   root FILE      the root of FILE moved under that of a new document   */
/*   build N        N elements with text made under one root             */
parse arg mode arg1 arg2 .
call RxFuncAdd 'XMLLOADFUNCS', 'zarquil', 'XMLLOADFUNCS'
call XMLLOADFUNCS
if mode == 'build' then do
  d = XMLNEWDOC(); root = XMLADDELEMENT(d, 'catalog')
  call time 'R'
  do i = 1 to arg1
    call XMLADDELEMENT root, 'item', 'text' i
  end
  say format(time('E'), , 4)
  exit 0
end
src = XMLPARSEXML(arg1)
if src == '0' then do; say XMLERROR(); exit 1; end
call XMLEXPANDNODE 'n.', src
select
  when mode == 'remove' then do
    n = XMLFINDSTEM('h.', '/catalog/item[position() <=' arg2']', src, , 'H')
    call time 'R'
    do i = 1 to n
      call XMLREMOVENODE h.i
    end
  end
  when mode == 'move' then do
    n = XMLFINDSTEM('h.', '/catalog/item', src, , 'H')
    d = XMLNEWDOC(); r = XMLADDELEMENT(d, 'moved')
    call time 'R'
    do i = 1 to n
      call XMLADDNODE r, h.i
    end
  end
  when mode == 'root' then do
    d = XMLNEWDOC(); r = XMLADDELEMENT(d, 'r')
    call time 'R'
    call XMLADDNODE r, n.CHILDREN
  end
end
say format(time('E'), , 4)
exit 0
