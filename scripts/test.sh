#!/usr/bin/env bash
# test.sh - installs what is missing, then builds and runs the whole suite
# twice: the plain build (REXX tests plain and under valgrind memcheck, unit
# tests, the embedding host), and the AddressSanitizer/UBSan build.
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
(cd "$top/build-asan" && ctest -j"$jobs" --output-on-failure)
