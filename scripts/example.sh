#!/usr/bin/env bash
# example.sh - installs what is missing, builds, and runs the example programs:
# the catalog walk and edit, then the XSLT price list.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/deps.sh"
bash "$top/scripts/build.sh" build >/dev/null
export REGINA_ADDON_DIR=$top/build LD_LIBRARY_PATH=$top/build${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
cd "$top/examples"
regina "$top/examples/catalog.rexx" "$top/examples/catalog.xml"
regina "$top/examples/pricelist.rexx" "$top/examples/catalog.xml" "$top/examples/pricelist.xsl" \
  "$top/examples/pricelist-out.html"
