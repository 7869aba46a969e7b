#!/usr/bin/env bash
# run.sh [--rounds N] [--libdir DIR]: every comparison under bench/ in one
# run (parse, walk, editing, XPath queries, REXX-coded XPath and XSLT functions,
# XSLT, validation, RELAX NG, canonical XML and indented saves, node sets into
# stems, the streaming reader, fetching), each alternated with its peers, then one
# table of medians, ratios and peak memory (bench/table.py). Builds the
# plain build first when it is missing. About five minutes with the
# default of 5 rounds.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
[ -f "$top/build/libzarquil.so" ] || bash "$top/scripts/build.sh" build
exec python3 "$top/bench/table.py" "$@"
