// treecopy.h - deep copies of trees of any depth. libxml2's own copy goes
// down one C stack frame per level and runs off the stack on a deep tree
// (a document parsed with H, a record of the streaming reader); these walk
// the tree in a loop and make the same copy.
#pragma once

#include <libxml/tree.h>

namespace zq {

// A copy of `node` with its attributes, namespaces and everything below
// it, for document `doc` (null: a copy of no document), in no tree: what
// xmlDocCopyNode(node, doc, 1) makes. A namespace the copy uses but that is
// declared above `node` is declared on the copy's top. A document is copied
// whole (see copyDocument). Null for what libxml2 does not copy (a DTD, a
// declaration). Throws std::bad_alloc when memory runs out, leaving
// nothing behind.
xmlNodePtr copyTree(const xmlNode* node, xmlDocPtr doc);

// A copy of a whole document with its internal subset: xmlCopyDoc(doc, 1).
// Throws std::bad_alloc when memory runs out.
xmlDocPtr copyDocument(const xmlDoc* doc);

// Links `child`, in no tree, as the last child of `parent`, as the parser
// links a node: no text merged, no document changed.
void appendChild(xmlNodePtr parent, xmlNodePtr child);

}  // namespace zq
