// transfer.h - the one network client of the library (transfer.cpp), and
// the libxml2 input handler built on it (netinput.cpp).
//
// Every URL the library fetches (XMLGET, XMLPOST, and every document,
// stylesheet, schema, import, include, DTD or document() a loader reads
// from http, https or ftp) goes through `perform`: verified TLS, bounded
// time and size, redirects checked hop by hop.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

struct _xmlParserInputBuffer;  // libxml2's, for openStreamInput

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
    // The body of a response begins: `redirect`, one the client follows.
    virtual void response(bool /*redirect*/) {}
    // True: it takes nothing now (the transfer waits until it is read).
    virtual bool full() { return false; }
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

// A body read as it arrives, for a parser that reads it a piece at a time:
// the same client, bounds and redirects, save that the time between reads
// (the program's, not a wait) has no bound, and neither has the body's
// length unless ZARQUIL_FETCH_LIMITS sets one; the transfer waits while
// what arrived is not read, so it holds about a megabyte at most.
class Stream {
public:
    explicit Stream(Request request);
    ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    // Runs the request until the answer's body begins (or the transfer
    // ends or fails): the outcome as perform gives it, the body to come.
    Outcome open() noexcept;
    // Up to `size` bytes of the body: their number; 0 at its end; -1 when
    // the transfer failed part-way (`failure` says why).
    long read(char* buffer, size_t size) noexcept;
    const Outcome& failure() const noexcept;
    const Request& request() const noexcept;

private:
    struct Running;
    std::unique_ptr<Running> running_;
};

// A parser input that reads `url` (http, https or ftp) as it arrives,
// through a Stream, gzip data inflated as libxml2 inflates a gzip file; or
// null after the failure was reported (the fetch failed, or the server
// answered with an HTTP error status). `base` gets where the body came
// from (redirects followed), `encoding` the charset that an XML content
// type names, or "".
struct _xmlParserInputBuffer* openStreamInput(const char* url, std::string& base, std::string& encoding);

// Starts the client once per process, puts the input handler ahead of
// libxml2's own for http, https and ftp, and the origin policy's loaders in
// place (origin.h); may be called again.
void start();

// A URL the input handler loads: http://, https:// or ftp://, in any case.
bool isNetworkUrl(std::string_view url);
bool isNetworkUrl(const char* url);

}  // namespace transfer
}  // namespace zq
