// entitylimit.cpp - libxml2's entity amplification limit for a tree that
// kept its references (see entitylimit.h).
//
// Counting comes first, and costs nothing for a document that declares no
// entities: the bytes every reference in the tree would expand to, each
// entity's expansion counted once. libxml2 refuses nothing below
// XML_MAX_TEXT_LENGTH of expanded text, so a smaller total is let through.
// Past it, libxml2 decides: the tree is written out and parsed again with
// substitution, as a processor that substitutes would read the file, with
// the messages held back; the tree is refused when that parse meets the
// amplification check, and the check's message is then reported.
#include "entitylimit.h"

#include <cstdint>
#include <unordered_map>

#include <libxml/hash.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include "origin.h"
#include "zarquil.h"

namespace zq {
namespace {

constexpr size_t kUnchecked = XML_MAX_TEXT_LENGTH;

size_t plus(size_t a, size_t b) { return a > SIZE_MAX - b ? SIZE_MAX : a + b; }

bool declaresEntities(const xmlDtd* dtd) {
    return dtd && dtd->entities && xmlHashSize(static_cast<xmlHashTablePtr>(dtd->entities)) > 0;
}

class Expansion {
public:
    // The bytes the nodes from `first` on, with their descendants and
    // attributes, expand to: the references' expansions, and with
    // `withText` their own text too. Counting stops once past kUnchecked.
    size_t of(const xmlNode* first, bool withText) {
        size_t total = 0;
        const xmlNode* top = first ? first->parent : nullptr;
        for (const xmlNode* node = first; node && total < kUnchecked;) {
            bool descend = false;
            switch (node->type) {
                case XML_TEXT_NODE:
                case XML_CDATA_SECTION_NODE:
                    if (withText && node->content) total = plus(total, static_cast<size_t>(xmlStrlen(node->content)));
                    break;
                case XML_ENTITY_REF_NODE:
                    total = plus(total, entity(reinterpret_cast<const xmlEntity*>(node->children)));
                    break;
                case XML_ELEMENT_NODE:
                    for (const xmlAttr* a = node->properties; a; a = a->next) total = plus(total, of(a->children, withText));
                    descend = node->children != nullptr;
                    break;
                default:
                    break;
            }
            if (descend) {
                node = node->children;
                continue;
            }
            while (node && !node->next && node->parent != top) node = node->parent;
            node = node ? node->next : nullptr;
        }
        return total;
    }

private:
    size_t entity(const xmlEntity* ent) {
        if (!ent || ent->type != XML_ENTITY_DECL) return 0;
        auto found = sizes_.find(ent);
        if (found != sizes_.end()) return found->second;
        sizes_[ent] = 0;  // a reference to itself inside adds nothing
        size_t size = ent->children ? of(ent->children, true) : static_cast<size_t>(ent->length > 0 ? ent->length : 0);
        sizes_[ent] = size;
        return size;
    }

    std::unordered_map<const xmlEntity*, size_t> sizes_;
};

using ParserContext = Owner<xmlParserCtxt, xmlFreeParserCtxt>;
using Buffer = Owner<xmlBuffer, xmlBufferFree>;

// The tree as UTF-8 text, its internal subset first: a transformation
// unlinks the subset from the document's children (libxslt does), so the
// document's own serialisation may have lost it.
Buffer treeText(xmlDocPtr doc) {
    Buffer text(xmlBufferCreate());
    if (!text) return nullptr;
    if (doc->intSubset && xmlNodeDump(text.get(), doc, reinterpret_cast<xmlNodePtr>(doc->intSubset), 0, 0) < 0) {
        return nullptr;
    }
    for (xmlNodePtr child = doc->children; child; child = child->next) {
        if (child->type == XML_DTD_NODE) continue;
        if (xmlNodeDump(text.get(), doc, child, 0, 0) < 0) return nullptr;
    }
    return text;
}

// Parses the tree's text again with substitution; true when libxml2's
// amplification check stops that parse.
bool substitutionRefused(xmlDocPtr doc) {
    auto text = treeText(doc);
    if (!text) return false;
    const xmlChar* bytes = xmlBufferContent(text.get());
    int size = xmlBufferLength(text.get());
    if (!bytes || size <= 0) return false;
    int options = (doc->parseFlags | XML_PARSE_NOENT) & ~(XML_PARSE_DTDVALID | XML_PARSE_XINCLUDE);
    if (doc->extSubset) options |= XML_PARSE_DTDLOAD;
    HeldMessages held;
    handles::QuietNodes quiet;  // the copy is nobody's
    // It loads what the document's own parse loaded, on the same behalf.
    origin::Scope scope(doc->URL ? std::string_view(reinterpret_cast<const char*>(doc->URL)) : std::string_view());
    ParserContext ctxt(xmlNewParserCtxt());
    if (!ctxt) return false;
    DocOwner copy(xmlCtxtReadMemory(ctxt.get(), reinterpret_cast<const char*>(bytes), size,
                                    reinterpret_cast<const char*>(doc->URL), "UTF-8", options));
    bool refused = ctxt->errNo == XML_ERR_ENTITY_LOOP || ctxt->lastError.code == XML_ERR_ENTITY_LOOP;
    if (refused) held.pass();
    return refused;
}

}  // namespace

bool entitiesOverLimit(xmlDocPtr doc) {
    if (!doc || doc->type != XML_DOCUMENT_NODE || (doc->parseFlags & XML_PARSE_HUGE)) return false;
    if (!declaresEntities(doc->intSubset) && !declaresEntities(doc->extSubset)) return false;
    if (Expansion().of(doc->children, false) < kUnchecked) return false;
    return substitutionRefused(doc);
}

}  // namespace zq
