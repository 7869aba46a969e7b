#!/usr/bin/env bash
# package.sh [DIR] - makes the Debian package from the build in DIR (build,
# built first) and checks it: its dependencies name the Debian package of
# every library the built file links against (libxml2, libxslt, libcurl, Regina's,
# ...); its files are the library (with its soname links) in Regina's add-on
# folder plus the README, the copyright file, the changelog (whose latest
# entry is this version), the reference and the examples under share/doc,
# and the manual page zarquil(3); and lintian finds no error in it. Prints
# lintian's warnings, if any, and then the package's path.
#
# No warning is left today, and none is overridden. lintian's informational
# notes (shown with lintian -I) are left as they are: the library is built
# with this project's compiler flags, not dpkg-buildflags' hardening ones
# (hardening-no-bindnow, hardening-no-fortify-functions); strip keeps the
# .comment section (binary-has-unneeded-section); the HTML reference is not
# registered with doc-base, which only a few old browsers read.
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
man=$(regina-config --prefix)/share/man/man3/zarquil.3.gz
fail() { echo "package $deb: $*" >&2; exit 1; }

depends=$(dpkg-deb -f "$deb" Depends)
depends_on() { sed 's/ *([^)]*)//g; s/ *[,|] */\n/g' <<<"$depends" | grep -xF "$1" >/dev/null; }
for p in libxml2 libxslt1.1 libcurl4 libregina3; do
  depends_on "$p" || fail "Depends lacks $p: $depends"
done
[ "$(dpkg-deb -f "$deb" Package)" = zarquil ] || fail "not named zarquil"
dpkg-deb -I "$deb" >/dev/null
# Every library the file links against, by the package that holds it.
needed=$(objdump -p "$dir/libzarquil.so.$version" | awk '$1 == "NEEDED" {print $2}')
[ -n "$needed" ] || fail "no libraries needed by $dir/libzarquil.so.$version"
for soname in $needed; do
  path=$(ldconfig -p | awk -v so="$soname" '$1 == so && /x86-64/ && !found++ {print $NF}')
  [ -n "$path" ] || fail "no $soname in the ld.so cache"
  real=$(readlink -f "$path") owner=
  # A merged /usr: the package may list the file under /lib or under /usr/lib.
  for f in "$real" "${real#/usr}" "$path" "${path#/usr}"; do
    owner=$(dpkg -S "$f" 2>/dev/null) && break
  done
  [ -n "$owner" ] || fail "$soname ($path) is in no Debian package"
  owner=${owner%%[:,]*}
  depends_on "$owner" || fail "Depends lacks $owner, which holds $soname: $depends"
done

files=$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|')
major=${version%%.*}
for f in "$addon/libzarquil.so" "$addon/libzarquil.so.$major" "$addon/libzarquil.so.$version" \
         "$docdir/README.md" "$docdir/copyright" "$docdir/changelog.gz" \
         "$docdir/reference/index.html" "$man" "$docdir/examples/catalog.rexx" \
         "$docdir/examples/catalog.xml" "$docdir/examples/euros.rexx"; do
  grep -qxF "$f" <<<"$files" || fail "lacks $f"
done
# Nothing outside the add-on folder, the documentation and the manual page.
stray=$(grep -v -e "^$addon/" -e "^$docdir/" -e "^$man\$" <<<"$files" | grep -v '/$' || true)
[ -z "$stray" ] || fail "unexpected files: $stray"

# The release notes' latest entry is the release being packaged.
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
gunzip "$unpacked$docdir/changelog.gz"
noted=$(dpkg-parsechangelog -l "$unpacked$docdir/changelog" -S Version)
[ "$noted" = "$version" ] || fail "the changelog's latest entry is $noted, not $version: add it to NEWS.md"

# lintian exits non-zero on an error (or when it cannot check the file).
status=0
lint=$(lintian --fail-on error "$deb" 2>&1) || status=$?
lint=$(grep -v '^running with root privileges' <<<"$lint" || true)
[ -z "$lint" ] || echo "$lint" >&2
[ "$status" -eq 0 ] || fail "lintian finds errors (exit status $status)"
echo "$deb"
