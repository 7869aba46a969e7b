/* Faults the fuzz driver (tests/fuzz/fuzz.py) found, each cut down to the */
/* few calls that showed it.                                               */
call zq_load

/* A namespace item whose element was cut out of the tree, added to a new */
/* node set: the next edit, of any document, must not follow the freed   */
/* element while it readies the program's node sets (it read freed       */
/* memory).                                                               */
doc = XMLPARSEXML(, '<r><a id="1">t</a><b/></r>')
all = XMLFINDNODE('//node() | //@* | //namespace::*', doc)
item = 0
do i = 1 to XMLNODESETCOUNT(all) while item == 0
  call XMLEXPANDNODE 'm.', XMLNODESETITEM(all, i)
  if m.TYPE == 'NAMESPACE_DECL' & i > 2 then item = m.SELF
end
call ok 'a namespace item of an inner element', item \== 0
call XMLREMOVECONTENT doc
set = added(item)
other = XMLNEWDOC()
call ok 'an edit elsewhere', XMLADDCOMMENT(other, 'c') \== '0'
call XMLFREEDOC other
if set \== 'refused' then do
  call eq 'the new set holds the item', XMLNODESETCOUNT(set), 1
  call XMLEXPANDNODE 'n.', XMLNODESETITEM(set, 1)
  call eq 'the item still shows its prefix', n.NAMESPACEPREFIX, 'xml'
  call XMLFREE set
end
call XMLFREE all
call XMLFREEDOC doc

/* A stylesheet with REXX code, compiled before the functions were dropped */
/* and loaded again, applied after: libxslt called through the record of  */
/* the extension module that the drop had freed.                          */
style = XMLPARSEXSLT(, '<xsl:stylesheet version="1.0"' ,
  'xmlns:xsl="http://www.w3.org/1999/XSL/Transform" xmlns:zx="urn://zarquil/xslt"' ,
  'xmlns:f="urn:f" extension-element-prefixes="zx" exclude-result-prefixes="zx f">' ,
  '<zx:function name="f:twice">return arg(1) arg(1)</zx:function>' ,
  '<xsl:template match="/"><r><xsl:value-of select="f:twice(name(*))"/>' ,
  '<zx:template>return "here"</zx:template></r></xsl:template></xsl:stylesheet>')
call XMLDROPFUNCS
call zq_load
doc = XMLPARSEXML(, '<in/>')
out = XMLAPPLYSTYLESHEET(style, doc)
call eq 'the stylesheet compiled before the drop still runs', body(out), '<r>in inhere</r>'
call XMLFREEDOC out, doc
call XMLFREESTYLESHEET style

/* A REXX function program run by an evaluation, then stylesheet code that */
/* calls a function nobody defines: Regina broke the caller's command      */
/* environment when a nested program started in that same environment,    */
/* and the later search for the unknown function read freed memory.       */
call lineout 'ztriv.rexx', "'true'"
call lineout 'ztriv.rexx', 'return address() rc'
call lineout 'ztriv.rexx'
doc = XMLPARSEXML(, '<p/>')
call XMLSETCONTEXT '', doc
parse value XMLEVALEXPRESSION('ztriv()') with innerEnv innerRc
call eq 'a function program starts in a shell environment', innerEnv innerRc, 'ENVIRONMENT 0'
address system 'true'
call eq "the caller's environment still runs commands", rc, 0
style = XMLPARSEXSLT(, '<xsl:stylesheet version="1.0"' ,
  'xmlns:xsl="http://www.w3.org/1999/XSL/Transform" xmlns:zx="urn://zarquil/xslt"' ,
  'extension-element-prefixes="zx"><xsl:template match="/">' ,
  '<zx:template>x = NOSUCHFUNC(1)</zx:template></xsl:template></xsl:stylesheet>')
out = XMLAPPLYSTYLESHEET(style, doc)
call ok 'a template calling an unknown function leaves the caller running', length(out) = 8 | out == '0'
if out \== '0' then call XMLFREEDOC out
address system 'true'
call eq "the caller's environment after the stylesheet code", rc, 0
call XMLFREESTYLESHEET style
call XMLFREEDOC doc
exit report()

/* the new set of the one node, or "refused" when the call raises error 40 */
added:
  signal on syntax name added_refused
  zq_set = XMLNODESETADD(, arg(1))
  signal off syntax
  return zq_set
added_refused:
  signal off syntax
  return 'refused'
