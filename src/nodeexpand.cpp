// nodeexpand.cpp - node expansion: any node, document, declaration or
// namespace record as a family of REXX variables under a caller's stem, and
// the text content of a node.
//
// XMLEXPANDNODE(stem, node [, how]) drops what an earlier expansion left
// under the stem (the stem itself, or for a stem with a tail each tail an
// expansion can set, attribute values aside), then sets NAME, the type's
// own tails, CONTENT, TYPE, EXTERNALID, SYSTEMID, URL, NAMESPACEPREFIX,
// NAMESPACEURL (each only when it has a value), the seven handle tails SELF,
// NEXT, PREV, CHILDREN, LAST, PARENT, ATTRIBUTES ("0" when null), and last
// the attribute tails STEM.A.<NAME> and the list STEM.A. With `how` K the
// stem is kept: no drop before the sets, and after them a drop of each tail
// an expansion can set that this one does not, and of each attribute value
// the earlier list names that the new one does not (the interpreter drops
// a whole stem at many times the cost of setting a tail). All of it, drops
// included, goes to the interpreter in one chained variable-pool call, so
// an expansion that fails half-way (no memory) has changed nothing.
// XMLNODECONTENT(node) is libxml2's text content of the node.
//
// Contract: only recorded handles are followed, and only the members that
// the object's real structure has are read: a namespace record is never read
// as a node, a document never as a plain node. Every handle written into a
// tail is recorded first, so REXX code can pass it back.
//
// Storage: names, numbers, handle bytes and content-model texts are composed
// in one growing module arena, addressed by offsets, so no name, however
// long the stem or the attribute name, is ever cut, and the arena and the
// request lists are reused from call to call. Values that libxml2 already
// holds (names, contents, single-text attribute values) are pointed at, not
// copied.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <new>

#include <libxml/entities.h>
#include <libxml/tree.h>

#include "nodeexpand.h"
#include <iterator>

#include "zarquil.h"

namespace zq {
namespace {

// ---------------------------------------------------------------------------
// The words that stand for libxml2's numeric codes.

// A table of words for consecutive numbers from `first` on; every other
// number gets `fallback`. The fallbacks differ from table to table, and REXX
// code sees them.
template <size_t N>
struct WordTable {
    long first;
    std::string_view words[N];
    std::string_view fallback;

    std::string_view operator[](long number) const {
        return number >= first && number - first < static_cast<long>(N) ? words[number - first] : fallback;
    }
};

constexpr WordTable<20> nodeTypeWords{
    1,
    {"ELEMENT_NODE", "ATTRIBUTE_NODE", "TEXT_NODE", "CDATA_SECTION_NODE", "ENTITY_REF_NODE", "ENTITY_NODE",
     "PI_NODE", "COMMENT_NODE", "DOCUMENT_NODE", "DOCUMENT_TYPE_NODE", "DOCUMENT_FRAG_NODE", "NOTATION_NODE",
     "HTML_DOCUMENT_NODE", "DTD_NODE", "ELEMENT_DECL", "ATTRIBUTE_DECL", "ENTITY_DECL", "NAMESPACE_DECL",
     "XINCLUDE_START", "XINCLUDE_END"},
    "UNKNOWN_NODE",
};

constexpr WordTable<6> entityTypeWords{
    1,
    {"INTERNAL_GENERAL_ENTITY", "EXTERNAL_GENERAL_PARSED_ENTITY", "EXTERNAL_GENERAL_UNPARSED_ENTITY",
     "INTERNAL_PARAMETER_ENTITY", "EXTERNAL_PARAMETER_ENTITY", "INTERNAL_PREDEFINED_ENTITY"},
    "unknown",
};

constexpr WordTable<5> elementTypeWords{
    0,
    {"ELEMENT_TYPE_UNDEFINED", "ELEMENT_TYPE_EMPTY", "ELEMENT_TYPE_ANY", "ELEMENT_TYPE_MIXED",
     "ELEMENT_TYPE_ELEMENT"},
    "unknown",
};

constexpr WordTable<4> attributeDefaultWords{
    1,
    {"ATTRIBUTE_NONE", "ATTRIBUTE_REQUIRED", "ATTRIBUTE_IMPLIED", "ATTRIBUTE_FIXED"},
    "",
};

constexpr WordTable<10> attributeTypeWords{
    1,
    {"ATTRIBUTE_CDATA", "ATTRIBUTE_ID", "ATTRIBUTE_IDREF", "ATTRIBUTE_IDREFS", "ATTRIBUTE_ENTITY",
     "ATTRIBUTE_ENTITIES", "ATTRIBUTE_NMTOKEN", "ATTRIBUTE_NMTOKENS", "ATTRIBUTE_ENUMERATION",
     "ATTRIBUTE_NOTATION"},
    "",
};

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Some libxml2 builds keep flags in the top bits of an attribute's type.
int attributeTypeOf(const xmlAttr* attr) {
#ifdef XML_ATTR_GET_ATYPE
    return static_cast<int>(XML_ATTR_GET_ATYPE(attr));
#else
    return static_cast<int>(attr->atype);
#endif
}

// ---------------------------------------------------------------------------
// The requests of one expansion, composed before anything is sent.

// A value: bytes libxml2 or a static table holds (`at` unused), or bytes
// made in the arena (`bytes` null, `at` their offset).
struct Value {
    const char* bytes = nullptr;
    size_t at = 0;
    size_t len = 0;
    bool empty() const { return len == 0; }
};

Value held(const xmlChar* text) {
    std::string_view v = sv(text);
    return Value{v.data(), 0, v.size()};
}
Value held(std::string_view text) { return Value{text.data(), 0, text.size()}; }

// Every tail an expansion can set, save the attribute values.
constexpr std::string_view kFixedTails[] = {
    "NAME",       "TYPE",     "CONTENT",   "ATYPE",      "ETYPE",           "MANDATORY",    "COMPRESSION",
    "STANDALONE", "INTSUBSET", "EXTSUBSET", "VERSION",    "ENCODING",        "EXTERNALID",   "SYSTEMID",
    "URL",        "NAMESPACEPREFIX", "NAMESPACEURL", "SELF", "NEXT",        "PREV",         "CHILDREN",
    "LAST",       "PARENT",   "ATTRIBUTES", "A",
};

// Calls `visit` for each word of a blank-separated list.
template <typename Visit>
void eachWord(std::string_view list, Visit visit) {
    for (size_t from = 0; from < list.size();) {
        size_t end = std::min(list.find(' ', from), list.size());
        if (end > from) visit(list.substr(from, end - from));
        from = end + 1;
    }
}

struct Batch {
    struct Item {
        rexx::VarRequest::Code code;
        size_t nameAt;
        size_t nameLen;
        Value value;
    };

    std::string stem;       // the caller's stem with its period
    std::string stemUpper;  // the same upper-cased, for handle and attribute tails
    std::vector<char> buf;  // the arena: composed names and made values
    size_t used = 0;
    std::vector<Item> items;
    std::vector<rexx::VarRequest> requests;
    std::vector<XmlText> texts;  // values libxml2 handed out for this batch
    std::string earlierNames;    // the attribute list the stem held before
    // Keeping the stem: nothing is dropped before the sets; what the
    // family set under the stem before and this fill does not set again is
    // dropped after them (see dropStale).
    bool keep = false;
    const std::string_view* family = nullptr;  // every fixed tail of the family
    size_t familySize = 0;
    uint32_t setTails = 0;       // bit i: family[i] is set by this fill
    size_t listAt = 0, listLen = 0;  // the new attribute list in the arena
    Value self;                      // the SELF handle set, in the arena
    // What an earlier fill under the stem is known to have set, when that is
    // known (see ExpansionMemory): its fixed tails and its attribute list.
    const uint32_t* knownTails = nullptr;
    const std::string* knownNames = nullptr;

    void reset() {
        used = 0;
        items.clear();
        requests.clear();
        texts.clear();
        setTails = 0;
        listLen = 0;
        knownTails = nullptr;
        knownNames = nullptr;
        self = Value{};
    }

    std::string_view selfSet() const { return std::string_view(self.bytes ? self.bytes : buf.data() + self.at, self.len); }

    // Arena growth past this is given back after the batch went out, so one
    // huge element does not pin its storage for the life of the process.
    static constexpr size_t kKeep = 64 * 1024;
    void trim() {
        texts.clear();
        if (buf.size() > kKeep) std::vector<char>().swap(buf);
        if (items.capacity() > kKeep / sizeof(Item)) std::vector<Item>().swap(items);
        if (requests.capacity() > kKeep / sizeof(rexx::VarRequest)) std::vector<rexx::VarRequest>().swap(requests);
    }

    // Offsets into the arena stay valid while it grows; pointers do not.
    char* room(size_t n) {
        if (buf.size() - used < n) buf.resize(std::max(used + n, 2 * buf.size() + 1024));
        char* at = buf.data() + used;
        used += n;
        return at;
    }
    void put(std::string_view bytes) {
        if (!bytes.empty()) std::memcpy(room(bytes.size()), bytes.data(), bytes.size());
    }
    void putUpper(std::string_view bytes) {
        if (bytes.empty()) return;
        char* to = room(bytes.size());
        for (char c : bytes) *to++ = upper(c);
    }

    Value made(size_t from) { return Value{nullptr, from, used - from}; }

    void marked(std::string_view tail) {
        for (size_t t = 0; t < familySize; ++t) {
            std::string_view known = family[t];
            if (known.size() == tail.size() && known[0] == tail[0] && known == tail) {
                setTails |= uint32_t(1) << t;
                return;
            }
        }
    }

    void dropItem(size_t at) { items.push_back(Item{rexx::VarRequest::Drop, at, used - at, Value{}}); }

    // The attribute values the list under A names now, as the sets name
    // them, each passed to `visit` (upper-cased name after "A.").
    template <typename Visit>
    void eachEarlierAttribute(Visit visit) {
        std::string listName = stemUpper + "A";
        bool wasSet = false;
        if (!rexx::fetchVariable(listName, earlierNames, &wasSet) || !wasSet) return;
        eachWord(earlierNames, visit);
    }

    void dropTail(std::string_view tail) {
        size_t at = used;
        put(stem);
        put(tail);
        dropItem(at);
    }

    void dropAttribute(std::string_view name) {
        size_t at = used;
        put(stemUpper);
        put("A.");
        put(name);
        dropItem(at);
    }

    // Drops what an earlier description under the stem left, before the
    // sets. A plain stem ("x.") goes as a whole. A stem with a tail
    // ("deep.1.") names no family of its own in REXX, which knows only the
    // stem DEEP.: its drop takes the one variable DEEP.1., so each tail a
    // description sets goes on its own, named as the sets name it, and so
    // does each attribute value the list under A names (read from the
    // variable pool: the names depend on the node described before).
    void drop() {
        size_t at = used;
        put(stem);
        dropItem(at);
        if (stem.find('.') + 1 == stem.size()) return;
        for (size_t t = 0; t < familySize; ++t) dropTail(family[t]);
        eachEarlierAttribute([this](std::string_view name) { dropAttribute(name); });
    }

    bool inNewList(std::string_view name) const {
        std::string_view list(buf.data() + listAt, listLen);
        for (size_t from = 0; from < list.size();) {
            size_t end = std::min(list.find(' ', from), list.size());
            if (list.substr(from, end - from) == name) return true;
            from = end + 1;
        }
        return false;
    }

    // A kept stem, after the sets: each fixed tail of the family this fill
    // did not set is dropped, and each attribute value the earlier list
    // under A names that the new list does not. Tails the program set
    // itself stay; so does a value the program's own change of the list
    // no longer names.
    void dropStale() {
        uint32_t earlier = knownTails ? *knownTails : ~uint32_t(0);
        for (size_t t = 0; t < familySize; ++t) {
            uint32_t bit = uint32_t(1) << t;
            if (!(setTails & bit) && (earlier & bit)) dropTail(family[t]);
        }
        auto dropUnlisted = [this](std::string_view name) {
            if (!inNewList(name)) dropAttribute(name);
        };
        if (knownNames) {
            eachWord(*knownNames, dropUnlisted);
        } else {
            eachEarlierAttribute(dropUnlisted);
        }
    }

    void set(std::string_view tail, Value value) {
        size_t at = used;
        put(stem);
        put(tail);
        items.push_back(Item{rexx::VarRequest::Set, at, used - at, value});
        marked(tail);
    }

    void setIfAny(std::string_view tail, Value value) {
        if (!value.empty()) set(tail, value);
    }

    void number(std::string_view tail, long n) {
        char digits[24];
        auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
        size_t from = used;
        put(std::string_view(digits, static_cast<size_t>(end - digits)));
        set(tail, made(from));
    }

    // A handle tail: the name upper-cased as a whole, the value the recorded
    // handle bytes or "0".
    void handle(std::string_view tail, const void* node) {
        size_t at = used;
        put(stemUpper);
        put(tail);
        size_t nameLen = used - at;
        Value value;
        if (!node) {
            value = held(std::string_view("0"));
        } else {
            size_t from = used;
            put(handles::recordNode(static_cast<const xmlNode*>(node)));
            value = made(from);
        }
        items.push_back(Item{rexx::VarRequest::Set, at, nameLen, value});
        marked(tail);
        if (tail == "SELF") self = value;
    }

    const std::vector<rexx::VarRequest>& finish() {
        if (keep) dropStale();
        requests.resize(items.size());
        const char* base = buf.data();
        for (size_t i = 0; i < items.size(); ++i) {
            const Item& item = items[i];
            const Value& v = item.value;
            requests[i] = rexx::VarRequest{item.code, std::string_view(base + item.nameAt, item.nameLen),
                                           std::string_view(v.bytes ? v.bytes : base + v.at, v.len)};
        }
        return requests;
    }
};

// One batch for the module, like the library's other module state (no
// locks, one caller at a time). An expansion runs no REXX code between
// composing and sending, so calls cannot nest on it.
Batch& moduleBatch() {
    static Batch batch;
    return batch;
}

// What the last expansions under a few stems set, so that an expansion
// that keeps its stem drops only what the one before set and it does not,
// not every tail an expansion can set. Stems are variables of the calling
// program's procedure, which the library cannot see: what is remembered
// holds only while the stem's SELF is still the handle that expansion set
// there (read back first, one request), else every tail the new expansion
// does not set is dropped, as if nothing were known.
class ExpansionMemory {
public:
    struct Entry {
        std::string stem;
        std::string self;   // the SELF handle it set
        uint32_t tails = 0;
        std::string names;  // its attribute list, blank-separated
    };

    // The entry for `stem` whose SELF is still there, or null.
    const Entry* trusted(const Batch& batch) {
        Entry* entry = find(batch.stem);
        if (!entry || entry->self.empty()) return nullptr;
        std::string now;
        bool wasSet = false;
        if (!rexx::fetchVariable(batch.stemUpper + "SELF", now, &wasSet) || !wasSet || now != entry->self) {
            return nullptr;
        }
        return entry;
    }

    // An expansion under the batch's stem went out.
    void remember(const Batch& batch, std::string_view self) {
        Entry* entry = find(batch.stem);
        if (!entry) {
            if (entries_.size() < kStems) {
                entries_.emplace_back();
            } else {
                entries_.pop_back();
                entries_.emplace(entries_.begin());
            }
            entry = &entries_.front();
            entry->stem = batch.stem;
        }
        entry->self.assign(self);
        entry->tails = batch.setTails;
        entry->names.assign(batch.buf.data() + batch.listAt, batch.listLen);
    }

    // Another family was set under the stem: what an expansion set there
    // is no longer known.
    void forget(const std::string& stem) {
        if (Entry* entry = find(stem)) entry->self.clear();
    }

private:
    static constexpr size_t kStems = 8;

    // Found entries move to the front, so the stems in use stay.
    Entry* find(const std::string& stem) {
        for (size_t i = 0; i < entries_.size(); ++i) {
            if (entries_[i].stem != stem) continue;
            if (i > 0) std::rotate(entries_.begin(), entries_.begin() + static_cast<long>(i), entries_.begin() + static_cast<long>(i) + 1);
            return &entries_.front();
        }
        return nullptr;
    }

    std::vector<Entry> entries_;
};

ExpansionMemory& expansionMemory() {
    static ExpansionMemory memory;
    return memory;
}

// ---------------------------------------------------------------------------
// Node properties.

// Appends the text of the content model `p` to `s` and returns the number of
// characters appended. A SEQ or OR particle puts its operator between the
// texts of its two sub-particles inside one pair of parentheses. libxml2
// chains a long sequence or choice through the second sub-particle, so the
// walk keeps its own stack: a model of any length neither cuts nor recurses.
size_t content_to_string(std::string& s, const xmlElementContent* p) {
    size_t start = s.size();
    if (!p) return 0;
    struct Step {
        const xmlElementContent* p;
        int stage;  // 0 before the first sub-particle, 1 before the second, 2 closing
    };
    std::vector<Step> todo;
    todo.push_back(Step{p, 0});
    while (!todo.empty()) {
        const xmlElementContent* q = todo.back().p;
        bool nested = q->c1 || q->c2;
        int stage = todo.back().stage;
        if (stage == 0) {
            todo.back().stage = 1;
            if (nested) {
                s += '(';
                if (q->c1) todo.push_back(Step{q->c1, 0});
            }
        } else if (stage == 1) {
            todo.back().stage = 2;
            switch (q->type) {
                case XML_ELEMENT_CONTENT_PCDATA: s += "#PCDATA"; break;
                case XML_ELEMENT_CONTENT_ELEMENT: s += sv(q->name); break;
                case XML_ELEMENT_CONTENT_SEQ: s += ','; break;
                case XML_ELEMENT_CONTENT_OR: s += '|'; break;
                default: break;
            }
            if (nested && q->c2) todo.push_back(Step{q->c2, 0});
        } else {
            if (nested) s += ')';
            switch (q->ocur) {
                case XML_ELEMENT_CONTENT_OPT: s += '?'; break;
                case XML_ELEMENT_CONTENT_MULT: s += '*'; break;
                case XML_ELEMENT_CONTENT_PLUS: s += '+'; break;
                default: break;
            }
            todo.pop_back();
        }
    }
    return s.size() - start;
}

// The value of one attribute. The common single-text value is libxml2's own
// bytes; anything else is computed by libxml2 and held until the batch is
// sent.
Value attributeValue(Batch& batch, const xmlAttr* attr) {
    const xmlNode* text = attr->children;
    if (!text) return Value{};
    if (!text->next && (text->type == XML_TEXT_NODE || text->type == XML_CDATA_SECTION_NODE)) {
        return held(text->content);
    }
    XmlText value(xmlNodeGetContent(reinterpret_cast<const xmlNode*>(attr)));
    if (!value) return Value{};
    Value v = held(value.get());
    batch.texts.push_back(std::move(value));
    return v;
}

// Adds the attribute tails for the list starting at `prop`: one variable per
// attribute, named by the upper-cased stem (which ends in its period), "A."
// and the upper-cased name, then the list of the names under stem "A". A
// name that is not a REXX symbol is refused by the interpreter and so stays
// unset, while it is still listed. Returns the number of attributes.
size_t setprops(Batch& batch, const xmlAttr* prop) {
    if (!prop) return 0;
    size_t listed = 0;
    for (const xmlAttr* attr = prop; attr; attr = attr->next) {
        if (attr->type != XML_ATTRIBUTE_NODE) continue;
        Value value = attributeValue(batch, attr);
        size_t at = batch.used;
        batch.put(batch.stemUpper);
        batch.put("A.");
        batch.putUpper(sv(attr->name));
        batch.items.push_back(Batch::Item{rexx::VarRequest::Set, at, batch.used - at, value});
        ++listed;
    }
    if (listed == 0) return 0;
    size_t from = batch.used;
    for (const xmlAttr* attr = prop; attr; attr = attr->next) {
        if (attr->type != XML_ATTRIBUTE_NODE) continue;
        if (batch.used != from) batch.put(" ");
        batch.putUpper(sv(attr->name));
    }
    if (batch.used == from) return listed;
    Value list = batch.made(from);
    batch.listAt = list.at;
    batch.listLen = list.len;
    size_t at = batch.used;
    batch.put(batch.stemUpper);
    batch.put("A");
    batch.items.push_back(Batch::Item{rexx::VarRequest::Set, at, batch.used - at, list});
    batch.marked("A");
    return listed;
}

// ---------------------------------------------------------------------------
// The expansion.

void composeNamespace(Batch& batch, const xmlNs* ns) {
    batch.set("TYPE", held(nodeTypeWords[XML_NAMESPACE_DECL]));
    batch.setIfAny("NAMESPACEPREFIX", held(ns->prefix));
    batch.setIfAny("NAMESPACEURL", held(ns->href));
    batch.handle("SELF", ns);
    for (std::string_view tail : {"NEXT", "PREV", "CHILDREN", "LAST", "PARENT", "ATTRIBUTES"}) {
        batch.handle(tail, nullptr);
    }
}

void composeNode(Batch& batch, const xmlNode* node) {
    // Every structure a tree can hold starts with the members of a node up
    // to `doc`; anything further is read only through the type's own layout.
    Value content, type, externalId, systemId, url, nsprefix, nshref;
    const xmlAttr* properties = nullptr;  // attribute tails come from here
    const void* attributes = nullptr;     // the ATTRIBUTES handle

    batch.setIfAny("NAME", held(node->name));

    type = held(nodeTypeWords[node->type]);
    switch (node->type) {
        case XML_ELEMENT_NODE:
            // No CONTENT: libxml2 keeps no text in an element, and XPath's
            // document ordering stores a number in the member.
            properties = node->properties;
            attributes = properties;
            if (node->ns) {
                nsprefix = held(node->ns->prefix);
                nshref = held(node->ns->href);
            }
            break;
        case XML_ATTRIBUTE_NODE: {
            auto* attr = reinterpret_cast<const xmlAttr*>(node);
            batch.set("ATYPE", held(attributeTypeWords[attributeTypeOf(attr)]));
            if (attr->ns) {
                nsprefix = held(attr->ns->prefix);
                nshref = held(attr->ns->href);
            }
            break;
        }
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
        case XML_ENTITY_REF_NODE:
        case XML_PI_NODE:
        case XML_COMMENT_NODE:
        case XML_NOTATION_NODE:
        case XML_XINCLUDE_START:
        case XML_XINCLUDE_END:
            content = held(node->content);
            // Only element-like nodes carry attributes. A short text node of
            // a compactly parsed tree keeps its very text where `properties`
            // would be, so that member must not be read as a list.
            if (node->type == XML_XINCLUDE_START || node->type == XML_XINCLUDE_END) {
                properties = node->properties;
                attributes = properties;
            }
            break;
        case XML_ENTITY_NODE:
        case XML_ENTITY_DECL: {
            auto* entity = reinterpret_cast<const xmlEntity*>(node);
            batch.set("ETYPE", held(entityTypeWords[entity->etype]));
            content = held(entity->content);
            externalId = held(entity->ExternalID);
            systemId = held(entity->SystemID);
            url = held(entity->URI);
            break;
        }
        case XML_DOCUMENT_NODE:
        case XML_HTML_DOCUMENT_NODE: {
            auto* doc = reinterpret_cast<const xmlDoc*>(node);
            batch.number("COMPRESSION", doc->compression);
            batch.number("STANDALONE", doc->standalone);
            batch.handle("INTSUBSET", doc->intSubset);
            batch.handle("EXTSUBSET", doc->extSubset);
            batch.setIfAny("VERSION", held(doc->version));
            batch.setIfAny("ENCODING", held(doc->encoding));
            url = held(doc->URL);
            if (doc->oldNs) {
                nsprefix = held(doc->oldNs->prefix);
                nshref = held(doc->oldNs->href);
            }
            break;
        }
        case XML_DOCUMENT_TYPE_NODE:
        case XML_DTD_NODE: {
            auto* dtd = reinterpret_cast<const xmlDtd*>(node);
            externalId = held(dtd->ExternalID);
            systemId = held(dtd->SystemID);
            break;
        }
        case XML_ELEMENT_DECL: {
            auto* decl = reinterpret_cast<const xmlElement*>(node);
            batch.set("ETYPE", held(elementTypeWords[decl->etype]));
            std::string model;
            if (content_to_string(model, decl->content) > 0) {
                size_t from = batch.used;
                batch.put(model);
                content = batch.made(from);
            }
            attributes = decl->attributes;
            nsprefix = held(decl->prefix);
            break;
        }
        case XML_ATTRIBUTE_DECL: {
            auto* decl = reinterpret_cast<const xmlAttribute*>(node);
            batch.set("MANDATORY", held(attributeDefaultWords[decl->def]));
            batch.set("ATYPE", held(attributeTypeWords[decl->atype]));
            content = held(decl->defaultValue);
            nsprefix = held(decl->prefix);
            break;
        }
        default:
            // A fragment is a bare node; any type libxml2 does not build as
            // a plain node (an old DocBook document, say) is not read as one.
            break;
    }

    batch.setIfAny("CONTENT", content);
    batch.set("TYPE", type);
    batch.setIfAny("EXTERNALID", externalId);
    batch.setIfAny("SYSTEMID", systemId);
    batch.setIfAny("URL", url);
    batch.setIfAny("NAMESPACEPREFIX", nsprefix);
    batch.setIfAny("NAMESPACEURL", nshref);

    batch.handle("SELF", node);
    batch.handle("NEXT", node->next);
    batch.handle("PREV", node->prev);
    batch.handle("CHILDREN", node->children);
    batch.handle("LAST", node->last);
    batch.handle("PARENT", node->parent);
    batch.handle("ATTRIBUTES", attributes);

    setprops(batch, properties);
}

void sendBatch(Batch& batch) {
    const auto& requests = batch.finish();
    rexx::setVariables(requests.data(), requests.size());
    batch.trim();
}

void setnode(std::string_view stem, const void* object, handles::Kind kind, bool keep) {
    const auto& requests = expansion::compose(stem, object, kind, keep);
    rexx::setVariables(requests.data(), requests.size());
    moduleBatch().trim();
}

// A new batch under `stem`, its period added: what an earlier description
// under it left is dropped first, or, keeping the stem, only what this one
// does not set again, after it.
Batch& startBatch(std::string_view stem, const std::string_view* tails, size_t tailCount, bool keep) {
    Batch& batch = moduleBatch();
    batch.reset();
    batch.stem.assign(stem);
    if (batch.stem.empty() || batch.stem.back() != '.') batch.stem += '.';
    batch.stemUpper.resize(batch.stem.size());
    for (size_t i = 0; i < batch.stem.size(); ++i) batch.stemUpper[i] = upper(batch.stem[i]);
    batch.family = tails;
    batch.familySize = tailCount;
    batch.keep = keep;
    if (!keep) batch.drop();
    return batch;
}

}  // namespace

namespace expansion {

const std::vector<rexx::VarRequest>& compose(std::string_view stem, const void* object, handles::Kind kind,
                                             bool keep) {
    Batch& batch = startBatch(stem, kFixedTails, std::size(kFixedTails), keep);
    if (kind == handles::Namespace || static_cast<const xmlNode*>(object)->type == XML_NAMESPACE_DECL) {
        composeNamespace(batch, static_cast<const xmlNs*>(object));
    } else {
        composeNode(batch, static_cast<const xmlNode*>(object));
    }
    ExpansionMemory& memory = expansionMemory();
    if (keep) {
        if (const ExpansionMemory::Entry* known = memory.trusted(batch)) {
            batch.knownTails = &known->tails;
            batch.knownNames = &known->names;
        }
    }
    const auto& requests = batch.finish();
    memory.remember(batch, batch.selfSet());
    return requests;
}

std::string_view nodeTypeWord(int type) { return nodeTypeWords[type]; }

bool isStemName(std::string_view stem) {
    auto symbolChar = [](unsigned char c) {
        return std::isalnum(c) || c == '.' || c == '!' || c == '?' || c == '_' || c == '@' || c == '#' || c == '$';
    };
    if (stem.empty() || std::isdigit(static_cast<unsigned char>(stem[0])) || stem[0] == '.') return false;
    for (char c : stem) {
        if (c & 0x80 || !symbolChar(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

StemFill::StemFill(std::string_view stem, const std::string_view* tails, size_t tailCount) {
    expansionMemory().forget(startBatch(stem, tails, tailCount, true).stem);
}

void StemFill::set(std::string_view tail, std::string_view value) { moduleBatch().set(tail, held(value)); }

void StemFill::setIfAny(std::string_view tail, const xmlChar* value) { moduleBatch().setIfAny(tail, held(value)); }

void StemFill::setNumber(std::string_view tail, long n) { moduleBatch().number(tail, n); }

void StemFill::setQualified(std::string_view tail, const xmlChar* prefix, const xmlChar* name) {
    Batch& batch = moduleBatch();
    if (!prefix || !*prefix) {
        batch.setIfAny(tail, held(name));
        return;
    }
    size_t from = batch.used;
    batch.put(sv(prefix));
    batch.put(":");
    batch.put(sv(name));
    batch.set(tail, batch.made(from));
}

size_t StemFill::setAttributes(const xmlAttr* list) { return setprops(moduleBatch(), list); }

void StemFill::send() { sendBatch(moduleBatch()); }

}  // namespace expansion

unsigned xmlexpandnode(Call& call) {
    if (!expansion::isStemName(call.view(0))) return call.refused(0, "is not a REXX stem name");
    auto found = handles::find(call.view(1), handles::AnyTreeNode | handles::Namespace);
    if (found.state == handles::State::Bad) return call.refused(1, "is not a node handle");
    std::string_view how = call.view(2);
    bool keep = !how.empty() && (how[0] == 'k' || how[0] == 'K');
    if (!how.empty() && !keep) return call.refused(2, "is neither K (keep the stem) nor empty");
    if (found.state == handles::State::Null) return call.zero();
    setnode(call.view(0), found.object, found.kind, keep);
    return call.flag(true);
}

namespace {
bool hasContent(const xmlNode* node, handles::Kind kind) {
    if (kind == handles::Namespace) return reinterpret_cast<const xmlNs*>(node)->href != nullptr;
    switch (node->type) {
    case XML_ELEMENT_NODE: case XML_ATTRIBUTE_NODE: case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE: case XML_DOCUMENT_FRAG_NODE:
        return true;
    case XML_TEXT_NODE: case XML_CDATA_SECTION_NODE: case XML_COMMENT_NODE: case XML_PI_NODE:
        return node->content != nullptr;
    default:
        return false;
    }
}
}  // namespace

unsigned xmlnodecontent(Call& call) {
    auto found = handles::find(call.view(0), handles::AnyTreeNode | handles::Namespace);
    if (found.state == handles::State::Bad) return call.refused(0, "is not a node handle");
    if (found.state == handles::State::Null) return call.empty();
    // libxml2 reads only the type of a namespace record before its href.
    const auto* node = static_cast<const xmlNode*>(found.object);
    XmlText text(xmlNodeGetContent(node));
    // Null is both "no content" and "no memory for the copy"; these always have one.
    if (!text && hasContent(node, found.kind)) throw std::bad_alloc();
    return call.text(text.get());
}

namespace {
const FunctionRow rows[] = {
    {"XMLEXPANDNODE", xmlexpandnode, 2, 3, 0b11},
    {"XMLNODECONTENT", xmlnodecontent, 1, 1},
};
}  // namespace
const FunctionRows nodeexpandFunctions{rows, std::size(rows)};

}  // namespace zq
