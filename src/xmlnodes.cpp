// xmlnodes.cpp - tree editing: making elements, attributes, text, processing
// instructions and comments, placing existing nodes, deep copies, and
// removing attributes, children and whole nodes.
//
// Contract. Every handle argument is looked up in the handle records and
// every node handed back is recorded. A node the library frees (a replaced
// node, a removed one, a text node merged into its neighbour, and all that
// lies below them) dies in the records through libxml2's node-free hook, so a
// later use of its handle is refused instead of touching freed memory.
//
// libxml2 links whatever it is given. This module places a node only where
// libxml2 keeps the tree sound:
//   - never inside itself (no cycles);
//   - never beside a node that has no parent (a document, or a node in no
//     tree): libxml2 would chain it to a node nobody frees;
//   - attributes only among attributes, and other nodes only among children;
//   - only under a node that can hold that kind of child (see `acceptsChild`);
//     libxml2 would otherwise hide it, fold it into a text node or, under an
//     entity reference, link it into the entity's declaration;
//   - declarations never take part: they live in their DTD's tables too.
// A placement that cannot be made changes nothing and answers "0".
//
// A node that changes documents is adopted: its strings leave the old
// document's dictionary, its IDs leave the old ID table, its entity
// references are looked up again. After every move the namespaces of the
// moved subtree are reconciled, so no node refers to a declaration outside
// its scope (which the old tree may free at any time). A copy belongs to no
// document until it is placed, so it outlives its original's document.
#include <cstring>
#include <string>
#include <unordered_map>

#include <libxml/entities.h>
#include <libxml/valid.h>

#include "zarquil.h"

namespace zq {
namespace {

using handles::Found;
using handles::State;

bool isDocument(const xmlNode* node) {
    return node->type == XML_DOCUMENT_NODE || node->type == XML_HTML_DOCUMENT_NODE ||
           node->type == XML_DOCB_DOCUMENT_NODE;
}

// The live tree node behind argument `i`, or null when the argument is
// omitted, malformed, stale, of another kind (a namespace record, say), or a
// declaration: its DTD's hash tables hold it too, and taking it out of the
// list alone would corrupt them.
xmlNodePtr editable(const Call& call, size_t i, unsigned kinds = handles::AnyTreeNode) {
    armNodeSets();  // an edit may free nodes that XPath node sets hold
    if (!call.present(i)) return nullptr;
    Found found = handles::find(call.view(i), kinds);
    if (!found.live()) return nullptr;
    auto* node = static_cast<xmlNodePtr>(found.object);
    return isDeclaration(node) ? nullptr : node;
}

// A running XPath evaluation (a REXX function called from it is calling)
// walks this node's document: nothing of it may be freed under it.
bool evaluated(const xmlNode* node) { return node->doc && documentInUse(node->doc); }

// Can `child` sit among the children (or, for an attribute, the attributes)
// of `parent`?
bool acceptsChild(const xmlNode* parent, const xmlNode* child) {
    if (child->type == XML_ATTRIBUTE_NODE) return parent->type == XML_ELEMENT_NODE;
    switch (child->type) {
        case XML_ELEMENT_NODE:
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
        case XML_ENTITY_REF_NODE:
        case XML_PI_NODE:
        case XML_COMMENT_NODE:
            break;
        default:
            return false;  // documents, DTDs, declarations, fragments
    }
    switch (parent->type) {
        case XML_ELEMENT_NODE:
        case XML_DOCUMENT_FRAG_NODE:
        case XML_DOCUMENT_NODE:
        case XML_HTML_DOCUMENT_NODE:
        case XML_DOCB_DOCUMENT_NODE:
            return true;
        case XML_ATTRIBUTE_NODE:  // the parts of a value
            return child->type == XML_TEXT_NODE || child->type == XML_ENTITY_REF_NODE;
        case XML_TEXT_NODE:  // libxml2 appends the text to the text
            return child->type == XML_TEXT_NODE && parent->content && parent->name == child->name;
        case XML_DTD_NODE:  // what an internal subset may hold besides declarations
            return child->type == XML_PI_NODE || child->type == XML_COMMENT_NODE;
        default:
            return false;
    }
}

bool isAncestorOrSelf(const xmlNode* candidate, const xmlNode* node) {
    for (; node; node = node->parent) {
        if (node == candidate) return true;
    }
    return false;
}

// Iterative preorder walk of the subtree at `top`, without entering entity
// references (their children are the entity's declaration) or DTDs.
template <typename Visit>
void walk(xmlNodePtr top, Visit visit) {
    xmlNodePtr cur = top;
    while (cur) {
        visit(cur);
        if (cur->children && cur->type != XML_ENTITY_REF_NODE && cur->type != XML_DTD_NODE &&
            cur->type != XML_ATTRIBUTE_NODE) {
            cur = cur->children;
            continue;
        }
        while (cur != top && !cur->next) cur = cur->parent;
        if (cur == top) break;
        cur = cur->next;
    }
}

// ---------------------------------------------------------------------------
// Moving between documents.

class Adopter {
public:
    Adopter(xmlDocPtr from, xmlDocPtr to)
        : from_(from), to_(to), fromDict_(from ? from->dict : nullptr), toDict_(to ? to->dict : nullptr) {}

    void subtree(xmlNodePtr top) {
        if (top->type == XML_ATTRIBUTE_NODE) {
            attribute(reinterpret_cast<xmlAttrPtr>(top));
            return;
        }
        walk(top, [this](xmlNodePtr node) {
            if (node->type == XML_ELEMENT_NODE) {
                for (xmlAttrPtr a = node->properties; a; a = a->next) attribute(a);
            }
            one(node);
        });
    }

private:
    // Strings of the old dictionary are never freed on their own; the new
    // document would free them (no dictionary) or outlive them.
    const xmlChar* own(const xmlChar* s) {
        if (!s || !fromDict_ || fromDict_ == toDict_ || xmlDictOwns(fromDict_, s) != 1) return s;
        const xmlChar* copy = toDict_ ? xmlDictLookup(toDict_, s, -1) : xmlStrdup(s);
        if (!copy) throw std::bad_alloc();
        return copy;
    }

    void one(xmlNodePtr node) {
        node->name = own(node->name);
        switch (node->type) {
            case XML_TEXT_NODE:
            case XML_CDATA_SECTION_NODE:
            case XML_COMMENT_NODE:
            case XML_PI_NODE:
                if (node->content && node->content != reinterpret_cast<xmlChar*>(&node->properties)) {
                    node->content = const_cast<xmlChar*>(own(node->content));
                }
                break;
            case XML_ENTITY_REF_NODE: {
                // The old declaration belongs to the old document.
                xmlEntityPtr entity = xmlGetDocEntity(to_, node->name);
                node->children = node->last = reinterpret_cast<xmlNodePtr>(entity);
                node->content = entity ? entity->content : nullptr;
                break;
            }
            default:
                break;
        }
        node->doc = to_;
    }

    void attribute(xmlAttrPtr attr) {
        if (attr->atype == XML_ATTRIBUTE_ID) {
            // The new document's table does not list it (nor does libxml2's
            // own move); the old one must not keep it.
            if (from_) xmlRemoveID(from_, attr);
            attr->atype = static_cast<xmlAttributeType>(0);
        }
        for (xmlNodePtr part = attr->children; part; part = part->next) one(part);
        attr->name = own(attr->name);
        attr->doc = to_;
    }

    xmlDocPtr from_;
    xmlDocPtr to_;
    xmlDictPtr fromDict_;
    xmlDictPtr toDict_;
};

// Gives `node` and its subtree to document `to` (which may be none).
void adopt(xmlNodePtr node, xmlDocPtr to) {
    if (node->doc == to) return;
    xmlDocPtr from = node->doc;
    if (from && from->dict && to && !to->dict) {
        // A document without a dictionary takes the source's: the moved
        // strings stay valid without a copy each (the dictionary is counted,
        // and the document's own strings are not in it, so they are freed
        // as before).
        xmlDictReference(from->dict);
        to->dict = from->dict;
    }
    Adopter(from, to).subtree(node);
}

// ---------------------------------------------------------------------------
// Namespaces of a moved subtree.

// The declaration `prefix` names at `elem`, or null.
xmlNsPtr inScope(const xmlNode* elem, const xmlChar* prefix) {
    for (const xmlNode* e = elem; e; e = e->parent) {
        if (e->type != XML_ELEMENT_NODE) continue;
        for (xmlNsPtr d = e->nsDef; d; d = d->next) {
            if (xmlStrEqual(d->prefix, prefix)) return d;
        }
    }
    return nullptr;
}

bool isXmlPrefix(const xmlNs* ns) { return ns->prefix && xmlStrEqual(ns->prefix, BAD_CAST "xml"); }

class Reconciler {
public:
    Reconciler(xmlNodePtr top) : top_(top), doc_(top->doc) {}

    void run() {
        if (top_->type == XML_ATTRIBUTE_NODE) {
            if (top_->parent) fix(top_->parent, true, reinterpret_cast<xmlAttrPtr>(top_)->ns);
            return;
        }
        walk(top_, [this](xmlNodePtr node) {
            if (node->type != XML_ELEMENT_NODE) return;
            fix(node, false, node->ns);
            for (xmlAttrPtr a = node->properties; a; a = a->next) fix(node, true, a->ns);
        });
    }

private:
    bool valid(const xmlNode* elem, const xmlNs* ns) const {
        if (inScope(elem, ns->prefix) == ns) return true;
        if (doc_ && isXmlPrefix(ns)) {
            for (xmlNsPtr d = doc_->oldNs; d; d = d->next) {
                if (d == ns) return true;
            }
        }
        return false;
    }

    void fix(xmlNodePtr elem, bool forAttribute, xmlNsPtr& ns) {
        if (!ns || valid(elem, ns)) return;
        auto cached = replaced_.find(ns);
        if (cached != replaced_.end() && valid(elem, cached->second)) {
            ns = cached->second;
            return;
        }
        xmlNsPtr found = replacement(elem, forAttribute, ns);
        if (found) replaced_[ns] = found;
        ns = found;  // none to be had (no memory): no namespace rather than a stale one
    }

    xmlNsPtr replacement(xmlNodePtr elem, bool forAttribute, const xmlNs* old) {
        if (isXmlPrefix(old)) return xmlSearchNs(doc_, elem, BAD_CAST "xml");
        // A declaration of the same namespace already in scope.
        for (xmlNodePtr e = elem; e; e = e->parent) {
            if (e->type != XML_ELEMENT_NODE) continue;
            for (xmlNsPtr d = e->nsDef; d; d = d->next) {
                if (!xmlStrEqual(d->href, old->href)) continue;
                if (forAttribute && !d->prefix) continue;  // attributes take no default namespace
                if (inScope(elem, d->prefix) == d) return d;
            }
        }
        // Declare it on the top of the moved subtree, under a prefix free
        // there; then every node below sees it unless it redeclares that
        // prefix, and nothing else is masked.
        xmlNodePtr host = top_->type == XML_ELEMENT_NODE ? top_ : elem;
        std::string base = old->prefix ? reinterpret_cast<const char*>(old->prefix) : "default";
        bool tryOwn = old->prefix || !forAttribute;
        for (int n = 0; n < 1000; ++n) {
            std::string candidate = n == 0 ? base : base + std::to_string(n);
            if (n == 0 && !tryOwn) continue;
            const xmlChar* prefix = n == 0 ? old->prefix : xc(candidate);
            if (inScope(elem, prefix)) continue;  // host is elem or above it
            return xmlNewNs(host, old->href, prefix);
        }
        return nullptr;
    }

    xmlNodePtr top_;
    xmlDocPtr doc_;
    std::unordered_map<const xmlNs*, xmlNsPtr> replaced_;
};

void reconcile(xmlNodePtr node) {
    if (node->type == XML_ELEMENT_NODE || node->type == XML_ATTRIBUTE_NODE) Reconciler(node).run();
}

// ---------------------------------------------------------------------------
// Freeing.

// Entity references of `doc` point at declarations of `dtd`, which is about
// to be freed; they keep their names and lose the link.
void unlinkEntityReferences(xmlDocPtr doc, xmlDtdPtr dtd) {
    auto fix = [dtd](xmlNodePtr node) {
        if (node->type == XML_ENTITY_REF_NODE && node->children &&
            node->children->parent == reinterpret_cast<xmlNodePtr>(dtd)) {
            node->children = node->last = nullptr;
            node->content = nullptr;
        }
    };
    for (xmlNodePtr top = doc->children; top; top = top->next) {
        if (top->type == XML_DTD_NODE) continue;
        walk(top, [&fix](xmlNodePtr node) {
            fix(node);
            if (node->type == XML_ELEMENT_NODE) {
                for (xmlAttrPtr a = node->properties; a; a = a->next) {
                    for (xmlNodePtr part = a->children; part; part = part->next) fix(part);
                }
            }
        });
    }
}

// Frees a node that is out of its tree, with everything below it. A DTD
// leaves its document first: libxml2 does not clear the document's links
// when the DTD was taken out by a replacement.
void freeUnlinked(xmlNodePtr node) {
    if (node->type == XML_DTD_NODE && node->doc) {
        xmlDocPtr doc = node->doc;
        auto* dtd = reinterpret_cast<xmlDtdPtr>(node);
        if (doc->intSubset == dtd) doc->intSubset = nullptr;
        if (doc->extSubset == dtd) doc->extSubset = nullptr;
        unlinkEntityReferences(doc, dtd);
    }
    xmlFreeNode(node);
}

void note(const Call& call, const char* why) { rxErrorFn(nullptr, "%s: %s\n", call.name(), why); }

// ---------------------------------------------------------------------------
// Placing.

enum class Where { Child, After, Before, Replace, Nowhere };

// The position argument `i`: omitted means the end of the children; only
// its first character counts, and an empty one counts as unknown.
Where positionAt(const Call& call, size_t i) {
    if (!call.present(i)) return Where::Child;
    std::string_view text = call.view(i);
    switch (text.empty() ? '\0' : text[0]) {
        case 'A':
        case 'a':
            return Where::After;
        case 'B':
        case 'b':
            return Where::Before;
        case 'R':
        case 'r':
            return Where::Replace;
        default:
            return Where::Nowhere;
    }
}

// Why `node` cannot go to `where` relative to `given`, or null when it can.
const char* refusal(const xmlNode* given, const xmlNode* node, Where where) {
    bool givenAttr = given->type == XML_ATTRIBUTE_NODE;
    bool nodeAttr = node->type == XML_ATTRIBUTE_NODE;
    switch (where) {
        case Where::Child:
            if (isAncestorOrSelf(node, given)) return "a node cannot be placed inside itself";
            if (!acceptsChild(given, node)) return "the node cannot hold a child of that kind";
            return nullptr;
        case Where::After:
        case Where::Before:
            if (isAncestorOrSelf(node, given)) return "a node cannot be placed beside itself or inside itself";
            if (!given->parent) return "a node in no tree (or a document) has no siblings";
            if (givenAttr != nodeAttr) return "attributes are placed only beside attributes";
            if (!acceptsChild(given->parent, node)) return "the parent cannot hold a child of that kind";
            return nullptr;
        case Where::Replace:
            if (node != given && isAncestorOrSelf(node, given)) return "a node cannot replace its own descendant";
            return nullptr;
        case Where::Nowhere:
            return "unknown position";
    }
    return nullptr;
}

// Can the replacement happen? When it cannot, libxml2 would leave both
// nodes where they are.
bool replaceable(const xmlNode* given, const xmlNode* node) {
    if (node == given || !given->parent) return false;
    if ((given->type == XML_ATTRIBUTE_NODE) != (node->type == XML_ATTRIBUTE_NODE)) return false;
    return acceptsChild(given->parent, node);
}

// An element holds one attribute of a name: after an attribute took another
// one's place, a namesake elsewhere on the element goes.
void dropNamesake(xmlAttrPtr attr) {
    xmlNodePtr elem = attr->parent;
    if (!elem) return;
    for (xmlAttrPtr a = elem->properties; a; a = a->next) {
        if (a == attr || !xmlStrEqual(a->name, attr->name)) continue;
        bool sameNs = (!a->ns && !attr->ns) || (a->ns && attr->ns && xmlStrEqual(a->ns->href, attr->ns->href));
        if (!sameNs) continue;
        xmlUnlinkNode(reinterpret_cast<xmlNodePtr>(a));
        xmlFreeProp(a);
        return;
    }
}

// Places `node` by `where` relative to `given` and returns what holds it
// now: `node`, the text node it was merged into, or `node` left where it
// was when a replacement cannot be made. Null: nothing was placed. The
// caller has checked `refusal`.
xmlNodePtr place(xmlNodePtr given, xmlNodePtr node, Where where) {
    xmlDocPtr doc = given->doc;
    if (where == Where::Child && node->parent == given) return node;  // stays where it is
    if (where == Where::Replace) {
        if (!replaceable(given, node)) return node;
        xmlUnlinkNode(node);
        adopt(node, doc);
        xmlReplaceNode(given, node);
        if (node->type == XML_ATTRIBUTE_NODE) dropNamesake(reinterpret_cast<xmlAttrPtr>(node));
        reconcile(node);
        freeUnlinked(given);
        return node;
    }
    xmlUnlinkNode(node);
    adopt(node, doc);
    xmlNodePtr holder = nullptr;
    switch (where) {
        case Where::Child:
            holder = xmlAddChild(given, node);
            break;
        case Where::After:
            holder = xmlAddNextSibling(given, node);
            break;
        case Where::Before:
            holder = xmlAddPrevSibling(given, node);
            break;
        default:
            break;
    }
    if (holder == node) reconcile(node);
    return holder;
}

// `handleWhere` for a node made by this call: placed, or freed. A node a
// replacement could not place is handed back in no tree and no document.
xmlNodePtr handleWhere(const Call& call, xmlNodePtr given, NodeOwner fresh, Where where) {
    if (!fresh) return nullptr;
    if (const char* why = refusal(given, fresh.get(), where)) {
        note(call, why);
        return nullptr;
    }
    xmlNodePtr node = fresh.get();
    if (where == Where::Replace && !replaceable(given, node)) {
        adopt(node, nullptr);  // it must not outlive a document it depends on
        return fresh.release();
    }
    fresh.release();  // the tree owns it now, or libxml2 merged and freed it
    xmlNodePtr holder = place(given, node, where);
    if (!holder && !node->parent && !node->next && !node->prev) xmlFreeNode(node);
    return holder;
}

// A made node, placed by the position argument `positionIndex` or appended.
unsigned addMade(Call& call, xmlNodePtr given, NodeOwner fresh, size_t positionIndex) {
    Where where = positionAt(call, positionIndex);
    return handles::resultNode(call, handleWhere(call, given, std::move(fresh), where));
}

}  // namespace

// ---------------------------------------------------------------------------
// Adding and copying.

unsigned xmladdelement(Call& call) {
    if (call.count() < 2 || call.count() > 4) return RC_BADCALL;
    xmlNodePtr given = editable(call, 0);
    if (!given || !call.present(1)) return RC_BADEDIT;
    std::string name = call.copy(1), keep;
    const xmlChar* content = call.copyOrNull(2, keep);
    if (call.present(3)) {
        NodeOwner fresh(xmlNewDocNode(given->doc, nullptr, xc(name), content));
        return addMade(call, given, std::move(fresh), 3);
    }
    return handles::resultNode(call, xmlNewChild(given, nullptr, xc(name), content));
}

unsigned xmladdattribute(Call& call) {
    if (call.count() < 2 || call.count() > 3) return RC_BADCALL;
    xmlNodePtr given = editable(call, 0);
    if (!given || !call.present(1)) return RC_BADEDIT;
    std::string name = call.copy(1), value = call.copy(2);
    xmlAttrPtr attr = xmlSetProp(given, xc(name), call.count() == 3 ? xc(value) : nullptr);
    return handles::resultNode(call, reinterpret_cast<xmlNodePtr>(attr));
}

unsigned xmladdtext(Call& call) {
    if (call.count() < 2 || call.count() > 3) return RC_BADCALL;
    xmlNodePtr given = editable(call, 0);
    if (!given || !call.present(1)) return RC_BADEDIT;
    std::string_view text = call.view(1);
    const void* nul = std::memchr(text.data(), '\0', text.size());  // a NUL ends the text
    size_t length = nul ? static_cast<size_t>(static_cast<const char*>(nul) - text.data()) : text.size();
    if (length > static_cast<size_t>(INT32_MAX)) return call.zero();
    NodeOwner fresh(xmlNewTextLen(reinterpret_cast<const xmlChar*>(text.data()), static_cast<int>(length)));
    return addMade(call, given, std::move(fresh), 2);
}

unsigned xmladdpi(Call& call) {
    if (call.count() < 2 || call.count() > 4) return RC_BADCALL;
    xmlNodePtr given = editable(call, 0);
    if (!given || !call.present(1)) return RC_BADCALL;
    std::string target = call.copy(1), content = call.copy(2);
    NodeOwner fresh(xmlNewPI(xc(target), call.count() >= 3 ? xc(content) : nullptr));
    return addMade(call, given, std::move(fresh), 3);
}

unsigned xmladdcomment(Call& call) {
    if (call.count() < 1 || call.count() > 3) return RC_BADCALL;
    xmlNodePtr given = editable(call, 0);
    if (!given) return RC_BADCALL;
    std::string text = call.copy(1);
    NodeOwner fresh(xmlNewComment(xc(text)));
    return addMade(call, given, std::move(fresh), 2);
}

unsigned xmladdnode(Call& call) {
    if (call.count() < 2 || call.count() > 3) return RC_BADCALL;
    xmlNodePtr given = editable(call, 0);
    xmlNodePtr node = editable(call, 1, handles::Node);
    if (!given || !node || node->type == XML_DTD_NODE) return RC_BADCALL;
    Where where = positionAt(call, 2);
    if (const char* why = refusal(given, node, where)) {
        note(call, why);
        return call.zero();
    }
    return handles::resultNode(call, place(given, node, where));
}

unsigned xmlcopynode(Call& call) {
    if (call.count() != 1) return RC_BADCALL;
    Found found = handles::find(call.view(0), handles::AnyTreeNode);
    if (!found.live()) return RC_BADCALL;
    auto* node = static_cast<xmlNodePtr>(found.object);
    if (node->type != XML_ATTRIBUTE_NODE) {
        // No document: the copy must not depend on the original's.
        return handles::resultNode(call, xmlDocCopyNode(node, nullptr, 1));
    }
    // libxml2 copies a lone attribute into its element's document; copied
    // for an element of no document, it belongs to none.
    NodeOwner holder(xmlNewNode(nullptr, BAD_CAST "holder"));
    if (!holder) return call.zero();
    xmlAttrPtr copy = xmlCopyProp(holder.get(), reinterpret_cast<xmlAttrPtr>(node));
    if (copy) {
        copy->parent = nullptr;
        copy->ns = nullptr;  // a lone attribute has nowhere to declare one
    }
    return handles::resultNode(call, reinterpret_cast<xmlNodePtr>(copy));
}

// ---------------------------------------------------------------------------
// Removing.

unsigned xmlremoveattribute(Call& call) {
    if (call.count() == 0) return RC_BADCALL;
    xmlNodePtr elem = editable(call, 0);
    if (!elem || elem->type != XML_ELEMENT_NODE || evaluated(elem)) return RC_BADEDIT;
    if (!elem->properties) return call.empty();
    if (call.count() == 1) {
        xmlAttrPtr list = elem->properties;
        elem->properties = nullptr;
        xmlFreePropList(list);
        return call.empty();
    }
    for (size_t i = 1; i < call.count(); ++i) {
        std::string name = call.copy(i);
        xmlUnsetProp(elem, xc(name));
    }
    return call.empty();
}

unsigned xmlremovecontent(Call& call) {
    if (call.count() == 0) return RC_BADCALL;
    for (size_t i = 0; i < call.count(); ++i) {
        xmlNodePtr node = editable(call, i);
        // A DTD's children are its declarations, which its tables hold too.
        if (!node || node->type == XML_DTD_NODE || evaluated(node)) return RC_BADEDIT;
    }
    for (size_t i = 0; i < call.count(); ++i) {
        xmlNodePtr node = editable(call, i);
        if (!node) continue;  // below an earlier argument: freed already
        if (!node->children || node->type == XML_ENTITY_REF_NODE) continue;
        if (isDocument(node)) {
            // libxml2's list free passes DTDs over; they go on their own.
            for (xmlNodePtr child = node->children, next; child; child = next) {
                next = child->next;
                if (child->type != XML_DTD_NODE) continue;
                xmlUnlinkNode(child);
                freeUnlinked(child);
            }
        }
        xmlNodePtr list = node->children;
        node->children = node->last = nullptr;
        if (list) xmlFreeNodeList(list);
    }
    return call.empty();
}

unsigned xmlremovenode(Call& call) {
    if (call.count() == 0) return RC_BADCALL;
    for (size_t i = 0; i < call.count(); ++i) {
        xmlNodePtr node = editable(call, i);
        if (!node || evaluated(node)) return RC_BADEDIT;
    }
    for (size_t i = 0; i < call.count(); ++i) {
        xmlNodePtr node = editable(call, i);
        if (!node) continue;  // below an earlier argument: freed already
        if (isDocument(node)) {
            xmlFreeDoc(reinterpret_cast<xmlDocPtr>(node));
            continue;
        }
        xmlUnlinkNode(node);
        freeUnlinked(node);
    }
    return call.empty();
}

}  // namespace zq
