// alloc_failure.cpp - every allocation along a call of each function made to
// fail in turn, one at a time: libxml2's (its allocator hooks are set before
// anything allocates through it), the library's own (a replaced global
// operator new that throws std::bad_alloc) and the result blocks (the
// interpreter layer's result allocator).
//
// For every N until the call no longer reaches an N-th allocation, a fresh
// fixture is made with nothing failing, the call runs with the N-th
// allocation failing, and then:
// - the call answers RC_NOMEM (REXX error 40 to a program, as the
//   interpreter layer maps std::bad_alloc), or its failure result with a
//   message left for XMLERROR, and the fixture's document is as before;
// - or it answers what it answers with nothing failing (libxml2 recovered);
// - and once the call's products and the fixture are freed, every
//   operator-new block is back and no handle record is left; libxml2's own
//   blocks are left to valgrind and LeakSanitizer, as its caches (XPath
//   objects, the last error) hold some across calls.
// A separate binary, as the hooks count every allocation of the process.
// Runs under valgrind in the plain build and with LeakSanitizer in the
// sanitizer build.
//
// Where libxml2 2.9.14 itself crashes, hangs or leaks, only the library's
// own allocations fail (see makeCases). Not reached here: functions that
// run REXX code (variables and function programs in XPath expressions)
// need a running interpreter; XMLGET and XMLPOST need a server;
// XMLLOADFUNCS and XMLDROPFUNCS set the library up and tear it down around
// everything else.
#define INCL_RXSHV
#include <rexxsaa.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlmemory.h>

#include "zarquil.h"

// ---------------------------------------------------------------------------
// The failing allocators. `failAt` counts down the allocations of the armed
// call; the one that brings it to zero fails. `liveNew` counts the blocks
// operator new holds.
namespace {

bool armed = false;
long failAt = 0;        // allocations still to go before the failing one
bool failed = false;    // the failing allocation was reached
long liveNew = 0;

bool sparingXml = false;  // libxml2's allocations all succeed

bool failThisOne() {
    if (!armed || failed) return false;
    if (--failAt > 0) return false;
    failed = true;
    return true;
}

bool failXml() { return !sparingXml && failThisOne(); }
void* xmlAllocate(size_t size) { return failXml() ? nullptr : std::malloc(size); }
void* xmlReallocate(void* old, size_t size) { return failXml() ? nullptr : std::realloc(old, size); }
void xmlRelease(void* p) { std::free(p); }
char* xmlDuplicate(const char* s) { return failXml() ? nullptr : strdup(s); }

// Before main: nothing may have allocated through libxml2 yet.
__attribute__((constructor)) void installXmlHooks() {
    xmlGcMemSetup(xmlRelease, xmlAllocate, xmlAllocate, xmlReallocate, xmlDuplicate);
}

void* resultAllocate(size_t size) {
    if (failThisOne()) return nullptr;
    return RexxAllocateMemory(static_cast<ULONG>(size));
}

}  // namespace

void* operator new(size_t size) {
    if (failThisOne()) throw std::bad_alloc();
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    ++liveNew;
    return p;
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    if (failThisOne()) return nullptr;
    void* p = std::malloc(size ? size : 1);
    if (p) ++liveNew;
    return p;
}
// The replaced operator new takes its blocks from malloc.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
    if (p) --liveNew;
    std::free(p);
}
void operator delete(void* p, size_t) noexcept { operator delete(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { operator delete(p); }

namespace {

// Under valgrind the tool's own operator new takes the place of the one
// above: no failing and no counting of the library's allocations then.
bool newIsOurs() {
    static const bool ours = [] {
        long before = liveNew;
        void* p = ::operator new(1);
        bool counted = liveNew != before;
        ::operator delete(p);
        return counted;
    }();
    return ours;
}

using zq::Arg;
using zq::Call;
using Args = std::vector<std::optional<std::string>>;
const std::nullopt_t omitted = std::nullopt;

struct Result {
    unsigned rc;
    std::string text;
};

// One call as the interpreter layer makes it: std::bad_alloc is RC_NOMEM.
// With `failing`, the N-th allocation inside the entry fails.
Result run(zq::Entry entry, const Args& args, long failing = 0, const char* name = "TEST") {
    std::vector<Arg> raw;
    for (const auto& a : args) raw.push_back(a ? Arg{a->data(), a->size()} : Arg{nullptr, 0});
    char buffer[zq::rexx::kResultBufferSize];
    RXSTRING rx{sizeof buffer, buffer};
    Call call(name, raw.size(), raw.data(), &rx);
    unsigned rc;
    failAt = failing;
    failed = false;
    armed = failing > 0;
    try {
        rc = entry(call);
    } catch (const std::bad_alloc&) {
        rc = zq::RC_NOMEM;
    } catch (...) {
        rc = zq::RC_BADCALL;
    }
    armed = false;
    Result result{rc, rc == zq::RC_OK ? std::string(rx.strptr, rx.strlength) : std::string()};
    if (rc == zq::RC_OK && rx.strptr != buffer) RexxFreeMemory(rx.strptr);
    return result;
}

std::string drainErrors() { return run(zq::xmlerror, {}).text; }
Result eval(const Args& args) { return run(zq::xmlevalexpression, args, 0, "XMLEVALEXPRESSION"); }

// A scratch folder for the files the calls read and write, removed at exit.
struct ScratchFolder {
    std::string dir;
    ScratchFolder() {
        char tmpl[] = "/tmp/zq-alloc-XXXXXX";
        dir = mkdtemp(tmpl) ? tmpl : "/tmp";
    }
    ~ScratchFolder() {
        for (const char* file : {"doc.xml", "saved.xml", "schema.txt"}) std::remove((dir + "/" + file).c_str());
        rmdir(dir.c_str());
    }
};

const std::string& tempDir() {
    static ScratchFolder folder;
    return folder.dir;
}

const char* kDocument =
    "<?xml version=\"1.0\"?>\n"
    "<catalog xmlns:p=\"urn:p\" id=\"c\"><item id=\"1\" p:tag=\"a\">Lamp<!--c--></item>"
    "<item id=\"2\"><name>Chair</name><?pi data?></item></catalog>";
const char* kOther = "<other><moved a=\"b\">text</moved></other>";
const char* kHtml = "<html><head><title>T</title></head><body><p class=x>one<br>two</body></html>";
const char* kStylesheet =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    "<xsl:output method=\"xml\" indent=\"yes\"/><xsl:param name=\"p\" select=\"'none'\"/>"
    "<xsl:template match=\"/\"><list p=\"{$p}\"><xsl:for-each select=\"//item\">"
    "<entry n=\"{position()}\"><xsl:value-of select=\".\"/></entry></xsl:for-each></list>"
    "</xsl:template></xsl:stylesheet>";
const char* kSchema =
    "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"
    "<xs:element name=\"catalog\"><xs:complexType><xs:sequence>"
    "<xs:element name=\"item\" maxOccurs=\"unbounded\"><xs:complexType mixed=\"true\"><xs:sequence>"
    "<xs:element name=\"name\" type=\"xs:string\" minOccurs=\"0\"/></xs:sequence>"
    "<xs:attribute name=\"id\" type=\"xs:integer\"/><xs:anyAttribute processContents=\"skip\"/>"
    "</xs:complexType></xs:element></xs:sequence>"
    "<xs:attribute name=\"id\" type=\"xs:string\"/></xs:complexType></xs:element></xs:schema>";

const char* kRelaxNG =
    "<element name=\"catalog\" xmlns=\"http://relaxng.org/ns/structure/1.0\" xmlns:p=\"urn:p\">"
    "<attribute name=\"id\"/><oneOrMore><element name=\"item\"><attribute name=\"id\"/>"
    "<optional><attribute name=\"p:tag\"/></optional><zeroOrMore><choice><text/>"
    "<element name=\"name\"><text/></element></choice></zeroOrMore></element></oneOrMore></element>";
const char* kDtd =
    "<!ELEMENT catalog (item*)><!ATTLIST catalog xmlns:p CDATA #IMPLIED id ID #IMPLIED>"
    "<!ELEMENT item (#PCDATA|name)*><!ATTLIST item id CDATA #REQUIRED p:tag CDATA #IMPLIED>"
    "<!ELEMENT name (#PCDATA)>";
const char* kSchematron =
    "<schema xmlns=\"http://purl.oclc.org/dsdl/schematron\"><pattern><title>Items</title>"
    "<rule context=\"item\"><assert test=\"@id\">An <name/> without an id.</assert></rule></pattern></schema>";

// What every case starts from, made with nothing failing, and freed whole
// afterwards (what a call freed already is skipped).
struct Fixture {
    std::string doc, root, item, name, other, moved, set, context, expression, stylesheet, schema, result;
    std::vector<std::pair<std::string, zq::Entry>> extra;  // products of the call

    Fixture() {
        doc = run(zq::xmlparsexml, {omitted, std::string(kDocument)}).text;
        xmlDocPtr d = static_cast<xmlDocPtr>(zq::handles::find(doc, zq::handles::Document).object);
        xmlNodePtr r = xmlDocGetRootElement(d);
        root = zq::handles::recordNode(r);
        item = zq::handles::recordNode(r->children);
        name = zq::handles::recordNode(r->children->next->children);
        other = run(zq::xmlparsexml, {omitted, std::string(kOther)}).text;
        xmlDocPtr o = static_cast<xmlDocPtr>(zq::handles::find(other, zq::handles::Document).object);
        moved = zq::handles::recordNode(xmlDocGetRootElement(o)->children);
        set = run(zq::xmlnodesetadd, {omitted, item, name}).text;
        context = run(zq::xmlnewcontext, {root, std::string("p=urn:p")}).text;
        expression = run(zq::xmlcompileexpression, {std::string("//item[@id > 1]/name")}).text;
        stylesheet = run(zq::xmlparsexslt, {omitted, std::string(kStylesheet)}).text;
        schema = run(zq::xmlparseschema, {omitted, std::string(kSchema)}).text;
        result = run(zq::xmlapplystylesheet, {stylesheet, doc}).text;
    }
    ~Fixture() {
        for (auto& [handle, release] : extra) run(release, {handle});
        for (auto [handle, release] :
             {std::pair{set, zq::xmlfree}, {context, zq::xmlfreecontext}, {expression, zq::xmlfreeexpression},
              {stylesheet, zq::xmlfreestylesheet}, {schema, zq::xmlfreeschema}, {result, zq::xmlfreedoc},
              {doc, zq::xmlfreedoc}, {other, zq::xmlfreedoc}}) {
            if (zq::handles::find(handle, ~0u).live() ||
                zq::handles::findPrefixed(handle, '&', zq::handles::CompiledExpression).live())
                run(release, {handle});
        }
    }
    // The documents as they stand: what a failed call must leave unchanged.
    std::string documents() const { return save(doc) + "|" + save(other); }
    static std::string save(const std::string& handle) {
        if (!zq::handles::find(handle, zq::handles::Document).live()) return "(freed)";
        return run(zq::xmlsavedoc, {omitted, handle}).text;
    }
};

std::string path(const char* file) { return tempDir() + "/" + file; }

std::string readFile(const std::string& name) {
    std::string text;
    if (FILE* f = std::fopen(name.c_str(), "rb")) {
        char chunk[4096];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
        std::fclose(f);
    }
    return text;
}

// One function's call. `failures` are the results that say it failed;
// `keeps` says how to free what a successful call made (its result handle);
// `observe` turns the outcome into text to compare with the outcome of the
// call with nothing failing.
struct Case {
    const char* label;
    zq::Entry entry;
    std::function<Args(Fixture&)> args;
    std::vector<std::string> failures;
    zq::Entry keeps = nullptr;
    std::function<std::string(Fixture&, const std::string&)> observe = nullptr;
    // libxml2 itself makes the node without the part it could not allocate
    // and reports success: the outcome is then not compared.
    bool libxml2Loses = false;
    // libxslt's own messages go where libxslt sends them, not to XMLERROR.
    bool messageInXmlError = true;
    // libxml2 itself crashes, hangs or leaks when some of its allocations
    // fail: only the library's own allocations fail then.
    const char* libxml2Breaks = nullptr;
};

std::string savedResult(Fixture&, const std::string& handle) { return Fixture::save(handle); }

// The node a result names, serialised in its own document.
std::string nodeText(Fixture&, const std::string& handle) {
    auto found = zq::handles::find(handle, zq::handles::AnyTreeNode);
    if (!found.live()) return "(none)";
    auto* node = static_cast<xmlNodePtr>(found.object);
    xmlBufferPtr buf = xmlBufferCreate();
    xmlNodeDump(buf, node->doc, node, 0, 0);
    std::string text(reinterpret_cast<const char*>(xmlBufferContent(buf)), xmlBufferLength(buf));
    xmlBufferFree(buf);
    return text;
}

std::string setItems(Fixture&, const std::string& set) {
    std::string count = run(zq::xmlnodesetcount, {set}).text;
    std::string text = count;
    for (int i = 1; i <= std::atoi(count.c_str()); ++i)
        text += "," + std::to_string(run(zq::xmlnodesetitem, {set, std::to_string(i)}).text.size());
    return text;
}

// The fixture's document as a file.
std::string documentFile() {
    std::string file = path("doc.xml");
    FILE* f = std::fopen(file.c_str(), "w");
    std::fputs(kDocument, f);
    std::fclose(f);
    return file;
}

// A RELAX NG, DTD or Schematron schema made by `parse` from `text`, freed
// with the fixture.
std::string grammar(Fixture& f, zq::Entry parse, const char* text) {
    std::string handle = run(parse, {omitted, std::string(text)}).text;
    f.extra.emplace_back(handle, zq::xmlfreeschema);
    return handle;
}

std::string validated(Fixture& f, const std::string& schema) { return run(zq::xmlvalidatedoc, {schema, f.doc}).text; }

// A reader on the document file, closed with the fixture.
std::string openReader(Fixture& f) {
    std::string reader = run(zq::xmlopenreader, {documentFile()}).text;
    f.extra.emplace_back(reader, zq::xmlclosereader);
    return reader;
}

// A here-document environment as the interpreter reaches it: a line, then
// a long one; the result shows the completion flags, the return code and
// the text collected.
unsigned hereLines(Call& call) {
    zq::HereBuffer here("XML");
    zq::rexx::SubcomReply reply;
    zq::HereBuffer::hereEnv(&here, "first", reply);
    zq::HereBuffer::hereEnv(&here, call.view(0), reply);
    return call.text(std::to_string(reply.flags) + " " + reply.rcText + " |" + std::string(here.text()));
}

std::vector<Case> makeCases() {
    std::vector<Case> table = {
        {"XMLVERSION", zq::xmlversion, [](Fixture&) { return Args{}; }, {}},
        {"XMLERROR", zq::xmlerror,
         [](Fixture&) {
             zq::rxErrorFn(nullptr, "%s", std::string(400, 'm').c_str());
             return Args{};
         },
         {}},
        {"XMLPARSEXML text", zq::xmlparsexml, [](Fixture&) { return Args{omitted, std::string(kDocument)}; },
         {"0"}, zq::xmlfreedoc, savedResult},
        {"XMLPARSEXML file", zq::xmlparsexml, [](Fixture&) { return Args{documentFile()}; },
         {"0"}, zq::xmlfreedoc, savedResult},
        {"XMLPARSEHTML", zq::xmlparsehtml, [](Fixture&) { return Args{omitted, std::string(kHtml)}; }, {"0"},
         zq::xmlfreedoc, savedResult},
        {"XMLNEWDOC", zq::xmlnewdoc, [](Fixture&) { return Args{}; }, {"0"}, zq::xmlfreedoc, savedResult},
        {"XMLNEWHTML", zq::xmlnewhtml, [](Fixture&) { return Args{}; }, {"0"}, zq::xmlfreedoc, savedResult},
        {"XMLSAVEDOC text", zq::xmlsavedoc, [](Fixture& f) { return Args{omitted, f.doc}; }, {"0"}},
        {"XMLSAVEDOC file", zq::xmlsavedoc, [](Fixture& f) { return Args{path("saved.xml"), f.doc}; }, {"-1"},
         nullptr, [](Fixture&, const std::string& n) { return n + ":" + readFile(path("saved.xml")); }},
        {"XMLSAVEDOC result", zq::xmlsavedoc, [](Fixture& f) { return Args{omitted, f.result, f.stylesheet}; },
         {"0"}},
        {"XMLFREEDOC", zq::xmlfreedoc, [](Fixture& f) { return Args{f.other}; }, {}},
        {"XMLEXPANDNODE", zq::xmlexpandnode, [](Fixture& f) { return Args{std::string("n."), f.item}; }, {}},
        {"XMLNODECONTENT", zq::xmlnodecontent, [](Fixture& f) { return Args{f.root}; }, {}},
        {"XMLADDELEMENT", zq::xmladdelement,
         [](Fixture& f) { return Args{f.root, std::string("p:new"), std::string("content")}; },
         {"0"}, nullptr, nodeText},
        {"XMLADDATTRIBUTE", zq::xmladdattribute,
         [](Fixture& f) { return Args{f.item, std::string("p:added"), std::string("v")}; }, {"0"}, nullptr,
         nodeText},
        {"XMLADDTEXT", zq::xmladdtext, [](Fixture& f) { return Args{f.item, std::string("more text")}; }, {"0"},
         nullptr, nodeText},
        {"XMLADDPI", zq::xmladdpi,
         [](Fixture& f) { return Args{f.root, std::string("target"), std::string("content")}; }, {"0"}, nullptr,
         nodeText},
        {"XMLADDCOMMENT", zq::xmladdcomment, [](Fixture& f) { return Args{f.root, std::string("note")}; }, {"0"},
         nullptr, nodeText},
        {"XMLADDNODE move", zq::xmladdnode, [](Fixture& f) { return Args{f.root, f.moved}; }, {"0"}, nullptr,
         nodeText},
        {"XMLCOPYNODE", zq::xmlcopynode, [](Fixture& f) { return Args{f.item}; }, {"0"}, nullptr,
         [](Fixture& f, const std::string& copy) {
             std::string text = nodeText(f, copy);
             run(zq::xmladdnode, {f.root, copy});  // placed, so freed with the document
             return text;
         }},
        {"XMLREMOVEATTRIBUTE", zq::xmlremoveattribute, [](Fixture& f) { return Args{f.item, std::string("id")}; },
         {}},
        {"XMLREMOVECONTENT", zq::xmlremovecontent, [](Fixture& f) { return Args{f.item}; }, {}},
        {"XMLREMOVENODE", zq::xmlremovenode, [](Fixture& f) { return Args{f.item}; }, {}},
        {"XMLEVALEXPRESSION", zq::xmlevalexpression,
         [](Fixture& f) { return Args{std::string("concat(count(//item), //name)"), f.doc}; }, {""}},
        {"XMLEVALEXPRESSION compiled", zq::xmlevalexpression,
         [](Fixture& f) { return Args{f.expression, f.doc}; }, {""}},
        {"XMLEVALEXPRESSION context", zq::xmlevalexpression,
         [](Fixture& f) { return Args{std::string("string(item/@p:tag)"), std::string(), f.context}; }, {""}},
        {"XMLFINDNODE", zq::xmlfindnode, [](Fixture& f) { return Args{std::string("//item | //@id"), f.doc}; },
         {"0"}, zq::xmlfree, setItems},
        {"XMLNODESETCOUNT", zq::xmlnodesetcount, [](Fixture& f) { return Args{f.set}; }, {}},
        {"XMLNODESETITEM", zq::xmlnodesetitem, [](Fixture& f) { return Args{f.set, std::string("2")}; }, {}},
        {"XMLNODESETADD new", zq::xmlnodesetadd, [](Fixture& f) { return Args{omitted, f.root, f.item, f.name}; },
         {"0"}, zq::xmlfree, setItems},
        {"XMLNODESETADD to", zq::xmlnodesetadd, [](Fixture& f) { return Args{f.set, f.root, f.moved}; }, {"0"},
         nullptr, setItems},
        {"XMLNEWCONTEXT", zq::xmlnewcontext,
         [](Fixture& f) { return Args{f.item, std::string("a=urn:a"), std::string("b=urn:b")}; }, {"0"},
         zq::xmlfreecontext,
         [](Fixture&, const std::string& c) {
             return eval({std::string("name(.)"), std::string(), c}).text;
         }},
        {"XMLSETCONTEXT", zq::xmlsetcontext, [](Fixture& f) { return Args{f.context, f.name, std::string("q=urn:q")}; },
         {"0"}, nullptr,
         [](Fixture& f, const std::string&) { return eval({std::string("count(//q:*)"), std::string(), f.context}).text; }},
        {"XMLFREECONTEXT", zq::xmlfreecontext, [](Fixture& f) { return Args{f.context}; }, {}},
        {"XMLCOMPILEEXPRESSION", zq::xmlcompileexpression,
         [](Fixture&) { return Args{std::string("sum(//item/@id) * 2 + string-length(//name)")}; }, {"0"},
         zq::xmlfreeexpression,
         [](Fixture& f, const std::string& e) { return eval({e, f.doc}).text; }},
        {"XMLFREEEXPRESSION", zq::xmlfreeexpression, [](Fixture& f) { return Args{f.expression}; }, {}},
        {"XMLFREE", zq::xmlfree, [](Fixture& f) { return Args{f.set}; }, {}},
        {"XMLPARSEXSLT", zq::xmlparsexslt, [](Fixture&) { return Args{omitted, std::string(kStylesheet)}; },
         {"0"}, zq::xmlfreestylesheet,
         [](Fixture& f, const std::string& s) {
             std::string out = run(zq::xmlapplystylesheet, {s, f.doc}).text;
             std::string text = run(zq::xmlsavedoc, {omitted, out, s}).text;
             run(zq::xmlfreedoc, {out});
             return text;
         }},
        {"XMLFREESTYLESHEET", zq::xmlfreestylesheet, [](Fixture& f) { return Args{f.stylesheet}; }, {}},
        {"XMLOUTPUTMETHOD", zq::xmloutputmethod, [](Fixture& f) { return Args{f.stylesheet}; }, {}},
        {"XMLAPPLYSTYLESHEET", zq::xmlapplystylesheet,
         [](Fixture& f) { return Args{f.stylesheet, f.doc, omitted, omitted, std::string("p"), std::string("'v'")}; },
         {"0"}, zq::xmlfreedoc, savedResult},
        {"XMLPARSESCHEMA", zq::xmlparseschema, [](Fixture&) { return Args{omitted, std::string(kSchema)}; }, {"0"},
         zq::xmlfreeschema,
         [](Fixture& f, const std::string& s) { return run(zq::xmlvalidatedoc, {s, f.doc}).text; }},
        {"XMLVALIDATEDOC", zq::xmlvalidatedoc, [](Fixture& f) { return Args{f.schema, f.doc}; }, {"0", "unknown"}},
        {"XMLFREESCHEMA", zq::xmlfreeschema, [](Fixture& f) { return Args{f.schema}; }, {}},
        {"XMLDUMPSCHEMA", zq::xmldumpschema, [](Fixture& f) { return Args{path("schema.txt"), f.schema}; }, {"-1"}},
        {"XMLPARSERELAXNG", zq::xmlparserelaxng, [](Fixture&) { return Args{omitted, std::string(kRelaxNG)}; },
         {"0"}, zq::xmlfreeschema, validated},
        {"XMLPARSEDTD", zq::xmlparsedtd, [](Fixture&) { return Args{omitted, std::string(kDtd)}; }, {"0"},
         zq::xmlfreeschema, validated},
        {"XMLPARSESCHEMATRON", zq::xmlparseschematron, [](Fixture&) { return Args{omitted, std::string(kSchematron)}; },
         {"0"}, zq::xmlfreeschema, validated},
        {"XMLVALIDATEDOC relaxng", zq::xmlvalidatedoc,
         [](Fixture& f) { return Args{grammar(f, zq::xmlparserelaxng, kRelaxNG), f.doc}; }, {"unknown"}},
        {"XMLVALIDATEDOC dtd", zq::xmlvalidatedoc, [](Fixture& f) { return Args{grammar(f, zq::xmlparsedtd, kDtd), f.doc}; },
         {"unknown"}},
        {"XMLVALIDATEDOC schematron", zq::xmlvalidatedoc,
         [](Fixture& f) { return Args{grammar(f, zq::xmlparseschematron, kSchematron), f.doc}; }, {"unknown"}},
        {"XMLCANONICAL", zq::xmlcanonical, [](Fixture& f) { return Args{omitted, f.doc, omitted, std::string("1")}; },
         {"0"}},
        {"XMLCANONICAL subtree", zq::xmlcanonical,
         [](Fixture& f) { return Args{omitted, f.item, std::string("exclusive"), omitted, std::string("p")}; }, {"0"}},
        {"XMLCANONICAL set", zq::xmlcanonical, [](Fixture& f) { return Args{omitted, f.set, std::string("1.1")}; }, {"0"}},
        {"XMLCANONICAL file", zq::xmlcanonical, [](Fixture& f) { return Args{path("saved.xml"), f.doc}; }, {"-1"},
         nullptr, [](Fixture&, const std::string& n) { return n + ":" + readFile(path("saved.xml")); }},
        {"XMLSAVEDOC indented", zq::xmlsavedoc, [](Fixture& f) { return Args{omitted, f.doc, omitted, std::string("I")}; },
         {"0"}},
        {"XMLSAVEDOC indented file", zq::xmlsavedoc,
         [](Fixture& f) { return Args{path("saved.xml"), f.doc, omitted, std::string("I")}; }, {"-1"}, nullptr,
         [](Fixture&, const std::string& n) { return n + ":" + readFile(path("saved.xml")); }},
        {"XMLFINDSTEM", zq::xmlfindstem,
         [](Fixture& f) { return Args{std::string("s."), std::string("//item | //@*"), f.doc}; }, {"-1"}},
        {"XMLFINDSTEM handles", zq::xmlfindstem,
         [](Fixture& f) { return Args{std::string("s."), f.expression, f.doc, omitted, std::string("H")}; }, {"-1"}},
        {"XMLOPENREADER", zq::xmlopenreader, [](Fixture&) { return Args{documentFile(), std::string("S")}; },
         {"0"}, zq::xmlclosereader,
         [](Fixture&, const std::string& r) {
             std::string record = run(zq::xmlreadrecord, {r, std::string("name")}).text;
             std::string text = Fixture::save(record);
             if (record.size() == 8) run(zq::xmlfreedoc, {record});
             return text;
         }},
        {"XMLREADNODE", zq::xmlreadnode, [](Fixture& f) { return Args{openReader(f), std::string("n.")}; },
         {"0", "-1"}},
        {"XMLREADRECORD", zq::xmlreadrecord, [](Fixture& f) { return Args{openReader(f), std::string("item")}; },
         {"0", "-1"}, zq::xmlfreedoc, savedResult},
        {"XMLCLOSEREADER", zq::xmlclosereader, [](Fixture& f) { return Args{openReader(f)}; }, {}},
        // The lines so far stay when the buffer cannot grow, and ERROR says so.
        {"XML environment", hereLines, [](Fixture&) { return Args{std::string(300, 'l')}; }, {"1 5 |first"}},
    };
    // libxml2 2.9.14 keeps going without what it could not allocate (a
    // namespace or content while parsing, a name or content of a new node,
    // the DTD of a new HTML document, a built-in XPath function, a part of a
    // stylesheet or a parameter) and gives the object as made.
    auto is = [](const Case& c, const char* name) { return std::strncmp(c.label, name, std::strlen(name)) == 0; };
    for (Case& c : table) {
        for (const char* lossy : {"XMLPARSEXML", "XMLPARSEHTML", "XMLNEWHTML", "XMLADDELEMENT", "XMLADDATTRIBUTE",
                                  "XMLCOPYNODE", "XMLNEWCONTEXT", "XMLPARSEXSLT", "XMLAPPLYSTYLESHEET"})
            if (is(c, lossy)) c.libxml2Loses = true;
        c.messageInXmlError = !is(c, "XMLPARSEXSLT") && !is(c, "XMLAPPLYSTYLESHEET");
        if (is(c, "XMLEVALEXPRESSION compiled") || is(c, "XMLAPPLYSTYLESHEET"))
            c.libxml2Breaks = "xmlXPathCompiledEval uses the parser context it failed to allocate";
        if (is(c, "XMLEVALEXPRESSION") || is(c, "XMLFINDNODE") || is(c, "XMLFINDSTEM") || is(c, "XMLCOMPILEEXPRESSION"))
            c.libxml2Breaks = "the XPath compiler frees a step twice after some failed allocations";
        if (is(c, "XMLPARSESCHEMA")) c.libxml2Breaks = "xmlSchemaFree crashes on some schemas made after failed allocations";
        if (is(c, "XMLVALIDATEDOC")) c.libxml2Breaks = "xmlSchemaValidateDoc crashes after some failed allocations";
        if (is(c, "XMLPARSEXSLT")) c.libxml2Breaks = "libxslt loses compiled patterns of a stylesheet it gives up";
        if (is(c, "XMLOPENREADER"))
            c.libxml2Breaks = "the file input's decompressor drops a first block it could not allocate; the reader "
                              "then reads the file as not well-formed";
        if (is(c, "XMLPARSEHTML")) c.libxml2Breaks = "the HTML parser loops without end after some failed allocations";
        if (is(c, "XMLPARSERELAXNG"))
            c.libxml2Breaks = "the RELAX NG compiler leaks the automata of a content model it failed to compile";
        if (is(c, "XMLPARSEDTD")) c.libxml2Breaks = "xmlIOParseDTD leaks its parser when it cannot make a document";
        // C14N's sorted lists say no more than a generic message when they
        // drop a namespace or an attribute they had no memory for.
        if (is(c, "XMLCANONICAL")) c.libxml2Loses = true;
    }
    return table;
}

const std::vector<Case>& cases() {
    static const std::vector<Case> table = makeCases();
    return table;
}

struct Outcome {
    Result result;
    std::string observed;   // `observe` of a successful call
    std::string documents;  // the fixture's documents after the call
    std::string errors;
    long records = 0, newBlocks = 0;  // left over once all is freed
    bool reached = false;   // the failing allocation came
    bool failure = false;   // the call said it failed
};

long heapBlocks(const std::string& s) { return s.capacity() > 15 ? 1 : 0; }  // past the in-place room

// One run of `c` on a fresh fixture with the `failing`-th allocation
// failing (0: none).
Outcome once(const Case& c, long failing) {
    Outcome out;
    xmlResetLastError();  // libxml2 keeps a copy of the last error until the next
    const size_t records = zq::handles::recordCount();
    const long cxx = liveNew;
    {
        Fixture f;
        drainErrors();
        Args args = c.args(f);
        std::string before = f.documents();
        std::string name(c.label, std::strcspn(c.label, " "));
        out.result = run(c.entry, args, failing, name.c_str());
        out.reached = failed;
        out.errors = drainErrors();
        out.failure = out.result.rc != zq::RC_OK ||
                      std::find(c.failures.begin(), c.failures.end(), out.result.text) != c.failures.end();
        if (!out.failure) {
            if (c.observe) out.observed = c.observe(f, out.result.text);
            if (c.keeps) f.extra.emplace_back(out.result.text, c.keeps);
        }
        out.documents = f.documents();
        if (out.failure && out.documents != before) out.documents = "changed by a failed call: " + out.documents;
    }
    drainErrors();
    xmlResetLastError();
    out.records = static_cast<long>(zq::handles::recordCount()) - static_cast<long>(records);
    if (newIsOurs())
        out.newBlocks = liveNew - cxx - heapBlocks(out.result.text) - heapBlocks(out.observed) -
                    heapBlocks(out.documents) - heapBlocks(out.errors);
    return out;
}

class AllocationFailure : public ::testing::TestWithParam<size_t> {
protected:
    static void SetUpTestSuite() {
        zq::initialise(1);
        zq::rexx::setResultAllocator(resultAllocate);
        // The error buffer keeps its room once it has some: give it room
        // now, so that a message in one run is no block held after it.
        zq::rxErrorFn(nullptr, "%s", std::string(64 * 1024, 'x').c_str());
        drainErrors();
    }

};

TEST_P(AllocationFailure, EveryAllocationOfTheCall) {
    const Case& c = cases()[GetParam()];
    SCOPED_TRACE(c.label);
    sparingXml = c.libxml2Breaks != nullptr;
    if (sparingXml) std::printf("%s: libxml2's allocations spared: %s\n", c.label, c.libxml2Breaks);
    once(c, 0);  // first use of anything libxml2 or the library sets up once
    const Outcome reference = once(c, 0);
    ASSERT_EQ(reference.result.rc, zq::RC_OK);
    ASSERT_FALSE(reference.failure) << "the call fails with nothing failing: " << reference.errors;
    ASSERT_EQ(reference.records, 0) << "handle records left with nothing failing";
    ASSERT_EQ(reference.newBlocks, 0) << "operator new blocks left with nothing failing";

    long n = 1;
    for (;; ++n) {
        const Outcome out = once(c, n);
        if (!out.reached) break;
        SCOPED_TRACE("allocation " + std::to_string(n) + " failing");
        const Result& r = out.result;
        if (r.rc != zq::RC_OK) {
            EXPECT_EQ(r.rc, zq::RC_NOMEM);
        } else if (out.failure) {
            if (c.messageInXmlError) {
                EXPECT_NE(out.errors, "") << "a failure result without a message";
            }
        } else if (!c.libxml2Loses) {
            EXPECT_EQ(r.text.size(), reference.result.text.size()) << "success reported: " << r.text;
            EXPECT_EQ(out.observed, reference.observed) << "success reported";
            EXPECT_EQ(out.documents, reference.documents) << "success reported";
        }
        if (out.failure) {
            EXPECT_EQ(out.documents.rfind("changed by a failed call", 0), std::string::npos) << out.documents;
        }
        EXPECT_EQ(out.records, 0) << "handle records left";
        EXPECT_EQ(out.newBlocks, 0) << "operator new blocks leaked";
        if (::testing::Test::HasFailure()) break;  // the first fault of a call is enough
    }
    std::printf("%-28s %ld allocations\n", c.label, n - 1);
}

// The first allocation of an evaluation is its parser context; libxml2
// reports its failure only to the context.
TEST_F(AllocationFailure, XPathWithoutMemoryLeavesAMessage) {
    sparingXml = false;
    Fixture f;
    eval({std::string("1"), f.doc});  // the global context is made
    drainErrors();
    for (const char* name : {"XMLFINDNODE", "XMLEVALEXPRESSION"}) {
        zq::Entry entry = std::strcmp(name, "XMLFINDNODE") == 0 ? zq::xmlfindnode : zq::xmlevalexpression;
        Result r = run(entry, {std::string("//item"), f.doc}, 1, name);
        EXPECT_EQ(r.rc, zq::RC_OK) << name;
        EXPECT_EQ(r.text, std::strcmp(name, "XMLFINDNODE") == 0 ? "0" : "") << name;
        EXPECT_NE(drainErrors(), "") << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Functions, AllocationFailure, ::testing::Range<size_t>(0, cases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             std::string name = cases()[info.param].label;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

}  // namespace
