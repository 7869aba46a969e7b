// reader.cpp - the streaming reader: a document read node by node
// (XMLREADNODE) or record by record (XMLREADRECORD) through libxml2's
// xmlTextReader, so that a file of any size is read in the memory of one
// record.
//
// XMLOPENREADER(source [, options]) opens a file name or URL (through
// libxml2's loader, so every scheme the parsers take) with the parse letters
// of XMLPARSEXML; X is libxml2's reader's own XInclude. XMLREADNODE(reader,
// stem) moves to the next node and describes it under the stem by the rules
// of node expansion. XMLREADRECORD(reader, name [, namespace]) skips, in C,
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
#include <vector>

#include <libxml/tree.h>
#include <libxml/dict.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlreader.h>

#include "nodeexpand.h"
#include "origin.h"
#include "parseletters.h"
#include "transfer.h"
#include <iterator>

#include "zarquil.h"

namespace zq {
namespace {

using TextReader = Owner<xmlTextReader, xmlFreeTextReader>;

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
    return static_cast<Reader*>(call.object(index, handles::Reader, "reader"));
}

// libxml2 keeps the last error of the thread; each read starts it afresh, so
// a fatal one met during the read is the read's.
bool fatalSinceReset() {
    const xmlError* last = xmlGetLastError();
    return last && last->level == XML_ERR_FATAL;
}

// The answer of a read that did not move: "0" at the end, "-1" on a fault.
unsigned stopped(Call& call, const Reader& reader) {
    return call.text(reader.state == Reader::State::Ended ? "0" : "-1");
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
// attribute, a namespace, a text): the copy must have every node, attribute
// and namespace of the original. The walk goes down both trees side by side.
bool sameNamespace(const xmlNs* a, const xmlNs* b) {
    if (!a || !b) return a == b;
    return xmlStrEqual(a->href, b->href) && xmlStrEqual(a->prefix, b->prefix);
}

bool sameParts(const xmlNode* a, const xmlNode* b) {
    if (a->type != b->type || !a->name != !b->name || !a->content != !b->content) return false;
    if (a->type != XML_ELEMENT_NODE) return true;
    if (!sameNamespace(a->ns, b->ns)) return false;
    const xmlAttr* p = a->properties;
    const xmlAttr* q = b->properties;
    for (; p && q; p = p->next, q = q->next) {
        if (!sameNamespace(p->ns, q->ns) || !p->children != !q->children) return false;
        if (p->children && !q->children->content != !p->children->content) return false;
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

// A new document holding a copy of `element` and its subtree. The names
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
    xmlNodePtr copy = xmlDocCopyNode(const_cast<xmlNode*>(element), record.get(), 1);
    if (!copy) throw std::bad_alloc();
    xmlDocSetRootElement(record.get(), copy);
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
    // xmlReaderForFile, save that a set-up that ran out of memory is not
    // passed over.
    reader->text.reset(xmlNewTextReaderFilename(source.c_str()));
    if (!reader->text) {
        rxErrorFn(nullptr, "%s: cannot read %s\n", call.name(), source.c_str());
        return call.zero();
    }
    if (xmlTextReaderSetup(reader->text.get(), nullptr, nullptr, nullptr, options) != 0) throw std::bad_alloc();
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
    handles::QuietNodes quiet;
    origin::Scope scope(reader->source);  // what reading loads, it loads for the source
    xmlResetLastError();
    xmlTextReader* text = reader->text.get();
    while (advance(*reader)) {
        const xmlNode* node = xmlTextReaderCurrentNode(text);
        if (!node || !described(node)) continue;
        describe(call.view(1), text, node);
        return call.flag(true);
    }
    return stopped(call, *reader);
}

unsigned xmlreadrecord(Call& call) {
    if (call.view(1).empty()) return call.refused(1, "is an empty name");
    Reader* reader = findReader(call, 0);
    if (!reader) return RC_BADCALL;
    std::string name = call.copy(1), uriKeep;
    const xmlChar* uri = call.copyOrNull(2, uriKeep);
    handles::QuietNodes quiet;
    origin::Scope scope(reader->source);  // what reading loads, it loads for the source
    xmlResetLastError();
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
    return stopped(call, *reader);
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
    while (!readers.empty()) {
        handles::forget(readers.back().get());
        readers.pop_back();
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
