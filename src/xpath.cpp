// xpath.cpp - XPath for REXX programs: contexts, compiled expressions,
// evaluation (XMLEVALEXPRESSION and XMLFINDNODE on one entry), node sets,
// the module's global context, and the XPATH subcommand environment.
//
// Contract: every context, compiled expression, XPath object and namespace
// item given out is recorded with its kind, and every handle argument is
// checked before anything is followed. The global context is never given
// out. Evaluations nest (a REXX function program run by an expression may
// evaluate again, in the same context too), so the module keeps a stack of
// the evaluations running: freeing a context, an expression or a document
// that one of them uses is an incorrect call, and a context gets its place
// back when a nested call has moved it.
//
// Nodes die under contexts and node sets: when a document is freed, every
// context pointing into it loses its node (it is not evaluated in until
// XMLSETCONTEXT points it at a live node); contexts are listed under their
// documents, so a free looks at its own alone, and one the program made
// gives its libxml2 context back at once, its handle then standing for a
// small record with its namespaces until XMLSETCONTEXT wakes it (Dormant).
// Every node set handed out
// loses the members in that document. Before tree editing, which may free
// any node, the sets handed out have their members recorded, so that a
// member freed since is known by its dead record and never followed, by us
// or by libxml2 when it frees the set. Namespace items are copies that
// libxml2 makes for a node set and frees with it; their records go with the
// set, and a copy goes before the element it was found on.
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <libxml/hash.h>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include "pins.h"
#include "xpath.h"
#include <iterator>

#include "zarquil.h"

namespace zq {
namespace {

// Made on first demand; freed only by XMLFREECONTEXT without arguments.
xmlXPathContextPtr gxpc = nullptr;

// Every live context the module made, the global one included, with the
// handle of the node it was pointed at (a removed node's address may be
// taken by a new node, and only the handle tells the two apart) and the
// document it is listed under, so that freeing a document looks only at
// its own contexts.
struct Known {
    std::string key;                 // the handle of its node
    const xmlDoc* listedUnder = nullptr;
    bool given = false;              // made by XMLNEWCONTEXT: the program's
};
std::unordered_map<xmlXPathContextPtr, Known>& contexts() {
    static std::unordered_map<xmlXPathContextPtr, Known> map;
    return map;
}
std::unordered_map<const xmlDoc*, std::unordered_set<xmlXPathContextPtr>>& contextsOf() {
    static std::unordered_map<const xmlDoc*, std::unordered_set<xmlXPathContextPtr>> byDocument;
    return byDocument;
}

// Takes `c` off the list of `doc`.
void offList(const xmlDoc* doc, xmlXPathContextPtr c) {
    auto listed = contextsOf().find(doc);
    if (listed == contextsOf().end()) return;
    listed->second.erase(c);
    if (listed->second.empty()) contextsOf().erase(listed);
}

// Lists `c` under the document it stands in now.
void list(xmlXPathContextPtr c, Known& known) {
    if (known.listedUnder == c->doc) return;
    if (c->doc) contextsOf()[c->doc].insert(c);  // may throw: still listed as before
    if (known.listedUnder) offList(known.listedUnder, c);
    known.listedUnder = c->doc;
}

void unlist(xmlXPathContextPtr c) {
    auto known = contexts().find(c);
    if (known == contexts().end() || !known->second.listedUnder) return;
    offList(known->second.listedUnder, c);
    known->second.listedUnder = nullptr;
}

// A context the program made whose document was freed keeps no libxml2
// context: its handle stands for this until XMLSETCONTEXT (or an
// evaluation with a node) wakes it, and keeps the namespaces it had.
struct Dormant {
    using Namespaces = std::vector<std::pair<std::string, std::string>>;  // prefix and URI
    std::unique_ptr<Namespaces> namespaces;
};

// Every XPath object handed to the REXX program and not yet freed, and
// whether its members are recorded (an "armed" set): a member whose record
// died since was freed, and is never handed out. Sets are armed when tree
// editing, which may free any node, is about to run; until then no member
// but those of freed documents (which leave their sets) can have died.
// An armed set keeps the handle of each member and of a namespace item's
// element, place by place: a freed node's address may be taken by a new
// node, and only the handle tells the two apart.
struct Given {
    bool armed;
    std::string keys;  // per place: the member's handle, then its element's (or zeros)
};
std::unordered_map<xmlXPathObjectPtr, Given>& given() {
    static std::unordered_map<xmlXPathObjectPtr, Given> objects;
    return objects;
}
// The node sets in given() not armed yet: arming looks at these alone, not
// at every set the program holds.
std::unordered_set<xmlXPathObjectPtr>& unarmed() {
    static std::unordered_set<xmlXPathObjectPtr> sets;
    return sets;
}

// The evaluations running now, innermost last. Each keeps the REXX
// variables it has read: while it runs, the program whose variables they
// are is waiting for it, so they cannot change (a REXX function program
// has variables of its own, and its evaluations their own frames).
struct Running {
    xmlXPathContextPtr context;
    xmlXPathCompExprPtr compiled;
    std::vector<std::pair<std::string, std::string>> variables;
};
std::vector<Running>& running() {
    static std::vector<Running> stack;
    return stack;
}

bool contextInUse(const xmlXPathContext* c) {
    for (const Running& r : running()) {
        if (r.context == c) return true;
    }
    return false;
}

bool expressionInUse(const xmlXPathCompExpr* comp) {
    for (const Running& r : running()) {
        if (r.compiled == comp) return true;
    }
    return false;
}

// The text of every compiled expression given out. libxml2 keeps in a
// compiled expression the functions it resolved at its first evaluation
// (and their namespace URIs); in a transformation's context those are
// libxslt's and the stylesheet's, which die with the run. There the
// expression runs as a copy compiled for the one evaluation.
std::unordered_map<const xmlXPathCompExpr*, std::string>& compiledTexts() {
    static std::unordered_map<const xmlXPathCompExpr*, std::string> texts;
    return texts;
}

bool transformationContext(const xmlXPathContext* c) { return c->extra != nullptr; }

xmlXPathObjectPtr evaluateCompiled(xmlXPathCompExprPtr comp, xmlXPathContextPtr c) {
    if (!transformationContext(c)) return xmlXPathCompiledEval(comp, c);
    auto known = compiledTexts().find(comp);
    if (known == compiledTexts().end()) return nullptr;
    xmlXPathCompExprPtr copy = xmlXPathCompile(xc(known->second));
    if (!copy) return nullptr;
    xmlXPathObjectPtr result = xmlXPathCompiledEval(copy, c);
    xmlXPathFreeCompExpr(copy);
    return result;
}

void freeContext(xmlXPathContextPtr c) {
    unlist(c);
    contexts().erase(c);
    handles::forget(c);
    if (c == gxpc) gxpc = nullptr;
    xmlXPathFreeContext(c);
}

// Points a context at a node and the node's document.
void pointAt(xmlXPathContextPtr c, xmlNodePtr node) {
    std::string key = handles::recordNode(node);
    Known& known = contexts()[c];
    known.key = std::move(key);
    c->doc = node->doc;
    c->node = node;
    list(c, known);
}

// Each namespace argument from `from` on: "prefix=URI"; without "=" nothing.
// `visit` gets the prefix and the URI, as libxml2 reads them.
template <typename Visit>
bool eachNamespace(const Call& call, size_t from, Visit visit) {
    for (size_t i = from; i < call.count(); ++i) {
        std::string arg = call.copy(i);
        size_t eq = arg.find('=');
        if (eq == std::string::npos) continue;
        arg[eq] = '\0';
        if (!visit(xc(arg), xc(arg) + eq + 1)) return false;
    }
    return true;
}

const xmlChar* boundUri(xmlXPathContextPtr c, const xmlChar* prefix) {
    return c->nsHash ? static_cast<const xmlChar*>(xmlHashLookup(c->nsHash, prefix)) : nullptr;
}

void registerNamespaces(xmlXPathContextPtr c, const Call& call, size_t from) {
    eachNamespace(call, from, [c](const xmlChar* prefix, const xmlChar* uri) {
        if (!*prefix) return true;  // libxml2 takes no empty prefix
        // Registering again frees the URI a running evaluation may hold.
        const xmlChar* bound = boundUri(c, prefix);
        if (bound && xmlStrEqual(bound, uri)) return true;
        // What xmlXPathRegisterNs does, but a failure is told and loses no
        // copy; without memory for the key the hash keeps an entry no
        // look-up finds.
        if (!c->nsHash) c->nsHash = xmlHashCreate(10);
        XmlText copy(xmlStrdup(uri));
        if (!c->nsHash || !copy || xmlHashUpdateEntry(c->nsHash, prefix, copy.get(), xmlHashDefaultDeallocator) != 0)
            throw std::bad_alloc();
        copy.release();
        if (!xmlXPathNsLookup(c, prefix)) throw std::bad_alloc();
        return true;
    });
}

// A running evaluation holds the URIs its prefixes were bound to when it
// looked them up: while one runs in `c`, no prefix of it is bound anew.
bool namespacesFit(xmlXPathContextPtr c, const Call& call, size_t from) {
    if (!contextInUse(c)) return true;
    return eachNamespace(call, from, [c](const xmlChar* prefix, const xmlChar* uri) {
        const xmlChar* bound = boundUri(c, prefix);
        if (!bound || xmlStrEqual(bound, uri)) return true;
        rxErrorFn(nullptr, "XMLSETCONTEXT: prefix %s is in use by a running XPath evaluation\n",
                  reinterpret_cast<const char*>(prefix));
        return false;
    });
}

// The global context, made for `node` when there is none yet. Null when
// libxml2 cannot make it.
xmlXPathContextPtr globalFor(xmlNodePtr node) {
    if (!gxpc) {
        xmlXPathContextPtr c = xmlXPathNewContext(node->doc);
        if (!c) return nullptr;
        xmlXPathRegisterVariableLookup(c, xpath::lookup_var, nullptr);
        xmlXPathRegisterFuncLookup(c, xpath::lookup_func, c);
        try {
            contexts().emplace(c, Known{});
        } catch (...) {
            xmlXPathFreeContext(c);
            throw;
        }
        gxpc = c;
    }
    pointAt(gxpc, node);
    return gxpc;
}

// The nodes running evaluations are visiting while they call REXX code.
std::vector<const xmlNode*>& visited() {
    static std::vector<const xmlNode*> nodes;
    return nodes;
}

bool beingVisited(const xmlNode* node) {
    for (const xmlNode* n : visited()) {
        if (n == node) return true;
    }
    return false;
}

// Said of a context whose document was freed, dormant or not.
constexpr const char* kNoNode = "XPath context has no node: its document was freed\n";

// A context whose document was freed has no node; one whose node was
// removed from its tree is not recorded any more. A node an outer
// evaluation is visiting is live (its document cannot be cut meanwhile).
bool fitForEvaluation(const xmlXPathContext* c) {
    if (!c->node || !c->doc) {
        rxErrorFn(nullptr, "%s", kNoNode);
        return false;
    }
    auto known = contexts().find(const_cast<xmlXPathContextPtr>(c));
    bool pointed = false;
    if (known != contexts().end() && known->second.key.size() == handles::kWidth) {
        handles::Found found = handles::find(known->second.key, handles::AnyTreeNode);
        pointed = found.live() && found.object == c->node;
    }
    if (!pointed && !beingVisited(c->node)) {
        rxErrorFn(nullptr, "XPath context node was freed\n");
        return false;
    }
    return true;
}

// Evaluates `comp` (or `text`) in `c`; null when the evaluation fails. The
// context is back where it was afterwards.
xmlXPathObjectPtr evaluate(xmlXPathContextPtr c, xmlXPathCompExprPtr comp, const xmlChar* text) {
    if (!c || !fitForEvaluation(c)) return nullptr;
    auto& stack = running();
    pins::Evaluation pin(c->doc);
    stack.push_back(Running{c, comp, {}});
    struct Pop {
        std::vector<Running>& stack;
        ~Pop() { stack.pop_back(); }
    } pop{stack};
    xpath::Place place(c);
    std::string pointedAt = contexts()[c].key;  // a nested call may point the context elsewhere
    xmlResetError(&c->lastError);
    xmlXPathObjectPtr result = comp ? evaluateCompiled(comp, c) : xmlXPathEval(text, c);
    place.restore(c);
    Known& known = contexts()[c];
    known.key = std::move(pointedAt);
    list(c, known);
    // libxml2 tells a context without an error handler of no memory only in
    // the context's last error, not through the generic error function.
    if (!result && c->lastError.code == XML_ERR_NO_MEMORY) rxErrorFn(nullptr, "XPath: out of memory\n");
    return result;
}


// The XPath string value of an object.
std::string stringValue(xmlXPathObjectPtr object) {
    XmlText text(xmlXPathCastToString(object));
    if (!text) throw std::bad_alloc();
    return std::string(sv(text.get()));
}

// A context node is any tree node, the document included. Namespace items
// are no tree nodes and have no document.
constexpr unsigned kContextNode = handles::AnyTreeNode;

// A namespace item is libxml2's copy of a declaration; its `next` is the
// element it was found on, which libxml2 reads when it frees the copy with
// its set. A copy must therefore go before that element does.
xmlNodePtr ownerOf(const xmlNode* item) {
    return reinterpret_cast<xmlNodePtr>(reinterpret_cast<const xmlNs*>(item)->next);
}
// Frees a copy without reading its element (what libxml2 would free).
void freeItem(xmlNodePtr item) {
    auto* ns = reinterpret_cast<xmlNsPtr>(item);
    handles::forget(ns);
    xmlFree(const_cast<xmlChar*>(ns->href));
    xmlFree(const_cast<xmlChar*>(ns->prefix));
    xmlFree(ns);
}
bool isItem(const xmlNode* member) { return member->type == XML_NAMESPACE_DECL; }

// Notes the handles of the members of `set` from place `from` on.
void noteMembers(xmlNodeSetPtr set, int from, std::string& keys) {
    static const std::string none(handles::kWidth, '\0');
    for (int i = from; set && i < set->nodeNr; ++i) {
        xmlNodePtr member = set->nodeTab[i];
        if (!member) {
            keys += none;
            keys += none;
        } else if (isItem(member)) {
            keys += handles::record(member, handles::Namespace);
            keys += ownerOf(member) ? handles::recordNode(ownerOf(member)) : none;
        } else {
            keys += handles::recordNode(member);
            keys += none;
        }
    }
}

// Is the node at place `i` of an armed set (`part` 0) or its element
// (`part` 1) still the one recorded when it joined?
bool stillThere(const std::string& keys, int i, int part, const xmlNode* node) {
    size_t at = (2 * static_cast<size_t>(i) + part) * handles::kWidth;
    if (at + handles::kWidth > keys.size()) return false;
    handles::Found found = handles::find(std::string_view(keys).substr(at, handles::kWidth),
                                         handles::AnyTreeNode | handles::Namespace);
    return found.live() && found.object == node;
}

// An armed set's members whose records died since it was armed were freed,
// and so were the elements of items whose element's record died: their
// places are cleared (libxml2 skips empty places) without reading them.
void settle(xmlXPathObjectPtr object, const Given& entry) {
    if (!entry.armed || object->type != XPATH_NODESET || !object->nodesetval) return;
    xmlNodeSetPtr set = object->nodesetval;
    for (int i = 0; i < set->nodeNr; ++i) {
        xmlNodePtr member = set->nodeTab[i];
        if (!member) continue;
        if (!stillThere(entry.keys, i, 0, member)) {
            set->nodeTab[i] = nullptr;
        } else if (isItem(member) && ownerOf(member) && !stillThere(entry.keys, i, 1, ownerOf(member))) {
            // Its element, recorded when the set was armed, was freed.
            freeItem(member);
            set->nodeTab[i] = nullptr;
        }
    }
}

// Removes from `set` the members that belong to `doc`, and the items found
// on its elements (freed: they are the set's own); an armed set's `keys`
// stay in step.
void dropMembersOf(xmlNodeSetPtr set, const xmlNode* doc, Given& entry) {
    if (!set) return;
    constexpr size_t kPlace = 2 * handles::kWidth;
    int kept = 0;
    for (int i = 0; i < set->nodeNr; ++i) {
        xmlNodePtr member = set->nodeTab[i];
        if (member) {
            if (!isItem(member)) {
                if (reinterpret_cast<const xmlNode*>(member->doc) == doc) continue;
            } else if (xmlNodePtr owner = ownerOf(member)) {
                // An item whose `next` is another declaration is no copy.
                if (owner->type != XML_NAMESPACE_DECL && reinterpret_cast<const xmlNode*>(owner->doc) == doc) {
                    freeItem(member);
                    continue;
                }
            }
        }
        if (entry.armed && static_cast<size_t>(i + 1) * kPlace <= entry.keys.size()) {
            if (kept != i) std::memcpy(&entry.keys[kept * kPlace], &entry.keys[i * kPlace], kPlace);
        }
        set->nodeTab[kept++] = member;
    }
    set->nodeNr = kept;
    if (entry.armed && entry.keys.size() > kept * kPlace) entry.keys.resize(kept * kPlace);
}

// The program's context `c`, whose document was freed, gives its libxml2
// context back; its handle stands for what is kept (see Dormant).
void goDormant(xmlXPathContextPtr c) {
    auto dormant = std::make_unique<Dormant>();
    if (c->nsHash) {
        // The copies are made inside libxml2's scan, which nothing may
        // throw through: a failure is noted and thrown after it.
        struct Scan {
            Dormant::Namespaces kept;
            bool failed = false;
        } scan;
        xmlHashScan(c->nsHash, [](void* uri, void* data, const xmlChar* prefix) {
            auto* into = static_cast<Scan*>(data);
            try {
                into->kept.emplace_back(std::string(sv(prefix)), std::string(sv(static_cast<const xmlChar*>(uri))));
            } catch (...) {
                into->failed = true;
            }
        }, &scan);
        if (scan.failed) throw std::bad_alloc();
        if (!scan.kept.empty()) dormant->namespaces = std::make_unique<Dormant::Namespaces>(std::move(scan.kept));
    }
    handles::rebind(c, dormant.get(), handles::DormantContext);
    dormant.release();  // its record's now, freed with the handle (XMLFREECONTEXT)
    contexts().erase(c);
    xmlXPathFreeContext(c);
}

void documentFreed(const xmlNode* doc) {
    auto listed = contextsOf().find(reinterpret_cast<const xmlDoc*>(doc));
    if (listed != contextsOf().end()) {
        std::unordered_set<xmlXPathContextPtr> standing = std::move(listed->second);
        contextsOf().erase(listed);
        for (xmlXPathContextPtr c : standing) {
            auto known = contexts().find(c);
            if (known != contexts().end()) known->second.listedUnder = nullptr;
            if (reinterpret_cast<const xmlNode*>(c->doc) != doc && c->node != doc) continue;
            c->doc = nullptr;
            c->node = nullptr;
            bool dormant = known != contexts().end() && known->second.given && !contextInUse(c);
            if (dormant) {
                try {
                    goDormant(c);
                } catch (...) {
                    // No memory for the small record: the context stays whole.
                }
            }
        }
    }
    for (auto& entry : given()) {
        if (entry.first->type != XPATH_NODESET) continue;
        settle(entry.first, entry.second);
        dropMembersOf(entry.first->nodesetval, doc, entry.second);
    }
}

bool listening = false;

}  // namespace

namespace xpath {

bool isGlobal(const xmlXPathContext* context) { return context && context == gxpc; }

Visiting::Visiting(const xmlNode* node) { visited().push_back(node); }
Visiting::~Visiting() { visited().pop_back(); }

std::string giveObject(xmlXPathObjectPtr object) {
    // While a transformation runs, libxslt frees nodes of its own (a
    // variable's tree at the end of its scope): a set given out meanwhile
    // notes its members at once.
    bool armed = object->type != XPATH_NODESET || pins::transforming();
    std::string keys;
    if (object->type == XPATH_NODESET && armed) noteMembers(object->nodesetval, 0, keys);
    given().emplace(object, Given{armed, std::move(keys)});
    try {
        if (!armed) unarmed().insert(object);
        return handles::record(object, handles::XPathObject);
    } catch (...) {
        given().erase(object);
        unarmed().erase(object);
        throw;
    }
}

const std::string& variable(std::string_view name) {
    auto& stack = running();
    if (stack.empty()) {
        // Not from an evaluation of ours: read it afresh every time.
        static std::string value;
        rexx::fetchVariable(name, value);
        return value;
    }
    auto& seen = stack.back().variables;
    for (const auto& known : seen) {
        if (known.first == name) return known.second;
    }
    std::string value;
    rexx::fetchVariable(name, value);  // no value: stays empty
    seen.emplace_back(std::string(name), std::move(value));
    return seen.back().second;
}

}  // namespace xpath

xmlXPathObjectPtr takeXPathObject(void* object) {
    auto* o = static_cast<xmlXPathObjectPtr>(object);
    auto it = given().find(o);
    if (it != given().end()) {
        settle(o, it->second);
        if (!it->second.armed) unarmed().erase(o);
        given().erase(it);
    }
    handles::forget(o);
    if (o->type == XPATH_NODESET && o->nodesetval) {
        xmlNodeSetPtr set = o->nodesetval;
        for (int i = 0; i < set->nodeNr; ++i) {
            if (set->nodeTab[i] && set->nodeTab[i]->type == XML_NAMESPACE_DECL) handles::forget(set->nodeTab[i]);
        }
    }
    return o;
}

// The lent context is in use as a running evaluation's is; its node is
// visited like the node of an evaluation calling a REXX function program.
std::string giveXPathObject(xmlXPathObjectPtr object) { return xpath::giveObject(object); }

LentContext::LentContext(xmlXPathContextPtr context, xmlNodePtr at)
    : context_(context), recorded_(!handles::alive(context)), place_(context) {
    handle_ = handles::record(context, handles::XPathContext);
    if (at) {
        context->node = at;
        // A namespace item has no document field: the context keeps its own.
        if (at->type != XML_NAMESPACE_DECL) context->doc = at->doc;
    }
    try {
        running().push_back(Running{context, nullptr, {}});
        try {
            pins::evaluationStarts(context->doc);
            standsIn_ = context->doc;
            try {
                visited().push_back(context->node);
            } catch (...) {
                pins::evaluationEnds(standsIn_);
                throw;
            }
        } catch (...) {
            running().pop_back();
            throw;
        }
    } catch (...) {
        if (recorded_) handles::forget(context);
        place_.restore(context);
        throw;
    }
}

LentContext::~LentContext() {
    visited().pop_back();
    pins::evaluationEnds(standsIn_);
    running().pop_back();
    if (recorded_) {
        // Evaluations in it noted where it was pointed; it is not ours to keep.
        unlist(context_);
        contexts().erase(context_);
        handles::forget(context_);
    }
    place_.restore(context_);
}

void armNodeSets() {
    auto& pending = unarmed();
    while (!pending.empty()) {
        xmlXPathObjectPtr object = *pending.begin();
        auto entry = given().find(object);
        if (entry != given().end()) {
            std::string keys;
            noteMembers(object->nodesetval, 0, keys);
            entry->second.keys = std::move(keys);
            entry->second.armed = true;
        }
        pending.erase(pending.begin());
    }
}

void freeXPathObject(void* object) { xmlXPathFreeObject(takeXPathObject(object)); }

// ---------------------------------------------------------------------------
// Contexts and compiled expressions.

namespace {

// A new libxml2 context for a dormant one, standing on `node`: its handle
// is the dormant one's, and it gets the namespaces that one kept.
xmlXPathContextPtr wake(Dormant* dormant, xmlNodePtr node) {
    xmlXPathContextPtr c = xmlXPathNewContext(node->doc);
    if (!c) throw std::bad_alloc();
    try {
        xmlXPathRegisterVariableLookup(c, xpath::lookup_var, nullptr);
        if (dormant->namespaces) {
            for (const auto& [prefix, uri] : *dormant->namespaces) {
                if (xmlXPathRegisterNs(c, xc(prefix), xc(uri)) != 0) throw std::bad_alloc();
            }
        }
        contexts().emplace(c, Known{std::string(), nullptr, true});
        pointAt(c, node);
    } catch (...) {
        freeContext(c);
        throw;
    }
    handles::rebind(dormant, c, handles::XPathContext);
    std::unique_ptr<Dormant> gone(dormant);
    return c;
}

// The context argument `i`: a live one, or a dormant one woken at `node`
// when one is given. Null after a refusal, or with `dormant` set when it
// stays dormant.
xmlXPathContextPtr contextArgument(const Call& call, size_t i, xmlNodePtr node, bool* dormant) {
    *dormant = false;
    void* object = call.object(i, handles::XPathContext | handles::DormantContext, "XPath context");
    if (!object) return nullptr;
    if (handles::kindOf(object) != handles::DormantContext) return static_cast<xmlXPathContextPtr>(object);
    if (node) return wake(static_cast<Dormant*>(object), node);
    *dormant = true;
    return nullptr;
}

}  // namespace

unsigned xmlnewcontext(Call& call) {
    xmlNodePtr node = call.node(0, kContextNode);
    if (!node) return RC_BADCALL;
    xmlXPathContextPtr c = xmlXPathNewContext(node->doc);
    if (!c) return call.zero();
    std::string handle;
    try {
        handle = handles::record(c, handles::XPathContext);
        contexts().emplace(c, Known{std::string(), nullptr, true});
        pointAt(c, node);
        xmlXPathRegisterVariableLookup(c, xpath::lookup_var, nullptr);
        registerNamespaces(c, call, 1);
    } catch (...) {
        freeContext(c);
        throw;
    }
    return call.text(handle);
}

unsigned xmlsetcontext(Call& call) {
    xmlNodePtr node = call.node(1, kContextNode);
    if (!node) return RC_BADCALL;
    xmlXPathContextPtr c = nullptr;
    if (call.view(0).empty()) {
        if (gxpc && !namespacesFit(gxpc, call, 2)) return RC_BADCALL;
        c = globalFor(node);
        if (!c) return call.zero();
    } else {
        bool dormant;
        c = contextArgument(call, 0, node, &dormant);
        if (!c) return RC_BADCALL;
        if (!namespacesFit(c, call, 2)) return RC_BADCALL;
        pointAt(c, node);
    }
    registerNamespaces(c, call, 2);
    return call.flag(true);
}

unsigned xmlfreecontext(Call& call) {
    if (call.count() == 0) {
        if (gxpc) {
            if (contextInUse(gxpc)) {
                rxErrorFn(nullptr, "%s: the global context is in use by a running evaluation\n", call.name());
                return RC_BADCALL;
            }
            freeContext(gxpc);
        }
        return call.empty();
    }
    constexpr unsigned kinds = handles::XPathContext | handles::DormantContext;
    auto check = [&](size_t i) {
        void* c = call.object(i, kinds, "XPath context");
        if (c && handles::kindOf(c) == handles::XPathContext && contextInUse(static_cast<xmlXPathContextPtr>(c)))
            return call.refuse(i, "is a context in use by a running evaluation");
        return c != nullptr;
    };
    auto free = [](void* c) {
        if (handles::kindOf(c) == handles::DormantContext) {
            handles::forget(c);
            std::unique_ptr<Dormant> gone(static_cast<Dormant*>(c));
            return;
        }
        freeContext(static_cast<xmlXPathContextPtr>(c));
    };
    if (!checkAllThenAct(call, 0, kinds, check, free)) return RC_BADCALL;
    return call.empty();
}

unsigned xmlcompileexpression(Call& call) {
    std::string text = call.copy(0);
    xmlXPathCompExprPtr comp = xmlXPathCompile(xc(text));
    if (!comp) return call.zero();
    std::string handle;
    try {
        handle = "&" + handles::record(comp, handles::CompiledExpression);
        compiledTexts().emplace(comp, std::move(text));
    } catch (...) {
        compiledTexts().erase(comp);
        handles::forget(comp);
        xmlXPathFreeCompExpr(comp);
        throw;
    }
    return call.text(handle);
}

unsigned xmlfreeexpression(Call& call) {
    bool ok = everyArgument(call, 0, [&](size_t i) {
        xmlXPathCompExprPtr comp = call.expression(i);
        if (comp && expressionInUse(comp)) return call.refuse(i, "is an expression a running evaluation uses");
        return comp != nullptr;
    });
    if (!ok) return RC_BADCALL;
    for (size_t i = 0; i < call.count(); ++i) {
        auto found = handles::findPrefixed(call.view(i), '&', handles::CompiledExpression);
        if (!found.live()) continue;  // named twice
        handles::forget(found.object);
        compiledTexts().erase(static_cast<xmlXPathCompExprPtr>(found.object));
        xmlXPathFreeCompExpr(static_cast<xmlXPathCompExprPtr>(found.object));
    }
    return call.zero();
}

// ---------------------------------------------------------------------------
// Evaluation and node sets.

namespace {

// The evaluation that the `n` arguments from `first` on ask for
// (expression, [node], [context]): false after a refusal; else `result` is
// the value, null when the evaluation failed (libxml2 said why).
bool evaluateArguments(Call& call, size_t first, size_t n, XPathObjectOwner& result) {
    if (n == 1 && !gxpc) return call.refuse(first + 1, "is omitted and there is no global context yet");

    xmlXPathCompExprPtr comp = nullptr;
    std::string_view expr = call.view(first);
    if (expr.size() == handles::kWidth + 1 && expr[0] == '&') {
        comp = call.expression(first);
        if (!comp) return false;
    }
    xmlNodePtr node = nullptr;
    if (n >= 2 && !(call.view(first + 1).empty() && n == 3)) {
        node = call.node(first + 1, kContextNode);
        if (!node) return false;
    }
    xmlXPathContextPtr c = gxpc;
    if (n == 3) {
        bool dormant;
        c = contextArgument(call, first + 2, node, &dormant);
        if (dormant) {
            rxErrorFn(nullptr, "%s", kNoNode);
            return true;  // the failure answer, as for any context unfit for evaluation
        }
        if (!c) return false;
    }

    if (node) {
        if (c == gxpc) {
            c = globalFor(node);
        } else {
            pointAt(c, node);
        }
    }
    std::string text;
    if (!comp) text = call.copy(first);
    result.reset(evaluate(c, comp, xc(text)));
    return true;
}

// XMLEVALEXPRESSION gives the value as a string, XMLFINDNODE a node set.
unsigned evaluateCall(Call& call, bool valueMode) {
    XPathObjectOwner result;
    if (!evaluateArguments(call, 0, call.count(), result)) return RC_BADCALL;
    if (!result) return valueMode ? call.empty() : call.zero();
    if (valueMode) return call.text(stringValue(result.get()));
    if (result->type != XPATH_NODESET) return call.zero();
    std::string handle = xpath::giveObject(result.get());
    result.release();
    return call.text(handle);
}

}  // namespace

unsigned xmlevalexpression(Call& call) { return evaluateCall(call, true); }
unsigned xmlfindnode(Call& call) { return evaluateCall(call, false); }

namespace {

// The node set of a live XPath object; null when it holds none.
xmlXPathObjectPtr nodeSetOf(xmlXPathObjectPtr object) { return object->type == XPATH_NODESET ? object : nullptr; }

}  // namespace

unsigned xmlnodesetcount(Call& call) {
    xmlXPathObjectPtr object = call.xpathObject(0);
    if (!object) return RC_BADCALL;
    xmlXPathObjectPtr set = nodeSetOf(object);
    if (!set) return call.zero();
    return call.number(set->nodesetval ? set->nodesetval->nodeNr : 0);
}

unsigned xmlnodesetitem(Call& call) {
    xmlXPathObjectPtr object = call.xpathObject(0);
    if (!object) return RC_BADCALL;
    xmlXPathObjectPtr set = nodeSetOf(object);
    std::string position = call.copy(1);
    long at = std::strtol(position.c_str(), nullptr, 10);  // as atoi reads it, without overflow
    if (!set || !set->nodesetval || at < 1 || at > set->nodesetval->nodeNr) return call.zero();
    xmlNodePtr member = set->nodesetval->nodeTab[at - 1];
    auto it = given().find(set);
    bool armed = it != given().end() && it->second.armed;
    int place = static_cast<int>(at - 1);
    if (!member || (armed && !stillThere(it->second.keys, place, 0, member))) {
        return call.zero();  // freed by an edit since
    }
    if (!isItem(member)) return handles::resultNode(call, member);
    // An item outlives its element, but XMLNODESETADD copies it from there:
    // the element's record tells whether it is still to be had.
    xmlNodePtr owner = ownerOf(member);
    if (owner && (!armed || stillThere(it->second.keys, place, 1, owner))) handles::recordNode(owner);
    return handles::result(call, member, handles::Namespace);
}

unsigned xmlnodesetadd(Call& call) {
    // libxml2 copies a namespace item for the set from its element: an item
    // whose element was freed since is no node to add.
    bool ok = everyArgument(call, 1, [&](size_t i) {
        auto found = handles::find(call.view(i), handles::AnyTreeNode | handles::Namespace);
        if (!found.live()) return call.refuse(i, "is not a live node");
        auto* member = static_cast<const xmlNode*>(found.object);
        if (found.kind != handles::Namespace || !isItem(member)) return true;
        xmlNodePtr owner = ownerOf(member);
        return !owner || handles::alive(owner) || call.refuse(i, "is a namespace whose element was freed");
    });
    if (!ok) return RC_BADCALL;
    xmlXPathObjectPtr set = nullptr;
    bool fresh = call.count() == 0 || call.view(0).empty();
    if (!fresh) {
        xmlXPathObjectPtr object = call.xpathObject(0);
        if (!object) return RC_BADCALL;
        set = nodeSetOf(object);
    }
    auto node = [&](size_t i) {
        return static_cast<xmlNodePtr>(handles::find(call.view(i), handles::AnyTreeNode | handles::Namespace).object);
    };
    // libxml2 leaves a member out when it has no memory for it and says so
    // only in its return value: a set short of a member is no success. It
    // also leaves out a node whose address a member has, but a dead member
    // of an armed set keeps the address of freed memory that a new node may
    // have taken: for such a set the duplicate check is made here, by the
    // members' handles.
    const std::string* armedKeys = nullptr;
    int before = 0;  // members of the set before this call
    auto addAll = [&](xmlNodeSetPtr members) {
        for (size_t i = 1; i < call.count(); ++i) {
            xmlNodePtr candidate = node(i);
            if (!armedKeys) {
                if (xmlXPathNodeSetAdd(members, candidate) < 0) throw std::bad_alloc();
                continue;
            }
            bool present = false;
            for (int m = 0; m < members->nodeNr && !present; ++m) {
                present = members->nodeTab[m] == candidate && (m >= before || stillThere(*armedKeys, m, 0, candidate));
            }
            if (!present && xmlXPathNodeSetAddUnique(members, candidate) < 0) throw std::bad_alloc();
        }
    };
    std::string handle;
    if (fresh) {
        XPathObjectOwner made(xmlXPathNewNodeSet(nullptr));
        if (!made) return call.zero();
        if (!made->nodesetval) throw std::bad_alloc();
        addAll(made->nodesetval);
        handle = xpath::giveObject(made.get());
        set = made.release();
    } else {
        if (!set) return call.zero();
        if (!set->nodesetval) set->nodesetval = xmlXPathNodeSetCreate(nullptr);
        if (!set->nodesetval) throw std::bad_alloc();
        before = set->nodesetval->nodeNr;
        auto armed = given().find(set);
        if (armed != given().end() && armed->second.armed) armedKeys = &armed->second.keys;
        try {
            addAll(set->nodesetval);
        } catch (...) {  // the set as it was
            while (set->nodesetval->nodeNr > before)
                xmlXPathNodeSetRemove(set->nodesetval, set->nodesetval->nodeNr - 1);
            throw;
        }
        handle = std::string(call.view(0));
    }
    // An armed set knows its members by their handles; libxml2 appends the
    // new ones (copies of namespace items among them) after the old.
    auto it = given().find(set);
    if (!fresh && it != given().end() && it->second.armed) noteMembers(set->nodesetval, before, it->second.keys);
    return call.text(handle);
}

std::vector<xmlNodePtr> liveMembers(xmlXPathObjectPtr object) {
    std::vector<xmlNodePtr> members;
    auto it = given().find(object);
    if (it != given().end()) settle(object, it->second);
    if (object->type != XPATH_NODESET || !object->nodesetval) return members;
    xmlNodeSetPtr set = object->nodesetval;
    members.reserve(static_cast<size_t>(set->nodeNr));
    for (int i = 0; i < set->nodeNr; ++i) {
        if (set->nodeTab[i]) members.push_back(set->nodeTab[i]);
    }
    return members;
}

// ---------------------------------------------------------------------------
// A node set into a stem: XMLFINDSTEM(stem, expression, [node], [context],
// [form]) sets stem.0 to the number of nodes the expression selects and
// stem.1 to stem.n to their string values (form V, the default) or their
// handles (form H), all in one variable-pool call, and answers the number.
// What an earlier call left under the stem goes first: a plain stem is
// dropped whole, a stem with a tail ("list.2.") loses the tails from n+1 to
// its old stem.0. An evaluation that fails answers -1 and leaves stem.0 0; a
// value that is not a node set is refused. A namespace node has no handle
// once its node set is freed, so form H refuses a set holding one.

namespace {

const char* typeWord(xmlXPathObjectType type) {
    switch (type) {
        case XPATH_BOOLEAN: return "a boolean";
        case XPATH_NUMBER: return "a number";
        case XPATH_STRING: return "a string";
        default: return "a value";
    }
}

// Names and values of one fill, composed in two arenas, then viewed: values
// the tree holds are pointed at, the others copied.
struct StemRequests {
    std::string names, values;
    struct Entry {
        rexx::VarRequest::Code code;
        size_t nameAt, nameLen;
        const xmlChar* held;  // a value in the tree, or null: values[valueAt, +valueLen]
        size_t valueAt, valueLen;
    };
    std::vector<Entry> entries;
    std::string stem;

    void reserve(size_t count) {
        entries.reserve(count);
        names.reserve(count * (stem.size() + 8));
    }
    void add(rexx::VarRequest::Code code, std::string_view tail) {
        size_t at = names.size();
        names += stem;
        names += tail;
        entries.push_back(Entry{code, at, names.size() - at, nullptr, 0, 0});
    }
    void addNumbered(rexx::VarRequest::Code code, long n) {
        char digits[24];
        auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
        add(code, std::string_view(digits, static_cast<size_t>(end - digits)));
    }
    void value(std::string_view text) {
        entries.back().valueAt = values.size();
        entries.back().valueLen = text.size();
        values += text;
    }
    void send() {
        std::vector<rexx::VarRequest> requests;
        requests.reserve(entries.size());
        for (const Entry& e : entries) {
            std::string_view name(names.data() + e.nameAt, e.nameLen);
            std::string_view value = e.held ? sv(e.held) : std::string_view(values.data() + e.valueAt, e.valueLen);
            requests.push_back(rexx::VarRequest{e.code, name, value});
        }
        rexx::setVariables(requests.data(), requests.size());
        names.clear();
        values.clear();
        entries.clear();
    }
};

// The string value of a member; null `held` when it is in `out`.
const xmlChar* stringValueOf(const xmlNode* node, std::string& out) {
    switch (node->type) {
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
        case XML_COMMENT_NODE:
        case XML_PI_NODE:
            return node->content ? node->content : reinterpret_cast<const xmlChar*>("");
        case XML_NAMESPACE_DECL:
            return reinterpret_cast<const xmlNs*>(node)->href;
        case XML_ELEMENT_NODE:
        case XML_ATTRIBUTE_NODE: {
            const xmlNode* only = node->children;
            if (!only) return reinterpret_cast<const xmlChar*>("");
            if (!only->next && (only->type == XML_TEXT_NODE || only->type == XML_CDATA_SECTION_NODE) && only->content)
                return only->content;
            break;
        }
        default:
            break;
    }
    XmlText text(xmlXPathCastNodeToString(const_cast<xmlNode*>(node)));
    if (!text) throw std::bad_alloc();
    out.assign(sv(text.get()));
    return nullptr;
}

}  // namespace

unsigned xmlfindstem(Call& call) {
    std::string_view form = call.view(4);
    bool wantHandles = !form.empty() && (form[0] == 'h' || form[0] == 'H');
    if (!form.empty() && !wantHandles && form[0] != 'v' && form[0] != 'V')
        return call.refused(4, "is neither V (values) nor H (handles)");
    // The evaluation arguments end at the last one given.
    size_t n = std::min<size_t>(call.count(), 4) - 1;
    while (n > 1 && !call.present(n)) --n;
    XPathObjectOwner result;
    if (!evaluateArguments(call, 1, n, result)) return RC_BADCALL;
    if (result && result->type != XPATH_NODESET) {
        std::string why = std::string("gives ") + typeWord(result->type) + ", not a node set";
        return call.refused(1, why.c_str());
    }
    xmlNodeSetPtr set = result ? result->nodesetval : nullptr;
    int count = set ? set->nodeNr : 0;
    if (wantHandles) {
        for (int i = 0; i < count; ++i) {
            if (set->nodeTab[i]->type == XML_NAMESPACE_DECL)
                return call.refused(1, "selects a namespace node, which has no handle outside its node set");
        }
    }

    StemRequests fill;
    fill.stem.assign(call.view(0));
    if (fill.stem.empty() || fill.stem.back() != '.') fill.stem += '.';
    if (fill.stem.find('.') + 1 == fill.stem.size()) {
        fill.add(rexx::VarRequest::Drop, std::string_view());
    } else {
        // Whatever stem.0 says, in bounded batches.
        std::string old;
        bool wasSet = false;
        if (rexx::fetchVariable(fill.stem + "0", old, &wasSet) && wasSet) {
            long before = std::strtol(old.c_str(), nullptr, 10);
            for (long i = count + 1; i <= before && i <= INT32_MAX; ++i) {
                fill.addNumbered(rexx::VarRequest::Drop, i);
                if (fill.entries.size() == 65536) fill.send();
            }
        }
    }
    fill.reserve(static_cast<size_t>(count) + 2);
    fill.addNumbered(rexx::VarRequest::Set, 0);
    fill.value(std::to_string(count));
    std::string made;
    for (int i = 0; i < count; ++i) {
        const xmlNode* member = set->nodeTab[i];
        fill.addNumbered(rexx::VarRequest::Set, i + 1);
        if (wantHandles) {
            fill.value(handles::recordNode(member));
        } else if (const xmlChar* held = stringValueOf(member, made)) {
            fill.entries.back().held = held;
        } else {
            fill.value(made);
        }
    }
    fill.send();
    return call.number(result ? count : -1);
}

// ---------------------------------------------------------------------------
// The XPATH environment: each command an expression in the global context.

namespace {

unsigned xPathEnv(void*, std::string_view command, rexx::SubcomReply& reply) {
    reply.flags = 0;
    reply.rcText = "0";
    if (!gxpc) {
        rxErrorFn(nullptr, "XPATH: there is no global context yet (XMLSETCONTEXT makes it)\n");
        reply.flags = rexx::kSubcomError;
        return RC_OK;
    }
    std::string text(command);
    XPathObjectOwner result(evaluate(gxpc, nullptr, xc(text)));
    if (!result) {
        reply.flags = rexx::kSubcomError;
        return RC_OK;
    }
    switch (result->type) {
        case XPATH_UNDEFINED:
            reply.flags = rexx::kSubcomError;
            break;
        case XPATH_BOOLEAN:
        case XPATH_NUMBER:
        case XPATH_STRING:
            reply.rcText = stringValue(result.get());
            break;
        case XPATH_NODESET:
        case XPATH_POINT:
        case XPATH_RANGE:
        case XPATH_LOCATIONSET:
        case XPATH_USERS:
        case XPATH_XSLT_TREE:
            reply.rcText = xpath::giveObject(result.get());
            result.release();
            break;
        default:
            reply.flags = rexx::kSubcomFailure;
            break;
    }
    return RC_OK;
}

}  // namespace

void xpathinit(int init) {
    rexx::registerSubcom("XPATH", xPathEnv, nullptr);
    if (!listening) {
        handles::addFreeListener(documentFreed);
        listening = true;
    }
    if (init) xmlXPathInit();
}

// The global context outlives an unload, like the documents it points into.
void xpathfini(int) { rexx::deregisterSubcom("XPATH"); }

namespace {
const FunctionRow rows[] = {
    {"XMLEVALEXPRESSION", xmlevalexpression, 1, 3},
    {"XMLFINDNODE", xmlfindnode, 1, 3},
    {"XMLNODESETITEM", xmlnodesetitem, 2, 2, 0b1},
    {"XMLNODESETCOUNT", xmlnodesetcount, 1, 1},
    {"XMLNODESETADD", xmlnodesetadd, 0, kAnyCount},
    {"XMLFINDSTEM", xmlfindstem, 2, 5, 0b11},
    {"XMLNEWCONTEXT", xmlnewcontext, 1, kAnyCount},
    {"XMLSETCONTEXT", xmlsetcontext, 2, kAnyCount},
    {"XMLFREECONTEXT", xmlfreecontext, 0, kAnyCount},
    {"XMLCOMPILEEXPRESSION", xmlcompileexpression, 1, 1},
    {"XMLFREEEXPRESSION", xmlfreeexpression, 1, kAnyCount},
};
}  // namespace
const FunctionRows xpathFunctions{rows, std::size(rows)};

}  // namespace zq
