// xmldoc.cpp - documents: parsing XML and HTML, the XML here-document
// environment, new documents, saving and freeing.
//
// Parse options are chosen per call, in `parseOptions`, and handed to
// libxml2's xmlRead*/htmlRead* entries: no process-wide parser default is
// touched, so a host program or another thread never sees them change.
// Sources are tried in a fixed order: a file name or URL, a string, then the
// module's here buffer, which the parse empties.
//
// Every document handle given out is recorded; XMLFREEDOC and XMLSAVEDOC
// follow only recorded handles.
#include <cctype>
#include <cstdio>

#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <libxml/parser.h>

#include "zarquil.h"

namespace zq {
namespace {

HereBuffer here;

constexpr const char* kDefaultHtmlEncoding = "ISO-8859-1";
constexpr const char* kDefaultHtmlPublicId = "-//W3C//DTD HTML 4.01 Transitional//EN";

// Option letters, read case-insensitively; any other character is ignored.
//   S  drop blank text between elements
//   V  validate against the DTD while parsing
//   D  load the external DTD subset
int parseOptions(const Call& call, size_t index, bool html) {
    if (call.count() <= index) return 0;
    int options = 0;
    for (char c : call.view(index)) {
        switch (std::toupper(static_cast<unsigned char>(c))) {
            case 'S':
                options |= html ? int(HTML_PARSE_NOBLANKS) : int(XML_PARSE_NOBLANKS);
                break;
            case 'V':
                if (!html) options |= XML_PARSE_DTDVALID;
                break;
            case 'D':
                if (!html) options |= XML_PARSE_DTDLOAD;
                break;
            default:
                break;
        }
    }
    return options;
}

int lengthOf(std::string_view text) {
    // libxml2 takes an int length; longer texts cannot be parsed from memory.
    return text.size() > static_cast<size_t>(INT32_MAX) ? -1 : static_cast<int>(text.size());
}

}  // namespace

unsigned xmlparsexml(Call& call) {
    if (call.count() > 3) return RC_BADCALL;
    int options = parseOptions(call, 2, false);
    xmlDocPtr doc = nullptr;
    if (call.present(0)) {
        std::string name = call.copy(0);
        std::printf("url: %s\n", name.c_str());
        std::fflush(stdout);
        doc = xmlReadFile(name.c_str(), nullptr, options);
    } else if (call.present(1)) {
        int length = lengthOf(call.view(1));
        if (length >= 0) doc = xmlReadMemory(call.view(1).data(), length, nullptr, nullptr, options);
    } else if (!here.empty()) {
        int length = lengthOf(here.text());
        if (length >= 0) doc = xmlReadMemory(here.text().data(), length, nullptr, nullptr, options);
        here.consume();
    }
    return handles::resultNode(call, reinterpret_cast<xmlNodePtr>(doc));
}

unsigned xmlparsehtml(Call& call) {
    if (call.count() > 4) return RC_BADCALL;
    int options = parseOptions(call, 2, true);
    std::string encoding = call.count() == 4 ? call.copy(3) : std::string(kDefaultHtmlEncoding);
    htmlDocPtr doc = nullptr;
    if (call.present(0)) {
        std::string name = call.copy(0);
        doc = htmlReadFile(name.c_str(), encoding.c_str(), options);
    } else if (call.present(1)) {
        std::string text = call.copy(1);
        doc = htmlReadDoc(xc(text), nullptr, encoding.c_str(), options);
    } else if (!here.empty()) {
        doc = htmlReadDoc(reinterpret_cast<const xmlChar*>(here.c_str()), nullptr, encoding.c_str(), options);
        here.consume();
    }
    return handles::resultNode(call, reinterpret_cast<xmlNodePtr>(doc));
}

unsigned xmlnewdoc(Call& call) {
    if (call.count() > 2) return RC_BADCALL;
    std::string version = call.view(0).empty() ? std::string("1.0") : call.copy(0);
    std::string encoding = call.copy(1);
    DocOwner doc(xmlNewDoc(xc(version)));
    if (!doc) return call.zero();
    if (call.count() == 2) {
        doc->encoding = xmlStrdup(xc(encoding));
        if (!doc->encoding) return RC_NOMEM;  // the owner frees the half-made document
    }
    return handles::resultNode(call, reinterpret_cast<xmlNodePtr>(doc.release()));
}

unsigned xmlnewhtml(Call& call) {
    if (call.count() > 2) return RC_BADCALL;
    std::string publicId = call.view(0).empty() ? std::string(kDefaultHtmlPublicId) : call.copy(0);
    std::string systemId = call.copy(1);
    htmlDocPtr doc = htmlNewDoc(call.count() == 2 ? xc(systemId) : nullptr, xc(publicId));
    return handles::resultNode(call, reinterpret_cast<xmlNodePtr>(doc));
}

unsigned xmlsavedoc(Call& call) {
    if (call.count() != 2) return RC_BADCALL;  // the stylesheet form is not available
    auto found = handles::find(call.view(1), handles::AnyTreeNode);
    if (!found.live()) return RC_BADCALL;
    auto* node = static_cast<xmlNodePtr>(found.object);
    auto* doc = reinterpret_cast<xmlDocPtr>(node);
    if (call.present(0)) {
        std::string name = call.copy(0);
        int written = 0;
        if (node->type == XML_DOCUMENT_NODE) {
            written = xmlSaveFile(name.c_str(), doc);
        } else if (node->type == XML_HTML_DOCUMENT_NODE) {
            written = htmlSaveFile(name.c_str(), doc);
        }
        return call.number(written);
    }
    xmlChar* raw = nullptr;
    int size = 0;
    if (node->type == XML_DOCUMENT_NODE) {
        xmlDocDumpMemory(doc, &raw, &size);
    } else if (node->type == XML_HTML_DOCUMENT_NODE) {
        htmlDocDumpMemory(doc, &raw, &size);
    }
    XmlText text(raw);
    if (!text) return call.zero();
    return call.text(std::string_view(reinterpret_cast<const char*>(text.get()), size > 0 ? size : 0));
}

unsigned xmlfreedoc(Call& call) {
    if (call.count() == 0) return RC_BADCALL;
    for (size_t i = 0; i < call.count(); ++i) {
        if (handles::find(call.view(i), handles::AnyTreeNode).state == handles::State::Bad) return RC_BADCALL;
    }
    for (size_t i = 0; i < call.count(); ++i) {
        // An earlier argument may have freed this one (the same handle twice).
        auto found = handles::find(call.view(i), handles::Document);
        if (found.live()) xmlFreeDoc(static_cast<xmlDocPtr>(found.object));
    }
    return call.empty();
}

void xmlinit(int init) {
    rexx::registerSubcom("XML", HereBuffer::handler, &here);
    if (init) xmlInitParser();
}

// xmlCleanupParser is never called: documents outlive an unload, the host may
// use libxml2 itself, and a cleanup would reset the error function and the
// node hook the handle records rely on.
void xmlfini(int) { here.release(); }

}  // namespace zq
