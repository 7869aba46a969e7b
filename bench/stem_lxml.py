"""stem_lxml.py FILE [ROUNDS]: the peer of stem.rexx, the values of the same
100,000 nodes as a Python list: [n.text for n in doc.xpath(...)]."""
import sys
import time

from lxml import etree

doc = etree.parse(sys.argv[1])
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
for r in range(1, rounds + 1):
    t0 = time.perf_counter()
    values = [n.text for n in doc.xpath("(//tag)[position() <= 100000]")]
    print("round %d: nodes %d list %.1f ms" % (r, len(values), (time.perf_counter() - t0) * 1000))
