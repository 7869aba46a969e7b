// rexxapi.cpp - the interpreter layer: the only file that speaks the SAA API.
//
// Everything the library needs of the interpreter passes through here:
// function and subcommand registration, the variable pool, and the allocator
// for result blocks. Another SAA interpreter drops in by replacing this file.
//
// Contract: an entry runs inside `invoke`, which takes the library's lock,
// prepares the calling thread, converts the argument array, catches every
// C++ exception (none may reach the interpreter) and maps them to return
// codes: std::bad_alloc to 5, anything else to 22. Subcommand handlers run
// under the same frame.
#define INCL_RXSHV
#define INCL_RXSUBCOM
#define INCL_RXFUNC
#include <rexxsaa.h>

#include <cctype>
#include <cstdio>
#include <utility>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "zarquil.h"

namespace zq {
namespace {

void* interpreterAllocate(size_t size) { return RexxAllocateMemory(static_cast<ULONG>(size)); }
rexx::ResultAllocator resultAllocator = interpreterAllocate;

// Keys point at the function table's own names, which are static.
std::unordered_map<std::string_view, Entry>& entriesByName() {
    static std::unordered_map<std::string_view, Entry> table;
    return table;
}

// Room for `count` elements: on the stack up to N, on the heap beyond.
// Calls pass a handful of arguments and a node expansion a few dozen
// variable requests, many times over in a tree walk.
template <typename T, size_t N>
class StackFirst {
public:
    explicit StackFirst(size_t count) {
        if (count > N) {
            heap_.resize(count);
            data_ = heap_.data();
        }
    }
    // A copy would point into the original's stack buffer.
    StackFirst(const StackFirst&) = delete;
    StackFirst& operator=(const StackFirst&) = delete;
    T* data() noexcept { return data_; }
    T& operator[](size_t i) noexcept { return data_[i]; }

private:
    T stack_[N];
    std::vector<T> heap_;
    T* data_ = stack_;
};

// Writes `bytes` as a result string: into the interpreter's own buffer of
// kResultBufferSize bytes when they fit there, else into a block of exactly
// their length from the interpreter's allocator (RC_NOMEM when none).
unsigned placeResult(PRXSTRING target, std::string_view bytes) {
    size_t n = bytes.size();
    if (n && (n > rexx::kResultBufferSize || !target->strptr)) {
        void* block = resultAllocator(n);
        if (!block) return RC_NOMEM;
        target->strptr = static_cast<char*>(block);
    }
    if (n) std::memcpy(target->strptr, bytes.data(), n);
    target->strlength = n;
    return RC_OK;
}

APIRET invoke(Entry entry, PCSZ name, ULONG argc, PRXSTRING argv, PRXSTRING result) noexcept {
    try {
        LockGuard guard(libraryLock());
        prepareThread();
        StackFirst<Arg, 16> args(argc);
        for (ULONG i = 0; i < argc; ++i) args[i] = Arg{argv[i].strptr, argv[i].strptr ? argv[i].strlength : 0};
        Call call(name ? name : "", argc, args.data(), result);
        return entry(call);
    } catch (const std::bad_alloc&) {
        return RC_NOMEM;
    } catch (...) {
        return RC_BADCALL;
    }
}

// One SAA function for every registered name: the interpreter passes the name
// it was called under, which picks the entry.
APIRET APIENTRY dispatch(PCSZ name, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING result) {
    auto& table = entriesByName();
    std::string_view called = name ? std::string_view(name) : std::string_view();
    auto it = table.find(called);
    if (it == table.end()) {
        // Names are registered in upper case; fold a call made otherwise.
        char upper[64];
        if (called.size() >= sizeof upper) return RC_BADCALL;
        for (size_t i = 0; i < called.size(); ++i)
            upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(called[i])));
        it = table.find(std::string_view(upper, called.size()));
        if (it == table.end()) return RC_BADCALL;
    }
    return invoke(it->second, name, argc, argv, result);
}

// Subcommand handlers get no user data from the interpreter, so each
// environment is bound to a slot of its own, each slot with its own C entry.
struct SubcomSlot {
    std::string name;
    rexx::SubcomHandler handler = nullptr;
    void* context = nullptr;
};
constexpr size_t kSubcomSlots = 8;
SubcomSlot subcomSlots[kSubcomSlots];

template <size_t Slot>
APIRET APIENTRY subcomEntry(PRXSTRING command, PUSHORT flags, PRXSTRING rcString) {
    try {
        LockGuard guard(libraryLock());
        prepareThread();
        const SubcomSlot& slot = subcomSlots[Slot];
        if (!slot.handler) return RC_BADCALL;
        rexx::SubcomReply reply;
        std::string_view text = command && command->strptr ? std::string_view(command->strptr, command->strlength)
                                                          : std::string_view();
        unsigned rc = slot.handler(slot.context, text, reply);
        if (rc != RC_OK) return rc;
        if (flags) *flags = reply.flags;
        return rcString ? placeResult(rcString, reply.rcText) : RC_OK;
    } catch (const std::bad_alloc&) {
        return RC_NOMEM;
    } catch (...) {
        return RC_BADCALL;
    }
}

RexxSubcomHandler* const subcomEntries[kSubcomSlots] = {
    subcomEntry<0>, subcomEntry<1>, subcomEntry<2>, subcomEntry<3>,
    subcomEntry<4>, subcomEntry<5>, subcomEntry<6>, subcomEntry<7>,
};

}  // namespace

// ---------------------------------------------------------------------------
// Results.

unsigned Call::text(std::string_view bytes) { return placeResult(static_cast<PRXSTRING>(result_), bytes); }

unsigned Call::text(const xmlChar* s) { return text(sv(s)); }

unsigned Call::number(long value) {
    char digits[32];
    int n = std::snprintf(digits, sizeof digits, "%ld", value);
    return text(std::string_view(digits, static_cast<size_t>(n)));
}

// ---------------------------------------------------------------------------
// Registration and the variable pool.

namespace rexx {

void registerFunctions(const FunctionRow* rows, size_t count) {
    auto& table = entriesByName();
    for (size_t i = 0; i < count; ++i) {
        table[rows[i].name] = rows[i].entry;
        RexxRegisterFunctionExe(rows[i].name, dispatch);
    }
}

void setVariables(const VarRequest* requests, size_t count) {
    if (count == 0) return;
    StackFirst<SHVBLOCK, 48> blocks(count);
    for (size_t i = 0; i < count; ++i) {
        SHVBLOCK& b = blocks[i];
        std::memset(&b, 0, sizeof b);
        b.shvnext = i + 1 < count ? &blocks[i + 1] : nullptr;
        b.shvname.strptr = const_cast<char*>(requests[i].name.data());
        b.shvname.strlength = requests[i].name.size();
        if (requests[i].code == VarRequest::Drop) {
            b.shvcode = RXSHV_SYDRO;
        } else {
            b.shvcode = RXSHV_SYSET;
            // A value pointer must not be null even for the empty string.
            b.shvvalue.strptr = const_cast<char*>(requests[i].value.data() ? requests[i].value.data() : "");
            b.shvvalue.strlength = requests[i].value.size();
        }
    }
    RexxVariablePool(blocks.data());
}

void registerSubcom(const char* envName, SubcomHandler handler, void* context) {
    size_t free = kSubcomSlots;
    for (size_t i = 0; i < kSubcomSlots; ++i) {
        if (subcomSlots[i].name == envName) {
            free = i;
            break;
        }
        if (free == kSubcomSlots && !subcomSlots[i].handler) free = i;
    }
    if (free == kSubcomSlots) return;
    subcomSlots[free].name = envName;
    subcomSlots[free].handler = handler;
    subcomSlots[free].context = context;
    RexxRegisterSubcomExe(envName, subcomEntries[free], nullptr);
}

ResultAllocator setResultAllocator(ResultAllocator allocator) {
    ResultAllocator old = resultAllocator;
    resultAllocator = allocator ? allocator : interpreterAllocate;
    return old;
}

}  // namespace rexx
}  // namespace zq

// ---------------------------------------------------------------------------
// The two REXX functions the module exports by name.
#define ZQ_EXPORT __attribute__((visibility("default")))

extern "C" ZQ_EXPORT APIRET APIENTRY XMLLOADFUNCS(PCSZ name, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING result) {
    return zq::invoke(zq::xmlloadfuncs, name, argc, argv, result);
}

extern "C" ZQ_EXPORT APIRET APIENTRY XMLVERSION(PCSZ name, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING result) {
    return zq::invoke(zq::xmlversion, name, argc, argv, result);
}
