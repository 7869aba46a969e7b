"""The peer of read.rexx: lxml's iterparse over FILE.

    python3 bench/read_lxml.py FILE [records|nodes]

records (the default): every item element read whole, string(@id) of each
by XPath, then the element cleared. nodes: every start and end tag,
comment and processing instruction as an event, each start read for its
tag, attributes and text and each end for its tail, then cleared: what
XMLREADNODE gives of the same document node by node.
Prints the count and the summed id length on stdout, the loop time on stderr.
"""
import sys
import time

from lxml import etree

mode = sys.argv[2] if len(sys.argv) > 2 else "records"
t0 = time.perf_counter()
count = 0
chars = 0
if mode == "records":
    for _, elem in etree.iterparse(sys.argv[1], tag="item"):
        chars += len(elem.xpath("string(@id)"))
        elem.clear()
        count += 1
else:
    for event, elem in etree.iterparse(sys.argv[1], events=("start", "end", "comment", "pi")):
        count += 1
        if event == "start":
            tag, attributes, text = elem.tag, elem.items(), elem.text
            chars += len(attributes)
        elif event == "end":
            tail = elem.tail
            elem.clear()
t1 = time.perf_counter()
print("%s=%d chars=%d" % (mode, count, chars))
print("lxml iterparse %s: %d in %.3f s = %.3f us each" % (mode, count, t1 - t0, 1e6 * (t1 - t0) / count),
      file=sys.stderr)
