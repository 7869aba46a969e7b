"""Peer of edit_build.rexx: the same tree work with lxml."""
import copy
import sys

from lxml import etree

n = int(sys.argv[1]) if len(sys.argv) > 1 else 20000
root = etree.Element("catalog")
items = []
for i in range(1, n + 1):
    item = etree.SubElement(root, "item")
    item.set("id", "i%d" % i)
    etree.SubElement(item, "name").text = "Item %d" % i
    item[-1].tail = "a & b"
    item.append(etree.Comment("c"))
    items.append(item)
root2 = etree.Element("moved")
for item in items:
    root2.append(item)
root.append(copy.deepcopy(root2))
print(len(etree.tostring(root.getroottree(), xml_declaration=True)),
      len(etree.tostring(root2.getroottree(), xml_declaration=True)))
