#!/usr/bin/env bash
# xpath.sh [RUNS] [QUERIES] [func]: many small XPath queries from REXX against the
# ~1 MB generated catalog, alternated in one run with the same queries in
# Python lxml (../shared/bench/peers/lxml_queries.py) and with one
# `xmllint --xpath` process per query (peers/xmllint_queries.rexx, 200
# queries). Then a REXX-coded XPath function called once per catalog item:
# its cost per call (the count with it, less the count with concat in its
# place) beside Regina's own cost of starting the same program with
# RexxStart in a loop, and beside an lxml Python extension function.
# Prints every pair and the medians. With func, only the REXX-coded
# function's pairs run (the library's cost per call and its CPU time), for
# another interpreter (ZQ_REXX) next to the first. Needs a build in
# ../build (or LIBDIR), regina (or the interpreter ZQ_REXX names), g++, and
# /usr/bin/python3 with lxml (installed from Debian's python3-lxml when
# missing). Inputs are generated into a temporary folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
runs=${1:-5}
q=${2:-10000}
only=${3:-}
rexx=${ZQ_REXX:-regina}
program=$(python3 "$here/benchlib.py" program "$here/xpath.rexx")
libdir=$(cd "${LIBDIR:-$here/../build}" && pwd)
shared=$here/../../shared/bench
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 "$here/benchlib.py" lxml

python3 "$shared/gen.py" --out "$work" small >/dev/null
data=$work/catalog-small.xml
echo "return '['arg(1)']'" > "$work/label.rexx"
g++ -O2 -o "$work/rexxstart" "$here/rexxstart.cpp" -lregina
eval "$(python3 "$here/benchlib.py" env "$libdir")"
export REGINA_MACROS=$work
cd "$work"

us() { sed -nE 's/.* = ([0-9.]+) us\/(query|run).*/\1/p'; }
# CPU microseconds (user and system, every thread) of one run of a command.
cpu() { python3 -c 'import resource, subprocess, sys
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
r = resource.getrusage(resource.RUSAGE_CHILDREN); print((r.ru_utime + r.ru_stime) * 1e6)' "$@"; }
zq() { "$rexx" "$program" "$data" "$@" 2>&1 >/dev/null | us; }
lx() { /usr/bin/python3 "$shared/peers/lxml_queries.py" "$data" "$q" "$1" 2>&1 >/dev/null | us; }
lxf() { /usr/bin/python3 "$here/xpath_ext.py" "$data" "$@" 2>&1 >/dev/null | us; }
items=$("$rexx" "$program" "$data" 1 func 2>/dev/null | sed -nE 's/queries=([0-9]+).*/\1/p')

if [ "$only" = func ]; then
  rows=()
  for i in $(seq "$runs"); do
    zf=$(zq 1 func); zn=$(zq 1 nofunc)
    cf=$(cpu "$rexx" "$program" "$data" 1 func); cn=$(cpu "$rexx" "$program" "$data" 1 nofunc)
    row=$(python3 -c "print('%.2f %.2f' % ($zf - $zn, ($cf - $cn) / $items))")
    rows+=("$row")
    echo "pair: function call under $rexx: zarquil ${row% *} us, cpu per call ${row#* } us"
  done
  printf '%s\n' "${rows[@]}" | python3 -c '
import sys, statistics as st
rows = [list(map(float, l.split())) for l in sys.stdin if l.strip()]
print("median over %d pairs: REXX function: zarquil %.1f us per call, CPU per call %.1f us"
      % (len(rows), st.median(r[0] for r in rows), st.median(r[1] for r in rows)))'
  exit 0
fi

rows=()
for i in $(seq "$runs"); do
  xl=$(regina "$shared/peers/xmllint_queries.rexx" "$data" 200 2>&1 >/dev/null | us)
  zt=$(zq "$q" text); lt=$(lx text)
  zc=$(zq "$q" compiled); lc=$(lx compiled); ls=$(lxf strvar "$q")
  zf=$(zq 1 func); zn=$(zq 1 nofunc)
  lf=$(lxf func); ln=$(lxf nofunc)
  rs=$("$work/rexxstart" "$items" label 'Widget' 2>&1 | us)
  cf=$(cpu "$rexx" "$program" "$data" 1 func); cn=$(cpu "$rexx" "$program" "$data" 1 nofunc)
  cc=$(python3 -c "print(($cf - $cn) / $items)")
  row="$xl $zt $lt $zc $lc $zf $zn $lf $ln $rs $ls $cc"
  rows+=("$row")
  python3 - $row <<'PY'
import sys
xl, zt, lt, zc, lc, zf, zn, lf, ln, rs, ls, cc = map(float, sys.argv[1:])
print("pair: xmllint %.0f us/q | text zarquil %.2f lxml %.2f us/q (x%.2f) | compiled zarquil %.2f lxml %.2f (x%.2f),"
      " string variable %.2f (x%.2f) | function call zarquil %.1f us, RexxStart %.1f us (+%.0f%%), lxml %.2f us,"
      " cpu per call %.1f us"
      % (xl, zt, lt, zt / lt, zc, lc, zc / lc, ls, zc / ls, zf - zn, rs, ((zf - zn) / rs - 1) * 100, lf - ln, cc))
PY
done
printf '%s\n' "${rows[@]}" | python3 -c '
import sys, statistics as st
rows = [dict(zip("xl zt lt zc lc zf zn lf ln rs ls cc".split(), map(float, l.split()))) for l in sys.stdin if l.strip()]
med = lambda f: st.median(f(r) for r in rows)
print("median over %d pairs:" % len(rows))
print("  xmllint per query / zarquil text:        %.0fx" % med(lambda r: r["xl"] / r["zt"]))
print("  zarquil / lxml, text:                    %.2f" % med(lambda r: r["zt"] / r["lt"]))
print("  zarquil / lxml, compiled ($n a number):  %.2f" % med(lambda r: r["zc"] / r["lc"]))
print("  zarquil / lxml, compiled ($n a string):  %.2f" % med(lambda r: r["zc"] / r["ls"]))
print("  REXX function: zarquil %.1f us per call, RexxStart %.1f us per run (added %.0f%%), lxml Python function %.2f us"
      % (med(lambda r: r["zf"] - r["zn"]), med(lambda r: r["rs"]), med(lambda r: ((r["zf"] - r["zn"]) / r["rs"] - 1) * 100),
         med(lambda r: r["lf"] - r["ln"])))
print("  REXX function: CPU per call %.1f us (both threads: the call and the thread the program runs on)"
      % med(lambda r: r["cc"]))
'
