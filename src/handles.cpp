// handles.cpp - the handle records.
//
// A handle names one life of one object. The records are a table of slots;
// a handle is a slot's index and a tag, 4 bytes each in the machine's byte
// order, 8 in all (9 with the "&" of a compiled expression). The tag is the
// generation the slot had when the object was recorded, scrambled by a
// function of the index, so that a handle altered in its index bytes names
// no other live object either. When an object dies its slot's generation
// moves on, so its handles are refused for ever, even once the slot, or the
// object's address, is taken by a new object. A slot whose generation has
// run through every value is retired, never reused. The zero-filled handle
// is "no object": slot 0 is never used.
//
// A live object has one record, found through a map from its address, so it
// gives the same handle every time. A handle argument is followed only when
// its slot holds a live object under the same generation and of a kind the
// function takes; checking one is an index and two compares, no hashing.
//
// Records die with their objects. libxml2 reports every tree node it frees
// (documents, elements, attributes, text, DTDs) through its node
// deregistration hook, which is per thread in libxml2: `installHooks` puts
// ours (chaining any hook already there) on each thread that calls into the
// library, before the call does anything. Declarations inside a DTD (element,
// attribute and entity declarations) are freed without that report, so their
// records hang off the DTD and die with it; objects that are not tree nodes
// are forgotten by the code that frees them.
//
// Cost: a map look-up per handle given out, an index and a compare per
// handle checked, and a map look-up per node libxml2 frees while any record
// exists. libxml2 itself asks for the thread's hooks at every node it makes
// and frees once any hook is set; parses, and frees of documents none of
// whose nodes was handed out, run with libxml2's node callbacks paused
// (`QuietNodes`, `freeDocument`) and pay none of it.
//
// So that a subtree no handle was ever given out for is freed without a
// callback per node, a recorded tree node carries a mark in the member
// libxml2 leaves to the application (`_private`, which libxml2 and libxslt
// never set and their copies do not copy): "recorded here", and on each of
// its ancestors up to the document "recorded below". A subtree whose top
// has no mark, or only its own, holds no record but perhaps that one
// (`freeSubtree`). Marks are never taken back: a mark whose record died, or
// that a move left behind, costs only the callbacks its subtree then gets.
// A move carries the marks of the subtree to its new ancestors
// (`settledUnder`); a member already set by anybody else is left alone and
// counts as a mark.
//
// Threads: the records are touched only under the library's lock, which
// every call holds; the hook, which libxml2 may also run when a host frees
// its own trees outside any call, takes the lock itself.
#include <atomic>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "zarquil.h"

// libxml2's switch for node callbacks: once any hook is set, every node made
// or freed asks its thread for the hooks. Not in libxml2's headers; weak, so
// a libxml2 without it simply never has the callbacks paused.
extern "C" int __xmlRegisterCallbacks __attribute__((weak));

namespace zq {
namespace handles {
namespace {

using Generation = uint32_t;
using SlotIndex = uint32_t;
static_assert(sizeof(SlotIndex) + sizeof(Generation) == kWidth, "a handle is as wide as a pointer");

constexpr SlotIndex kNoSlot = 0;

// A bijection of the generation for each index (an xor with a mix of the
// index), so one slot's tags never repeat while its generations do not.
uint32_t tagOf(SlotIndex index, Generation generation) {
    uint32_t h = index * 0x9E3779B1u;
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    return generation ^ h;
}

// A free slot has no object and holds the index of the next free one.
struct Slot {
    union {
        const void* object;
        SlotIndex nextFree;
    };
    Generation generation = 1;
    Kind kind = Kind(0);  // 0 while the slot is free
    Slot() : object(nullptr) {}
    bool live() const { return kind != 0; }
};
static_assert(sizeof(Slot) == 16, "slots stay small: a whole-tree walk records every node");

// The slots, in blocks that never move: growing adds a block, so a million
// records never stand in memory twice while a vector of them is copied.
class SlotTable {
public:
    SlotTable() { emplaceBack(); }  // slot 0 stays unused
    size_t size() const { return size_; }
    Slot& operator[](size_t i) { return blocks_[i >> kShift][i & kMask]; }
    const Slot& operator[](size_t i) const { return blocks_[i >> kShift][i & kMask]; }
    void emplaceBack() {
        if ((size_ >> kShift) == blocks_.size()) blocks_.push_back(std::make_unique<Slot[]>(kBlock));
        ++size_;
    }

private:
    static constexpr unsigned kShift = 12;
    static constexpr size_t kBlock = size_t(1) << kShift;
    static constexpr size_t kMask = kBlock - 1;
    std::vector<std::unique_ptr<Slot[]>> blocks_;
    size_t size_ = 0;
};

// The live records by address: open addressing with linear probing, and
// deletion by shifting the entries behind back, so no tombstones. An entry
// is a slot's index alone (the address is the slot's), so a record costs
// the index 4 to 8 bytes of it. Half full at most, and shrunk when an
// eighth full, so that scanning it costs in proportion to what it holds.
// The hook looks every freed node up here.
class AddressIndex {
public:
    explicit AddressIndex(const SlotTable& slots) : slots_(slots) {}

    SlotIndex find(const void* key) const {
        if (count_ == 0) return kNoSlot;
        for (size_t i = home(key);; i = (i + 1) & mask_) {
            SlotIndex e = entries_[i];
            if (e == kNoSlot) return kNoSlot;
            if (keyOf(e) == key) return e;
        }
    }

    // `key`, the object of slot `slot`, is not in the index.
    void insert(const void* key, SlotIndex slot) {
        if (2 * (count_ + 1) > entries_.size()) resize(entries_.empty() ? 64 : 2 * entries_.size());
        place(key, slot);
        ++count_;
    }

    SlotIndex erase(const void* key) {
        if (count_ == 0) return kNoSlot;
        size_t i = home(key);
        while (entries_[i] == kNoSlot || keyOf(entries_[i]) != key) {
            if (entries_[i] == kNoSlot) return kNoSlot;
            i = (i + 1) & mask_;
        }
        SlotIndex slot = entries_[i];
        // Shift back every entry of the run behind the hole that may move.
        for (size_t j = (i + 1) & mask_; entries_[j] != kNoSlot; j = (j + 1) & mask_) {
            size_t want = home(keyOf(entries_[j]));
            bool movable = i <= j ? (want <= i || want > j) : (want <= i && want > j);
            if (movable) {
                entries_[i] = entries_[j];
                i = j;
            }
        }
        entries_[i] = kNoSlot;
        --count_;
        if (entries_.size() > 1024 && 8 * count_ < entries_.size()) shrink();
        return slot;
    }

    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }

private:
    const void* keyOf(SlotIndex slot) const { return slots_[slot].object; }

    size_t home(const void* key) const {
        auto bits = reinterpret_cast<uintptr_t>(key) >> 4;  // blocks are 16-byte aligned
        return static_cast<size_t>((bits * 0x9E3779B97F4A7C15ull) >> shift_) & mask_;
    }

    void place(const void* key, SlotIndex slot) {
        size_t i = home(key);
        while (entries_[i] != kNoSlot) i = (i + 1) & mask_;
        entries_[i] = slot;
    }

    // Only scans gain from it: without memory for the smaller table the
    // larger one stays, so an erase never fails.
    void shrink() noexcept {
        try {
            resize(entries_.size() / 2);
        } catch (const std::bad_alloc&) {
        }
    }

    // Leaves the index as it was when memory runs out.
    void resize(size_t capacity) {
        std::vector<SlotIndex> old(capacity, kNoSlot);
        old.swap(entries_);
        mask_ = capacity - 1;
        shift_ = 64 - static_cast<unsigned>(__builtin_ctzll(capacity));
        for (SlotIndex e : old) {
            if (e != kNoSlot) place(keyOf(e), e);
        }
    }

    const SlotTable& slots_;
    std::vector<SlotIndex> entries_;
    size_t count_ = 0;
    size_t mask_ = 0;
    unsigned shift_ = 64;
};

struct Records {
    SlotTable slots;
    AddressIndex slotOf{slots};
    SlotIndex freeHead = kNoSlot;
    // Records that die with another object (declarations with their DTD).
    std::unordered_map<const void*, std::vector<const void*>> dependents;
    std::vector<void (*)(const xmlNode*)> documentListeners;
    size_t namespaceRecords = 0;  // live records of kind Namespace

    SlotIndex take(const void* object, Kind kind) {
        SlotIndex index = freeHead;
        if (index != kNoSlot) {
            freeHead = slots[index].nextFree;
        } else {
            if (slots.size() > std::numeric_limits<SlotIndex>::max()) throw std::bad_alloc();
            slots.emplaceBack();
            index = static_cast<SlotIndex>(slots.size() - 1);
        }
        Slot& slot = slots[index];
        slot.object = object;  // the index reads the address from the slot
        try {
            slotOf.insert(object, index);
        } catch (...) {
            slot.nextFree = freeHead;
            freeHead = index;
            throw;
        }
        slot.kind = kind;
        if (kind == Namespace) ++namespaceRecords;
        return index;
    }

    void release(SlotIndex index) {
        Slot& slot = slots[index];
        if (slot.kind == Namespace) --namespaceRecords;
        slot.kind = Kind(0);
        slot.object = nullptr;
        if (slot.generation == std::numeric_limits<Generation>::max()) return;  // retired
        ++slot.generation;
        slot.nextFree = freeHead;
        freeHead = index;
    }

    void forget(const void* object) {
        SlotIndex index = slotOf.erase(object);
        if (index != kNoSlot) release(index);
        // The owner need not have been recorded itself for its dependents to be.
        if (!dependents.empty()) dropDependents(object);
    }

    void dropDependents(const void* owner) {
        auto it = dependents.find(owner);
        if (it == dependents.end()) return;
        std::vector<const void*> list = std::move(it->second);
        dependents.erase(it);
        for (const void* object : list) forget(object);
    }

    std::string handleOf(SlotIndex index) const {
        char bytes[kWidth];
        uint32_t tag = tagOf(index, slots[index].generation);
        std::memcpy(bytes, &index, sizeof index);
        std::memcpy(bytes + sizeof index, &tag, sizeof tag);
        return std::string(bytes, kWidth);
    }
};

Records& records() {
    static Records table;
    return table;
}
Records* const recordsForHook = &records();

thread_local bool hookOnThisThread = false;
thread_local xmlDeregisterNodeFunc previousHook = nullptr;
// Set once a node hook that is not ours may exist anywhere in the process.
std::atomic<bool> foreignHooks{false};

// libxml2 calls this for every node it frees. It must not throw.
void nodeFreed(xmlNodePtr node) {
    Records& table = *recordsForHook;
    bool slowPath = !table.slotOf.empty() || (node->type == XML_DTD_NODE && !table.dependents.empty()) ||
                    (isDocument(node) && !table.documentListeners.empty());
    if (slowPath) {
        try {
            LockGuard guard(libraryLock());
            if (isDocument(node)) {
                for (auto listener : table.documentListeners) listener(node);
            }
            table.forget(node);
        } catch (...) {
            // Nothing may escape into libxml2; a failed erase leaves a
            // record that can no longer match a live address's generation.
        }
    }
    if (previousHook) previousHook(node);
}

// The marks a tree node's `_private` may hold.
char recordedHere, recordedBelow;
void* const hereMark = &recordedHere;
void* const belowMark = &recordedBelow;

// Marks carry no meaning on documents (freeDocument looks below them) or on
// namespace records (no tree nodes).
bool markable(const xmlNode* node) { return !isDocument(node) && node->type != XML_NAMESPACE_DECL; }

void markAncestors(const xmlNode* node) {
    for (xmlNode* up = node->parent; up && markable(up); up = up->parent) {
        if (up->_private == belowMark) return;  // and so is every node above it
        if (!up->_private || up->_private == hereMark) up->_private = belowMark;
    }
}

void markRecorded(const xmlNode* node) {
    if (!markable(node)) return;
    if (!node->_private) const_cast<xmlNode*>(node)->_private = hereMark;
    markAncestors(node);
}

// No record in the subtree below `node`, its own aside.
bool nothingRecordedBelow(const xmlNode* node) { return !node->_private || node->_private == hereMark; }

Kind kindOfNode(const xmlNode* node) {
    if (isDocument(node)) return Document;
    if (node->type == XML_NAMESPACE_DECL) return Namespace;
    return Node;
}

Found bad() { return Found{State::Bad, nullptr, Kind(0)}; }

Found lookup(const char* bytes, unsigned kinds) {
    SlotIndex index;
    uint32_t tag;
    std::memcpy(&index, bytes, sizeof index);
    std::memcpy(&tag, bytes + sizeof index, sizeof tag);
    if (index == kNoSlot) return tag == 0 ? Found{State::Null, nullptr, Kind(0)} : bad();
    const Records& table = records();
    if (index >= table.slots.size()) return bad();
    const Slot& slot = table.slots[index];
    if (!slot.live() || tagOf(index, slot.generation) != tag || !(slot.kind & kinds)) return bad();
    return Found{State::Live, const_cast<void*>(slot.object), slot.kind};
}

// Records `object` under `kind`, or finds its live record and gives it the
// kind (a node's kind follows its type, which never changes).
SlotIndex recordOf(const void* object, Kind kind, bool* inserted) {
    Records& table = records();
    SlotIndex found = table.slotOf.find(object);
    if (found != kNoSlot) {
        Kind& known = table.slots[found].kind;
        table.namespaceRecords += (kind == Namespace) - (known == Namespace);
        known = kind;
        *inserted = false;
        return found;
    }
    *inserted = true;
    return table.take(object, kind);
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

bool alive(const void* object) { return object && records().slotOf.find(object) != kNoSlot; }

Kind kindOf(const void* object) {
    SlotIndex index = object ? records().slotOf.find(object) : kNoSlot;
    return index == kNoSlot ? Kind(0) : records().slots[index].kind;
}

std::string record(const void* object, Kind kind) {
    if (!object) return "0";
    bool inserted;
    SlotIndex index = recordOf(object, kind, &inserted);
    return records().handleOf(index);
}

std::string recordNode(const xmlNode* node) {
    if (!node) return "0";
    bool inserted;
    SlotIndex index = recordOf(node, kindOfNode(node), &inserted);
    if (inserted) markRecorded(node);
    // Predefined entities have no parent: they are static and never die.
    if (inserted && isDeclaration(node) && node->parent) {
        Records& table = records();
        try {
            table.dependents[node->parent].push_back(node);
        } catch (...) {
            table.forget(node);  // no record that could outlive its DTD
            throw;
        }
    }
    return records().handleOf(index);
}

void forget(const void* object) {
    if (object) records().forget(object);
}

void rebind(const void* from, const void* to, Kind kind) {
    Records& table = records();
    SlotIndex index = table.slotOf.erase(from);  // never fails
    if (index == kNoSlot) return;
    Slot& slot = table.slots[index];
    slot.object = to;
    // The index has just lost an entry, so this one takes no growth.
    table.slotOf.insert(to, index);
    table.namespaceRecords += (kind == Namespace) - (slot.kind == Namespace);
    slot.kind = kind;
}

unsigned resultNode(Call& call, const xmlNode* node) { return call.text(recordNode(node)); }

unsigned result(Call& call, const void* object, Kind kind) { return call.text(record(object, kind)); }

void addFreeListener(void (*listener)(const xmlNode*)) {
    auto& listeners = records().documentListeners;
    for (auto existing : listeners) {
        if (existing == listener) return;
    }
    listeners.push_back(listener);
}

// libxml2 2.9's xmlDeregisterNodeDefault sets the main thread's hook
// whichever thread calls it, so the calling thread's own hook is set through
// the per-thread value itself. Threads libxml2 meets later start with ours
// as their default; on those, the chained hook is the default we displaced.
void installHooks() {
    if (hookOnThisThread) return;
    static const xmlDeregisterNodeFunc displacedDefault = [] {
        // Before ours, had anybody ever asked libxml2 for node callbacks?
        if (&__xmlRegisterCallbacks == nullptr || __xmlRegisterCallbacks) foreignHooks = true;
        if (xmlRegisterNodeFunc defaultRegister = xmlThrDefRegisterNodeDefault(nullptr)) {
            xmlThrDefRegisterNodeDefault(defaultRegister);
            foreignHooks = true;
        }
        return xmlThrDefDeregisterNodeDefault(nodeFreed);
    }();
    xmlDeregisterNodeFunc current = xmlDeregisterNodeDefaultValue;
    previousHook = current == nodeFreed ? displacedDefault : current;
    if (previousHook == nodeFreed) previousHook = nullptr;
    if (previousHook || displacedDefault || xmlRegisterNodeDefaultValue) foreignHooks = true;
    xmlDeregisterNodeDefaultValue = nodeFreed;
    hookOnThisThread = true;
}

// Pauses the calling thread holds now; the switch is off while the thread
// that holds the lock has one (not lifted).
thread_local unsigned pausesHere = 0;

QuietNodes::QuietNodes() {
    if (foreignHooks.load(std::memory_order_relaxed) || !hookOnThisThread || xmlRegisterNodeDefaultValue) return;
    if (previousHook || xmlDeregisterNodeDefaultValue != nodeFreed) return;
    __xmlRegisterCallbacks = 0;
    paused_ = true;
    ++pausesHere;
}

QuietNodes::~QuietNodes() {
    if (!paused_) return;
    if (--pausesHere == 0) __xmlRegisterCallbacks = 1;
}

QuietNodesLifted::QuietNodesLifted() {
    if (pausesHere == 0) return;
    __xmlRegisterCallbacks = 1;
    lifted_ = true;
}

QuietNodesLifted::~QuietNodesLifted() {
    if (lifted_) __xmlRegisterCallbacks = 0;
}

void freeDocument(xmlDocPtr doc) {
    Records& table = records();
    // Records into the document are what the hook is for: its top-level
    // nodes (its internal subset among them) and its external subset carry
    // the marks of any record below them. Where a namespace record lives
    // cannot be told.
    bool recordsInside = table.namespaceRecords > 0 || (doc->extSubset && doc->extSubset->_private);
    for (const xmlNode* top = doc->children; top && !recordsInside; top = top->next) {
        recordsInside = top->_private != nullptr;
    }
    if (recordsInside) {
        xmlFreeDoc(doc);
        return;
    }
    const xmlNode* node = reinterpret_cast<const xmlNode*>(doc);
    for (auto listener : table.documentListeners) listener(node);
    table.forget(doc);
    QuietNodes quiet;
    xmlFreeDoc(doc);
}

void settledUnder(const xmlNode* node) {
    if (markable(node) && node->_private) markAncestors(node);
}

void freeSubtree(xmlNodePtr node) {
    if (!markable(node) || !nothingRecordedBelow(node)) {
        xmlFreeNode(node);
        return;
    }
    records().forget(node);
    QuietNodes quiet;
    xmlFreeNode(node);
}

void freeSubtreeList(xmlNodePtr first) {
    for (xmlNodePtr node = first; node; node = node->next) {
        if (!markable(node) || !nothingRecordedBelow(node)) {
            xmlFreeNodeList(first);
            return;
        }
    }
    for (xmlNodePtr node = first; node; node = node->next) records().forget(node);
    QuietNodes quiet;
    xmlFreeNodeList(first);
}

size_t recordCount() { return records().slotOf.size(); }

}  // namespace handles
}  // namespace zq
