#!/usr/bin/env bash
# package.sh [DIR] - makes the Debian package from the build in DIR (build,
# built first) and checks it: its dependencies name the Debian packages of
# libxml2, libxslt, libcurl and Regina, and its files are the library (with its
# soname links) in Regina's add-on folder plus the README, the reference and
# the examples under share/doc, and the manual page zarquil(3). Prints the
# package's path.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=$top/${1:-build}
bash "$top/scripts/build.sh" "${1:-build}" >/dev/null
rm -f "$dir"/zarquil_*.deb
log=$(cd "$dir" && cpack -G DEB 2>&1) || { echo "$log" >&2; exit 1; }
deb=$(ls "$dir"/zarquil_*_amd64.deb)

cache() { sed -n "s/^$1:[A-Z]*=//p" "$dir/CMakeCache.txt"; }
addon=$(cache ZARQUIL_ADDON_DIR)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$dir/CMakeCache.txt")
[ -n "$version" ] || version=$(dpkg-deb -f "$deb" Version)
docdir=$(regina-config --prefix)/share/doc/zarquil
man=$(regina-config --prefix)/share/man/man3/zarquil.3
fail() { echo "package $deb: $*" >&2; exit 1; }

depends=$(dpkg-deb -f "$deb" Depends)
for p in libxml2 libxslt1.1 libcurl4 libregina3; do
  grep -Eq "(^|, )$p( |,|$)" <<<"$depends" || fail "Depends lacks $p: $depends"
done
[ "$(dpkg-deb -f "$deb" Package)" = zarquil ] || fail "not named zarquil"
dpkg-deb -I "$deb" >/dev/null

files=$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|')
major=${version%%.*}
for f in "$addon/libzarquil.so" "$addon/libzarquil.so.$major" "$addon/libzarquil.so.$version" \
         "$docdir/README.md" "$docdir/reference/index.html" "$man" "$docdir/examples/catalog.rexx" \
         "$docdir/examples/catalog.xml" "$docdir/examples/euros.rexx"; do
  grep -qxF "$f" <<<"$files" || fail "lacks $f"
done
# Nothing outside the add-on folder, the documentation and the manual page.
stray=$(grep -v -e "^$addon/" -e "^$docdir/" -e "^$man\$" <<<"$files" | grep -v '/$' || true)
[ -z "$stray" ] || fail "unexpected files: $stray"
echo "$deb"
