/* xslt.rexx STYLESHEET INPUT OUTPUT: compile STYLESHEET, parse INPUT,    */
/* transform it and save the result to OUTPUT under the stylesheet's      */
/* output settings, then free all three. Driven by xslt.py.               */
parse arg sheet input output .
call RxFuncAdd 'XMLLOADFUNCS', 'zarquil', 'XMLLOADFUNCS'
call XMLLOADFUNCS
style = XMLPARSEXSLT(sheet)
doc = XMLPARSEXML(input)
if style == '0' | doc == '0' then call fail
result = XMLAPPLYSTYLESHEET(style, doc)
if result == '0' then call fail
if XMLSAVEDOC(output, result, style) < 0 then call fail
call XMLFREEDOC result, doc
call XMLFREESTYLESHEET style
exit 0

fail:
  say 'failed:' XMLERROR()
  exit 1
