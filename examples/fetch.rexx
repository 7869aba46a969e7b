/* fetch.rexx - start a small web server on this machine, fetch the      */
/* catalog from it, parse the text, post an order back, and fetch the    */
/* catalog again over HTTPS.                                             */
/* Usage: regina fetch.rexx                                              */
if RxFuncAdd('XMLLOADFUNCS', 'zarquil', 'XMLLOADFUNCS') \= 0 then
  if RxFuncQuery('XMLLOADFUNCS') then do; say 'zarquil cannot be loaded'; exit 1; end
call XMLLOADFUNCS
parse source . . me
folder = left(me, lastpos('/', me))

/* The server: serve.py beside this program, on a free port of 127.0.0.1. */
portfile = 'fetch-port.' || time('S')
call value 'no_proxy', '*', 'ENVIRONMENT'    /* the request stays on this machine */
address system 'python3' folder'serve.py' portfile '30 >/dev/null 2>&1 &'
do 100 while stream(portfile, 'c', 'query exists') == ''
  address system 'sleep 0.1'
end
parse value linein(portfile) with port tlsport cafile .
call stream portfile, 'c', 'close'
address system 'rm -f' portfile
base = 'http://127.0.0.1:'port

/* GET: the body comes back as text, its content type in a variable. */
text = XMLGET(base'/catalog.xml', 'type')
if type == 'Error' then do
  say 'no connection:' XMLERROR()
  exit 1
end
say 'fetched' length(text) 'bytes of' type
doc = XMLPARSEXML(, text)
call XMLEXPANDNODE 'd.', doc
call XMLEXPANDNODE 'r.', d.CHILDREN
say 'root element:' r.NAME
call XMLFREEDOC doc

/* A name that is not there: the server's error page is a body too. */
say 'missing page:' left(space(translate(XMLGET(base'/no-such.xml'), '  ', '0d0a'x)), 40) '...'

/* POST: an XML order, with its content type and an extra header. */
order = '<order><item ref="i1" qty="2"/></order>'
say 'answer:' strip(XMLPOST(base'/orders', order, 'text/xml', 'X-Client: fetch.rexx' || '0d0a'x, 'type'), 'T', '0a'x)

/* HTTPS: the server's certificate is checked; this one is signed by the  */
/* example's own throwaway authority, so the check is told to trust it.   */
if tlsport > 0 then do
  call value 'CURL_CA_BUNDLE', cafile, 'ENVIRONMENT'
  secure = 'https://127.0.0.1:'tlsport
  text = XMLGET(secure'/catalog.xml', 'type')
  if type == 'Error' then say 'over https:' XMLERROR()
  else say 'over https: fetched' length(text) 'bytes of' type', the certificate checked'
  /* Any function that takes a URL loads https through the same client. */
  doc = XMLPARSEXML(secure'/catalog.xml')
  call XMLEXPANDNODE 'd.', doc
  call XMLEXPANDNODE 'r.', d.CHILDREN
  say 'parsed from https: root element' r.NAME
  call XMLFREEDOC doc
end
else say 'over https: skipped (no openssl to make a certificate with)'

call XMLGET base'/stop'
exit 0
