#!/usr/bin/env bash
# run.sh [--rounds N] [--libdir DIR]: every comparison under bench/ in one
# run (parse, walk, editing, XPath queries, REXX-coded XPath and XSLT functions,
# XSLT, validation, RELAX NG, canonical XML and indented saves, node sets into
# stems, the streaming reader, fetching), each alternated with its peers, then one
# table of medians, ratios and peak memory (bench/table.py), the REXX-side
# rows also under ooRexx. Builds the plain build and the build for ooRexx
# (ooRexx first, see scripts/oorexx.sh) when they are missing. About seven
# minutes with the default of 5 rounds.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
[ -f "$top/build/libzarquil.so" ] || bash "$top/scripts/build.sh" build
if [ ! -f "$top/build-oorexx/libzarquil.so" ]; then
  oorexx=$(bash "$top/scripts/oorexx.sh" prefix)
  bash "$top/scripts/oorexx.sh" run bash "$top/scripts/build.sh" build-oorexx -DZARQUIL_HOST=ooRexx \
    -DCMAKE_PREFIX_PATH="$oorexx" >/dev/null
fi
exec python3 "$top/bench/table.py" "$@"
