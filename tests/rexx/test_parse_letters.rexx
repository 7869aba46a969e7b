/* The option letters beyond S, V and D, each with and without it: E      */
/* (entities substituted), A (DTD attribute defaults), C (CDATA as text), */
/* X (XInclude), N (no network), H (libxml2's limits lifted), for XML and */
/* where the HTML parser has them.                                        */
call zq_load
nl = '0a'x

/* ---- E, A, C: the tree each letter makes, and the tree without it ----- */
dtd = '<!DOCTYPE r [<!ENTITY who "<b>Ann</b>"><!ATTLIST r lang CDATA "en">]>'
text = dtd'<r>&who;<![CDATA[1<2]]></r>'
/* letters | the root's saved form */
cases = '|<r>&who;<![CDATA[1<2]]></r>' ,
     || '~E|<r><b>Ann</b><![CDATA[1<2]]></r>' ,
     || '~e|<r><b>Ann</b><![CDATA[1<2]]></r>' ,
     || '~A|<r lang="en">&who;<![CDATA[1<2]]></r>' ,
     || '~C|<r>&who;1&lt;2</r>' ,
     || '~EAC|<r lang="en"><b>Ann</b>1&lt;2</r>'
do while cases \== ''
  parse var cases letters '|' want '~' cases
  d = XMLPARSEXML(, text, letters)
  call eq 'letters "'letters'"', root(d), want
  call XMLFREEDOC d
end
/* The node kinds a walk meets: a reference or an element, CDATA or text. */
do l = 1 to 2
  letters = word('"" EC', l)
  d = XMLPARSEXML(, text, letters)
  call XMLEXPANDNODE 'doc.', d
  call XMLEXPANDNODE 'r.', doc.LAST
  call XMLEXPANDNODE 'first.', r.CHILDREN
  call XMLEXPANDNODE 'second.', first.NEXT
  want = word('ENTITY_REF_NODE/CDATA_SECTION_NODE ELEMENT_NODE/TEXT_NODE', l)
  call eq 'node kinds with' letters, first.TYPE'/'second.TYPE, want
  call XMLFREEDOC d
end
/* A: defaults of the external subset too, once D loads it. */
d = XMLPARSEXML(fixture('note-ext.xml'), , 'DA')
call ok 'external default with DA', pos('<note priority="normal">', XMLSAVEDOC(, d)) > 0
call XMLFREEDOC d
d = XMLPARSEXML(fixture('note-ext.xml'), , 'D')
call ok 'no default with D alone', pos('<note>', XMLSAVEDOC(, d)) > 0
call XMLFREEDOC d
call eq 'E, A and C parse quietly', XMLERROR(), ''

/* ---- X: XInclude after the parse, with the same letters ----------------- */
call charout 'part.xml', '<!DOCTYPE part [<!ENTITY p "inc">]><part>&p;</part>'
call charout 'part.xml'
call charout 'main.xml', '<r xmlns:xi="http://www.w3.org/2001/XInclude"><xi:include href="part.xml"/></r>'
call charout 'main.xml'
call charout 'gap.xml', '<r xmlns:xi="http://www.w3.org/2001/XInclude"><xi:include href="no-such-part.xml"/></r>'
call charout 'gap.xml'
d = XMLPARSEXML('main.xml')
call eq 'without X the include stays', root(d), '<r xmlns:xi="http://www.w3.org/2001/XInclude"><xi:include href="part.xml"/></r>'
call XMLFREEDOC d
do l = 1 to 2
  letters = word('X xE', l)
  want = word('<part>&p;</part> <part>inc</part>', l)
  d = XMLPARSEXML('main.xml', , letters)
  call eq 'included with' letters, root(d), '<r xmlns:xi="http://www.w3.org/2001/XInclude">'want'</r>'
  call XMLFREEDOC d
end
d = XMLPARSEXML(, readfile('main.xml'), 'X')
call ok 'a string includes relative to the folder', pos('<part>&p;</part>', XMLSAVEDOC(, d)) > 0
call XMLFREEDOC d
call eq 'included cleanly', XMLERROR(), ''
call eq 'an include that cannot be read fails the parse', XMLPARSEXML('gap.xml', , 'X'), '0'
call ok 'its message names it', pos('could not load no-such-part.xml', XMLERROR()) > 0
d = XMLPARSEXML('gap.xml')
call ok 'without X the same file parses', length(d) = 8 & XMLERROR() == ''
call XMLFREEDOC d

/* ---- H: trees deeper than 256, text nodes over 10 MB -------------------- */
/* libxml2 checks the size of a text as it grows, so the long text is   */
/* read from a file, in pieces.                                          */
call charout 'deep.xml', copies('<a>', 300)'x'copies('</a>', 300)
call charout 'deep.xml'
call charout 'huge.xml', '<t>'copies('abcdefghij', 1100000)'</t>'
call charout 'huge.xml'
do k = 1 to 2
  file = word('deep.xml huge.xml', k)
  message = word('Excessive_depth_in_document huge_text_node', k)
  call eq file 'refused without H', XMLPARSEXML(file), '0'
  call ok file 'reported', pos(translate(message, ' ', '_'), XMLERROR()) > 0
  d = XMLPARSEXML(file, , 'h')
  call eq file 'parsed with H', length(d), 8
  call eq file 'parsed quietly', XMLERROR(), ''
  call XMLFREEDOC d
end
d = XMLPARSEXML('huge.xml', , 'H')
call XMLEXPANDNODE 'doc.', d
call eq 'the whole 11 MB text', length(XMLNODECONTENT(doc.CHILDREN)), 11000000
call XMLFREEDOC d
/* The HTML parser has the same limits, lifted by the same letter. */
page = '<html><body>'copies('<div>', 300)'x'copies('</div>', 300)'</body></html>'
d = XMLPARSEHTML(, page)
call ok 'deep HTML reported without H', pos('Excessive depth in document', XMLERROR()) > 0
call XMLFREEDOC d
d = XMLPARSEHTML(, page, 'H')
call ok 'deep HTML whole with H', countstr('<div>', XMLSAVEDOC(, d)) = 300 & XMLERROR() == ''
call XMLFREEDOC d
d = XMLPARSEHTML('huge.xml')
call ok 'huge HTML text reported without H', pos('huge text node', XMLERROR()) > 0
call XMLFREEDOC d
d = XMLPARSEHTML('huge.xml', , 'H')
call ok 'huge HTML text whole with H', pos(copies('abcdefghij', 1100000)'</t>', XMLSAVEDOC(, d)) > 0
call XMLFREEDOC d
call XMLERROR  /* the HTML parser does not know the element t */

/* ---- N: no network, for the source and for an external DTD -------------- */
parse value serve('httpserve.py', fixture(''), 60) with port pid .
call ok 'server started', datatype(port, 'W') & datatype(pid, 'W')
base = 'http://127.0.0.1:'port'/'
remote = '<!DOCTYPE note SYSTEM "'base'note.dtd"><note><to>me</to><body>&sig;</body></note>'
d = XMLPARSEXML(, remote, 'D')
call ok 'a network DTD without N', pos('sent by the external subset', XMLNODECONTENT(d)) > 0 & XMLERROR() == ''
call XMLFREEDOC d
d = XMLPARSEXML(, remote, 'DN')
msg = XMLERROR()
call ok 'not loaded with N', pos('Attempt to load network entity' base'note.dtd', msg) > 0
call ok 'so its entity is unknown', pos("Entity 'sig' not defined", msg) > 0
call XMLFREEDOC d
/* A document of a single local file needs no network: N changes nothing. */
d = XMLPARSEXML(fixture('note-ext.xml'), , 'DN')
call ok 'a local DTD with N', length(d) = 8 & XMLERROR() == ''
call XMLFREEDOC d
do k = 1 to 2
  fn = word('XMLPARSEXML XMLPARSEHTML', k)
  file = word('catalog-dtd.xml sloppy.html', k)
  interpret 'd = 'fn'(base || file)'
  call eq fn 'over the network without N', length(d), 8
  call XMLFREEDOC d
  call XMLERROR
  interpret 'd = 'fn'(base || file, , "n")'
  call eq fn 'no network with N', d, '0'
  call ok fn 'says why', pos('Attempt to load network entity' base || file, XMLERROR()) > 0
end
address system 'kill' pid '2>/dev/null'
/* https is network too: refused before any connection is tried. */
do k = 1 to 2
  fn = word('XMLPARSEXML XMLPARSEHTML', k)
  interpret 'd = 'fn'("https://127.0.0.1:9/page", , "N")'
  call eq fn 'no https with N', d, '0'
  call ok fn 'says why for https', pos('Attempt to load network entity https://127.0.0.1:9/page', XMLERROR()) > 0
end
exit report()

/* the document's root element as saved */
root: procedure
  text = XMLSAVEDOC(, arg(1))
  at = pos('<r', text)
  return strip(substr(text, at), 'T', '0a'x)
