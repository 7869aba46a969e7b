/* Builds a catalog of N items from nothing, moves every item into a second
   document, copies that document's root back, and saves both.
   regina edit_build.rexx N  (the library on the add-on path) */
parse arg n .
if n = '' then n = 20000
call RxFuncAdd 'XMLLOADFUNCS', 'zarquil', 'XMLLOADFUNCS'
call XMLLOADFUNCS
d = XMLNEWDOC(); root = XMLADDELEMENT(d, 'catalog')
do i = 1 to n
  item = XMLADDELEMENT(root, 'item')
  call XMLADDATTRIBUTE item, 'id', 'i'i
  call XMLADDELEMENT item, 'name', 'Item' i
  call XMLADDTEXT item, 'a & b'
  call XMLADDCOMMENT item, 'c'
  it.i = item
end
d2 = XMLNEWDOC(); root2 = XMLADDELEMENT(d2, 'moved')
do i = 1 to n
  call XMLADDNODE root2, it.i
end
call XMLADDNODE root, XMLCOPYNODE(root2)
say length(XMLSAVEDOC(, d)) length(XMLSAVEDOC(, d2))
call XMLFREEDOC d, d2
