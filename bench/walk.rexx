/* walk.rexx FILE [ATTRS] [HOW]: parses FILE, then expands every node of it */
/* once with XMLEXPANDNODE, reaching them through CHILDREN and NEXT (a      */
/* stack of next siblings, so no node is expanded twice). With ATTRS = 1 it */
/* also reads every attribute value through the A tails, as a program using */
/* the values would; HOW is XMLEXPANDNODE's third argument (K keeps the     */
/* stem). Prints the counts on stdout and the walk time on stderr (the     */
/* parse is not timed).                                                     */
parse arg file readAttrs how .
if readAttrs = '' then readAttrs = 0
call RxFuncAdd 'XMLLOADFUNCS', 'zarquil', 'XMLLOADFUNCS'
call XMLLOADFUNCS
if RxFuncQuery('XMLEXPANDNODE') \= 0 then do; say 'the library is not loadable'; exit 1; end
doc = XMLPARSEXML(file)
if doc == '0' then do; say 'parse failed:' XMLERROR(); exit 1; end
nodes = 0; elements = 0; attributes = 0; sp = 0; valueBytes = 0
node = doc
call time 'R'
do forever
  call XMLEXPANDNODE 'n.', node, how
  nodes = nodes + 1
  if n.ATTRIBUTES \== '0' then do
    names = n.A
    attributes = attributes + words(names)
    if readAttrs then do w = 1 to words(names)
      valueBytes = valueBytes + length(value('n.A.'word(names, w)))
    end
  end
  if n.TYPE == 'ELEMENT_NODE' then elements = elements + 1
  if n.NEXT \== '0' then do; sp = sp + 1; stack.sp = n.NEXT; end
  if n.CHILDREN \== '0' then do; node = n.CHILDREN; iterate; end
  if sp = 0 then leave
  node = stack.sp; sp = sp - 1
end
t = time('E')
say 'nodes='nodes 'elements='elements 'attributes='attributes
call lineout 'stderr', 'zarquil walk: 'nodes' nodes ('elements' elements) in' format(t, , 3) 's =',
  format(nodes / t, , 0) 'nodes/s,' format(elements / t, , 0) 'elements/s'
call XMLFREEDOC doc
exit 0
