// transfer.h - the one network client of the library (transfer.cpp), and
// the libxml2 input handler built on it (netinput.cpp).
//
// Every URL the library fetches (XMLGET, XMLPOST, and every document,
// stylesheet, schema, import, include, DTD or document() a loader reads
// from http, https or ftp) goes through `perform`: verified TLS, bounded
// time and size, redirects checked hop by hop.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zq {
namespace transfer {

// Where a body goes as it arrives.
class BodySink {
public:
    virtual ~BodySink() = default;
    // The length the server announces, before the first byte; a hint only.
    virtual void expect(size_t) {}
    // False: no memory for it (the transfer stops).
    virtual bool append(const char* data, size_t size) = 0;
    // What came so far is dropped (the body of a redirect).
    virtual void clear() = 0;
};

struct Request {
    const char* caller = "";   // names the call in messages
    std::string url;
    bool post = false;
    std::string_view body;     // POST: sent as it is
    bool hasBody = false;
    std::string contentType;   // POST: the request's
    std::string_view headers;  // POST: extra header lines, each ending in CRLF or LF
};

struct Outcome {
    bool ok = false;           // a response came (any status); else `message` says why not
    long status = 0;           // HTTP status; 0 for FTP
    bool hasType = false;      // the response had a content type
    std::string type;
    std::string url;           // where the body came from, redirects followed
    bool outOfMemory = false;  // the sink could not take the body
    std::string message;       // why it failed, one line without its end
    bool quiet = false;        // the failure is the server's plain answer: no message
};

// Fetches or posts. Without the library's lock, when the calling thread's
// outermost call holds it (see transfer.cpp). Never throws.
Outcome perform(const Request& request, BodySink& sink) noexcept;

// The caller's message for a failed transfer, to XMLERROR (none when quiet).
void report(const Request& request, const Outcome& outcome);

// Starts the client once per process, puts the input handler ahead of
// libxml2's own for http, https and ftp, and the origin policy's loaders in
// place (origin.h); may be called again.
void start();

// A URL the input handler loads: http://, https:// or ftp://, in any case.
bool isNetworkUrl(const char* url);

}  // namespace transfer
}  // namespace zq
