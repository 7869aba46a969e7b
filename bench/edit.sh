#!/usr/bin/env bash
# edit.sh LIBDIR build [N] [ROUNDS]
#   builds N items from nothing, moves them all to a second document, copies
#   them back and saves (whole run timed, interpreter start included);
# edit.sh LIBDIR move FILE [ROUNDS]
#   moves the parsed root of FILE into a new document (the move alone timed;
#   make FILE with ../shared/bench/gen.py beside the checkout, e.g. catalog-medium.xml).
# Each REXX run alternates with the same work in Python lxml; prints each pair
# and the median of the per-pair ratios (REXX time / lxml time).
set -euo pipefail
libdir=$(cd "$1" && pwd); what=$2
here=$(cd "$(dirname "$0")" && pwd)
eval "$(python3 "$here/benchlib.py" env "$libdir")"
ratios=()
elapsed() {  # command... -> seconds, whole run
  local t0 t1; t0=$(date +%s.%N); "$@" > /dev/null; t1=$(date +%s.%N); echo "$t1 - $t0" | bc -l
}
case $what in
  build) arg=${3:-20000}; rounds=${4:-7} ;;
  move) arg=$(cd "$(dirname "$3")" && pwd)/$(basename "$3"); rounds=${4:-7} ;;
  *) echo "unknown case $what" >&2; exit 2 ;;
esac
for ((r = 0; r < rounds; r++)); do
  if [[ $what == build ]]; then
    a=$(elapsed regina "$here/edit_build.rexx" "$arg")
    b=$(elapsed /usr/bin/python3 "$here/edit_build.py" "$arg")
  else
    a=$(regina "$here/edit_move.rexx" "$arg" | tail -n 1)  # after the parse's "url:" line
    b=$(/usr/bin/python3 "$here/edit_move.py" "$arg")
  fi
  ratio=$(echo "$a / $b" | bc -l)
  printf 'rexx %.4fs  lxml %.4fs  ratio %.2f\n' "$a" "$b" "$ratio"
  ratios+=("$ratio")
done
printf '%s\n' "${ratios[@]}" | sort -g | awk '{v[NR]=$1} END {printf "median ratio %.2f over %d pairs\n", v[int((NR+1)/2)], NR}'
