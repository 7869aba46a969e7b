// entry_call.h - runs a REXX entry the way the interpreter layer would, for
// unit tests that call entries directly.
#pragma once

#define INCL_RXSHV
#include <rexxsaa.h>

#include <string>
#include <vector>

#include "zarquil.h"

namespace unit {

// Calls `entry` with `args` (a null pointer is an omitted argument) and a
// 256-byte result buffer; `result` gets the text when the code is RC_OK.
inline unsigned run(zq::Entry entry, const std::vector<const std::string*>& args, std::string& result) {
    std::vector<zq::Arg> raw;
    for (const std::string* a : args) raw.push_back(a ? zq::Arg{a->data(), a->size()} : zq::Arg{nullptr, 0});
    char buffer[256];
    RXSTRING rx{sizeof buffer, buffer};
    zq::Call call("T", raw.size(), raw.data(), &rx);
    unsigned rc = entry(call);
    result = rc == zq::RC_OK ? std::string(rx.strptr, rx.strlength) : std::string();
    if (rx.strptr != buffer) RexxFreeMemory(rx.strptr);
    return rc;
}

}  // namespace unit
