/* Tree editing: what the caller gives is checked (names, texts, UTF-8,
   character references in element content), refused replacements answer
   "0", ID attributes edited in place, and attributes removed by prefixed
   names. */
call zq_load

/* Every refusal answers "0", leaves a message and changes nothing. Each
   case runs on a fresh <r><m k="v">txt</m><n/></r>; loose is a copy in no
   tree, vt the text of the value of k. */
ref.1 = "XMLADDNODE(d, n, 'R')"
ref.2 = "XMLADDNODE(loose, n, 'R')"
ref.3 = "XMLADDNODE(k, n, 'R')"
ref.4 = "XMLADDNODE(n, k, 'R')"
ref.5 = "XMLADDNODE(vt, n, 'R')"
ref.6 = "XMLADDELEMENT(d, 'x', , 'R')"
ref.7 = "XMLADDELEMENT(d, 'x', 'a &amp; b', 'replace')"
ref.8 = "XMLADDTEXT(d, 't', 'R')"
ref.9 = "XMLADDCOMMENT(loose, 'c', 'R')"
ref.10 = "XMLADDPI(k, 'p', 'd', 'R')"
/* UTF-8 only, also past what libxml2's own check lets through */
ref.11 = "XMLADDTEXT(r, 'caf' || 'e9'x)"
ref.12 = "XMLADDTEXT(m, 'e282'x, 'a')"
ref.13 = "XMLADDATTRIBUTE(r, 'a', 'ff'x)"
ref.14 = "XMLADDATTRIBUTE(m, 'k', 'x' || 'c080'x)"
ref.15 = "XMLADDCOMMENT(r, 'eda080'x)"
ref.16 = "XMLADDPI(r, 'p', 'f4908080'x)"
ref.17 = "XMLADDELEMENT(r, 'x', 'f5808080'x)"
ref.18 = "XMLADDELEMENT(r, 'caf' || 'e9'x)"
ref.19 = "XMLADDTEXT(vt, 'fe'x, 'B')"
/* names that are no qualified names */
ref.20 = "XMLADDELEMENT(d, 'a b')"
ref.21 = "XMLADDELEMENT(r, '')"
ref.22 = "XMLADDELEMENT(r, '1x')"
ref.23 = "XMLADDELEMENT(r, 'a:b:c')"
ref.24 = "XMLADDELEMENT(m, ':x', , 'a')"
ref.25 = "XMLADDATTRIBUTE(r, '1x', 'v')"
ref.26 = "XMLADDATTRIBUTE(r, '', 'v')"
ref.27 = "XMLADDATTRIBUTE(m, 'k ', 'w')"
ref.28 = "XMLADDPI(r, 'x y')"
ref.29 = "XMLADDPI(r, '')"
ref.30 = "XMLADDPI(m, 'p:', 'd', 'b')"
/* the reserved target, comments and instruction data that end too early */
ref.31 = "XMLADDPI(r, 'xml')"
ref.32 = "XMLADDPI(r, 'XmL', 'version=""1.0""')"
ref.33 = "XMLADDPI(r, 'p', 'a?>b')"
ref.34 = "XMLADDCOMMENT(r, 'a--b')"
ref.35 = "XMLADDCOMMENT(r, 'end-')"
ref.36 = "XMLADDCOMMENT(m, '-', 'a')"
/* characters XML does not allow: the saver would drop or break them */
ref.37 = "XMLADDTEXT(r, 'a' || '01'x || 'b')"
ref.38 = "XMLADDATTRIBUTE(r, 'k', '1b'x)"
ref.39 = "XMLADDCOMMENT(r, 'efbfbf'x)"
ref.40 = "XMLADDELEMENT(r, 'x', 'efbfbe'x)"
/* nodes that hold no element, no attribute */
ref.41 = "XMLADDELEMENT(vt, 'x')"
ref.42 = "XMLADDATTRIBUTE(vt, 'a', 'b')"
ref.43 = "XMLADDATTRIBUTE(d, 'a', 'b')"
ref.0 = 43
do i = 1 to ref.0
  d = XMLNEWDOC(); r = XMLADDELEMENT(d, 'r'); m = XMLADDELEMENT(r, 'm')
  k = XMLADDATTRIBUTE(m, 'k', 'v'); call XMLADDTEXT m, 'txt'; n = XMLADDELEMENT(r, 'n')
  vt = XMLADDTEXT(k, ''); loose = XMLCOPYNODE(n)
  call XMLERROR
  interpret 'res =' ref.i
  call eq 'refused:' ref.i, res, '0'
  call ok 'refused with a message:' ref.i, XMLERROR() \== ''
  call eq 'refused, unchanged:' ref.i, body(d), '<r><m k="v">txt</m><n/></r>'
  call eq 'refused, loose node unchanged:' ref.i, XMLADDNODE(r, loose), loose
  call XMLFREEDOC d
end

/* What is taken: qualified names, UTF-8 (up to a NUL, which ends what
   libxml2 reads) with tabs, targets that only begin with "xml", a comment
   beginning with "-". The saved document parses again to the same one. */
d = XMLNEWDOC(); r = XMLADDELEMENT(d, 'r')
call XMLADDELEMENT r, 'caf' || 'c3a9'x, 'f09f9880'x
call XMLADDELEMENT r, 'x-y.z_1'
call XMLADDATTRIBUTE r, 'na' || 'c3af'x || 've', 'ok' || '00'x || 'ff'x
call XMLADDTEXT r, 'fine' || '00'x || 'e9'x
call XMLADDTEXT r, '09'x || 'tab'
call XMLADDPI r, 'xml-stylesheet', 'href="s.css" ? >'
call XMLADDCOMMENT r, '-lead - and - dash'
want = '<r na' || 'c3af'x || 've="ok"><caf' || 'c3a9'x || '>&#x1F600;</caf' || 'c3a9'x || '>' ||,
  '<x-y.z_1/>fine' || '09'x || 'tab<?xml-stylesheet href="s.css" ? >?><!---lead - and - dash--></r>'
call eq 'accepted names and texts', body(d), want
call eq 'no messages for them', XMLERROR(), ''
again = XMLPARSEXML(, XMLSAVEDOC(, d))
call eq 'saved document parses again', body(again), want
call XMLFREEDOC again
call XMLFREEDOC d

/* A refused overwrite keeps the attribute's value. */
d = XMLNEWDOC(); e = XMLADDELEMENT(d, 'e'); call XMLADDATTRIBUTE e, 'k', 'old'
call eq 'bad value refused', XMLADDATTRIBUTE(e, 'k', 'ff'x), '0'
call eq 'old value kept', body(d), '<e k="old"/>'
call XMLFREEDOC d

/* Omitted names stay bad calls; an omitted text is the empty text. */
d = XMLNEWDOC(); r = XMLADDELEMENT(d, 'r')
call raises 'omitted element name', "XMLADDELEMENT(r, , 'c')"
call raises 'omitted attribute name', "XMLADDATTRIBUTE(r, , 'v')"
call raises 'omitted target', "XMLADDPI(r, , 'c')"
call ok 'omitted comment text', length(XMLADDCOMMENT(r, , 'a')) = 8
call XMLFREEDOC d

/* ID attributes (declared by the DTD, and xml:id) edited in every way, then
   removed and freed: libxml2's ID table must follow, or freeing leaves it
   an entry pointing at freed memory (seen under valgrind and ASan). */
if RxFuncQuery('XMLEXPANDNODE') = 0 then do
  d = XMLPARSEXML(, '<!DOCTYPE r [<!ATTLIST e id ID #IMPLIED>]><r><e id="a"/><e id="b"/></r>')
  call XMLEXPANDNODE 'n.', d
  call XMLEXPANDNODE 'n.', n.LAST
  e1 = n.CHILDREN
  call XMLEXPANDNODE 'n.', e1
  e2 = n.NEXT
  dtd = '<!DOCTYPE r [' || '0a'x || '<!ATTLIST e id ID #IMPLIED>' || '0a'x || ']>' || '0a'x
  a1 = XMLADDATTRIBUTE(e1, 'id', 'a'); a2 = XMLADDATTRIBUTE(e2, 'id', 'b')
  t1 = XMLADDTEXT(a1, 'x')
  call eq 'ID value grown', body(d), dtd || '<r><e id="ax"/><e id="b"/></r>'
  call XMLEXPANDNODE 'n.', a1
  call eq 'still an ID', n.ATYPE, 'ATTRIBUTE_ID'
  held = XMLADDNODE(a2, t1)
  call XMLADDTEXT held, 'y', 'B'
  call eq 'ID value moved', body(d), dtd || '<r><e id=""/><e id="ybax"/></r>'
  call XMLADDATTRIBUTE e1, 'id', '  p   q '
  call XMLADDTEXT a1, 'r'
  call XMLADDTEXT XMLADDTEXT(a2, 'z'), 's', 'R'
  call eq 'ID values after the edits', body(d), dtd || '<r><e id="  p   q r"/><e id="s"/></r>'
  call XMLREMOVENODE a1
  call XMLADDATTRIBUTE e1, 'id', 'p q r'
  call XMLREMOVEATTRIBUTE e2, 'id'
  call XMLADDATTRIBUTE e2, 'id', 's'
  x = XMLADDATTRIBUTE(e2, 'xml:id', 'k')
  call XMLADDTEXT x, '2'
  call XMLREMOVECONTENT x
  call XMLADDTEXT x, '3'
  call eq 'IDs entered again', body(d), dtd || '<r><e id="p q r"/><e id="s" xml:id="3"/></r>'
  /* The text of an ID value takes the place of the element above it: the
     attribute goes with that element. */
  v = XMLADDTEXT(x, '')
  call eq 'value text replaces its element', XMLADDNODE(e2, v, 'R'), v
  call eq 'the element and its IDs gone', body(d), dtd || '<r><e id="p q r"/>3</r>'
  call XMLFREEDOC d
end

/* A prefixed name removes the attribute of that namespace, as the same
   name given to XMLADDATTRIBUTE made it; a prefix not declared is part of
   the name. */
if RxFuncQuery('XMLEXPANDNODE') = 0 then do
  /* name given, attribute it removes (the element holds all of them) */
  all = 'q:j="3" xml:lang="en" p:k="1" k="2" z:k="4"'
  rm.1 = 'p:k      p:k="1"'
  rm.2 = 'q:k      p:k="1"'
  rm.3 = 'k        k="2"'
  rm.4 = 'p:j      q:j="3"'
  rm.5 = 'z:k      z:k="4"'
  rm.6 = 'xml:lang xml:lang="en"'
  rm.7 = 'p:zz     -'
  rm.0 = 7
  do i = 1 to rm.0
    parse var rm.i name gone
    want = space(changestr(strip(gone), all, ''))
    d = XMLPARSEXML(, '<r xmlns:p="urn:p" xmlns:q="urn:p"><e q:j="3" xml:lang="en"/></r>')
    call XMLEXPANDNODE 'n.', d
    call XMLEXPANDNODE 'n.', n.CHILDREN
    e = n.CHILDREN
    call XMLADDATTRIBUTE e, 'p:k', '1'
    call XMLADDATTRIBUTE e, 'k', '2'
    call XMLADDATTRIBUTE e, 'z:k', '4'
    call eq 'remove' name, XMLREMOVEATTRIBUTE(e, name), ''
    call eq 'removed' name, body(d), '<r xmlns:p="urn:p" xmlns:q="urn:p"><e' want'/></r>'
    call XMLFREEDOC d
  end
end

/* Element content is markup: a character reference must name a character */
/* XML allows, or the saved document loses it.                            */
doc = XMLPARSEXML(, '<r/>')
rs = XMLFINDNODE('/r', doc)
r = XMLNODESETITEM(rs, 1)
call XMLFREE rs
refs = '&#1; &#0; &#xD800; &#xFFFE; &#x110000; &#99999999999; &#X41; &#; &#xg;'
do i = 1 to words(refs)
  call eq 'content refers to' word(refs, i), XMLADDELEMENT(r, 'x', 'a' || word(refs, i)), 0
  call ok 'with a reason:' word(refs, i), pos('XMLADDELEMENT: the content', XMLERROR()) > 0
end
call eq 'nothing added', body(doc), '<r/>'
call ok 'allowed ones are taken', XMLADDELEMENT(r, 'x', '&#65;&#x10FFFF;&#x9;') \== 0
call eq 'and saved', body(doc), '<r><x>A&#x10FFFF;' || '09'x || '</x></r>'
call XMLFREEDOC doc

exit report()
