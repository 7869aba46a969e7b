#!/usr/bin/env bash
# run-rexx.sh LIBDIR TEST.rexx [WRAPPER...]
# Runs one REXX test program, with the harness appended, against the library
# built in LIBDIR, inside a scratch folder, under the interpreter ZQ_REXX
# names (regina when unset). A wrapper (valgrind, say) may be given to run
# the interpreter under. Either host finds the REXX programs a test writes
# there: Regina through REGINA_MACROS (it skips the current folder when run
# as root), ooRexx as the caller's and the current folder.
set -euo pipefail
libdir=$1; test=$2; shift 2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
name=$(basename "$test")
cat "$test" "$here/rexx/harness.rexx" > "$work/$name"
export REGINA_ADDON_DIR=$libdir
export LD_LIBRARY_PATH=$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
export REGINA_MACROS=$work
export ZQ_FIXTURES=$here/fixtures
export ZQ_TOOLS=$here/tools
cd "$work"
exec "$@" "${ZQ_REXX:-regina}" "$work/$name"
