/* threads.rexx - run by zarquil_threads: "setup" parses the document the  */
/* threads share and returns its handle; "work" (many threads at once)     */
/* reads and edits the shared document and builds, queries, transforms,    */
/* validates and frees documents of its own, returning "ok" or what went   */
/* wrong; "finish" frees the shared document. Other threads edit the       */
/* shared document meanwhile, so only what no other thread changes is      */
/* checked there. "serve" starts a loopback HTTP server and returns its   */
/* port, "slowget" and "slowparse" (given the port) fetch and parse from  */
/* it what it answers only after seconds, "stop" stops it. The functions  */
/* were registered by the host.                                           */
parse arg mode, shared, fixtures, who
select
  when mode == 'setup' then
    return XMLPARSEXML(, '<shared><keep n="1">k</keep><keep n="2">k</keep></shared>')
  when mode == 'serve' then do
    address system 'mktemp -d' with output stem tmp.
    info = tmp.1'/server.info'
    address system 'env -u LD_PRELOAD /usr/bin/python3' fixtures'/../tools/fetchserve.py' fixtures info ,
      '120 >/dev/null 2>&1 &'
    do 200 while stream(info, 'c', 'query exists') == ''
      address system 'sleep 0.1'
    end
    parse value linein(info) with port .
    call stream info, 'c', 'close'
    address system 'rm -rf' tmp.1
    return port
  end
  when mode == 'slowget' then do
    answer = XMLGET('http://127.0.0.1:'shared'/late/4', 'ct')
    if answer \== '<late/>' then return 'slow GET:' answer ct XMLERROR()
    return 'ok'
  end
  when mode == 'slowparse' then do
    doc = XMLPARSEXML('http://127.0.0.1:'shared'/late/4')
    if doc == '0' then return 'slow parse:' XMLERROR()
    call XMLFREEDOC doc
    return 'ok'
  end
  when mode == 'stop' then do
    call XMLGET 'http://127.0.0.1:'shared'/stop'
    return 'ok'
  end
  when mode == 'finish' then do
    if XMLEVALEXPRESSION('count(/shared/keep)', shared) \== 2 then return 'shared keeps lost'
    if XMLEVALEXPRESSION('count(/shared/mine)', shared) \== 0 then return 'shared not tidied'
    call XMLFREEDOC shared
    return 'ok'
  end
  otherwise nop
end

/* the shared document: a node of this thread's own, found, walked, gone */
call XMLEXPANDNODE 'd.', shared
root = d.children
mine = XMLADDELEMENT(root, 'mine', 'from' who)
call XMLADDATTRIBUTE mine, 'who', who
ctx = XMLNEWCONTEXT(shared)
if XMLEVALEXPRESSION('count(/shared/mine[@who="'who'"])', , ctx) \== 1 then return 'own node not found'
if XMLEVALEXPRESSION('/shared/keep[2]/@n', , ctx) \== 2 then return 'shared keep not read'
set = XMLFINDNODE('//keep', shared, ctx)
if XMLNODESETCOUNT(set) \== 2 then return 'shared set' XMLNODESETCOUNT(set)
call XMLEXPANDNODE 'k.', XMLNODESETITEM(set, 1)
if k.NAME \== 'keep' then return 'shared item' k.NAME
call XMLFREE set
call XMLFREECONTEXT ctx
if pos('<keep n="1">k</keep>', XMLSAVEDOC(, shared)) = 0 then return 'shared save'
call XMLREMOVENODE mine
if gone(mine) \== 1 then return 'removed node still followed'

/* a document of its own, built, edited, queried, saved, parsed again */
doc = XMLNEWDOC()
top = XMLADDELEMENT(doc, 'books')
do i = 1 to 5
  b = XMLADDELEMENT(top, 'book')
  call XMLADDELEMENT b, 'title', 'T'who'-'i
  call XMLADDELEMENT b, 'price', i
end
call XMLSETCONTEXT '', doc  /* the global context: shared by every thread */
expr = XMLCOMPILEEXPRESSION('sum(//price)')
own = XMLNEWCONTEXT(doc)
if XMLEVALEXPRESSION(expr, doc, own) \== 15 then return 'own sum'
call XMLFREEEXPRESSION expr
text = XMLSAVEDOC(, doc)
again = XMLPARSEXML(, text)
call XMLSETCONTEXT own, again
if XMLEVALEXPRESSION('string(/books/book[3]/title)', , own) \== 'T'who'-3' then return 'reparsed title'
call XMLFREECONTEXT own
call XMLREMOVECONTENT top
call XMLFREEDOC doc
/* the global context stood on a node of the freed document */
call XMLSETCONTEXT '', again

/* transformation and validation of documents of its own */
style = XMLPARSEXSLT(, file('xslt-list.xsl'))
books = XMLPARSEXML(, file('xslt-books.xml'))
out = XMLAPPLYSTYLESHEET(style, books, , , 'who', 'T'who)
if out == '0' then return 'transform'
if pos('T'who, XMLSAVEDOC(, out, style)) = 0 then return 'transform result'
call XMLFREEDOC out, books, again
call XMLFREESTYLESHEET style
/* REXX code inside a stylesheet, which calls the library again: it runs */
/* on the library's own threads while this one waits, and this thread's  */
/* queue goes there and back                                             */
code = XMLPARSEXSLT(, '<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"' ,
  'xmlns:zx="urn://zarquil/xslt" xmlns:f="urn:f" extension-element-prefixes="zx">' ,
  '<zx:function name="f:n">parse pull mark; queue mark; return words(XMLVERSION()) + arg(1)</zx:function>' ,
  '<xsl:template match="/"><o><xsl:value-of select="f:n(count(//*))"/></o></xsl:template></xsl:stylesheet>')
queue 'mark' who
small = XMLPARSEXML(, '<a><b/></a>')
out = XMLAPPLYSTYLESHEET(code, small)
if out == '0' then return 'REXX code in a stylesheet:' XMLERROR()
if XMLNODECONTENT(out) \== words(XMLVERSION()) + 2 then return 'REXX code in a stylesheet gave' XMLNODECONTENT(out)
parse pull mark
if queued() \== 0 | mark \== 'mark' who then return 'queue' queued() mark
call XMLFREEDOC out, small
call XMLFREESTYLESHEET code
schema = XMLPARSESCHEMA(, file('order.xsd'))
order = XMLPARSEXML(, file('order.xml'))
if XMLVALIDATEDOC(schema, order) \== 'OK' then return 'validate'
grammar = XMLPARSERELAXNG(, file('order.rng'))
rules = XMLPARSESCHEMATRON(, file('order.sch'))
if XMLVALIDATEDOC(grammar, order) XMLVALIDATEDOC(rules, order) \== 'OK OK' then return 'validate:' XMLERROR()
if left(XMLCANONICAL(, order), 7) \== '<order>' then return 'canonical:' XMLERROR()
call XMLFREEDOC order
call XMLFREESCHEMA schema, grammar, rules
return 'ok'

/* a fixture's text (read here: parsing a file name prints it) */
file: procedure expose fixtures
  name = fixtures'/'arg(1)
  text = charin(name, 1, chars(name))
  call stream name, 'c', 'close'
  return text

/* 1 when the handle is refused (REXX error 40) */
gone:
  signal on syntax name gone_refused
  call XMLEXPANDNODE 'x.', arg(1)
  signal off syntax
  return 0
gone_refused:
  signal off syntax
  return 1
