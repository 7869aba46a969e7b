/* xpath.rexx - query a catalog with XPath: values, node sets, contexts,    */
/* compiled expressions, REXX variables, a REXX function program and the    */
/* XPATH environment.                                                       */
/* Usage: regina xpath.rexx [catalog.xml]                                   */
/* Regina finds the function program euros.rexx through REGINA_MACROS; when */
/* that is not set, this program sets it to its own folder.                 */
parse arg input
if input = '' then input = 'catalog.xml'
parse source . . me
if value('REGINA_MACROS', , 'ENVIRONMENT') = '' then
  call value 'REGINA_MACROS', left(me, lastpos('/', me)), 'ENVIRONMENT'

if RxFuncAdd('XMLLOADFUNCS', 'zarquil', 'XMLLOADFUNCS') \= 0 then
  if RxFuncQuery('XMLLOADFUNCS') then do; say 'zarquil cannot be loaded'; exit 1; end
call XMLLOADFUNCS

doc = XMLPARSEXML(input)
if doc == '0' then do
  say 'cannot parse' input':' XMLERROR()
  exit 1
end

/* The global context: at the document, with the prices' prefix. */
call XMLSETCONTEXT '', doc, 'p=urn:example:pricing'
say 'items:' XMLEVALEXPRESSION('count(/catalog/item)')
say 'cheapest:' XMLEVALEXPRESSION('string(//item[not(p:price > //p:price)]/name)')

/* A node set, walked; each item evaluated in a context of its own, so the */
/* global context stays at the document.                                    */
each = XMLNEWCONTEXT(doc, 'p=urn:example:pricing')
tools = XMLFINDNODE('//item[@category = "tools"]')
do i = 1 to XMLNODESETCOUNT(tools)
  item = XMLNODESETITEM(tools, i)
  call XMLEXPANDNODE 'n.', item
  say 'tool' n.A.ID':' XMLEVALEXPRESSION('string(name)', item, each),
      XMLEVALEXPRESSION('concat(p:price, " ", p:price/@currency)', item, each)
end
call XMLFREE tools

/* REXX variables are read by $name; a compiled expression is reused. */
category = 'garden'
say 'in' category':' XMLEVALEXPRESSION('string(//item[@category = $category]/name)')
priceOf = XMLCOMPILEEXPRESSION('string(//item[@id = $id]/p:price)')
ids = 'i1 i2 i3'
do w = 1 to words(ids)
  id = word(ids, w)
  say 'price of' id':' XMLEVALEXPRESSION(priceOf)
end
call XMLFREEEXPRESSION priceOf

/* An XPath function written in REXX (euros.rexx), called for each item; */
/* strings are passed as strings, a node set would arrive as a handle.    */
over = XMLEVALEXPRESSION('count(//item[euros(string(p:price), string(p:price/@currency)) > 10])')
say 'over 10 euros:' over

/* The XPATH environment: RC holds the value. */
address XPATH 'sum(//p:price[@currency = "EUR"])'
say 'sum of the euro prices:' rc
address

call XMLFREECONTEXT each
call XMLFREECONTEXT
call XMLFREEDOC doc
