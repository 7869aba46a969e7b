/* Tree editing keeps what the program gave and what it built: element    */
/* content is kept as given or refused with a reason, and a tree saved and */
/* read back is the tree in memory, namespace by namespace.               */
call zq_load

/* ---- element content ------------------------------------------------- */
/* content | the element as saved ("-": refused)                         */
ents = '<!DOCTYPE r [<!ENTITY co "Acme"><!ENTITY pic SYSTEM "p.gif" NDATA gif><!NOTATION gif SYSTEM "gif">]>'
rows = 'plain text|<x>plain text</x>' ,
    || '~a &amp; b|<x>a &amp; b</x>' ,
    || '~&#233;t&#xE9;|<x>&#233;t&#233;</x>' ,
    || '~&lt;b&gt; &quot;q&quot; &apos;|<x>&lt;b&gt; "q" ''</x>' ,
    || '~by &co;|<x>by &co;</x>' ,
    || '~100% > 99 < 101 ; ;|<x>100% &gt; 99 &lt; 101 ; ;</x>' ,
    || '~R&D|-' ,
    || '~AT&T;|-' ,
    || '~a & b;|-' ,
    || '~&;|-' ,
    || '~&lt|-' ,
    || '~&#65|-' ,
    || '~&nope; here|-' ,
    || '~&pic;|-' ,
    || '~a&#x1;b|-'
do while rows \== ''
  parse var rows row '~' rows
  parse var row content '|' want
  d = XMLPARSEXML(, ents'<r/>')
  r = root(d)
  k = XMLADDELEMENT(r, 'k')
  x = XMLADDELEMENT(r, 'x', content)
  y = XMLADDELEMENT(k, 'x', content, 'R')    /* made for a place: the same rule */
  if want == '-' then do
    call eq 'content refused:' content, x y, '0 0'
    e = XMLERROR()
    call ok 'with the reason:' content, pos('XMLADDELEMENT: the content', e) > 0
    call eq 'nothing made:' content, XMLEVALEXPRESSION('count(/r/node())', d), 1
  end
  else do
    call ok 'content kept:' content, length(x) = 8 & length(y) = 8
    w = XMLPARSEXML(, ents'<r>'want || want'</r>')
    call eq 'saved as:' content, saved(r), saved(root(w))
    call eq 'no message:' content, XMLERROR(), ''
    call XMLFREEDOC w
  end
  call XMLFREEDOC d
end
/* Content without a reference is one text node, its bytes as given,    */
/* even an empty one.                                                    */
d = XMLNEWDOC()
x = XMLADDELEMENT(d, 'x', 'a < b > c "d"')
call XMLEXPANDNODE 'n.', x
call eq 'one text node', n.CHILDREN == n.LAST & n.CHILDREN \== '0', 1
call eq 'its text', XMLNODECONTENT(n.CHILDREN), 'a < b > c "d"'
call eq 'empty content', saved(XMLADDELEMENT(x, 'e', '')), '<e></e>'
call XMLFREEDOC d
/* In no document only the predefined entities are known. */
d = XMLNEWDOC(); loose = XMLCOPYNODE(XMLADDELEMENT(d, 'l')); call XMLFREEDOC d
call eq 'in no document: predefined', length(XMLADDELEMENT(loose, 'x', '&amp;&#65;')), 8
call eq 'in no document: no other', XMLADDELEMENT(loose, 'x', '&co;'), '0'
call XMLREMOVENODE loose
call XMLERROR

/* ---- namespaces survive a save -------------------------------------- */
/* Each row edits the tree `t` (its root r, first child a) with a node   */
/* `n` of another document `o` (its root's first child), or a new one.  */
/* The namespace URI and local name of every element and attribute are   */
/* the same in memory and after a save and a parse, and as the row says. */
/* target | other | edit | elements and attributes of t after it        */
rows = '<r xmlns="urn:x"><a/></r>||XMLADDELEMENT(a, "b", , "A")|{urn:x}r {urn:x}a {}b' ,
    || '~<r xmlns="urn:x"><a/></r>||XMLADDELEMENT(a, "b", , "B")|{urn:x}r {}b {urn:x}a' ,
    || '~<r xmlns="urn:x"><a/></r>||XMLADDELEMENT(a, "b", "t", "R")|{urn:x}r {}b' ,
    || '~<r xmlns="urn:x"><a/></r>||XMLADDELEMENT(a, "b")|{urn:x}r {urn:x}a {urn:x}b' ,
    || '~<r xmlns="urn:x"><a/></r>|<o><e k="1"><f/></e></o>|XMLADDNODE(a, n)|{urn:x}r {urn:x}a {}e {}k {}f' ,
    || '~<r xmlns="urn:x"><a/></r>|<o><e><f/></e></o>|XMLADDNODE(a, n, "A")|{urn:x}r {urn:x}a {}e {}f' ,
    || '~<r xmlns="urn:x"><a/></r>|<o><e><f/></e></o>|XMLADDNODE(a, XMLCOPYNODE(n))|{urn:x}r {urn:x}a {}e {}f' ,
    || '~<r xmlns="urn:x"><a/></r>|<o><e><f xmlns="urn:y"><g/></f></e></o>|XMLADDNODE(a, n, "R")' ,
    || '|{urn:x}r {}e {urn:y}f {urn:y}g' ,
    || '~<r xmlns="urn:x"><a/></r>|<o xmlns="urn:x"><e/></o>|XMLADDNODE(a, n)|{urn:x}r {urn:x}a {urn:x}e' ,
    || '~<r xmlns="urn:x"><a xmlns=""/></r>|<o><e/></o>|XMLADDNODE(a, XMLCOPYNODE(n))|{urn:x}r {}a {}e' ,
    || '~<r><a/></r>|<o xmlns="urn:y"><e><f/></e></o>|XMLADDNODE(a, n)|{}r {}a {urn:y}e {urn:y}f' ,
    || '~<p:r xmlns:p="urn:p"><p:a/></p:r>|<o><e/></o>|XMLADDNODE(a, n)|{urn:p}r {urn:p}a {}e' ,
    || '~<p:r xmlns:p="urn:p"><p:a/></p:r>|<o><e/></o>|XMLADDELEMENT(a, "b", , "A")|{urn:p}r {urn:p}a {}b' ,
    || '~<p:r xmlns:p="urn:p"><p:a/></p:r>|<o xmlns="urn:x"><e/></o>|XMLADDNODE(a, XMLCOPYNODE(n))' ,
    || '|{urn:p}r {urn:p}a {urn:x}e' ,
    || '~<r xmlns:q="urn:2"><a/></r>|<o xmlns:q="urn:1"><q:e q:k="v"/></o>|XMLADDNODE(a, n, "B")' ,
    || '|{}r {urn:1}e {urn:1}k {}a' ,
    || '~<r xmlns="urn:x"><a/></r>|<o xmlns:q="urn:1"><q:e><f/></q:e></o>|XMLADDNODE(a, n)' ,
    || '|{urn:x}r {urn:x}a {urn:1}e {}f'
do while rows \== ''
  parse var rows row '~' rows
  parse var row target '|' other '|' edit '|' want
  t = XMLPARSEXML(, target)
  set = XMLFINDNODE('/*/*[1]', t); a = XMLNODESETITEM(set, 1); call XMLFREE set
  o = '0'; n = '0'
  if other \== '' then do
    o = XMLPARSEXML(, other)
    set = XMLFINDNODE('/*/*[1]', o); n = XMLNODESETITEM(set, 1); call XMLFREE set
  end
  interpret 'made =' edit
  call ok 'edited:' edit 'in' target, length(made) = 8
  saved = XMLSAVEDOC(, t)
  back = XMLPARSEXML(, saved)
  call eq 'as the row says:' edit 'in' target, names(t), want
  call eq 'read back the same:' edit 'in' target, names(back), want
  call eq 'no messages:' edit 'in' target, XMLERROR(), ''
  call XMLFREEDOC t, back
  if o \== '0' then call XMLFREEDOC o
end
exit report()

/* The root element of a document. */
root: procedure
  set = XMLFINDNODE('/*', arg(1)); r = XMLNODESETITEM(set, 1); call XMLFREE set
  return r

/* A node as saved: a copy of it in a document of its own. */
saved: procedure
  d = XMLNEWDOC()
  call XMLADDNODE d, XMLCOPYNODE(arg(1))
  text = body(d)
  call XMLFREEDOC d
  return text

/* The namespace URI and local name of every element and attribute of a */
/* document, in document order.                                          */
names: procedure
  set = XMLFINDNODE('//* | //@*', arg(1))
  list = ''
  do i = 1 to XMLNODESETCOUNT(set)
    list = list XMLEVALEXPRESSION('concat("{", namespace-uri(), "}", local-name())', XMLNODESETITEM(set, i))
  end
  call XMLFREE set
  return strip(list)
