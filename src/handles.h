// handles.h - handle records and owners. Every library object REXX holds
// travels as a pointer-width handle recorded here; an argument is followed
// only when its record is alive and of a kind the function takes, so a
// stale or forged handle is refused, never dereferenced. Owners free what a
// call holds, whatever way it leaves.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include <libxml/tree.h>
#include <libxml/xmlmemory.h>
#include <libxml/xpath.h>

#include "call.h"

namespace zq {

// Handle records. A handle is the pointer's own bytes, so two handles of the
// same object compare equal in REXX. Every handle given out is recorded with
// its kind; an argument is followed only when it is recorded, alive and of a
// kind the function takes. The zero-filled handle is the "no object" handle.
namespace handles {

constexpr size_t kWidth = sizeof(void*);

enum Kind : unsigned {
    Document = 1u << 0,            // XML or HTML document node
    Node = 1u << 1,                // any other tree node
    Namespace = 1u << 2,           // namespace record from an XPath node set
    XPathObject = 1u << 3,
    XPathContext = 1u << 4,
    CompiledExpression = 1u << 5,  // handed out as "&" + pointer bytes
    Stylesheet = 1u << 6,
    Schema = 1u << 7,
    Reader = 1u << 8,              // a streaming reader over one source
    Grammar = 1u << 9,             // a RELAX NG, DTD or Schematron schema
    DormantContext = 1u << 10,     // an XPath context whose document was freed
    AnyTreeNode = Document | Node,
};

enum class State { Live, Null, Bad };

struct Found {
    State state;
    void* object;  // set when Live
    Kind kind;     // set when Live
    bool live() const { return state == State::Live; }
};

// Looks a handle argument up; `kinds` is the set of kinds the function takes.
// A string of the wrong length, an unknown or dead object, or a live one of
// another kind is Bad; the zero-filled handle is Null.
Found find(std::string_view arg, unsigned kinds);
// For compiled expressions: the argument must be "&" followed by the pointer.
Found findPrefixed(std::string_view arg, char prefix, unsigned kinds);

// Still recorded? Used inside one call before acting on a later argument
// that an earlier one may have freed.
bool alive(const void* object);
// The kind `object` is recorded under; 0 when it is not recorded.
Kind kindOf(const void* object);

// Records a tree node (or document, or DTD declaration) under the kind its
// type gives; null is ignored. Returns the handle bytes ("0" for null). A
// live object already recorded keeps its record and so its handle.
std::string recordNode(const xmlNode* node);
// Records any other object under `kind`; returns its handle bytes ("0" for
// null). Handles are only ever made here: never build one from a pointer.
std::string record(const void* object, Kind kind);
// The library frees an object that libxml2's node hook does not report.
void forget(const void* object);
// The record of `from` stands for `to`, of `kind`, from now on: its handle
// stays the same. `to` is not recorded.
void rebind(const void* from, const void* to, Kind kind);

// Writes a recorded node handle (or "0") as the call's result.
unsigned resultNode(Call& call, const xmlNode* node);
unsigned result(Call& call, const void* object, Kind kind);

// Calls `listener` for every document libxml2 frees, before the records
// into it die; at most once per listener however often it is added.
void addFreeListener(void (*listener)(const xmlNode*));

// Installs the node-free hook on the calling thread, once per thread
// (chaining any hook already there).
void installHooks();

// While one lives, libxml2 skips node callbacks altogether, when the only
// hook that could run is the library's own and the caller knows that no
// recorded node dies meanwhile (a parse, which makes nodes nobody has a
// handle of). Saves libxml2's look-up of the thread's hooks at every node
// made and freed. Calls are serialised, so no other call of the library can
// make or free nodes meanwhile.
class QuietNodes {
public:
    QuietNodes();
    ~QuietNodes();
    QuietNodes(const QuietNodes&) = delete;
    QuietNodes& operator=(const QuietNodes&) = delete;

private:
    bool paused_ = false;
};

// While one lives, the calling thread's QuietNodes (if any) lets node
// callbacks run again: the thread is about to let other threads' calls in
// (it waits on the network without the lock), and they must hear of every
// node freed. Made before the lock is let go, ended after it is back.
class QuietNodesLifted {
public:
    QuietNodesLifted();
    ~QuietNodesLifted();
    QuietNodesLifted(const QuietNodesLifted&) = delete;
    QuietNodesLifted& operator=(const QuietNodesLifted&) = delete;

private:
    bool lifted_ = false;
};

// Frees a document the library handed out, with its records; when none of
// its nodes is recorded, without node callbacks.
void freeDocument(xmlDocPtr doc);

// A subtree that `node` tops (an attribute with its value, or any node but
// a document) just took its place under a new parent: the new ancestors
// learn of the records it may hold.
void settledUnder(const xmlNode* node);
// Frees `node`, taken out of its tree, with everything below it (as
// xmlFreeNode does). When no node below it was ever recorded, its own
// record goes here and libxml2 frees the rest without node callbacks.
void freeSubtree(xmlNodePtr node);
// The same for a list of siblings, as xmlFreeNodeList frees it.
void freeSubtreeList(xmlNodePtr first);
// Number of live records; for tests.
size_t recordCount();

}  // namespace handles

// The owner of one object a call holds: frees it with `Free` unless it was
// released, as in Owner<xmlDoc, xmlFreeDoc>.
template <auto Free>
struct FreeWith {
    template <typename T>
    void operator()(T* object) const noexcept {
        Free(object);
    }
};
template <typename T, auto Free>
using Owner = std::unique_ptr<T, FreeWith<Free>>;

// xmlFree is a variable of libxml2's, no function a template can name.
inline void freeXmlMemory(void* memory) noexcept { xmlFree(memory); }
using XmlText = Owner<xmlChar, freeXmlMemory>;
using DocOwner = Owner<xmlDoc, xmlFreeDoc>;
using NodeOwner = Owner<xmlNode, xmlFreeNode>;
using XPathObjectOwner = Owner<xmlXPathObject, xmlXPathFreeObject>;

// Document nodes, of either parser.
inline bool isDocument(const xmlNode* node) {
    return node->type == XML_DOCUMENT_NODE || node->type == XML_HTML_DOCUMENT_NODE ||
           node->type == XML_DOCB_DOCUMENT_NODE;
}

// The nodes an element's content is made of: elements, text, CDATA
// sections, entity references, processing instructions and comments.
inline bool isContentNode(const xmlNode* node) {
    switch (node->type) {
        case XML_ELEMENT_NODE:
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
        case XML_ENTITY_REF_NODE:
        case XML_PI_NODE:
        case XML_COMMENT_NODE:
            return true;
        default:
            return false;
    }
}

// DTD declarations: tree nodes that their DTD's hash tables hold too, so
// they are never edited or freed on their own.
inline bool isDeclaration(const xmlNode* node) {
    switch (node->type) {
        case XML_ELEMENT_DECL:
        case XML_ATTRIBUTE_DECL:
        case XML_ENTITY_DECL:
        case XML_NOTATION_NODE:
            return true;
        default:
            return false;
    }
}


// The free functions' form: `check(i)` takes every argument from `from` on
// (or refuses the call, saying why) before `act(object)` runs on any; then
// each is looked up again among `kinds`, and one an earlier act freed (the
// same handle twice, a node of a document freed before it) is passed over.
template <typename Check, typename Act>
bool checkAllThenAct(const Call& call, size_t from, unsigned kinds, Check check, Act act) {
    if (!everyArgument(call, from, check)) return false;
    for (size_t i = from; i < call.count(); ++i) {
        handles::Found found = handles::find(call.view(i), kinds);
        if (found.live()) act(found.object);
    }
    return true;
}

}  // namespace zq
