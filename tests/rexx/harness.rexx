
/* ---- test harness: appended to every test program by run-rexx.sh ---- */
/* Routines share the test's variables on purpose (expressions given to   */
/* raises() name them); their own names all start with zq_.               */

zq_load:
  call RxFuncAdd 'XMLLOADFUNCS', 'zarquil', 'XMLLOADFUNCS'
  if arg() = 0 then call XMLLOADFUNCS
  else call XMLLOADFUNCS arg(1)
  return

/* eq label, actual, expected: strict comparison */
eq:
  parse arg zq_label
  if arg(2) == arg(3) then call zq_pass
  else call zq_fail zq_label, 'got' zq_show(arg(2)) 'expected' zq_show(arg(3))
  return

/* ok label, condition */
ok:
  parse arg zq_label
  if arg(2) == 1 then call zq_pass
  else call zq_fail zq_label, 'condition is false'
  return

/* raises label, expression: the expression must end in REXX error 40 */
raises:
  zq_label = arg(1); zq_expr = arg(2)
  signal on syntax name zq_raised
  interpret 'zq_value =' zq_expr
  signal off syntax
  call zq_fail zq_label, 'no error; result' zq_show(zq_value)
  return
zq_raised:
  signal off syntax
  if rc = 40 then call zq_pass
  else call zq_fail zq_label, 'error' rc 'instead of 40:' errortext(rc)
  return

/* raisesall table: each expression of the table (they are separated by  */
/* "|") must end in REXX error 40; the expression is its own label        */
raisesall:
  zq_table = arg(1)
  do while zq_table \= ''
    parse var zq_table zq_case '|' zq_table
    call raises strip(zq_case), strip(zq_case)
  end
  return

/* sayswhy table: each expression of the table (separated by "|") must end */
/* in REXX error 40 with XMLERROR starting with its function's name: the   */
/* reason; the expression is its own label                                  */
sayswhy:
  zq_table = arg(1)
  do while zq_table \= ''
    parse var zq_table zq_case '|' zq_table
    zq_case = strip(zq_case)
    call XMLERROR
    call raises zq_case, zq_case
    parse upper var zq_case zq_fn '(' .
    call ok zq_case': says why', pos(zq_fn': ', XMLERROR()) = 1
  end
  return

/* raiseseach handles, row...: for each expression of HANDLES (one a word) */
/* and each row "label|expression", the expression with that handle in    */
/* place of "#" must end in REXX error 40; the label is followed by the   */
/* handle's expression                                                    */
raiseseach:
  do zq_w = 1 to words(arg(1))
    zq_bad = word(arg(1), zq_w)
    do zq_r = 2 to arg()
      parse value arg(zq_r) with zq_rowlabel '|' zq_rowexpr
      call raises zq_rowlabel zq_bad, changestr('#', zq_rowexpr, zq_bad)
    end
  end
  return

/* malformed(name): expressions (one a word) of strings that are no handle, */
/* made from the handle in the variable NAME: a number, a word, its first   */
/* seven bytes, and a byte more than it has                                 */
malformed: return "'0' 'abc' left("arg(1)",7) "arg(1)"||'x'"

/* fixture name -> path of the file under tests/fixtures */
fixture: return value('ZQ_FIXTURES', , 'ENVIRONMENT') || '/' || arg(1)

/* the file's whole content */
readfile:
  zq_file = arg(1)
  zq_text = charin(zq_file, 1, chars(zq_file))
  call stream zq_file, 'c', 'close'
  return zq_text

/* body(doc): the document as XMLSAVEDOC gives it, without the plain XML */
/* declaration line and the final line feed                               */
body: procedure
  decl = '<?xml version="1.0"?>' || '0a'x
  text = XMLSAVEDOC(, arg(1))
  if left(text, length(decl)) == decl then text = substr(text, length(decl) + 1)
  if right(text, 1) == '0a'x then text = left(text, length(text) - 1)
  return text

/* host(): the interpreter the test runs under, "Regina" or "ooRexx" */
host: procedure
  parse version zq_version
  if pos('ooRexx', zq_version) > 0 then return 'ooRexx'
  return 'Regina'

/* interpreter(): the command that runs REXX programs as the test runs */
/* (ZQ_REXX), for the programs a test starts itself                    */
interpreter: procedure
  zq_command = value('ZQ_REXX', , 'ENVIRONMENT')
  if zq_command == '' then return 'regina'
  return zq_command

/* ext(): the extension of the host's REXX program files: .rexx, .rex */
ext: if host() == 'ooRexx' then return '.rex'; return '.rexx'

/* shell(): the command environment REXX code the library runs starts in */
shell: if host() == 'ooRexx' then return 'sh'; return 'ENVIRONMENT'

/* program name, line...: writes the REXX program name with the host's  */
/* extension in the work folder, where either host finds it            */
program: procedure
  zq_file = arg(1) || ext()
  do zq_i = 2 to arg()
    call lineout zq_file, arg(zq_i)
  end
  call lineout zq_file
  return

/* sheet(text): a stylesheet around text, with the REXX extension (zx),   */
/* a function namespace (f) and EXSLT's common functions (exsl) bound     */
sheet:
  return '<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"' ,
    'xmlns:zx="urn://zarquil/xslt" xmlns:f="urn:f" xmlns:exsl="http://exslt.org/common"' ,
    'extension-element-prefixes="zx" exclude-result-prefixes="zx f exsl">' || arg(1) || '</xsl:stylesheet>'

/* handle bytes shown as hex, other values as they are */
zq_show:
  if verify(arg(1), xrange('20'x, '7e'x)) = 0 then return '"'arg(1)'"'
  return "'"c2x(arg(1))"'x"

zq_pass:
  if symbol('zq_passed') \= 'VAR' then zq_passed = 0
  zq_passed = zq_passed + 1
  return

zq_fail:
  if symbol('zq_nfail') \= 'VAR' then zq_nfail = 0
  zq_nfail = zq_nfail + 1
  say 'FAIL' arg(1)':' arg(2)
  return

report:
  if symbol('zq_passed') \= 'VAR' then zq_passed = 0
  if symbol('zq_nfail') \= 'VAR' then zq_nfail = 0
  say zq_passed 'passed,' zq_nfail 'failed'
  return zq_nfail > 0 | zq_passed = 0

/* serve(tool, folder, seconds): starts the server tests/tools/TOOL on the */
/* loopback address (it serves FOLDER and stops by itself after SECONDS,   */
/* or on a GET of /stop), with no proxy in the way; returns the line it    */
/* writes once listening: its ports, and its pid last. netserve() starts   */
/* netserve.py for this test's folder (its certificates under ./certs):    */
/* HTTP HTTPS WRONGNAME SELFSIGNED SILENTFTP FLOODFTP PID                  */
netserve: return serve('netserve.py', directory(), 120)
serve:
  do zq_i = 1 to 6
    call value word('http_proxy HTTP_PROXY https_proxy HTTPS_PROXY ftp_proxy all_proxy', zq_i), '', 'ENVIRONMENT'
  end
  call value 'no_proxy', '*', 'ENVIRONMENT'
  zq_info = arg(1)'.info'
  address system 'env -u LD_PRELOAD /usr/bin/python3' value('ZQ_TOOLS', , 'ENVIRONMENT')'/'arg(1) ,
    arg(2) zq_info arg(3) '>/dev/null 2>&1 &'
  do zq_i = 1 to 300 while stream(zq_info, 'c', 'query exists') == ''
    address system 'sleep 0.1'
  end
  zq_line = linein(zq_info)
  call stream zq_info, 'c', 'close'
  return zq_line

/* unrefused(text): TEXT (what XMLERROR gave) without the lines in which  */
/* refused calls said why ("XMLX: argument 2 is not a live document",     */
/* "XMLX: 3 arguments given, it takes 1 to 2").                           */
unrefused: procedure
  parse arg zq_text
  zq_kept = ''
  do while zq_text \== ''
    parse var zq_text zq_line '0a'x zq_text
    parse var zq_line zq_fn ': ' zq_n zq_w .
    zq_reason = left(zq_fn, 3) == 'XML' & (zq_n == 'argument' | (datatype(zq_n, 'W') & abbrev(zq_w, 'argument')))
    if \zq_reason then zq_kept = zq_kept || zq_line || '0a'x
  end
  return zq_kept
