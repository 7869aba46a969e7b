#!/usr/bin/env bash
# soak.sh [N [C]]: memory kept per REXX run the library starts (XPath function
# programs, z:function calls, z:template runs), N runs per family (default
# 200,000), beside bare nested RexxStart runs and families without REXX
# code; then C compiles and frees (default 10,000) of a stylesheet that
# defines a REXX function. Heap bytes from mallinfo2 through a small host
# (soak_host.cpp), RSS from /proc. Needs a build in ../build (or LIBDIR),
# regina and g++. Not part of run.sh's table: it measures growth, not speed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
n=${1:-200000}
c=${2:-10000}
libdir=$(cd "${LIBDIR:-$here/../build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
g++ -O2 -pthread -o "$work/soak_host" "$here/soak_host.cpp" -lregina
echo "return '['arg(1)']'" > "$work/label.rexx"
eval "$(python3 "$here/benchlib.py" env "$libdir")"
export REGINA_MACROS=$work
cd "$work"
"$work/soak_host" "$here/soak.rexx" "$n" "$c"
