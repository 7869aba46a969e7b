// treecopy.cpp - deep copies without recursion.
//
// The walk goes down the original in document order and keeps the copy of
// the node it stands on. Each element is made bare, linked under its
// parent's copy first, and only then given its declarations, namespace and
// attributes, so that a prefix is looked up in the copy's own scope, as
// libxml2's copy looks it up. Nodes without children of their own (text,
// comments, instructions, entity references) are copied by libxml2.
#include <new>
#include <string>

#include <libxml/entities.h>

#include "treecopy.h"
#include "zarquil.h"

namespace zq {

void appendChild(xmlNodePtr parent, xmlNodePtr child) {
    child->parent = parent;
    if (!parent->children) {
        parent->children = child;
    } else {
        parent->last->next = child;
        child->prev = parent->last;
    }
    parent->last = child;
}

namespace {

bool holdsChildren(const xmlNode* node) {
    return node->type == XML_ELEMENT_NODE || node->type == XML_DOCUMENT_FRAG_NODE;
}

// A declaration of `wanted`'s namespace on `copy` under a prefix nothing in
// its scope uses yet: its own prefix with a number (libxml2's way).
xmlNsPtr declareAfresh(xmlNodePtr copy, const xmlNs* wanted) {
    std::string base = wanted->prefix ? reinterpret_cast<const char*>(wanted->prefix) : "default";
    for (int n = 1; n < 1000; ++n) {
        std::string prefix = base + std::to_string(n);
        if (!xmlSearchNs(copy->doc, copy, xc(prefix))) return xmlNewNs(copy, wanted->href, xc(prefix));
    }
    return nullptr;
}

// The namespace the copy of `original` takes: the declaration its prefix
// names in the copy's scope, or, when that scope has none (it is declared
// above what is copied), a declaration made on the copy's top.
xmlNsPtr namespaceOf(const xmlNode* original, xmlNodePtr copy, xmlNodePtr top) {
    const xmlNs* wanted = original->ns;
    xmlNsPtr ns = xmlSearchNs(copy->doc, copy, wanted->prefix);
    if (!ns) {
        xmlNsPtr declared = xmlSearchNs(original->doc, const_cast<xmlNode*>(original), wanted->prefix);
        if (declared) ns = xmlNewNs(top, declared->href, declared->prefix);
    } else if (!xmlStrEqual(ns->href, wanted->href)) {
        ns = nullptr;
    }
    if (!ns) ns = declareAfresh(copy, wanted);
    if (!ns) throw std::bad_alloc();
    return ns;
}

// The namespace declarations of `original` on `copy`. libxml2 keeps one of
// the xml prefix where a tree of no document uses it; that is no
// declaration (libxml2 makes none of it, and looks it up where it is used),
// so it is not copied.
void copyDeclarations(const xmlNode* original, xmlNodePtr copy) {
    xmlNsPtr* tail = &copy->nsDef;
    for (const xmlNs* d = original->nsDef; d; d = d->next) {
        if (d->prefix && xmlStrEqual(d->prefix, BAD_CAST "xml")) continue;
        xmlNsPtr made = xmlNewNs(nullptr, d->href, d->prefix);
        if (!made) throw std::bad_alloc();
        *tail = made;
        tail = &made->next;
    }
}

// A copy of `original` without its children, made the last child of
// `parent` (null for the top of the copy).
xmlNodePtr copyOne(const xmlNode* original, xmlDocPtr doc, xmlNodePtr parent, xmlNodePtr top) {
    xmlNodePtr copy = nullptr;
    switch (original->type) {
        case XML_ELEMENT_NODE:
            copy = xmlNewDocNode(doc, nullptr, original->name, nullptr);
            if (copy) copy->line = original->line;
            break;
        case XML_DOCUMENT_FRAG_NODE:
            copy = xmlNewDocFragment(doc);
            break;
        default:
            copy = xmlDocCopyNode(const_cast<xmlNode*>(original), doc, 1);
            if (copy && copy->type == XML_ENTITY_REF_NODE && copy->children) {
                // As the parser makes a reference: the content is its entity's.
                copy->content = reinterpret_cast<xmlEntityPtr>(copy->children)->content;
            }
            break;
    }
    if (!copy) throw std::bad_alloc();
    if (parent) appendChild(parent, copy);  // freed with the top from now on
    if (original->type != XML_ELEMENT_NODE) return copy;
    NodeOwner unlinked(parent ? nullptr : copy);
    copyDeclarations(original, copy);
    if (original->ns) copy->ns = namespaceOf(original, copy, top ? top : copy);
    xmlAttrPtr last = nullptr;
    for (xmlAttrPtr attr = original->properties; attr; attr = attr->next) {
        xmlAttrPtr made = xmlCopyProp(copy, attr);
        if (!made) throw std::bad_alloc();
        if (last) {
            last->next = made;
            made->prev = last;
        } else {
            copy->properties = made;
        }
        last = made;
    }
    unlinked.release();
    return copy;
}

}  // namespace

xmlNodePtr copyTree(const xmlNode* node, xmlDocPtr doc) {
    if (isDocument(node)) return reinterpret_cast<xmlNodePtr>(copyDocument(reinterpret_cast<const xmlDoc*>(node)));
    if (node->type == XML_ATTRIBUTE_NODE || node->type == XML_DTD_NODE || isDeclaration(node) ||
        node->type == XML_NAMESPACE_DECL) {
        return xmlDocCopyNode(const_cast<xmlNode*>(node), doc, 1);
    }
    NodeOwner top(copyOne(node, doc, nullptr, nullptr));
    const xmlNode* from = node;
    xmlNodePtr to = top.get();
    while (true) {
        if (holdsChildren(from) && from->children) {
            from = from->children;
            to = copyOne(from, doc, to, top.get());
            continue;
        }
        while (from != node && !from->next) {
            from = from->parent;
            to = to->parent;
        }
        if (from == node) break;
        from = from->next;
        to = copyOne(from, doc, to->parent, top.get());
    }
    return top.release();
}

xmlDocPtr copyDocument(const xmlDoc* doc) {
    DocOwner copy(xmlCopyDoc(const_cast<xmlDoc*>(doc), 0));
    if (!copy) throw std::bad_alloc();
    if (doc->intSubset) {
        xmlDtdPtr dtd = xmlCopyDtd(doc->intSubset);
        if (!dtd) throw std::bad_alloc();
        copy->intSubset = dtd;  // freed with the document from now on
        xmlSetTreeDoc(reinterpret_cast<xmlNodePtr>(dtd), copy.get());
        dtd->parent = copy.get();
    }
    // The document's xml namespace is made again where the copy uses it.
    auto* parent = reinterpret_cast<xmlNodePtr>(copy.get());
    for (const xmlNode* child = doc->children; child; child = child->next) {
        if (child->type == XML_DTD_NODE) {  // the internal subset: the copy has its own
            if (child == reinterpret_cast<const xmlNode*>(doc->intSubset) && copy->intSubset) {
                appendChild(parent, reinterpret_cast<xmlNodePtr>(copy->intSubset));
            }
            continue;
        }
        xmlNodePtr made = copyTree(child, copy.get());
        if (made) appendChild(parent, made);
    }
    return copy.release();
}

}  // namespace zq
