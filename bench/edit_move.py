"""Peer of edit_move.rexx: moves a parsed root element under a new element."""
import sys
import time

from lxml import etree

root = etree.parse(sys.argv[1]).getroot()
r = etree.Element("r")
start = time.perf_counter()
r.append(root)
print("%.6f" % (time.perf_counter() - start))
