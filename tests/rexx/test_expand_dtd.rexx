/* Expansion of DTDs and what they declare: element declarations with    */
/* every content-model shape, attribute declarations of every type and   */
/* default kind, general, parameter and external entities, entity        */
/* references, the external subset, and content models of any length.    */
call zq_load

links = ''
d = XMLPARSEXML(fixture('expand-dtd.xml'))
call eq 'parse without messages', XMLERROR(), ''
call XMLEXPANDNODE 'doc.', d
dtd = doc.INTSUBSET
call eq 'internal subset is the first child', doc.CHILDREN, dtd
call eq 'no external subset without loading', doc.EXTSUBSET, '0'
call eq 'standalone="no"', doc.STANDALONE, '0'
call eq 'file URL', doc.URL, fixture('expand-dtd.xml')

call XMLEXPANDNODE 'dt.', dtd
call eq 'DTD type', dt.TYPE, 'DTD_NODE'
call eq 'DTD name', dt.NAME, 'catalog'
call eq 'DTD system id', dt.SYSTEMID, 'expand-ext.dtd'
call eq 'DTD without public id', symbol('dt.EXTERNALID'), 'LIT'
call eq 'DTD has no content', symbol('dt.CONTENT'), 'LIT'
call eq 'DTD parent', dt.PARENT, d
call eq 'DTD attributes', dt.ATTRIBUTES, '0'
rootElement = dt.NEXT
call XMLEXPANDNODE 'r.', rootElement
call eq 'root after the DTD', r.NAME, 'catalog'
call eq 'root prev is the DTD', r.PREV, dtd

call eq 'declarations in the internal subset', index(dtd), 28
call eq 'declaration links', links, ''

/* Element declarations: name, ETYPE, content model ('' for none). */
decls = 'catalog ELEMENT_TYPE_ELEMENT (head?,((book|magazine)+,(index*,misc?)));',
        'head ELEMENT_TYPE_EMPTY ;',
        'misc ELEMENT_TYPE_ANY ;',
        'p ELEMENT_TYPE_MIXED (#PCDATA|(em|b))*;',
        'em ELEMENT_TYPE_MIXED #PCDATA;',
        'book ELEMENT_TYPE_ELEMENT (title,((author|editor)*,p?));',
        'note ELEMENT_TYPE_ELEMENT title+;',
        'magazine ELEMENT_TYPE_ELEMENT title'
do while decls \= ''
  parse var decls w_name w_etype w_model ';' decls
  w_name = strip(w_name); nm = translate(w_name)
  h = idx.ELEMENT_DECL.nm
  call ok 'element declaration' w_name 'found', symbol('idx.ELEMENT_DECL.nm') = 'VAR'
  call XMLEXPANDNODE 'x.', h
  call eq w_name 'declaration type', x.TYPE, 'ELEMENT_DECL'
  call eq w_name 'declaration name', x.NAME, w_name
  call eq w_name 'element type', x.ETYPE, w_etype
  if w_model = '' then call eq w_name 'has no model', symbol('x.CONTENT'), 'LIT'
  else call eq w_name 'content model', x.CONTENT, w_model
  call eq w_name 'declaration children', x.CHILDREN, '0'
  call eq w_name 'declaration has no attribute tails', symbol('x.A'), 'LIT'
  call eq w_name 'declaration self', x.SELF, h
end
call XMLEXPANDNODE 'x.', idx.ELEMENT_DECL.note
call eq 'prefixed declaration prefix', x.NAMESPACEPREFIX, 'x'
call XMLEXPANDNODE 'x.', idx.ELEMENT_DECL.catalog
call eq 'unprefixed declaration has no prefix', symbol('x.NAMESPACEPREFIX'), 'LIT'
call eq 'declaration without attributes', x.ATTRIBUTES, '0'
call XMLEXPANDNODE 'x.', idx.ELEMENT_DECL.book
call eq 'declaration attributes: the first declared', x.ATTRIBUTES, idx.ATTRIBUTE_DECL.id

/* Attribute declarations: name, ATYPE, MANDATORY, default ('' for none). */
decls = 'id ATTRIBUTE_ID ATTRIBUTE_REQUIRED;',
        'ref ATTRIBUTE_IDREF ATTRIBUTE_IMPLIED;',
        'refs ATTRIBUTE_IDREFS ATTRIBUTE_IMPLIED;',
        'cover ATTRIBUTE_ENTITY ATTRIBUTE_IMPLIED;',
        'covers ATTRIBUTE_ENTITIES ATTRIBUTE_IMPLIED;',
        'code ATTRIBUTE_NMTOKEN ATTRIBUTE_NONE c0;',
        'codes ATTRIBUTE_NMTOKENS ATTRIBUTE_IMPLIED;',
        'kind ATTRIBUTE_ENUMERATION ATTRIBUTE_NONE paper;',
        'fmt ATTRIBUTE_NOTATION ATTRIBUTE_IMPLIED;',
        'lang ATTRIBUTE_CDATA ATTRIBUTE_FIXED en'
do while decls \= ''
  parse var decls w_name w_atype w_mandatory w_default ';' decls
  w_name = strip(w_name); nm = translate(w_name)
  call ok 'attribute declaration' w_name 'found', symbol('idx.ATTRIBUTE_DECL.nm') = 'VAR'
  call XMLEXPANDNODE 'x.', idx.ATTRIBUTE_DECL.nm
  call eq w_name 'declaration type', x.TYPE, 'ATTRIBUTE_DECL'
  call eq w_name 'attribute type', x.ATYPE, w_atype
  call eq w_name 'default kind', x.MANDATORY, w_mandatory
  if w_default = '' then call eq w_name 'has no default', symbol('x.CONTENT'), 'LIT'
  else call eq w_name 'default value', x.CONTENT, w_default
  call eq w_name 'attribute declaration attributes', x.ATTRIBUTES, '0'
  call eq w_name 'attribute declaration parent', x.PARENT, dtd
end

/* Entities. */
call XMLEXPANDNODE 'x.', idx.ENTITY_DECL.co
call eq 'internal entity type', x.ETYPE, 'INTERNAL_GENERAL_ENTITY'
call eq 'internal entity decl', x.TYPE, 'ENTITY_DECL'
call eq 'internal entity content', x.CONTENT, 'Zarquil &amp; Co'
call eq 'internal entity has no system id', symbol('x.SYSTEMID'), 'LIT'
call eq 'internal entity has no URL', symbol('x.URL'), 'LIT'
call eq 'entity has no attributes', x.ATTRIBUTES, '0'
call eq 'entity has no attribute tails', symbol('x.A'), 'LIT'
coText = x.CHILDREN
call XMLEXPANDNODE 'x.', coText
call eq 'parsed entity content', x.CONTENT, 'Zarquil & Co'
call eq 'entity content parent', x.PARENT, idx.ENTITY_DECL.co

call XMLEXPANDNODE 'x.', idx.ENTITY_DECL.chap
call eq 'external entity type', x.ETYPE, 'EXTERNAL_GENERAL_PARSED_ENTITY'
call eq 'external entity system id', x.SYSTEMID, 'expand-chap.xml'
call eq 'external entity URI', x.URL, fixture('expand-chap.xml')
call eq 'external entity has no content', symbol('x.CONTENT'), 'LIT'
call eq 'external entity not loaded', x.CHILDREN, '0'

call XMLEXPANDNODE 'x.', idx.ENTITY_DECL.logo
call eq 'unparsed entity type', x.ETYPE, 'EXTERNAL_GENERAL_UNPARSED_ENTITY'
call eq 'unparsed entity notation', x.CONTENT, 'gif'
call eq 'unparsed entity system id', x.SYSTEMID, 'logo.gif'

call XMLEXPANDNODE 'x.', idx.ENTITY_DECL.local
call eq 'parameter entity type', x.ETYPE, 'INTERNAL_PARAMETER_ENTITY'
call eq 'parameter entity content', x.CONTENT, '<!ELEMENT magazine (title)>'

call XMLEXPANDNODE 'x.', idx.ENTITY_DECL.more
call eq 'external parameter entity type', x.ETYPE, 'EXTERNAL_PARAMETER_ENTITY'
call eq 'external parameter entity public id', x.EXTERNALID, '-//Zarquil//ENTITIES more//EN'
call eq 'external parameter entity system id', x.SYSTEMID, 'expand-more.ent'

call XMLEXPANDNODE 'x.', idx.COMMENT_NODE.comment
call eq 'comment in the subset', x.CONTENT, ' a comment in the subset '
nm = 'SUBSET-PI'
call XMLEXPANDNODE 'x.', idx.PI_NODE.nm
call eq 'PI in the subset', x.CONTENT, 'data'
call eq 'PI name', x.NAME, 'subset-pi'

/* An entity reference: its children are the declaration. */
call XMLEXPANDNODE 'x.', r.CHILDREN    /* blank text */
call XMLEXPANDNODE 'x.', x.NEXT        /* head */
call XMLEXPANDNODE 'x.', x.NEXT        /* blank */
call XMLEXPANDNODE 'bk.', x.NEXT       /* book */
call eq 'first book', bk.A.ID, 'b1'
call eq 'first book attributes as given', bk.A, 'ID COVER COVERS CODES FMT'
call eq 'declared but unspecified attribute is no tail', symbol('bk.A.CODE'), 'LIT'
call XMLEXPANDNODE 'x.', bk.CHILDREN   /* title */
call XMLEXPANDNODE 'er.', x.LAST       /* &co; */
call eq 'entity reference type', er.TYPE, 'ENTITY_REF_NODE'
call eq 'entity reference name', er.NAME, 'co'
call eq 'entity reference children', er.CHILDREN, idx.ENTITY_DECL.co
call eq 'entity reference last', er.LAST, idx.ENTITY_DECL.co
call eq 'entity reference content', er.CONTENT, 'Zarquil &amp; Co'
call eq 'entity reference text', XMLNODECONTENT(er.SELF), 'Zarquil & Co'
call eq 'title text through the entity', XMLNODECONTENT(x.SELF), 'One Zarquil & Co'
call XMLEXPANDNODE 'x.', bk.ATTRIBUTES
call eq 'ID attribute type without validation', x.ATYPE, 'ATTRIBUTE_ID'
call XMLEXPANDNODE 'x.', x.NEXT
call eq 'ENTITY attribute type without validation', x.ATYPE, ''

call eq 'XMLNODECONTENT of a declaration', XMLNODECONTENT(idx.ELEMENT_DECL.book), ''
call eq 'XMLNODECONTENT of the DTD', XMLNODECONTENT(dtd), ''
keepDecl = idx.ELEMENT_DECL.book
keepEntity = idx.ENTITY_DECL.co
call XMLFREEDOC d
call raises 'stale declaration', "XMLEXPANDNODE('x.', keepDecl)"
call raises 'stale entity', "XMLEXPANDNODE('x.', keepEntity)"
call raises 'stale entity content', "XMLEXPANDNODE('x.', coText)"
call raises 'stale DTD', "XMLNODECONTENT(dtd)"
drop idx.

/* ---- loaded and validated: external subset, external entities -------- */
d = XMLPARSEXML(fixture('expand-dtd.xml'), , 'DV')
call eq 'valid', unrefused(XMLERROR()), ''
call XMLEXPANDNODE 'doc.', d
ext = doc.EXTSUBSET
call ok 'external subset loaded', length(ext) = 8
call XMLEXPANDNODE 'dt.', ext
call eq 'external subset type', dt.TYPE, 'DTD_NODE'
call eq 'external subset system id', dt.SYSTEMID, 'expand-ext.dtd'
call eq 'external subset is not a child', dt.PREV dt.NEXT, '0 0'
call eq 'external subset declarations', index(ext), 4
call eq 'external subset links', links, ''
call XMLEXPANDNODE 'x.', idx.ATTRIBUTE_DECL.n
call eq 'external attribute default', x.CONTENT, '1'
call XMLEXPANDNODE 'x.', idx.ENTITY_DECL.extgen
call eq 'external subset entity', x.CONTENT, 'from the external subset'
call XMLEXPANDNODE 'x.', idx.ELEMENT_DECL.chapter
call eq 'external subset element', x.CONTENT, '(#PCDATA|em)*'

drop idx.
call index doc.INTSUBSET
call eq 'external parameter entity read', symbol('idx.ELEMENT_DECL.editor'), 'VAR'
call eq 'entity declared in it', symbol('idx.ENTITY_DECL.morent'), 'VAR'
call XMLEXPANDNODE 'x.', idx.ENTITY_DECL.chap
chapterNode = x.CHILDREN
call ok 'validation reads the external entity', chapterNode \== '0'
call XMLEXPANDNODE 'x.', chapterNode
call eq 'external entity content', x.NAME, 'chapter'
call eq 'external entity content parent', x.PARENT, idx.ENTITY_DECL.chap
call eq 'external entity text', XMLNODECONTENT(chapterNode), 'Chapter text'

/* Validation sets the declared type of every attribute. */
call XMLEXPANDNODE 'r.', doc.LAST
call XMLEXPANDNODE 'x.', r.CHILDREN
call XMLEXPANDNODE 'x.', x.NEXT
call XMLEXPANDNODE 'x.', x.NEXT
call XMLEXPANDNODE 'bk.', x.NEXT
types = 'ATTRIBUTE_ID ATTRIBUTE_ENTITY ATTRIBUTE_ENTITIES ATTRIBUTE_NMTOKENS ATTRIBUTE_NOTATION'
att = bk.ATTRIBUTES
do k = 1 to words(types)
  call XMLEXPANDNODE 'x.', att
  call eq 'validated type of' x.NAME, x.ATYPE, word(types, k)
  att = x.NEXT
end
call eq 'attribute chain ends', att, '0'
call XMLEXPANDNODE 'x.', bk.NEXT
call XMLEXPANDNODE 'bk.', x.NEXT
types = 'ATTRIBUTE_ID ATTRIBUTE_IDREF ATTRIBUTE_IDREFS ATTRIBUTE_ENUMERATION'
att = bk.ATTRIBUTES
do k = 1 to words(types)
  call XMLEXPANDNODE 'x.', att
  call eq 'validated type of' x.NAME, x.ATYPE, word(types, k)
  att = x.NEXT
end
call XMLFREEDOC d
call raises 'stale external subset', "XMLEXPANDNODE('x.', ext)"
call raises 'stale external entity content', "XMLEXPANDNODE('x.', chapterNode)"

/* An attribute value with an entity reference in it is given replaced. */
d = XMLPARSEXML(, '<!DOCTYPE r [<!ENTITY e "E">]><r v="x&e;y" w="&e;"/>')
call XMLEXPANDNODE 'doc.', d
call XMLEXPANDNODE 'x.', doc.LAST
call eq 'value with a reference', x.A.V, 'xEy'
call eq 'value that is a reference', x.A.W, 'E'
call XMLEXPANDNODE 'x.', x.ATTRIBUTES
call XMLEXPANDNODE 'x.', x.CHILDREN
call eq 'value kept as nodes', x.NEXT \== '0', 1
call XMLFREEDOC d

/* ---- content models of any length --------------------------------------- */
/* A sequence of n particles nests n - 1 deep; its text is whole. */
n = 200000
d = XMLPARSEXML(, '<!DOCTYPE r [<!ELEMENT r (' || copies('e,', n - 1) || 'e)*>]><r/>')
call XMLEXPANDNODE 'doc.', d
call XMLEXPANDNODE 'dt.', doc.INTSUBSET
call XMLEXPANDNODE 'x.', dt.CHILDREN
call eq 'long sequence model', x.CONTENT == copies('(e,', n - 1) || 'e' || copies(')', n - 1) || '*', 1
call XMLFREEDOC d
long = copies('q', 3000)
d = XMLPARSEXML(, '<!DOCTYPE r [<!ELEMENT r (#PCDATA|' || long || ')*>]><r/>')
call XMLEXPANDNODE 'doc.', d
call XMLEXPANDNODE 'dt.', doc.INTSUBSET
call XMLEXPANDNODE 'x.', dt.CHILDREN
call eq 'long name in a model', x.CONTENT, '(#PCDATA|'long')*'
call XMLFREEDOC d
exit report()

/* Indexes the children of a DTD as idx.<TYPE>.<NAME> = handle (the name */
/* in upper case) and checks their sibling and parent links on the way;   */
/* `links` collects any that are wrong. Returns the number of children.  */
index: procedure expose idx. links
  parse arg dtd
  call XMLEXPANDNODE 'ix.', dtd
  kid = ix.CHILDREN; before = '0'; count = 0
  do while kid \== '0'
    call XMLEXPANDNODE 'ix.', kid
    if ix.PARENT \== dtd | ix.PREV \== before then links = links ix.NAME
    kind = ix.TYPE; nm = translate(ix.NAME)
    idx.kind.nm = kid
    before = kid; kid = ix.NEXT; count = count + 1
  end
  call XMLEXPANDNODE 'ix.', dtd
  if ix.LAST \== before then links = links 'LAST'
  return count
