// call.h - what an entry sees of one REXX function call: its arguments,
// its result, the handle arguments it takes or refuses with one line in
// XMLERROR, and the function rows that say how many arguments it takes.
// Entries never see the interpreter's own types.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <libxml/tree.h>
#include <libxml/xpath.h>

namespace zq {

// Return codes of a REXX entry. Any non-zero code is REXX error 40 to the
// calling program.
enum ReturnCode : unsigned {
    RC_OK = 0,
    RC_NOMEM = 5,     // memory for the result or a needed buffer was not to be had
    RC_BADCALL = 22,  // incorrect call: a wrong count, an argument refused
    RC_BADEDIT = RC_BADCALL,  // the same code under the name older tests know it by
};

// One argument as the interpreter passed it: `ptr` is null when omitted.
struct Arg {
    const char* ptr;
    size_t len;
};

namespace rexx {
class ResultBlock;
}

// What an entry sees of one REXX function call. Reading arguments is inline;
// writing the result goes through the interpreter layer, which owns the
// allocator of result blocks.
class Call {
public:
    Call(const char* name, size_t count, const Arg* args, void* result) noexcept
        : name_(name), count_(count), args_(args), result_(result) {}

    const char* name() const noexcept { return name_; }
    size_t count() const noexcept { return count_; }
    // An argument is present when the caller did not omit it; "" is present.
    bool present(size_t i) const noexcept { return i < count_ && args_[i].ptr != nullptr; }
    // The argument's bytes; an omitted argument reads as the empty string.
    std::string_view view(size_t i) const noexcept {
        return present(i) ? std::string_view(args_[i].ptr, args_[i].len) : std::string_view();
    }
    // A NUL-terminated copy for libxml2 (c_str()); libxml2 sees it up to the
    // first NUL byte.
    std::string copy(size_t i) const { return std::string(view(i)); }
    // Pointer to a NUL-terminated copy held in `keep`, or nullptr when the
    // argument is omitted.
    const xmlChar* copyOrNull(size_t i, std::string& keep) const {
        if (!present(i)) return nullptr;
        keep.assign(view(i));
        return reinterpret_cast<const xmlChar*>(keep.c_str());
    }

    // Results. Each returns the entry's return code (RC_OK, or RC_NOMEM when
    // a text longer than the supplied buffer could not be placed).
    // Up to 256 bytes go into the interpreter's buffer, a longer text into a
    // block of exactly its length from the interpreter's allocator.
    unsigned text(std::string_view bytes);
    unsigned text(const xmlChar* s);              // NUL-terminated; null is ""
    unsigned empty() { return text(std::string_view()); }
    unsigned flag(bool value) { return text(value ? "1" : "0"); }
    unsigned zero() { return text("0"); }
    unsigned number(long value);
    // The first `length` bytes of `block` as a text: copied into the
    // supplied buffer when they fit there, else the block itself becomes
    // the result.
    unsigned adopt(rexx::ResultBlock& block, size_t length);

    // Handle arguments (arguments.cpp). Each gives the live object argument
    // `i` names, or refuses the call: null (false), after one line in
    // XMLERROR naming the function, the argument and why, such as
    // "XMLSAVEDOC: argument 2 is not a live document". The entry then
    // answers RC_BADCALL.
    xmlDoc* document(size_t i) const;
    xmlNode* node(size_t i, unsigned kinds) const;  // of the handles:: kinds given
    struct _xsltStylesheet* stylesheet(size_t i) const;
    struct _xmlSchema* schema(size_t i) const;
    xmlXPathObject* xpathObject(size_t i) const;
    xmlXPathCompExpr* expression(size_t i) const;  // "&" and the handle
    // Argument `i` as a file name or URL into `name`, or refuses the call
    // when it holds a NUL byte (libxml2 and the system would read only the
    // part before it).
    bool fileName(size_t i, std::string& name) const;
    // Any other kind: `what` names it in the refusal ("reader").
    void* object(size_t i, unsigned kinds, const char* what) const;
    // Refuses the call for argument `i`: "NAME: argument I <why>"; false.
    bool refuse(size_t i, const char* why) const;
    // The same, as an entry's answer: RC_BADCALL.
    unsigned refused(size_t i, const char* why) const {
        refuse(i, why);
        return RC_BADCALL;
    }
    // A kind argument starting with u or U: its companion is a file or URL.
    bool namesFile(size_t i) const noexcept {
        std::string_view kind = view(i);
        return !kind.empty() && (kind[0] == 'u' || kind[0] == 'U');
    }

private:
    const char* name_;
    size_t count_;
    const Arg* args_;
    void* result_;  // the interpreter's result string, opaque here
};

using Entry = unsigned (*)(Call&);

// One REXX function: the dispatch refuses a call with fewer than `minArgs`
// or more than `maxArgs` arguments, or one that omits an argument whose bit
// (1 << index) is set in `required`, before the entry runs. A name may have
// two rows whose counts do not overlap: the count picks the row.
constexpr unsigned short kAnyCount = 0xFFFF;
struct FunctionRow {
    const char* name;  // upper case, as registered
    Entry entry;
    unsigned short minArgs;
    unsigned short maxArgs;  // kAnyCount: no upper bound
    unsigned required = 0;
};
// A module's rows.
struct FunctionRows {
    const FunctionRow* rows;
    size_t count;
};


// Functions that act on a list of handles check every argument from `from`
// on before acting on any, so a bad one leaves everything as it was.
template <typename Check>
bool everyArgument(const Call& call, size_t from, Check check) {
    for (size_t i = from; i < call.count(); ++i) {
        if (!check(i)) return false;
    }
    return true;
}


inline const xmlChar* xc(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }
inline std::string_view sv(const xmlChar* s) {
    return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

}  // namespace zq
