/* Moves the root element of a parsed document into a new document and
   prints the seconds the move took (needs node expansion to reach the root).
   regina edit_move.rexx FILE */
parse arg file
call RxFuncAdd 'XMLLOADFUNCS', 'zarquil', 'XMLLOADFUNCS'
call XMLLOADFUNCS
src = XMLPARSEXML(file)
call XMLEXPANDNODE 'n.', src
d = XMLNEWDOC(); r = XMLADDELEMENT(d, 'r')
call time 'R'
call XMLADDNODE r, n.CHILDREN
say format(time('E'), , 6)
call XMLFREEDOC src, d
