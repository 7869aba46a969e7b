// errors.cpp - error capture.
//
// rxErrorFn collects every message libxml2 reports into one growing text,
// exactly as formatted, one message after another; XMLERROR hands the text to
// REXX and empties it. The block grows only when a message and its NUL do not
// fit the free room, by that message's length plus 1024 bytes, and never
// shrinks. A message that cannot be stored (no memory) is dropped and what
// was collected before stays.
//
// The text is kept to at most kErrorTextCap bytes, so a program that never
// reads it does not grow without bound. When a message would take the text
// past the cap, the oldest whole lines go, enough to leave a quarter of the
// cap free after the new message (so trimming happens at most once per
// quarter of the cap of new messages, and a message costs a copy of itself
// on average), and the text then starts with one line that counts the bytes
// dropped since XMLERROR last emptied it. A message larger than the cap on
// its own keeps its end: the text is always the newest part of what was
// reported. Below the cap a message costs one formatting into the free room.
//
// libxslt has one error function for the whole process; its messages are
// collected as libxml2's are, on the threads that collect those, and still
// written where libxslt wrote them before (standard error, unless a host
// said otherwise).
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include <libxslt/xsltutils.h>

#include "origin.h"
#include "zarquil.h"

namespace zq {
namespace {

std::vector<char> errs;  // the block; its size is the room allocated
size_t errc = 0;         // bytes of text collected
size_t dropped = 0;      // bytes dropped from the front since the last XMLERROR
size_t markerLen = 0;    // length of the line that says so, at the text's start

// The counting line; its longest form (a 20-digit count) fits kMarkerRoom.
constexpr const char* kMarkerFormat = "[... %zu bytes of older messages dropped]\n";
constexpr size_t kMarkerRoom = 64;

// Makes the block at least `size` bytes, growing geometrically up to the
// most the capped text and its NUL can need.
void reserveBlock(size_t size) {
    if (errs.size() >= size) return;
    if (errs.capacity() < size) errs.reserve(std::min(std::max(size, 2 * errs.capacity()), kErrorTextCap + 1));
    errs.resize(size);
}

// Stores `message`, which would take the text past the cap: drops the
// oldest whole lines (or everything, when no line ends early enough) and
// puts the counting line first.
void storeOverCap(std::string_view message) {
    constexpr size_t kTarget = kErrorTextCap - kErrorTextCap / 4;
    reserveBlock(kErrorTextCap + 1);  // before anything changes: it may throw
    size_t bodyStart = markerLen;
    size_t bodyLen = errc - markerLen;
    size_t keepFrom = errc;  // offset in the block of the first kept byte of the old text
    if (message.size() + kMarkerRoom > kErrorTextCap) {
        // The message alone fills the text: only its end is kept.
        size_t room = kErrorTextCap - kMarkerRoom;
        dropped += bodyLen + (message.size() - room);
        message.remove_prefix(message.size() - room);
    } else {
        size_t budget = kTarget > message.size() + kMarkerRoom ? kTarget - message.size() - kMarkerRoom : 0;
        size_t cut = bodyStart + (bodyLen > budget ? bodyLen - budget : 0);
        // The first kept byte starts a line: the one after the first line
        // feed at or after the byte before the cut. No such line feed: the
        // whole old text goes.
        if (cut == bodyStart) {
            keepFrom = bodyStart;
        } else if (const void* feed = std::memchr(errs.data() + cut - 1, '\n', errc - (cut - 1))) {
            keepFrom = static_cast<size_t>(static_cast<const char*>(feed) - errs.data()) + 1;
        }
        dropped += keepFrom - bodyStart;
    }
    char marker[kMarkerRoom];
    int n = std::snprintf(marker, sizeof marker, kMarkerFormat, dropped);
    size_t newMarker = n > 0 ? static_cast<size_t>(n) : 0;
    size_t kept = errc - keepFrom;
    std::memmove(errs.data() + newMarker, errs.data() + keepFrom, kept);
    std::memcpy(errs.data(), marker, newMarker);
    std::memcpy(errs.data() + newMarker + kept, message.data(), message.size());
    markerLen = newMarker;
    errc = newMarker + kept + message.size();
    errs[errc] = '\0';
}

}  // namespace

size_t errorBufferCapacity() { return errs.size(); }

// libxml2 may report on a thread that once called in while that thread does
// libxml2 work of its own, outside any call: the text is shared, so it is
// written under the library's lock.
extern "C" void rxErrorFn(void*, const char* format, ...) {
    if (!format) return;
    try {
        LockGuard guard(libraryLock());
        size_t room = errs.size() - errc;
        va_list args;
        va_start(args, format);
        va_list again;
        va_copy(again, args);
        int formatted = std::vsnprintf(room ? errs.data() + errc : nullptr, room, format, args);
        va_end(args);
        if (formatted < 0) {
            va_end(again);
            if (room) errs[errc] = '\0';
            return;
        }
        size_t need = static_cast<size_t>(formatted);
        if (errc + need > kErrorTextCap) {
            try {
                std::string message(need, '\0');
                std::vsnprintf(&message[0], need + 1, format, again);
                if (room) errs[errc] = '\0';  // undo the partial formatting
                storeOverCap(message);
            } catch (...) {
                if (room) errs[errc] = '\0';  // keep the text collected so far intact
            }
            va_end(again);
            return;
        }
        if (room <= need) {
            try {
                reserveBlock(std::min(errs.size() + need + 1024, kErrorTextCap + 1));
            } catch (...) {
                va_end(again);
                if (room) errs[errc] = '\0';  // keep the text collected so far intact
                return;
            }
            std::vsnprintf(errs.data() + errc, errs.size() - errc, format, again);
        }
        va_end(again);
        errc += need;
    } catch (...) {
        // Nothing may escape into libxml2.
    }
}

std::string formatted(const char* format, va_list args) {
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(nullptr, 0, format, args);
    std::string text;
    if (n > 0) {
        text.resize(static_cast<size_t>(n));
        std::vsnprintf(&text[0], text.size() + 1, format, again);
    }
    va_end(again);
    return text;
}

// ---------------------------------------------------------------------------
// libxslt's messages.

namespace {

xmlGenericErrorFunc xsltFormer = nullptr;  // where libxslt's messages went before
bool xsltCollecting = false;

// libxslt formats some messages in pieces (the context line, then the
// message); each piece is collected as it comes.
extern "C" void xsltMessageFn(void* context, const char* format, ...) {
    if (!format) return;
    try {
        va_list args;
        va_start(args, format);
        std::string text = origin::shownText(formatted(format, args));
        va_end(args);
        if (text.empty()) return;
        if (xmlGenericError == rxErrorFn) rxErrorFn(nullptr, "%s", text.c_str());
        if (xsltFormer) xsltFormer(context, "%s", text.c_str());
    } catch (...) {
        // Nothing may escape into libxslt.
    }
}

thread_local HeldMessages* heldHere = nullptr;

extern "C" void holdFn(void*, const char* format, ...) {
    if (!format || !heldHere) return;
    va_list args;
    va_start(args, format);
    heldHere->hold(format, args);
    va_end(args);
}

}  // namespace

void collectXsltMessages() {
    if (xsltCollecting) return;
    xsltFormer = xsltGenericError;
    xsltSetGenericErrorFunc(xsltGenericErrorContext, xsltMessageFn);
    xsltCollecting = true;
}

HeldMessages::HeldMessages()
    : savedFunction_(xmlGenericError), savedContext_(xmlGenericErrorContext), outer_(heldHere) {
    heldHere = this;
    xmlSetGenericErrorFunc(nullptr, holdFn);
}

HeldMessages::~HeldMessages() {
    heldHere = outer_;
    xmlSetGenericErrorFunc(savedContext_, savedFunction_);
}

void HeldMessages::hold(const char* format, va_list args) {
    try {
        text_ += formatted(format, args);
    } catch (...) {
        // A message that cannot be held is dropped.
    }
}

void HeldMessages::pass() {
    if (!text_.empty() && savedFunction_) savedFunction_(savedContext_, "%s", text_.c_str());
    text_.clear();
}

// Messages name URLs as libxml2 and libcurl were given them; a user and
// password in one are shown as *** (origin.h).
unsigned xmlerror(Call& call) {
    std::string_view text(errs.data(), errc);
    std::string shown;
    if (text.find('@') != std::string_view::npos) {
        shown = origin::shownText(text);
        text = shown;
    }
    unsigned rc = call.text(text);
    if (rc != RC_OK) return rc;  // the text waits for the next call
    errc = 0;
    dropped = 0;
    markerLen = 0;
    if (!errs.empty()) errs[0] = '\0';
    return RC_OK;
}

}  // namespace zq
