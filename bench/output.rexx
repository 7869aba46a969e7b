/* output.rexx MODE FILE OUT [SCHEMA]: one whole run of what xmllint does  */
/* with FILE, for output.py:                                               */
/*   relaxng  validate FILE against the RELAX NG grammar SCHEMA (both      */
/*            compiled or parsed here, freed after); OUT is not written     */
/*   c14n     parse FILE as xmllint --c14n does (entities, defaults, the   */
/*            DTD: letters EAD), write its canonical form with comments    */
/*   format   parse FILE dropping blank text (S), save it indented (I)     */
/* Exits 0 when it did, 3 otherwise.                                       */
parse arg mode file out schema .
call RxFuncAdd 'XMLLOADFUNCS', 'zarquil', 'XMLLOADFUNCS'
call XMLLOADFUNCS
select
  when mode == 'relaxng' then do
    grammar = XMLPARSERELAXNG(schema)
    doc = XMLPARSEXML(file)
    ok = XMLVALIDATEDOC(grammar, doc) == 'OK'
    call XMLFREESCHEMA grammar
  end
  when mode == 'c14n' then do
    doc = XMLPARSEXML(file, , 'EAD')
    ok = XMLCANONICAL(out, doc, '1.0', 1) > 0
  end
  otherwise
    doc = XMLPARSEXML(file, , 'S')
    ok = XMLSAVEDOC(out, doc, , 'I') > 0
end
call XMLFREEDOC doc
if ok then exit 0
say mode 'failed:' XMLERROR()
exit 3
