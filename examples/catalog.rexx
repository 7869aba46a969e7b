/* catalog.rexx - parse a catalog, walk it, change it, save a copy.        */
/* Usage: regina catalog.rexx [catalog.xml [catalog-out.xml]]              */
parse arg input output
if input = '' then input = 'catalog.xml'
if output = '' then output = 'catalog-out.xml'

if RxFuncAdd('XMLLOADFUNCS', 'zarquil', 'XMLLOADFUNCS') \= 0 then
  if RxFuncQuery('XMLLOADFUNCS') then do; say 'zarquil cannot be loaded'; exit 1; end
call XMLLOADFUNCS

doc = XMLPARSEXML(input)
if doc == '0' then do
  say 'cannot parse' input':' XMLERROR()
  exit 1
end

/* Walk the items: each is an element whose children hold name and price. */
call XMLEXPANDNODE 'd.', doc
root = d.CHILDREN
call XMLEXPANDNODE 'r.', root
say 'root element:' r.NAME
item = r.CHILDREN
total = 0
do while item \== '0'
  call XMLEXPANDNODE 'i.', item
  if i.TYPE == 'ELEMENT_NODE' then do
    name = ''; price = ''; currency = ''
    child = i.CHILDREN
    do while child \== '0'
      call XMLEXPANDNODE 'c.', child
      if c.NAME == 'name' then name = XMLNODECONTENT(child)
      if c.NAME == 'price' then do
        price = XMLNODECONTENT(child)
        currency = c.A.CURRENCY
        if currency == 'EUR' then total = total + price
      end
      child = c.NEXT
    end
    say left(i.A.ID, 4) left(i.A.CATEGORY, 8) left(name, 18) right(price, 6) currency
    /* Mark every tool as on sale. */
    if i.A.CATEGORY == 'tools' then call XMLADDATTRIBUTE item, 'sale', 'yes'
  end
  item = i.NEXT
end
say 'total in EUR:' total

/* Add an item at the end and a comment before the first item. */
new = XMLADDELEMENT(root, 'item')
call XMLADDATTRIBUTE new, 'id', 'i4'
call XMLADDATTRIBUTE new, 'category', 'garden'
call XMLADDELEMENT new, 'name', 'Watering can'
call XMLADDCOMMENT r.CHILDREN, ' changed by catalog.rexx ', 'before'

written = XMLSAVEDOC(output, doc)
say 'saved' output '('written 'bytes)'
call XMLFREEDOC doc
exit 0
