// reader.cpp - the streaming reader: a document read node by node
// (XMLREADNODE) or record by record (XMLREADRECORD) through libxml2's
// xmlTextReader, so that a file of any size is read in the memory of one
// record.
//
// XMLOPENREADER(source [, options]) opens a file name (through libxml2's
// loader, so every scheme the parsers take) or a network URL (read as it
// arrives, through the library's client) with the parse letters of
// XMLPARSEXML; X is libxml2's reader's own XInclude. XMLREADNODE(reader,
// stem) moves to the next node and describes it under the stem by the rules
// of node expansion, keeping the stem. XMLREADRECORD(reader, name [, namespace]) skips, in C,
// to the next element of that local name (in that namespace URI when given;
// "" is no namespace) at any depth and hands out a new document holding a
// copy of it, then moves past it. XMLCLOSEREADER(reader) frees the reader.
//
// Contract: a reader is recorded under its own kind; a closed one, or any
// reader after the library was dropped (readers close at fini), is an
// incorrect call. Reads answer "1" (or a record handle), "0" at the end of a
// well-formed document, "-1" when the input is not well-formed or could not
// be read, with libxml2's message in XMLERROR. Both ends are for good: once
// a reader answered "0" or "-1" it answers the same to every later read, so
// a loop that stops at either stops, and a fault is never followed by more
// records. A record is handed out only once libxml2 has its whole subtree
// without a fatal error and its copy has every part of it (libxml2's copy
// leaves out what it had no memory for), so the records before a fault are
// whole and nothing half-built is handed out. Records belong to the program
// and outlive their reader.
//
// No node of a reader's own tree is ever handed out (the reader frees the
// nodes it has passed and reuses them), so every reader call runs with
// libxml2's node callbacks paused.
#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <libxml/tree.h>
#include <libxml/dict.h>
#include <libxml/entities.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlreader.h>

#include "nodeexpand.h"
#include "origin.h"
#include "parseletters.h"
#include "transfer.h"
#include "treecopy.h"
#include <iterator>

#include "zarquil.h"

namespace zq {
namespace {

using TextReader = Owner<xmlTextReader, xmlFreeTextReader>;
using InputBuffer = Owner<xmlParserInputBuffer, xmlFreeParserInputBuffer>;

struct Reader {
    enum class State {
        Reading,  // the next read moves on
        Pending,  // standing on the node after a record, not yet handed out
        Ended,    // the end of a well-formed document was reached
        Faulted,  // not well-formed, or unreadable
    };
    TextReader text;
    State state = State::Reading;
    std::string source;  // what it reads, on whose behalf its reads load
    origin::Origin origin = origin::Origin::Program;
    // A read of a source from the network waits for it without the
    // library's lock: meanwhile the reader is another thread's to refuse,
    // and one dropped at fini closes once that read is done.
    bool reading = false;
    bool closeAfterRead = false;
};

// Every open reader, closed at fini.
std::vector<std::unique_ptr<Reader>>& openReaders() {
    static std::vector<std::unique_ptr<Reader>> readers;
    return readers;
}

void closeReader(Reader* reader) {
    handles::forget(reader);
    auto& readers = openReaders();
    auto it = std::find_if(readers.begin(), readers.end(), [&](const auto& r) { return r.get() == reader; });
    if (it == readers.end()) return;
    handles::QuietNodes quiet;  // only the reader's own nodes die
    readers.erase(it);
}

Reader* findReader(const Call& call, size_t index) {
    auto* reader = static_cast<Reader*>(call.object(index, handles::Reader, "reader"));
    if (reader && reader->reading) {
        call.refuse(index, "is a reader that another thread is reading with");
        return nullptr;
    }
    return reader;
}

// The length of one read: the reader stands busy, and closes after it when
// it was dropped meanwhile.
class Reading {
public:
    explicit Reading(Reader& reader) : reader_(reader) { reader_.reading = true; }
    ~Reading() {
        reader_.reading = false;
        if (reader_.closeAfterRead) closeReader(&reader_);
    }
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;

private:
    Reader& reader_;
};

// What one read holds while it moves the reader: the reader marked busy,
// node callbacks paused (only the reader's own nodes are made and freed),
// whatever reading loads loaded on behalf of the source, and libxml2's last
// error started afresh.
struct OneRead {
    explicit OneRead(Reader& reader)
        : busy(reader), scope(reader.origin, origin::Scope::Lasting{reader.source}), before(reader.state) {
        xmlResetLastError();
    }
    Reading busy;
    handles::QuietNodes quiet;
    origin::Scope scope;
    Reader::State before;  // where the reader stood when the read began
};

// libxml2 keeps the last error of the thread; each read starts it afresh, so
// a fatal one met during the read is the read's.
bool fatalSinceReset() {
    const xmlError* last = xmlGetLastError();
    return last && last->level == XML_ERR_FATAL;
}

// The answer of a read that did not move: "0" at the end, "-1" on a fault.
// The fault's own message came with the read that met it; a later read
// says that the reader stays where it stopped.
unsigned stopped(Call& call, const Reader& reader, Reader::State before) {
    if (reader.state == Reader::State::Ended) return call.text("0");
    if (before == Reader::State::Faulted) {
        rxErrorFn(nullptr, "%s: the reader stopped at a fault earlier: its source is not well-formed or could not be read\n",
                  call.name());
    }
    return call.text("-1");
}

// Moves to the next node not yet handed out: true there; false at the end
// or on a fault, the reader's state saying which.
bool advance(Reader& reader) {
    switch (reader.state) {
        case Reader::State::Pending: reader.state = Reader::State::Reading; return true;
        case Reader::State::Ended:
        case Reader::State::Faulted: return false;
        case Reader::State::Reading: break;
    }
    int rc = xmlTextReaderRead(reader.text.get());
    if (rc == 1) return true;
    reader.state = rc == 0 && !fatalSinceReset() ? Reader::State::Ended : Reader::State::Faulted;
    return false;
}

// After a record: on the node that follows it, at the end, or faulted.
void moveOn(Reader& reader, int rc) {
    if (rc == 1) {
        reader.state = Reader::State::Pending;
    } else {
        reader.state = rc == 0 && !fatalSinceReset() ? Reader::State::Ended : Reader::State::Faulted;
    }
}

// The node types XMLREADNODE describes; the reader's others (the end of an
// entity's content, say) are passed over.
bool described(const xmlNode* node) {
    return isContentNode(node) || node->type == XML_DOCUMENT_TYPE_NODE || node->type == XML_DTD_NODE;
}

// The closing tag of an element is the element's own node in a state of
// its own.
bool isEnd(xmlTextReader* text) { return xmlTextReaderNodeType(text) == XML_READER_TYPE_END_ELEMENT; }

// Every tail XMLREADNODE can set, for the drop of a stem with a tail.
constexpr std::string_view kNodeTails[] = {
    "TYPE", "NAME", "LOCALNAME", "NAMESPACEURL", "DEPTH", "EMPTY", "CONTENT", "LINE", "ATTRIBUTES", "A",
};

// libxml2 keeps a node's line in 16 bits, 65535 standing for any line from
// there on; only a text node keeps the true line beside it (the reader
// parses with XML_PARSE_BIG_LINES). 0: no line known.
long lineOf(const xmlNode* node) {
    constexpr unsigned short kCapped = 65535;
    if (node->line != kCapped) return node->line;
    if (node->type == XML_TEXT_NODE && node->psvi) return static_cast<long>(reinterpret_cast<ptrdiff_t>(node->psvi));
    return 0;
}

void describe(std::string_view stem, xmlTextReader* text, const xmlNode* node) {
    bool end = node->type == XML_ELEMENT_NODE && isEnd(text);
    expansion::StemFill fill(stem, kNodeTails, sizeof kNodeTails / sizeof kNodeTails[0]);
    std::string_view type;
    switch (node->type) {
        case XML_DTD_NODE:
        case XML_DOCUMENT_TYPE_NODE: type = "DOCUMENT_TYPE_NODE"; break;
        default: type = end ? std::string_view("END_ELEMENT") : expansion::nodeTypeWord(node->type); break;
    }
    fill.set("TYPE", type);
    if (node->type == XML_ELEMENT_NODE) {
        fill.setQualified("NAME", node->ns ? node->ns->prefix : nullptr, node->name);
        if (node->ns) fill.setIfAny("NAMESPACEURL", node->ns->href);
    } else {
        fill.setIfAny("NAME", node->name);
    }
    fill.setIfAny("LOCALNAME", node->name);
    fill.setNumber("DEPTH", xmlTextReaderDepth(text));
    fill.set("EMPTY", xmlTextReaderIsEmptyElement(text) == 1 ? "1" : "0");
    switch (node->type) {
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
        case XML_COMMENT_NODE:
        case XML_PI_NODE: fill.setIfAny("CONTENT", node->content); break;
        default: break;
    }
    if (long line = lineOf(node)) fill.setNumber("LINE", line);
    size_t attributes = 0;
    if (node->type == XML_ELEMENT_NODE && !end) attributes = fill.setAttributes(node->properties);
    fill.setNumber("ATTRIBUTES", static_cast<long>(attributes));
    fill.send();
}

bool wanted(const xmlNode* node, const xmlChar* name, const xmlChar* uri) {
    if (!xmlStrEqual(node->name, name)) return false;
    if (!uri) return true;
    const xmlChar* has = node->ns ? node->ns->href : nullptr;
    return *uri ? xmlStrEqual(has, uri) : has == nullptr || *has == 0;
}

// libxml2's copy leaves out, without a word, what it had no memory for (an
// attribute value's text, a text's content): the copy must have every node,
// attribute and namespace of the original. The walk goes down both trees
// side by side. A reference is copied as a reference to its entity.
bool sameNamespace(const xmlNs* a, const xmlNs* b) {
    if (!a || !b) return a == b;
    return xmlStrEqual(a->href, b->href) && xmlStrEqual(a->prefix, b->prefix);
}

bool samePart(const xmlNode* a, const xmlNode* b) {
    if (a->type != b->type || !a->name != !b->name) return false;
    if (a->type == XML_ENTITY_REF_NODE) return xmlStrEqual(a->name, b->name);
    return !a->content == !b->content;
}

// The parts of two attribute values (text and references).
bool sameValue(const xmlNode* a, const xmlNode* b) {
    for (; a && b; a = a->next, b = b->next) {
        if (!samePart(a, b)) return false;
    }
    return !a && !b;
}

bool sameParts(const xmlNode* a, const xmlNode* b) {
    if (!samePart(a, b)) return false;
    if (a->type != XML_ELEMENT_NODE) return true;
    if (!sameNamespace(a->ns, b->ns)) return false;
    const xmlAttr* p = a->properties;
    const xmlAttr* q = b->properties;
    for (; p && q; p = p->next, q = q->next) {
        if (!sameNamespace(p->ns, q->ns) || !sameValue(p->children, q->children)) return false;
    }
    return !p && !q;
}

bool sameShape(const xmlNode* original, const xmlNode* copy) {
    const xmlNode* a = original;
    const xmlNode* b = copy;
    while (true) {
        if (!sameParts(a, b)) return false;
        if (a->type == XML_ELEMENT_NODE && (a->children || b->children)) {
            if (!a->children || !b->children) return false;
            a = a->children;
            b = b->children;
            continue;
        }
        // Up until a next sibling, back at the record's root at the end.
        while (a != original) {
            if (a->next || b->next) {
                if (!a->next || !b->next) return false;
                a = a->next;
                b = b->next;
                break;
            }
            a = a->parent;
            b = b->parent;
        }
        if (a == original) return true;
    }
}

// Calls `visit` for every entity reference in the subtree at `top`, in
// attribute values too, without recursion.
template <typename Visit>
void eachReference(const xmlNode* top, Visit visit) {
    const xmlNode* cur = top;
    while (true) {
        if (cur->type == XML_ENTITY_REF_NODE) visit(cur->name);
        if (cur->type == XML_ELEMENT_NODE) {
            for (const xmlAttr* a = cur->properties; a; a = a->next) {
                for (const xmlNode* part = a->children; part; part = part->next) {
                    if (part->type == XML_ENTITY_REF_NODE) visit(part->name);
                }
            }
            if (cur->children) {
                cur = cur->children;
                continue;
            }
        }
        while (cur != top && !cur->next) cur = cur->parent;
        if (cur == top) return;
        cur = cur->next;
    }
}

bool declaresEntities(const xmlDoc* doc) {
    return (doc->intSubset && doc->intSubset->entities) || (doc->extSubset && doc->extSubset->entities);
}

// A record read without E keeps its entity references: its own internal
// subset declares the entities they name, and those that these entities'
// text names in turn, as the document declares them, so that the record
// saved alone reads back with the same references.
void declareEntities(xmlDocPtr record, const xmlNode* element) {
    xmlDocPtr from = element->doc;
    if (!from || !declaresEntities(from)) return;
    std::vector<std::string> wanted;
    eachReference(element, [&wanted](const xmlChar* name) { wanted.emplace_back(sv(name)); });
    if (wanted.empty()) return;
    std::string root = element->ns && element->ns->prefix ? std::string(sv(element->ns->prefix)) + ":" : "";
    root += sv(element->name);
    xmlDtdPtr dtd = xmlCreateIntSubset(record, xc(root), nullptr, nullptr);
    if (!dtd) throw std::bad_alloc();
    std::vector<std::pair<xmlEntityPtr, xmlEntityPtr>> declared;  // the document's, the record's
    while (!wanted.empty()) {
        std::string name = std::move(wanted.back());
        wanted.pop_back();
        xmlEntityPtr entity = xmlGetDocEntity(from, xc(name));
        if (!entity || entity->etype == XML_INTERNAL_PREDEFINED_ENTITY) continue;
        if (xmlGetDocEntity(record, xc(name))) continue;  // declared already
        xmlEntityPtr made = xmlAddDocEntity(record, entity->name, entity->etype, entity->ExternalID,
                                            entity->SystemID, entity->content);
        if (!made) throw std::bad_alloc();
        declared.emplace_back(entity, made);
        // What its text refers to: "&name;", character references aside.
        std::string_view text = sv(entity->content);
        for (size_t at = text.find('&'); at != std::string_view::npos; at = text.find('&', at + 1)) {
            size_t end = text.find(';', at);
            if (end == std::string_view::npos) break;
            if (text[at + 1] != '#') wanted.emplace_back(text.substr(at + 1, end - at - 1));
        }
    }
    // The content the parser made of each entity, which the text of a
    // reference is read from; its own references find the record's
    // declarations, all made by now.
    for (auto [entity, made] : declared) {
        made->checked = entity->checked;
        for (const xmlNode* part = entity->children; part; part = part->next) {
            xmlNodePtr copy = copyTree(part, record);
            if (!copy) continue;
            appendChild(reinterpret_cast<xmlNodePtr>(made), copy);
            made->owner = 1;
        }
    }
}

// Every namespace in scope where the record starts is declared on its
// copy, so that a prefix a value uses (xsi:type="p:T") keeps its binding
// when the record stands alone.
void declareInScope(const xmlNode* element, xmlNodePtr copy) {
    auto declaredOnCopy = [copy](const xmlChar* prefix) {
        for (xmlNsPtr d = copy->nsDef; d; d = d->next) {
            if (xmlStrEqual(d->prefix, prefix)) return true;
        }
        return false;
    };
    for (const xmlNode* e = element->parent; e; e = e->parent) {
        if (e->type != XML_ELEMENT_NODE) continue;
        for (const xmlNs* d = e->nsDef; d; d = d->next) {
            if (xmlStrEqual(d->prefix, BAD_CAST "xml") || declaredOnCopy(d->prefix)) continue;  // the nearer one holds
            if (!xmlNewNs(copy, d->href, d->prefix)) throw std::bad_alloc();
        }
    }
}

// A new document holding a copy of `element` and its subtree, copied
// without recursion (a record may be any number of levels deep). The names
// come from the reader's dictionary, which the record shares, so the copy
// looks them up instead of allocating each; the dictionary lives as long
// as any document using it.
DocOwner copyRecord(const xmlNode* element) {
    DocOwner record(xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0")));
    if (!record) throw std::bad_alloc();
    if (element->doc) {
        if (element->doc->dict) {
            record->dict = element->doc->dict;
            xmlDictReference(record->dict);
        }
        if (element->doc->URL) {
            record->URL = xmlStrdup(element->doc->URL);
            if (!record->URL) throw std::bad_alloc();
        }
    }
    declareEntities(record.get(), element);  // before the copy, whose references find them
    xmlNodePtr copy = copyTree(element, record.get());
    xmlDocSetRootElement(record.get(), copy);
    declareInScope(element, copy);
    if (!sameShape(element, copy)) throw std::bad_alloc();
    return record;
}

}  // namespace

// The source is opened (and fetched) as the reader is made, before any
// option applies: N refuses a network source first, with libxml2's words.
unsigned xmlopenreader(Call& call) {
    ParseLetters letters = readParseLetters(call.view(1));
    int options = xmlParseOptions(letters) | XML_PARSE_BIG_LINES;
    std::string source;
    if (!call.fileName(0, source)) return RC_BADCALL;
    if (letters.noNetwork && transfer::isNetworkUrl(source.c_str())) {
        rxErrorFn(nullptr, "Attempt to load network entity %s\n", source.c_str());
        return call.zero();
    }
    origin::Scope scope(source);
    auto reader = std::make_unique<Reader>();
    reader->source = source;
    reader->origin = origin::ofName(source);
    // xmlReaderForFile, save that a set-up that ran out of memory is not
    // passed over, and that a source whose first read fails (a fetch that
    // failed, a folder) is refused here: the parser would take it for a
    // document that is not well-formed. A fetch has said why already.
    // A source on the network is read as it arrives, from where its
    // redirects led, in the charset its content type names.
    bool network = transfer::isNetworkUrl(source.c_str());
    std::string base = source, encoding;
    InputBuffer input(network ? transfer::openStreamInput(source.c_str(), base, encoding)
                              : xmlParserInputBufferCreateFilename(source.c_str(), XML_CHAR_ENCODING_NONE));
    if (!input || xmlParserInputBufferRead(input.get(), 4) < 0) {
        if (!network) rxErrorFn(nullptr, "%s: cannot read %s\n", call.name(), source.c_str());
        return call.zero();
    }
    reader->text.reset(xmlNewTextReader(input.get(), base.c_str()));
    if (!reader->text) throw std::bad_alloc();
    if (!encoding.empty() && !xmlFindCharEncodingHandler(encoding.c_str())) encoding.clear();
    int setUp = xmlTextReaderSetup(reader->text.get(), input.release(), base.c_str(),
                                   encoding.empty() ? nullptr : encoding.c_str(), options);  // the reader's now
    if (setUp != 0) throw std::bad_alloc();
    auto& readers = openReaders();
    readers.push_back(std::move(reader));
    try {
        return call.text(handles::record(readers.back().get(), handles::Reader));
    } catch (...) {
        handles::QuietNodes quiet;
        readers.pop_back();
        throw;
    }
}

unsigned xmlreadnode(Call& call) {
    Reader* reader = findReader(call, 0);
    if (!reader) return RC_BADCALL;
    if (!expansion::isStemName(call.view(1))) return call.refused(1, "is not a REXX stem name");
    OneRead read(*reader);
    xmlTextReader* text = reader->text.get();
    while (advance(*reader)) {
        const xmlNode* node = xmlTextReaderCurrentNode(text);
        if (!node || !described(node)) continue;
        describe(call.view(1), text, node);
        return call.flag(true);
    }
    return stopped(call, *reader, read.before);
}

unsigned xmlreadrecord(Call& call) {
    if (call.view(1).empty()) return call.refused(1, "is an empty name");
    Reader* reader = findReader(call, 0);
    if (!reader) return RC_BADCALL;
    std::string name = call.copy(1), uriKeep;
    const xmlChar* uri = call.copyOrNull(2, uriKeep);
    OneRead read(*reader);
    xmlTextReader* text = reader->text.get();
    while (advance(*reader)) {
        const xmlNode* node = xmlTextReaderCurrentNode(text);
        if (!node || node->type != XML_ELEMENT_NODE || !wanted(node, xc(name), uri) || isEnd(text)) continue;
        const xmlNode* whole = xmlTextReaderExpand(text);
        if (!whole || fatalSinceReset()) {
            reader->state = Reader::State::Faulted;
            break;
        }
        DocOwner record = copyRecord(whole);
        moveOn(*reader, xmlTextReaderNext(text));
        std::string handle = handles::recordNode(reinterpret_cast<xmlNode*>(record.get()));
        record.release();
        return call.text(handle);
    }
    return stopped(call, *reader, read.before);
}

unsigned xmlclosereader(Call& call) {
    Reader* reader = findReader(call, 0);
    if (!reader) return RC_BADCALL;
    closeReader(reader);
    return call.empty();
}

void readerinit(int) {}

void readerfini(int) {
    handles::QuietNodes quiet;
    auto& readers = openReaders();
    for (size_t i = readers.size(); i-- > 0;) {
        Reader* reader = readers[i].get();
        handles::forget(reader);
        if (reader->reading) {
            reader->closeAfterRead = true;  // its read ends on another thread
        } else {
            readers.erase(readers.begin() + static_cast<long>(i));
        }
    }
}

namespace {
const FunctionRow rows[] = {
    {"XMLOPENREADER", xmlopenreader, 1, 2, 0b1},
    {"XMLREADNODE", xmlreadnode, 2, 2, 0b10},
    {"XMLREADRECORD", xmlreadrecord, 2, 3},
    {"XMLCLOSEREADER", xmlclosereader, 1, 1},
};
}  // namespace
const FunctionRows readerFunctions{rows, std::size(rows)};

}  // namespace zq
