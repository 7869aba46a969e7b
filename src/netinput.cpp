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
// does not try its own clients after ours. The streaming reader reads its
// source as it arrives instead (openStreamInput), a piece at a time. Both
// inflate a body that is gzip data, as libxml2 inflates a gzip file.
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
#include <zlib.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlIO.h>

#include "origin.h"
#include "transfer.h"
#include "zarquil.h"

namespace zq {
namespace transfer {
namespace {

// What a body is read through: gzip data (its magic bytes first) is
// inflated, member after member, as zlib reads a gzip file, and what
// follows the last member is not read; anything else passes as it is.
// `pull` gives the body's bytes: their number, 0 at its end, -1 on a
// failure.
class Inflater {
public:
    using Pull = long (*)(void* source, char* to, size_t most);
    Inflater(Pull pull, void* source) : pull_(pull), source_(source) {}
    ~Inflater() {
        if (zlib_) inflateEnd(&z_);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Up to `most` bytes: their number, 0 at the end, -1 on a failure
    // (`broken` says when the gzip data was at fault).
    long read(char* to, size_t most) {
        if (mode_ == Mode::Unknown && !decide()) return failed_ ? -1 : 0;
        if (mode_ == Mode::Plain) {
            if (at_ < raw_.size()) {
                size_t n = std::min(most, raw_.size() - at_);
                std::memcpy(to, raw_.data() + at_, n);
                at_ += n;
                return static_cast<long>(n);
            }
            return pull_(source_, to, most);
        }
        return inflated(to, most);
    }
    bool broken() const { return broken_; }

private:
    enum class Mode { Unknown, Plain, Gzip, Done };

    // Reads until the first two bytes tell gzip data from any other.
    bool decide() {
        while (raw_.size() < 2) {
            char more[4096];
            long n = pull_(source_, more, sizeof more);
            if (n < 0) failed_ = true;
            if (n <= 0) break;
            raw_.append(more, static_cast<size_t>(n));
        }
        if (failed_) return false;
        bool gzip = raw_.size() >= 2 && static_cast<unsigned char>(raw_[0]) == 0x1f &&
                    static_cast<unsigned char>(raw_[1]) == 0x8b;
        if (!gzip) {
            mode_ = Mode::Plain;
            return true;
        }
        std::memset(&z_, 0, sizeof z_);
        if (inflateInit2(&z_, 16 + MAX_WBITS) != Z_OK) {
            failed_ = true;
            return false;
        }
        zlib_ = true;
        mode_ = Mode::Gzip;
        return true;
    }

    long inflated(char* to, size_t most) {
        if (mode_ == Mode::Done) return 0;
        z_.next_out = reinterpret_cast<Bytef*>(to);
        z_.avail_out = static_cast<uInt>(std::min<size_t>(most, 1u << 30));
        while (z_.avail_out == static_cast<uInt>(std::min<size_t>(most, 1u << 30))) {
            if (at_ == raw_.size()) {
                raw_.resize(64 * 1024);
                long n = pull_(source_, &raw_[0], raw_.size());
                raw_.resize(n > 0 ? static_cast<size_t>(n) : 0);
                at_ = 0;
                if (n < 0) return -1;
                if (n == 0) {  // cut short: what was inflated is what there is
                    mode_ = Mode::Done;
                    break;
                }
            }
            z_.next_in = reinterpret_cast<Bytef*>(&raw_[at_]);
            z_.avail_in = static_cast<uInt>(raw_.size() - at_);
            int rc = inflate(&z_, Z_NO_FLUSH);
            at_ = raw_.size() - z_.avail_in;
            if (rc == Z_STREAM_END) {
                if (!anotherMember()) {
                    mode_ = Mode::Done;
                    break;
                }
                inflateReset(&z_);
            } else if (rc != Z_OK && !(rc == Z_BUF_ERROR && z_.avail_in == 0)) {
                broken_ = true;
                return -1;
            }
        }
        return static_cast<long>(std::min<size_t>(most, 1u << 30) - z_.avail_out);
    }

    // Does another gzip member follow the one that ended?
    bool anotherMember() {
        while (raw_.size() - at_ < 2) {
            char more[4096];
            long n = pull_(source_, more, sizeof more);
            if (n <= 0) return false;
            raw_.erase(0, at_);
            at_ = 0;
            raw_.append(more, static_cast<size_t>(n));
        }
        return static_cast<unsigned char>(raw_[at_]) == 0x1f && static_cast<unsigned char>(raw_[at_ + 1]) == 0x8b;
    }

    Pull pull_;
    void* source_;
    Mode mode_ = Mode::Unknown;
    std::string raw_;
    size_t at_ = 0;
    z_stream z_;
    bool zlib_ = false;  // z_ holds zlib's state
    bool failed_ = false;
    bool broken_ = false;
};

// A body kept whole for the parser.
struct NetInput {
    std::string body;
    size_t at = 0;
    bool failed = false;
    bool hasType = false;
    std::string type;
    std::string url;         // where it came from
    std::string requested;
    Inflater inflater{[](void* self, char* to, size_t most) -> long {
                          auto* input = static_cast<NetInput*>(self);
                          size_t n = std::min(most, input->body.size() - input->at);
                          std::memcpy(to, input->body.data() + input->at, n);
                          input->at += n;
                          return static_cast<long>(n);
                      },
                      this};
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

// A gzip body that does not inflate reads as an error, with a message.
int brokenGzip(const char* url) {
    rxErrorFn(nullptr, "loading: %s: the body is gzip data that does not inflate\n", url);
    return -1;
}

int netRead(void* context, char* buffer, int length) {
    auto* input = static_cast<NetInput*>(context);
    if (input->failed) return -1;
    long count = input->inflater.read(buffer, length > 0 ? static_cast<size_t>(length) : 0);
    if (count < 0 && input->inflater.broken()) return brokenGzip(input->requested.c_str());
    return static_cast<int>(count);
}

// A body read as it arrives (openStreamInput).
struct StreamInput {
    explicit StreamInput(Request request) : stream(std::move(request)) {}
    Stream stream;
    Inflater inflater{[](void* self, char* to, size_t most) {
                          auto* input = static_cast<StreamInput*>(self);
                          long n = input->stream.read(to, most);
                          if (n < 0 && !input->reported) {
                              input->reported = true;
                              report(input->stream.request(), input->stream.failure());
                          }
                          return n;
                      },
                      this};
    bool reported = false;
};

int streamRead(void* context, char* buffer, int length) {
    auto* input = static_cast<StreamInput*>(context);
    long count = input->inflater.read(buffer, length > 0 ? static_cast<size_t>(length) : 0);
    if (count < 0 && input->inflater.broken()) return brokenGzip(input->stream.request().url.c_str());
    return static_cast<int>(count);
}

int streamClose(void* context) {
    delete static_cast<StreamInput*>(context);
    return 0;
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

xmlParserInputBufferPtr openStreamInput(const char* url, std::string& base, std::string& encoding) {
    Request request;
    request.caller = "loading";
    request.url = url;
    auto input = std::make_unique<StreamInput>(std::move(request));
    Outcome outcome = input->stream.open();
    if (outcome.outOfMemory) throw std::bad_alloc();
    if (outcome.ok && outcome.status >= 400) {
        outcome.ok = false;
        outcome.message = "failed to load HTTP resource (status " + std::to_string(outcome.status) + ")";
    }
    if (!outcome.ok) {
        outcome.quiet = false;  // a loader says why a document is missing
        report(input->stream.request(), outcome);
        return nullptr;
    }
    base = outcome.url;
    encoding = outcome.hasType ? xmlCharset(outcome.type) : std::string();
    xmlParserInputBufferPtr buffer =
        xmlParserInputBufferCreateIO(streamRead, streamClose, input.get(), XML_CHAR_ENCODING_NONE);
    if (!buffer) throw std::bad_alloc();
    input.release();  // the buffer's: freed by streamClose
    return buffer;
}

bool isNetworkUrl(std::string_view url) {
    for (std::string_view scheme : {"http://", "https://", "ftp://"}) {
        if (url.size() >= scheme.size() && strncasecmp(url.data(), scheme.data(), scheme.size()) == 0) return true;
    }
    return false;
}

bool isNetworkUrl(const char* url) { return url && isNetworkUrl(std::string_view(url)); }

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
