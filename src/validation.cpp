// validation.cpp - validation beyond XML Schemas: RELAX NG, DTDs named apart
// from the document, and Schematron rule sets, each compiled into a schema
// handle of its own, and the RELAXNG, DTD and SCHEMATRON here-document
// environments.
//
// XMLPARSERELAXNG, XMLPARSEDTD and XMLPARSESCHEMATRON take their source as
// XMLPARSESCHEMA does: a file name or URL, a string, or, for a call without
// arguments, the lines collected in the module's environment (emptied by
// that call). Files and URLs are read through libxml2's loaders, so through
// the library's network client, with the bounds of every other load.
// XMLVALIDATEDOC validates against these handles too (schema.cpp hands them
// here) and answers with its own words: "OK", "unknown" for a document that
// is not valid, "BADDOC" for a document file that does not parse; XMLFREESCHEMA
// frees them.
//
// Messages of the loading of a schema, of its compiler and of a validation
// reach XMLERROR whatever way the library was loaded, one line each as
// xmllint prints it (guards.h): "bad.xml:3: element bad: Relax-NG validity
// error : Did not expect element bad there". A Schematron assertion is its
// own line, "/order line 1: An order has lines.", as xmllint prints those.
// A failure to allocate among them fails the call: libxml2 goes on without
// what it could not allocate. A document file read for one validation is
// read as XMLVALIDATEDOC reads one for an XML Schema.
//
// Schematron goes through libxml2's own implementation. It ignores a pattern
// without an id or a name and refuses the documentation elements title and
// p where rules are expected, so the rules document is read here first: such
// patterns are given a name and documentation is dropped before libxml2
// compiles it. The compiled rules point into that document, which lives as
// long as the handle.
//
// Handles are recorded under their own kind: a freed one, or a handle of
// anything else, is refused where one is expected.
#include <iterator>
#include <memory>
#include <string>

#include <libxml/parser.h>
#include <libxml/relaxng.h>
#include <libxml/schematron.h>
#include <libxml/tree.h>
#include <libxml/valid.h>
#include <libxml/xmlerror.h>

#include "guards.h"
#include "origin.h"
#include "zarquil.h"

namespace zq {
namespace {

HereBuffer relaxngHere("RELAXNG"), dtdHere("DTD"), schematronHere("SCHEMATRON");

using RelaxNGOwner = Owner<xmlRelaxNG, xmlRelaxNGFree>;
using RelaxNGParser = Owner<xmlRelaxNGParserCtxt, xmlRelaxNGFreeParserCtxt>;
using RelaxNGValidator = Owner<xmlRelaxNGValidCtxt, xmlRelaxNGFreeValidCtxt>;
using DtdOwner = Owner<xmlDtd, xmlFreeDtd>;
using DtdValidator = Owner<xmlValidCtxt, xmlFreeValidCtxt>;
using SchematronOwner = Owner<xmlSchematron, xmlSchematronFree>;
using SchematronParser = Owner<xmlSchematronParserCtxt, xmlSchematronFreeParserCtxt>;
using SchematronValidator = Owner<xmlSchematronValidCtxt, xmlSchematronFreeValidCtxt>;

// libxml2 reads a Schematron rules document with these options.
constexpr int kSchematronParseOptions = XML_PARSE_NOENT;

// What a handle of this module holds: one compiled schema of one language.
struct Grammar {
    enum class Language { RelaxNG, Dtd, Schematron } language;
    RelaxNGOwner relaxng;
    DtdOwner dtd;
    DocOwner rules;  // the Schematron rules document, freed after its compiled form
    SchematronOwner schematron;
};
using GrammarOwner = std::unique_ptr<Grammar>;

// ---------------------------------------------------------------------------
// Compiling.

// Where a schema comes from: a file name or URL, or its text.
struct Source {
    bool named;
    std::string_view text;  // the name, or the text
};

// libxml2 takes an int length; a longer text cannot be compiled from memory.
bool fitsInt(std::string_view text) { return text.size() <= static_cast<size_t>(INT32_MAX); }

GrammarOwner made(Grammar::Language language) {
    auto grammar = std::make_unique<Grammar>();
    grammar->language = language;
    return grammar;
}

// libxml2 reads only the XML syntax; a compact one is refused with a reason
// rather than with the XML parser's complaint about its first character.
bool compactSyntax(const Source& source) {
    if (source.named) {
        std::string_view name = source.text;
        return name.size() > 4 && name.substr(name.size() - 4) == ".rnc";
    }
    size_t first = source.text.find_first_not_of(" \t\r\n");
    return first != std::string_view::npos && source.text[first] != '<' && source.text.substr(first, 3) != "\xEF\xBB\xBF";
}

GrammarOwner compileRelaxNG(const Source& source, const Call& call) {
    if (compactSyntax(source)) {
        rxErrorFn(nullptr, "%s: the RELAX NG compact syntax is not read by libxml2 %s: give the XML syntax\n",
                  call.name(), xmlParserVersion);
        return nullptr;
    }
    std::string name(source.named ? source.text : std::string_view());
    RelaxNGParser parser;
    if (source.named) {
        parser.reset(xmlRelaxNGNewParserCtxt(name.c_str()));
    } else if (fitsInt(source.text)) {
        parser.reset(xmlRelaxNGNewMemParserCtxt(source.text.data(), static_cast<int>(source.text.size())));
    }
    if (!parser) return nullptr;
    xmlRelaxNGSetParserStructuredErrors(parser.get(), collectPlaced, nullptr);
    GrammarOwner grammar = made(Grammar::Language::RelaxNG);
    grammar->relaxng.reset(xmlRelaxNGParse(parser.get()));
    return grammar->relaxng ? std::move(grammar) : nullptr;
}

GrammarOwner compileDtd(const Source& source, const Call&) {
    GrammarOwner grammar = made(Grammar::Language::Dtd);
    if (source.named) {
        std::string name(source.text);
        grammar->dtd.reset(xmlParseDTD(nullptr, xc(name)));
    } else if (fitsInt(source.text)) {
        // The input is the parse's, freed by it whatever happens.
        xmlParserInputBufferPtr input = xmlParserInputBufferCreateMem(
            source.text.data(), static_cast<int>(source.text.size()), XML_CHAR_ENCODING_NONE);
        if (input) grammar->dtd.reset(xmlIOParseDTD(nullptr, input, XML_CHAR_ENCODING_NONE));
    }
    return grammar->dtd ? std::move(grammar) : nullptr;
}

const xmlChar* word(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// An element of the ISO or the older Schematron namespace.
bool isSchematron(const xmlNode* node, const char* name) {
    if (node->type != XML_ELEMENT_NODE || !node->ns || !xmlStrEqual(node->name, word(name))) return false;
    return xmlStrEqual(node->ns->href, word("http://purl.oclc.org/dsdl/schematron")) ||
           xmlStrEqual(node->ns->href, word("http://www.ascc.net/xml/schematron"));
}

// Drops the children of `parent` that are one of `names` (documentation).
void dropChildren(xmlNodePtr parent, std::initializer_list<const char*> names) {
    for (xmlNodePtr child = parent->children; child;) {
        xmlNodePtr next = child->next;
        for (const char* name : names) {
            if (isSchematron(child, name)) {
                xmlUnlinkNode(child);
                xmlFreeNode(child);
                break;
            }
        }
        child = next;
    }
}

// What libxml2 passes over or refuses although the rules are sound: a
// pattern without an id or a name (whose rules it would never run) is named
// by its place, and the documentation elements are dropped.
void prepareRules(xmlDocPtr rules) {
    xmlNodePtr schema = xmlDocGetRootElement(rules);
    if (!schema || !isSchematron(schema, "schema")) return;
    dropChildren(schema, {"p"});
    int place = 0;
    for (xmlNodePtr pattern = schema->children; pattern; pattern = pattern->next) {
        if (!isSchematron(pattern, "pattern")) continue;
        ++place;
        dropChildren(pattern, {"title", "p"});
        for (xmlNodePtr rule = pattern->children; rule; rule = rule->next) {
            if (isSchematron(rule, "rule")) dropChildren(rule, {"p"});
        }
        if (xmlHasProp(pattern, word("id")) || xmlHasProp(pattern, word("name"))) continue;
        std::string name = "pattern " + std::to_string(place);
        if (!xmlSetProp(pattern, word("id"), xc(name))) throw std::bad_alloc();
    }
}

GrammarOwner compileSchematron(const Source& source, const Call&) {
    GrammarOwner grammar = made(Grammar::Language::Schematron);
    if (source.named) {
        std::string name(source.text);
        grammar->rules.reset(xmlReadFile(name.c_str(), nullptr, kSchematronParseOptions));
    } else if (fitsInt(source.text)) {
        grammar->rules.reset(xmlReadMemory(source.text.data(), static_cast<int>(source.text.size()), nullptr, nullptr,
                                           kSchematronParseOptions));
    }
    if (!grammar->rules) return nullptr;
    prepareRules(grammar->rules.get());
    SchematronParser parser(xmlSchematronNewDocParserCtxt(grammar->rules.get()));
    if (!parser) return nullptr;
    grammar->schematron.reset(xmlSchematronParse(parser.get()));
    return grammar->schematron ? std::move(grammar) : nullptr;
}

// The parse functions: the source as XMLPARSESCHEMA takes it; "0" when
// nothing compiled.
unsigned parseGrammar(Call& call, HereBuffer& here, GrammarOwner (*compile)(const Source&, const Call&)) {
    handles::QuietNodes quiet;  // the documents compiled here are nobody's
    std::string name;
    if (!call.fileName(0, name)) return RC_BADCALL;
    origin::Scope scope(name);  // text is the program's
    CallMessages messages;
    GrammarOwner grammar;
    if (!name.empty()) {
        grammar = compile(Source{true, name}, call);
    } else if (!call.view(1).empty()) {
        grammar = compile(Source{false, call.view(1)}, call);
    } else if (call.count() == 0 && !here.empty()) {
        // Compiled from where the text lies: emptied only after.
        grammar = compile(Source{false, here.text()}, call);
        here.consume();
    }
    if (grammar && messages.ranOutOfMemory()) throw std::bad_alloc();  // compiled without a part
    if (!grammar) return call.zero();
    std::string handle = handles::record(grammar.get(), handles::Grammar);
    grammar.release();
    return call.text(handle);
}

// ---------------------------------------------------------------------------
// Validating.

bool relaxngValid(const Grammar& grammar, xmlDocPtr doc) {
    RelaxNGValidator validator(xmlRelaxNGNewValidCtxt(grammar.relaxng.get()));
    if (!validator) throw std::bad_alloc();
    xmlRelaxNGSetValidStructuredErrors(validator.get(), collectPlaced, nullptr);
    return xmlRelaxNGValidateDoc(validator.get(), doc) == 0;
}

// As xmllint --dtdvalid: the document's own DTD is set aside meanwhile.
// libxml2 rebuilds the document's ID table from the attributes the DTD
// declares as IDs.
bool dtdValid(const Grammar& grammar, xmlDocPtr doc) {
    DtdValidator validator(xmlNewValidCtxt());
    if (!validator) throw std::bad_alloc();
    return xmlValidateDtd(validator.get(), doc, grammar.dtd.get()) == 1;
}

bool schematronValid(const Grammar& grammar, xmlDocPtr doc) {
    if (!xmlDocGetRootElement(doc)) {
        rxErrorFn(nullptr, "XMLVALIDATEDOC: the document has no root element\n");
        return false;
    }
    // Failed assertions and successful reports both come as messages.
    SchematronValidator validator(xmlSchematronNewValidCtxt(grammar.schematron.get(), XML_SCHEMATRON_OUT_ERROR));
    if (!validator) throw std::bad_alloc();
    xmlSchematronSetValidStructuredErrors(validator.get(), collectPlaced, nullptr);
    return xmlSchematronValidateDoc(validator.get(), doc) == 0;
}

bool valid(const Grammar& grammar, xmlDocPtr doc) {
    // libxml2's RELAX NG and DTD validators go down the tree by recursion,
    // taking some 400 and 100 bytes of stack a level.
    if (grammar.language != Grammar::Language::Schematron) {
        size_t deepest = deepestTree(grammar.language == Grammar::Language::RelaxNG ? 1280 : 512);
        if (deeperThan(reinterpret_cast<const xmlNode*>(doc), deepest)) {
            rxErrorFn(nullptr, "XMLVALIDATEDOC: the document is more than %zu levels deep, more than this thread's "
                      "stack can take\n", deepest);
            return false;
        }
    }
    switch (grammar.language) {
        case Grammar::Language::RelaxNG: return relaxngValid(grammar, doc);
        case Grammar::Language::Dtd: return dtdValid(grammar, doc);
        case Grammar::Language::Schematron: return schematronValid(grammar, doc);
    }
    return false;
}

Grammar* grammarArgument(const Call& call, size_t i) {
    return static_cast<Grammar*>(call.object(i, handles::Grammar, "schema"));
}

}  // namespace

unsigned validateWithGrammar(Call& call) {
    Grammar* grammar = grammarArgument(call, 0);
    if (!grammar) return RC_BADCALL;
    bool docFromFile = call.namesFile(3);
    xmlDocPtr doc = docFromFile ? nullptr : call.document(1);
    if (!docFromFile && !doc) return RC_BADCALL;
    // What this call loads it frees; validation makes and frees no nodes.
    handles::QuietNodes quiet;
    DocOwner ownDoc;
    if (docFromFile) {
        std::string name;
        if (!call.fileName(1, name)) return RC_BADCALL;
        origin::Scope scope(name);
        ownDoc.reset(xmlReadFile(name.c_str(), nullptr, XML_PARSE_COMPACT));
        if (!ownDoc) return call.text("BADDOC");
        doc = ownDoc.get();
    }
    // Another thread's call may have run while a load waited on the network.
    if (grammarArgument(call, 0) != grammar) return RC_BADCALL;
    if (!docFromFile && call.document(1) != doc) return RC_BADCALL;
    CallMessages messages;
    bool ok = valid(*grammar, doc);
    if (messages.ranOutOfMemory()) throw std::bad_alloc();  // a verdict on part of the document
    return call.text(ok ? "OK" : "unknown");
}

bool freeGrammar(void* object) {
    if (handles::kindOf(object) != handles::Grammar) return false;
    handles::forget(object);
    handles::QuietNodes quiet;  // a DTD or rules document nobody holds a node of
    GrammarOwner owner(static_cast<Grammar*>(object));
    return true;
}

unsigned xmlparserelaxng(Call& call) { return parseGrammar(call, relaxngHere, compileRelaxNG); }
unsigned xmlparsedtd(Call& call) { return parseGrammar(call, dtdHere, compileDtd); }
unsigned xmlparseschematron(Call& call) { return parseGrammar(call, schematronHere, compileSchematron); }

void validationinit(int) {
    relaxngHere.open();
    dtdHere.open();
    schematronHere.open();
    rexx::registerSubcom("RELAXNG", HereBuffer::hereEnv, &relaxngHere);
    rexx::registerSubcom("DTD", HereBuffer::hereEnv, &dtdHere);
    rexx::registerSubcom("SCHEMATRON", HereBuffer::hereEnv, &schematronHere);
}

void validationfini(int) {
    relaxngHere.close();
    dtdHere.close();
    schematronHere.close();
}

namespace {
const FunctionRow rows[] = {
    {"XMLPARSERELAXNG", xmlparserelaxng, 0, 2},
    {"XMLPARSEDTD", xmlparsedtd, 0, 2},
    {"XMLPARSESCHEMATRON", xmlparseschematron, 0, 2},
};
}  // namespace
const FunctionRows validationFunctions{rows, std::size(rows)};

}  // namespace zq
