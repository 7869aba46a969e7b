/* Stylesheet parameters: each REXX value reaches the stylesheet as its    */
/* own text, except numbers written as XPath writes them, true(), false() */
/* and one whole string literal; no value, whatever quotes it holds, runs */
/* as an expression.                                                      */
call zq_load
p = XMLPARSEXSLT(fixture('xslt-param.xsl'))
d = XMLPARSEXML(, '<a/>')
call eq 'no parameters', shown(), 'unset'

/* A number is passed as a number only when it is the number's own     */
/* XPath text; any other number-like text is its own text, which         */
/* arithmetic reads as before. value: string($p) and $p + 0.             */
n = XMLPARSEXSLT(, '<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">' ||,
  '<xsl:output method="text"/><xsl:param name="p"/>' ||,
  '<xsl:template match="/"><xsl:value-of select="concat(string($p), ''|'', $p + 0)"/></xsl:template>' ||,
  '</xsl:stylesheet>')
numbers = '42: 42|42  -3.5: -3.5|-3.5  0.5: 0.5|0.5  -7: -7|-7  2.0: 2.0|2  2.10: 2.10|2.1  007: 007|7' ,
  '.5: .5|0.5  5.: 5.|5  -0: -0|0  -3.50: -3.50|-3.5  1e5: 1e5|100000  true(): true|1'
do while numbers \= ''
  parse var numbers value ':' seen numbers
  value = strip(value)
  r = XMLAPPLYSTYLESHEET(n, d, , , 'p', value)
  call eq 'number-like' value, XMLSAVEDOC(, r, n), seen
  call XMLFREEDOC r
end
call XMLFREESTYLESHEET n
/* true() and false() are XPath values; a whole literal is its contents. */
call shows 'true()', 'true'
call shows 'false()', 'false'
call shows "'abc'", 'abc'
call shows '"abc"', 'abc'
call shows '''"x"''', '"x"'
call shows '"''x''"', "'x'"
call shows "''", '0'   /* an empty result saves as no text at all */
/* Everything else is its own text. */
call same '1e5'; call same '+5'; call same ' 42'; call same '42 '
call same '1.2.3'; call same '--1'; call same '-'; call same '.'; call same '-.'
call same 'True()'; call same 'TRUE()'; call same 'true() '; call same 'plain text'
call same "it's"; call same 'a"b'
call same 'a"b''c'              /* a"b'c  */
call same '"a''b'               /* "a'b   */
call same 'a''b"'               /* a'b"   */
call same '"'''                 /* "'     */
call same '''"'                 /* '"     */
call same "'"; call same '"'; call same "'''"; call same '"""'
call same " 'abc'"; call same "'abc' "
/* Quotes at both ends do not make a literal of an expression. */
call same "'a' or document('/etc/passwd') or 'b'"
call same '"a" or count(/) or "b"'
call same "'a' or ""b"" or 'c'"
call same "'a','b'"
call same "'x'|/"
call same 'Ångström'
long = copies('a"b''c', 100)
call eq 'long value with both quotes', shown(long), long
call eq 'control character', shown('a'||'09'x||'b'), 'a'||'09'x||'b'
call eq 'a value ends at a NUL', shown('ab'||'00'x||"' or 'c"), 'ab'
call eq 'empty value', shown(''), '0'

/* Names: passed as they are; an empty one sets nothing. */
call eq 'empty name', shown2('', 'x'), 'unset'
call eq 'unknown name', shown2('q', 'x'), 'unset'
r = XMLAPPLYSTYLESHEET(p, d, , , 'q', 'x', 'p', 'second pair')
call eq 'two pairs', XMLSAVEDOC(, r, p), 'second pair'
call XMLFREEDOC r

/* A value's class shows in what XPath makes of it. */
t = XMLPARSEXSLT(, '<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">' ||,
  '<xsl:output method="text"/><xsl:param name="p"/>' ||,
  '<xsl:template match="/"><xsl:value-of select="concat($p + 1, ''|'', not($p))"/></xsl:template>' ||,
  '</xsl:stylesheet>')
call classOf '41', '42|false'
call classOf '41.0', '42|false'     /* its own text, a number to arithmetic */
call classOf 'true()', '2|false'
call classOf 'false()', '1|true'
call classOf "'x'", 'NaN|false'
call classOf '', 'NaN|true'
call XMLFREESTYLESHEET t, p
call XMLFREEDOC d
exit report()

shows: call eq 'value' arg(1), shown(arg(1)), arg(2); return
same: call eq 'value' arg(1), shown(arg(1)), arg(1); return
classOf:
  r = XMLAPPLYSTYLESHEET(t, d, , , 'p', arg(1))
  call eq 'class of' arg(1), XMLSAVEDOC(, r, t), arg(2)
  call XMLFREEDOC r
  return

/* What the stylesheet shows for the value arg(1) of p; "0" if no result. */
shown: procedure expose p d
  if arg() = 0 then r = XMLAPPLYSTYLESHEET(p, d)
  else r = XMLAPPLYSTYLESHEET(p, d, , , 'p', arg(1))
  return text(r)
shown2: procedure expose p d
  return text(XMLAPPLYSTYLESHEET(p, d, , , arg(1), arg(2)))
text: procedure expose p
  if arg(1) == '0' then return '0'
  t = XMLSAVEDOC(, arg(1), p)
  call XMLFREEDOC arg(1)
  return t
