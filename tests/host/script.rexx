/* Run by the embedding host after zarquilInit(1): no RxFuncAdd here. */
failed = 0
parse value XMLVERSION() with lib .
if lib \== '1.0.0' then do; say 'FAIL version' XMLVERSION(); failed = 1; end
doc = XMLPARSEXML(, '<greeting lang="en">hello</greeting>')
if length(doc) \= 8 then do; say 'FAIL parse'; failed = 1; end
text = XMLSAVEDOC(, doc)
if pos('<greeting lang="en">hello</greeting>', text) = 0 then do; say 'FAIL save' text; failed = 1; end
call XMLFREEDOC doc
bad = XMLPARSEXML(, '<a>')
if bad \== '0' | XMLERROR() == '' then do; say 'FAIL error capture'; failed = 1; end
say 'host script done'
exit failed
