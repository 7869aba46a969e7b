/* read.rexx FILE [MODE]: the streaming reader over FILE. Driven by       */
/* read.py.                                                               */
/*   MODE records  every item as a record, string(@id) of each by XPath,  */
/*                 then the record freed (default)                         */
/*        nodes    XMLREADNODE over every node                             */
/* Prints the count and the summed id length on stdout (as read_lxml.py   */
/* does), the loop time on stderr.                                         */
parse arg file mode .
if mode = '' then mode = 'records'
call RxFuncAdd 'XMLLOADFUNCS', 'zarquil', 'XMLLOADFUNCS'
call XMLLOADFUNCS
r = XMLOPENREADER(file)
if r == '0' then do; say XMLERROR(); exit 1; end
count = 0; chars = 0
call time 'R'
if mode == 'records' then do forever
  rec = XMLREADRECORD(r, 'item')
  if rec == '0' | rec == '-1' then leave
  chars = chars + length(XMLEVALEXPRESSION('string(/item/@id)', rec))
  call XMLFREEDOC rec
  count = count + 1
end
else do forever
  rec = XMLREADNODE(r, 'n.')
  if rec \== '1' then leave
  count = count + 1
end
t = time('E')
if rec == '-1' then do; say XMLERROR(); exit 1; end
call XMLCLOSEREADER r
say mode'='count 'chars='chars
call lineout 'stderr', 'zarquil read' mode':' count 'in' format(t, , 3) 's =' format(1e6 * t / max(count, 1), , 3) 'us each'
exit 0
