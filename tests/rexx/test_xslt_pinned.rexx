/* REXX code inside a running transformation may read everything libxslt */
/* holds, but freeing, removing, moving or re-pointing any of it is       */
/* refused; what the code hands back holds only live nodes; libxslt's     */
/* writing state is as it expects after every REXX run; the result and    */
/* its nodes keep the handles the code saw.                               */
call zq_load
src = XMLPARSEXML(, '<shop><a id="1">x</a><a id="2">y</a></shop>')
call lineout 'other.xml', '<o><p>P</p></o>'
call lineout 'other.xml'
long = copies('L', 60)

/* In REXX code: try(expression) is "refused" when it raises error 40.    */
try = 'try: signal on syntax name refused; interpret "x =" arg(1); return "done";' ,
   || 'refused: return "refused"'

/* ---- trees libxslt holds, reached through a node set ---------------- */
/* f:p is given a node set: it tries to free the first member's document, */
/* to remove the member, to empty the document and to move the member     */
/* into a document of its own, and says whether XMLERROR names the        */
/* refusing functions. The run goes on using the same nodes.              */
/* top-level | variables | node set given to f:p | XSLT around the probe | */
/* expected output                                                         */
probe = 'n = XMLNODESETITEM(arg(1), 1); call XMLFREE arg(1); s = XMLFINDNODE("/", n); d = XMLNODESETITEM(s, 1); call XMLFREE s;' ,
     || 'queue c2x(d); m = XMLPARSEXML(, "&lt;m/>"); moved = try("XMLADDNODE(m, n)"); call XMLFREEDOC m;' ,
     || 'r = try("XMLFREEDOC(d)") try("XMLREMOVENODE(n)") try("XMLREMOVECONTENT(d)") moved;' ,
     || 'e = XMLERROR(); return r (pos("XMLFREEDOC: ", e) > 0) (pos("XMLREMOVENODE: ", e) > 0);' try
refused = 'refused refused refused refused 1 1'
rows = '|<xsl:variable name="v" select="document(''other.xml'')/o/p"/>|$v|<xsl:value-of select="$v"/>' ,
    || '|P'refused'P' ,
    || '~<xsl:key name="k" match="u" use="."/>|<xsl:variable name="t"><t><u>1</u></t></xsl:variable>' ,
    || '<xsl:variable name="v" select="exsl:node-set($t)/t/u"/>|$v' ,
    || '|<xsl:for-each select="exsl:node-set($t)"><xsl:value-of select="count(key(''k'', ''1''))"/></xsl:for-each>' ,
    || '|1'refused'1' ,
    || '~|<xsl:variable name="v" select="document('''')//xsl:template[@match=''/'']"/>|$v' ,
    || '|<xsl:value-of select="count($v/*)"/>|2'refused'2'
do while rows \== ''
  parse var rows row '~' rows
  parse var row top '|' vars '|' given '|' around '|' want
  s = compile(top '<zx:function name="f:p">'probe'</zx:function>' ,
    || '<xsl:template match="/">'vars'<out>'around'<xsl:value-of select="f:p('given')"/>'around'</out></xsl:template>')
  r = XMLAPPLYSTYLESHEET(s, src)
  call eq 'held:' given around, body(r), '<out>'want'</out>'
  call XMLFREEDOC r
  parse pull d
  /* the stylesheet's own document stays held after the run */
  if pos('document('''')', vars) > 0 then call raises 'stylesheet document after the run', 'XMLFREEDOC(x2c(d))'
  call XMLFREESTYLESHEET s
end

/* ---- a node set a function returned ------------------------------------ */
/* Its document, the function's own, is held until the run ends.           */
/* So is a tree of no document (a copy) it returned.                       */
s = compile('<zx:function name="f:n" return-type="node set">d = XMLPARSEXML(, "&lt;t>hello&lt;/t>"); queue c2x(d);' ,
  || 'return XMLFINDNODE("/t", d)</zx:function>' ,
  || '<zx:function name="f:c" return-type="node set">e = XMLPARSEXML(, "&lt;t>hello&lt;/t>"); s = XMLFINDNODE("/t", e);' ,
  || 'c = XMLCOPYNODE(XMLNODESETITEM(s, 1)); call XMLFREE s; call XMLFREEDOC e; queue c2x(c);' ,
  || 'return XMLNODESETADD(, c)</zx:function>' ,
  || '<xsl:template match="/"><xsl:variable name="n" select="f:n()"/><xsl:variable name="c" select="f:c()"/><out>' ,
  || '<zx:template>parse pull d; parse pull c; queue d; queue c; return try("XMLFREEDOC(x2c(d))")' ,
  || ' try("XMLREMOVENODE(x2c(c))"); 'try'</zx:template>' ,
  || '<xsl:value-of select="$n"/><xsl:value-of select="$c"/></out></xsl:template>')
r = XMLAPPLYSTYLESHEET(s, src)
call eq 'returned sets: their trees held', body(r), '<out>refused refusedhellohello</out>'
parse pull d; parse pull c
call eq 'and the function''s again after the run', XMLFREEDOC(x2c(d)) || XMLREMOVENODE(x2c(c)), ''
call XMLFREEDOC r
call XMLFREESTYLESHEET s

/* A member removed before the set is returned is no member; an ancestor */
/* of the insertion node is none either (a copy would copy itself).       */
s = compile('<zx:function name="f:r" return-type="node set">' ,
  || 'd = XMLPARSEXML(, "&lt;t>&lt;u>1&lt;/u>&lt;u>2&lt;/u>&lt;/t>"); queue c2x(d); s = XMLFINDNODE("//u", d);' ,
  || 'call XMLREMOVENODE XMLNODESETITEM(s, 1); return s</zx:function>' ,
  || '<zx:function name="f:up" return-type="node set">parse pull o; return x2c(o)</zx:function>' ,
  || '<xsl:template match="/"><out><xsl:copy-of select="f:r()"/><xsl:value-of select="count(f:r() | /*)"/>' ,
  || '<zx:template>push c2x(XMLFINDNODE("/*", xmlResultNode))</zx:template><b><xsl:copy-of select="f:up()"/>x</b></out></xsl:template>')
r = XMLAPPLYSTYLESHEET(s, src)
call eq 'returned set: removed member and ancestor left out', body(r), '<out><u>2</u>2<b>x</b></out>'
call eq 'one document per call', queued(), 2
do queued(); parse pull d; call XMLFREEDOC x2c(d); end
call XMLFREEDOC r
call XMLFREESTYLESHEET s

/* Sets kept by the program whose members libxslt frees itself (a         */
/* variable's tree at the end of its scope) hand none of them out.        */
s = compile('<zx:function name="f:keep">queue c2x(arg(1)); return XMLNODESETCOUNT(arg(1))</zx:function>' ,
  || '<xsl:template match="/"><out><xsl:for-each select="//a"><xsl:variable name="t"><t><xsl:value-of select="@id"/></t>' ,
  || '</xsl:variable><xsl:value-of select="f:keep(exsl:node-set($t)/t)"/></xsl:for-each>' ,
  || '<zx:template>r = ""; do queued(); parse pull s; s = x2c(s); r = r XMLNODESETITEM(s, 1); call XMLFREE s; end; return r</zx:template>' ,
  || '</out></xsl:template>')
r = XMLAPPLYSTYLESHEET(s, src)
call eq 'kept sets of freed fragments', body(r), '<out>11 0 0</out>'
call XMLFREEDOC r
call XMLFREESTYLESHEET s

/* ---- the output and the insertion node --------------------------------- */
/* Only a node inside the run's own output is taken back: another         */
/* document, or the source, stays the program's and as it was, and the   */
/* result stays whole after the other document is freed. Adding to the   */
/* output, at any position, is allowed.                                   */
/* REXX code of the template (o: root of the other document) | expected   */
set = XMLFINDNODE('/shop', src)
shop = XMLNODESETITEM(set, 1)
call XMLFREE set
rows = 'xmlResultTree = mine; xmlResultNode = o|<out><b c="d"/>t</out>' ,
    || '~xmlResultTree = src; xmlResultNode = shop|<out><b c="d"/>t</out>' ,
    || '~xmlResultNode = o|<out><b c="d"/>t</out>' ,
    || '~xmlResultNode = XMLADDELEMENT(xmlResultNode, "in")|<out><in/><b c="d"/>t</out>' ,
    || '~e = XMLADDELEMENT(xmlResultNode, "in"); call XMLADDELEMENT e, "be", , "b"; call XMLADDTEXT e, "s", "a"' ,
    || '|<out><be/><in/>s<b c="d"/>t</out>'
do while rows \== ''
  parse var rows code '|' want '~' rows
  mine = XMLPARSEXML(, '<o/>')
  set = XMLFINDNODE('/o', mine)
  o = XMLNODESETITEM(set, 1)
  call XMLFREE set
  queue c2x(mine); queue c2x(o); queue c2x(src); queue c2x(shop)
  s = compile('<xsl:template match="/"><out><zx:template>parse pull mine; parse pull o; parse pull src;' ,
    || 'parse pull shop; mine = x2c(mine); o = x2c(o); src = x2c(src); shop = x2c(shop);' code '</zx:template>' ,
    || '<xsl:element name="b"><xsl:attribute name="c">d</xsl:attribute></xsl:element><xsl:value-of select="''t''"/>' ,
    || '</out></xsl:template>')
  r = XMLAPPLYSTYLESHEET(s, src)
  call eq 'other document unchanged:' code, body(mine), '<o/>'
  call XMLFREEDOC mine
  call eq 'output stays:' code, body(r), want
  call eq 'source unchanged:' code, body(src), '<shop><a id="1">x</a><a id="2">y</a></shop>'
  call XMLFREEDOC r
  call XMLFREESTYLESHEET s
end

/* The result document, handed out by an earlier run, while a variable's */
/* content is built (libxslt then writes into the variable's tree).       */
s = compile('<xsl:template match="/"><out><zx:template>queue c2x(XMLFINDNODE("/", xmlResultNode))</zx:template>' ,
  || '<xsl:variable name="v"><zx:template>parse pull s; s = x2c(s); d = XMLNODESETITEM(s, 1); call XMLFREE s;' ,
  || 'return try("XMLFREEDOC(d)"); 'try'</zx:template>' ,
  || '</xsl:variable><xsl:value-of select="$v"/></out></xsl:template>')
r = XMLAPPLYSTYLESHEET(s, src)
call eq 'result document held inside a variable', body(r), '<out>refused</out>'
call XMLFREEDOC r
call XMLFREESTYLESHEET s

/* Inside xsl:attribute the insertion node is libxslt's own parentless    */
/* node: it can be neither moved into the program's document nor removed. */
mine = XMLPARSEXML(, '<m/>')
set = XMLFINDNODE('/m', mine)
queue c2x(XMLNODESETITEM(set, 1))
call XMLFREE set
s = compile('<xsl:template match="/"><out><xsl:attribute name="a"><zx:template>parse pull m;' ,
  || 'r = try("XMLADDNODE(x2c(m), xmlResultNode)") try("XMLREMOVENODE(xmlResultNode)"); return r; 'try'</zx:template>' ,
  || '</xsl:attribute></out></xsl:template>')
r = XMLAPPLYSTYLESHEET(s, src)
call eq 'temporary node stays', body(r), '<out a="refused refused"/>'
call eq 'the program''s document unchanged', body(mine), '<m/>'
call XMLFREEDOC r, mine
call XMLFREESTYLESHEET s

/* Text REXX code adds beside the text libxslt wrote last is kept, and    */
/* libxslt's longer text after it fits: at the insertion node, and from   */
/* inside a comment libxslt builds aside, through a node of the output.   */
/* (glibc's MALLOC_CHECK_ sees an overrun here that valgrind cannot.)     */
rows = '<zx:template>call XMLADDTEXT xmlResultNode, "REXX"</zx:template>|aabbREXXcc'long ,
    || '~<xsl:comment><zx:template>parse pull s; s = x2c(s); o = XMLNODESETITEM(s, 1); call XMLFREE s;' ,
    || 'call XMLADDTEXT o, "REXX"; return "v"</zx:template></xsl:comment>' ,
    || '|aabbREXX<!--v-->cc'long
do while rows \== ''
  parse var rows inst '|' want '~' rows
  s = compile('<xsl:template match="/"><out><xsl:value-of select="''aa''"/>' ,
    || '<zx:template>queue c2x(XMLFINDNODE("/*", xmlResultNode))</zx:template>' ,
    || '<xsl:value-of select="''bb''"/>'inst'<xsl:value-of select="''cc''"/><xsl:value-of select="''' || long || '''"/>' ,
    || '</out></xsl:template>')
  r = XMLAPPLYSTYLESHEET(s, src)
  call eq 'text beside libxslt''s:' left(inst, 30), body(r), '<out>'want'</out>'
  call XMLFREEDOC r
  call XMLFREESTYLESHEET s
  do queued(); parse pull set; call XMLFREE x2c(set); end
end

/* ---- handles after the run --------------------------------------------- */
/* The result document and its nodes keep the handles the code saw.       */
s = compile('<xsl:template match="/"><out><zx:template>queue c2x(xmlResultTree); queue c2x(xmlResultNode)</zx:template>' ,
  || '</out></xsl:template>')
r = XMLAPPLYSTYLESHEET(s, src)
parse pull tree; parse pull node
call eq 'xmlResultTree is the result', x2c(tree) == r, 1
call XMLEXPANDNODE 'e.', x2c(node)
call eq 'xmlResultNode names its node after the run', e.name, 'out'
call XMLFREEDOC r
call raises 'and dies with the result', 'XMLEXPANDNODE("e.", x2c(node))'
call XMLFREESTYLESHEET s

/* A compiled expression first evaluated in the run's context does not    */
/* keep the run's functions: after the run, the stylesheet's f:t is gone  */
/* from it with the stylesheet's namespaces.                              */
e = XMLCOMPILEEXPRESSION('string(f:t())')
queue c2x(e)
s = compile('<zx:function name="f:t">return "in"</zx:function><zx:function name="f:o">parse pull e;' ,
  || 'return XMLEVALEXPRESSION(x2c(e), "", xmlContext)</zx:function>' ,
  || '<xsl:template match="/"><out><xsl:value-of select="f:o()"/></out></xsl:template>')
r = XMLAPPLYSTYLESHEET(s, src)
call eq 'compiled expression in the run', body(r), '<out>in</out>'
call XMLFREEDOC r
call XMLFREESTYLESHEET s
call XMLSETCONTEXT '', src, 'f=urn:f'
call eq 'and after it, without the run''s functions', XMLEVALEXPRESSION(e, src), ''
call XMLFREEEXPRESSION e
call XMLERROR

/* A document freed by the code a stylesheet file runs as it compiles:    */
/* the transformation does not run on it.                                 */
d = XMLPARSEXML(, '<x/>')
queue c2x(d)
call lineout 'c.xsl', sheet('<zx:rexx>parse pull d; call XMLFREEDOC x2c(d)</zx:rexx><xsl:template match="/"><out/></xsl:template>')
call lineout 'c.xsl'
call raises 'document freed while compiling', 'XMLAPPLYSTYLESHEET("c.xsl", d, "u")'
call ok 'with the reason', pos('document was freed while the stylesheet compiled', XMLERROR()) > 0

call XMLFREEDOC src
exit report()

/* The stylesheet compiled from a file, so that document('') and relative */
/* URIs have a base.                                                      */
compile:
  call stream 'p.xsl', 'c', 'open write replace'
  call lineout 'p.xsl', sheet(arg(1))
  call lineout 'p.xsl'
  return XMLPARSEXSLT('p.xsl')
