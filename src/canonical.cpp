// canonical.cpp - canonical XML: XMLCANONICAL([file], source, [mode],
// [comments], [prefixes]) gives the canonical form of a document, of the
// subtree of a node, or of the nodes of a node set, by libxml2's C14N.
//
// Modes: "1.0" (the default), "1.1" and "exclusive" (any abbreviation of
// it), in either case. Comments are dropped unless `comments` is 1. The
// inclusive prefixes (blank-separated, "#default" for the default
// namespace) are for the exclusive mode alone. With a file the text is
// written there and the answer is the number of bytes written, else the
// answer is the text; a failure is "-1" or "0", with the reason in XMLERROR.
//
// A node's subtree is the document subset of the node, its descendants and
// their attributes and namespaces, so namespaces in scope (and, in mode
// 1.0, the xml: attributes of its ancestors) show on the node as canonical
// XML puts them. A node set gives exactly its members; every live member
// must come from one document.
//
// libxml2 refuses a tree that holds entity references, which canonical XML
// has no form for, and relative namespace URIs; a tree deeper than the
// thread's stack can take through libxml2's recursion is refused here
// first. libxml2's messages reach XMLERROR however the library was loaded
// (guards.h), and a failure to allocate among them fails the call.
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include <libxml/c14n.h>
#include <libxml/xmlIO.h>
#include <libxml/xpath.h>

#include "guards.h"
#include "zarquil.h"

namespace zq {
namespace {

using OutputOwner = Owner<xmlOutputBuffer, xmlOutputBufferClose>;

// What argument 2 names.
struct Part {
    xmlDocPtr doc = nullptr;
    const xmlNode* apex = nullptr;     // a subtree: its top node
    std::vector<xmlNodePtr> members;   // a node set: its live members
    bool nodeSet = false;
};

bool readMode(std::string_view word, int& mode) {
    std::string upper;
    for (char c : word) upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    if (upper.empty() || upper == "1.0") {
        mode = XML_C14N_1_0;
    } else if (upper == "1.1") {
        mode = XML_C14N_1_1;
    } else if (std::string_view("EXCLUSIVE").substr(0, upper.size()) == upper) {
        mode = XML_C14N_EXCLUSIVE_1_0;
    } else {
        return false;
    }
    return true;
}

// Blank-separated words, each a NUL-terminated string, and the array of
// them libxml2 takes (null-terminated).
struct Prefixes {
    std::vector<std::string> words;
    std::vector<xmlChar*> array;
    explicit Prefixes(std::string_view text) {
        size_t at = 0;
        while ((at = text.find_first_not_of(" \t", at)) != std::string_view::npos) {
            size_t end = text.find_first_of(" \t", at);
            words.emplace_back(text.substr(at, end == std::string_view::npos ? end : end - at));
            at = end;
        }
        for (std::string& w : words) array.push_back(reinterpret_cast<xmlChar*>(&w[0]));
        array.push_back(nullptr);
    }
    xmlChar** get() { return words.empty() ? nullptr : array.data(); }
};

// A node of the subtree (an attribute or a namespace by its element).
int inSubtree(void* apex, xmlNodePtr node, xmlNodePtr parent) {
    const xmlNode* at = node->type == XML_NAMESPACE_DECL || node->type == XML_ATTRIBUTE_NODE ? parent : node;
    for (; at; at = at->parent) {
        if (at == apex) return 1;
    }
    return 0;
}

// The document a node set's member is in: a namespace item by its element.
xmlDocPtr documentOf(const xmlNode* member) {
    if (member->type == XML_NAMESPACE_DECL) {
        const auto* element = reinterpret_cast<const xmlNode*>(reinterpret_cast<const xmlNs*>(member)->next);
        return element && element->type != XML_NAMESPACE_DECL ? element->doc : nullptr;
    }
    return member->doc;
}

// Argument 2, or a refusal.
bool readPart(const Call& call, Part& part) {
    handles::Found found = handles::find(call.view(1), handles::AnyTreeNode | handles::XPathObject);
    if (!found.live()) return call.refuse(1, "is not a live document, node or node set");
    if (found.kind == handles::XPathObject) {
        auto* object = static_cast<xmlXPathObjectPtr>(found.object);
        if (object->type != XPATH_NODESET) return call.refuse(1, "is an XPath object that is not a node set");
        part.nodeSet = true;
        part.members = liveMembers(object);
        for (xmlNodePtr member : part.members) {
            xmlDocPtr doc = documentOf(member);
            if (!doc) return call.refuse(1, "holds a namespace whose element is gone");
            if (part.doc && doc != part.doc) return call.refuse(1, "holds nodes of more than one document");
            part.doc = doc;
        }
        return true;
    }
    auto* node = static_cast<const xmlNode*>(found.object);
    if (isDocument(node)) {
        part.doc = reinterpret_cast<xmlDocPtr>(const_cast<xmlNode*>(node));
    } else if (!node->doc) {
        return call.refuse(1, "is a node that belongs to no document");
    } else {
        part.doc = node->doc;
        part.apex = node;
    }
    return true;
}

// Writes the canonical form of `part` to `out`; negative on failure. An
// empty node set has the empty text.
int canonicalize(Part& part, int mode, xmlChar** prefixes, int comments, xmlOutputBufferPtr out) {
    if (part.apex) {
        return xmlC14NExecute(part.doc, inSubtree, const_cast<xmlNode*>(part.apex), mode, prefixes, comments, out);
    }
    if (!part.nodeSet) return xmlC14NDocSaveTo(part.doc, nullptr, mode, prefixes, comments, out);
    if (!part.doc) return 0;
    int count = static_cast<int>(part.members.size());
    xmlNodeSet set{count, count, part.members.data()};
    return xmlC14NDocSaveTo(part.doc, &set, mode, prefixes, comments, out);
}

}  // namespace

unsigned xmlcanonical(Call& call) {
    int mode = XML_C14N_1_0;
    if (!readMode(call.view(2), mode)) return call.refused(2, "is not a canonical XML mode (1.0, 1.1 or exclusive)");
    std::string_view comments = call.view(3);
    if (!comments.empty() && comments != "0" && comments != "1") return call.refused(3, "is neither 0 nor 1");
    Prefixes prefixes(call.view(4));
    if (prefixes.get() && mode != XML_C14N_EXCLUSIVE_1_0)
        return call.refused(4, "names inclusive prefixes, which only the exclusive mode takes");
    Part part;
    if (!readPart(call, part)) return RC_BADCALL;

    bool toFile = call.present(0);
    auto failed = [&] { return toFile ? call.number(-1) : call.zero(); };
    const xmlNode* top = part.apex ? part.apex : reinterpret_cast<const xmlNode*>(part.doc);
    // libxml2 takes some 150 bytes of stack a level.
    size_t deepest = deepestTree(512);
    if (!part.nodeSet && deeperThan(top, deepest)) {
        rxErrorFn(nullptr, "%s: the tree is more than %zu levels deep, more than this thread's stack can take\n",
                  call.name(), deepest);
        return failed();
    }

    std::string name = call.copy(0);
    OutputOwner out(toFile ? xmlOutputBufferCreateFilename(name.c_str(), nullptr, 0) : xmlAllocOutputBuffer(nullptr));
    if (!out) {
        if (!toFile) throw std::bad_alloc();
        rxErrorFn(nullptr, "%s: %s cannot be written\n", call.name(), name.c_str());
        return failed();
    }
    CallMessages messages;
    int rc = canonicalize(part, mode, prefixes.get(), comments == "1", out.get());
    if (rc >= 0 && messages.ranOutOfMemory()) throw std::bad_alloc();  // a text with a part missing
    if (rc < 0) return failed();
    if (toFile) {
        int written = xmlOutputBufferClose(out.release());
        if (written < 0) rxErrorFn(nullptr, "%s: %s could not be written whole\n", call.name(), name.c_str());
        return call.number(written);
    }
    const xmlChar* text = xmlOutputBufferGetContent(out.get());
    return call.text(std::string_view(reinterpret_cast<const char*>(text), xmlOutputBufferGetSize(out.get())));
}

namespace {
const FunctionRow rows[] = {
    {"XMLCANONICAL", xmlcanonical, 2, 5, 0b10},
};
}  // namespace
const FunctionRows canonicalFunctions{rows, std::size(rows)};

}  // namespace zq
