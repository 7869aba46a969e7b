/* REXX code the library runs leaves its caller as it was: after each kind */
/* of nested run the caller's PARSE SOURCE, its open streams, its queue    */
/* and its conditions are as before. Nested code that drops the library;   */
/* nesting as deep as allowed and one deeper; transformations recursing at */
/* every depth; what failing code says; what nested code shares.           */
call zq_load
parse source caller
doc = XMLPARSEXML(, '<r><i>1</i></r>')

/* The same code as each kind of nested run: it tells how it was called,   */
/* reads its own stream, sees the caller's queue and adds a line to it.    */
code = 'parse source . how .; queue "nested saw" queued() linein("lines.txt")'
call program 'inner', code, 'return how'
kinds = 'XPath function program|v = XMLEVALEXPRESSION("inner()", doc)' ,
  || '~zx:function|r = XMLAPPLYSTYLESHEET(funcSheet, doc); v = XMLNODECONTENT(r); call XMLFREEDOC r' ,
  || '~zx:template|r = XMLAPPLYSTYLESHEET(tmplSheet, doc); v = XMLNODECONTENT(r); call XMLFREEDOC r' ,
  || '~zx:rexx|s = XMLPARSEXSLT(, sheet("<zx:rexx>"code"</zx:rexx><xsl:template match=''/''><o/></xsl:template>")); v = s \== "0"; call XMLFREESTYLESHEET s'
funcSheet = XMLPARSEXSLT(, sheet('<zx:function name="f:in">'code'; return how</zx:function>' ,
  || '<xsl:template match="/"><o><xsl:value-of select="f:in()"/></o></xsl:template>'))
tmplSheet = XMLPARSEXSLT(, sheet('<xsl:template match="/"><o><zx:template>'code'; return how</zx:template></o></xsl:template>'))
/* What the code sees it was called as: ooRexx runs it as a routine. */
saw = 'FUNCTION|FUNCTION|COMMAND|1'
if host() == 'ooRexx' then saw = 'SUBROUTINE|SUBROUTINE|SUBROUTINE|1'
do while kinds \== ''
  parse var kinds kind '|' stmt '~' kinds
  parse var saw want '|' saw
  address system 'rm -f lines.txt out.txt'
  do i = 1 to 6; call lineout 'lines.txt', 'line' i; end
  call lineout 'lines.txt'
  call eq kind': the caller reads', linein('lines.txt'), 'line 1'
  call lineout 'out.txt', 'first'
  call charout 'out.txt', 'sec'
  queue 'from caller'
  call eq kind': the caller''s CALL ON ERROR', conditions(stmt), 'ERROR exit 1'
  call eq kind': ran', v, want
  parse source now
  call eq kind': the caller''s PARSE SOURCE', now, caller
  call eq kind': the caller''s read position', linein('lines.txt'), 'line 2'
  call eq kind': lines() of the caller''s stream', lines('lines.txt', 'C'), 4
  call charout 'out.txt', 'ond'
  call lineout 'out.txt'
  call eq kind': the caller''s file written on', readfile('out.txt'), 'first' || '0a'x || 'second'
  call stream 'lines.txt', 'c', 'close'
  call eq kind': the queue, in order', queued(), 2
  parse pull first; parse pull second
  call eq kind': the caller''s line went first', first, 'from caller'
  call eq kind': the nested code saw it, and read its own stream', second, 'nested saw 1 line 1'
  call raises kind': SIGNAL ON SYNTAX still traps', 'XMLFREEDOC("abc")'
end
call XMLFREESTYLESHEET funcSheet, tmplSheet

/* The caller's own error message names its file. */
child = 'child.rexx'
call lineout child, "call RxFuncAdd 'XMLLOADFUNCS', 'zarquil', 'XMLLOADFUNCS'; call XMLLOADFUNCS"
call lineout child, "x = XMLEVALEXPRESSION('inner()', XMLPARSEXML(, '<r/>'))"
call lineout child, "x = substr('a', 0)"
call lineout child
address system interpreter() child '>/dev/null 2>err.txt'
/* Regina: Error 40 running "/w/child.rexx", line 3: ...; ooRexx: Error 93 */
/* running /w/child.rexx line 3: ...                                        */
named = 'running "'directory()'/child.rexx", line 3'
if host() == 'ooRexx' then named = 'running' directory()'/child.rexx line 3:'
call ok 'the caller''s message names its file', pos(named, readfile('err.txt')) > 0
/* Under ooRexx the child shares this program's session queue, where its  */
/* nested code left its line.                                             */
do queued(); pull; end

/* ---- what nested code shares, and what it does not --------------------- */
call program 'setenv', 'call value "ZQ_NESTED", arg(1), "ENVIRONMENT"', 'return directory()'
call eq 'the current folder', XMLEVALEXPRESSION('setenv("set")', doc), directory()
call eq 'environment variables', value('ZQ_NESTED', , 'ENVIRONMENT'), 'set'
nested.x = 'caller'
call program 'own', 'return symbol("nested.x")'
call eq 'not the caller''s variables', XMLEVALEXPRESSION('own()', doc), 'LIT'
call program 'cmd', "'exit' arg(1)", 'return rc address()'
call eq 'a command, first run', XMLEVALEXPRESSION('cmd(3)', doc), '3' shell()
call eq 'a command, every later run', XMLEVALEXPRESSION('cmd(4)', doc), '4' shell()
call program 'pulls', 'parse pull a', 'parse pull b', 'return a || "+" || b || "+" || queued()'
queue 'one'; queue 'two'
call eq 'the caller''s lines, pulled in nested code', XMLEVALEXPRESSION('pulls()', doc), 'one+two+0'
call eq 'none come back', queued(), 0

/* ---- nested code that drops the library -------------------------------- */
call program 'dropper', "call RxFuncDrop 'XMLLOADFUNCS'", 'return 1'
call eq 'RxFuncDrop in nested code', XMLEVALEXPRESSION('dropper()', doc), 1
call program 'tidy', "call RxFuncAdd 'XMLLOADFUNCS', 'zarquil', 'XMLLOADFUNCS'", 'call XMLLOADFUNCS', ,
  'd = XMLPARSEXML(, "<a>b</a>")', 'v = XMLNODECONTENT(d)', 'call XMLFREEDOC d', "call RxFuncDrop 'XMLLOADFUNCS'", ,
  'return v'
call eq 'a program that loads and drops the library', XMLEVALEXPRESSION('tidy()', doc), 'b'
call eq 'the next nested run still has the functions', XMLEVALEXPRESSION('tidy()', doc), 'b'
call eq 'and the caller', XMLNODECONTENT(doc), 1
call program 'finisher', 'call XMLDROPFUNCS', 'address XPATH "1 + 1"', 'return rc'
call eq 'XMLDROPFUNCS in nested code: the library works on until the call ends', ,
  XMLEVALEXPRESSION('finisher()', doc), 2
address XPATH '1 + 1'
call ok 'then it has taken effect', rc \== 2
call XMLLOADFUNCS
address XPATH '1 + 1'
call eq 'loaded again', rc, 2
s = XMLPARSEXSLT(, sheet('<zx:rexx>call XMLDROPFUNCS</zx:rexx><zx:function name="f:late">return 7</zx:function>' ,
  || '<xsl:template match="/"><o><xsl:value-of select="f:late()"/></o></xsl:template>'))
call ok 'XMLDROPFUNCS while a stylesheet compiles: the later function is defined', s \== '0'
call XMLLOADFUNCS
r = XMLAPPLYSTYLESHEET(s, doc)
call eq 'and runs', body(r), '<o>7</o>'
call XMLFREEDOC r
call XMLFREESTYLESHEET s

/* ---- depth ------------------------------------------------------------- */
/* nest(n) nests n more levels; at the bottom it runs a transformation     */
/* that recurses 2,000 templates deep.                                     */
call lineout 'deep.xsl', sheet('<xsl:template match="/"><o><xsl:call-template name="t">' ,
  || '<xsl:with-param name="n" select="2000"/></xsl:call-template></o></xsl:template>' ,
  || '<xsl:template name="t"><xsl:param name="n"/><xsl:if test="$n &gt; 0"><xsl:call-template name="t">' ,
  || '<xsl:with-param name="n" select="$n - 1"/></xsl:call-template></xsl:if><xsl:if test="$n = 0">deep</xsl:if>' ,
  || '</xsl:template>')
call lineout 'deep.xsl'
call program 'nest', 'parse arg n', 'if n > 0 then do; address XPATH "nest("n - 1")"; return rc; end', ,
  'd = XMLPARSEXML(, "<r/>")', 'r = XMLAPPLYSTYLESHEET("deep.xsl", d, "u")', 'call XMLFREEDOC d', ,
  'if r == "0" then return "refused"', 'v = XMLNODECONTENT(r)', 'call XMLFREEDOC r', 'return v'
call XMLERROR
v = XMLEVALEXPRESSION('nest(23)', doc)
msg = XMLERROR()
call ok 'nesting as deep as allowed, a deep transformation at the bottom: a result or a clean refusal', ,
  v == 'deep' | (v == 'refused' & pos('infinite template recursion', msg) > 0)
call XMLERROR
call eq 'one level deeper', XMLEVALEXPRESSION('nest(24)', doc), 0
call ok 'is refused, saying so', pos('REXX runs nested too deep (more than 24 levels)', XMLERROR()) > 0

/* Ten transformations, each inside a REXX function of the one before and  */
/* each recursing 1,400 templates deep before it calls the next.           */
rec = XMLPARSEXSLT(, sheet('<zx:function name="f:down">parse arg level, sheet;' ,
  || 'if level = 0 then return "bottom"; d = XMLPARSEXML(, x2c("3C722F3E"));' ,
  || 'r = XMLAPPLYSTYLESHEET(x2c(sheet), d, , , "level", level - 1, "sheet", sheet);' ,
  || 'v = XMLNODECONTENT(r); call XMLFREEDOC r; call XMLFREEDOC d; return v</zx:function>' ,
  || '<xsl:param name="level" select="0"/><xsl:param name="sheet"/>' ,
  || '<xsl:template match="/"><o><xsl:call-template name="t"><xsl:with-param name="n" select="1400"/>' ,
  || '</xsl:call-template></o></xsl:template><xsl:template name="t"><xsl:param name="n"/><xsl:choose>' ,
  || '<xsl:when test="$n &gt; 0"><xsl:call-template name="t"><xsl:with-param name="n" select="$n - 1"/>' ,
  || '</xsl:call-template></xsl:when><xsl:otherwise><xsl:value-of select="f:down($level, $sheet)"/>' ,
  || '</xsl:otherwise></xsl:choose></xsl:template>'))
r = XMLAPPLYSTYLESHEET(rec, doc, , , 'level', 10, 'sheet', c2x(rec))
call eq 'ten nested transformations, each 1,400 templates deep', XMLNODECONTENT(r), 'bottom'
call XMLFREEDOC r
call XMLFREESTYLESHEET rec

/* ---- what failing nested code says ------------------------------------- */
call program 'synerr', 'x = 1', "say 'unterminated"
call program 'incorrect', 'x = 1', 'return substr("abc", 0)'
call program 'nolabel', 'signal nowhere'
/* kind | code | what XMLERROR holds under Regina | under ooRexx (the     */
/* interpreters number and word some errors differently)                  */
rows = 'program|synerr()|Error -6 evaluating external function synerr: line 2: Error 6.2: Unmatched single quote ('')|=' ,
  || '~program|incorrect()|Error -40 evaluating external function incorrect: line 2: Error 40.14: SUBSTR argument 2 must be positive; found "0"' ,
  || '|Error -93 evaluating external function incorrect: line 2: Error 93.924: Invalid position argument specified; found "0"' ,
  || '~program|nolabel()|Error -16 evaluating external function nolabel: line 1: Error 16.1: Label "NOWHERE" not found|=' ,
  || '~program|missing()|Error -3 evaluating external function missing|=' ,
  || '~function|x = 1;' || '0a'x || 'return substr("abc", 0)|Rexx script f:x (/xsl:stylesheet/zx:function) failed with rc -40: line 2: Error 40.14: SUBSTR argument 2 must be positive; found "0"' ,
  || '|Rexx script f:x (/xsl:stylesheet/zx:function) failed with rc -93: line 2: Error 93.924: Invalid position argument specified; found "0"' ,
  || '~function|return (1 +|Error 64.1: [Syntax error at line 1]|failed with rc -35: line 1: Error 35.1: Incorrect expression detected at "+"' ,
  || '~template|' || '0a'x || 'signal nowhere|failed with rc -16: line 2: Error 16.1: Label "NOWHERE" not found|=' ,
  || '~rexx|say "a|Rexx script /xsl:stylesheet/zx:rexx failed with rc -6: line 1: Error 6.3: Unmatched double quote (")|='
do while rows \== ''
  parse var rows kind '|' text '|' want '|' oorexx '~' rows
  if host() == 'ooRexx' & oorexx \== '=' then want = oorexx
  call XMLERROR
  select
    when kind == 'program' then do
      call eq 'failing' text 'fails the evaluation', XMLEVALEXPRESSION(text, doc), ''
    end
    when kind == 'rexx' then do
      s = XMLPARSEXSLT(, sheet('<zx:rexx>'text'</zx:rexx><xsl:template match="/"><o/></xsl:template>'))
      call eq 'failing zx:rexx refuses the stylesheet:' text, s, '0'
    end
    otherwise
      if kind == 'function' then s = XMLPARSEXSLT(, sheet('<zx:function name="f:x">'text'</zx:function>' ,
        || '<xsl:template match="/"><o><xsl:value-of select="f:x()"/></o></xsl:template>'))
      else s = XMLPARSEXSLT(, sheet('<xsl:template match="/"><o><zx:template>'text'</zx:template></o></xsl:template>'))
      call eq 'failing' kind text 'fails the transformation', XMLAPPLYSTYLESHEET(s, doc), '0'
      call XMLFREESTYLESHEET s
  end
  msg = XMLERROR()
  call ok 'message of' kind text': "'want'" in "'msg'"', pos(want, msg) > 0
  call ok 'no scratch file named:' kind text, pos('/proc/self', msg) + pos('memfd', msg) = 0
end

call XMLFREEDOC doc
exit report()

/* conditions(stmt): runs the statement with CALL ON ERROR set before it, */
/* then fails a command: what the trap saw.                              */
conditions:
  call on error name caught
  interpret arg(1)
  seen = 'not trapped'
  'exit 1'
  call off error
  return seen
caught:
  seen = condition('C') condition('D')
  return
