/* bigresult.rexx N: the seconds a function takes to hand a result of N   */
/* bytes to the program, made as it is returned (BIGRESULT, bigresult.c): */
/* what XMLGET of a body that long costs at least. Driven by fetch.py.    */
parse arg n .
call RxFuncAdd 'BIGRESULT', 'bigresult', 'BIGRESULT'
call time 'R'
body = BIGRESULT(n)
e = time('E')
if length(body) \= n then exit 1
say e
exit 0
