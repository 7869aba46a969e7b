#!/usr/bin/env bash
# test.sh - installs what is missing, then builds and runs the whole suite
# in three builds: the plain build (REXX tests plain and under valgrind
# memcheck, the XSLT ones also under glibc's heap checks, unit tests, the embedding hosts; then the Debian package), the
# AddressSanitizer/UBSan build (the same tests, then the fuzz driver, whose
# seeds are printed), and a ThreadSanitizer build of the thread test alone.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/deps.sh"
jobs=$(nproc)

echo "== plain build, with valgrind"
bash "$top/scripts/build.sh" build
(cd "$top/build" && ctest -j"$jobs" --output-on-failure)
echo "== Debian package"
bash "$top/scripts/package.sh" build

echo "== AddressSanitizer and UBSan build"
bash "$top/scripts/build.sh" build-asan -DZARQUIL_SANITIZE=ON
(cd "$top/build-asan" && ctest -j"$jobs" --output-on-failure -LE fuzz)
(cd "$top/build-asan" && ctest -j2 --output-on-failure -V -L fuzz)

echo "== ThreadSanitizer build: the thread test"
bash "$top/scripts/build.sh" build-tsan -DZARQUIL_TSAN=ON
(cd "$top/build-tsan" && ctest --output-on-failure)
