/* Handle arguments: only handles the library gave out, still alive and of a */
/* kind the function takes, are followed; anything else is error 40.         */
call zq_load

doc = XMLPARSEXML(, '<r><a/></r>')
call eq 'handle is pointer-width', length(doc), 8
null = copies('00'x, 8)
forged = reverse(doc)
numeric digits 30
near = d2c(c2d(reverse(doc)) + 16, 8)
near = reverse(near)   /* an address 16 bytes past a real document */

/* Malformed and forged handles, for each function that takes one. */
bad.1 = left(doc, 7); bad.2 = doc || 'x'; bad.3 = '0'; bad.4 = forged
bad.5 = near; bad.6 = copies('ff'x, 8); bad.0 = 6
do i = 1 to bad.0
  h = bad.i
  call raises 'XMLFREEDOC bad' i, "XMLFREEDOC(h)"
  call raises 'XMLSAVEDOC bad' i, "XMLSAVEDOC(, h)"
  call raises 'XMLFREE bad' i, "XMLFREE(h)"
end

/* A bad argument anywhere frees nothing, also not the good ones before it. */
call raises 'XMLFREEDOC good then bad', "XMLFREEDOC(doc, 'abc')"
call ok 'document still alive', pos('<a/>', XMLSAVEDOC(, doc)) > 0

/* The no-object handle is never followed. */
call raises 'XMLFREEDOC null handle', "XMLFREEDOC(null)"
call raises 'XMLSAVEDOC null handle', "XMLSAVEDOC(, null)"

/* Stale handles: after the free, the same bytes are refused. */
call eq 'free', XMLFREEDOC(doc), ''
call raises 'XMLFREEDOC stale', "XMLFREEDOC(doc)"
call raises 'XMLSAVEDOC stale', "XMLSAVEDOC(, doc)"

/* Named twice in one call: freed once, the second passed over. */
d2 = XMLNEWDOC()
call eq 'same handle twice', XMLFREEDOC(d2, d2), ''
call raises 'gone after double naming', "XMLFREEDOC(d2)"

/* Argument counts and omitted arguments. */
call raises 'XMLFREEDOC no args', "XMLFREEDOC()"
call raises 'XMLSAVEDOC one arg', "XMLSAVEDOC('f')"
call raises 'XMLSAVEDOC omitted doc', "XMLSAVEDOC('f', , 'x')"
call raises 'XMLPARSEXML 4 args', "XMLPARSEXML(, '<a/>', 'S', 'x')"

/* Many documents: each handle distinct, each freed once. */
do i = 1 to 50; d.i = XMLNEWDOC(); end
call ok 'distinct handles', d.1 \== d.2 & d.49 \== d.50
do i = 1 to 50; call XMLFREEDOC d.i; end
call raises 'all stale', "XMLFREEDOC(d.25)"
exit report()
