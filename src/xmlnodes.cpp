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
//   - declarations never take part: they live in their DTD's tables too;
//   - never so that the content of an entity leads back to that entity, or
//     so that a tree or a chain of entity references grows past kMaxDepth
//     levels: libxml2 walks both by recursion.
// A placement that cannot be made (a replacement included) changes nothing,
// leaves its reason in XMLERROR and answers "0"; a node the call made for it
// is freed. A tree that a running XPath evaluation or transformation holds
// (pins.h) may grow, but nothing of it may be freed or leave it: such an
// edit is an incorrect call (error 40), for the adding functions as for the
// removing ones, with the reason in XMLERROR.
//
// What the caller gives is checked before anything is made, so that the tree
// holds UTF-8 and a saved document parses again: names are XML qualified
// names, texts are UTF-8 of characters XML allows, a comment holds no "--"
// and does not end in "-", instruction data holds no "?>", and the target
// "xml" is reserved. Element content is kept as given or refused: every
// "&" in it must start a reference libxml2 reads back (see
// contentRefusal); content without one is one text node, made as it is. A
// refused name or text answers "0" with a message; bad calls (argument
// counts, handles, omitted required arguments) are error 40, with their
// reason in XMLERROR.
//
// libxml2 keys its ID table by an ID attribute's value, so every edit of such
// a value takes the old entry out and enters the new value (see IdValueEdit).
//
// A node that changes documents is adopted: its strings leave the old
// document's dictionary, its IDs leave the old ID table, its entity
// references are looked up again. After every move the namespaces of the
// moved subtree are reconciled, so no node refers to a declaration outside
// its scope (which the old tree may free at any time), and an element in no
// namespace that now stands under a default namespace undeclares it
// (xmlns=""), so that the saved text reads back as the same tree. All of
// it, with the count of the subtree's levels, is one walk of the subtree
// (see Settler). A copy
// belongs to no document until it is placed, so it outlives its original's
// document; copies are made without recursion (treecopy.h).
#include <algorithm>
#include <cctype>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <libxml/entities.h>
#include <libxml/parserInternals.h>
#include <libxml/valid.h>
#include <libxml/xmlstring.h>

#include "pins.h"
#include "treecopy.h"
#include <iterator>

#include "zarquil.h"

namespace zq {
namespace {

using handles::Found;
using handles::State;

// The most levels a tree may have below its top (no node has more
// ancestors), and the longest chain of entity references. libxml2 2.9.14
// copies a tree by recursion (a 1 MiB thread stack holds about 6,500
// levels; libxslt's copy-of about 10,800) and parses and walks chains of
// entities by recursion (about 8,000); its save, free, content and XPath
// walks of elements do not recurse. 3000 leaves half the stack to the
// interpreter and the callers above.
constexpr size_t kMaxDepth = 3000;

// Edits begun (see editsBegun): every look-up of a node to edit counts one.
unsigned long edits = 0;

// The live tree node behind argument `i`, or null when the argument is
// omitted, malformed, stale, of another kind (a namespace record, say), or a
// declaration: its DTD's hash tables hold it too, and taking it out of the
// list alone would corrupt them. `editable` refuses the call then, saying
// why; `stillEditable` is for a second look, after an earlier argument's
// edit may have freed this one.
xmlNodePtr stillEditable(const Call& call, size_t i, unsigned kinds = handles::AnyTreeNode) {
    ++edits;
    armNodeSets();  // an edit may free nodes that XPath node sets hold
    if (!call.present(i)) return nullptr;
    Found found = handles::find(call.view(i), kinds);
    if (!found.live()) return nullptr;
    auto* node = static_cast<xmlNodePtr>(found.object);
    return isDeclaration(node) ? nullptr : node;
}

xmlNodePtr editable(const Call& call, size_t i, unsigned kinds = handles::AnyTreeNode) {
    xmlNodePtr node = stillEditable(call, i, kinds);
    if (node) return node;
    if (!call.present(i)) call.refuse(i, "is omitted");
    else if (handles::find(call.view(i), kinds).live()) call.refuse(i, "is a declaration, which only its DTD holds");
    else call.refuse(i, kinds & handles::Document ? "is not a live document or node" : "is not a live node");
    return nullptr;
}

// Why nothing of this node's tree may be freed or leave it now (a running
// XPath evaluation walks it, a running transformation holds it, a live
// stylesheet is made of it), or null.
const char* held(const xmlNode* node) { return pins::nodeHeld(node); }

// Can `child` sit among the children (or, for an attribute, the attributes)
// of `parent`?
bool acceptsChild(const xmlNode* parent, const xmlNode* child) {
    if (child->type == XML_ATTRIBUTE_NODE) return parent->type == XML_ELEMENT_NODE;
    if (!isContentNode(child)) return false;  // documents, DTDs, declarations, fragments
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

// Does a walk of a subtree go down into the children of `node`? Not into an
// entity reference's (its declaration), a DTD's or an attribute's.
bool entersChildren(const xmlNode* node) {
    return node->children && node->type != XML_ENTITY_REF_NODE && node->type != XML_DTD_NODE &&
           node->type != XML_ATTRIBUTE_NODE;
}

// Iterative preorder walk of the subtree at `top`, going down only where
// `entersChildren` allows.
template <typename Visit>
void walk(xmlNodePtr top, Visit visit) {
    xmlNodePtr cur = top;
    while (cur) {
        visit(cur);
        if (entersChildren(cur)) {
            cur = cur->children;
            continue;
        }
        while (cur != top && !cur->next) cur = cur->parent;
        if (cur == top) break;
        cur = cur->next;
    }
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

bool declaresDefault(const xmlNode* elem) {
    for (const xmlNs* own = elem->nsDef; own; own = own->next) {
        if (!own->prefix) return true;
    }
    return false;
}

// An element in no namespace, where a default namespace is in scope, would
// be read back in that namespace once saved: it undeclares it (xmlns="").
// Without memory for the declaration it stays as it is.
void keepOutOfDefault(xmlNodePtr elem) {
    if (elem->type != XML_ELEMENT_NODE || elem->ns) return;
    xmlNsPtr scope = inScope(elem, nullptr);
    if (!scope || !scope->href || !*scope->href) return;
    if (declaresDefault(elem)) return;  // its own default: nothing to undeclare above it
    xmlNewNs(elem, BAD_CAST "", nullptr);
}

// Gives a node that refers to a declaration out of its scope one that is
// in scope: of the same namespace where one is, else a new one on the top
// of the subtree that was placed.
class Reconciler {
public:
    explicit Reconciler(xmlNodePtr top) : top_(top), doc_(top->doc) {}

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

// ---------------------------------------------------------------------------
// The strings a move takes from one dictionary to another: a move out of a
// parsed document into a built one (each has its own dictionary) finds
// each name and each short text of the old dictionary in the new one. The
// answers are kept for the last pair of dictionaries, both held alive
// meanwhile, and forgotten when any document is freed, so that moving
// item after item looks each string up once.
void forgetMovedStrings(const xmlNode*);

class StringMemo {
public:
    // `s` as `to` holds it when `from` owns it, else `s` itself.
    const xmlChar* moved(xmlDictPtr from, xmlDictPtr to, const xmlChar* s) {
        if (from != from_ || to != to_) use(from, to);
        size_t i = slot(s);
        for (size_t probes = 0; probes < kSlots; ++probes, i = (i + 1) & (kSlots - 1)) {
            if (keys_[i] == s) return values_[i];
            if (!keys_[i]) break;
        }
        if (xmlDictOwns(from, s) != 1) return s;
        const xmlChar* copy = xmlDictLookup(to, s, -1);
        if (!copy) throw std::bad_alloc();
        if (count_ * 2 >= kSlots) clearEntries();
        i = slot(s);
        while (keys_[i]) i = (i + 1) & (kSlots - 1);
        keys_[i] = s;
        values_[i] = copy;
        ++count_;
        return copy;
    }

    void forget() noexcept {
        if (from_) xmlDictFree(from_);
        if (to_) xmlDictFree(to_);
        from_ = to_ = nullptr;
        clearEntries();
    }

private:
    static constexpr size_t kSlots = 1024;

    void use(xmlDictPtr from, xmlDictPtr to) {
        static const bool listening = (handles::addFreeListener(forgetMovedStrings), true);
        (void)listening;
        forget();
        xmlDictReference(from);
        xmlDictReference(to);
        from_ = from;
        to_ = to;
    }

    void clearEntries() noexcept {
        std::fill(std::begin(keys_), std::end(keys_), nullptr);
        count_ = 0;
    }

    static size_t slot(const xmlChar* s) {
        return static_cast<size_t>((reinterpret_cast<uintptr_t>(s) * 0x9E3779B97F4A7C15ull) >> 54) & (kSlots - 1);
    }

    xmlDictPtr from_ = nullptr;
    xmlDictPtr to_ = nullptr;
    const xmlChar* keys_[kSlots] = {};
    const xmlChar* values_[kSlots] = {};
    size_t count_ = 0;
};

StringMemo& stringMemo() {
    static StringMemo memo;
    return memo;
}

void forgetMovedStrings(const xmlNode*) { stringMemo().forget(); }

// ---------------------------------------------------------------------------
// Settling a subtree into a new place.
//
// One walk over the subtree, before it is linked there, does everything
// that looks at each of its nodes: it counts the levels (a subtree too deep
// for its new place is refused, and the walk undone), gives the nodes to
// the document they go to (their strings leave the old document's
// dictionary, and their document is the new one), and notes what else the
// move needs: the ID attributes that leave the old document's ID table and
// the entity references to be looked up again in the new one, the
// namespace references that no declaration inside the subtree answers, and
// the elements in no namespace that no default declaration inside the
// subtree covers. Once the subtree is linked, only what was noted is
// looked at: a reference to a declaration out of scope gets one that is in
// scope, and when a default namespace is in scope at the new place, the
// noted elements undeclare it (xmlns=""), so that the saved text reads back
// as the same tree.
class Settler {
public:
    // `room`: the levels the subtree may have in its new place.
    Settler(xmlNodePtr top, xmlDocPtr to, size_t room)
        : top_(top), from_(top->doc), to_(to), room_(room), fromDict_(from_ ? from_->dict : nullptr),
          toDict_(to ? to->dict : nullptr) {}

    // False, with nothing changed, when the subtree has more than `room`
    // levels.
    bool prepare() {
        if (from_ != to_ && from_ && from_->dict && to_ && !to_->dict) {
            // A document without a dictionary takes the source's: the moved
            // strings stay valid without a copy each (the dictionary is
            // counted, and the document's own strings are not in it, so
            // they are freed as before).
            xmlDictReference(from_->dict);
            to_->dict = from_->dict;
            toDict_ = to_->dict;
        }
        adopting_ = from_ != to_;
        movingStrings_ = adopting_ && fromDict_ && fromDict_ != toDict_;
        if (top_->type == XML_ATTRIBUTE_NODE) {
            attribute(reinterpret_cast<xmlAttrPtr>(top_), true);
            if (reinterpret_cast<xmlAttrPtr>(top_)->ns) noteReference(nullptr, reinterpret_cast<xmlAttrPtr>(top_));
            return true;
        }
        bool fits;
        try {
            fits = walk(true);
        } catch (...) {
            if (adopting_) walk(false);
            throw;
        }
        if (!fits && adopting_) walk(false);  // every node as it was
        return fits;
    }

    // After the top was linked in its new place (and was not merged into a
    // neighbour).
    void finish() {
        for (xmlAttrPtr attr : ids_) {
            // The new document's table does not list it (nor does libxml2's
            // own move); the old one must not keep it.
            if (from_) xmlRemoveID(from_, attr);
            attr->atype = static_cast<xmlAttributeType>(0);
        }
        for (xmlNodePtr ref : references_) {
            // The old declaration belongs to the old document.
            xmlEntityPtr entity = xmlGetDocEntity(to_, ref->name);
            ref->children = ref->last = reinterpret_cast<xmlNodePtr>(entity);
            ref->content = entity ? entity->content : nullptr;
        }
        if (top_->type != XML_ELEMENT_NODE && top_->type != XML_ATTRIBUTE_NODE) return;
        Reconciler reconciler(top_);
        for (const Reference& r : outside_) {
            xmlNodePtr elem = r.attr ? r.attr->parent : r.elem;
            if (!elem) continue;
            reconciler.fix(elem, r.attr != nullptr, r.attr ? r.attr->ns : r.elem->ns);
        }
        if (uncovered_.empty()) return;
        xmlNsPtr scope = inScope(top_, nullptr);
        if (!scope || !scope->href || !*scope->href) return;  // no default to undeclare
        for (xmlNodePtr elem : uncovered_) keepOutOfDefault(elem);
    }

private:
    struct Reference {
        xmlNodePtr elem;  // an element's own namespace
        xmlAttrPtr attr;  // or an attribute's
    };

    // Strings of the old dictionary are never freed on their own; the new
    // document would free them (no dictionary) or outlive them. `forward`
    // false takes a string back to the old dictionary.
    const xmlChar* own(const xmlChar* s, bool forward) const {
        xmlDictPtr leaving = forward ? fromDict_ : toDict_;
        xmlDictPtr joining = forward ? toDict_ : fromDict_;
        if (!s || !leaving || leaving == joining) return s;
        // The names of text and comment nodes are libxml2's static strings.
        if (s == xmlStringText || s == xmlStringTextNoenc || s == xmlStringComment) return s;
        if (forward && joining) return stringMemo().moved(leaving, joining, s);
        if (xmlDictOwns(leaving, s) != 1) return s;
        const xmlChar* copy = joining ? xmlDictLookup(joining, s, -1) : xmlStrdup(s);
        if (!copy) throw std::bad_alloc();
        return copy;
    }

    void one(xmlNodePtr node, bool forward) {
        if (!adopting_) return;
        if (movingStrings_) {
            node->name = own(node->name, forward);
            switch (node->type) {
                case XML_TEXT_NODE:
                case XML_CDATA_SECTION_NODE:
                case XML_COMMENT_NODE:
                case XML_PI_NODE:
                    if (node->content && node->content != reinterpret_cast<xmlChar*>(&node->properties)) {
                        node->content = const_cast<xmlChar*>(own(node->content, forward));
                    }
                    break;
                default:
                    break;
            }
        }
        if (node->type == XML_ENTITY_REF_NODE && forward) references_.push_back(node);
        node->doc = forward ? to_ : from_;
    }

    void attribute(xmlAttrPtr attr, bool forward) {
        if (adopting_) {
            if (forward && attr->atype == XML_ATTRIBUTE_ID) ids_.push_back(attr);
            for (xmlNodePtr part = attr->children; part; part = part->next) one(part, forward);
            if (movingStrings_) attr->name = own(attr->name, forward);
            attr->doc = forward ? to_ : from_;
        }
    }

    void noteReference(xmlNodePtr elem, xmlAttrPtr attr) { outside_.push_back(Reference{elem, attr}); }

    // Is `ns` the declaration its prefix names at `elem`, among the
    // declarations of the subtree on the way from `elem` up to the top?
    // `path` holds the elements above `elem` inside the subtree.
    bool answeredInside(const xmlNode* elem, const xmlNs* ns) const {
        for (const xmlNs* d = elem->nsDef; d; d = d->next) {
            if (xmlStrEqual(d->prefix, ns->prefix)) return d == ns;
        }
        for (auto e = path_.rbegin(); e != path_.rend(); ++e) {
            for (const xmlNs* d = (*e)->nsDef; d; d = d->next) {
                if (xmlStrEqual(d->prefix, ns->prefix)) return d == ns;
            }
        }
        return false;
    }

    // The namespaces of an element: what the walk notes of them.
    void namespaces(xmlNodePtr elem) {
        bool declarations = elem->nsDef || declaring_ > 0;
        if (elem->ns && (!declarations || !answeredInside(elem, elem->ns))) noteReference(elem, nullptr);
        for (xmlAttrPtr a = elem->properties; a; a = a->next) {
            if (a->ns && (!declarations || !answeredInside(elem, a->ns))) noteReference(nullptr, a);
        }
        if (!elem->ns && coveredBelow_ == 0 && defaults_ == 0 && !declaresDefault(elem)) {
            uncovered_.push_back(elem);
            coveredBelow_ = path_.size() + 1;  // its descendants see its xmlns=""
        }
    }

    void enter(xmlNodePtr elem) {
        path_.push_back(elem);
        if (elem->nsDef) ++declaring_;
        if (declaresDefault(elem)) ++defaults_;
    }

    void leave() {
        xmlNodePtr elem = path_.back();
        if (coveredBelow_ == path_.size()) coveredBelow_ = 0;
        path_.pop_back();
        if (elem->nsDef) --declaring_;
        if (declaresDefault(elem)) --defaults_;
    }

    // The walk: forward adopts and notes, and is refused past `room_`
    // levels; backward gives every node back to its old document.
    bool walk(bool forward) {
        size_t level = 1;
        if (forward && room_ < level) return false;
        xmlNodePtr cur = top_;
        while (true) {
            if (cur->type == XML_ELEMENT_NODE) {
                for (xmlAttrPtr a = cur->properties; a; a = a->next) attribute(a, forward);
                if (forward) namespaces(cur);
            }
            one(cur, forward);
            if (entersChildren(cur)) {
                if (++level > room_ && forward) return false;
                if (forward && cur->type == XML_ELEMENT_NODE) enter(cur);
                cur = cur->children;
                continue;
            }
            while (cur != top_ && !cur->next) {
                cur = cur->parent;
                --level;
                if (forward && cur->type == XML_ELEMENT_NODE) leave();
            }
            if (cur == top_) return true;
            cur = cur->next;
        }
    }

    xmlNodePtr top_;
    xmlDocPtr from_;
    xmlDocPtr to_;
    size_t room_;
    xmlDictPtr fromDict_;
    xmlDictPtr toDict_;
    bool adopting_ = false;
    bool movingStrings_ = false;  // the two documents have different dictionaries
    std::vector<xmlAttrPtr> ids_;
    std::vector<xmlNodePtr> references_;
    std::vector<Reference> outside_;
    std::vector<xmlNodePtr> uncovered_;
    std::vector<xmlNodePtr> path_;  // the elements above the node walked, inside the subtree
    size_t declaring_ = 0;          // of them, those that declare namespaces
    size_t defaults_ = 0;           // and those that declare a default one
    size_t coveredBelow_ = 0;       // the path length of the uncovered element above, or 0
};

// ---------------------------------------------------------------------------
// Entity references.
//
// A reference node points at its entity's declaration, and libxml2 follows
// it there by name, recursively: the text content of a node (XMLNODECONTENT,
// attribute values) walks through the content of every entity it meets, and
// content text given as markup has every entity it names parsed into nodes
// on the first reference, each of those entities' own references with it.
// So the content of an entity must never lead back to that entity (the walk
// would never end), and chains of references stay short enough for the
// stack (`kMaxDepth` entities).

// Calls `visit` for every entity reference in the subtree at `top`, in
// attribute values too.
template <typename Visit>
void eachReference(xmlNodePtr top, Visit visit) {
    auto inValue = [&visit](xmlNodePtr attr) {
        for (xmlNodePtr part = attr->children; part; part = part->next) {
            if (part->type == XML_ENTITY_REF_NODE) visit(part);
        }
    };
    if (top->type == XML_ATTRIBUTE_NODE) {
        inValue(top);
        return;
    }
    walk(top, [&visit, &inValue](xmlNodePtr node) {
        if (node->type == XML_ENTITY_REF_NODE) {
            visit(node);
        } else if (node->type == XML_ELEMENT_NODE) {
            for (xmlAttrPtr a = node->properties; a; a = a->next) inValue(reinterpret_cast<xmlNodePtr>(a));
        }
    });
}

// Calls `visit` for every entity declared in the subsets of `doc`.
template <typename Visit>
void eachEntity(xmlDocPtr doc, Visit visit) {
    xmlDtdPtr subsets[] = {doc->intSubset, doc->extSubset == doc->intSubset ? nullptr : doc->extSubset};
    for (xmlDtdPtr dtd : subsets) {
        if (!dtd) continue;
        for (xmlNodePtr decl = dtd->children; decl; decl = decl->next) {
            if (decl->type == XML_ENTITY_DECL) visit(reinterpret_cast<xmlEntityPtr>(decl));
        }
    }
}

// Entity references of `doc` point at declarations of `dtd`, which is about
// to be freed; they keep their names and lose the link. They hang in the
// document's tree and in the content of the entities of its other subset.
void unlinkEntityReferences(xmlDocPtr doc, xmlDtdPtr dtd) {
    auto fix = [dtd](xmlNodePtr ref) {
        if (ref->children && ref->children->parent == reinterpret_cast<xmlNodePtr>(dtd)) {
            ref->children = ref->last = nullptr;
            ref->content = nullptr;
        }
    };
    for (xmlNodePtr top = doc->children; top; top = top->next) {
        if (top->type != XML_DTD_NODE) eachReference(top, fix);
    }
    eachEntity(doc, [dtd, &fix](xmlEntityPtr entity) {
        if (entity->parent == reinterpret_cast<xmlDtdPtr>(dtd)) return;
        for (xmlNodePtr part = entity->children; part; part = part->next) eachReference(part, fix);
    });
}

// The entity that a reference named `name` stands for in `doc`, found the
// way libxml2 finds it; null for none and for the predefined ones, which
// hold text only.
xmlEntityPtr entityNamed(xmlDocPtr doc, const xmlChar* name) {
    xmlEntityPtr entity = xmlGetDocEntity(doc, name);
    return entity && entity->etype != XML_INTERNAL_PREDEFINED_ENTITY ? entity : nullptr;
}

// The entities that markup text refers to ("&name;"; character references
// are none), as libxml2 reads content text.
void namedIn(xmlDocPtr doc, const xmlChar* text, std::vector<xmlEntityPtr>& out) {
    if (!text) return;
    std::string name;
    for (const xmlChar* at = xmlStrchr(text, '&'); at; at = xmlStrchr(at, '&')) {
        ++at;
        if (*at == '#') continue;
        const xmlChar* end = xmlStrchr(at, ';');
        if (!end) return;
        name.assign(reinterpret_cast<const char*>(at), static_cast<size_t>(end - at));
        if (xmlEntityPtr entity = entityNamed(doc, xc(name))) out.push_back(entity);
        at = end + 1;
    }
}

// The entities that references in the subtree at `top` would stand for in
// `doc`.
void referredIn(xmlDocPtr doc, xmlNodePtr top, std::vector<xmlEntityPtr>& out) {
    eachReference(top, [doc, &out](xmlNodePtr ref) {
        if (xmlEntityPtr entity = entityNamed(doc, ref->name)) out.push_back(entity);
    });
}

// What the content of `entity` refers to: its parsed content's references,
// or, while it has none parsed, what its text names (libxml2 parses it on
// its first reference from content text).
std::vector<xmlEntityPtr> referredBy(xmlDocPtr doc, xmlEntityPtr entity) {
    std::vector<xmlEntityPtr> out;
    if (entity->children) {
        for (xmlNodePtr part = entity->children; part; part = part->next) referredIn(doc, part, out);
    } else {
        namedIn(doc, entity->content, out);
    }
    return out;
}

const char* tooDeep() {
    static const std::string why = "the tree would be more than " + std::to_string(kMaxDepth) + " levels deep";
    return why.c_str();
}
const char* nestsTooDeep() {
    static const std::string why = "entity references would nest more than " + std::to_string(kMaxDepth) + " deep";
    return why.c_str();
}
const char* const kEntityLoop = "the content of an entity would refer to that entity";

// The longest chain of entities from `start` (counting it) along `next`,
// without recursion. 0: a chain comes back to an entity on it or reaches
// `stop`. More than kMaxDepth: at least that long. `known` keeps the lengths
// found, for later starts with the same `stop`.
template <typename Next>
size_t longestChain(xmlEntityPtr start, xmlEntityPtr stop, Next next,
                    std::unordered_map<xmlEntityPtr, size_t>& known) {
    struct Step {
        xmlEntityPtr entity;
        std::vector<xmlEntityPtr> next;
        size_t at;
        size_t longest;
    };
    if (auto found = known.find(start); found != known.end()) return found->second;
    std::vector<Step> path;
    std::unordered_set<xmlEntityPtr> onPath;
    auto enter = [&](xmlEntityPtr entity) {
        if (entity == stop || !onPath.insert(entity).second) return false;
        path.push_back(Step{entity, next(entity), 0, 1});
        return true;
    };
    if (!enter(start)) return 0;
    while (true) {
        if (path.size() > kMaxDepth) return path.size();
        Step& step = path.back();
        if (step.at < step.next.size()) {
            xmlEntityPtr entity = step.next[step.at++];
            if (auto found = known.find(entity); found != known.end()) {
                step.longest = std::max(step.longest, found->second + 1);
            } else if (!enter(entity)) {
                return 0;
            }
            continue;
        }
        size_t longest = step.longest;
        known[step.entity] = longest;
        onPath.erase(step.entity);
        path.pop_back();
        if (path.empty()) return longest;
        path.back().longest = std::max(path.back().longest, longest + 1);
    }
}

// Why references to `targets` cannot join the content of `host` (none: the
// document's own tree), or null when they can.
const char* referenceRefusal(xmlDocPtr doc, xmlEntityPtr host, const std::vector<xmlEntityPtr>& targets) {
    if (targets.empty()) return nullptr;
    std::unordered_map<xmlEntityPtr, size_t> below;
    auto referred = [doc](xmlEntityPtr entity) { return referredBy(doc, entity); };
    size_t deepest = 0;
    for (xmlEntityPtr target : targets) {
        size_t chain = longestChain(target, host, referred, below);
        if (chain == 0) return kEntityLoop;
        deepest = std::max(deepest, chain);
    }
    size_t above = 0;  // the longest chain of entities whose content reaches `host`
    if (host) {
        std::unordered_map<xmlEntityPtr, std::vector<xmlEntityPtr>> referrers;
        eachEntity(doc, [doc, &referrers](xmlEntityPtr entity) {
            if (!entity->children) return;  // refers to nothing until it is parsed
            for (xmlEntityPtr target : referredBy(doc, entity)) referrers[target].push_back(entity);
        });
        std::unordered_map<xmlEntityPtr, size_t> known;
        above = longestChain(host, nullptr, [&referrers](xmlEntityPtr entity) { return referrers[entity]; }, known);
        if (above == 0) return kEntityLoop;
    }
    return above + deepest > kMaxDepth ? nestsTooDeep() : nullptr;
}

// ---------------------------------------------------------------------------
// Depth. libxml2 copies a tree (and libxslt's copy-of does) by recursion, a
// few stack frames per level, so no tree is let grow past kMaxDepth levels.

// Where a node placed among the children of `parent` would be: how many
// ancestors it would have, and the entity, if any, whose content it joins.
struct Spot {
    size_t ancestors = 0;
    xmlEntityPtr entity = nullptr;
};

Spot spotUnder(const xmlNode* parent) {
    Spot spot;
    for (const xmlNode* node = parent; node; node = node->parent) {
        if (node->type == XML_ENTITY_DECL && !spot.entity) spot.entity = reinterpret_cast<xmlEntityPtr>(const_cast<xmlNode*>(node));
        ++spot.ancestors;
    }
    return spot;
}

// The levels of the subtree at `top` (1: `top` alone; attributes and their
// values count none), counted only as far as past `most`.
size_t levelsOf(const xmlNode* top, size_t most) {
    if (top->type == XML_ATTRIBUTE_NODE) return 0;
    size_t level = 1, deepest = 1;
    const xmlNode* cur = top;
    while (deepest <= most) {
        if (entersChildren(cur)) {
            cur = cur->children;
            deepest = std::max(deepest, ++level);
            continue;
        }
        while (cur != top && !cur->next) {
            cur = cur->parent;
            --level;
        }
        if (cur == top) break;
        cur = cur->next;
    }
    return deepest;
}

// The levels a subtree may have among the children of `parent`.
size_t roomUnder(const xmlNode* parent) {
    if (!parent || parent->type == XML_TEXT_NODE) return SIZE_MAX;  // text appended to its text: no level
    size_t ancestors = spotUnder(parent).ancestors;
    return ancestors <= kMaxDepth ? kMaxDepth - ancestors + 1 : 0;
}

// Why `node` (with its subtree) cannot be linked among the children, or the
// attributes, of `parent`: too deep a tree, or references that would form a
// loop or too long a chain. Null when it can.
const char* linkRefusal(const xmlNode* parent, xmlNode* node) {
    if (parent->type == XML_TEXT_NODE) return nullptr;  // text appended to its text: no level, no reference
    Spot spot = spotUnder(parent);
    // The document's own tree: no entity refers to it, and the depth is
    // counted as the node is settled there (Settler).
    if (!spot.entity) return nullptr;
    size_t room = spot.ancestors <= kMaxDepth ? kMaxDepth - spot.ancestors + 1 : 0;
    if (levelsOf(node, room) > room) return tooDeep();
    std::vector<xmlEntityPtr> targets;
    referredIn(parent->doc, node, targets);
    return referenceRefusal(parent->doc, spot.entity, targets);
}

// Why an element with `content` (markup text, references recognised) cannot
// be made for a place among the children of `parent` (null: in no tree):
// too deep a tree, or references that would form a loop or too long a chain,
// also through entities that the making would parse.
const char* makingRefusal(xmlDocPtr doc, const xmlNode* parent, const xmlChar* content) {
    Spot spot = parent ? spotUnder(parent) : Spot{};
    size_t levels = content ? 2 : 1;  // content makes at least one node, an empty text node for ""
    if (spot.ancestors + levels - 1 > kMaxDepth) return tooDeep();
    if (!doc || !content || !xmlStrchr(content, '&')) return nullptr;
    std::vector<xmlEntityPtr> targets;
    namedIn(doc, content, targets);
    return referenceRefusal(doc, spot.entity, targets);
}

// ---------------------------------------------------------------------------
// Freeing.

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
    handles::freeSubtree(node);
}

void note(const Call& call, const char* why) { rxErrorFn(nullptr, "%s: %s\n", call.name(), why); }

// An edit that would free something of a held tree, or take a node out of
// one, is refused: the reason (or none) goes to XMLERROR.
bool refusedAsHeld(const Call& call, const char* why) {
    if (why) note(call, why);
    return why != nullptr;
}
bool refusedAsHeld(const Call& call, const xmlNode* node) { return refusedAsHeld(call, held(node)); }

// ---------------------------------------------------------------------------
// Names and texts the caller gives.

// The part of an argument libxml2 reads: up to the first NUL byte.
std::string_view asRead(std::string_view text) {
    size_t nul = text.find('\0');
    return nul == std::string_view::npos ? text : text.substr(0, nul);
}

// Why `text` cannot go into a document, or null: it must be UTF-8 (libxml2's
// decoder takes overlong forms, surrogates and code points past U+10FFFF
// too, which no parser takes back) of characters XML allows (the saver drops
// or writes raw what it does not).
const char* badCharacters(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    size_t left = text.size();
    while (left) {
        if (*p < 0x80) {
            if (*p < 0x20 && *p != '\t' && *p != '\n' && *p != '\r') return "the text holds a control character";
            ++p;
            --left;
            continue;
        }
        int length = static_cast<int>(std::min<size_t>(left, 4));
        int c = xmlGetUTF8Char(p, &length);
        if (c < 0) return "the text is not UTF-8";
        int shortest = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        if (length != shortest || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return "the text is not UTF-8";
        if (c == 0xFFFE || c == 0xFFFF) return "the text holds a character XML does not allow";
        p += length;
        left -= static_cast<size_t>(length);
    }
    return nullptr;
}

enum class TextRole { Plain, Comment, InstructionData };

bool isXmlChar(unsigned long c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// Why `text`, element content given as markup text, cannot be read back as
// it was meant, or "": every "&" must start a character reference to a
// character XML allows ("&#N;", "&#xH;") or a reference to one of the five
// predefined entities or to a parsed entity the document declares
// ("&name;"). libxml2 would otherwise drop the rest of the text (after a
// bare "&"), keep a reference no parser reads back (an undeclared entity),
// or make a character the saver drops.
std::string contentRefusal(xmlDocPtr doc, std::string_view text) {
    for (size_t at = text.find('&'); at != std::string_view::npos; at = text.find('&', at + 1)) {
        size_t end = text.find(';', at + 1);
        std::string_view inside = text.substr(at + 1, end == std::string_view::npos ? end : end - at - 1);
        if (!inside.empty() && inside[0] == '#') {
            bool hex = inside.size() > 1 && inside[1] == 'x';
            std::string_view digits = inside.substr(hex ? 2 : 1);
            unsigned long value = 0;
            for (char c : digits) {
                int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                        : hex && std::isxdigit(static_cast<unsigned char>(c))
                            ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                            : -1;
                if (d < 0) return "the content holds a malformed character reference";
                value = std::min<unsigned long>(value * (hex ? 16 : 10) + static_cast<unsigned long>(d), 0x110000);
            }
            if (end == std::string_view::npos || digits.empty()) {
                return "the content holds a malformed character reference";
            }
            if (!isXmlChar(value)) return "the content refers to a character XML does not allow";
            at = end;
            continue;
        }
        std::string name(inside);
        if (end == std::string_view::npos || name.empty() || xmlValidateName(xc(name), 0) != 0) {
            return "the content holds an \"&\" that starts no reference (write it as &amp;)";
        }
        xmlEntityPtr entity = xmlGetDocEntity(doc, xc(name));
        if (!entity) return "the content refers to the entity \"" + name + "\", which the document does not declare";
        if (entity->etype == XML_EXTERNAL_GENERAL_UNPARSED_ENTITY) {
            return "the content refers to the unparsed entity \"" + name + "\"";
        }
        at = end;
    }
    return std::string();
}

// Can `text` (text, attribute value, element content, comment or instruction
// data) be stored? When it cannot, the reason goes to XMLERROR. Libxml2
// takes an int length, so no text may be longer.
bool acceptableText(const Call& call, std::string_view text, TextRole role) {
    text = asRead(text);
    const char* why = text.size() > static_cast<size_t>(INT32_MAX) ? "the text is longer than 2147483647 bytes"
                                                                     : badCharacters(text);
    if (!why && role == TextRole::Comment &&
        (text.find("--") != std::string_view::npos || (!text.empty() && text.back() == '-'))) {
        why = "a comment cannot hold \"--\" or end in \"-\"";
    }
    if (!why && role == TextRole::InstructionData && text.find("?>") != std::string_view::npos) {
        why = "processing-instruction data cannot hold \"?>\"";
    }
    if (why) note(call, why);
    return !why;
}

enum class NameRole { Element, Attribute, Target };

// Can `name` (as libxml2 will read it) name an element, attribute or
// instruction target? When it cannot, the reason goes to XMLERROR.
bool acceptableName(const Call& call, const std::string& name, NameRole role) {
    const char* why = nullptr;
    if (badCharacters(asRead(name)) || xmlValidateQName(xc(name), 0) != 0) {
        why = "the name is not an XML qualified name";
    } else if (role == NameRole::Target && xmlStrcasecmp(xc(name), BAD_CAST "xml") == 0) {
        why = "the target \"xml\" is reserved";
    }
    if (why) note(call, why);
    return !why;
}

// An attribute name read as xmlSetProp reads it when it makes one: a prefix
// declared in scope at `elem` (or "xml") puts the local part in that
// namespace; any other name is the whole name, in no namespace. `local`
// points into `name`.
struct AttributeName {
    xmlNsPtr ns;
    const xmlChar* local;
};
AttributeName attributeName(xmlNodePtr elem, const std::string& name) {
    int prefixLength = 0;
    if (const xmlChar* local = xmlSplitQName3(xc(name), &prefixLength)) {
        std::string prefix(name, 0, static_cast<size_t>(prefixLength));
        if (xmlNsPtr ns = xmlSearchNs(elem->doc, elem, xc(prefix))) return {ns, local};
    }
    return {nullptr, xc(name)};
}

// ---------------------------------------------------------------------------
// ID attributes. libxml2 finds an ID attribute's entry in its document's ID
// table by the attribute's value of the moment (runs of spaces made one, the
// ends trimmed) when it frees the attribute; an entry left under an old value
// would keep a freed attribute for XPath's id() to follow. So an edit of an
// ID attribute's value takes the entry out first, while the value is the old
// one, and enters the new value after. During the edit the attribute counts
// as no ID, because libxml2's own xmlSetProp enters the value untrimmed,
// under a key it never finds again.
class IdValueEdit {
public:
    IdValueEdit() = default;
    IdValueEdit(const IdValueEdit&) = delete;
    IdValueEdit& operator=(const IdValueEdit&) = delete;
    ~IdValueEdit() {
        for (xmlAttrPtr attr : held_) {
            if (attr) enter(attr);
        }
    }

    // The value of `node` is about to change; anything but an ID attribute
    // (null included) is passed over.
    void of(xmlNodePtr node) {
        if (xmlAttrPtr attr = takeOut(node)) held_[held_[0] ? 1 : 0] = attr;
    }
    // The value of `node` changes and the edit then frees it: its entry goes
    // now, and nothing is entered after.
    static void gone(xmlNodePtr node) { takeOut(node); }

private:
    // Takes the entry of an ID attribute out, while its value is the old
    // one. Returns the attribute, or null when `node` is no ID attribute.
    static xmlAttrPtr takeOut(xmlNodePtr node) {
        if (!node || node->type != XML_ATTRIBUTE_NODE) return nullptr;
        auto* attr = reinterpret_cast<xmlAttrPtr>(node);
        if (attr->atype != XML_ATTRIBUTE_ID) return nullptr;  // not an ID, or taken out already
        if (attr->doc) xmlRemoveID(attr->doc, attr);
        attr->atype = static_cast<xmlAttributeType>(0);
        return attr;
    }

    // Marks `attr` as an ID and enters its value, trimmed as libxml2 will
    // look it up; an empty value, or one another attribute holds, is not
    // entered.
    static void enter(xmlAttrPtr attr) noexcept {
        attr->atype = XML_ATTRIBUTE_ID;
        if (!attr->doc) return;
        XmlText value(xmlNodeListGetString(attr->doc, attr->children, 1));
        if (!value) return;
        xmlChar* out = value.get();
        for (const xmlChar* in = value.get(); *in;) {
            if (*in != ' ') {
                *out++ = *in++;
                continue;
            }
            while (*in == ' ') ++in;
            if (*in && out != value.get()) *out++ = ' ';
        }
        *out = 0;
        if (*value) xmlAddID(nullptr, attr->doc, value.get(), attr);
    }

    xmlAttrPtr held_[2] = {nullptr, nullptr};  // the value a node leaves and the one it joins
};

// The attribute whose value `node` is a part of, or null.
xmlNodePtr valueOwner(const xmlNode* node) {
    bool part = node->type != XML_ATTRIBUTE_NODE && node->parent && node->parent->type == XML_ATTRIBUTE_NODE;
    return part ? node->parent : nullptr;
}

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

// Why `node` cannot take the place of `given` (another node), or null.
// libxml2 would leave both where they are.
const char* unreplaceable(const xmlNode* given, const xmlNode* node) {
    if (!given->parent) return "a node in no tree (or a document) cannot be replaced";
    if ((given->type == XML_ATTRIBUTE_NODE) != (node->type == XML_ATTRIBUTE_NODE)) {
        return "attributes are replaced only by attributes";
    }
    if (!acceptsChild(given->parent, node)) return "the parent cannot hold a child of that kind";
    return nullptr;
}

// Why placing `node` by `where` relative to `given` would free something of
// a held tree or take a node out of one, or null. A held tree may have any
// of its nodes in use: none may be freed (a replaced node, an attribute's
// namesake) or leave for another tree, where it could be freed. That holds
// for a node of the document in no tree too: libxslt's temporary node
// inside xsl:attribute is one. `made`: the call made the node, and nobody
// else has it yet.
const char* heldRefusal(const xmlNode* given, const xmlNode* node, Where where, bool made) {
    bool stays = (where == Where::Replace && node == given) || (where == Where::Child && node->parent == given);
    if (!stays && !made) {
        if (const char* why = held(node)) return why;
    }
    if ((where == Where::Replace && node != given) || node->type == XML_ATTRIBUTE_NODE) {
        if (const char* why = held(given)) return why;
    }
    return nullptr;
}

// Why `node` cannot go to `where` relative to `given`, or null when it can
// (held trees aside: see heldRefusal). A node taking its own place stays
// where it is.
const char* refusal(const xmlNode* given, xmlNode* node, Where where) {
    if (where == Where::Replace && node != given) {
        if (const char* why = unreplaceable(given, node)) return why;
    }
    bool givenAttr = given->type == XML_ATTRIBUTE_NODE;
    bool nodeAttr = node->type == XML_ATTRIBUTE_NODE;
    switch (where) {
        case Where::Child:
            if (isAncestorOrSelf(node, given)) return "a node cannot be placed inside itself";
            if (!acceptsChild(given, node)) return "the node cannot hold a child of that kind";
            return node->parent == given ? nullptr : linkRefusal(given, node);
        case Where::After:
        case Where::Before:
            if (isAncestorOrSelf(node, given)) return "a node cannot be placed beside itself or inside itself";
            if (!given->parent) return "a node in no tree (or a document) has no siblings";
            if (givenAttr != nodeAttr) return "attributes are placed only beside attributes";
            if (!acceptsChild(given->parent, node)) return "the parent cannot hold a child of that kind";
            return linkRefusal(given->parent, node);
        case Where::Replace:
            if (node != given && isAncestorOrSelf(node, given)) return "a node cannot replace its own descendant";
            return node == given ? nullptr : linkRefusal(given->parent, node);
        case Where::Nowhere:
            return "unknown position";
    }
    return nullptr;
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
// now: `node`, or the text node it was merged into. Null: nothing was
// placed, and `why` says why (a subtree too deep for the place). The
// caller has checked `refusal`.
xmlNodePtr place(xmlNodePtr given, xmlNodePtr node, Where where, const char** why) {
    xmlDocPtr doc = given->doc;
    if (where == Where::Child && node->parent == given) return node;  // stays where it is
    if (where == Where::Replace && node == given) return node;
    Settler settler(node, doc, roomUnder(where == Where::Child ? given : given->parent));
    if (!settler.prepare()) {
        *why = tooDeep();
        return nullptr;
    }
    // Parts of attribute values: the value `node` leaves (which may lie in
    // the node being replaced, and go with it) and the one it joins.
    IdValueEdit ids;
    xmlNodePtr left = valueOwner(node);
    if (left && where == Where::Replace && isAncestorOrSelf(given, left)) {
        IdValueEdit::gone(left);
    } else {
        ids.of(left);
    }
    ids.of(where == Where::Child && given->type == XML_ATTRIBUTE_NODE ? given : valueOwner(given));
    xmlUnlinkNode(node);
    if (where == Where::Replace) {
        xmlReplaceNode(given, node);
        if (node->type == XML_ATTRIBUTE_NODE) dropNamesake(reinterpret_cast<xmlAttrPtr>(node));
        settler.finish();
        handles::settledUnder(node);
        freeUnlinked(given);
        return node;
    }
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
    if (holder == node) {
        settler.finish();
        handles::settledUnder(node);
    }
    return holder;
}

// `handleWhere` for a node made by this call: placed, or freed.
xmlNodePtr handleWhere(const Call& call, xmlNodePtr given, NodeOwner fresh, Where where) {
    if (const char* why = refusal(given, fresh.get(), where)) {
        note(call, why);
        return nullptr;
    }
    xmlNodePtr node = fresh.get();
    fresh.release();  // the tree owns it now, or libxml2 merged and freed it
    const char* why = nullptr;
    xmlNodePtr holder = place(given, node, where, &why);
    if (why) note(call, why);
    if (!holder && !node->parent && !node->next && !node->prev) xmlFreeNode(node);
    return holder;
}

// libxml2 makes no node, or one without the name or the text it was given,
// only when memory runs out: no success.
NodeOwner whole(xmlNodePtr made, bool named, bool withText) {
    NodeOwner node(made);
    if (!node || (named && !node->name) || (withText && !node->content)) throw std::bad_alloc();
    return node;
}

// A made node, placed by the position argument `positionIndex` or appended.
unsigned addMade(Call& call, xmlNodePtr given, NodeOwner fresh, size_t positionIndex) {
    Where where = positionAt(call, positionIndex);
    if (refusedAsHeld(call, heldRefusal(given, fresh.get(), where, true))) return RC_BADCALL;
    return handles::resultNode(call, handleWhere(call, given, std::move(fresh), where));
}

}  // namespace

unsigned long editsBegun() { return edits; }

namespace {

// A document that gets named nodes from the program (a built one) keeps
// their names in a dictionary of its own, as a parsed document does: one
// copy of each name, not one per node. Made at its first such node, so a
// document that never gets one (or first takes in a parsed tree, whose
// dictionary it then shares) has none; the names it holds already are its
// nodes' own and are freed as before.
void useDictionary(xmlDocPtr doc) {
    if (doc && !doc->dict) doc->dict = xmlDictCreate();  // none to be had: the names are copied
}

}  // namespace

// ---------------------------------------------------------------------------
// Adding and copying.

unsigned xmladdelement(Call& call) {
    xmlNodePtr given = editable(call, 0);
    if (!given) return RC_BADCALL;
    useDictionary(given->doc);
    std::string name = call.copy(1);
    std::string_view content = asRead(call.view(2));
    if (!acceptableName(call, name, NameRole::Element) || !acceptableText(call, content, TextRole::Plain)) {
        return call.zero();
    }
    // Content with a reference is markup, which libxml2 parses as it makes
    // the element (entities it names with it); any other is one text node.
    bool markup = content.find('&') != std::string_view::npos;
    if (markup) {
        std::string why = contentRefusal(given->doc, content);
        if (!why.empty()) {
            note(call, why.c_str());
            return call.zero();
        }
    }
    // Markup is parsed from a NUL-terminated copy; plain content is taken
    // with its length as it stands ("" stands for it in the checks).
    std::string keep;
    const xmlChar* text = !call.present(2) ? nullptr : markup ? xc(keep.assign(content)) : BAD_CAST "";
    // What making the element would link is checked before.
    Where where = call.present(3) ? positionAt(call, 3) : Where::Child;
    const xmlNode* parent = where == Where::Child ? given : where == Where::Nowhere ? nullptr : given->parent;
    if (const char* why = makingRefusal(given->doc, parent, text)) {
        note(call, why);
        return call.zero();
    }
    NodeOwner plain;
    if (text && !markup) {
        const auto* bytes = reinterpret_cast<const xmlChar*>(content.data() ? content.data() : "");
        plain = whole(xmlNewDocTextLen(given->doc, bytes, static_cast<int>(content.size())), false, true);
    }
    const xmlChar* parsed = markup ? text : nullptr;
    if (call.present(3)) {
        NodeOwner fresh = whole(xmlNewDocNode(given->doc, nullptr, xc(name), parsed), true, false);
        if (plain) xmlAddChild(fresh.get(), plain.release());
        return addMade(call, given, std::move(fresh), 3);
    }
    bool holdsElements = given->type == XML_ELEMENT_NODE || given->type == XML_DOCUMENT_FRAG_NODE ||
                         given->type == XML_DOCUMENT_NODE || given->type == XML_HTML_DOCUMENT_NODE;
    if (!holdsElements) {
        note(call, "the node cannot hold an element");
        return call.zero();
    }
    xmlNodePtr made = xmlNewChild(given, nullptr, xc(name), parsed);
    if (!made) throw std::bad_alloc();
    if (plain) xmlAddChild(made, plain.release());
    keepOutOfDefault(made);
    return handles::resultNode(call, made);
}

unsigned xmladdattribute(Call& call) {
    xmlNodePtr given = editable(call, 0);
    if (!given) return RC_BADCALL;
    useDictionary(given->doc);
    std::string name = call.copy(1), value = call.copy(2);
    if (!acceptableName(call, name, NameRole::Attribute) || !acceptableText(call, value, TextRole::Plain)) {
        return call.zero();
    }
    if (given->type != XML_ELEMENT_NODE) {
        note(call, "only elements hold attributes");
        return call.zero();
    }
    const xmlChar* newValue = call.count() == 3 ? xc(value) : nullptr;
    AttributeName qname = attributeName(given, name);
    xmlAttrPtr attr = xmlHasNsProp(given, qname.local, qname.ns ? qname.ns->href : nullptr);
    bool made = !attr || attr->type != XML_ATTRIBUTE_NODE;  // not there, or a default from the DTD
    if (!made && refusedAsHeld(call, given)) return RC_BADCALL;  // a new value frees the old one's text nodes
    // Made without a value, libxml2 enters no ID: the value goes in under
    // IdValueEdit like any other change.
    if (made) attr = xmlSetNsProp(given, qname.ns, qname.local, nullptr);
    if (!attr) return call.zero();
    {
        IdValueEdit ids;
        if (made && xmlIsID(given->doc, given, attr) == 1) attr->atype = XML_ATTRIBUTE_ID;
        ids.of(reinterpret_cast<xmlNodePtr>(attr));
        if (!made || newValue) xmlSetNsProp(given, qname.ns, qname.local, newValue);
    }
    return handles::resultNode(call, reinterpret_cast<xmlNodePtr>(attr));
}

unsigned xmladdtext(Call& call) {
    xmlNodePtr given = editable(call, 0);
    if (!given) return RC_BADCALL;
    std::string_view text = asRead(call.view(1));  // a NUL ends the text
    if (!acceptableText(call, text, TextRole::Plain)) return call.zero();
    NodeOwner fresh = whole(xmlNewTextLen(reinterpret_cast<const xmlChar*>(text.data()), static_cast<int>(text.size())),
                            false, text.data() != nullptr);
    return addMade(call, given, std::move(fresh), 2);
}

unsigned xmladdpi(Call& call) {
    xmlNodePtr given = editable(call, 0);
    if (!given) return RC_BADCALL;
    useDictionary(given->doc);
    std::string target = call.copy(1), content = call.copy(2);
    if (!acceptableName(call, target, NameRole::Target) ||
        !acceptableText(call, content, TextRole::InstructionData)) {
        return call.zero();
    }
    NodeOwner fresh = whole(xmlNewPI(xc(target), call.count() >= 3 ? xc(content) : nullptr), true, call.count() >= 3);
    return addMade(call, given, std::move(fresh), 3);
}

unsigned xmladdcomment(Call& call) {
    xmlNodePtr given = editable(call, 0);
    if (!given) return RC_BADCALL;
    std::string text = call.copy(1);
    if (!acceptableText(call, text, TextRole::Comment)) return call.zero();
    NodeOwner fresh = whole(xmlNewComment(xc(text)), false, true);
    return addMade(call, given, std::move(fresh), 2);
}

unsigned xmladdnode(Call& call) {
    xmlNodePtr given = editable(call, 0);
    if (!given) return RC_BADCALL;
    xmlNodePtr node = editable(call, 1, handles::Node);
    if (!node) return RC_BADCALL;
    if (node->type == XML_DTD_NODE) return call.refused(1, "is a DTD, which stays where it is");
    Where where = positionAt(call, 2);
    if (refusedAsHeld(call, heldRefusal(given, node, where, false))) return RC_BADCALL;
    if (const char* why = refusal(given, node, where)) {
        note(call, why);
        return call.zero();
    }
    const char* why = nullptr;
    xmlNodePtr holder = place(given, node, where, &why);
    if (why) note(call, why);
    // The node itself: its handle is the argument's, looked up already.
    if (holder == node) return call.text(call.view(1));
    return handles::resultNode(call, holder);
}

unsigned xmlcopynode(Call& call) {
    xmlNodePtr node = call.node(0, handles::AnyTreeNode);
    if (!node) return RC_BADCALL;
    if (node->type != XML_ATTRIBUTE_NODE) {
        // No document: the copy must not depend on the original's.
        xmlNodePtr copy = copyTree(node, nullptr);
        if (!copy) note(call, "a DTD or a declaration is not copied");
        return handles::resultNode(call, copy);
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
    xmlNodePtr elem = editable(call, 0);
    if (!elem) return RC_BADCALL;
    if (elem->type != XML_ELEMENT_NODE) return call.refused(0, "is not an element");
    if (const char* why = held(elem)) {
        note(call, why);
        return RC_BADCALL;
    }
    if (!elem->properties) return call.empty();
    if (call.count() == 1) {
        xmlAttrPtr list = elem->properties;
        elem->properties = nullptr;
        xmlFreePropList(list);
        return call.empty();
    }
    for (size_t i = 1; i < call.count(); ++i) {
        std::string name = call.copy(i);
        AttributeName qname = attributeName(elem, name);
        xmlUnsetNsProp(elem, qname.ns, qname.local);
    }
    return call.empty();
}

unsigned xmlremovecontent(Call& call) {
    bool acceptable = everyArgument(call, 0, [&call](size_t i) {
        xmlNodePtr node = editable(call, i);
        if (!node) return false;
        // A DTD's children are its declarations, which its tables hold too.
        if (node->type == XML_DTD_NODE) return call.refuse(i, "is a DTD, whose declarations stay");
        return !refusedAsHeld(call, node);
    });
    if (!acceptable) return RC_BADCALL;
    for (size_t i = 0; i < call.count(); ++i) {
        xmlNodePtr node = stillEditable(call, i);
        if (!node) continue;  // below an earlier argument: freed already
        if (!node->children || node->type == XML_ENTITY_REF_NODE) continue;
        IdValueEdit ids;
        ids.of(node);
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
        if (list) handles::freeSubtreeList(list);
    }
    return call.empty();
}

unsigned xmlremovenode(Call& call) {
    if (!everyArgument(call, 0, [&call](size_t i) {
            xmlNodePtr node = editable(call, i);
            return node && !refusedAsHeld(call, node);
        })) {
        return RC_BADCALL;
    }
    for (size_t i = 0; i < call.count(); ++i) {
        xmlNodePtr node = stillEditable(call, i);
        if (!node) continue;  // below an earlier argument: freed already
        if (isDocument(node)) {
            handles::freeDocument(reinterpret_cast<xmlDocPtr>(node));  // as XMLFREEDOC frees it
            continue;
        }
        IdValueEdit ids;
        ids.of(valueOwner(node));
        xmlUnlinkNode(node);
        freeUnlinked(node);
    }
    return call.empty();
}

namespace {
const FunctionRow rows[] = {
    {"XMLADDELEMENT", xmladdelement, 2, 4, 0b10},
    {"XMLADDATTRIBUTE", xmladdattribute, 2, 3, 0b10},
    {"XMLADDTEXT", xmladdtext, 2, 3, 0b10},
    {"XMLADDPI", xmladdpi, 2, 4, 0b10},
    {"XMLADDCOMMENT", xmladdcomment, 1, 3},
    {"XMLADDNODE", xmladdnode, 2, 3},
    {"XMLCOPYNODE", xmlcopynode, 1, 1},
    {"XMLREMOVEATTRIBUTE", xmlremoveattribute, 1, kAnyCount},
    {"XMLREMOVECONTENT", xmlremovecontent, 1, kAnyCount},
    {"XMLREMOVENODE", xmlremovenode, 1, kAnyCount},
};
}  // namespace
const FunctionRows xmlnodesFunctions{rows, std::size(rows)};

}  // namespace zq
