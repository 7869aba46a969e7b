/* HTTPS against loopback servers with throwaway certificates             */
/* (tests/tools/netserve.py): GET and POST, a long body to the byte, a    */
/* compressed body, every loader from https URLs (imports, includes and   */
/* document() too), redirects followed and refused, certificates that do  */
/* not verify, and REXX code in a stylesheet from the network refused.    */
call zq_load
nl = '0a'x; crlf = '0d0a'x
call value 'ZARQUIL_FETCH_LIMITS', '', 'ENVIRONMENT'

/* The documents the servers hand out: this test's own, in its folder. */
xsl = '<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"'
call write 'books.xml', '<books><book>Emma</book><book>Kim</book></books>'
call write 'extra.xml', '<extra>from document()</extra>'
call write 'base.xsl', xsl'><xsl:template match="book">[<xsl:value-of select="."/>]</xsl:template></xsl:stylesheet>'
call write 'main.xsl', xsl'><xsl:import href="base.xsl"/><xsl:output method="text"/>' ,
  '<xsl:template match="/"><xsl:apply-templates select="//book"/>' ,
  '<xsl:value-of select="document(''extra.xml'')/extra"/></xsl:template></xsl:stylesheet>'
xs = '<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">'
call write 'types.xsd', xs'<xs:simpleType name="qty"><xs:restriction base="xs:integer">' ,
  '<xs:maxInclusive value="9"/></xs:restriction></xs:simpleType></xs:schema>'
call write 'order.xsd', xs'<xs:include schemaLocation="types.xsd"/><xs:element name="order" type="qty"/></xs:schema>'
call write 'order.xml', '<order>7</order>'
call write 'bad-order.xml', '<order>12</order>'
call write 'latin.xml', '<a>'d2c(233)'</a>'
call write 'page.html', '<html><body><p>over <b>TLS</b></body></html>'
z = 'xmlns:z="urn://zarquil/xslt" xmlns:my="urn:my" extension-element-prefixes="z"'
call write 'fn.xsl', xsl z'><z:function name="my:twice">return arg(1) * 2</z:function>' ,
  '<xsl:template match="/"><xsl:value-of select="my:twice(21)"/></xsl:template></xsl:stylesheet>'
call write 'inline.xsl', xsl z'><z:rexx>call value "ZQ_RAN", "inline", "ENVIRONMENT"</z:rexx>' ,
  '<xsl:template match="/">inline</xsl:template></xsl:stylesheet>'
call write 'tmpl.xsl', xsl z'><xsl:template match="/"><z:template>return "template"</z:template>' ,
  '</xsl:template></xsl:stylesheet>'

parse value netserve() with hport sport wport selfport . . pid .
call ok 'servers started', datatype(sport, 'W') & datatype(pid, 'W')
ca = directory()'/certs/ca.pem'
call trust ca
http = 'http://127.0.0.1:'hport
https = 'https://127.0.0.1:'sport
files = https'/files/'
pattern = '0123456789' || xrange('a', 'z') || xrange('A', 'Z') || nl

/* ---- GET and POST ----------------------------------------------------- */
/* A body comes whole whether the server announces its length (the     */
/* block is made that long at once) or not (chunked: it grows as it     */
/* fills), compressed (announced shorter than it is decoded) or not.    */
/* path | bytes of the pattern (or the text) | content type              */
gzipped = copies('a text sent compressed, and read back as it was'nl, 100)
cases = '/bytes/3000000|3000000|text/plain; charset=utf-8#/chunked/3000000|3000000|text/plain' ,
  || '#/chunked/10|10|text/plain#/gzip|-|text/plain'
do while cases \= ''
  parse var cases path '|' bytes '|' type '#' cases
  b = XMLGET(https || path, 'ct')
  if bytes == '-' then want = gzipped
  else want = left(copies(pattern, bytes % 63 + 1), bytes)
  call eq 'GET' path': the body to the byte', b == want, 1
  call eq 'GET' path': its content type', ct, type
end
r = XMLPOST(https'/echo', '<a/>', 'text/xml', 'X-Extra: yes' || crlf, 'ct')
call eq 'POST: type, header and body', r, ,
  'method: POST'nl'type: text/xml'nl'length: 4'nl'x-extra: yes'nl'body:'nl'<a/>'
call eq 'the response''s type', ct, 'text/plain; charset=echo'
call ok 'POST without a body, the default type', ,
  pos('type: application/x-www-form-urlencoded'nl'length: 0', XMLPOST(https'/echo')) > 0
call eq 'nothing to report', XMLERROR(), ''
call eq 'no POST over ftp', XMLPOST('ftp://127.0.0.1:'hport'/x', 'a', , , 'ct') ct, ' Error'
call ok 'says so', pos('ftp', XMLERROR()) > 0

/* ---- every loader, from https URLs -------------------------------------- */
d = XMLPARSEXML(files'books.xml')
call eq 'XMLPARSEXML', body(d), '<books><book>Emma</book><book>Kim</book></books>'
/* A body that is gzip data is inflated as a gzip file is; one that does */
/* not inflate is no document, and says so.                               */
address system 'gzip -c books.xml > books.xml.gz'
call charout 'broken.xml.gz', '1f8b'x || copies('x', 40)
call charout 'broken.xml.gz'
g = XMLPARSEXML(files'books.xml.gz')
call eq 'XMLPARSEXML of a gzip body', body(g), body(d)
call XMLFREEDOC g
call eq 'gzip data that does not inflate', XMLPARSEXML(files'broken.xml.gz'), '0'
call ok 'says so', pos('does not inflate', XMLERROR()) > 0
h = XMLPARSEHTML(files'page.html')
call ok 'XMLPARSEHTML', pos('<p>over <b>TLS</b></p>', XMLSAVEDOC(, h)) > 0
call XMLFREEDOC h
s = XMLPARSEXSLT(files'main.xsl')
out = XMLAPPLYSTYLESHEET(s, d)
call eq 'XMLPARSEXSLT with an import and a document()', XMLSAVEDOC(, out, s), '[Emma][Kim]from document()'
call XMLFREEDOC out
call XMLFREESTYLESHEET s
out = XMLAPPLYSTYLESHEET(files'main.xsl', files'books.xml', 'u', 'u')
call ok 'XMLAPPLYSTYLESHEET of two URLs', out \== '0'
call XMLFREEDOC out, d
schema = XMLPARSESCHEMA(files'order.xsd')
o = XMLPARSEXML(files'order.xml')
call eq 'XMLPARSESCHEMA with an include, XMLVALIDATEDOC', XMLVALIDATEDOC(schema, o), 'OK'
call XMLFREEDOC o
call XMLFREESCHEMA schema
call eq 'XMLVALIDATEDOC of two URLs', XMLVALIDATEDOC(files'order.xsd', files'order.xml', 'u', 'u'), 'OK'
call ok 'the included type applies', XMLVALIDATEDOC(files'order.xsd', files'bad-order.xml', 'u', 'u') \== 'OK'
d = XMLPARSEXML(files'latin.xml?charset=ISO-8859-1')
call eq 'read in the charset of its XML content type', c2x(XMLNODECONTENT(d)), 'C3A9'
call XMLFREEDOC d
call XMLERROR
call eq 'a missing document', XMLPARSEXML(files'none.xml'), '0'
call ok 'says which', pos(files'none.xml', XMLERROR()) > 0
call eq 'no network with N', XMLPARSEXML(files'books.xml', , 'N'), '0'
call ok 'says so', pos('network', XMLERROR()) > 0

/* FTP loads through the same client (tests/tools/fetchserve.py serves it). */
parse value serve('fetchserve.py', fixture(''), 60) with fhttp fport .
ftp = 'ftp://127.0.0.1:'fport'/'
d = XMLPARSEXML(ftp'order.xml')
call ok 'a document over FTP', d \== '0' & XMLERROR() == ''
call XMLFREEDOC d
call eq 'a missing one', XMLPARSEXML(ftp'none.xml'), '0'
call ok 'with its message', pos(ftp'none.xml', XMLERROR()) > 0
call XMLGET 'http://127.0.0.1:'fhttp'/stop'

/* ---- redirects ------------------------------------------------------------- */
call eq 'http redirected to https', XMLGET(http'/to/'https'/hops/3', 'ct') ct, 'arrived text/plain'
d = XMLPARSEXML(http'/to/'files'books.xml')
call ok 'a loader redirected to https', d \== '0'
call XMLFREEDOC d
call eq 'ten redirects followed', XMLGET(https'/hops/10'), 'arrived'
/* label | URL | what the message says */
refused = 'eleven redirects|'https'/hops/11|more than 10 redirects' ,
  '~https to http|'https'/to/'http'/bytes/10|never followed to plain http' ,
  '~another scheme|'http'/to/file:///etc/passwd|only http, https and ftp' ,
  '~a scheme not fetched|httpx://127.0.0.1:'hport'/|httpx'
call refusals refused

/* ---- certificates ------------------------------------------------------------ */
refused = 'another name''s certificate|https://127.0.0.1:'wport'/bytes/10|SSL' ,
  '~a self-signed certificate|https://127.0.0.1:'selfport'/bytes/10|self-signed'
call refusals refused
call trust ''
call refusals 'the system''s store does not know the CA|'https'/bytes/10|certificate'
call eq 'nor does a loader', XMLPARSEXML(files'books.xml'), '0'
call ok 'its message names the URL', pos(files'books.xml', XMLERROR()) > 0
call value 'CURL_CA_BUNDLE', ca, 'ENVIRONMENT'
call eq 'CURL_CA_BUNDLE names a bundle, read at each call', XMLGET(https'/bytes/5'), '01234'
call trust ca

/* ---- REXX code in a stylesheet from the network ---------------------------- */
call value 'ZQ_RAN', '', 'ENVIRONMENT'
do i = 1 to 3
  name = word('fn.xsl inline.xsl tmpl.xsl', i)
  call XMLERROR
  call eq name 'from the network refused', XMLPARSEXSLT(files || name), '0'
  call ok 'the message names the URL', pos(files || name, XMLERROR()) > 0
  imports = XMLPARSEXSLT(, xsl'><xsl:import href="'files || name'"/></xsl:stylesheet>')
  call eq 'and so is a string that imports it', imports, '0'
  call XMLERROR
end
call eq 'the inline code did not run', value('ZQ_RAN', , 'ENVIRONMENT'), ''
/* The text, trusted by the program, compiles as a string and runs. */
d = XMLPARSEXML(, '<x/>')
s = XMLPARSEXSLT(, XMLGET(files'fn.xsl'))
call ok 'fetched and compiled as a string', s \== '0'
out = XMLAPPLYSTYLESHEET(s, d)
call eq 'its REXX function runs', XMLSAVEDOC(, out, s), '<?xml version="1.0"?>'nl'42'nl
call XMLFREEDOC out
call XMLFREESTYLESHEET s
s = XMLPARSEXSLT(, XMLGET(files'inline.xsl'))
call eq 'its inline code runs', value('ZQ_RAN', , 'ENVIRONMENT'), 'inline'
call XMLFREESTYLESHEET s
call XMLFREEDOC d
call XMLERROR

call XMLGET https'/stop'
exit report()

/* refusals rows: each "label|URL|text" row (rows joined by ~) fails with */
/* Error, no body, and a message naming the URL and holding the text     */
refusals:
  zq_rows = arg(1)
  do while zq_rows \= ''
    parse var zq_rows label '|' url '|' text '~' zq_rows
    text = strip(text)
    ct = 'x'
    call eq label, XMLGET(url, 'ct') ct, ' Error'
    message = XMLERROR()
    call ok label': the message', pos(url, message) > 0 & pos(text, message) > 0
  end
  return

trust:
  call value 'SSL_CERT_FILE', arg(1), 'ENVIRONMENT'
  call value 'CURL_CA_BUNDLE', '', 'ENVIRONMENT'
  return

write: procedure
  call charout arg(1), arg(2), 1
  call stream arg(1), 'c', 'close'
  return
