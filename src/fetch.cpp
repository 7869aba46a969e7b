// fetch.cpp - XMLGET and XMLPOST: a resource's body over HTTP, HTTPS or
// FTP, and an HTTP(S) POST, through the library's network client
// (transfer.cpp, which holds the bounds, the certificate checks and the
// redirect rules).
//
// The body comes back as the function's text result, whatever its length;
// nothing is parsed here. The content type of the response, or the word
// "Error" when the request failed (no connection, a certificate that does
// not verify, a refused redirect, a bound passed), goes into the REXX
// variable the caller names, and every such failure leaves a message in
// XMLERROR and no body; with no content type (an FTP file, a response
// without one, a URL that is neither http nor ftp in lower case) the
// variable is dropped. The HTTP status is not looked at: an error page is a
// body like any other.
//
// The body is read straight into a block of the interpreter's allocator,
// which the result then takes over: the one copy of it the library makes
// is the one as it arrives. The block starts at the length the server
// announces, when it does, and otherwise doubles as it fills, so a long
// body of unknown length costs a few copies of itself at most.
//
// Writing to a peer that has gone away must not raise SIGPIPE, which would
// end the whole interpreter: the calling thread holds the signal back for
// the length of the call and discards one raised meanwhile.
#include <algorithm>
#include <csignal>
#include <cstring>
#include <ctime>

#include <pthread.h>
#include <sys/mman.h>

#include "transfer.h"
#include <iterator>

#include "zarquil.h"

namespace zq {
namespace {

constexpr size_t kLeastRoom = 4096;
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

// A length the server announces sizes the body at the start (one block, no
// copies), up to a bound, since nothing holds a server to what it announces.
constexpr size_t kMostAnnounced = 64 * 1024 * 1024;

// The body in a block the result takes over without a copy. Every append
// that does not fit doubles the block (or more, for a long piece).
class ResultSink : public transfer::BodySink {
public:
    void expect(size_t announced) override {
        size_t want = std::min(announced, kMostAnnounced) + kLeastRoom;
        if (length_ == 0 && want > block_.size() && block_.resize(want, 0)) hugePages();  // a failure is only a lost hint
    }
    bool append(const char* data, size_t size) override {
        if (block_.size() - length_ < size) {
            size_t grown = std::max({2 * block_.size(), length_ + size + kLeastRoom, kLeastRoom});
            if (!block_.resize(grown, length_)) return false;
            hugePages();
        }
        std::memcpy(block_.data() + length_, data, size);
        length_ += size;
        return true;
    }
    void clear() override { length_ = 0; }

    // Only an announced length that was not kept leaves the block less than
    // half used; the interpreter need not hold on to the rest.
    void trim() {
        if (length_ > rexx::kResultBufferSize && block_.size() - length_ > length_) block_.resize(length_, length_);
    }
    rexx::ResultBlock& block() { return block_; }
    size_t length() const { return length_; }

private:
    // A long body's block is touched page by page as it fills: asked for in
    // huge pages, it costs a fault every 2 MB, not every 4 KB.
    void hugePages() {
        uintptr_t start = (reinterpret_cast<uintptr_t>(block_.data()) + 4095) & ~uintptr_t(4095);
        uintptr_t end = reinterpret_cast<uintptr_t>(block_.data()) + block_.size();
        if (end > start + (2u << 20)) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
    }
    rexx::ResultBlock block_;
    size_t length_ = 0;
};

// Sets the named variable to the content type, or drops it when there is
// none. Both take the name as a REXX symbol, so the variable set is the one
// dropped, compound tails included.
void reportType(const Call& call, size_t index, bool hasType, std::string_view type) {
    rexx::VarRequest request{hasType ? rexx::VarRequest::Set : rexx::VarRequest::Drop, call.view(index), type};
    rexx::setVariables(&request, 1);
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Runs the request and places its answer: the variable is reported before
// the result is placed; a body that did not fit in memory is return code 5
// and reports nothing. A failure is the empty result and "Error".
unsigned answer(Call& call, size_t variableIndex, const transfer::Request& request) {
    BrokenPipeHeldBack pipe;
    ResultSink sink;
    transfer::Outcome outcome = transfer::perform(request, sink);
    if (outcome.outOfMemory) return RC_NOMEM;
    bool named = call.count() == variableIndex + 1;
    if (!outcome.ok) {
        transfer::report(request, outcome);
        if (named) reportType(call, variableIndex, true, "Error");
        return call.empty();
    }
    if (named) reportType(call, variableIndex, outcome.hasType, outcome.type);
    sink.trim();
    return call.adopt(sink.block(), sink.length());
}

}  // namespace

unsigned xmlget(Call& call) {
    std::string_view given = call.view(0);
    bool http = given.size() >= 6 && startsWith(given, "http");
    bool ftp = given.size() >= 5 && startsWith(given, "ftp");
    if (!http && !ftp) {
        if (call.count() == 2) reportType(call, 1, false, std::string_view());
        return call.empty();
    }
    transfer::Request request;
    request.caller = call.name();
    if (!call.fileName(0, request.url)) return RC_BADCALL;
    return answer(call, 1, request);
}

unsigned xmlpost(Call& call) {
    transfer::Request request;
    request.caller = call.name();
    if (!call.fileName(0, request.url)) return RC_BADCALL;
    request.post = true;
    request.body = call.view(1);
    request.hasBody = call.present(1);
    request.contentType = call.view(2).empty() ? std::string(kDefaultPostType) : call.copy(2);
    request.headers = call.view(3);
    return answer(call, 4, request);
}

namespace {
const FunctionRow rows[] = {
    {"XMLPOST", xmlpost, 1, 5},
    {"XMLGET", xmlget, 1, 2},
};
}  // namespace
const FunctionRows fetchFunctions{rows, std::size(rows)};

}  // namespace zq
