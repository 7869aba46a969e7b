#!/usr/bin/env bash
# oorexx.sh prefix | run COMMAND... - Open Object Rexx, the library's second
# host, built from the source snapshot beside this checkout
# (../shared/vendor/oorexx-*-src.tar.xz); no package provides it.
#
#   prefix       builds ooRexx into ../build-vendor/oorexx-HASH/, beside
#                this checkout, so that clones made afresh share it (HASH:
#                the snapshot's, so a folder is built once and a new
#                snapshot gets a folder of its own; $ZARQUIL_VENDOR_DIR
#                names another root for it; build-vendor/ inside the
#                checkout serves where the folder beside it cannot be
#                written; one build at a time holds the root's lock) and
#                prints its install prefix, which holds
#                bin/rexx, include/oorexxapi.h and lib/librexx.so; exits
#                with 3 when there is no snapshot.
#   run CMD...   runs CMD with a REXX API daemon of its own. ooRexx starts
#                its daemon (rxapi) at the first use and leaves it running
#                after the program ends; here its socket goes into a scratch
#                folder (XDG_RUNTIME_DIR, which ooRexx looks at first), and
#                once CMD has ended the daemon that holds that folder's lock
#                file is stopped by its pid. Exits with CMD's status.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

# The daemon that locks $1's lock file, if any: its pid.
daemon_of() {
  local fd
  for fd in $(find /proc/[0-9]*/fd -lname "$1/.ooRexx-*.lock" 2>/dev/null); do
    fd=${fd#/proc/}
    echo "${fd%%/*}"
  done | sort -u
}

run() {
  # Short: the socket's path must fit in a socket address.
  local rundir status=0 pid
  rundir=$(mktemp -d /tmp/zq-rxapi.XXXXXX)
  XDG_RUNTIME_DIR=$rundir "$@" || status=$?
  for pid in $(daemon_of "$rundir"); do
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  done
  rm -rf "$rundir"
  return $status
}

prefix() {
  local snapshot hash root dir log
  snapshot=$(ls "$top"/../shared/vendor/oorexx-*-src.tar.xz 2>/dev/null | sort | tail -1 || true)
  [ -n "$snapshot" ] || { echo "no ooRexx snapshot in $top/../shared/vendor" >&2; exit 3; }
  hash=$(sha256sum "$snapshot" | cut -c1-16)
  root=${ZARQUIL_VENDOR_DIR:-$(dirname "$top")/build-vendor}
  # Where the folder beside the checkout cannot be written, inside it.
  if [ -z "${ZARQUIL_VENDOR_DIR:-}" ] && ! { mkdir -p "$root" && [ -w "$root" ]; } 2>/dev/null; then
    root=$top/build-vendor
  fi
  dir=$root/oorexx-$hash
  mkdir -p "$root"
  exec 9>"$root/.lock"
  flock 9
  if [ -f "$dir/built" ] && [ -x "$dir/prefix/bin/rexx" ]; then
    echo "$dir/prefix"
    return
  fi
  rm -rf "$dir"
  mkdir -p "$dir/source" "$dir/build"
  tar -xJf "$snapshot" -C "$dir/source" --strip-components=1
  log=$dir/build.log
  # Making its image runs the interpreter, which starts the daemon.
  if ! run bash -c 'cmake -S "$1/source" -B "$1/build" -DCMAKE_BUILD_TYPE=Release \
                      -DCMAKE_INSTALL_PREFIX="$1/prefix" &&
                    cmake --build "$1/build" -j"$(nproc)" && cmake --install "$1/build"' \
         build "$dir" >"$log" 2>&1; then
    tail -40 "$log" >&2
    echo "ooRexx did not build; the whole log is $log" >&2
    exit 1
  fi
  touch "$dir/built"
  echo "$dir/prefix"
}

case ${1:-} in
  prefix) prefix ;;
  run) shift; [ $# -gt 0 ] || { echo "usage: oorexx.sh run COMMAND..." >&2; exit 2; }; run "$@" ;;
  *) echo "usage: oorexx.sh prefix | run COMMAND..." >&2; exit 2 ;;
esac
