/* XMLGET and XMLPOST against HTTP and FTP servers on the loopback        */
/* address (tests/tools/fetchserve.py): bodies, content types in the      */
/* named variable, URLs not recognised, a port nothing listens on, POST   */
/* bodies, types and headers, and a server that hangs up mid-upload.      */
call zq_load
nl = '0a'x; crlf = '0d0a'x
/* No request may leave the loopback address through a proxy. */
do i = 1 to 4
  call value word('http_proxy HTTP_PROXY ftp_proxy FTP_PROXY', i), '', 'ENVIRONMENT'
end
call value 'no_proxy', '*', 'ENVIRONMENT'

info = 'servers.info'
/* The servers run outside the sanitizers the interpreter may be under. */
address system 'env -u LD_PRELOAD /usr/bin/python3' value('ZQ_TOOLS', , 'ENVIRONMENT')'/fetchserve.py' ,
  fixture('') info '300 >/dev/null 2>&1 &'
do i = 1 to 200 while stream(info, 'c', 'query exists') == ''
  address system 'sleep 0.1'
end
parse value linein(info) with hport fport dport pid .
call stream info, 'c', 'close'
call ok 'servers started', datatype(hport, 'W') & datatype(fport, 'W') & datatype(pid, 'W')
http = 'http://127.0.0.1:'hport
ftp = 'ftp://127.0.0.1:'fport
pattern = '0123456789' || xrange('a', 'z') || xrange('A', 'Z') || nl

/* ---- GET over HTTP ------------------------------------------------------ */
b = XMLGET(http'/bytes/10000', 'ct')
call eq 'a body of 10,000 bytes comes back whole', b == left(copies(pattern, 159), 10000), 1
call eq 'its content type', ct, 'text/plain; charset=utf-8'
ct = 'kept'
call eq 'without the variable: the body', length(XMLGET(http'/bytes/10000')), 10000
call eq 'and no variable touched', ct, 'kept'
b = XMLGET(http'/bytes/1000000', 'ct')
call eq 'a body of 1,000,000 bytes', b == left(copies(pattern, 15874), 1000000), 1
call eq 'a body shorter than announced, as it came', XMLGET(http'/short') == left(copies(pattern, 16), 1000), 1
call eq 'an empty body', XMLGET(http'/empty', 'ct') ct, ' text/plain'
call eq 'a body without a type', XMLGET(http'/untyped', 'ct'), 'no type here'
call eq 'drops the variable', symbol('ct'), 'LIT'
call ok 'an error page is a body', pos('not here', XMLGET(http'/missing', 'ct')) > 0 & ct == 'text/html'
/* The variable is a REXX symbol when set and when dropped. */
i = 3; r.3 = 'old'
call XMLGET http'/empty', 'r.i'
call eq 'a compound variable set', r.3, 'text/plain'
call XMLGET http'/untyped', 'r.i'
call eq 'the same compound variable dropped', symbol('r.3'), 'LIT'
d = XMLPARSEXML(, XMLGET(http'/page.xml'))
call eq 'a fetched body parses', body(d), '<page><title>over HTTP</title></page>'
call XMLFREEDOC d

/* ---- GET over FTP --------------------------------------------------------- */
ct = 'x'
f = XMLGET(ftp'/catalog-dtd.xml', 'ct')
call eq 'a file over FTP', f == readfile(fixture('catalog-dtd.xml')), 1
call eq 'has no content type', symbol('ct'), 'LIT'
call eq 'without the variable', length(XMLGET(ftp'/order.xsd')), length(readfile(fixture('order.xsd')))
call eq 'a missing FTP file', XMLGET(ftp'/no-such.xml', 'ct') ct, ' Error'

/* ---- URLs not recognised: no request, the variable dropped ---------------- */
notUrls = 'HTTP://127.0.0.1:'hport'/empty|Http://127.0.0.1:'hport'/empty|FTP://127.0.0.1:'fport'/order.xsd' ,
  '|'fixture('order.xml')'|http:|ftp:|https'
do while notUrls \= ''
  parse var notUrls url '|' notUrls
  ct = 'x'
  call eq 'not fetched:' url, XMLGET(url, 'ct') symbol('ct'), ' LIT'
end
call eq 'nothing to report for them', XMLERROR(), ''

/* ---- no connection --------------------------------------------------------- */
dead = 'http://127.0.0.1:'dport'/'
call eq 'GET from a port nothing listens on', XMLGET(dead, 'ct') ct, ' Error'
call eq 'POST to it', XMLPOST(dead, 'a=1', , , 'ct') ct, ' Error'
call eq 'FTP from it', XMLGET('ftp://127.0.0.1:'dport'/x', 'ct') ct, ' Error'
call ok 'the client''s messages', XMLERROR() \== ''

/* ---- POST ------------------------------------------------------------------- */
echo = http'/echo'
call eq 'the default type', XMLPOST(echo, 'a=1&b=2', , , 'ct'),,
  'method: POST'nl'type: application/x-www-form-urlencoded'nl'length: 7'nl'x-extra: (none)'nl'body:'nl'a=1&b=2'
call eq 'the response''s type', ct, 'text/plain; charset=echo'
r = XMLPOST(echo, '<a/>', 'text/xml')
call ok 'a given type', pos(nl'type: text/xml'nl, r) > 0 & right(r, 5) == nl'<a/>'
call ok 'an empty type keeps the default', pos('type: application/x-www-form-urlencoded', XMLPOST(echo, 'x', '')) > 0
r = XMLPOST(echo, 'x', , 'X-Extra: yes' || crlf)
call ok 'extra headers', pos(nl'x-extra: yes'nl, r) > 0
call ok 'no body', pos(nl'length: 0'nl'x-extra: (none)'nl'body:'nl, XMLPOST(echo) || nl) > 0
call ok 'no body, a variable', XMLPOST(echo, , , , 'ct') \== '' & ct == 'text/plain; charset=echo'
binary = xrange('00'x, 'ff'x) || copies('z', 70000)
r = XMLPOST(echo, binary, 'application/octet-stream')
call ok 'every byte sent and the long answer back', right(r, length(binary)) == binary ,
  & pos(nl'length: 70256'nl, r) > 0
/* A server that hangs up while a long body is still being sent: the */
/* interpreter must not be ended by SIGPIPE.                        */
call XMLPOST http'/hangup', copies('x', 8000000), , , 'ct'
call ok 'survived a server hanging up', ct == 'Error' | symbol('ct') == 'LIT'
call XMLERROR
call eq 'and fetches again', length(XMLGET(http'/bytes/100')), 100

/* ---- refused calls ------------------------------------------------------------ */
call raisesall 'XMLGET()|XMLGET(http, "v", 1)|XMLPOST()|XMLPOST(echo, 1, 2, 3, "v", 6)'

call XMLGET http'/stop'
exit report()
