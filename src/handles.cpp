// handles.cpp - the handle records.
//
// A handle is the object's pointer written as its own bytes (or "&" and the
// bytes, for compiled expressions), so handles of one object compare equal.
// The library records every handle it gives out with the kind of object it
// names. A handle argument is followed only when its record exists and its
// kind is one the function takes; a forged, mistyped or stale handle is then
// an incorrect call instead of a wild dereference.
//
// Records die with their objects. libxml2 reports every tree node it frees
// (documents, elements, attributes, text, DTDs) through its node
// deregistration hook, which we install once and chain. Declarations inside
// a DTD (element, attribute and entity declarations) are freed without that
// report, so their records hang off the DTD and die with it; objects that
// are not tree nodes are forgotten by the code that frees them.
//
// Cost: a hash look-up per check, a hash insert per handle given out, and a
// hash erase per node libxml2 frees while any record exists.
#include <cstring>
#include <unordered_map>
#include <vector>

#include "zarquil.h"

namespace zq {
namespace handles {
namespace {

struct Record {
    Kind kind;
};

std::unordered_map<const void*, Record>& records() {
    static std::unordered_map<const void*, Record> table;
    return table;
}

// Records that die with another object (declarations with their DTD).
std::unordered_map<const void*, std::vector<const void*>>& dependents() {
    static std::unordered_map<const void*, std::vector<const void*>> table;
    return table;
}

xmlDeregisterNodeFunc previousHook = nullptr;
bool hookInstalled = false;

void dropDependents(const void* owner) {
    auto& deps = dependents();
    auto it = deps.find(owner);
    if (it == deps.end()) return;
    std::vector<const void*> list = std::move(it->second);
    deps.erase(it);
    auto& table = records();
    for (const void* object : list) table.erase(object);
}

void forgetObject(const void* object) {
    records().erase(object);
    // The owner need not have been recorded itself for its dependents to be.
    if (!dependents().empty()) dropDependents(object);
}

// The table as the hook sees it: bound once, so the hook, which runs for
// every node of every tree freed, pays no guard of a function-local static.
std::unordered_map<const void*, Record>* const recordsForHook = &records();

// libxml2 calls this for every node it frees. It must not throw.
void nodeFreed(xmlNodePtr node) {
    if (!recordsForHook->empty()) forgetObject(node);
    if (previousHook) previousHook(node);
}

Kind kindOfNode(const xmlNode* node) {
    switch (node->type) {
        case XML_DOCUMENT_NODE:
        case XML_HTML_DOCUMENT_NODE:
        case XML_DOCB_DOCUMENT_NODE:
            return Document;
        case XML_NAMESPACE_DECL:
            return Namespace;
        default:
            return Node;
    }
}

std::string encode(const void* object) {
    if (!object) return "0";
    return std::string(reinterpret_cast<const char*>(&object), kWidth);
}

Found bad() { return Found{State::Bad, nullptr, Kind(0)}; }

Found lookup(const char* bytes, unsigned kinds) {
    void* object;
    std::memcpy(&object, bytes, kWidth);
    if (!object) return Found{State::Null, nullptr, Kind(0)};
    auto& table = records();
    auto it = table.find(object);
    if (it == table.end() || !(it->second.kind & kinds)) return bad();
    return Found{State::Live, object, it->second.kind};
}

}  // namespace

Found find(std::string_view arg, unsigned kinds) {
    if (arg.size() != kWidth) return bad();
    return lookup(arg.data(), kinds);
}

Found findPrefixed(std::string_view arg, char prefix, unsigned kinds) {
    if (arg.size() != kWidth + 1 || arg[0] != prefix) return bad();
    return lookup(arg.data() + 1, kinds);
}

bool alive(const void* object) { return object && records().count(object) != 0; }

std::string record(const void* object, Kind kind) {
    if (!object) return "0";
    records()[object] = Record{kind};
    return encode(object);
}

std::string recordNode(const xmlNode* node) {
    if (!node) return "0";
    Kind kind = kindOfNode(node);
    auto [it, inserted] = records().try_emplace(node, Record{kind});
    if (!inserted) {
        it->second.kind = kind;
    } else if (isDeclaration(node) && node->parent) {
        // Predefined entities have no parent: they are static and never die.
        dependents()[node->parent].push_back(node);
    }
    return encode(node);
}

void forget(const void* object) {
    if (object) forgetObject(object);
}


unsigned resultNode(Call& call, const xmlNode* node) { return call.text(recordNode(node)); }

unsigned result(Call& call, const void* object, Kind kind) { return call.text(record(object, kind)); }

void installHooks() {
    if (hookInstalled) return;
    previousHook = xmlDeregisterNodeDefault(nodeFreed);
    hookInstalled = true;
}

size_t recordCount() { return records().size(); }

}  // namespace handles
}  // namespace zq
