"""The peer of edit_ops.rexx: the same editing workloads in lxml, timed the
same way (the parse and the set-up are not); prints the seconds.

    python3 bench/edit_ops.py MODE FILE|N [N]

MODE buildkeep is build with every element kept in a list, a proxy each,
as a handle given out is kept by the library.
"""
import sys
import time

from lxml import etree

mode = sys.argv[1]
if mode in ("build", "buildkeep"):
    root = etree.Element("catalog")
    kept = []
    t0 = time.perf_counter()
    for i in range(1, int(sys.argv[2]) + 1):
        item = etree.SubElement(root, "item")
        item.text = "text %d" % i
        if mode == "buildkeep":
            kept.append(item)
    print("%.4f" % (time.perf_counter() - t0))
    sys.exit(0)
src = etree.parse(sys.argv[2])
if mode == "remove":
    items = src.xpath("/catalog/item[position() <= %d]" % int(sys.argv[3]))
    t0 = time.perf_counter()
    for item in items:
        item.getparent().remove(item)
    del item, items  # lxml frees a removed subtree with its last proxy
elif mode == "move":
    items = src.xpath("/catalog/item")
    r = etree.Element("moved")
    t0 = time.perf_counter()
    for item in items:
        r.append(item)
elif mode == "root":
    r = etree.Element("r")
    root = src.getroot()
    t0 = time.perf_counter()
    r.append(root)
print("%.4f" % (time.perf_counter() - t0))
