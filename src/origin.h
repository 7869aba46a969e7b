// origin.h - where content comes from, and what it may load or write.
//
// Every document, stylesheet, DTD, entity and schema has an origin: the
// program (a string it passed, a local file it named) or the network (an
// http, https or ftp URL, and anything network content names). The
// program's content may load anything. Network content may load network
// content (within the client's bounds and the N letter), never a local
// file, and a stylesheet any part of which came from the network writes
// nothing and reads no local file while it transforms.
//
// Every loader asks here: libxml2's entity loader, through which documents,
// DTDs, entities, XIncludes and schema includes are read (netinput.cpp,
// which calls `refusal`), and libxslt's document loader, through which
// stylesheets, their imports and includes and document() are read (put in
// place by `start`). A loader tells the requester by what it has: the
// inputs a parser is reading (a DTD's entities, say), the stylesheet that
// imports, the transformation that calls document(). Where the library's
// loaders give no requester (an entity read by a parser of its own, a
// schema include, a nested XInclude), the call says on whose behalf it
// loads with a Scope, and network content that names a local file while the
// program is in charge (an entity declaration, an XInclude, a schema
// include or import, an xml:base) marks the call so that no local file is
// read for the rest of it.
#pragma once

#include <string>
#include <string_view>

#include <libxml/parser.h>
#include <libxslt/xsltInternals.h>

namespace zq {
namespace origin {

enum class Origin { Program, Network };

// A name the program gives: an http, https or ftp URL is the network's.
Origin ofName(std::string_view name);

// While one lives, what this thread loads without a requester of its own
// is loaded for `source` (a URL, or what the program gave), of `origin`.
// The outermost one on a thread holds the mark network content left.
class Scope {
public:
    // `permitted`: the one name the program itself asked to load (a file
    // it compiles as network content), read even for the network.
    Scope(Origin origin, std::string source, std::string permitted = std::string());
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

    // For a load the program asks for by name.
    explicit Scope(std::string_view name) : Scope(ofName(name), std::string(name)) {}

    // A source that outlives the scope (a reader's, at each read) is not
    // copied.
    struct Lasting {
        const std::string& source;
    };
    Scope(Origin origin, Lasting lasting);

private:
    friend struct ScopeAccess;
    Origin origin_;
    std::string source_;
    const std::string* lasting_ = nullptr;  // the source, when not copied
    std::string permitted_;
    Scope* outer_;
    std::string namedLocal_;  // outermost only: network content that named a local file
};

// Why libxml2 may not load `url` for the parser `ctxt` (null: none), as one
// line without its end; empty when it may.
std::string refusal(const char* url, const xmlParserCtxt* ctxt);

// `ctxt` has been given network content: its entity declarations and the
// references of its elements are watched from now on.
void watch(xmlParserCtxt* ctxt);

// Stylesheets. A stylesheet compiled from text the program marks as network
// content counts as the network's.
void markNetwork(xsltStylesheetPtr style);
// Where the REXX code of `inst` (in `style`, being compiled) came from when
// that is the network: its URL, or what the program compiled as network
// content; empty when it is the program's own.
std::string networkCode(xsltStylesheetPtr style, const xmlNode* inst);
// The transformation's security preferences: everything allowed (missing
// output folders are made) for a stylesheet wholly the program's; no file
// written, no folder made, no network write and no local file read for one
// any part of which came from the network. False: those could not be set
// (no memory); the transformation must not run.
bool secure(xsltTransformContextPtr ctxt, xsltStylesheetPtr style);

// Puts libxslt's document loader in place; once per process.
void start();

// Names shown to people: the user and password of a URL as ***.
std::string shownUrl(std::string_view url);
// The same for every URL in a text.
std::string shownText(std::string_view text);

// A name with a scheme other than file: (http://host/x): nothing is saved
// under it.
bool isUrlName(std::string_view name);

}  // namespace origin
}  // namespace zq
