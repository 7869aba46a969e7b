#!/usr/bin/env bash
# edit.sh LIBDIR [N] [ROUNDS]: tree building, moving and copying from REXX
# against the same work in Python lxml, alternated; prints each pair and the
# median of the per-pair ratios (REXX time / lxml time).
set -euo pipefail
libdir=$(cd "$1" && pwd); n=${2:-20000}; rounds=${3:-7}
here=$(cd "$(dirname "$0")" && pwd)
export REGINA_ADDON_DIR=$libdir LD_LIBRARY_PATH=$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
ratios=()
for ((r = 0; r < rounds; r++)); do
  t0=$(date +%s.%N); regina "$here/edit_build.rexx" "$n" > /dev/null
  t1=$(date +%s.%N); /usr/bin/python3 "$here/edit_build.py" "$n" > /dev/null
  t2=$(date +%s.%N)
  a=$(echo "$t1 - $t0" | bc -l); b=$(echo "$t2 - $t1" | bc -l)
  ratio=$(echo "$a / $b" | bc -l)
  printf 'rexx %.3fs  lxml %.3fs  ratio %.2f\n' "$a" "$b" "$ratio"
  ratios+=("$ratio")
done
printf '%s\n' "${ratios[@]}" | sort -g | awk '{v[NR]=$1} END {printf "median ratio %.2f over %d pairs\n", v[int((NR+1)/2)], NR}'
