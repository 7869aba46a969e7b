// origin.cpp - what content may load and write, by where it came from (see
// origin.h).
//
// The requester of a load is network content when a parser is reading
// network content as it asks (an input on its stack came from the
// network), when the stylesheet that imports or the transformation that
// calls document() has a part from the network, or when the thread's
// innermost Scope is the network's. A parser given network content has its
// entity declarations and element starts watched (its own SAX handler
// record: libxml2 gives every parser context a copy of its own): network
// content that names a local file there, which a loader without a requester
// of its own would read later (an entity declared by a network DTD and used
// by the program's document, the include of a schema or a document that the
// program's own included from the network), marks the outermost Scope, and
// no local file is read for the rest of the call.
#include "origin.h"

#include <cctype>
#include <cstring>
#include <mutex>
#include <optional>
#include <strings.h>

#include <libxml/SAX2.h>
#include <libxml/globals.h>
#include <libxml/uri.h>
#include <libxslt/documents.h>
#include <libxslt/security.h>

#include "transfer.h"
#include "zarquil.h"

namespace zq {
namespace origin {

struct ScopeAccess {
    static thread_local Scope* innermost;

    static Scope* outermost() {
        Scope* s = innermost;
        while (s && s->outer_) s = s->outer_;
        return s;
    }
    static bool network(std::string& who) {
        if (!innermost || innermost->origin_ != Origin::Network) return false;
        who = innermost->lasting_ ? *innermost->lasting_ : innermost->source_;
        return true;
    }
    static bool namedLocal(std::string& who) {
        Scope* s = outermost();
        if (!s || s->namedLocal_.empty()) return false;
        who = s->namedLocal_;
        return true;
    }
    static bool permits(const char* url) {
        return innermost && !innermost->permitted_.empty() && innermost->permitted_ == url;
    }
    static void markNamedLocal(const std::string& who) {
        Scope* s = outermost();
        if (s && s->namedLocal_.empty()) s->namedLocal_ = who;
    }
    static Scope*& top() { return innermost; }
};
thread_local Scope* ScopeAccess::innermost = nullptr;

Scope::Scope(Origin origin, std::string source, std::string permitted)
    : origin_(origin), source_(std::move(source)), permitted_(std::move(permitted)), outer_(ScopeAccess::top()) {
    ScopeAccess::top() = this;
}

Scope::Scope(Origin origin, Lasting lasting) : origin_(origin), lasting_(&lasting.source), outer_(ScopeAccess::top()) {
    ScopeAccess::top() = this;
}

Scope::~Scope() { ScopeAccess::top() = outer_; }

namespace {

bool networkUrl(const xmlChar* url) { return transfer::isNetworkUrl(reinterpret_cast<const char*>(url)); }

// A scheme, then a colon: "file:", "http:", "x:".
bool hasScheme(std::string_view value) {
    if (value.empty() || !std::isalpha(static_cast<unsigned char>(value[0]))) return false;
    for (char c : value.substr(1)) {
        if (c == ':') return true;
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
    }
    return false;
}

// A reference that no base makes a network URL: a local file (file:, or
// any scheme but the three the network client takes).
bool namesLocal(const xmlChar* value) {
    return value && hasScheme(sv(value)) && !networkUrl(value);
}

// Network content is being read by `ctxt`, or the thread loads for the
// network: `who` says whose.
bool networkContent(const xmlParserCtxt* ctxt, std::string& who) {
    if (ctxt && ctxt->inputTab) {
        for (int i = ctxt->inputNr - 1; i >= 0; --i) {
            const xmlParserInput* input = ctxt->inputTab[i];
            if (input && transfer::isNetworkUrl(input->filename)) {
                who = input->filename;
                return true;
            }
        }
    }
    return ScopeAccess::network(who);
}

// The base a declaration's system identifier is resolved against, as
// libxml2's SAX2 handler resolves it.
const char* declarationBase(const xmlParserCtxt* ctxt) {
    if (ctxt->input && ctxt->input->filename) return ctxt->input->filename;
    return ctxt->directory;
}

extern "C" void watchedEntityDecl(void* ctx, const xmlChar* name, int type, const xmlChar* publicId,
                                  const xmlChar* systemId, xmlChar* content) {
    xmlSAX2EntityDecl(ctx, name, type, publicId, systemId, content);
    if (!ctx || !systemId || (type != XML_EXTERNAL_GENERAL_PARSED_ENTITY && type != XML_EXTERNAL_PARAMETER_ENTITY)) {
        return;
    }
    try {
        auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
        std::string who;
        if (!networkContent(ctxt, who)) return;
        XmlText uri(xmlBuildURI(systemId, reinterpret_cast<const xmlChar*>(declarationBase(ctxt))));
        if (!networkUrl(uri ? uri.get() : systemId)) ScopeAccess::markNamedLocal(who);
    } catch (...) {
        // Nothing may reach libxml2.
    }
}

// The attribute of an element that names a document to load, in the
// languages whose processors the library runs without a requester.
const char* referenceAttribute(const xmlChar* uri, const xmlChar* localname) {
    if (!uri) return nullptr;
    if (xmlStrEqual(uri, BAD_CAST "http://www.w3.org/2001/XInclude") ||
        xmlStrEqual(uri, BAD_CAST "http://www.w3.org/2003/XInclude")) {
        return xmlStrEqual(localname, BAD_CAST "include") ? "href" : nullptr;
    }
    if (xmlStrEqual(uri, BAD_CAST "http://www.w3.org/2001/XMLSchema")) {
        for (const char* name : {"include", "import", "redefine"}) {
            if (xmlStrEqual(localname, BAD_CAST name)) return "schemaLocation";
        }
    }
    return nullptr;
}

extern "C" void watchedStartElement(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri,
                                    int namespaceCount, const xmlChar** namespaces, int attributeCount,
                                    int defaultedCount, const xmlChar** attributes) {
    xmlSAX2StartElementNs(ctx, localname, prefix, uri, namespaceCount, namespaces, attributeCount, defaultedCount,
                          attributes);
    try {
        auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
        const char* reference = referenceAttribute(uri, localname);
        bool base = false;
        for (int i = 0; i < attributeCount; ++i) {
            const xmlChar** a = attributes + 5 * i;  // local name, prefix, URI, value, value end
            if (xmlStrEqual(a[2], XML_XML_NAMESPACE) && xmlStrEqual(a[0], BAD_CAST "base")) base = true;
        }
        if (!reference && !base) return;
        std::string who;
        if (!networkContent(ctxt, who)) return;
        // The values as the tree holds them, entities and character
        // references resolved: what XInclude and the schema compiler read.
        xmlNodePtr node = ctxt->node;
        if (!node || node->type != XML_ELEMENT_NODE || !xmlStrEqual(node->name, localname)) {
            ScopeAccess::markNamedLocal(who);  // not built as it should be: no trust in it
            return;
        }
        XmlText named(reference ? xmlGetNoNsProp(node, BAD_CAST reference) : nullptr);
        XmlText newBase(base ? xmlGetNsProp(node, BAD_CAST "base", XML_XML_NAMESPACE) : nullptr);
        if (namesLocal(named.get()) || namesLocal(newBase.get())) ScopeAccess::markNamedLocal(who);
    } catch (...) {
        // Nothing may reach libxml2.
    }
}

// ---------------------------------------------------------------------------
// Stylesheets.

// The mark of a stylesheet the program compiled as network content.
char networkMark;

bool marked(const xsltStylesheet* style) { return style->_private == &networkMark; }

constexpr const char* kMarkedSource = "text compiled as network content";

// `style` itself came from the network (its document, while it compiles
// the one it is reading), or was compiled as network content.
bool ownFromNetwork(const xsltStylesheet* style, std::string& who) {
    if (marked(style)) {
        who = kMarkedSource;
        return true;
    }
    if (!style->doc || !networkUrl(style->doc->URL)) return false;
    who = reinterpret_cast<const char*>(style->doc->URL);
    return true;
}

// `style` or a stylesheet it is imported into came from the network.
bool chainFromNetwork(const xsltStylesheet* style, std::string& who) {
    for (const xsltStylesheet* s = style; s; s = s->parent) {
        if (ownFromNetwork(s, who)) return true;
    }
    return false;
}

// Some part of `style` (itself, a stylesheet it includes or imports, at any
// depth) came from the network.
bool anyPartFromNetwork(const xsltStylesheet* style, std::string& who) {
    if (!style) return false;
    if (ownFromNetwork(style, who)) return true;
    for (const xsltDocument* included = style->docList; included; included = included->next) {
        if (included->doc && networkUrl(included->doc->URL)) {
            who = reinterpret_cast<const char*>(included->doc->URL);
            return true;
        }
    }
    for (const xsltStylesheet* imported = style->imports; imported; imported = imported->next) {
        if (anyPartFromNetwork(imported, who)) return true;
    }
    return false;
}

xsltDocLoaderFunc previousLoader = nullptr;

// libxslt's loads: the top stylesheet file (the program names it, even one
// it compiles as network content), imports and includes (the importing
// stylesheet's), document() (the transformation's). A network document is
// read for the network.
xmlDocPtr loadForXslt(const xmlChar* uri, xmlDictPtr dict, int options, void* ctxt, xsltLoadType type) {
    try {
        std::string who;
        bool network = false;
        if (type == XSLT_LOAD_STYLESHEET) {
            network = chainFromNetwork(static_cast<xsltStylesheetPtr>(ctxt), who);
        } else if (type == XSLT_LOAD_DOCUMENT && ctxt) {
            network = anyPartFromNetwork(static_cast<xsltTransformContextPtr>(ctxt)->style, who);
        }
        if (!network && type != XSLT_LOAD_START) network = ScopeAccess::network(who);
        bool target = networkUrl(uri);
        if (network && !target) {
            rxErrorFn(nullptr, "refused to load %s for %s: content from the network may not read local files\n",
                      reinterpret_cast<const char*>(uri), who.c_str());
            return nullptr;
        }
        std::optional<Scope> scope;
        if (target) {
            scope.emplace(Origin::Network, reinterpret_cast<const char*>(uri));
        } else if (type == XSLT_LOAD_START && ScopeAccess::network(who)) {
            // The name as libxml2's entity loader is given it.
            XmlText canonic(xmlCanonicPath(uri));
            scope.emplace(Origin::Network, who, canonic ? reinterpret_cast<const char*>(canonic.get()) : "");
        }
        return previousLoader(uri, dict, options, ctxt, type);
    } catch (...) {
        return nullptr;
    }
}

struct SecurityPrefs {
    xsltSecurityPrefsPtr trusted = nullptr;
    xsltSecurityPrefsPtr restricted = nullptr;
};

// Made once, for every transformation of the process; libxslt only reads
// them.
const SecurityPrefs& securityPrefs() {
    static const SecurityPrefs prefs = [] {
        SecurityPrefs made;
        constexpr xsltSecurityOption kAll[] = {XSLT_SECPREF_READ_FILE, XSLT_SECPREF_WRITE_FILE,
                                               XSLT_SECPREF_CREATE_DIRECTORY, XSLT_SECPREF_READ_NETWORK,
                                               XSLT_SECPREF_WRITE_NETWORK};
        made.trusted = xsltNewSecurityPrefs();
        for (xsltSecurityOption option : kAll) {
            if (made.trusted) xsltSetSecurityPrefs(made.trusted, option, xsltSecurityAllow);
        }
        xsltSecurityPrefsPtr restricted = xsltNewSecurityPrefs();
        bool whole = restricted != nullptr;
        for (xsltSecurityOption option : kAll) {
            xsltSecurityCheck check = option == XSLT_SECPREF_READ_NETWORK ? xsltSecurityAllow : xsltSecurityForbid;
            whole = whole && xsltSetSecurityPrefs(restricted, option, check) == 0;
        }
        if (whole) {
            made.restricted = restricted;
        } else if (restricted) {
            xsltFreeSecurityPrefs(restricted);
        }
        return made;
    }();
    return prefs;
}

}  // namespace

Origin ofName(std::string_view name) { return transfer::isNetworkUrl(name) ? Origin::Network : Origin::Program; }

std::string refusal(const char* url, const xmlParserCtxt* ctxt) {
    if (!url || transfer::isNetworkUrl(url) || ScopeAccess::permits(url)) return std::string();
    std::string who;
    if (!networkContent(ctxt, who) && !ScopeAccess::namedLocal(who)) return std::string();
    return std::string("refused to load ") + url + " for " + who + ": content from the network may not read local files";
}

void watch(xmlParserCtxt* ctxt) {
    // A context that still shares libxml2's process-wide handler is left alone.
    if (!ctxt || !ctxt->sax || static_cast<void*>(ctxt->sax) == static_cast<void*>(&xmlDefaultSAXHandler)) return;
    if (ctxt->sax->entityDecl == xmlSAX2EntityDecl) ctxt->sax->entityDecl = watchedEntityDecl;
    if (ctxt->sax->startElementNs == xmlSAX2StartElementNs) ctxt->sax->startElementNs = watchedStartElement;
}

void markNetwork(xsltStylesheetPtr style) {
    if (style) style->_private = &networkMark;
}

std::string networkCode(xsltStylesheetPtr style, const xmlNode* inst) {
    std::string who;
    if (inst && inst->doc && networkUrl(inst->doc->URL)) return reinterpret_cast<const char*>(inst->doc->URL);
    if (chainFromNetwork(style, who) || ScopeAccess::network(who)) return who;
    return std::string();
}

bool secure(xsltTransformContextPtr ctxt, xsltStylesheetPtr style) {
    std::string who;
    bool restricted = anyPartFromNetwork(style, who);
    const SecurityPrefs& prefs = securityPrefs();
    xsltSecurityPrefsPtr chosen = restricted ? prefs.restricted : prefs.trusted;
    if (restricted && !chosen) return false;
    if (chosen) xsltSetCtxtSecurityPrefs(chosen, ctxt);
    return true;
}

void start() {
    static std::once_flag once;
    std::call_once(once, [] {
        previousLoader = xsltDocDefaultLoader;
        xsltSetLoaderFunc(loadForXslt);
    });
}

std::string shownUrl(std::string_view url) { return shownText(url); }

std::string shownText(std::string_view text) {
    std::string shown;
    size_t copied = 0;
    for (size_t mark = text.find("://"); mark != std::string_view::npos; mark = text.find("://", mark + 3)) {
        size_t scheme = mark;
        while (scheme > 0 && (std::isalnum(static_cast<unsigned char>(text[scheme - 1])) ||
                              std::strchr("+-.", text[scheme - 1]))) {
            --scheme;
        }
        if (scheme == mark) continue;
        size_t host = mark + 3;
        size_t end = host;
        while (end < text.size() && !std::strchr("/?#\"'<> \t\r\n", text[end]) && text[end] != '\0') ++end;
        size_t at = text.substr(host, end - host).rfind('@');
        if (at == std::string_view::npos) continue;
        shown.append(text.substr(copied, host - copied));
        shown += "***";
        copied = host + at;
    }
    if (copied == 0) return std::string(text);
    shown.append(text.substr(copied));
    return shown;
}

bool isUrlName(std::string_view name) {
    size_t mark = name.find("://");
    if (mark == std::string_view::npos || !hasScheme(name.substr(0, mark + 1))) return false;
    return !(mark == 4 && strncasecmp(name.data(), "file", 4) == 0);
}

}  // namespace origin
}  // namespace zq
