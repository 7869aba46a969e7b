// xslt.cpp - XSLT: compiling stylesheets (from a file or URL, a string, or
// the XSLT here-document environment), transforming documents with REXX
// strings as stylesheet parameters, and saving a result under the output
// settings of a stylesheet.
//
// Handles: a stylesheet is recorded under its own kind, and forgotten when
// XMLFREESTYLESHEET frees it; a result document is an ordinary recorded
// document. A result holds its own reference to what it shares with its
// stylesheet (the name dictionary), so it stays valid after the stylesheet
// is freed. A stylesheet or document that XMLAPPLYSTYLESHEET loads from a
// file belongs to that call alone and is freed before it returns.
//
// Parameters are REXX strings, never expressions (see parameterValue); a
// stylesheet that strips blank text changes its source (see stripsSource).
//
// REXX code runs inside transformations (xsltext.cpp). While one runs,
// everything libxslt holds stays as it is (pins.h): REXX code may read it
// but not free, cut or move it. A compiled stylesheet's documents are held
// for as long as it lives.
//
// Messages: libxml2's (a stylesheet file that does not parse) and libxslt's
// own (compilation and transformation errors, xsl:message) reach XMLERROR;
// libxslt's are still written where libxslt writes them.
//
// Reading as xsltproc reads: a stylesheet that compiles with errors (libxslt
// still hands some back, a use-attribute-sets recursion, say) is refused,
// from every source. A source document loaded from a file for one
// transformation is nobody else's, so it is parsed with libxslt's own parse
// options, entities substituted, DTD defaults applied and CDATA as text. A
// source given as a handle keeps the references it was parsed with; one whose
// references would expand past libxml2's amplification limit is refused
// before the transformation runs, as the parser would refuse the file.
#include <algorithm>
#include <array>
#include <climits>
#include <iterator>
#include <string>
#include <vector>

#include <libexslt/exslt.h>
#include <libxml/parser.h>
#include <libxml/xmlIO.h>
#include <libxml/xpathInternals.h>
#include <libxslt/imports.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include "entitylimit.h"
#include "nested.h"
#include "origin.h"
#include "pins.h"
#include "saving.h"
#include "xslt.h"
#include "zarquil.h"

namespace zq {
namespace {

HereBuffer here("XSLT");

// A compiled stylesheet's documents are held (pins.h) until it is freed.
void freeStylesheet(xsltStylesheet* s) noexcept {
    pins::stylesheetFreed(s);
    xsltFreeStylesheet(s);
}

using StylesheetOwner = Owner<xsltStylesheet, freeStylesheet>;
using TransformContext = Owner<xsltTransformContext, xsltFreeTransformContext>;

// A document loaded for one transformation: records made into it meanwhile
// die with it.
void freeLoadedDoc(xmlDoc* d) noexcept {
    try {
        handles::freeDocument(d);
    } catch (...) {
        xmlFreeDoc(d);  // the records' bookkeeping failed before anything was freed
    }
}
using LoadedDoc = Owner<xmlDoc, freeLoadedDoc>;

// Stylesheet text is parsed as libxslt parses a stylesheet file, so the
// same text compiles the same way from a file, a string or a here document.
constexpr int kStylesheetParseOptions = XSLT_PARSE_OPTIONS;

DocOwner parseStylesheetText(std::string_view text) {
    if (text.size() > static_cast<size_t>(INT_MAX)) return nullptr;
    handles::QuietNodes quiet;  // a parse frees no recorded node
    return DocOwner(xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                                  kStylesheetParseOptions));
}

// A stylesheet libxslt compiled with errors is freed, as xsltproc refuses
// to run one; the errors have been reported. One that is kept holds its
// documents from now on.
StylesheetOwner withoutErrors(xsltStylesheetPtr compiled) {
    StylesheetOwner style(compiled);
    if (style && style->errors != 0) style.reset();
    if (style) pins::stylesheetMade(style.get());
    return style;
}

// The document becomes part of the stylesheet; one that does not compile is
// freed here (libxslt leaves it to the caller).
StylesheetOwner compileDocument(DocOwner doc) {
    if (!doc) return nullptr;
    xsltStylesheetPtr compiled = xsltParseStylesheetDoc(doc.get());
    if (compiled) doc.release();
    return withoutErrors(compiled);
}

// Text or a file the program compiles as network content loads as the
// network's would.
constexpr const char* kAsNetwork = " (compiled as network content)";

StylesheetOwner compileFile(const std::string& name, bool asNetwork = false) {
    origin::Scope scope(asNetwork ? origin::Origin::Network : origin::ofName(name), asNetwork ? name + kAsNetwork : name);
    return withoutErrors(xsltParseStylesheetFile(xc(name)));
}

unsigned resultStylesheet(Call& call, StylesheetOwner style) {
    if (!style) return call.zero();
    std::string handle = handles::record(style.get(), handles::Stylesheet);
    style.release();
    return call.text(handle);
}


// ---------------------------------------------------------------------------
// Parameter values.

constexpr std::array<bool, 256> makeDigits() {
    std::array<bool, 256> table{};
    for (int c = '0'; c <= '9'; ++c) table[c] = true;
    return table;
}
constexpr std::array<bool, 256> digits = makeDigits();

// An XPath number as REXX writes one: an optional minus, then digits with at
// most one full stop among them. At least one digit: a lone "-" is no
// expression at all, and a lone "." would be the context node.
bool all_digits(std::string_view value) {
    size_t i = !value.empty() && value[0] == '-' ? 1 : 0;
    bool stop = false;
    bool digit = false;
    for (; i < value.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(value[i]);
        if (digits[c]) {
            digit = true;
        } else if (c == '.' && !stop) {
            stop = true;
        } else {
            return false;
        }
    }
    return digit;
}

// One whole XPath string literal: a quote, text without that quote, the
// same quote. `'a' or f() or 'b'` begins and ends with a quote but is not.
bool wholeLiteral(std::string_view value) {
    if (value.size() < 2) return false;
    char quote = value.front();
    if ((quote != '\'' && quote != '"') || value.back() != quote) return false;
    return value.substr(1, value.size() - 2).find(quote) == std::string_view::npos;
}

// A text holding both quote kinds: concat() of literals, each running up to
// the next occurrence of its own delimiter, which then opens the next piece
// under the other delimiter.
std::string concatLiteral(std::string_view value) {
    std::string out = "concat(";
    char delimiter = '"';
    size_t start = 0;
    for (;;) {
        size_t at = value.find(delimiter, start);
        if (at == std::string_view::npos) {
            out += delimiter;
            out.append(value.substr(start));
            out += delimiter;
            out += ')';
            return out;
        }
        if (at > start) {  // only the first piece can be empty
            out += delimiter;
            out.append(value.substr(start, at - start));
            out += delimiter;
            out += ',';
        }
        delimiter = delimiter == '"' ? '\'' : '"';
        start = at;
    }
}

// A number passed as a number: digits as REXX writes them that are the
// number's own XPath text too, so that string($p) is what was passed ("42",
// "-3.5", "0.5"). Any other number-like text ("2.0", "2.10", "007", ".5",
// "-0") is passed as its text, which a number would change: a version
// "2.10" compared as text is not "2.1".
bool ownNumberText(std::string_view value) {
    if (!all_digits(value)) return false;
    std::string text(value);
    XmlText back(xmlXPathCastNumberToString(xmlXPathStringEvalNumber(xc(text))));
    if (!back) throw std::bad_alloc();
    return sv(back.get()) == value;
}

// Parameters: libxslt reads every parameter value as an XPath expression. A
// REXX value reaches it as an expression whose value is the value's own
// text, except for numbers (see ownNumberText), true(), false(), and a value
// that is already one whole string literal (its quote does not occur inside
// it). Nothing else a program passes becomes an expression, whatever quotes
// it holds, so REXX data (a form field, say) can never make the stylesheet
// call a function.
std::string parameterValue(std::string_view value) {
    if (value.empty()) return "''";
    if (wholeLiteral(value) || ownNumberText(value) || value == "true()" || value == "false()") {
        return std::string(value);
    }
    bool apostrophe = value.find('\'') != std::string_view::npos;
    bool quotation = value.find('"') != std::string_view::npos;
    if (!apostrophe) return "'" + std::string(value) + "'";
    if (!quotation) return '"' + std::string(value) + '"';
    return concatLiteral(value);
}

// The name/expression list libxslt takes, from the arguments from `first`
// on, ending with a null entry.
class ParameterBlock {
public:
    ParameterBlock(const Call& call, size_t first) {
        for (size_t i = first; i < call.count(); ++i) {
            // libxslt reads each text up to its first NUL, so that is
            // where it ends before it is quoted too.
            std::string_view text = call.view(i);
            text = text.substr(0, text.find('\0'));
            bool isName = (i - first) % 2 == 0;
            if (text.empty()) {
                texts_.emplace_back("''");
            } else {
                texts_.push_back(isName ? std::string(text) : parameterValue(text));
            }
        }
        for (const std::string& text : texts_) pointers_.push_back(text.c_str());
        pointers_.push_back(nullptr);
    }
    // None when there are no pairs.
    const char** get() { return texts_.empty() ? nullptr : pointers_.data(); }

private:
    std::vector<std::string> texts_;
    std::vector<const char*> pointers_;
};

constexpr size_t kFirstParameter = 4;

// Sources change: libxslt frees the blank text nodes a stylesheet's
// xsl:strip-space names in the source document. The node records hear of
// it as of any freed node; the node sets the REXX program holds note their
// members first, as before tree editing; and a document that a running
// XPath evaluation stands on (a REXX function program is calling) is not
// stripped under it: that call is incorrect.
//
// Does a transformation with `style` strip blank text from its source?
// Settings of imported stylesheets count.
bool stripsSource(xsltStylesheetPtr style) {
    for (xsltStylesheetPtr s = style; s; s = xsltNextImport(s)) {
        if (s->stripSpaces || s->stripAll) return true;
    }
    return false;
}

}  // namespace

// The third argument, starting with n or N, makes the stylesheet network
// content whatever its source: text the program fetched and trusts no more
// than the server it came from.
unsigned xmlparsexslt(Call& call) {
    std::string name;
    if (call.present(0) && !call.fileName(0, name)) return RC_BADCALL;
    std::string_view given = call.view(2);
    bool asNetwork = !given.empty() && (given[0] == 'n' || given[0] == 'N');
    StylesheetOwner style;
    if (call.present(0)) {
        style = compileFile(name, asNetwork);
    } else {
        origin::Scope scope(asNetwork ? origin::Origin::Network : origin::Origin::Program,
                            asNetwork ? std::string("text") + kAsNetwork : std::string());
        if (call.present(1)) {
            // libxml2 parses no empty text, nor one longer than an int
            // counts, and says nothing about either.
            std::string_view text = call.view(1);
            if (text.empty() || text.size() > static_cast<size_t>(INT_MAX)) {
                rxErrorFn(nullptr, "XMLPARSEXSLT: the text is %s\n",
                          text.empty() ? "empty" : "longer than 2147483647 bytes");
            }
            style = compileDocument(parseStylesheetText(text));
        } else if (!here.empty()) {
            DocOwner doc = parseStylesheetText(here.text());
            here.consume();  // read, whether or not it compiles
            style = compileDocument(std::move(doc));
        } else {
            rxErrorFn(nullptr,
                      "XMLPARSEXSLT: no source: no file, no text, and the XSLT environment has collected no lines\n");
        }
    }
    if (style && asNetwork) origin::markNetwork(style.get());
    return resultStylesheet(call, std::move(style));
}

unsigned xmlfreestylesheet(Call& call) {
    auto check = [&](size_t i) {
        xsltStylesheetPtr style = call.stylesheet(i);
        if (style && pins::stylesheetRunning(style)) return call.refuse(i, "is a stylesheet a transformation is running");
        return style != nullptr;
    };
    auto free = [](void* style) {
        handles::forget(style);
        freeStylesheet(static_cast<xsltStylesheetPtr>(style));
    };
    if (!checkAllThenAct(call, 0, handles::Stylesheet, check, free)) return RC_BADCALL;
    return call.empty();
}

// The method the stylesheet's output settings give, as XMLSAVEDOC applies
// them: declared by the stylesheet itself or by one it imports.
unsigned xmloutputmethod(Call& call) {
    xsltStylesheetPtr style = call.stylesheet(0);
    if (!style) return RC_BADCALL;
    const xmlChar* method;
    XSLT_GET_IMPORT_PTR(method, style, method)
    return call.text(method);
}

// libxslt recurses on the C stack at every nested template and
// instruction, up to its depth limit: the limit is lowered to what the
// stack this thread has left can take, so that a deep recursion ends in
// libxslt's message (which names the limit) and not in an overflow. A
// level takes some hundred bytes; the estimate leaves room for the
// heavier ones and for what runs at the deepest (XPath, output).
static int templateDepthLeft(int limit) {
    constexpr size_t kPerLevel = 2048;
    constexpr size_t kBeneath = 256 * 1024;
    size_t left = nested::stackLeft();
    size_t levels = left > kBeneath ? (left - kBeneath) / kPerLevel : 1;
    return levels < static_cast<size_t>(limit) ? static_cast<int>(std::max<size_t>(levels, 1)) : limit;
}

unsigned xmlapplystylesheet(Call& call) {
    size_t count = call.count();
    if (count > kFirstParameter && count % 2 != 0) return call.refused(count - 1, "is a parameter name without a value");
    for (size_t i = kFirstParameter; i < count; ++i) {
        if (!call.present(i)) return call.refused(i, (i - kFirstParameter) % 2 ? "is an omitted parameter value" : "is an omitted parameter name");
    }
    bool styleFromFile = call.namesFile(2);
    bool docFromFile = call.namesFile(3);
    xsltStylesheetPtr style = styleFromFile ? nullptr : call.stylesheet(0);
    if (!styleFromFile && !style) return RC_BADCALL;
    xmlDocPtr doc = docFromFile ? nullptr : call.document(1);
    if (!docFromFile && !doc) return RC_BADCALL;
    std::string styleName, docName;
    if (styleFromFile && !call.fileName(0, styleName)) return RC_BADCALL;
    if (docFromFile && !call.fileName(1, docName)) return RC_BADCALL;
    ParameterBlock params(call, kFirstParameter);
    origin::Scope scope(origin::Origin::Program, std::string());  // the call's own loads
    // Checked while the handle is sure to be good, before anything loads.
    if (!docFromFile && entitiesOverLimit(doc)) return call.zero();

    StylesheetOwner loadedStyle;
    if (styleFromFile) {
        loadedStyle = compileFile(styleName);
        if (!loadedStyle) return call.zero();
        style = loadedStyle.get();
        // Its code run at compilation may have freed the document.
        if (!docFromFile && handles::find(call.view(1), handles::Document).object != doc) {
            rxErrorFn(nullptr, "XMLAPPLYSTYLESHEET: the document was freed while the stylesheet compiled\n");
            return RC_BADCALL;
        }
    }
    LoadedDoc loadedDoc;
    if (docFromFile) {
        {
            handles::QuietNodes quiet;  // a parse frees no recorded node
            origin::Scope loading(docName);
            loadedDoc.reset(xmlReadFile(docName.c_str(), nullptr, XSLT_PARSE_OPTIONS | XML_PARSE_COMPACT));
        }
        if (!loadedDoc) return call.zero();
        doc = loadedDoc.get();
    }
    // Another thread's call may have run while a load waited on the network.
    if ((!styleFromFile && call.stylesheet(0) != style) || (!docFromFile && call.document(1) != doc)) {
        return RC_BADCALL;
    }
    if (!docFromFile && stripsSource(style)) {  // a document of this call's own is nobody else's
        if (const char* why = pins::documentHeld(doc)) {
            rxErrorFn(nullptr, "XMLAPPLYSTYLESHEET: the stylesheet strips blank text from the source, but %s\n", why);
            return RC_BADCALL;
        }
        armNodeSets();
    }
    // A context of our own, as libxslt's own tools make one: libxslt then
    // numbers the source's elements once for XPath's document order, not
    // twice, which on a large document is a tenth of the transformation.
    TransformContext context(xsltNewTransformContext(style, doc));
    if (!context) return call.zero();
    context->maxTemplateDepth = templateDepthLeft(context->maxTemplateDepth);
    // What it may read and write, by where its parts came from.
    if (!origin::secure(context.get(), style)) return RC_NOMEM;
    // Another thread may start one while this one waits on the network for
    // a document(), and end after it: the hold ends with this call, whatever
    // the order.
    pins::Transformation running(style, doc, context.get());
    DocOwner result(xsltApplyStylesheetUser(style, doc, params.get(), nullptr, nullptr, context.get()));
    if (!result) return call.zero();
    std::string handle = handles::recordNode(reinterpret_cast<xmlNodePtr>(result.get()));
    result.release();
    return call.text(handle);
}

unsigned saveTransformResult(Call& call) {
    xmlDocPtr doc = call.document(1);
    if (!doc) return RC_BADCALL;
    xsltStylesheetPtr style = call.stylesheet(2);
    if (!style) return RC_BADCALL;
    if (call.present(0)) {
        std::string name;
        if (!saveName(call, 0, name)) return RC_BADCALL;
        if (!doc->children) {
            // libxslt writes no file for a result with nothing in it, so an
            // older file of the name would stay: the file is made empty.
            return call.number(writeFile(call, name, [&] {
                xmlOutputBufferPtr out = xmlOutputBufferCreateFilename(name.c_str(), nullptr, 0);
                return out ? xmlOutputBufferClose(out) : -1;
            }));
        }
        return call.number(writeFile(call, name, [&] { return xsltSaveResultToFilename(name.c_str(), doc, style, 0); }));
    }
    xmlChar* raw = nullptr;
    int size = 0;
    xsltSaveResultToString(&raw, &size, doc, style);
    XmlText text(raw);
    if (!text) return call.zero();
    return call.text(std::string_view(reinterpret_cast<const char*>(text.get()), size > 0 ? size : 0));
}

void xsltinit(int init) {
    here.open();
    rexx::registerSubcom("XSLT", HereBuffer::hereEnv, &here);
    xslt::registerExtensions();
    if (init) exsltRegisterAll();
}

// libxslt's globals are never cleaned up, for the reasons libxml2's are not.
void xsltfini(int) {
    xslt::unregisterExtensions();
    here.close();
}

namespace {
const FunctionRow rows[] = {
    {"XMLPARSEXSLT", xmlparsexslt, 0, 3},
    {"XMLFREESTYLESHEET", xmlfreestylesheet, 1, kAnyCount},
    {"XMLAPPLYSTYLESHEET", xmlapplystylesheet, 2, kAnyCount},
    {"XMLOUTPUTMETHOD", xmloutputmethod, 1, 1},
};
}  // namespace
const FunctionRows xsltFunctions{rows, std::size(rows)};

}  // namespace zq
