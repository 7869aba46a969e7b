/* parse.rexx FILE [ROUNDS] [LETTERS]: parse FILE with XMLPARSEXML,   */
/* with the option LETTERS (none by default), and free it, ROUNDS     */
/* times (default 1). Driven by parse.py.                             */
parse arg file rounds letters .
if rounds = '' then rounds = 1
call RxFuncAdd 'XMLLOADFUNCS', 'zarquil', 'XMLLOADFUNCS'
call XMLLOADFUNCS
do rounds
  doc = XMLPARSEXML(file, , letters)
  if doc == '0' then do
    say XMLERROR()
    exit 1
  end
  call XMLFREEDOC doc
end
exit 0
