#!/usr/bin/env bash
# test.sh - installs what is missing, then builds and runs the whole suite
# in four builds: the plain build (REXX tests plain and under valgrind
# memcheck, the XSLT ones also under glibc's heap checks, unit tests, the embedding hosts; then the Debian package), a
# build for ooRexx (ooRexx itself built once from its source snapshot, see
# scripts/oorexx.sh; the REXX tests and the examples under its rexx), the
# AddressSanitizer/UBSan build (the same tests as the plain build, then the
# fuzz driver, whose seeds are printed), and a ThreadSanitizer build of the
# thread test alone.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/deps.sh"
jobs=$(nproc)

echo "== plain build, with valgrind"
bash "$top/scripts/build.sh" build
(cd "$top/build" && ctest -j"$jobs" --output-on-failure)
echo "== Debian package"
bash "$top/scripts/package.sh" build

echo "== ooRexx build: the REXX tests and the examples under ooRexx"
# ooRexx comes from the source snapshot beside the checkout; a checkout on
# its own leaves this stage out, saying so.
status=0
oorexx=$(bash "$top/scripts/oorexx.sh" prefix) || status=$?
if [ "$status" -eq 3 ]; then
  echo "== ooRexx stage left out: no ooRexx snapshot in ../shared/vendor beside the checkout"
elif [ "$status" -ne 0 ]; then
  exit "$status"
else
  bash "$top/scripts/oorexx.sh" run bash -c 'bash "$1/scripts/build.sh" build-oorexx -DZARQUIL_HOST=ooRexx \
    -DCMAKE_PREFIX_PATH="$2" && cd "$1/build-oorexx" && ctest -j"$3" --output-on-failure' ooRexx "$top" "$oorexx" "$jobs"
fi

echo "== AddressSanitizer and UBSan build"
bash "$top/scripts/build.sh" build-asan -DZARQUIL_SANITIZE=ON
(cd "$top/build-asan" && ctest -j"$jobs" --output-on-failure -LE fuzz)
(cd "$top/build-asan" && ctest -j2 --output-on-failure -V -L fuzz)

echo "== ThreadSanitizer build: the thread test"
bash "$top/scripts/build.sh" build-tsan -DZARQUIL_TSAN=ON
(cd "$top/build-tsan" && ctest --output-on-failure)
