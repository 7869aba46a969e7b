"""The peer of read.rexx: lxml's iterparse over FILE, every item element
read whole, string(@id) of each by XPath, then the element cleared.

    python3 bench/read_lxml.py FILE
Prints the count and the summed id length on stdout, the loop time on stderr.
"""
import sys
import time

from lxml import etree

t0 = time.perf_counter()
count = 0
chars = 0
for _, elem in etree.iterparse(sys.argv[1], tag="item"):
    chars += len(elem.xpath("string(@id)"))
    elem.clear()
    count += 1
t1 = time.perf_counter()
print("records=%d chars=%d" % (count, chars))
print("lxml iterparse: %d in %.3f s = %.3f us each" % (count, t1 - t0, 1e6 * (t1 - t0) / count), file=sys.stderr)
