"""Peers of xpath.rexx's modes that the shared lxml_queries.py has no form
for:

    python3 bench/xpath_ext.py data/catalog-small.xml func|nofunc
        one count over every catalog item, calling a Python extension
        function label (wraps its string argument in square brackets) once
        per item, or concat in its place;
    python3 bench/xpath_ext.py data/catalog-small.xml strvar [Q]
        the compiled query with its variable passed as a string, as a REXX
        variable always is: string(/catalog/item[number($n)]/name).

Prints the result on stdout and the loop time on stderr, per item or query.
"""
import sys
import time

from lxml import etree

mode = sys.argv[2] if len(sys.argv) > 2 else "func"
calls = 0


def label(context, s):
    global calls
    calls += 1
    return "[" + s + "]"


doc = etree.parse(sys.argv[1])
items = int(doc.xpath("count(/catalog/item)"))
if mode in ("func", "nofunc"):
    call = 'label(string(name))' if mode == "func" else 'concat("[", string(name), "]")'
    t0 = time.perf_counter()
    value = doc.xpath('count(/catalog/item[%s != ""])' % call, extensions={(None, "label"): label})
    t1 = time.perf_counter()
    q = items
    print("queries=%d last=%d" % (items, int(value)))
elif mode == "strvar":
    q = int(sys.argv[3]) if len(sys.argv) > 3 else 10000
    find = etree.XPath("string(/catalog/item[number($n)]/name)")
    chars = 0
    t0 = time.perf_counter()
    for i in range(1, q + 1):
        last = find(doc, n=str(1 + (i * 7919) % items))
        chars += len(last.encode("utf-8"))
    t1 = time.perf_counter()
    print("queries=%d chars=%d last=%s" % (q, chars, last))
else:
    sys.exit("unknown mode %r" % mode)
print("lxml %s queries: %d in %.4f s = %.2f us/query" % (mode, q, t1 - t0, (t1 - t0) / q * 1e6), file=sys.stderr)
