// fetch.cpp - XMLGET and XMLPOST: a resource's body over HTTP or FTP, and an
// HTTP POST, through libxml2's small clients.
//
// The body comes back as the function's text result, whatever its length;
// nothing is parsed here. The content type of the response, or the word
// "Error" when no connection could be made, goes into the REXX variable the
// caller names; with no content type (an FTP file, a response without one,
// a URL that is neither http nor ftp in lower case) the variable is dropped.
// The HTTP status is not looked at: an error page is a body like any other.
// A read error part-way ends the body there, unreported.
//
// The body is read straight into a block of the interpreter's allocator,
// which the result then takes over. The block starts at the length the
// server announces, when it does, and otherwise doubles as it fills, so a
// long body costs a few copies of itself at most and not one per 4 KiB;
// every read has at least 4 KiB of room. The content type libxml2 allocates
// is released once copied. libxml2's client
// state is reset after every call, so the next one reads the proxy settings
// afresh. A libxml2 built without a client answers as for a connection that
// cannot be made, and says why in XMLERROR.
//
// Writing to a peer that has gone away must not raise SIGPIPE, which would
// end the whole interpreter: the calling thread holds the signal back for
// the length of the call and discards one raised meanwhile.
#include <algorithm>
#include <climits>
#include <csignal>
#include <ctime>

#include <pthread.h>

#include <libxml/xmlversion.h>
// Newer libxml2 releases have dropped the clients, and with them their headers.
#ifdef LIBXML_FTP_ENABLED
#include <libxml/nanoftp.h>
#endif
#ifdef LIBXML_HTTP_ENABLED
#include <libxml/nanohttp.h>
#endif

#include "zarquil.h"

namespace zq {
namespace {

constexpr size_t kLeastRoom = 4096;
// libxml2's HTTP client buffers what one read asks for; a bounded read keeps
// its buffer small while the body grows here.
constexpr size_t kMostPerRead = 64 * 1024;
constexpr const char* kDefaultPostType = "application/x-www-form-urlencoded";

class BrokenPipeHeldBack {
public:
    BrokenPipeHeldBack() {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        sigset_t before;
        if (pthread_sigmask(SIG_BLOCK, &pipe, &before) != 0) return;
        active_ = true;
        wasBlocked_ = sigismember(&before, SIGPIPE) == 1;
        sigset_t pending;
        wasPending_ = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    }
    ~BrokenPipeHeldBack() {
        if (!active_) return;
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        sigset_t pending;
        if (!wasPending_ && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
            timespec now{0, 0};
            sigtimedwait(&pipe, nullptr, &now);
        }
        if (!wasBlocked_) pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr);
    }
    BrokenPipeHeldBack(const BrokenPipeHeldBack&) = delete;
    BrokenPipeHeldBack& operator=(const BrokenPipeHeldBack&) = delete;

private:
    bool active_ = false;
    bool wasBlocked_ = false;
    bool wasPending_ = false;
};

// What one request gave: the body, and the content type when there is one.
// The body is read into a block the result takes over without a copy.
struct Response {
    rexx::ResultBlock body;
    size_t length = 0;
    bool hasType = false;
    std::string type;
    bool outOfMemory = false;

    void failed() {
        hasType = true;
        type = "Error";
    }
};

// A length the server announces sizes the body at the start (one block, no
// copies), up to a bound, since nothing holds a server to what it announces.
constexpr size_t kMostAnnounced = 64 * 1024 * 1024;

// Reads until `read` answers 0 (end) or less (error). Every read has at
// least kLeastRoom bytes of room; the block doubles when it has less.
template <typename Read>
void readBody(Response& response, Read read, long announced = -1) {
    rexx::ResultBlock& body = response.body;
    size_t& length = response.length;
    size_t expected = announced > 0 ? std::min(static_cast<size_t>(announced), kMostAnnounced) : 0;
    if (!body.resize(expected + kLeastRoom, 0)) {
        response.outOfMemory = true;
        return;
    }
    for (;;) {
        if (body.size() - length < kLeastRoom && !body.resize(std::max(2 * body.size(), length + kLeastRoom), length)) {
            response.outOfMemory = true;
            return;
        }
        size_t want = std::min(body.size() - length, kMostPerRead);
        int got = read(body.data() + length, static_cast<int>(want));
        if (got <= 0) break;
        length += static_cast<size_t>(got);
    }
    // Only an announced length that was not kept leaves the block less than
    // half used; the interpreter need not hold on to the rest.
    if (length > rexx::kResultBufferSize && body.size() - length > length) body.resize(length, length);
}

[[maybe_unused]] void unsupported(const Call& call, Response& response, const char* protocol) {
    rxErrorFn(nullptr, "%s: %s is not supported by this build of libxml2\n", call.name(), protocol);
    response.failed();
}

#ifdef LIBXML_HTTP_ENABLED
struct HttpCloser {
    void operator()(void* connection) const noexcept { xmlNanoHTTPClose(connection); }
};
using HttpConnection = std::unique_ptr<void, HttpCloser>;

struct HttpReset {
    ~HttpReset() { xmlNanoHTTPCleanup(); }
};

XmlText ownText(char* text) { return XmlText(reinterpret_cast<xmlChar*>(text)); }

void copyType(Response& response, const XmlText& type) {
    if (!type) return;
    response.hasType = true;
    response.type = reinterpret_cast<const char*>(type.get());
}

void readHttp(Response& response, void* connection) {
    readBody(response, [&](char* into, int room) { return xmlNanoHTTPRead(connection, into, room); },
             xmlNanoHTTPContentLength(connection));
}

void httpGet(const Call&, Response& response, const std::string& url) {
    char* type = nullptr;
    HttpConnection connection(xmlNanoHTTPOpen(url.c_str(), &type));
    XmlText owned = ownText(type);
    if (!connection) return response.failed();
    copyType(response, owned);
    readHttp(response, connection.get());
}

void httpPost(const Call&, Response& response, const std::string& url, std::string_view data, bool hasData,
              const std::string& requestType, const char* headers) {
    // libxml2 reads the request's content type through `type` and, once it
    // has a response, puts a copy of the response's there (or null).
    char* sent = const_cast<char*>(requestType.c_str());
    char* type = sent;
    HttpConnection connection(xmlNanoHTTPMethod(url.c_str(), "POST", hasData ? data.data() : nullptr, &type, headers,
                                                static_cast<int>(data.size())));
    XmlText owned = ownText(type != sent ? type : nullptr);
    if (!connection) return response.failed();
    copyType(response, owned);
    readHttp(response, connection.get());
}
#else
struct HttpReset {};

void httpGet(const Call& call, Response& response, const std::string&) { unsupported(call, response, "HTTP"); }

void httpPost(const Call& call, Response& response, const std::string&, std::string_view, bool, const std::string&,
              const char*) {
    unsupported(call, response, "HTTP");
}
#endif

#ifdef LIBXML_FTP_ENABLED
struct FtpCloser {
    void operator()(void* connection) const noexcept { xmlNanoFTPClose(connection); }
};
using FtpConnection = std::unique_ptr<void, FtpCloser>;

struct FtpReset {
    ~FtpReset() { xmlNanoFTPCleanup(); }
};

void ftpGet(const Call&, Response& response, const std::string& url) {
    FtpReset reset;
    FtpConnection connection(xmlNanoFTPOpen(url.c_str()));
    if (!connection) return response.failed();
    readBody(response, [&](char* into, int room) { return xmlNanoFTPRead(connection.get(), into, room); });
}
#else
void ftpGet(const Call& call, Response& response, const std::string&) { unsupported(call, response, "FTP"); }
#endif

// Sets the named variable to the content type, or drops it when there is
// none. Both take the name as a REXX symbol, so the variable set is the one
// dropped, compound tails included.
void reportType(const Call& call, size_t index, const Response& response) {
    rexx::VarRequest request{response.hasType ? rexx::VarRequest::Set : rexx::VarRequest::Drop, call.view(index),
                             response.type};
    rexx::setVariables(&request, 1);
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The variable is reported before the result is placed; a body that did
// not fit in memory is return code 5 and reports nothing.
unsigned finish(Call& call, size_t variableIndex, Response& response) {
    if (response.outOfMemory) return RC_NOMEM;
    if (call.count() == variableIndex + 1) reportType(call, variableIndex, response);
    return call.adopt(response.body, response.length);
}

}  // namespace

unsigned xmlget(Call& call) {
    if (call.count() == 0 || call.count() > 2) return RC_BADCALL;
    BrokenPipeHeldBack pipe;
    [[maybe_unused]] HttpReset reset;
    std::string_view given = call.view(0);
    std::string url = call.copy(0);
    Response response;
    if (given.size() >= 6 && startsWith(given, "http")) {
        httpGet(call, response, url);
    } else if (given.size() >= 5 && startsWith(given, "ftp")) {
        ftpGet(call, response, url);
    }
    return finish(call, 1, response);
}

unsigned xmlpost(Call& call) {
    if (call.count() == 0 || call.count() > 5) return RC_BADCALL;
    std::string_view data = call.view(1);
    if (data.size() > static_cast<size_t>(INT_MAX)) return RC_BADCALL;  // libxml2 takes an int length
    BrokenPipeHeldBack pipe;
    [[maybe_unused]] HttpReset reset;
    std::string url = call.copy(0);
    std::string type = call.view(2).empty() ? std::string(kDefaultPostType) : call.copy(2);
    std::string headers = call.copy(3);
    Response response;
    httpPost(call, response, url, data, call.present(1), type, call.view(3).empty() ? nullptr : headers.c_str());
    return finish(call, 4, response);
}

}  // namespace zq
