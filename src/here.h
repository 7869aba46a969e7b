// here.h - the here buffer: the lines a subcommand environment collects
// for the next parse that reads them.
#pragma once

#include <string>
#include <string_view>

#include "rexxapi.h"

namespace zq {

// A here buffer: lines sent to a subcommand environment, joined by line
// feeds. Empty commands on an empty buffer add nothing.
class HereBuffer {
public:
    unsigned append(std::string_view line);  // RC_OK or RC_NOMEM
    bool empty() const noexcept { return text_.empty(); }
    std::string_view text() const noexcept { return text_; }
    const char* c_str() const noexcept { return text_.c_str(); }
    void consume() noexcept { text_.clear(); }  // storage kept for reuse
    void release() noexcept { std::string().swap(text_); }
    // The handler bound to one buffer through `context`.
    static unsigned hereEnv(void* context, std::string_view command, rexx::SubcomReply& reply);

private:
    std::string text_;
};

}  // namespace zq
