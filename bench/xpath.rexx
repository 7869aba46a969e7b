/* xpath.rexx FILE [Q] [MODE]: many small XPath queries from REXX on one    */
/* parsed document, the workload of the shared lxml_queries.py peer: Q      */
/* evaluations (default 10,000) of string(/catalog/item[N]/name), N =       */
/* 1 + (i * 7919) mod items.                                                */
/*   MODE text      a new expression text each time (default)              */
/*        compiled  one compiled expression reading the REXX variable n:   */
/*                  string(/catalog/item[number($n)]/name), since a REXX    */
/*                  variable is always an XPath string                      */
/*        func      once: count(/catalog/item[label(string(name)) != ""]), */
/*                  the REXX function program label (on REGINA_MACROS)      */
/*                  called once per item; Q is ignored                       */
/*        nofunc    the same count with concat in place of label: the base  */
/* Prints queries, result bytes and the last result on stdout (as the peer  */
/* does), the loop time on stderr.                                          */
parse arg file q mode .
if q = '' then q = 10000
if mode = '' then mode = 'text'
call RxFuncAdd 'XMLLOADFUNCS', 'zarquil', 'XMLLOADFUNCS'
call XMLLOADFUNCS
doc = XMLPARSEXML(file)
if doc == '0' then do; say 'parse failed:' XMLERROR(); exit 1; end
call XMLSETCONTEXT '', doc
items = XMLEVALEXPRESSION('count(/catalog/item)')
chars = 0; last = ''
select
  when mode == 'text' then do
    call time 'R'
    do i = 1 to q
      last = XMLEVALEXPRESSION('string(/catalog/item['1 + (i * 7919) // items']/name)')
      chars = chars + length(last)
    end
    e = time('E')
  end
  when mode == 'compiled' then do
    find = XMLCOMPILEEXPRESSION('string(/catalog/item[number($n)]/name)')
    call time 'R'
    do i = 1 to q
      n = 1 + (i * 7919) // items
      last = XMLEVALEXPRESSION(find)
      chars = chars + length(last)
    end
    e = time('E')
    call XMLFREEEXPRESSION find
  end
  when mode == 'func' | mode == 'nofunc' then do
    if mode == 'func' then test = 'label(string(name))'
    else test = 'concat("[", string(name), "]")'
    q = items
    call time 'R'
    last = XMLEVALEXPRESSION('count(/catalog/item[' || test || ' != ""])')
    e = time('E')
    chars = length(last)
  end
  otherwise say 'unknown mode' mode; exit 2
end
say 'queries='q 'chars='chars 'last='last
call lineout 'stderr', 'zarquil' mode 'queries:' q 'in' format(e,,4) 's =' format(e / q * 1000000,,2) 'us/query'
call XMLFREEDOC doc
exit 0
