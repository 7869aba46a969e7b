// errors.cpp - error capture.
//
// rxErrorFn collects every message libxml2 reports into one growing text,
// exactly as formatted, one message after another; XMLERROR hands the text to
// REXX and empties it. The block grows only when a message and its NUL do not
// fit the free room, by that message's length plus 1024 bytes, and never
// shrinks. A message that cannot be stored (no memory) is dropped and what
// was collected before stays.
#include <cstdarg>
#include <cstdio>
#include <new>
#include <vector>

#include "zarquil.h"

namespace zq {
namespace {

std::vector<char> errs;  // the block; its size is the room allocated
size_t errc = 0;         // bytes of text collected

}  // namespace

size_t errorBufferCapacity() { return errs.size(); }

extern "C" void rxErrorFn(void*, const char* format, ...) {
    if (!format) return;
    try {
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
        if (room <= need) {
            try {
                errs.resize(errs.size() + need + 1024);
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

unsigned xmlerror(Call& call) {
    unsigned rc = call.text(std::string_view(errs.data(), errc));
    if (rc != RC_OK) return rc;  // the text waits for the next call
    errc = 0;
    if (!errs.empty()) errs[0] = '\0';
    return RC_OK;
}

}  // namespace zq
