/* fetch.rexx URL ROUNDS: XMLGET of URL ROUNDS times; prints the seconds */
/* of each GET on one line. Driven by fetch.py.                          */
parse arg url rounds expected .
call RxFuncAdd 'XMLLOADFUNCS', 'zarquil', 'XMLLOADFUNCS'
call XMLLOADFUNCS
times = ''
do rounds
  call time 'R'
  body = XMLGET(url)
  times = times time('E')
  if length(body) \= expected then do
    say 'got' length(body) 'bytes, expected' expected
    exit 1
  end
end
say strip(times)
exit 0
