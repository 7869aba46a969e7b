/* REXX inside stylesheets: functions of every return type, templates,    */
/* code run at compilation, the handles a run sees and what it may not   */
/* free, nested runs, and failing REXX code that never ends the caller;   */
/* a stylesheet compiled before the functions were dropped and loaded.   */
call zq_load
src = XMLPARSEXML(, '<shop><a id="1">x</a><a id="2">y</a></shop>')

/* ---- functions: one row per return type and returned text ------------ */
/* attributes | REXX code | expression | expected output                 */
rows = 'return-type="number"|return arg(1) * 2|f:t(21)|42' ,
    || '~return-type="NUMBER"|return "12abc"|f:t()|12' ,
    || '~return-type="number"|return "abc"|f:t()|0' ,
    || '~return-type="number"|return ""|f:t()|' ,
    || '~return-type="Boolean"|return "Y"|f:t()|true' ,
    || '~return-type="boolean"|return "TRUE"|f:t()|true' ,
    || '~return-type="Boolean"|return 2|f:t()|false' ,
    || '~return-type="Boolean"|return "false"|f:t()|false' ,
    || '~|return "a&lt;b"|f:t()|a&lt;b' ,
    || '~return-type="string"|return arg() arg(1) arg(2) arg(3)|f:t(1, ''s'', true())|3 1 s true' ,
    || '~return-type="integer"|return 5|f:t()|' ,
    || '~return-type="node set"|return ""|f:t()|' ,
    || '~return-type="tree"|exit|f:t()|' ,
    || '~|/* nothing but a comment */|concat(''['', f:t(), '']'')|[]' ,
    || '~| |concat(''['', f:t(), '']'')|[]' ,
    || '~|n = XMLNODESETCOUNT(arg(1)); call XMLFREE arg(1); return length(arg(1)) n|f:t(//a)|8 2' ,
    || '~all-strings="Yes"|return length(arg(1)) arg(1)|f:t(//a)|1 x' ,
    || '~all-strings="no"|call XMLFREE arg(2); return length(arg(2))|f:t(1, //a)|8' ,
    || '~return-type="node set"|return arg(1)|count(f:t(//a))|2' ,
    || '~return-type="node set"|return XMLFINDNODE("//a[@id=2]", "", xmlContext)|string(f:t())|y' ,
    || '~|return XMLEVALEXPRESSION("name(*)", "", xmlContext)|f:t()|shop' ,
    || '~return-type="tree"|t = XMLNODESETITEM(arg(1), 2); call XMLFREE arg(1); return t|count(exsl:node-set(f:t(//a))/a)|0' ,
    || '~return-type="tree"|t = XMLNODESETITEM(arg(1), 2); call XMLFREE arg(1); return t|concat(f:t(//a), ''-'', exsl:node-set(f:t(//a)))|y-y' ,
    || '~return-type="tree"|s = XMLFINDNODE("/shop/a[1]/text()", "", xmlContext); t = XMLNODESETITEM(s, 1); call XMLFREE s; return t|concat(''['', f:t(), '']'')|[x]'
do while rows \== ''
  parse var rows row '~' rest
  rows = rest
  parse var row attrs '|' code '|' expr '|' want
  s = XMLPARSEXSLT(, sheet('<zx:function name="f:t"' attrs'>'code'</zx:function>' ,
    || '<xsl:template match="/"><out><xsl:value-of select="'expr'"/></out></xsl:template>'))
  r = XMLAPPLYSTYLESHEET(s, src)
  if want == '' then want = '<out/>'; else want = '<out>'want'</out>'
  call eq 'function' attrs code, r \== '0' & body(r) == want, 1
  if r \== '0' then call XMLFREEDOC r
  call XMLFREESTYLESHEET s
end

/* A tree built in a document of the function's own: the fragment is     */
/* rooted at the returned node, so copy-of copies its children and path   */
/* steps from it select among them; the document is the caller's again.   */
s = XMLPARSEXSLT(, sheet('<zx:function name="f:t" return-type="tree">' ,
  || '<![CDATA[d = XMLPARSEXML(, "<t><u>1</u><u>2</u><v/></t>")]]>; queue c2x(d); ' ,
  || 's = XMLFINDNODE("/t", d); t = XMLNODESETITEM(s, 1); call XMLFREE s; return t</zx:function>' ,
  || '<xsl:template match="/"><out><xsl:variable name="f" select="f:t()"/>' ,
  || '<xsl:value-of select="count(exsl:node-set($f)/u)"/>|<xsl:value-of select="count(exsl:node-set($f)/t)"/>|' ,
  || '<xsl:value-of select="$f"/>|<xsl:copy-of select="exsl:node-set($f)/u[2]"/>|<xsl:copy-of select="$f"/>' ,
  || '</out></xsl:template>'))
r = XMLAPPLYSTYLESHEET(s, src)
call eq 'tree return value', body(r), '<out>2|0|12|<u>2</u>|<u>1</u><u>2</u><v/></out>'
call eq 'one document per call', queued(), 1
parse pull d
d = x2c(d)
call eq 'its document stays whole', XMLEVALEXPRESSION('count(/t/*)', d), 3
call XMLFREEDOC r, d
call XMLFREESTYLESHEET s

/* ---- definitions ------------------------------------------------------- */
/* Without a name, without a prefix, or with an undeclared one, nothing   */
/* can be defined: the stylesheet is refused, saying why.                 */
do i = 1 to 3
  name = word('name="dbl" name="g:dbl" title="dbl"', i)
  call XMLERROR
  s = XMLPARSEXSLT(, sheet('<zx:function' name'>return 1</zx:function>' ,
    || '<xsl:template match="/"><out>a</out></xsl:template>'))
  call eq 'a function that cannot be defined refuses the stylesheet:' name, s, '0'
  call ok 'and says why:' name, pos('/xsl:stylesheet/zx:function: ', XMLERROR()) > 0
end
/* The newest definition runs, also from the stylesheet that defined the  */
/* name first; a function outlives the stylesheet that defined it.        */
caller = '<xsl:template match="/"><out><xsl:value-of select="f:v()"/></out></xsl:template>'
one = XMLPARSEXSLT(, sheet('<zx:function name="f:v">return "one"</zx:function>' caller))
r = XMLAPPLYSTYLESHEET(one, src)
call eq 'first definition', body(r), '<out>one</out>'
call XMLFREEDOC r
two = XMLPARSEXSLT(, sheet('<zx:function name="f:v">return "two"</zx:function>' caller))
r = XMLAPPLYSTYLESHEET(one, src)
call eq 'redefined by a second stylesheet', body(r), '<out>two</out>'
call XMLFREEDOC r
call XMLFREESTYLESHEET one, two
plain = XMLPARSEXSLT(, sheet(caller))
r = XMLAPPLYSTYLESHEET(plain, src)
call eq 'callable after its stylesheet was freed', body(r), '<out>two</out>'
call XMLFREEDOC r
call XMLFREESTYLESHEET plain

/* A call that redefines its own function, whose stylesheet is gone: the */
/* running definition lasts to the end of its call, the next call runs    */
/* the new one.                                                           */
redefine = 'd = XMLPARSEXSLT(, "<xsl:stylesheet version=''1.0'' xmlns:xsl=''http://www.w3.org/1999/XSL/Transform''' ,
  || ' xmlns:zx=''urn://zarquil/xslt'' xmlns:f=''urn:f''><zx:function name=''f:v''>return ''new''</zx:function>' ,
  || '</xsl:stylesheet>"); call XMLFREESTYLESHEET d; return "old"'
one = XMLPARSEXSLT(, sheet('<zx:function name="f:v"><![CDATA['redefine']]></zx:function>'))
caller = XMLPARSEXSLT(, sheet('<xsl:template match="/"><out><xsl:for-each select="//a">' ,
  || '<xsl:value-of select="f:v()"/></xsl:for-each></out></xsl:template>'))
call XMLFREESTYLESHEET one
r = XMLAPPLYSTYLESHEET(caller, src)
call eq 'redefined while it runs', body(r), '<out>oldnew</out>'
call XMLFREEDOC r
call XMLFREESTYLESHEET caller

/* ---- failing REXX code: the caller goes on ----------------------------- */
failing = 'return 1 +|say "unterminated|return 1 + "a"|x = 1 / 0'
do while failing \== ''
  parse var failing code '|' rest
  failing = rest
  s = XMLPARSEXSLT(, sheet('<zx:function name="f:t">'code'</zx:function>' ,
    || '<xsl:template match="/"><out><xsl:value-of select="f:t()"/></out></xsl:template>'))
  call eq 'failing function fails the transformation:' code, XMLAPPLYSTYLESHEET(s, src), '0'
  call eq 'and again:' code, XMLAPPLYSTYLESHEET(s, src), '0'
  call XMLFREESTYLESHEET s
  t = XMLPARSEXSLT(, sheet('<xsl:template match="/"><out><zx:template>'code'</zx:template></out></xsl:template>'))
  call eq 'failing template fails the transformation:' code, XMLAPPLYSTYLESHEET(t, src), '0'
  call XMLFREESTYLESHEET t
  call XMLERROR
  u = XMLPARSEXSLT(, sheet('<zx:rexx>'code'</zx:rexx><xsl:template match="/"><out/></xsl:template>'))
  call eq 'failing inline code refuses the stylesheet:' code, u, '0'
  call ok 'and says why:' code, pos('Rexx script /xsl:stylesheet/zx:rexx failed with rc -', XMLERROR()) > 0
end

/* The messages: a child interpreter's standard error. */
child = 'child.rexx'
call lineout child, "call RxFuncAdd 'XMLLOADFUNCS', 'zarquil', 'XMLLOADFUNCS'"
call lineout child, "call XMLLOADFUNCS"
call lineout child, "d = XMLPARSEXML(, '<r/>')"
call lineout child, "parse arg sheet"
call lineout child, "s = XMLPARSEXSLT(sheet)"
call lineout child, "say XMLAPPLYSTYLESHEET(s, d)"
call lineout child, "say XMLAPPLYSTYLESHEET(s, d)"
call lineout child
messages = 'name="f:t" return-type="integer">return 5' ,
  || '|/xsl:stylesheet/zx:function: return-type=''integer'' is not one of ''number'', ''tree'', ''Boolean'', ''node set'' or ''string''' ,
  || '~name="dbl">return 5|/xsl:stylesheet/zx:function: name attribute dbl does not have a name space prefix' ,
  || '~name="g:dbl">return 5|/xsl:stylesheet/zx:function: name space prefix g is not registered' ,
  || '~>return 5|/xsl:stylesheet/zx:function: no name attribute' ,
  || '~name="f:x" return-type="node set">return "abc"|Node set return value should be 8 bytes long. Got 3 bytes.' ,
  || '~name="f:x" return-type="tree">return "abc"|Value tree return value should be 8 bytes long. Got 3 bytes.' ,
  || '~name="f:x">return 1 + "a"|Rexx script f:x (/xsl:stylesheet/zx:function) failed with rc -41: line 1: Error 41'
do while messages \== ''
  parse var messages def '|' want '~' rest
  messages = rest
  address system 'rm -f m.xsl'
  call lineout 'm.xsl', sheet('<zx:function' def'</zx:function>' ,
    || '<xsl:template match="/"><out><xsl:value-of select="f:x()"/></out></xsl:template>')
  call lineout 'm.xsl'
  address system interpreter() child 'm.xsl' '>/dev/null 2>err.txt'
  call ok 'message:' want, pos(want, readfile('err.txt')) > 0
end

/* A failing template shows its program first, its element's path after. */
address system 'rm -f m.xsl'
call lineout 'm.xsl', sheet('<xsl:template match="/"><out><zx:template>return 1 + "a"</zx:template></out></xsl:template>')
call lineout 'm.xsl'
address system interpreter() child 'm.xsl' '>/dev/null 2>err.txt'
all = readfile('err.txt')
call ok 'first run: the program', pos('Rexx script return 1 + "a" failed with rc -41', all) > 0
call ok 'later runs: the path', pos('Rexx script /xsl:stylesheet/xsl:template/out/zx:template failed with rc -41', all) > 0

/* ---- templates --------------------------------------------------------- */
/* element body | expected output of <out>before BODY after</out>        */
rows = '<zx:template>return "x"</zx:template>|beforexafter' ,
    || '~<zx:template>return "a&lt;b&amp;"</zx:template>|beforea&lt;b&amp;after' ,
    || '~<zx:template>return ""</zx:template>|beforeafter' ,
    || '~<zx:template>nop</zx:template>|beforeafter' ,
    || '~<zx:template>   </zx:template>|beforeafter' ,
    || '~<zx:template></zx:template>|beforeafter' ,
    || '~<zx:template>/* only a comment */</zx:template>|beforeafter' ,
    || '~<zx:template return-type="node set">return "x"</zx:template>|beforeafter' ,
    || '~<zx:template return-type="tree">return "x"</zx:template>|beforeafter' ,
    || '~<zx:template return-type="integer">return "x"</zx:template>|beforexafter' ,
    || '~<zx:template>return "<xsl:value-of select="count(//a)"/>" + 1</zx:template>|before3after' ,
    || '~<zx:template what="{name(*)}" n="n{count(//a)}">return what n</zx:template>|beforeshop n2after' ,
    || '~<zx:template>return "x"<xsl:fallback>no</xsl:fallback></zx:template>|beforexafter' ,
    || '~<zx:template>call XMLADDELEMENT xmlResultNode, "made", "m"; return "t"</zx:template>|before<made>m</made>tafter'
call templated 'template', rows, 'before', 'after'

/* Per node, a plain text program runs its kept image; one built from      */
/* children is built at each run; attributes are evaluated for the node.  */
s = XMLPARSEXSLT(, sheet('<xsl:template match="/"><out><xsl:for-each select="//a">' ,
  || '<zx:template>return "k"</zx:template>' ,
  || '<zx:template>return "<xsl:value-of select="@id"/>"</zx:template>' ,
  || '<zx:template id="{.}">return id</zx:template>' ,
  || '</xsl:for-each></out></xsl:template>'))
do twice = 1 to 2
  r = XMLAPPLYSTYLESHEET(s, src)
  call eq 'templates per node, run' twice, body(r), '<out>k1xk2y</out>'
  call XMLFREEDOC r
end
call XMLFREESTYLESHEET s

/* On a namespace node, the context stands on it in its own document. */
s = XMLPARSEXSLT(, sheet('<xsl:template match="/"><out><xsl:for-each select="/*/namespace::*">' ,
  || '<zx:template>return XMLEVALEXPRESSION("name(/*)", "", xmlContext)</zx:template>' ,
  || '</xsl:for-each></out></xsl:template>'))
r = XMLAPPLYSTYLESHEET(s, src)
call eq 'template on a namespace node', body(r), '<out>shop</out>'
call XMLFREEDOC r
call XMLFREESTYLESHEET s

/* The result tree and insertion node: built under, changed, or left in a */
/* state the transformation does not take back.                           */
keep = '<zx:template>e = XMLADDELEMENT(xmlResultNode, "in"); xmlResultNode = e; return "t"</zx:template>'
rows = keep'|<in>t</in>' ,
    || '~<zx:template>xmlResultNode = "junk"; return "t"</zx:template>|t' ,
    || '~<zx:template>drop xmlResultTree; return "t"</zx:template>|t' ,
    || '~<zx:template>xmlResultTree = XMLPARSEXML(, "&lt;o/>"); queue c2x(xmlResultTree); return "t"</zx:template>|t' ,
    || '~<zx:template>d = XMLPARSEXML(, "&lt;o/>"); queue c2x(d); s = XMLFINDNODE("/o", d); xmlResultNode = XMLNODESETITEM(s, 1); call XMLFREE s; return "t"</zx:template>|t' ,
    || '~<zx:template>t = XMLADDTEXT(xmlResultNode, "z"); xmlResultNode = t; return "t"</zx:template>|zt'
call templated 'result node', rows, ' ', ' '

/* What the run uses cannot be freed from inside it; its context handle  */
/* is refused after it, the result's nodes keep theirs.                   */
probe = 'signal on syntax; parse pull style; parse pull source; style = x2c(style); source = x2c(source);' ,
  || 'r = try("XMLFREECONTEXT(xmlContext)") try("XMLFREEDOC(xmlResultTree)") ' ,
  || 'try("XMLFREESTYLESHEET(style)") try("XMLFREEDOC(source)") try("XMLREMOVENODE(xmlResultNode)");' ,
  || 'queue c2x(xmlContext); queue c2x(xmlResultNode); return r;' ,
  || 'try: signal on syntax name refused; interpret "x =" arg(1); return "done";' ,
  || 'refused: return "refused";' ,
  || 'syntax: return "syntax" rc'
s = XMLPARSEXSLT(, sheet('<xsl:template match="/"><out><zx:template>'probe'</zx:template></out></xsl:template>'))
queue c2x(s); queue c2x(src)
r = XMLAPPLYSTYLESHEET(s, src)
call eq 'in use while the run lasts', body(r), '<out>refused refused refused refused refused</out>'
parse pull ctx; parse pull node
call raises 'xmlContext refused after the run', 'XMLEVALEXPRESSION("1", src, x2c(ctx))'
call XMLEXPANDNODE 'e.', x2c(node)
call eq 'xmlResultNode lives on after the run', e.name, 'out'
call XMLFREEDOC r
call XMLFREESTYLESHEET s
s = XMLPARSEXSLT(, sheet('<zx:function name="f:p">'probe'</zx:function>' ,
  || '<xsl:template match="/"><out><xsl:value-of select="f:p()"/></out></xsl:template>'))
queue c2x(s); queue c2x(src)
r = XMLAPPLYSTYLESHEET(s, src)
call eq 'a function''s context is in use', body(r), '<out>refused refused refused refused refused</out>'
parse pull ctx; parse pull node
call raises 'a function''s xmlContext refused after the call', 'XMLEVALEXPRESSION("1", src, x2c(ctx))'
call XMLFREEDOC r
call XMLFREESTYLESHEET s

/* The syntax check of REXX code needs no writable folder: with TMPDIR    */
/* naming a missing one, functions and templates still run, and a syntax  */
/* error is still a failed run.                                            */
old = value('TMPDIR', 'no-such-folder/below', 'ENVIRONMENT')
s = XMLPARSEXSLT(, sheet('<zx:function name="f:n">return "f" || arg(1)</zx:function>' ,
  || '<xsl:template match="/"><out><xsl:value-of select="f:n(1)"/><zx:template>return "t"</zx:template></out></xsl:template>'))
r = XMLAPPLYSTYLESHEET(s, src)
call eq 'no TMPDIR: function and template run', body(r), '<out>f1t</out>'
call XMLFREEDOC r
call XMLFREESTYLESHEET s
s = XMLPARSEXSLT(, sheet('<xsl:template match="/"><out><zx:template>return 1 +</zx:template></out></xsl:template>'))
call eq 'no TMPDIR: a syntax error fails the run', XMLAPPLYSTYLESHEET(s, src), '0'
call XMLFREESTYLESHEET s
call value 'TMPDIR', old, 'ENVIRONMENT'

/* ---- code run at compilation ------------------------------------------ */
inline = sheet('<zx:rexx>queue "compiled"</zx:rexx><zx:rexx>  </zx:rexx><xsl:template match="/"><out/></xsl:template>')
call lineout 'inline.xsl', inline
call lineout 'inline.xsl'
s = XMLPARSEXSLT(, inline)
t = XMLPARSEXSLT('inline.xsl')
call eq 'inline code runs at each compilation', queued(), 2
r = XMLAPPLYSTYLESHEET('inline.xsl', src, 'u')
call eq 'also when a file is applied', queued(), 3
call eq 'not when applying', length(r), 8
do queued(); pull; end
call XMLFREEDOC r
call XMLFREESTYLESHEET s, t

/* ---- nested runs --------------------------------------------------------- */
/* An outer template and function each transform with an inner stylesheet */
/* holding REXX code: the inner run sees its own context, and the outer   */
/* run keeps its own variables and exit after it.                         */
inner = XMLPARSEXSLT(, sheet('<zx:function name="f:i">return XMLEVALEXPRESSION("count(//*)", "", xmlContext)</zx:function>' ,
  || '<xsl:template match="/"><in><zx:template>return c2x(xmlContext)</zx:template>/<xsl:value-of select="f:i()"/></in></xsl:template>'))
small = XMLPARSEXML(, '<p><q/></p>')
queue c2x(inner); queue c2x(small)
outer = '<xsl:template match="/"><out><zx:template>parse pull inner; parse pull small;' ,
  || 'r = XMLAPPLYSTYLESHEET(x2c(inner), x2c(small)); parse value XMLSAVEDOC(, r) with "&lt;in>" hex "/" n "&lt;/in>";' ,
  || 'call XMLFREEDOC r; call XMLADDELEMENT xmlResultNode, "after";' ,
  || 'return (x2c(hex) \== xmlContext) n XMLEVALEXPRESSION("count(//a)", "", xmlContext)</zx:template></out></xsl:template>'
s = XMLPARSEXSLT(, sheet(outer))
r = XMLAPPLYSTYLESHEET(s, src)
call eq 'nested template run', body(r), '<out><after/>1 2 2</out>'
call XMLFREEDOC r
call XMLFREESTYLESHEET s
queue c2x(inner); queue c2x(small)
s = XMLPARSEXSLT(, sheet('<zx:function name="f:o">parse pull inner; parse pull small;' ,
  || 'r = XMLAPPLYSTYLESHEET(x2c(inner), x2c(small)); t = XMLSAVEDOC(, r); call XMLFREEDOC r;' ,
  || 'return (pos("/2", t) > 0) XMLEVALEXPRESSION("count(//a)", "", xmlContext)</zx:function>' ,
  || '<xsl:template match="/"><out><xsl:value-of select="f:o()"/></out></xsl:template>'))
r = XMLAPPLYSTYLESHEET(s, src)
call eq 'nested function run', body(r), '<out>1 2</out>'
call XMLFREEDOC r
call XMLFREESTYLESHEET s, inner
call XMLFREEDOC small

/* ---- the benchmark's stylesheet, against lxml's extension function ---- */
/* The shared benchmark inputs lie beside the checkout; without them (a   */
/* checkout on its own) this comparison is left out.                      */
repo = fixture('../..')
bench = repo'/../shared/bench'
if stream(bench'/catalog-ext.xsl', 'c', 'query exists') \== '' then do
  catalog = fixture('catalog-ext.xml')
  s = XMLPARSEXSLT(bench'/catalog-ext.xsl')
  d = XMLPARSEXML(catalog)
  r = XMLAPPLYSTYLESHEET(s, d)
  call XMLSAVEDOC 'ours.html', r, s
  address system '/usr/bin/python3' bench'/peers/lxml_xslt.py' bench'/catalog-ext.xsl' catalog ,
    '> theirs.html 2>/dev/null'
  call eq 'lxml ran', rc, 0
  ours = readfile('ours.html')
  call eq 'same output as lxml''s extension function', ours, readfile('theirs.html')
  call ok 'one label per item', pos('<td>[Small &amp; "quoted" ''box'' 7]</td>', ours) > 0
  call XMLFREEDOC r, d
  call XMLFREESTYLESHEET s
end
else say 'note: no shared benchmark inputs beside the checkout; the lxml comparison is left out'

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
call program 'ztriv', "'true'", 'return address() rc'
doc = XMLPARSEXML(, '<p/>')
call XMLSETCONTEXT '', doc
parse value XMLEVALEXPRESSION('ztriv()') with innerEnv innerRc
call eq 'a function program starts in a shell environment', innerEnv innerRc, shell() '0'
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

call XMLFREEDOC src
exit report()

/* templated label, rows, before, after: each row "instruction|output"     */
/* (rows separated by "~") is the body of <out>BEFORE instruction AFTER</out> */
/* in the template for "/", applied to src: the result must be             */
/* <out>output</out>. Documents the instruction queued the handles of are  */
/* freed after the result.                                                 */
templated:
  parse arg t_label, t_rows, t_before, t_after
  do while t_rows \== ''
    parse var t_rows t_row '~' t_rows
    parse var t_row inst '|' want
    s = XMLPARSEXSLT(, sheet('<xsl:template match="/"><out>'t_before || inst || t_after'</out></xsl:template>'))
    r = XMLAPPLYSTYLESHEET(s, src)
    call eq t_label inst, body(r), '<out>'want'</out>'
    call XMLFREEDOC r
    do queued(); parse pull d; call XMLFREEDOC x2c(d); end
    call XMLFREESTYLESHEET s
  end
  return
