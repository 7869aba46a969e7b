"""The peer of walk.rexx with XMLEXPANDNODE's K: every node of FILE visited
once in document order, each element read for what an expansion gives of
a node (tag, prefix, attributes by name, its text, and its neighbours:
next and previous sibling, parent, first and last child), text read as
lxml keeps it (an element's text and tail).

    python3 bench/expand_lxml.py FILE
Prints the element count on stdout, the walk time on stderr.
"""
import sys
import time

from lxml import etree

doc = etree.parse(sys.argv[1])
t0 = time.perf_counter()
elements = 0
chars = 0
for el in doc.getroot().iter():
    elements += 1
    tag, prefix = el.tag, el.prefix
    for name, value in el.items():
        chars += len(value)
    text, tail = el.text, el.tail
    nxt, prev, parent = el.getnext(), el.getprevious(), el.getparent()
    if len(el):
        first, last = el[0], el[-1]
t1 = time.perf_counter()
print("elements=%d" % elements)
print("lxml expand: %d elements in %.4f s = %.0f elements/s" % (elements, t1 - t0, elements / (t1 - t0)),
      file=sys.stderr)
