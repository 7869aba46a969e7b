#!/usr/bin/env bash
# install-staged.sh BUILDDIR ADDONDIR DOCDIR
# Installs the build into a scratch staging root (DESTDIR) and runs the
# installed examples under the host's interpreter (ZQ_REXX, ZQ_HOST)
# against the staged tree only: the staged library, with its version's
# soname, loaded from the staged add-on folder (the real one, ADDONDIR, lies
# outside the staging root, so REGINA_ADDON_DIR points Regina at its staged
# copy, and LD_LIBRARY_PATH ooRexx), and the staged example files. Passes
# when every example prints what it should and no other copy of the library
# was loaded.
set -euo pipefail
build=$1; addon=$2; docdir=$3
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR=$stage cmake --install "$build" >/dev/null

lib=$stage$addon/libzarquil.so
examples=$stage$docdir/examples
soname=$(objdump -p "$lib" | awk '$1 == "SONAME" {print $2}')
if [ "$soname" != "libzarquil.so.${ZQ_VERSION%%.*}" ]; then
  echo "staged library's soname is '$soname', not libzarquil.so.${ZQ_VERSION%%.*}"
  exit 1
fi
for f in README.md reference examples/catalog.rexx; do
  [ -e "$stage$docdir/$f" ] || { echo "not installed: $docdir/$f"; exit 1; }
done

# The scratch folder is the staging root's own (the tree may start /work).
work=$(mktemp -d "$stage/examples.XXXXXX")
cd "$work"
unset LD_LIBRARY_PATH REGINA_MACROS
export REGINA_ADDON_DIR=$stage$addon
[ "${ZQ_HOST:-Regina}" = ooRexx ] && export LD_LIBRARY_PATH=$stage$addon
failed=0
run() {  # run EXPECTED-REGEX EXAMPLE ARGS...: one example, checked
  local expected=$1 program=$2; shift 2
  local out
  out=$(LD_DEBUG=files LD_DEBUG_OUTPUT=$work/loads "${ZQ_REXX:-regina}" "$examples/$program" "$@" 2>&1) || true
  if ! grep -Ezq "$expected" <<<"$out"; then
    echo "$program printed:"; echo "$out"; failed=1
  fi
}
run 'saved [^ ]*catalog-out.xml \(' catalog.rexx "$examples/catalog.xml" "$work/catalog-out.xml"
run 'over 10 euros: 2.sum of the euro prices: 36.5' xpath.rexx "$examples/catalog.xml"
run 'saved [^ ]*pricelist-out.html \([0-9]+ bytes\).*garden: 1' pricelist.rexx \
    "$examples/catalog.xml" "$examples/pricelist.xsl" "$work/pricelist-out.html"
run 'files: OK.*handles: OK.*here document: OK' schema.rexx "$examples/catalog.xml" "$examples/catalog.xsd"
run 'compiling extensions.xsl.*<note long="yes">RAKE &amp; HOE SET</note> EUR' extensions.rexx \
    "$examples/catalog.xml" "$examples/extensions.xsl"

# Every path the library was loaded from (ooRexx first asks for its bare name).
loaded=$(cat loads.* | grep -o 'file=/[^ ]*libzarquil[^ ]*' | sort -u)
if [ "$loaded" != "file=$lib" ]; then
  echo "libraries loaded: ${loaded:-none}, not only $lib"; failed=1
fi
exit $failed
