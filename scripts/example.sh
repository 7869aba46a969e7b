#!/usr/bin/env bash
# example.sh - installs what is missing, builds, and runs the example programs:
# the catalog walk and edit, the XPath queries, the XSLT price list, a
# stylesheet holding REXX code, schema validation, the streaming reader, and
# fetching.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/deps.sh"
bash "$top/scripts/build.sh" build >/dev/null
export REGINA_ADDON_DIR=$top/build LD_LIBRARY_PATH=$top/build${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
cd "$top/examples"
regina "$top/examples/catalog.rexx" "$top/examples/catalog.xml"
# The XPath example's REXX-coded function, euros.rexx, is found through REGINA_MACROS.
REGINA_MACROS=$top/examples regina "$top/examples/xpath.rexx" "$top/examples/catalog.xml"
regina "$top/examples/pricelist.rexx" "$top/examples/catalog.xml" "$top/examples/pricelist.xsl" \
  "$top/examples/pricelist-out.html"
# REXX code inside a stylesheet: a function, a template and compile-time code.
regina "$top/examples/extensions.rexx" "$top/examples/catalog.xml" "$top/examples/extensions.xsl"
regina "$top/examples/schema.rexx" "$top/examples/catalog.xml" "$top/examples/catalog.xsd"
# The streaming reader: the catalog record by record, then node by node.
regina "$top/examples/reader.rexx" "$top/examples/catalog.xml"
# The fetch example starts its own web server on the loopback address.
regina "$top/examples/fetch.rexx"
