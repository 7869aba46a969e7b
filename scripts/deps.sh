#!/usr/bin/env bash
# deps.sh - installs the Debian packages the build and the tests need, when
# any is missing. Needs root (or sudo) only when something must be installed.
set -euo pipefail
packages=(g++ cmake make pkg-config libxml2-dev libxslt1-dev libregina3-dev regina-rexx
          libgtest-dev valgrind python3 python3-lxml libxml2-utils xsltproc
          python3-pyftpdlib dpkg-dev file libcurl4-openssl-dev zlib1g-dev openssl curl)
packages+=(lintian)  # scripts/package.sh checks the package with it
packages+=(libncurses-dev)  # ooRexx, built from its source by scripts/oorexx.sh, needs it
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo
export DEBIAN_FRONTEND=noninteractive
log=$(mktemp)
if ! { $sudo apt-get update -qq && $sudo apt-get install -y -qq "${missing[@]}"; } >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi
rm -f "$log"
