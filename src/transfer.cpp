// transfer.cpp - the library's one network client: libcurl, for http,
// https and ftp, safe and bounded by default.
//
// Certificates: the chain and the host name are checked, against the
// system's CA store, or against the bundle that CURL_CA_BUNDLE or else
// SSL_CERT_FILE names when set and not empty (read at every request, as
// curl's command line reads them). Proxies come from the environment as
// libcurl takes them (http_proxy, https_proxy, ftp_proxy, all_proxy,
// no_proxy).
//
// Redirects are followed here, hop by hop, at most kMostRedirects of
// them, so that each target is checked before it is asked: from http to
// http, https or ftp; from https to https only (a secure request is never
// continued in the clear); any other scheme is refused. A POST is sent
// again, body and all, to the new place, as libxml2's client did. The
// caller's Authorization, Cookie and Proxy-Authorization header lines go
// only to the scheme, host and port first asked, as libcurl's own
// following keeps them.
//
// Bounds, each with a message on failure and nothing returned: connecting
// (the TLS handshake and the FTP greeting and login included) takes at most
// 30 s; a transfer slower than 100 bytes a second for 60 s fails, and so
// does an FTP server that leaves a command unanswered as long; a whole
// transfer, redirects included, takes at most 600 s (a stream, read as the
// program asks for it, has no bound on its whole; each call that reads it
// waits at most as long for it); a body longer than a
// REXX string can hold (2^31 - 1 bytes), counted after decoding, fails; so
// do response headers (or FTP replies) past 256 KiB, below libcurl's own
// 300 KiB, which would end a response without telling it from one cut short.
// Compressed bodies are asked for and decoded within the same bound. The
// environment variable ZARQUIL_FETCH_LIMITS lowers the bounds, for tests:
// "connect=S stall=S total=S body=BYTES headers=BYTES", any of them, each
// taken only when it is lower than the default.
//
// Kept from libxml2's clients, because programs see it: the HTTP status is
// not looked at (an error page is a body); a body that breaks off part-way
// (shorter than announced, or the connection lost) is what arrived, without
// a report; a file the FTP server says it does not have is a failure
// without a message, as an HTTP error page is a body without one.
//
// Threads: the library's lock is let go for the transfer when the calling
// thread's outermost entry holds it, so a slow server stalls only that
// thread. Deeper in (REXX code the library runs is calling), other threads
// could find a transformation or an XPath evaluation half done, so the lock
// stays. The sink is the only thing a transfer touches meanwhile.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <limits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <curl/curl.h>
#include <libxml/parser.h>
#include <libxml/xmlIO.h>

#include "transfer.h"
#include "zarquil.h"

namespace zq {
namespace transfer {
namespace {

constexpr int kMostRedirects = 10;
constexpr long kReadSize = 256 * 1024;
constexpr const char* kLimitsVariable = "ZARQUIL_FETCH_LIMITS";
constexpr const char* kNoClient = "the network client could not be started";
constexpr const char* kNoSetUp = "the request could not be set up (no memory)";

struct Limits {
    long connectSeconds = 30;
    long stallSeconds = 60;
    long totalSeconds = 600;
    long slowBytesPerSecond = 100;
    curl_off_t body = INT_MAX;
    size_t headers = 256 * 1024;
};

// The words of an environment variable's value, split at blanks and commas.
std::vector<std::string> wordsOf(const char* value) {
    std::vector<std::string> words;
    std::string text(value ? value : "");
    for (char& c : text) {
        if (c == ',') c = ' ';
    }
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        if (end > at) words.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

// Only a lower value is taken: the environment can tighten, never loosen.
Limits readLimits() {
    Limits limits;
    for (const std::string& word : wordsOf(std::getenv(kLimitsVariable))) {
        size_t equals = word.find('=');
        if (equals == std::string::npos) continue;
        char* stop = nullptr;
        long long value = std::strtoll(word.c_str() + equals + 1, &stop, 10);
        if (*stop != '\0' || value <= 0) continue;
        std::string name = word.substr(0, equals);
        if (name == "connect" && value < limits.connectSeconds) limits.connectSeconds = static_cast<long>(value);
        if (name == "stall" && value < limits.stallSeconds) limits.stallSeconds = static_cast<long>(value);
        if (name == "total" && value < limits.totalSeconds) limits.totalSeconds = static_cast<long>(value);
        if (name == "body" && value < limits.body) limits.body = static_cast<curl_off_t>(value);
        if (name == "headers" && static_cast<unsigned long long>(value) < limits.headers)
            limits.headers = static_cast<size_t>(value);
    }
    return limits;
}

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string schemeOf(const char* url) {
    const char* colon = std::strstr(url, "://");
    if (!colon) return std::string();
    return lower(std::string(url, static_cast<size_t>(colon - url)));
}

// The bundle named in the environment, when one is, and the variable.
struct NamedBundle {
    std::string file;
    const char* variable = nullptr;
};
NamedBundle caBundle() {
    for (const char* name : {"CURL_CA_BUNDLE", "SSL_CERT_FILE"}) {
        const char* value = std::getenv(name);
        if (value && *value) return {value, name};
    }
    return {};
}

using UrlParts = Owner<CURLU, curl_url_cleanup>;
using CurlText = Owner<char, curl_free>;

// Scheme, host and port (the scheme's own when none is given), for telling
// whether a redirect leaves the place first asked; nullopt when `url` does
// not parse.
std::optional<std::string> placeOf(const std::string& url) {
    UrlParts parts(curl_url());
    if (!parts || curl_url_set(parts.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
    std::string place;
    for (CURLUPart part : {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT}) {
        char* value = nullptr;
        bool got = curl_url_get(parts.get(), part, &value, CURLU_DEFAULT_PORT) == CURLUE_OK;
        CurlText owned(value);
        if (!got || !owned) return std::nullopt;
        place += lower(owned.get());
        place += ' ';
    }
    return place;
}

std::string hostOf(const std::string& url) {
    UrlParts parts(curl_url());
    char* host = nullptr;
    bool got = parts && curl_url_set(parts.get(), CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
               curl_url_get(parts.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK;
    CurlText owned(host);
    return got && owned ? lower(owned.get()) : std::string();
}

// A caller's header line that carries credentials.
bool credentialLine(std::string_view line) {
    std::string name = lower(std::string(line.substr(0, line.find(':'))));
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
    return name == "authorization" || name == "cookie" || name == "proxy-authorization";
}

// The proxy libcurl takes from the environment for `url`, and the variable
// that names it, as libcurl chooses: <scheme>_proxy (for http in lower case
// only), then all_proxy, unless no_proxy names the host. Only for saying
// that a failure was the proxy's.
struct Proxy {
    std::string value;
    std::string variable;
};
bool noProxyFor(const std::string& host) {
    const char* list = std::getenv("no_proxy");
    if (!list || !*list) list = std::getenv("NO_PROXY");
    for (std::string name : wordsOf(list)) {
        name = lower(name);
        if (name == "*") return true;
        while (!name.empty() && name.front() == '.') name.erase(0, 1);
        if (name.empty()) continue;
        if (host == name) return true;
        if (host.size() > name.size() && host.compare(host.size() - name.size(), name.size(), name) == 0 &&
            host[host.size() - name.size() - 1] == '.') {
            return true;
        }
    }
    return false;
}
Proxy proxyFor(const std::string& url) {
    std::string scheme = schemeOf(url.c_str());
    if (scheme.empty() || noProxyFor(hostOf(url))) return {};
    std::vector<std::string> names{scheme + "_proxy"};
    if (scheme != "http") {
        std::string upper = names[0];
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        names.push_back(upper);
    }
    names.emplace_back("all_proxy");
    names.emplace_back("ALL_PROXY");
    for (const std::string& name : names) {
        const char* value = std::getenv(name.c_str());
        if (value && *value) return {value, name};
    }
    return {};
}

// Why a redirect from `from` to `to` is not followed, or "".
std::string refusedRedirect(const std::string& from, const char* to) {
    std::string scheme = schemeOf(to);
    if (scheme != "http" && scheme != "https" && scheme != "ftp") {
        return std::string("a redirect to ") + to + " refused: only http, https and ftp are followed";
    }
    if (from == "https" && scheme != "https") {
        return std::string("a redirect to ") + to + " refused: https is never followed to plain " + scheme;
    }
    return std::string();
}

using Easy = Owner<CURL, curl_easy_cleanup>;
using HeaderList = Owner<curl_slist, curl_slist_free_all>;

bool addHeader(HeaderList& list, const std::string& line) {
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (!grown) return false;
    list.release();
    list.reset(grown);
    return true;
}

// What the callbacks of one transfer share.
struct Progress {
    CURL* easy;
    BodySink& sink;
    const Limits& limits;
    curl_off_t received = 0;
    size_t headerBytes = 0;
    bool headersEnded = false;  // the response's headers came whole
    bool announced = false;
    bool tooLong = false;
    bool headersTooLong = false;
    bool noMemory = false;

    void restart() {
        received = 0;
        announced = false;
        sink.clear();
    }
};

long statusOf(CURL* easy) {
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

// The response whose headers have come is a redirect the client follows
// (its body is none of the answer's); `next` gets where to.
bool redirectsTo(CURL* easy, long status, char** next) {
    return status >= 300 && status < 400 && curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, next) == CURLE_OK && *next;
}

size_t onBody(char* data, size_t, size_t size, void* context) {
    auto& progress = *static_cast<Progress*>(context);
    if (progress.sink.full()) return CURL_WRITEFUNC_PAUSE;  // the same bytes come again later
    if (!progress.announced) {
        progress.announced = true;
        curl_off_t length = -1;
        if (curl_easy_getinfo(progress.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length > 0) {
            progress.sink.expect(static_cast<size_t>(std::min(length, progress.limits.body)));
        }
        char* next = nullptr;
        progress.sink.response(redirectsTo(progress.easy, statusOf(progress.easy), &next));
    }
    if (static_cast<curl_off_t>(size) > progress.limits.body - progress.received) {
        progress.tooLong = true;
        return 0;  // not `size`: the transfer stops
    }
    if (!progress.sink.append(data, size)) {
        progress.noMemory = true;
        return 0;
    }
    progress.received += static_cast<curl_off_t>(size);
    return size;
}

// HTTP header lines and FTP replies alike.
size_t onHeader(char* data, size_t, size_t size, void* context) {
    auto& progress = *static_cast<Progress*>(context);
    std::string_view line(data, size);
    if (line.substr(0, 5) == "HTTP/") progress.headersEnded = false;  // a response (an interim one, say) begins
    if (line == "\r\n" || line == "\n") progress.headersEnded = true;
    progress.headerBytes += size;
    if (progress.headerBytes > progress.limits.headers) {
        progress.headersTooLong = true;
        return 0;
    }
    return size;
}

// Outside the lock for as long as it lives, when the thread's outermost
// entry holds it; node callbacks that entry paused run meanwhile.
class NetworkWait {
public:
    NetworkWait() {
        LibraryLock& lock = libraryLock();
        if (!lock.heldHere() || lock.entries > 1) return;
        lifted_.emplace();
        held_ = lock.releaseAll();
        released_ = true;
    }
    ~NetworkWait() {
        if (released_) libraryLock().retake(held_);
    }
    NetworkWait(const NetworkWait&) = delete;
    NetworkWait& operator=(const NetworkWait&) = delete;

private:
    std::optional<handles::QuietNodesLifted> lifted_;  // ends after the lock is back
    LibraryLock::Held held_{0, 0};
    bool released_ = false;
};

// The caller's header lines go in `headers`; those without credentials in
// `plain` too, for a redirect to another place.
bool configure(CURL* easy, const Request& request, const Limits& limits, Progress& progress, HeaderList& headers,
               HeaderList& plain, char* errors) {
    bool ok = curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errors) == CURLE_OK;
    // A POST is HTTP's: libcurl would make one to an ftp URL a download.
    ok = ok && curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, request.post ? "http,https" : "http,https,ftp") ==
                   CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, limits.connectSeconds) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, limits.slowBytesPerSecond) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, limits.stallSeconds) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_SERVER_RESPONSE_TIMEOUT, limits.stallSeconds) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, limits.body) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "") == CURLE_OK;  // every coding libcurl decodes
    // Reads of this size, not libcurl's 16 KiB: a long body in a tenth of the calls.
    ok = ok && curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReadSize) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_WRITEDATA, &progress) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_HEADERDATA, &progress) == CURLE_OK;
    NamedBundle bundle = caBundle();
    if (bundle.variable) ok = ok && curl_easy_setopt(easy, CURLOPT_CAINFO, bundle.file.c_str()) == CURLE_OK;
    if (!ok || !request.post) return ok;

    ok = curl_easy_setopt(easy, CURLOPT_POST, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.hasBody ? request.body.data() : "") == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                                static_cast<curl_off_t>(request.hasBody ? request.body.size() : 0)) == CURLE_OK;
    // No "Expect: 100-continue" wait on a long body: the body follows at once.
    for (HeaderList* list : {&headers, &plain}) {
        ok = ok && addHeader(*list, "Content-Type: " + request.contentType) && addHeader(*list, "Expect:");
    }
    std::string_view lines = request.headers;
    while (ok && !lines.empty()) {
        size_t end = lines.find('\n');
        std::string_view line = lines.substr(0, end);
        lines = end == std::string_view::npos ? std::string_view() : lines.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        ok = addHeader(headers, std::string(line));
        if (ok && !credentialLine(line)) ok = addHeader(plain, std::string(line));
    }
    return ok;
}

// A body cut short after its response began is what arrived, as before:
// after the whole of an HTTP response's headers (a response refused for
// its headers, by libcurl's own bound, has no body to speak of), or part-way
// through an FTP file.
bool brokenOff(CURLcode code, long status, const Progress& progress, bool ftp) {
    return status > 0 && (progress.headersEnded || ftp) && (code == CURLE_PARTIAL_FILE || code == CURLE_RECV_ERROR);
}

// Where certificates were checked: the bundle the environment names, or
// libcurl's own bundle and folder.
std::string checkedAgainst(CURL* easy) {
    NamedBundle named = caBundle();
    if (named.variable) return "the CA bundle " + named.file + " (from " + named.variable + ")";
    char* file = nullptr;
    char* folder = nullptr;
    curl_easy_getinfo(easy, CURLINFO_CAINFO, &file);
    curl_easy_getinfo(easy, CURLINFO_CAPATH, &folder);
    std::string text;
    if (file && *file) text = "the CA bundle " + std::string(file);
    if (folder && *folder) text += (text.empty() ? "the CA folder " : " and the CA folder ") + std::string(folder);
    return text.empty() ? std::string("the TLS library's own CA store") : text;
}

// A proxy's URL as shown: its user and password as ***.
std::string shownProxy(const std::string& value) {
    size_t at = value.rfind('@');
    if (at == std::string::npos) return value;
    size_t mark = value.find("://");
    size_t user = mark == std::string::npos || mark > at ? 0 : mark + 3;
    return value.substr(0, user) + "***" + value.substr(at);
}

struct Failure {
    CURLcode code;
    const char* errors;
    bool overTotal;  // the whole transfer's time ran out
    std::string url;
};

std::string reason(CURL* easy, const Failure& failure, const Progress& progress, const Limits& limits) {
    if (progress.noMemory) return "no memory for the body";
    if (progress.tooLong || failure.code == CURLE_FILESIZE_EXCEEDED) {
        return "the body is longer than " + std::to_string(static_cast<long long>(limits.body)) + " bytes";
    }
    if (progress.headersTooLong) {
        return "the response headers or server replies pass " + std::to_string(limits.headers) + " bytes";
    }
    std::string text = *failure.errors ? failure.errors : curl_easy_strerror(failure.code);
    if (failure.code == CURLE_OPERATION_TIMEDOUT) {
        text += failure.overTotal
                    ? " (a whole transfer takes at most " + std::to_string(limits.totalSeconds) + " s)"
                    : " (at most " + std::to_string(limits.connectSeconds) + " s to connect, and no " +
                          std::to_string(limits.stallSeconds) + " s below " +
                          std::to_string(limits.slowBytesPerSecond) + " bytes a second)";
    }
    if (failure.code == CURLE_PEER_FAILED_VERIFICATION || failure.code == CURLE_SSL_CACERT_BADFILE ||
        failure.code == CURLE_SSL_ISSUER_ERROR) {
        text += " (certificates checked against " + checkedAgainst(easy) + ")";
    }
    Proxy proxy = proxyFor(failure.url);
    if (!proxy.value.empty()) {
        std::string named = "the proxy " + shownProxy(proxy.value) + " (from " + proxy.variable + ")";
        bool unreached = failure.code == CURLE_COULDNT_CONNECT || failure.code == CURLE_COULDNT_RESOLVE_PROXY ||
                         failure.code == CURLE_PROXY;
        text = unreached ? named + " failed: " + text : text + " (through " + named + ")";
    }
    return text;
}

// One request, hop by hop: the set-up every hop shares, and what each
// finished hop means (a failure, a redirect to follow, or the answer).
class Session {
public:
    Session(const Request& request, BodySink& sink, bool streaming)
        : request_(request), limits_(readLimits()), easy_(curl_easy_init()),
          progress_{easy_.get(), sink, limits_}, streaming_(streaming) {
        // A stream holds no whole body: its length is bounded only when
        // the environment asks for a bound.
        if (streaming && limits_.body == INT_MAX) limits_.body = std::numeric_limits<curl_off_t>::max();
    }

    CURL* easy() const { return easy_.get(); }
    const Progress& progress() const { return progress_; }
    long totalSeconds() const { return limits_.totalSeconds; }

    // False, with `outcome.message` saying why, when the request cannot be
    // set up.
    bool start(Outcome& outcome) {
        if (!easy_) {
            outcome.message = kNoClient;
            return false;
        }
        errors_[0] = '\0';
        if (!configure(easy_.get(), request_, limits_, progress_, headers_, plain_, errors_)) {
            outcome.message = kNoSetUp;
            return false;
        }
        deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(limits_.totalSeconds);
        firstPlace_ = placeOf(request_.url);
        url_ = request_.url;
        return hop(outcome);
    }

    // Sets the next hop's URL and what goes with it.
    bool hop(Outcome& outcome) {
        errors_[0] = '\0';
        bool ok = curl_easy_setopt(easy_.get(), CURLOPT_URL, url_.c_str()) == CURLE_OK;
        if (ok && !streaming_) {
            // A stream is read as the program asks for it: its time between
            // reads is no wait, so no bound is put on the whole of it.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
            ok = curl_easy_setopt(easy_.get(), CURLOPT_TIMEOUT_MS, std::max<long>(1, static_cast<long>(left.count()))) ==
                 CURLE_OK;
        }
        if (ok && request_.post) {
            bool samePlace = firstPlace_ && placeOf(url_) == firstPlace_;
            ok = curl_easy_setopt(easy_.get(), CURLOPT_HTTPHEADER, samePlace ? headers_.get() : plain_.get()) == CURLE_OK;
        }
        if (!ok) outcome.message = kNoSetUp;
        return ok;
    }

    enum class After { Failed, Redirected, Answered };

    // What a finished hop ended with `code` means; on a redirect the next
    // hop is set.
    After finished(CURLcode code, Outcome& outcome) {
        long status = statusOf(easy_.get());
        if (code != CURLE_OK && !brokenOff(code, status, progress_, schemeOf(url_.c_str()) == "ftp")) {
            failed(code, outcome);
            return After::Failed;
        }
        char* next = nullptr;
        if (redirectsTo(easy_.get(), status, &next)) {
            std::string refused = refusedRedirect(schemeOf(url_.c_str()), next);
            if (hops_ == kMostRedirects) refused = "more than " + std::to_string(kMostRedirects) + " redirects";
            if (!refused.empty()) {
                outcome.message = refused;
                return After::Failed;
            }
            url_ = next;
            ++hops_;
            progress_.restart();
            return hop(outcome) ? After::Redirected : After::Failed;
        }
        answered(status, outcome);
        return After::Answered;
    }

    void answered(long status, Outcome& outcome) const {
        outcome.ok = true;
        outcome.status = schemeOf(url_.c_str()) == "ftp" ? 0 : status;  // libcurl gives the last FTP reply
        outcome.url = url_;
        char* type = nullptr;
        if (curl_easy_getinfo(easy_.get(), CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) {
            outcome.hasType = true;
            outcome.type = type;
        }
    }

    void failed(CURLcode code, Outcome& outcome) const {
        outcome.ok = false;
        outcome.outOfMemory = progress_.noMemory;
        bool overTotal = !streaming_ && std::chrono::steady_clock::now() >= deadline_ - std::chrono::milliseconds(100);
        outcome.message = reason(easy_.get(), Failure{code, errors_, overTotal, url_}, progress_, limits_);
        outcome.quiet = code == CURLE_REMOTE_FILE_NOT_FOUND;
    }

private:
    const Request& request_;
    Limits limits_;
    Easy easy_;
    Progress progress_;
    bool streaming_;
    HeaderList headers_;
    HeaderList plain_;
    char errors_[CURL_ERROR_SIZE];
    std::chrono::steady_clock::time_point deadline_;
    std::optional<std::string> firstPlace_;
    std::string url_;
    int hops_ = 0;
};

void run(const Request& request, BodySink& sink, Outcome& outcome) {
    Session session(request, sink, false);
    if (!session.start(outcome)) return;
    while (true) {
        CURLcode code;
        {
            NetworkWait wait;
            code = curl_easy_perform(session.easy());
        }
        if (session.finished(code, outcome) != Session::After::Redirected) return;
    }
}

}  // namespace

Outcome perform(const Request& request, BodySink& sink) noexcept {
    Outcome outcome;
    try {
        run(request, sink, outcome);
    } catch (...) {
        outcome = Outcome();
        outcome.outOfMemory = true;
        outcome.message = "no memory for the request";
    }
    return outcome;
}

void report(const Request& request, const Outcome& outcome) {
    if (outcome.quiet) return;
    rxErrorFn(nullptr, "%s: %s: %s\n", request.caller, request.url.c_str(), outcome.message.c_str());
}

namespace {

using Multi = Owner<CURLM, curl_multi_cleanup>;

// What arrived and is not read yet; the body of a redirect is dropped.
class StreamSink : public BodySink {
public:
    static constexpr size_t kHold = 1024 * 1024;
    bool append(const char* data, size_t size) override {
        if (skipping_) return true;
        try {
            held_.append(data, size);
            return true;
        } catch (...) {
            return false;
        }
    }
    void clear() override {
        held_.clear();
        at_ = 0;
    }
    void response(bool redirect) override { skipping_ = redirect; }
    bool full() override {
        paused_ = held_.size() - at_ >= kHold;
        return paused_;
    }
    bool paused() const { return paused_; }
    size_t waiting() const { return held_.size() - at_; }
    size_t take(char* to, size_t most) {
        size_t n = std::min(most, held_.size() - at_);
        std::memcpy(to, held_.data() + at_, n);
        at_ += n;
        if (at_ == held_.size()) {
            held_.clear();
            at_ = 0;
        }
        return n;
    }
    void resumed() { paused_ = false; }

private:
    std::string held_;
    size_t at_ = 0;
    bool skipping_ = false;
    bool paused_ = false;
};

}  // namespace

struct Stream::Running {
    Request request;
    StreamSink sink;
    Session session{request, sink, true};
    Multi multi{curl_multi_init()};
    bool added = false;
    bool ended = false;  // the transfer finished, well or not
    Outcome outcome;
    // The library call now reading, and when its wait for the stream ends:
    // a server that keeps sending, slowly, never holds one call for ever.
    unsigned long call = 0;
    std::chrono::steady_clock::time_point callEnds;

    ~Running() {
        if (added) curl_multi_remove_handle(multi.get(), session.easy());
    }

    // Runs the transfer until `enough` holds, it ends, or the calling
    // library call has waited as long as a whole transfer may take.
    template <typename Enough>
    void pump(Enough enough) {
        unsigned long now = libraryLock().begun;
        if (call != now || callEnds == std::chrono::steady_clock::time_point()) {
            call = now;
            callEnds = std::chrono::steady_clock::now() + std::chrono::seconds(session.totalSeconds());
        }
        while (!ended && !enough()) {
            if (std::chrono::steady_clock::now() >= callEnds) {
                outcome.ok = false;
                outcome.message = "one call waited " + std::to_string(session.totalSeconds()) +
                                  " s for the stream, as long as a whole transfer may take";
                ended = true;
                return;
            }
            int running = 0;
            if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
                finish(CURLE_OUT_OF_MEMORY);
                return;
            }
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
                if (message->msg == CURLMSG_DONE) finish(message->data.result);
            }
            if (ended || enough()) return;
            NetworkWait wait;
            curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
        }
    }

    void finish(CURLcode code) {
        curl_multi_remove_handle(multi.get(), session.easy());
        added = false;
        switch (session.finished(code, outcome)) {
            case Session::After::Redirected:
                added = curl_multi_add_handle(multi.get(), session.easy()) == CURLM_OK;
                if (!added) {
                    outcome.ok = false;
                    outcome.message = kNoSetUp;
                    ended = true;
                }
                return;
            case Session::After::Failed:
            case Session::After::Answered:
                ended = true;
                return;
        }
    }

    // The answer has begun: its headers came (an HTTP response other than
    // an interim one or a redirect followed), or its first bytes.
    bool answerBegun() const {
        if (sink.waiting() > 0) return true;
        long status = statusOf(session.easy());
        if (!session.progress().headersEnded || status < 200) return false;
        char* next = nullptr;
        return !redirectsTo(session.easy(), status, &next);
    }
};

Stream::Stream(Request request) : running_(std::make_unique<Running>()) { running_->request = std::move(request); }

Stream::~Stream() = default;

Outcome Stream::open() noexcept {
    Running& r = *running_;
    try {
        if (!r.multi) {
            r.outcome.message = kNoClient;
            return r.outcome;
        }
        if (!r.session.start(r.outcome)) return r.outcome;
        r.added = curl_multi_add_handle(r.multi.get(), r.session.easy()) == CURLM_OK;
        if (!r.added) {
            r.outcome.message = kNoSetUp;
            return r.outcome;
        }
        r.pump([&r] { return r.answerBegun(); });
        if (!r.ended) r.session.answered(statusOf(r.session.easy()), r.outcome);
    } catch (...) {
        r.outcome = Outcome();
        r.outcome.outOfMemory = true;
        r.outcome.message = "no memory for the request";
        r.ended = true;
    }
    return r.outcome;
}

long Stream::read(char* buffer, size_t size) noexcept {
    Running& r = *running_;
    try {
        r.pump([&r] { return r.sink.waiting() > 0; });
    } catch (...) {
        r.outcome.ok = false;
        r.outcome.message = "no memory for the body";
        r.ended = true;
    }
    if (r.sink.waiting() == 0) return r.ended && !r.outcome.ok ? -1 : 0;
    size_t n = r.sink.take(buffer, size);
    if (r.sink.paused() && r.sink.waiting() < StreamSink::kHold && !r.ended) {
        r.sink.resumed();
        curl_easy_pause(r.session.easy(), CURLPAUSE_CONT);  // may hand the bytes it held at once
    }
    return static_cast<long>(n);
}

const Outcome& Stream::failure() const noexcept { return running_->outcome; }

const Request& Stream::request() const noexcept { return running_->request; }

}  // namespace transfer
}  // namespace zq
