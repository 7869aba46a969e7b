/* build.rexx SOURCES OUTPUT VERSION
   Makes the reference from its sources with the library itself: validates
   every module named in SOURCES/reference.xml against reference.xsd, writes
   OUTPUT/html/index.html and one page per module, and the manual page
   OUTPUT/man/zarquil.3. Exits 1, saying why, when any step fails, so that
   the build stops rather than install a half-made reference. The library is
   found as any program finds it (REGINA_ADDON_DIR or the ld.so path). */
parse arg src out version
if src = '' | out = '' then call fail 'usage: build.rexx SOURCES OUTPUT VERSION'
call RxFuncAdd 'XMLLOADFUNCS', 'zarquil', 'XMLLOADFUNCS'
call XMLLOADFUNCS

/* Sources are read as text, so parsing them prints no 'url:' lines; the
   stylesheets are told where the other sources are. */
schema = XMLPARSESCHEMA(src'/reference.xsd')
if schema == '0' then call fail 'reference.xsd does not compile:' XMLERROR()
index = load(src'/reference.xml')
html = stylesheet(src'/html.xsl')
man = stylesheet(src'/man.xsl')

call XMLSETCONTEXT '', index
parts = XMLFINDNODE('/reference/part/@href')
do i = 1 to XMLNODESETCOUNT(parts)
  name = XMLNODECONTENT(XMLNODESETITEM(parts, i))
  module = load(src'/'name)
  call page html, module, out'/html/'left(name, lastpos('.', name) - 1)'.html'
  call XMLFREEDOC module
end
call XMLFREE parts
call page html, index, out'/html/index.html'
call page man, index, out'/man/zarquil.3'
call XMLFREESTYLESHEET html, man
call XMLFREEDOC index
call XMLFREESCHEMA schema
exit 0

/* A source file, parsed and valid. */
load: procedure expose schema
  file = arg(1)
  text = charin(file, 1, chars(file))
  call stream file, 'c', 'close'
  if text == '' then call fail file 'cannot be read'
  doc = XMLPARSEXML(, text)
  if doc == '0' then call fail file 'does not parse:' XMLERROR()
  verdict = XMLVALIDATEDOC(schema, doc)
  if verdict \== 'OK' then call fail file 'is not valid ('verdict'):' XMLERROR()
  return doc

stylesheet: procedure
  style = XMLPARSEXSLT(arg(1))
  if style == '0' then call fail arg(1) 'does not compile:' XMLERROR()
  return style

/* page style, doc, file: one output file, made and saved */
page: procedure expose src version
  parse arg style, doc, file
  result = XMLAPPLYSTYLESHEET(style, doc, , , 'src', src, 'version', version)
  if result == '0' then call fail file 'could not be made:' XMLERROR()
  written = XMLSAVEDOC(file, result, style)
  call XMLFREEDOC result
  if written <= 0 then call fail file 'could not be written:' XMLERROR()
  return

fail:
  call lineout 'stderr', 'reference:' arg(1)
  exit 1
