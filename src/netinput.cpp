// netinput.cpp - libxml2 reads http, https and ftp URLs through the
// library's network client (transfer.cpp), whatever loads them: the XML and
// HTML parsers, DTDs and XIncludes, the stylesheet compiler with its
// imports and includes, document(), the schema compiler with its includes
// and imports.
//
// An input handler registered ahead of libxml2's own takes those schemes:
// it fetches the whole body when the input is opened (within the client's
// bounds) and hands it out from memory. A fetch that fails leaves its
// message in XMLERROR and an input that reads as an error, so that libxml2
// does not try its own clients after ours.
//
// Around it, the external entity loader of the process is wrapped, as
// libxml2 post-processes the inputs of its own HTTP client: a failed fetch
// is no input at all; a body whose content type is an XML type with a
// charset is read in that encoding; a redirected body's base URL is where
// it came from. The wrapper also keeps the N option letter
// (XML_PARSE_NONET) meaning no network at all: libxml2 refuses only http
// and ftp there, so https is refused here.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <strings.h>

#include <curl/curl.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlIO.h>

#include "origin.h"
#include "transfer.h"
#include "zarquil.h"

namespace zq {
namespace transfer {
namespace {

// A body kept whole for the parser.
struct NetInput {
    std::string body;
    size_t at = 0;
    bool failed = false;
    bool hasType = false;
    std::string type;
    std::string url;         // where it came from
    std::string requested;
};

class StringSink : public BodySink {
public:
    explicit StringSink(std::string& body) : body_(body) {}
    void expect(size_t announced) override {
        try {
            body_.reserve(announced);
        } catch (...) {
            // only a hint
        }
    }
    bool append(const char* data, size_t size) override {
        try {
            body_.append(data, size);
            return true;
        } catch (...) {
            return false;
        }
    }
    void clear() override { body_.clear(); }

private:
    std::string& body_;
};

int netMatch(const char* uri) { return isNetworkUrl(uri) ? 1 : 0; }

void* netOpen(const char* uri) {
    try {
        auto input = std::make_unique<NetInput>();
        input->requested = uri;
        StringSink sink(input->body);
        Request request;
        request.caller = "loading";
        request.url = uri;
        Outcome outcome = perform(request, sink);
        if (!outcome.ok) {
            outcome.quiet = false;  // a loader says why a document is missing
            report(request, outcome);
            input->failed = true;
        } else if (outcome.status >= 400) {
            outcome.message = "failed to load HTTP resource (status " + std::to_string(outcome.status) + ")";
            report(request, outcome);
            input->failed = true;
        } else {
            input->hasType = outcome.hasType;
            input->type = outcome.type;
            input->url = outcome.url;
        }
        if (input->failed) std::string().swap(input->body);
        return input.release();
    } catch (...) {
        return nullptr;
    }
}

int netRead(void* context, char* buffer, int length) {
    auto* input = static_cast<NetInput*>(context);
    if (input->failed) return -1;
    size_t count = std::min(input->body.size() - input->at, length > 0 ? static_cast<size_t>(length) : 0);
    std::memcpy(buffer, input->body.data() + input->at, count);
    input->at += count;
    return static_cast<int>(count);
}

int netClose(void* context) {
    delete static_cast<NetInput*>(context);
    return 0;
}

xmlExternalEntityLoader previousLoader = nullptr;

// The charset of an XML content type ("application/xml; charset=latin1"),
// or "".
std::string xmlCharset(const std::string& type) {
    size_t semicolon = type.find(';');
    std::string mime = type.substr(0, semicolon);
    if (mime.find("/xml") == std::string::npos && mime.find("+xml") == std::string::npos) return std::string();
    if (semicolon == std::string::npos) return std::string();
    std::string rest = type.substr(semicolon);
    for (char& c : rest) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    size_t at = rest.find("charset=");
    if (at == std::string::npos) return std::string();
    std::string charset = type.substr(semicolon + at + 8);
    charset = charset.substr(0, charset.find_first_of("; \t"));
    if (charset.size() >= 2 && charset.front() == '"' && charset.back() == '"') charset = charset.substr(1, charset.size() - 2);
    return charset;
}

xmlParserInputPtr netLoader(const char* url, const char* id, xmlParserCtxtPtr ctxt) {
    if (url && ctxt && (ctxt->options & XML_PARSE_NONET) && isNetworkUrl(url)) {
        rxErrorFn(nullptr, "Attempt to load network entity %s\n", url);
        return nullptr;
    }
    try {
        std::string refused = origin::refusal(url, ctxt);
        if (!refused.empty()) {
            rxErrorFn(nullptr, "%s\n", refused.c_str());
            return nullptr;
        }
    } catch (...) {
        return nullptr;  // not known to be allowed
    }
    xmlParserInputPtr input = previousLoader(url, id, ctxt);
    if (!input || !input->buf || input->buf->readcallback != netRead || !input->buf->context) return input;
    auto* net = static_cast<NetInput*>(input->buf->context);
    if (net->failed) {
        xmlFreeInputStream(input);
        return nullptr;
    }
    origin::watch(ctxt);
    try {
        std::string charset = net->hasType ? xmlCharset(net->type) : std::string();
        if (!charset.empty() && ctxt) {
            if (xmlCharEncodingHandlerPtr handler = xmlFindCharEncodingHandler(charset.c_str())) {
                xmlSwitchInputEncoding(ctxt, input, handler);
            }
        }
        if (!net->url.empty() && net->url != net->requested) {
            xmlChar* moved = xmlStrdup(xc(net->url));
            if (moved) {
                xmlFree(const_cast<char*>(input->filename));
                input->filename = reinterpret_cast<char*>(moved);
                xmlFree(const_cast<char*>(input->directory));
                input->directory = nullptr;
            }
        }
    } catch (...) {
        // The input stays as libxml2 made it.
    }
    return input;
}

}  // namespace

bool isNetworkUrl(const char* url) {
    if (!url) return false;
    for (const char* scheme : {"http://", "https://", "ftp://"}) {
        if (strncasecmp(url, scheme, std::strlen(scheme)) == 0) return true;
    }
    return false;
}


void start() {
    static std::once_flag once;
    std::call_once(once, [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        // Ours must come after libxml2's defaults: the latest registered is
        // tried first, and registering any handler first would keep the
        // defaults from ever being registered.
        xmlRegisterDefaultInputCallbacks();
        xmlRegisterInputCallbacks(netMatch, netOpen, netRead, netClose);
        previousLoader = xmlGetExternalEntityLoader();
        xmlSetExternalEntityLoader(netLoader);
        origin::start();
    });
}

}  // namespace transfer

void fetchinit(int) { transfer::start(); }

}  // namespace zq
