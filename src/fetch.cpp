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
// The body grows geometrically, so a long one costs a few copies of itself
// and not one copy per 4 KiB; every read has at least 4 KiB of room. The
// content type libxml2 allocates is released once copied. libxml2's client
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
struct Response {
    std::string body;
    bool hasType = false;
    std::string type;

    static Response failed() {
        Response r;
        r.hasType = true;
        r.type = "Error";
        return r;
    }
};

// Reads until `read` answers 0 (end) or less (error).
template <typename Read>
std::string readBody(Read read) {
    std::string body(kLeastRoom, '\0');
    size_t length = 0;
    for (;;) {
        if (body.size() - length < kLeastRoom) body.resize(std::max(2 * body.size(), length + kLeastRoom));
        size_t want = std::min(body.size() - length, kMostPerRead);
        int got = read(&body[length], static_cast<int>(want));
        if (got <= 0) break;
        length += static_cast<size_t>(got);
    }
    body.resize(length);
    return body;
}

[[maybe_unused]] Response unsupported(const Call& call, const char* protocol) {
    rxErrorFn(nullptr, "%s: %s is not supported by this build of libxml2\n", call.name(), protocol);
    return Response::failed();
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

std::string readHttp(void* connection) {
    return readBody([&](char* into, int room) { return xmlNanoHTTPRead(connection, into, room); });
}

Response httpGet(const Call&, const std::string& url) {
    char* type = nullptr;
    HttpConnection connection(xmlNanoHTTPOpen(url.c_str(), &type));
    XmlText owned = ownText(type);
    if (!connection) return Response::failed();
    Response response;
    copyType(response, owned);
    response.body = readHttp(connection.get());
    return response;
}

Response httpPost(const Call&, const std::string& url, std::string_view data, bool hasData,
                  const std::string& requestType, const char* headers) {
    // libxml2 reads the request's content type through `type` and, once it
    // has a response, puts a copy of the response's there (or null).
    char* sent = const_cast<char*>(requestType.c_str());
    char* type = sent;
    HttpConnection connection(xmlNanoHTTPMethod(url.c_str(), "POST", hasData ? data.data() : nullptr, &type, headers,
                                                static_cast<int>(data.size())));
    XmlText owned = ownText(type != sent ? type : nullptr);
    if (!connection) return Response::failed();
    Response response;
    copyType(response, owned);
    response.body = readHttp(connection.get());
    return response;
}
#else
struct HttpReset {};

Response httpGet(const Call& call, const std::string&) { return unsupported(call, "HTTP"); }

Response httpPost(const Call& call, const std::string&, std::string_view, bool, const std::string&, const char*) {
    return unsupported(call, "HTTP");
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

Response ftpGet(const Call&, const std::string& url) {
    FtpReset reset;
    FtpConnection connection(xmlNanoFTPOpen(url.c_str()));
    if (!connection) return Response::failed();
    Response response;
    response.body = readBody([&](char* into, int room) { return xmlNanoFTPRead(connection.get(), into, room); });
    return response;
}
#else
Response ftpGet(const Call& call, const std::string&) { return unsupported(call, "FTP"); }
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

}  // namespace

unsigned xmlget(Call& call) {
    if (call.count() == 0 || call.count() > 2) return RC_BADCALL;
    BrokenPipeHeldBack pipe;
    [[maybe_unused]] HttpReset reset;
    std::string_view given = call.view(0);
    std::string url = call.copy(0);
    Response response;
    if (given.size() >= 6 && startsWith(given, "http")) {
        response = httpGet(call, url);
    } else if (given.size() >= 5 && startsWith(given, "ftp")) {
        response = ftpGet(call, url);
    }
    if (call.count() == 2) reportType(call, 1, response);
    return call.text(response.body);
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
    Response response =
        httpPost(call, url, data, call.present(1), type, call.view(3).empty() ? nullptr : headers.c_str());
    if (call.count() == 5) reportType(call, 4, response);
    return call.text(response.body);
}

}  // namespace zq
