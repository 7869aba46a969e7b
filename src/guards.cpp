// guards.cpp - messages placed as xmllint places them, memory failures
// noted on the way, the stack a thread has left, and the depth of a tree.
#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <string>

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include "guards.h"
#include "nested.h"
#include "zarquil.h"

namespace zq {
namespace {

// Failures to allocate that libxml2 reported on this thread.
thread_local unsigned long memoryFailures = 0;

const char* reporter(int domain) {
    switch (domain) {
        case XML_FROM_PARSER: return "parser ";
        case XML_FROM_NAMESPACE: return "namespace ";
        case XML_FROM_DTD:
        case XML_FROM_VALID: return "validity ";
        case XML_FROM_HTML: return "HTML parser ";
        case XML_FROM_MEMORY: return "memory ";
        case XML_FROM_OUTPUT: return "output ";
        case XML_FROM_IO: return "I/O ";
        case XML_FROM_XINCLUDE: return "XInclude ";
        case XML_FROM_XPATH: return "XPath ";
        case XML_FROM_REGEXP: return "regexp ";
        case XML_FROM_SCHEMASV: return "Schemas validity ";
        case XML_FROM_SCHEMASP: return "Schemas parser ";
        case XML_FROM_RELAXNGP: return "Relax-NG parser ";
        case XML_FROM_RELAXNGV: return "Relax-NG validity ";
        case XML_FROM_CATALOG: return "Catalog ";
        case XML_FROM_C14N: return "C14N ";
        case XML_FROM_I18N: return "encoding ";
        case XML_FROM_SCHEMATRONV: return "schematron ";
        case XML_FROM_BUFFER: return "internal buffer ";
        case XML_FROM_URI: return "URI ";
        default: return "";
    }
}

// The domains whose messages carry a parser context.
bool fromParser(int domain) {
    switch (domain) {
        case XML_FROM_PARSER:
        case XML_FROM_HTML:
        case XML_FROM_DTD:
        case XML_FROM_NAMESPACE:
        case XML_FROM_IO:
        case XML_FROM_VALID: return true;
        default: return false;
    }
}

// The domains whose messages name a line even without a file: libxml2's,
// and DTD validity, which libxml2 leaves without one.
bool placedInText(int domain) {
    switch (domain) {
        case XML_FROM_VALID:
        case XML_FROM_PARSER:
        case XML_FROM_SCHEMASV:
        case XML_FROM_SCHEMASP:
        case XML_FROM_DTD:
        case XML_FROM_RELAXNGP:
        case XML_FROM_RELAXNGV: return true;
        default: return false;
    }
}

extern "C" void appendText(void* text, const char* format, ...) {
    va_list args;
    va_start(args, format);
    try {
        static_cast<std::string*>(text)->append(formatted(format, args));
    } catch (...) {
        // Nothing may escape into libxml2; a line without memory is lost.
    }
    va_end(args);
}

// libxml2's own lines of source and caret for a parser's input.
std::string sourceLines(xmlParserInputPtr input) {
    std::string text;
    xmlGenericErrorFunc saved = xmlGenericError;
    void* savedContext = xmlGenericErrorContext;
    xmlSetGenericErrorFunc(&text, appendText);
    xmlParserPrintFileContext(input);
    xmlSetGenericErrorFunc(savedContext, saved);
    return text;
}

std::string placed(const xmlError& error) {
    std::string message = error.message ? error.message : "out of memory error";
    if (message.empty() || message.back() != '\n') message += '\n';
    // An assertion's own text already says where: "/order line 1: ...".
    if (error.domain == XML_FROM_SCHEMATRONV) return message;
    auto* parser = fromParser(error.domain) ? static_cast<xmlParserCtxtPtr>(error.ctxt) : nullptr;
    xmlParserInputPtr input = parser ? parser->input : nullptr;
    xmlParserInputPtr inner = nullptr;  // an entity without a name, shown after the input it is in
    if (input && !input->filename && parser->inputNr > 1) {
        inner = input;
        input = parser->inputTab[parser->inputNr - 2];
    }
    std::string line;
    if (parser) {
        if (input && input->filename) {
            line = std::string(input->filename) + ":" + std::to_string(input->line) + ": ";
        } else if (input && error.line != 0 && error.domain == XML_FROM_PARSER) {
            line = "Entity: line " + std::to_string(input->line) + ": ";
        }
    } else if (error.file) {
        line = std::string(error.file) + ":" + std::to_string(error.line) + ": ";
    } else if (error.line != 0 && placedInText(error.domain)) {
        line = "Entity: line " + std::to_string(error.line) + ": ";
    }
    const auto* node = static_cast<const xmlNode*>(error.node);
    if (node && node->type == XML_ELEMENT_NODE && node->name) {
        line += "element ";
        line += reinterpret_cast<const char*>(node->name);
        line += ": ";
    }
    line += reporter(error.domain);
    line += error.level == XML_ERR_WARNING ? "warning : " : error.level == XML_ERR_NONE ? ": " : "error : ";
    line += message;
    if (input) line += sourceLines(input);
    if (inner) {
        if (inner->filename) line += std::string(inner->filename) + ":" + std::to_string(inner->line) + ": \n";
        line += sourceLines(inner);
    }
    return line;
}

}  // namespace

extern "C" void collectPlaced(void*, xmlErrorPtr error) {
    if (!error) return;
    if (error->code == XML_ERR_NO_MEMORY) ++memoryFailures;
    try {
        rxErrorFn(nullptr, "%s", placed(*error).c_str());
    } catch (...) {
        // Nothing may escape into libxml2; a message without memory is lost.
    }
}

CallMessages::CallMessages()
    : saved_(xmlStructuredError), savedContext_(xmlStructuredErrorContext), failuresBefore_(memoryFailures) {
    xmlSetStructuredErrorFunc(nullptr, collectPlaced);
}

CallMessages::~CallMessages() { xmlSetStructuredErrorFunc(savedContext_, saved_); }

bool CallMessages::ranOutOfMemory() const { return memoryFailures != failuresBefore_; }

namespace {

constexpr size_t kEditDepth = 3000;  // as deep as an edit lets a tree grow

// The most levels a document libxml2 parsed can have, or 0 when its parse
// says nothing: with the depth limit in force, 256 levels, 256 more for each
// entity expanded inside another (40 at most), and edits up to 3000. The
// library's parses mark their documents XML_PARSE_COMPACT.
size_t parsedDepthBound(const xmlDoc* doc) {
    int flags = doc->parseFlags;
    if (!(flags & XML_PARSE_COMPACT) || (flags & (XML_PARSE_HUGE | XML_PARSE_XINCLUDE))) return 0;
    size_t parsed = (flags & XML_PARSE_NOENT) ? 41 * 256 : 256;
    return std::max(parsed, kEditDepth) + 2;  // the document and its top node
}

}  // namespace

size_t deepestTree(size_t bytesPerLevel) {
    constexpr size_t kSpare = 64 * 1024;  // for what the call needs besides its levels
    size_t left = nested::stackLeft();
    if (left == SIZE_MAX) return kEditDepth;
    return left > kSpare ? (left - kSpare) / bytesPerLevel : 0;
}

bool deeperThan(const xmlNode* top, size_t levels) {
    if (!top) return false;
    const xmlDoc* doc = isDocument(top) ? reinterpret_cast<const xmlDoc*>(top) : top->doc;
    if (doc) {
        size_t bound = parsedDepthBound(doc);
        if (bound && bound <= levels) return false;
    }
    size_t depth = 1;
    const xmlNode* node = top;
    while (true) {
        if (node->children && node->type != XML_ENTITY_REF_NODE && node->type != XML_ATTRIBUTE_NODE) {
            // The walk is a chase of pointers: fetch where it goes on after
            // the children while it goes down them.
            __builtin_prefetch(node->next);
            node = node->children;
            if (++depth > levels) return true;
            continue;
        }
        while (node != top && !node->next) {
            node = node->parent;
            --depth;
        }
        if (node == top) return false;
        node = node->next;
    }
}

}  // namespace zq
