#!/usr/bin/env bash
# walk.sh [RUNS] [SIZE]: nodes per second of a whole-tree walk by
# XMLEXPANDNODE from REXX, side by side with the lxml peer's element walk on
# the same generated catalog (default: 5 alternating pairs, medium, ~20 MB).
# The REXX walk expands every node (elements, text, attributes' owners); the
# peer visits elements only, so the ratio is quoted per element, walk phase
# only (each side times its own walk, not the parse).
# Needs: a build in ../build (or LIBDIR), regina (or the interpreter ZQ_REXX
# names), /usr/bin/python3 with lxml.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
runs=${1:-5}
size=${2:-medium}
libdir=${LIBDIR:-$here/../build}
data=$here/data/catalog-$size.xml
[ -f "$data" ] || python3 "$here/../../shared/bench/gen.py" --out "$here/data" "$size"
eval "$(python3 "$here/benchlib.py" env "$libdir")"
peer=$here/../../shared/bench/peers/lxml_walk.py
walk=$(python3 "$here/benchlib.py" program "$here/walk.rexx")
ratios=()
for i in $(seq "$runs"); do
  z=$("${ZQ_REXX:-regina}" "$walk" "$data" 0 2>&1 >/dev/null | grep 'zarquil walk')
  l=$(/usr/bin/python3 "$peer" "$data" 2>&1 >/dev/null | grep 'lxml walk')
  zn=$(sed -E 's/.* = ([0-9]+) nodes\/s.*/\1/' <<<"$z")
  ze=$(sed -E 's/.*, ([0-9]+) elements\/s.*/\1/' <<<"$z")
  le=$(sed -E 's/.* = ([0-9]+) elements\/s.*/\1/' <<<"$l")
  r=$(python3 -c "print('%.1f' % ($le / $ze))")
  ratios+=("$r")
  echo "pair $i: zarquil $zn nodes/s, $ze elements/s; lxml $le elements/s; lxml/zarquil $r"
done
printf '%s\n' "${ratios[@]}" | python3 -c "import sys, statistics; xs=[float(x) for x in sys.stdin]; print('median lxml/zarquil per element: %.1f (pairs: %s)' % (statistics.median(xs), ' '.join('%.1f' % x for x in xs)))"
