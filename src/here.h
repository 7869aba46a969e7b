// here.h - the here buffer: the lines a subcommand environment collects
// for the next parse that reads them.
#pragma once

#include <string>
#include <string_view>

#include "rexxapi.h"

namespace zq {

// The return code a command to a here-document environment leaves when the
// buffer cannot grow (with the ERROR condition).
constexpr unsigned kHereNoMemory = 5;

// A here buffer: lines sent to a subcommand environment, joined by line
// feeds. Empty commands on an empty buffer add nothing.
class HereBuffer {
public:
    explicit HereBuffer(const char* name) noexcept : name_(name) {}
    unsigned append(std::string_view line);  // RC_OK, or RC_NOMEM with the text as it was
    bool empty() const noexcept { return text_.empty(); }
    std::string_view text() const noexcept { return text_; }
    const char* c_str() const noexcept { return text_.c_str(); }
    void consume() noexcept { text_.clear(); }  // storage kept for reuse
    void release() noexcept { std::string().swap(text_); }
    // The module's init and fini: a load after an unload starts empty.
    void open() noexcept;
    void close() noexcept;
    // The handler bound to one buffer through `context`.
    static unsigned hereEnv(void* context, std::string_view command, rexx::SubcomReply& reply);

private:
    const char* name_;  // the environment's, for messages
    std::string text_;
    bool closed_ = false;
};

}  // namespace zq
