/* reader.rexx - read a catalog as a stream, never whole in memory: each   */
/* item as a record (a small document of its own, queried by XPath, then   */
/* freed), and the same file node by node. The way to go through a file   */
/* larger than memory.                                                     */
/* Usage: regina reader.rexx [catalog.xml]                                 */
parse arg input
if input = '' then input = 'catalog.xml'

if RxFuncAdd('XMLLOADFUNCS', 'zarquil', 'XMLLOADFUNCS') \= 0 then
  if RxFuncQuery('XMLLOADFUNCS') then do; say 'zarquil cannot be loaded'; exit 1; end
call XMLLOADFUNCS

/* Records: the items, wherever they stand, one at a time. */
reader = XMLOPENREADER(input)
if reader == '0' then do
  say 'cannot read' input':' XMLERROR()
  exit 1
end
count = 0; euros = 0
do forever
  item = XMLREADRECORD(reader, 'item')
  if item == '0' | item == '-1' then leave  /* the end, or a fault */
  count = count + 1
  call XMLSETCONTEXT '', item, 'p=urn:example:pricing'
  say XMLEVALEXPRESSION('concat(/item/@id, ": ", /item/name, ", ", /item/p:price, " ", /item/p:price/@currency)')
  if XMLEVALEXPRESSION('string(/item/p:price/@currency)') == 'EUR' then
    euros = euros + XMLEVALEXPRESSION('number(/item/p:price)')
  call XMLFREEDOC item
end
call XMLCLOSEREADER reader
if item == '-1' then do
  say 'not well-formed after' count 'items:' XMLERROR()
  exit 1
end
say count 'items, the euro prices sum to' euros

/* Nodes: every element's depth, name and attributes, blank text dropped */
/* (S). No variable here is named like a tail (A, NAME, TYPE...).        */
reader = XMLOPENREADER(input, 'S')
do while XMLREADNODE(reader, 'node.') == 1
  select
    when node.TYPE == 'ELEMENT_NODE' then do
      line = copies('  ', node.DEPTH) || node.NAME
      do k = 1 to node.ATTRIBUTES
        attr = word(node.A, k)
        line = line attr'="'value('node.A.'attr)'"'
      end
      say line
    end
    when node.TYPE == 'COMMENT_NODE' then say copies('  ', node.DEPTH)'<!--'node.CONTENT'--> on line' node.LINE
    otherwise nop
  end
end
call XMLCLOSEREADER reader
exit 0
