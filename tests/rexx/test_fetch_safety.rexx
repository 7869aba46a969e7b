/* The network client's manners (tests/tools/netserve.py): credentials   */
/* stay with the place first asked, passwords in URLs are never shown,    */
/* responses refused for their headers or their total time fail with a    */
/* message, and failures name the CA store checked or the proxy used.     */
call zq_load
nl = '0a'x; crlf = '0d0a'x
parse value netserve() with hport sport . selfport . . pid .
call ok 'servers started', datatype(selfport, 'W') & datatype(pid, 'W')
parse value serve('fetchserve.py', directory(), 60) with fhttp . dport .
ca = directory()'/certs/ca.pem'
call value 'SSL_CERT_FILE', ca, 'ENVIRONMENT'
call value 'CURL_CA_BUNDLE', '', 'ENVIRONMENT'
call value 'ZARQUIL_FETCH_LIMITS', '', 'ENVIRONMENT'
http = 'http://127.0.0.1:'hport
https = 'https://127.0.0.1:'sport

/* ---- redirects: credentials only to the place first asked ------------ */
headers = 'Authorization: Basic eHk6eg==' || crlf || 'Cookie: session=42' || crlf ,
  || 'Proxy-Authorization: Basic cDpx' || crlf || 'X-Keep: yes' || crlf
/* label | status | where to | credentials sent on */
rows = 'another host|307|http://localhost:'hport'/headers|0' ,
  '~another scheme and port|308|'https'/headers|0' ,
  '~another host, by a 302|302|http://localhost:'hport'/headers|0' ,
  '~the same place|307|'http'/headers|1'
do while rows \= ''
  parse var rows label '|' code '|' target '|' kept '~' rows
  r = nl || XMLPOST(http'/moved/'code'/'strip(target), 'the body', 'text/plain', headers, 'ct')
  call eq label': answered', ct, 'text/plain'
  do i = 1 to 3
    name = word('authorization cookie proxy-authorization', i)
    call eq label':' name, pos(nl || name':', r) > 0, strip(kept) == 1
  end
  call ok label': the other lines and the body go on', pos(nl'x-keep: yes'nl, r) > 0 & right(r, 14) == 'body:'nl'the body'
end
call eq 'nothing to report', XMLERROR(), ''

/* ---- no password shown ------------------------------------------------- */
secretUrl = 'http://alice:s3cr3t@127.0.0.1:'
/* label | call */
rows = 'a request that fails|XMLGET(secretUrl || dport"/x")' ,
  '~a redirect loop|XMLGET(secretUrl || hport"/hops/11")' ,
  '~a loader|XMLPARSEXML(secretUrl || hport"/nothing.xml")' ,
  '~libxml2''s own message|XMLPARSEXML(secretUrl || hport"/bytes/20")' ,
  '~a proxy''s password|XMLGET(http"/bytes/10", "ct")'
do while rows \= ''
  parse var rows label '|' expression '~' rows
  if pos('proxy', label) > 0 then do
    call value 'http_proxy', 'http://bob:pr0xy@127.0.0.1:'dport, 'ENVIRONMENT'
    call value 'no_proxy', '', 'ENVIRONMENT'
  end
  interpret 'ignored =' expression
  call value 'http_proxy', '', 'ENVIRONMENT'
  call value 'no_proxy', '*', 'ENVIRONMENT'
  message = XMLERROR()
  call ok label': no password' message, message \== '' & pos('s3cr3t', message) = 0 & pos('pr0xy', message) = 0 ,
    & pos('://***@127.0.0.1:', message) > 0
end
/* The url: line a named source is announced with. */
call program 'child', "call RxFuncAdd 'XMLLOADFUNCS', 'zarquil', 'XMLLOADFUNCS'", 'call XMLLOADFUNCS', ,
  "call XMLPARSEXML '"secretUrl || hport"/nothing.xml'"
address system interpreter() 'child'ext() '> child.out 2>&1'
call eq 'the url: line', linein('child.out'), 'url: http://***@127.0.0.1:'hport'/nothing.xml'
call stream 'child.out', 'c', 'close'

/* ---- headers and total time -------------------------------------------- */
call eq 'headers past the bound', XMLGET(http'/bigheaders/400000', 'ct') ct, ' Error'
call ok 'say so', pos('response headers or server replies pass 262144 bytes', XMLERROR()) > 0
d = XMLPARSEXML(, '<!DOCTYPE a SYSTEM "'http'/bigheaders/400000"><a/>', 'D')
call ok 'a DTD behind them is missing, and says so', d \== '0' & pos('response headers', XMLERROR()) > 0
call XMLFREEDOC d
call value 'ZARQUIL_FETCH_LIMITS', 'total=3', 'ENVIRONMENT'
call time 'R'
call eq 'a transfer that never ends', XMLGET(http'/trickle', 'ct') ct, ' Error'
took = time('E')
call ok 'ends within the bound ('took's)', took >= 2 & took < 15
call ok 'and says which', pos('a whole transfer takes at most 3 s', XMLERROR()) > 0
call value 'ZARQUIL_FETCH_LIMITS', '', 'ENVIRONMENT'

/* ---- which store, which proxy ------------------------------------------ */
call eq 'a certificate that does not verify', XMLGET('https://127.0.0.1:'selfport'/bytes/10', 'ct') ct, ' Error'
call ok 'names the bundle checked', pos('checked against the CA bundle' ca '(from SSL_CERT_FILE)', XMLERROR()) > 0
call value 'SSL_CERT_FILE', '', 'ENVIRONMENT'
call eq 'against the system''s store', XMLGET(https'/bytes/10', 'ct') ct, ' Error'
call ok 'names it', pos('checked against the CA', XMLERROR()) > 0
call value 'SSL_CERT_FILE', ca, 'ENVIRONMENT'
call value 'http_proxy', 'http://127.0.0.1:'dport, 'ENVIRONMENT'
call value 'no_proxy', '', 'ENVIRONMENT'
call eq 'a proxy that cannot be reached', XMLGET(http'/bytes/10', 'ct') ct, ' Error'
call ok 'says it was the proxy', pos('the proxy http://127.0.0.1:'dport' (from http_proxy) failed', XMLERROR()) > 0
call value 'http_proxy', '', 'ENVIRONMENT'
call value 'no_proxy', '*', 'ENVIRONMENT'
call eq 'and without it', XMLGET(http'/bytes/10'), '0123456789'

call XMLGET http'/stop'
call XMLGET 'http://127.0.0.1:'fhttp'/stop'
exit report()
