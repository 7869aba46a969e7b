/* Tree editing: building documents, positions, text merging, bad calls. */
call zq_load
decl = '<?xml version="1.0"?>' || '0a'x

/* A whole document from nothing. */
d = XMLNEWDOC()
root = XMLADDELEMENT(d, 'catalog')
call eq 'root handle', length(root), 8
call XMLADDATTRIBUTE root, 'owner', 'Tom & "Jerry" <co>'
call XMLADDATTRIBUTE root, 'flag'
call XMLADDCOMMENT root, ' stock list '
book = XMLADDELEMENT(root, 'book', 'Fish &amp; Chips')
call XMLADDATTRIBUTE book, 'id', 'b1'
note = XMLADDELEMENT(root, 'note')
call XMLADDTEXT note, 'a & b < c > d'
call XMLADDPI root, 'render', 'mode="fast"'
call XMLADDPI root, 'bare'
call XMLADDCOMMENT root
second = XMLADDELEMENT(d, 'extra')
call eq 'second top-level element', length(second), 8
call eq 'whole document', XMLSAVEDOC(, d),,
  decl || '<catalog owner="Tom &amp; &quot;Jerry&quot; &lt;co&gt;" flag="">' ||,
  '<!-- stock list --><book id="b1">Fish &amp; Chips</book>' ||,
  '<note>a &amp; b &lt; c &gt; d</note><?render mode="fast"?><?bare?><!----></catalog>' || '0a'x ||,
  '<extra/>' || '0a'x
call eq 'no messages', XMLERROR(), ''
call XMLFREEDOC d

/* An HTML document is built the same way. */
h = XMLNEWHTML()
html = XMLADDELEMENT(h, 'html'); b = XMLADDELEMENT(html, 'body')
p = XMLADDELEMENT(b, 'p', 'a &amp; b'); call XMLADDATTRIBUTE p, 'class', 'x'
call XMLADDCOMMENT p, 'c', 'after'
call eq 'HTML document', XMLSAVEDOC(, h),,
  '<!DOCTYPE html PUBLIC "-//W3C//DTD HTML 4.01 Transitional//EN">' || '0a'x ||,
  '<html><body>' || '0a'x || '<p class="x">a &amp; b</p>' || '0a'x || '<!--c-->' || '0a'x ||,
  '</body></html>' || '0a'x
call XMLREMOVECONTENT h
call XMLADDELEMENT h, 'html'
call eq 'HTML document emptied and refilled', XMLSAVEDOC(, h), '<html></html>' || '0a'x
call XMLFREEDOC h

/* An attribute set twice is one attribute, and the same handle. */
d = XMLNEWDOC()
e = XMLADDELEMENT(d, 'e')
a1 = XMLADDATTRIBUTE(e, 'id', 'a')
a2 = XMLADDATTRIBUTE(e, 'id', 'b')
call eq 'same attribute handle', a2, a1
call eq 'one attribute, new value', body(d), '<e id="b"/>'
call XMLFREEDOC d

/* Each function that takes a position, with each kind of position. The
   given node is m in <r><m/><h/></r>; XMLADDNODE moves n out of h. */
fn.1 = 'ELEMENT'; make.1 = "XMLADDELEMENT(m, 'x', , pos)";   new.1 = '<x/>'
fn.2 = 'TEXT';    make.2 = "XMLADDTEXT(m, 't', pos)";         new.2 = 't'
fn.3 = 'PI';      make.3 = "XMLADDPI(m, 'p', 'd', pos)";      new.3 = '<?p d?>'
fn.4 = 'COMMENT'; make.4 = "XMLADDCOMMENT(m, 'c', pos)";      new.4 = '<!--c-->'
fn.5 = 'NODE';    make.5 = "XMLADDNODE(m, n, pos)";           new.5 = '<n/>'
fn.0 = 5
/* position, result kind, layout (N: the new node, H: what h holds after) */
case.1 = 'a       placed <r><m/>NH</r>'
case.2 = 'after   placed <r><m/>NH</r>'
case.3 = 'B       placed <r>N<m/>H</r>'
case.4 = 'Before  placed <r>N<m/>H</r>'
case.5 = 'r       placed <r>NH</r>'
case.6 = 'Replace placed <r>NH</r>'
case.7 = 'Q       none   <r><m/>H</r>'
case.8 = '-       none   <r><m/>H</r>'
case.0 = 8
do f = 1 to fn.0
  do c = 1 to case.0
    parse var case.c pos kind layout
    layout = strip(layout)
    if pos = '-' then pos = ''
    d = XMLNEWDOC(); r = XMLADDELEMENT(d, 'r')
    m = XMLADDELEMENT(r, 'm'); h = XMLADDELEMENT(r, 'h')
    n = XMLADDELEMENT(h, 'n')
    interpret 'res =' make.f
    label = fn.f 'position "'pos'"'
    held = '<h><n/></h>'
    if fn.f = 'NODE' & kind = 'placed' then held = '<h/>'
    want = changestr('H', changestr('N', layout, new.f), held)
    call eq label 'tree', body(d), want
    if kind = 'none' then call eq label 'result', res, '0'
    else call eq label 'result', length(res), 8
    if fn.f = 'NODE' & kind = 'placed' then call eq label 'moved node', res, n
    if left(pos, 1) = 'r' | left(pos, 1) = 'R' then
      call raises label 'replaced node is gone', "XMLADDCOMMENT(m)"
    else call eq label 'given node lives', length(XMLADDCOMMENT(m, 'k')), 8
    call XMLFREEDOC d
  end
end

/* Without a position the new node is the last child. */
d = XMLNEWDOC(); r = XMLADDELEMENT(d, 'r'); m = XMLADDELEMENT(r, 'm')
call XMLADDELEMENT m, 'x'
call XMLADDTEXT m, 't'
call XMLADDPI m, 'p', 'd'
call XMLADDCOMMENT m, 'c'
call eq 'appended in order', body(d), '<r><m><x/>t<?p d?><!--c--></m></r>'
call XMLFREEDOC d

/* Text merging: the result is the node that holds the text. */
d = XMLNEWDOC(); r = XMLADDELEMENT(d, 'r')
t1 = XMLADDTEXT(r, 'one')
call eq 'appended text merges', XMLADDTEXT(r, ' two'), t1
e = XMLADDELEMENT(r, 'e')
t2 = XMLADDTEXT(r, 'three')
call ok 'text after an element is its own node', t2 \== t1
call eq 'after a text node: merged into it', XMLADDTEXT(t1, '+', 'a'), t1
call eq 'before a text node: merged into it', XMLADDTEXT(t2, '-', 'B'), t2
call eq 'merged texts', body(d), '<r>one two+<e/>-three</r>'
/* A text node moved next to text is merged away: its handle dies. */
f = XMLADDELEMENT(r, 'f'); loose = XMLADDTEXT(f, 'moved')
call eq 'moved text merges', XMLADDNODE(t2, loose, 'after'), t2
call raises 'merged-away text node is gone', "XMLADDTEXT(loose, 'x')"
call eq 'after the move', body(d), '<r>one two+<e/>-threemoved<f/></r>'
call XMLFREEDOC d

/* Content of XMLADDELEMENT is read as markup text, XMLADDTEXT verbatim. */
d = XMLNEWDOC(); r = XMLADDELEMENT(d, 'r')
call XMLADDELEMENT r, 'i', 'a &amp; b &#x41;'
call XMLADDTEXT r, 'a &amp; b'
call XMLADDTEXT r, 'cut' || '00'x || 'off', 'Q'
call XMLADDELEMENT r, 'j', 'x'
call XMLADDTEXT r, 'ab' || '00'x || 'cd'
call eq 'references and verbatim text', body(d), '<r><i>a &amp; b A</i>a &amp;amp; b<j>x</j>ab</r>'
call XMLFREEDOC d

/* Where libxml2 makes or places nothing: "0" and no change. */
d = XMLNEWDOC(); r = XMLADDELEMENT(d, 'r'); t = XMLADDTEXT(r, 'txt')
c = XMLADDCOMMENT(r, 'c'); e = XMLADDELEMENT(r, 'e')
zero.1 = "XMLADDELEMENT(t, 'x')"
zero.2 = "XMLADDATTRIBUTE(t, 'a', 'b')"
zero.3 = "XMLADDCOMMENT(t, 'c')"
zero.4 = "XMLADDPI(c, 'p')"
zero.5 = "XMLADDNODE(t, e)"
zero.6 = "XMLADDNODE(c, e)"
zero.7 = "XMLADDELEMENT(e, 'x', 'y', 'Q')"
zero.8 = "XMLADDELEMENT(d, 'x', , 'a')"
zero.9 = "XMLADDCOMMENT(d, 'x', 'B')"
zero.10 = "XMLADDNODE(r, e, 'x')"
zero.0 = 10
do i = 1 to zero.0
  interpret 'res =' zero.i
  call eq 'nothing made:' zero.i, res, '0'
end
call eq 'tree unchanged', body(d), '<r>txt<!--c--><e/></r>'
call ok 'refusals leave a message', XMLERROR() \== ''
/* Replacing a node that has no parent places nothing: the new element is
   freed and the answer is "0". */
call eq 'replace document: refused', XMLADDELEMENT(d, 'x', 'a &amp; b', 'R'), '0'
call eq 'replace document: document kept', body(d), '<r>txt<!--c--><e/></r>'
call XMLFREEDOC d

/* Bad calls: REXX error 40 (return codes 22 and 40), nothing changed. */
d = XMLNEWDOC(); r = XMLADDELEMENT(d, 'r'); m = XMLADDELEMENT(r, 'm')
t = XMLADDTEXT(m, 'txt'); a = XMLADDATTRIBUTE(m, 'k', 'v')
forged = copies('00'x, 7) || '01'x
call raisesall "XMLADDELEMENT(m)|XMLADDELEMENT('abc', 'x')|XMLADDELEMENT(m, , 'c')|XMLADDELEMENT(m, 'x', 'c', 'a', 'e')" ,
  "|XMLADDELEMENT(forged, 'x')|XMLADDELEMENT('0', 'x')|XMLADDATTRIBUTE(m)|XMLADDATTRIBUTE(m, , 'v')" ,
  "|XMLADDATTRIBUTE(m, 'a', 'b', 'c')|XMLADDTEXT(m)|XMLADDTEXT(m, , 'a')|XMLADDTEXT('abcdefgh', 'x')" ,
  "|XMLADDPI(m)|XMLADDPI(m, , 'c')|XMLADDPI(m, 'p', 'c', 'a', 'x')|XMLADDCOMMENT()" ,
  "|XMLADDCOMMENT(, 'c')|XMLADDCOMMENT(m, 'a', 'b', 'c')|XMLADDNODE(m)|XMLADDNODE(m, 'abc')" ,
  "|XMLADDNODE(m, d)|XMLADDNODE(, m)|XMLADDNODE(m, t, 'a', 'b')|XMLCOPYNODE()" ,
  "|XMLCOPYNODE(m, m)|XMLCOPYNODE(forged)"
call eq 'bad calls changed nothing', body(d), '<r><m k="v">txt</m></r>'
call XMLFREEDOC d
call raises 'handle of a freed document', "XMLADDELEMENT(d, 'x')"
exit report()

/* The saved document without its XML declaration and final line feed. */
