/* Servers that misbehave (tests/tools/netserve.py): each request fails  */
/* within its bound with "Error", no body and a message, never hanging   */
/* or taking memory without end. The bounds are lowered through          */
/* ZARQUIL_FETCH_LIMITS so that the suite does not wait a minute each.   */
call zq_load
parse value netserve() with hport sport . . silentport floodport pid .
call ok 'servers started', datatype(floodport, 'W') & datatype(pid, 'W')
call value 'SSL_CERT_FILE', directory()'/certs/ca.pem', 'ENVIRONMENT'
call value 'CURL_CA_BUNDLE', '', 'ENVIRONMENT'
http = 'http://127.0.0.1:'hport
https = 'https://127.0.0.1:'sport

call value 'ZARQUIL_FETCH_LIMITS', 'connect=2 stall=2 body=1000000', 'ENVIRONMENT'
/* label | URL | what the message says; each fails in under 15 seconds */
/* (under valgrind too), where the lowered bounds allow 2 and more.    */
rows = 'a drip of a byte a second|'http'/drip|too slow' ,
  '~a drip over TLS|'https'/drip|too slow' ,
  '~an FTP server that never greets|ftp://127.0.0.1:'silentport'/x|at most 2 s to connect' ,
  '~an FTP greeting without end|ftp://127.0.0.1:'floodport'/x|response headers' ,
  '~a compressed bomb|'http'/bomb/50000000|longer than 1000000 bytes' ,
  '~a body announced past the bound|'http'/bytes/1000001|longer than 1000000 bytes' ,
  '~a chunked body past the bound|'https'/chunked/3000000|longer than 1000000 bytes'
do while rows \= ''
  parse var rows label '|' url '|' text '~' rows
  ct = 'x'
  call time 'R'
  call eq label, XMLGET(url, 'ct') ct, ' Error'
  took = time('E')
  message = XMLERROR()
  call ok label': the message' message, pos(url, message) > 0 & pos(strip(text), message) > 0
  call ok label': within the bound ('took's)', took < 15
end
call eq 'a body at the bound comes whole', length(XMLGET(http'/bytes/1000000')), 1000000
call eq 'a compressed one too', length(XMLGET(http'/bomb/1000000')), 1000000
call XMLPOST http'/drip', 'x', , , 'ct'
call eq 'a POST answered by a drip', ct, 'Error'
call XMLERROR

/* The loaders are bound the same. */
call time 'R'
call eq 'a document that drips', XMLPARSEXML(http'/drip'), '0'
call ok 'fails within the bound', time('E') < 15 & pos('too slow', XMLERROR()) > 0
call eq 'a stylesheet that passes the bound', XMLPARSEXSLT(http'/bomb/50000000'), '0'
call ok 'fails with a message', pos('longer than 1000000 bytes', XMLERROR()) > 0

/* Only lower bounds are taken from the environment. */
call value 'ZARQUIL_FETCH_LIMITS', 'body=99999999999 connect=abc stall=-1', 'ENVIRONMENT'
call eq 'higher or malformed bounds leave the defaults', length(XMLGET(http'/bytes/3000000')), 3000000
call value 'ZARQUIL_FETCH_LIMITS', '', 'ENVIRONMENT'
call eq 'nothing to report', XMLERROR(), ''

call XMLGET http'/stop'
exit report()
