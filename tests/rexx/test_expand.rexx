/* XMLEXPANDNODE and XMLNODECONTENT: the tails of documents, elements,     */
/* attributes and text, the stem forms, the attribute tails, bad calls.   */
/* Variables here avoid the names of tails (NAME, TYPE, NEXT, A, ID ...), */
/* since the library sets its variables as symbols.                       */
call zq_load
zero = copies('00'x, 8)

/* ---- a document and its root ------------------------------------------ */
d = XMLPARSEXML(, '<?xml version="1.0" encoding="ISO-8859-1"?>' ||,
  '<r id="x1" class="big" empty="" data-x="q"><c/>hi<d/></r>')
call eq 'expand document', XMLEXPANDNODE('doc.', d), '1'
call eq 'document type', doc.TYPE, 'DOCUMENT_NODE'
call eq 'document self', doc.SELF, d
call eq 'document parent', doc.PARENT, '0'
call eq 'document prev', doc.PREV, '0'
call eq 'document next', doc.NEXT, '0'
call eq 'document attributes', doc.ATTRIBUTES, '0'
call eq 'document version', doc.VERSION, '1.0'
call eq 'document encoding', doc.ENCODING, 'ISO-8859-1'
call ok 'document compression is a number', datatype(doc.COMPRESSION, 'W')
call eq 'declaration without standalone', doc.STANDALONE, '-2'
call eq 'document without DTD', doc.INTSUBSET, '0'
call eq 'document without external subset', doc.EXTSUBSET, '0'
call ok 'document children is a handle', length(doc.CHILDREN) = 8
call eq 'first child is the last', doc.LAST, doc.CHILDREN
absent = 'NAME CONTENT URL ATYPE ETYPE A'
do k = 1 to words(absent)
  call eq 'no' word(absent, k) 'on a parsed string', symbol('doc.'word(absent, k)), 'LIT'
end
root = doc.CHILDREN

call eq 'expand root', XMLEXPANDNODE('e.', root), '1'
call eq 'root drops the document tails', symbol('e.VERSION'), 'LIT'
call eq 'root name', e.NAME, 'r'
call eq 'root type', e.TYPE, 'ELEMENT_NODE'
call eq 'root self', e.SELF, root
call eq 'root parent is the document', e.PARENT, d
call eq 'element has no content tail', symbol('e.CONTENT'), 'LIT'
call eq 'element without namespace', symbol('e.NAMESPACEURL'), 'LIT'
call eq 'attribute value', e.A.ID, 'x1'
call eq 'second attribute value', e.A.CLASS, 'big'
call eq 'empty attribute value', e.A.EMPTY, ''
call eq 'empty attribute is set', symbol('e.A.EMPTY'), 'VAR'
call eq 'attribute list in order', e.A, 'ID CLASS EMPTY DATA-X'
call eq 'non-symbol attribute unset', symbol('E.A.DATA-X'), 'BAD'
call eq 'NODECONTENT of an element joins its text', XMLNODECONTENT(root), 'hi'
firstAttr = e.ATTRIBUTES
firstKid = e.CHILDREN
lastKid = e.LAST

/* Stem without a period, and in lower case, gives the same variables. */
call eq 'stem without period', XMLEXPANDNODE('f', root), '1'
call eq 'stem without period: name', f.NAME, 'r'
call eq 'stem without period: self', f.SELF, root
call eq 'stem without period: attributes', f.A.CLASS, 'big'
call eq 'stem without period: list', f.A, e.A

/* An attribute node. */
call eq 'expand attribute', XMLEXPANDNODE('at.', firstAttr), '1'
call eq 'attribute type', at.TYPE, 'ATTRIBUTE_NODE'
call eq 'attribute name', at.NAME, 'id'
call eq 'undeclared attribute type', at.ATYPE, ''
call eq 'attribute has no content tail', symbol('at.CONTENT'), 'LIT'
call eq 'attribute parent', at.PARENT, root
call eq 'attribute has no attributes', at.ATTRIBUTES, '0'
call eq 'attribute has no list', symbol('at.A'), 'LIT'
call eq 'NODECONTENT of an attribute', XMLNODECONTENT(firstAttr), 'x1'
valueText = at.CHILDREN
call eq 'expand attribute value', XMLEXPANDNODE('t.', valueText), '1'
call eq 'value text type', t.TYPE, 'TEXT_NODE'
call eq 'value text content', t.CONTENT, 'x1'
call eq 'value text parent', t.PARENT, firstAttr
call XMLEXPANDNODE 'at.', at.NEXT
call eq 'next attribute', at.NAME, 'class'
call eq 'next attribute prev', at.PREV, firstAttr

/* A text node between two elements. */
call XMLEXPANDNODE 't.', firstKid
call eq 'first child', t.NAME, 'c'
call eq 'empty element children', t.CHILDREN, '0'
call eq 'empty element last', t.LAST, '0'
call eq 'element without attributes', t.ATTRIBUTES, '0'
call eq 'element without attributes has no list', symbol('t.A'), 'LIT'
call XMLEXPANDNODE 't.', t.NEXT
call eq 'text type', t.TYPE, 'TEXT_NODE'
call eq 'text name', t.NAME, 'text'
call eq 'text content', t.CONTENT, 'hi'
call eq 'text children', t.CHILDREN, '0'
call eq 'text last', t.LAST, '0'
call eq 'text attributes', t.ATTRIBUTES, '0'
call eq 'text prev', t.PREV, firstKid
call eq 'text next is the last child', t.NEXT, lastKid
textKid = t.SELF

/* Tails of one expansion are gone after the next under the same stem. */
call XMLEXPANDNODE 'e.', d
call eq 'document after element: no attribute list', symbol('e.A'), 'LIT'
call eq 'document after element: no attribute', symbol('e.A.ID'), 'LIT'
call eq 'document after element: no name', symbol('e.NAME'), 'LIT'

nd = XMLPARSEXML(, '<plain/>')
call XMLEXPANDNODE 'nd.', nd
call eq 'no declaration: standalone', nd.STANDALONE, '-1'
call eq 'no declaration: no encoding', symbol('nd.ENCODING'), 'LIT'
call XMLFREEDOC nd

/* The zero handle gives "0" and leaves the stem alone. */
call eq 'zero handle', XMLEXPANDNODE('e.', zero), '0'
call eq 'zero handle keeps the stem', e.TYPE, 'DOCUMENT_NODE'
call eq 'zero handle content', XMLNODECONTENT(zero), ''

/* A stem no REXX variable can have is refused, with the reason: the   */
/* interpreter would set nothing without a word.                        */
call raisesall "XMLEXPANDNODE('', root) | XMLEXPANDNODE('a b.', root) | XMLEXPANDNODE('1x.', root) |" ,
  "XMLEXPANDNODE('.x', root) | XMLEXPANDNODE('x-y.', root) | XMLEXPANDNODE('e9'x, root)"
call ok 'refused with a reason', pos('XMLEXPANDNODE: argument 1 is not a REXX stem name', XMLERROR()) > 0
/* Regina's symbols may hold @, # and $ too; ooRexx's may not.          */
odd = '!a_b?'
if host() == 'Regina' then odd = '!a_b?@#$'
call eq 'any symbol character serves', XMLEXPANDNODE(odd'.', root) XMLEXPANDNODE('s', root) value(odd'.NAME') s.NAME, '1 1 r r'

/* Tails are set as symbols: a tail named after a variable takes its value. */
call eq 'stem with a tail', XMLEXPANDNODE('deep.1.', root), '1'
call eq 'stem with a tail: name', deep.1.NAME, 'r'
/* A stem with a tail loses the earlier expansion's tails as a plain stem  */
/* does, and nothing else of its stem.                                     */
deep.2.kept = 'kept'
call XMLEXPANDNODE 'deep.1.', firstKid
call eq 'stem with a tail: element after element', deep.1.NAME, 'c'
call eq 'stem with a tail: no attribute list', symbol('deep.1.A'), 'LIT'
call XMLEXPANDNODE 'deep.1.', d
call XMLEXPANDNODE 'deep.1.', root
call eq 'stem with a tail: no document tails', symbol('deep.1.VERSION') symbol('deep.1.STANDALONE'), 'LIT LIT'
call XMLEXPANDNODE 'deep.1.', root
call eq 'stem with a tail: attribute value', deep.1.A.CLASS, 'big'
call XMLEXPANDNODE 'deep.1.', textKid
call eq 'stem with a tail: text after element', deep.1.TYPE symbol('deep.1.A'), 'TEXT_NODE LIT'
call eq 'stem with a tail: no attribute values', symbol('deep.1.A.CLASS'), 'LIT'
call eq 'stem with a tail: its stem kept', deep.2.kept, 'kept'
tl = 1
call XMLEXPANDNODE 'deep.tl.', root
call XMLEXPANDNODE 'deep.tl.', d
call eq 'tail named by a variable', symbol('deep.1.A') symbol('deep.1.NAME') deep.1.TYPE, 'LIT LIT DOCUMENT_NODE'

/* ---- keeping the stem: how K ------------------------------------------ */
/* Expansions in a row under one kept stem: each node, then the tails of  */
/* `watched` that are set under the stem after it. Nothing of the node    */
/* before survives that the new one lacks; the program's own tail stays.  */
watched = 'NAME CONTENT VERSION ENCODING STANDALONE A A.ID A.CLASS'
k.mine = 'mine'
cases = 'root|NAME A A.ID A.CLASS#textKid|NAME CONTENT#d|VERSION ENCODING STANDALONE#' ,
  || 'root|NAME A A.ID A.CLASS#firstKid|NAME#firstAttr|NAME'
do while cases \= ''
  parse var cases which '|' want '#' cases
  call eq 'K:' which, XMLEXPANDNODE('k.', value(which), 'K'), '1'
  call eq 'K:' which 'then holds', setTails('k.', watched), want
  call eq 'K:' which 'is SELF', k.SELF, value(which)
end
call eq 'K keeps the program''s own tail', k.mine, 'mine'
call eq 'k and keep serve as K', XMLEXPANDNODE('k.', root, 'k') XMLEXPANDNODE('k.', textKid, 'keep'),
  setTails('k.', watched), '1 1 NAME CONTENT'
call XMLEXPANDNODE 'k.', root, ''
call eq 'an empty how drops the stem', symbol('k.mine') setTails('k.', watched), 'LIT NAME A A.ID A.CLASS'
/* What an earlier expansion set is known only while its SELF is still   */
/* there: after a SELF the program changed, or an expansion into another */
/* procedure's stem of that name, every tail the new node lacks goes.    */
call XMLEXPANDNODE 'k.', root, 'K'
k.SELF = 'changed'
call XMLEXPANDNODE 'k.', textKid, 'K'
call eq 'K after SELF changed', setTails('k.', watched), 'NAME CONTENT'
call XMLEXPANDNODE 'k.', root, 'K'
call expandElsewhere textKid
call XMLEXPANDNODE 'k.', firstKid, 'K'
call eq 'K after another procedure''s stem', setTails('k.', watched), 'NAME'
call XMLEXPANDNODE 'kd.1.', root, 'K'
call XMLEXPANDNODE 'kd.1.', textKid, 'K'
call eq 'K with a stem with a tail', setTails('kd.1.', watched), 'NAME CONTENT'
call sayswhy "XMLEXPANDNODE('k.', root, 'x')"

/* A long stem (longer than any fixed area) is used whole; ooRexx takes   */
/* no symbol of more than 250 characters (test_host.rexx).                */
longStem = copies('S', 3000)'.'
if host() == 'Regina' then do
call eq 'long stem', XMLEXPANDNODE(longStem, root), '1'
call eq 'long stem name', value(longStem'NAME'), 'r'
call eq 'long stem attribute', value(longStem'A.CLASS'), 'big'
call eq 'long stem handle', value(longStem'SELF'), root
call eq 'long stem list', value(longStem'A'), 'ID CLASS EMPTY DATA-X'
end

/* NODECONTENT of more than 256 bytes comes back whole. */
big = copies('0123456789', 100)
bd = XMLPARSEXML(, '<b>'big'<i>'big'</i></b>')
call XMLEXPANDNODE 'b.', bd
call eq 'long content', XMLNODECONTENT(b.CHILDREN), big || big
call XMLFREEDOC bd

/* Long attribute names and values, many attributes. */
longName = 'n'copies('x', 2500)
many = ''
do i = 1 to 300; many = many 'a'i'="v'i'"'; end
ld = XMLPARSEXML(, '<l' longName'="long"' many'/>')
call XMLEXPANDNODE 'ld.', ld
call XMLEXPANDNODE 'l.', ld.CHILDREN
if host() == 'Regina' then call eq 'long attribute name', value('l.A.'translate(longName)), 'long'
call eq 'three hundredth attribute', l.A.A300, 'v300'
call eq 'list of many attributes', words(l.A), 301
call eq 'list starts with the long name', word(l.A, 1), translate(longName)
call XMLFREEDOC ld

/* ---- bad calls ---------------------------------------------------------- */
call raises 'expand no arguments', "XMLEXPANDNODE()"
call raises 'expand one argument', "XMLEXPANDNODE('e.')"
call raises 'expand four arguments', "XMLEXPANDNODE('e.', root, 'K', 'K')"
call raises 'expand omitted stem', "XMLEXPANDNODE(, root)"
call raises 'expand "0"', "XMLEXPANDNODE('e.', '0')"
call raises 'expand 7 bytes', "XMLEXPANDNODE('e.', left(root, 7))"
call raises 'expand 9 bytes', "XMLEXPANDNODE('e.', root'x')"
call raises 'expand forged', "XMLEXPANDNODE('e.', 'ABCDEFGH')"
call raises 'expand forged near a node', "XMLEXPANDNODE('e.', bitxor(left(root, 1), '08'x)substr(root, 2))"
call raises 'content no arguments', "XMLNODECONTENT()"
call raises 'content two arguments', "XMLNODECONTENT(root, root)"
call raises 'content omitted', "XMLNODECONTENT(,)"
call raises 'content 7 bytes', "XMLNODECONTENT(left(root, 7))"
call raises 'content 9 bytes', "XMLNODECONTENT(root'x')"
call raises 'content forged', "XMLNODECONTENT('ABCDEFGH')"
e.kept = 'kept'
call raises 'expand forged leaves the stem', "XMLEXPANDNODE('e.', 'ABCDEFGH')"
call eq 'stem untouched by a refused call', e.kept, 'kept'

call XMLFREEDOC d
call raises 'expand stale document', "XMLEXPANDNODE('e.', d)"
call raises 'expand stale element', "XMLEXPANDNODE('e.', root)"
call raises 'expand stale attribute', "XMLEXPANDNODE('e.', firstAttr)"
call raises 'expand stale attribute text', "XMLEXPANDNODE('e.', valueText)"
call raises 'content of stale text', "XMLNODECONTENT(lastKid)"
exit report()

/* setTails(stem, tails): those of `tails` set under the stem, in order. */
setTails:
  st_out = ''
  do st_w = 1 to words(arg(2))
    if symbol(arg(1)word(arg(2), st_w)) == 'VAR' then st_out = st_out word(arg(2), st_w)
  end
  return strip(st_out)

expandElsewhere: procedure
  call XMLEXPANDNODE 'k.', arg(1), 'K'
  return
