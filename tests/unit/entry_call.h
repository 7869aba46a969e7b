// entry_call.h - runs a REXX entry the way the interpreter layer would, for
// unit tests that call entries directly.
#pragma once

#define INCL_RXSHV
#include <rexxsaa.h>

#include <optional>
#include <string>
#include <vector>

#include "zarquil.h"

namespace unit {

// Calls `entry` as the function `name` (what messages in XMLERROR call it)
// with `args` (a null pointer is an omitted argument) and a 256-byte result
// buffer; `result` gets the text when the code is RC_OK.
inline unsigned run(const char* name, zq::Entry entry, const std::vector<const std::string*>& args,
                    std::string& result) {
    std::vector<zq::Arg> raw;
    for (const std::string* a : args) raw.push_back(a ? zq::Arg{a->data(), a->size()} : zq::Arg{nullptr, 0});
    char buffer[256];
    RXSTRING rx{sizeof buffer, buffer};
    zq::Call call(name, raw.size(), raw.data(), &rx);
    unsigned rc = entry(call);
    result = rc == zq::RC_OK ? std::string(rx.strptr, rx.strlength) : std::string();
    if (rx.strptr != buffer) RexxFreeMemory(rx.strptr);
    return rc;
}

// The same, as the function "T".
inline unsigned run(zq::Entry entry, const std::vector<const std::string*>& args, std::string& result) {
    return run("T", entry, args, result);
}

// Arguments by value, std::nullopt for an omitted one; the code and the text
// (empty unless the code is RC_OK) come back together.
using Args = std::vector<std::optional<std::string>>;
struct Outcome {
    unsigned rc;
    std::string text;
};
inline Outcome call(zq::Entry entry, const Args& args, const char* name = "TEST") {
    std::vector<const std::string*> pointers;
    for (const auto& a : args) pointers.push_back(a ? &*a : nullptr);
    Outcome outcome{};
    outcome.rc = run(name, entry, pointers, outcome.text);
    return outcome;
}

// The error buffer's text, which reading empties.
inline std::string drainErrors() {
    std::string text;
    run("XMLERROR", zq::xmlerror, {}, text);
    return text;
}

}  // namespace unit
