/* The streaming reader: the node sequence and its stem tails, records at */
/* any depth and by namespace, the end and faults told apart, option      */
/* letters, URL sources, handles refused once closed or dropped, records */
/* that outlive their reader and are edited while it goes on.             */
call zq_load
nl = '0a'x

/* node n. as one line: TYPE|NAME|LOCALNAME|DEPTH|EMPTY|LINE|ATTRIBUTES, */
/* then ns= and c= when set; ~ stands for a blank, \n for a line feed   */
nodes = fixture('reader-nodes.xml')
expected = 'DOCUMENT_TYPE_NODE|shelf|shelf|0|0|-|0',
  'ELEMENT_NODE|shelf|shelf|0|0|3|0|ns=urn:shelf',
  'TEXT_NODE|text|text|1|0|4|0|c=\n~~',
  'ELEMENT_NODE|book|book|1|0|4|2|ns=urn:shelf',
  'TEXT_NODE|text|text|2|0|4|0|c=Hi~',
  'ENTITY_REF_NODE|who|who|2|0|-|0',
  'ELEMENT_NODE|br|br|2|1|4|0|ns=urn:shelf',
  'CDATA_SECTION_NODE|-|-|2|0|-|0|c=a<b',
  'END_ELEMENT|book|book|1|0|4|0|ns=urn:shelf',
  'TEXT_NODE|text|text|1|0|5|0|c=\n~~',
  'COMMENT_NODE|comment|comment|1|0|5|0|c=~note~',
  'PI_NODE|sort|sort|1|0|5|0|c=by=id',
  'TEXT_NODE|text|text|1|0|6|0|c=\n~~',
  'ELEMENT_NODE|x:tag|tag|1|1|6|0|ns=urn:extra',
  'TEXT_NODE|text|text|1|0|7|0|c=\n',
  'END_ELEMENT|shelf|shelf|0|0|3|0|ns=urn:shelf'
/* The stem is kept: each read drops only what the node before set and  */
/* the new one lacks (shown() tells a tail that stayed from one that is  */
/* set), so the program's own tails stay.                                */
r = XMLOPENREADER(nodes)
call eq 'a reader handle', length(r), 8
got = ''
n.mine = 'mine'
do while XMLREADNODE(r, 'n') == 1
  got = got shown()
  if n.TYPE == 'ELEMENT_NODE' & n.NAME == 'book' then do
    call eq 'attribute list', n.A, 'ID LANG'
    call eq 'attribute values', n.A.ID'/'n.A.LANG, 'b1/en'
  end
  if n.TYPE == 'TEXT_NODE' & n.DEPTH = 2 then
    call eq 'attribute tails of the node before dropped', symbol('n.A.ID')'/'symbol('n.A'), 'LIT/LIT'
end
call eq 'node sequence', space(got), space(expected)
call eq 'the program''s own tail stays', n.mine, 'mine'
call eq 'the end', XMLREADNODE(r, 'n.'), '0'
call eq 'the end stays', XMLREADNODE(r, 'n.'), '0'
call eq 'no messages', XMLERROR(), ''
call XMLCLOSEREADER r

/* Past line 65535 libxml2 keeps the true line of text alone. */
call charout 'long.xml', '<r>'copies(nl, 70000)'<a>t</a></r>'
call charout 'long.xml'
r = XMLOPENREADER('long.xml')
got = ''
do while XMLREADNODE(r, 'n.') == 1
  if n.TYPE \== 'TEXT_NODE' | n.CONTENT == 't' then got = got n.TYPE'='opt(n.LINE)
end
call eq 'lines past 65535', space(got), 'ELEMENT_NODE=1 ELEMENT_NODE=- TEXT_NODE=70001 END_ELEMENT=- END_ELEMENT=1'
call XMLCLOSEREADER r

/* A stem with a tail loses each tail an earlier node set there. */
r = XMLOPENREADER(nodes)
do until deep.1.NAME == 'book'; call XMLREADNODE r, 'deep.1.'; end
call XMLREADNODE r, 'deep.1.'
call eq 'compound stem re-filled', deep.1.TYPE symbol('deep.1.A.ID') symbol('deep.1.NAMESPACEURL'), 'TEXT_NODE LIT LIT'
call XMLCLOSEREADER r

/* A read into a stem that an expansion kept: the next kept expansion    */
/* knows nothing of what is there, so the text's CONTENT goes.            */
r = XMLOPENREADER(nodes)
e = XMLPARSEXML(, '<e/>')
call XMLEXPANDNODE 'mix.', e, 'K'
do until mix.TYPE == 'TEXT_NODE'; call XMLREADNODE r, 'mix.'; end
call XMLEXPANDNODE 'mix.', e, 'K'
call eq 'kept expansion after a read', mix.TYPE symbol('mix.CONTENT'), 'DOCUMENT_NODE LIT'
call XMLFREEDOC e
call XMLCLOSEREADER r

/* ---- option letters ------------------------------------------------- */
/* letters | TYPE of each node; S drops blank text, E substitutes &who;  */
cases = 'S|DOCUMENT_TYPE_NODE ELEMENT_NODE ELEMENT_NODE TEXT_NODE ENTITY_REF_NODE ELEMENT_NODE' ,
  'CDATA_SECTION_NODE END_ELEMENT COMMENT_NODE PI_NODE ELEMENT_NODE END_ELEMENT' ,
  '#SE|DOCUMENT_TYPE_NODE ELEMENT_NODE ELEMENT_NODE TEXT_NODE ELEMENT_NODE CDATA_SECTION_NODE' ,
  'END_ELEMENT COMMENT_NODE PI_NODE ELEMENT_NODE END_ELEMENT'
do while cases \= ''
  parse var cases letters '|' types '#' cases
  r = XMLOPENREADER(nodes, letters)
  got = ''; texts = ''
  do while XMLREADNODE(r, 'n.') == 1
    got = got n.TYPE
    if n.TYPE == 'TEXT_NODE' then texts = texts'['n.CONTENT']'
  end
  call eq 'letters' letters, space(got), space(types)
  call XMLCLOSEREADER r
end
call eq 'E substitutes the entity', texts, '[Hi Ann]'
/* N: an external DTD on the network is not fetched. */
call charout 'net.xml', '<!DOCTYPE r SYSTEM "http://127.0.0.1:9/r.dtd"><r/>'
call charout 'net.xml'
r = XMLOPENREADER('net.xml', 'DN')
got = ''
do while XMLREADNODE(r, 'n.') == 1; got = got n.TYPE; end
call eq 'N: the document read', space(got), 'DOCUMENT_TYPE_NODE ELEMENT_NODE'
call ok 'N: the network refused', pos('network', XMLERROR()) > 0
call XMLCLOSEREADER r

/* ---- records -------------------------------------------------------- */
/* namespace argument | the n of each record ("-" omits the argument)    */
records = fixture('reader-records.xml')
cases = '-|1 2 3 4#urn:a|1 2 4#urn:b|3#|#urn:none|'
do while cases \= ''
  parse var cases uri '|' ns '#' cases
  r = XMLOPENREADER(records)
  got = ''
  do forever
    if uri == '-' then rec = XMLREADRECORD(r, 'entry')
    else rec = XMLREADRECORD(r, 'entry', uri)
    if rec == '0' | rec == '-1' then leave
    got = got XMLEVALEXPRESSION('string(/*/@n)', rec)
    call XMLFREEDOC rec
  end
  call eq 'records in' uri, space(got rec), space(ns '0')
  call XMLCLOSEREADER r
end
r = XMLOPENREADER(records)
rec = XMLREADRECORD(r, 'entry'); call XMLFREEDOC rec
rec = XMLREADRECORD(r, 'entry')
call eq 'a record is its whole subtree, namespaces declared',,
  body(rec), '<entry xmlns="urn:a" xmlns:b="urn:b" n="2"><title>two</title><entry n="2.1"/></entry>'
call XMLFREEDOC rec
call XMLREADNODE r, 'n.'
call eq 'the node after a record', n.TYPE n.DEPTH, 'TEXT_NODE 2'
call XMLREADNODE r, 'n.'
call eq 'then the next', n.NAME n.DEPTH n.EMPTY n.A.N, 'b:entry 2 1 3'
rec = XMLREADRECORD(r, 'entry')
call eq 'records go on after nodes', XMLEVALEXPRESSION('string(/*)', rec), 'four'
call eq 'records end', XMLREADRECORD(r, 'entry') XMLREADRECORD(r, 'entry') XMLREADNODE(r, 'n.'), '0 0 0'
call XMLCLOSEREADER r
call eq 'a record outlives its reader', body(rec), '<entry xmlns="urn:a" xmlns:b="urn:b" n="4">four</entry>'
call XMLFREEDOC rec

/* ---- a URL source: libxml2's loader, http and https alike ------------ */
call charout 'feed.xml', readfile(records)
call charout 'feed.xml'
parse value netserve() with hport sport . . . . pid .
call value 'SSL_CERT_FILE', directory()'/certs/ca.pem', 'ENVIRONMENT'
call value 'CURL_CA_BUNDLE', '', 'ENVIRONMENT'
address system 'gzip -c feed.xml > feed.xml.gz'
/* A URL source is read as it arrives, however the body comes: with its */
/* length, chunked, gzip-encoded, a gzip file, from where a redirect led */
http = 'http://127.0.0.1:'hport
cases = http'/files/feed.xml https://127.0.0.1:'sport'/files/feed.xml' ,
  http'/chunkedfile/feed.xml' http'/coded/feed.xml' http'/files/feed.xml.gz' ,
  http'/to/'http'/chunkedfile/feed.xml.gz'
do u = 1 to words(cases)
  source = word(cases, u)
  r = XMLOPENREADER(source, 'S')
  call eq 'records from' source, entries(r), '1 2 3 4 0'
  call XMLCLOSEREADER r
end
call eq 'no messages', XMLERROR(), ''
/* A transfer that fails part-way is a fault: the records before it come */
/* out, then "-1" with the transfer's reason.                            */
call value 'ZARQUIL_FETCH_LIMITS', 'stall=1', 'ENVIRONMENT'
r = XMLOPENREADER(http'/stall/feed.xml')
call eq 'a transfer that stalls part-way', entries(r), '1 -1'
call ok 'says why', pos('stall/feed.xml', XMLERROR()) > 0
call XMLCLOSEREADER r
/* A server that keeps sending one record slowly holds no call longer */
/* than a whole transfer may take.                                     */
call value 'ZARQUIL_FETCH_LIMITS', 'total=2', 'ENVIRONMENT'
r = XMLOPENREADER(http'/tricklexml')
call time 'R'
call eq 'a record that never ends', XMLREADRECORD(r, 'item'), '-1'
took = time('E')
call ok 'ends within the bound ('took's)', took >= 1 & took < 10
call ok 'and says why', pos('one call waited 2 s for the stream', XMLERROR()) > 0
call XMLCLOSEREADER r
call value 'ZARQUIL_FETCH_LIMITS', '', 'ENVIRONMENT'
/* A source that cannot be read is refused when it is opened, with one  */
/* message: the fetch's own.                                             */
call eq 'a URL that is not there fails', XMLOPENREADER('http://127.0.0.1:'hport'/files/none.xml'), '0'
e = XMLERROR()
call ok 'and says why, once', pos('status 404', e) > 0 & pos('Extra content', e) = 0 & ,
  countstr('0a'x, e) = 1
call XMLGET 'http://127.0.0.1:'hport'/stop'

/* ---- faults --------------------------------------------------------- */
/* Cut off inside the sixth item: five whole records, then "-1" for good. */
call charout 'cut.xml', '<c>'
do i = 1 to 5; call charout 'cut.xml', '<item id="'i'"><n>x</n></item>'nl; end
call charout 'cut.xml', '<item id="6"><n>tr'
call charout 'cut.xml'
/* A tag mismatch after 100 items: the records before it come out whole. */
call charout 'bad.xml', '<c>'
do i = 1 to 100; call charout 'bad.xml', '<item id="'i'"><n>x</n></item>'nl; end
call charout 'bad.xml', '</d>'
call charout 'bad.xml'
call charout 'text.xml', 'just text'nl
call charout 'text.xml'
/* file | fewest records | most records | message */
cases = 'cut.xml|5|5|Extra content#bad.xml|50|100|Opening and ending tag mismatch#text.xml|0|0|Document is empty'
do while cases \= ''
  parse var cases file '|' least '|' most '|' message '#' cases
  r = XMLOPENREADER(file)
  count = 0; whole = 1
  do forever
    rec = XMLREADRECORD(r, 'item')
    if rec == '0' | rec == '-1' then leave
    count = count + 1
    whole = whole & body(rec) == '<item id="'count'"><n>x</n></item>'
    call XMLFREEDOC rec
  end
  call ok file': records before the fault, whole', count >= least & count <= most & whole
  call eq file': then the fault', rec, '-1'
  call ok file': its message', pos(message, XMLERROR()) > 0
  call eq file': the fault stays', XMLREADRECORD(r, 'item') XMLREADNODE(r, 'n.'), '-1 -1'
  call XMLCLOSEREADER r
  r = XMLOPENREADER(file)
  do until rc \== 1; rc = XMLREADNODE(r, 'n.'); end
  call eq file': node reading ends in the fault', rc, '-1'
  call XMLCLOSEREADER r
  call XMLERROR
end
call eq 'no such file', XMLOPENREADER('no-such.xml'), '0'
call ok 'no such file: its message', pos('XMLOPENREADER: cannot read no-such.xml', XMLERROR()) > 0

/* ---- records as the document has them ------------------------------ */
/* Entity references stay references (the record declares what they     */
/* name), or are substituted with E; a record saved alone reads back     */
/* with the bindings of every prefix in scope where it starts.           */
call charout 'ents.xml', '<!DOCTYPE r [<!ENTITY e "x&f;y"><!ENTITY f "F"><!ENTITY g "G">]>' ,
  || '<r xmlns:p="urn:p"><rec a="&e;" b="&amp;">1&e;2</rec><rec>&f;</rec><rec p:k="p:T">none</rec></r>'
call charout 'ents.xml'
/* letters | the three records, saved alone */
cases = '|<!DOCTYPE rec [<!ENTITY e "x&f;y"><!ENTITY f "F">]><rec xmlns:p="urn:p" a="&e;" b="&amp;">1&e;2</rec>' ,
  || '~<!DOCTYPE rec [<!ENTITY f "F">]><rec xmlns:p="urn:p">&f;</rec>~<rec xmlns:p="urn:p" p:k="p:T">none</rec>' ,
  || '#E|<rec xmlns:p="urn:p" a="xFy" b="&amp;">1xFy2</rec>~<rec xmlns:p="urn:p">F</rec>' ,
  || '~<rec xmlns:p="urn:p" p:k="p:T">none</rec>'
do while cases \== ''
  parse var cases letters '|' want '#' cases
  r = XMLOPENREADER('ents.xml', letters)
  do i = 1 to 3
    parse var want one '~' want
    rec = XMLREADRECORD(r, 'rec')
    call eq 'record' i 'with "'letters'"', space(translate(body(rec), ' ', '0a'x), 0), space(one, 0)
    back = XMLPARSEXML(, XMLSAVEDOC(, rec))
    call eq 'record' i 'with "'letters'" read back', XMLSAVEDOC(, back), XMLSAVEDOC(, rec)
    call eq 'record' i 'with "'letters'": its text', XMLNODECONTENT(back), XMLNODECONTENT(rec)
    call eq 'record' i 'with "'letters'": p bound', XMLEVALEXPRESSION('string(/*/namespace::p)', back), 'urn:p'
    call XMLFREEDOC rec, back
  end
  call eq 'no messages with "'letters'"', XMLERROR(), ''
  call XMLCLOSEREADER r
end
/* A record of any depth is copied (here 100,000 levels, read with H). */
call charout 'deep.xml', '<r><rec>'copies('<a>', 100000)'x'copies('</a>', 100000)'</rec></r>'
call charout 'deep.xml'
r = XMLOPENREADER('deep.xml', 'H')
rec = XMLREADRECORD(r, 'rec')
call eq 'a record 100,000 deep', length(rec), 8
call eq 'all of it', XMLEVALEXPRESSION('count(//a)', rec) XMLNODECONTENT(rec), '100000 x'
call XMLFREEDOC rec
call XMLCLOSEREADER r

/* ---- bad calls ------------------------------------------------------ */
r = XMLOPENREADER(records)
doc = XMLPARSEXML(, '<a/>')
call raises 'no source', 'XMLOPENREADER()'
call raises 'source omitted', 'XMLOPENREADER(, "S")'
call raises 'too many', 'XMLOPENREADER(records, "S", 1)'
call raises 'a document is no reader', 'XMLREADNODE(doc, "n.")'
call raises 'no stem', 'XMLREADNODE(r)'
call raises 'a stem no variable can have', 'XMLREADNODE(r, "a b.")'
call ok 'says why', pos('XMLREADNODE: argument 2 is not a REXX stem name', XMLERROR()) > 0
call raises 'the no-object handle', 'XMLREADNODE(copies(''00''x, 8), "n.")'
call raises 'no record name', 'XMLREADRECORD(r, "")'
call raises 'record: too many', 'XMLREADRECORD(r, "a", "b", "c")'
call raises 'XMLFREEDOC does not close a reader', 'XMLFREEDOC(r)'
call raises 'a reader is no document', 'XMLSAVEDOC(, r)'
call XMLFREEDOC doc
rec = XMLREADRECORD(r, 'entry')
call XMLCLOSEREADER r
call raises 'read after close', 'XMLREADNODE(r, "n.")'
call raises 'record after close', 'XMLREADRECORD(r, "entry")'
call raises 'close twice', 'XMLCLOSEREADER(r)'
/* Dropping the library closes its readers; records stay. */
r = XMLOPENREADER(records)
call XMLDROPFUNCS
call XMLLOADFUNCS
call raises 'read after the library was dropped', 'XMLREADNODE(r, "n.")'
call eq 'a record outlives the drop', XMLEVALEXPRESSION('string(/*/@n)', rec), '1'
call XMLFREEDOC rec

/* ---- records edited, transformed and freed while the reader goes on -- */
call charout 'up.xsl', '<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"',
  'xmlns:a="urn:a" exclude-result-prefixes="a"><xsl:template match="/"><n><xsl:value-of select="a:entry/@n"/>/<xsl:value-of',
  'select="count(//*)"/></n></xsl:template></xsl:stylesheet>'
call charout 'up.xsl'
xsl = XMLPARSEXSLT('up.xsl')
r = XMLOPENREADER(records)
first = XMLREADRECORD(r, 'entry')
root = XMLFINDNODE('/*', first)
call XMLADDELEMENT XMLNODESETITEM(root, 1), 'added', 'by REXX'
call XMLFREE root
second = XMLREADRECORD(r, 'entry')
out = XMLAPPLYSTYLESHEET(xsl, first)
call eq 'an edited record transformed', body(out), '<n>1/3</n>'
call XMLFREEDOC out, first
call XMLREADNODE r, 'n.'
out = XMLAPPLYSTYLESHEET(xsl, second)
call eq 'the next record after a free', body(out), '<n>2/3</n>'
call XMLFREEDOC out, second
third = XMLREADRECORD(r, 'entry')
call eq 'and the reader goes on', XMLEVALEXPRESSION('string(/*/@n)', third), '3'
call XMLCLOSEREADER r
call XMLFREEDOC third
call XMLFREESTYLESHEET xsl
exit report()

/* n. as one line */
shown: procedure expose n. nl
  line = n.TYPE'|'opt(n.NAME)'|'opt(n.LOCALNAME)'|'n.DEPTH'|'n.EMPTY'|'opt(n.LINE)'|'n.ATTRIBUTES
  if symbol('n.NAMESPACEURL') == 'VAR' then line = line'|ns='n.NAMESPACEURL
  if symbol('n.CONTENT') == 'VAR' then line = line'|c='changestr(nl, n.CONTENT, '\n')
  return changestr(' ', line, '~')

opt: if left(arg(1), 2) == 'N.' then return '-'; return arg(1)

/* entries(reader): the n of each record "entry" read, then the answer    */
/* that ended the reading.                                                */
entries: procedure
  got = ''
  do forever
    rec = XMLREADRECORD(arg(1), 'entry')
    if rec == '0' | rec == '-1' then return space(got rec)
    got = got XMLEVALEXPRESSION('string(/*/@n)', rec)
    call XMLFREEDOC rec
  end
