// xmldoc.cpp - documents: parsing XML and HTML, the XML here-document
// environment, new documents, saving and freeing.
//
// Option letters act on the one parse that asks for them; nothing
// process-wide is set. Sources are tried in a fixed order: a file name or
// URL, a string, then the module's here buffer, which the parse that reads
// it empties.
//
// Every document handle given out is recorded; XMLFREEDOC and XMLSAVEDOC
// follow only recorded handles, so a freed or forged one is an incorrect call.
// XMLSAVEDOC with a stylesheet hands the call to the xslt module, which saves
// a result under the stylesheet's output settings.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <iterator>

#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <libxml/SAX2.h>
#include <libxml/encoding.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xinclude.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlsave.h>
#include <libxml/xmlerror.h>

#include "origin.h"
#include "parseletters.h"
#include "pins.h"
#include "saving.h"
#include "transfer.h"
#include "zarquil.h"

namespace zq {
namespace {

HereBuffer here("XML");

constexpr const char* kDefaultHtmlPublicId = "-//W3C//DTD HTML 4.01 Transitional//EN";

using HtmlContext = Owner<htmlParserCtxt, htmlFreeParserCtxt>;

// Option letters count only when the options argument position is reached.
ParseLetters readLetters(const Call& call, size_t index) {
    return call.count() <= index ? ParseLetters() : readParseLetters(call.view(index));
}

// With X, XInclude runs on the parsed tree with the parse's own options; an
// include that cannot be read (libxml2 names it) fails the whole parse.
DocOwner includeAll(DocOwner doc, int options) {
    if (doc && (options & XML_PARSE_XINCLUDE) && xmlXIncludeProcessFlags(doc.get(), options) < 0) return nullptr;
    return doc;
}

// libxml2 takes an int length; a longer text cannot be parsed from memory.
bool fitsInt(std::string_view text) { return text.size() <= static_cast<size_t>(INT32_MAX); }

// Records the document and hands out its handle; the owner frees it if the
// record cannot be made.
unsigned resultDocument(Call& call, DocOwner doc) {
    if (!doc) return call.zero();
    std::string handle = handles::recordNode(reinterpret_cast<xmlNodePtr>(doc.get()));
    doc.release();
    return call.text(handle);
}

// What htmlParseDoc does with the caller's encoding before it parses.
void useHtmlEncoding(htmlParserCtxtPtr ctxt, const char* encoding) {
    if (ctxt->input->encoding) xmlFree(const_cast<xmlChar*>(ctxt->input->encoding));
    ctxt->input->encoding = xmlStrdup(reinterpret_cast<const xmlChar*>(encoding));
    bool supported = true;
    xmlCharEncoding known = xmlParseCharEncoding(encoding);
    if (known != XML_CHAR_ENCODING_ERROR) {
        xmlSwitchEncoding(ctxt, known);
        supported = ctxt->errNo != XML_ERR_UNSUPPORTED_ENCODING;
    } else if (xmlCharEncodingHandlerPtr handler = xmlFindCharEncodingHandler(encoding)) {
        xmlSwitchToEncoding(ctxt, handler);
    } else {
        supported = false;
    }
    if (!supported) {
        ctxt->errNo = XML_ERR_UNSUPPORTED_ENCODING;
        ctxt->wellFormed = 0;
        xmlGenericError(xmlGenericErrorContext, "HTML parser error : Unsupported encoding %s\n", encoding);
        xmlParserPrintFileContext(ctxt->input);
    }
}

// Parses on a context made the way htmlParseFile/htmlParseDoc make theirs,
// with S set on it as xmlKeepBlanksDefaultValue = 0 would have set it, and N
// and H as htmlCtxtUseOptions sets them. The HTML parser heeds none of the
// other letters.
DocOwner parseHtml(HtmlContext ctxt, const ParseLetters& letters) {
    if (!ctxt) return nullptr;
    if (letters.dropBlanks) {
        ctxt->keepBlanks = 0;
        ctxt->sax->ignorableWhitespace = xmlSAX2IgnorableWhitespace;
    }
    if (letters.noNetwork) ctxt->options |= XML_PARSE_NONET;
    if (letters.huge) {
        ctxt->options |= XML_PARSE_HUGE;
        if (ctxt->dict) xmlDictSetLimit(ctxt->dict, 0);
    }
    htmlParseDocument(ctxt.get());
    DocOwner doc(ctxt->myDoc);
    ctxt->myDoc = nullptr;
    return doc;
}

// A null `encoding`: the text's own byte order mark or meta charset decides,
// and libxml2 reads text that declares nothing as ISO-8859-1.
DocOwner parseHtmlText(std::string_view text, const char* encoding, const ParseLetters& letters) {
    if (!fitsInt(text)) return nullptr;
    HtmlContext ctxt(htmlCreateMemoryParserCtxt(text.data(), static_cast<int>(text.size())));
    if (!ctxt) return nullptr;
    if (encoding) useHtmlEncoding(ctxt.get(), encoding);
    return parseHtml(std::move(ctxt), letters);
}

// The HTML file context loads its source as it is made, before any option
// can be set on it; under N a network name is refused first, by the
// process's entity loader asked on a context without network access (which
// says so).
bool htmlSourceAllowed(const std::string& name, const ParseLetters& letters) {
    if (!letters.noNetwork || !transfer::isNetworkUrl(name.c_str())) return true;
    HtmlContext probe(htmlNewParserCtxt());
    if (!probe) return false;
    probe->options |= XML_PARSE_NONET;
    if (xmlParserInputPtr input = xmlLoadExternalEntity(name.c_str(), nullptr, probe.get())) xmlFreeInputStream(input);
    return false;
}

// xmlSaveFile answers -1 without a word when the document's declared
// encoding is unknown to libxml2; a save context for that encoding reports
// it (and opens no file). False: the encoding is unknown, and reported.
bool knownEncoding(const char* name, xmlDocPtr doc) {
    const char* encoding = reinterpret_cast<const char*>(doc->encoding);
    if (!encoding) return true;
    if (xmlCharEncodingHandlerPtr handler = xmlFindCharEncodingHandler(encoding)) {
        xmlCharEncCloseFunc(handler);
        return true;
    }
    if (xmlSaveCtxtPtr save = xmlSaveToFilename(name, encoding, 0)) xmlSaveClose(save);
    return false;
}

// htmlSaveFile answers 0, like an empty write, when the file cannot even be
// opened; libxml2 has reported an I/O error then, and the caller gets -1 as
// for an XML document.
int saveHtmlFile(const char* name, xmlDocPtr doc) {
    xmlResetLastError();
    int written = htmlSaveFile(name, doc);
    if (written == 0) {
        xmlErrorPtr last = xmlGetLastError();
        if (last && last->domain == XML_FROM_IO && last->code != XML_ERR_OK) written = -1;
    }
    return written;
}

// The "url:" line XMLPARSEXML writes for a named source, on unless
// ZARQUIL_URL_LINE says 0, no or off (any case): a program whose own output
// goes to standard output turns it off. Read at each call, so a program can
// switch it with VALUE(..., 'ENVIRONMENT').
bool announcesSources() {
    const char* setting = std::getenv("ZARQUIL_URL_LINE");
    if (!setting) return true;
    return std::strcmp(setting, "0") != 0 && strcasecmp(setting, "no") != 0 && strcasecmp(setting, "off") != 0;
}

// libxml2 parses no empty text, nor one longer than an int counts, and
// says nothing about either.
bool readableText(const Call& call, std::string_view text) {
    if (text.empty()) rxErrorFn(nullptr, "%s: the text is empty\n", call.name());
    if (!fitsInt(text)) rxErrorFn(nullptr, "%s: the text is longer than 2147483647 bytes\n", call.name());
    return !text.empty() && fitsInt(text);
}

void noSource(const Call& call) {
    rxErrorFn(nullptr, "%s: no source: no file, no text, and the XML environment has collected no lines\n",
              call.name());
}

}  // namespace

// The option letters act on the one parse that asks for them: nothing
// process-wide is set, so a host program or another thread never sees a
// parser default change. XML goes through libxml2's xmlRead* entries, whose
// option flags XML_PARSE_NOBLANKS, XML_PARSE_DTDVALID and XML_PARSE_DTDLOAD
// do exactly what the process-wide defaults xmlKeepBlanksDefaultValue = 0,
// xmlDoValidityCheckingDefaultValue = 1 and xmlLoadExtDtdDefaultValue = 1
// do; the other letters are per-parse options only (see parseletters.h). X
// runs XInclude on the parsed tree with the same options, and an include
// that cannot be read fails the whole parse. HTML keeps libxml2's own
// context set-up of htmlParseFile/htmlParseDoc, because the htmlRead*
// entries handle the caller's encoding differently (text that is not valid
// in it is garbled instead of recovered, an unknown name goes unreported);
// the letters the HTML parser heeds, S, N and H, are set on that context.
// Without an encoding argument the HTML parser is given none,
// so a byte order mark or a meta charset decides, and libxml2 reads a page
// that declares nothing as ISO-8859-1.
unsigned xmlparsexml(Call& call) {
    handles::QuietNodes quiet;  // a parse frees no recorded node
    int options = xmlParseOptions(readLetters(call, 2));
    std::string name;
    if (call.present(0) && !call.fileName(0, name)) return RC_BADCALL;
    origin::Scope scope(name);  // a string or the here buffer is the program's
    DocOwner doc;
    if (call.present(0)) {
        // Deliberate: a named source is announced as "url: <name>" on
        // standard output, unless the environment turns that off.
        if (announcesSources()) {
            std::printf("url: %s\n", origin::shownUrl(name).c_str());
            std::fflush(stdout);
        }
        doc.reset(xmlReadFile(name.c_str(), nullptr, options));
    } else if (call.present(1)) {
        std::string_view text = call.view(1);
        if (readableText(call, text)) {
            doc.reset(xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, options));
        }
    } else if (!here.empty()) {
        std::string_view text = here.text();
        if (fitsInt(text)) doc.reset(xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, options));
        here.consume();
    } else {
        noSource(call);
    }
    return resultDocument(call, includeAll(std::move(doc), options));
}

unsigned xmlparsehtml(Call& call) {
    handles::QuietNodes quiet;  // a parse frees no recorded node
    ParseLetters letters = readLetters(call, 2);
    // A given encoding (also an empty one) overrides what the document
    // declares; without one the document's declaration holds.
    std::string given = call.copy(3);
    const char* encoding = call.count() == 4 ? given.c_str() : nullptr;
    std::string name;
    if (call.present(0) && !call.fileName(0, name)) return RC_BADCALL;
    origin::Scope scope(name);
    DocOwner doc;
    if (call.present(0)) {
        if (htmlSourceAllowed(name, letters)) {
            doc = parseHtml(HtmlContext(htmlCreateFileParserCtxt(name.c_str(), encoding)), letters);
        }
    } else if (call.present(1)) {
        // Text in a named encoding is taken with all its bytes (UTF-16 holds
        // NUL bytes); otherwise it ends at its first NUL.
        std::string_view text = call.view(1);
        if (!encoding) text = text.substr(0, text.find('\0'));
        if (readableText(call, text)) doc = parseHtmlText(text, encoding, letters);
    } else if (!here.empty()) {
        doc = parseHtmlText(std::string_view(here.c_str()), encoding, letters);
        here.consume();
    } else {
        noSource(call);
    }
    return resultDocument(call, std::move(doc));
}

unsigned xmlnewdoc(Call& call) {
    std::string version = call.view(0).empty() ? std::string("1.0") : call.copy(0);
    std::string encoding = call.copy(1);
    DocOwner doc(xmlNewDoc(xc(version)));
    if (!doc) return call.zero();
    if (call.count() == 2) {
        doc->encoding = xmlStrdup(xc(encoding));
        if (!doc->encoding) return RC_NOMEM;  // the owner frees the half-made document
    }
    return resultDocument(call, std::move(doc));
}

unsigned xmlnewhtml(Call& call) {
    std::string publicId = call.view(0).empty() ? std::string(kDefaultHtmlPublicId) : call.copy(0);
    std::string systemId = call.copy(1);
    return resultDocument(call, DocOwner(htmlNewDoc(call.count() == 2 ? xc(systemId) : nullptr, xc(publicId))));
}

// XMLSAVEDOC([file], document, [stylesheet], [options]): the option
// letter I indents XML as xmllint --format does (libxml2's format option);
// libxml2 indents HTML always. A stylesheet's own output settings say how
// its result is indented, so the two are not given together.
unsigned xmlsavedoc(Call& call) {
    if (call.present(2)) {
        if (!call.view(3).empty()) return call.refused(3, "is given with a stylesheet, whose output settings decide");
        return saveTransformResult(call);
    }
    std::string_view options = call.view(3);
    if (options.find_first_not_of("iI") != std::string_view::npos) return call.refused(3, "is not I (indented)");
    bool indented = !options.empty();
    xmlNodePtr node = call.node(1, handles::AnyTreeNode);
    if (!node) return RC_BADCALL;
    auto* doc = reinterpret_cast<xmlDocPtr>(node);
    if (call.present(0)) {
        std::string name;
        if (!saveName(call, 0, name)) return RC_BADCALL;
        int written = 0;
        if (node->type == XML_DOCUMENT_NODE) {
            written = !knownEncoding(name.c_str(), doc) ? -1 : writeFile(call, name, [&] {
                return indented ? xmlSaveFormatFile(name.c_str(), doc, 1) : xmlSaveFile(name.c_str(), doc);
            });
        } else if (node->type == XML_HTML_DOCUMENT_NODE) {
            written = writeFile(call, name, [&] { return saveHtmlFile(name.c_str(), doc); });
        }
        return call.number(written);
    }
    xmlChar* raw = nullptr;
    int size = 0;
    if (node->type == XML_DOCUMENT_NODE) {
        xmlDocDumpFormatMemory(doc, &raw, &size, indented ? 1 : 0);
    } else if (node->type == XML_HTML_DOCUMENT_NODE) {
        htmlDocDumpMemory(doc, &raw, &size);
    }
    XmlText text(raw);
    if (!text) return call.zero();
    return call.text(std::string_view(reinterpret_cast<const char*>(text.get()), size > 0 ? size : 0));
}

// Handles of other recorded objects (elements, say) are passed over; an
// unrecorded, freed or zero-filled one makes the call incorrect before
// anything is freed. So does a stylesheet, a schema or a reader, which only
// XMLFREESTYLESHEET, XMLFREESCHEMA and XMLCLOSEREADER free: passing over one
// would leave it unfreed without a word.
unsigned xmlfreedoc(Call& call) {
    // A compiled expression travels prefixed; its bare bytes are no handle.
    constexpr unsigned kAnyRecorded =
        ~0u & ~unsigned(handles::CompiledExpression | handles::Stylesheet | handles::Schema | handles::Grammar |
                        handles::Reader);
    // A running XPath evaluation or transformation, or a live stylesheet,
    // may hold the document (pins.h).
    auto check = [&](size_t i) {
        auto found = handles::find(call.view(i), kAnyRecorded);
        if (!found.live()) return call.refuse(i, "is not a live document or node");
        if (found.kind != handles::Document) return true;
        const char* why = pins::documentHeld(static_cast<xmlDocPtr>(found.object));
        if (why) rxErrorFn(nullptr, "XMLFREEDOC: %s\n", why);
        return !why;
    };
    auto free = [](void* doc) { handles::freeDocument(static_cast<xmlDocPtr>(doc)); };
    if (!checkAllThenAct(call, 0, handles::Document, check, free)) return RC_BADCALL;
    return call.empty();
}

void xmlinit(int init) {
    here.open();
    rexx::registerSubcom("XML", HereBuffer::hereEnv, &here);
    if (init) xmlInitParser();
}

// xmlCleanupParser is never called: documents outlive an unload, the host may
// use libxml2 itself, and a cleanup would reset the error function and the
// node hook the handle records rely on.
void xmlfini(int) { here.close(); }

namespace {
const FunctionRow rows[] = {
    {"XMLPARSEXML", xmlparsexml, 0, 3},
    {"XMLPARSEHTML", xmlparsehtml, 0, 4},
    {"XMLSAVEDOC", xmlsavedoc, 2, 4},
    {"XMLNEWDOC", xmlnewdoc, 0, 2},
    {"XMLNEWHTML", xmlnewhtml, 0, 2},
    {"XMLFREEDOC", xmlfreedoc, 1, kAnyCount},
};
}  // namespace
const FunctionRows xmldocFunctions{rows, std::size(rows)};

}  // namespace zq
