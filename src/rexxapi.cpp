// rexxapi.cpp - the interpreter layer's common part: what both hosts
// (Regina, ooRexx) offer alike through the classic SAA API. How each runs
// REXX programs is its own part, regina.cpp or oorexx.cpp.
//
// Everything the library needs of the interpreter passes through here:
// function and subcommand registration, the variable pool, and the allocator
// for result blocks.
//
// Contract: an entry runs inside `invoke`, which takes the library's lock,
// prepares the calling thread, refuses a call whose count or omitted
// arguments its function row does not take (saying why in XMLERROR; a name
// with two rows runs the one whose counts fit), converts the argument
// array, catches every C++ exception (none may reach the interpreter) and
// maps them to return codes: std::bad_alloc to 5, anything else to 22. A
// variable name the interpreter refuses while the entry runs fails the
// call too (22), the name told in XMLERROR. Subcommand handlers run under
// the same frame.
//
// Calls back into the interpreter (fetching a variable) answer failure in
// their return value and never throw; storage the interpreter hands back
// is released before they return. Calls in from REXX code the library
// runs are counted entries of the lock (so the network client knows when a
// wait may let other threads in: only in the outermost one).
#include "rexxhost.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "zarquil.h"

namespace zq {
namespace {

void* interpreterAllocate(size_t size) { return RexxAllocateMemory(size); }
rexx::ResultAllocator resultAllocator = interpreterAllocate;
size_t resultLimit = rexx::kLongestResult;

// Regina takes a longer string from a function and dies on it after the
// call has returned, so such a result is refused here, with a message.
bool fitsRexxString(const char* function, size_t length) {
    if (length <= resultLimit) return true;
    rxErrorFn(nullptr, "%s: a result of %zu bytes is longer than the %zu bytes a REXX string can hold\n", function,
              length, resultLimit);
    return false;
}

// The rows of one registered name: one, or two told apart by their counts.
// A count c with c - fastMin <= fastSpan fits the first row, which then
// needs no other check: one compare for most calls.
struct Forms {
    const FunctionRow* rows[2] = {nullptr, nullptr};
    unsigned long fastMin = 0;
    unsigned long fastSpan = 0;
    void setFastPath() noexcept {
        const FunctionRow* first = rows[0];
        unsigned long max = first->maxArgs == kAnyCount ? ~0ul : first->maxArgs;
        bool plain = first->required == 0;
        fastMin = plain ? first->minArgs : ~0ul;  // ~0ul: no count fits
        fastSpan = plain ? max - first->minArgs : 0;
    }
};

// Keys point at the function rows' own names, which are static.
std::unordered_map<std::string_view, Forms>& entriesByName() {
    static std::unordered_map<std::string_view, Forms> table;
    return table;
}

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

// Counts an entry running on the thread that holds the lock.
struct CountedEntry {
    CountedEntry() {
        ++libraryLock().entries;
        ++libraryLock().begun;
    }
    ~CountedEntry() {
        if (--libraryLock().entries == 0) outermostCallEnded();
    }
};

// The function whose entry runs on this thread now, for the message of a
// variable name the interpreter refuses, and whether it refused one.
struct CallNames {
    const char* function = nullptr;
    bool refused = false;
};
thread_local CallNames callNames;

// The row whose counts take `argc`, or null.
const FunctionRow* formFor(const Forms& forms, rexx::EntryCount argc) noexcept {
    for (const FunctionRow* row : forms.rows) {
        if (row && argc >= row->minArgs && argc <= row->maxArgs) return row;
    }
    return nullptr;
}

// What counts the rows take, for the refusal: "2", "1 to 3", "2 or 3".
std::string countsTaken(const Forms& forms) {
    std::string taken;
    for (const FunctionRow* row : forms.rows) {
        if (!row) continue;
        if (!taken.empty()) taken += " or ";
        taken += std::to_string(row->minArgs);
        if (row->maxArgs == kAnyCount) taken += " or more";
        else if (row->maxArgs != row->minArgs) taken += " to " + std::to_string(row->maxArgs);
    }
    return taken;
}

// The one check of the count and the omitted arguments every call gets.
__attribute__((noinline)) const FunctionRow* checkedForm(const Forms& forms, rexx::EntryCount argc,
                                                         rexx::EntryArgs argv) {
    const FunctionRow* row = formFor(forms, argc);
    const char* name = forms.rows[0]->name;
    if (!row) {
        // The interpreter passes no omitted arguments at the end, so a short
        // count names the last argument every call needs, not a number.
        std::string taken = countsTaken(forms);
        unsigned fewest = forms.rows[0]->minArgs;
        for (const FunctionRow* r : forms.rows) fewest = r && r->minArgs < fewest ? r->minArgs : fewest;
        if (argc < fewest) {
            rxErrorFn(nullptr, "%s: argument %lu is omitted, it takes %s argument%s\n", name,
                      static_cast<unsigned long>(fewest), taken.c_str(), taken == "1" ? "" : "s");
        } else {
            rxErrorFn(nullptr, "%s: %lu argument%s given, it takes %s\n", name, static_cast<unsigned long>(argc),
                      argc == 1 ? "" : "s", taken.c_str());
        }
        return nullptr;
    }
    for (unsigned i = 0, bits = row->required; bits; ++i, bits >>= 1) {
        if ((bits & 1) && !argv[i].strptr) {
            rxErrorFn(nullptr, "%s: argument %u is omitted\n", name, i + 1);
            return nullptr;
        }
    }
    return row;
}

// The entry's name for the messages of refused variable names while it
// runs; the outer entry's back after it.
struct NamedCall {
    CallNames outer;
    explicit NamedCall(const char* function) : outer(callNames) { callNames = CallNames{function, false}; }
    ~NamedCall() { callNames = outer; }
};

// A call that ended in an exception says so, under the lock that guards
// XMLERROR's text.
unsigned failedCall(const char* name, bool noMemory) noexcept {
    if (noMemory) rxErrorFn(nullptr, "%s: no memory to complete the call\n", name);
    else rxErrorFn(nullptr, "%s: the call failed inside the library\n", name);
    return noMemory ? RC_NOMEM : RC_BADCALL;
}

rexx::EntryReturn invoke(const Forms& forms, rexx::EntryCount argc, rexx::EntryArgs argv, PRXSTRING result) noexcept {
    try {
        LockGuard guard(libraryLock());
        try {
            CountedEntry counted;
            prepareThread();
            // Most calls fit their first row and have no argument that must be there.
            const FunctionRow* row = forms.rows[0];
            if (argc - forms.fastMin > forms.fastSpan) {
                row = checkedForm(forms, argc, argv);
                if (!row) return RC_BADCALL;
            }
            rexx::StackFirst<Arg, 16> args(argc);
            for (rexx::EntryCount i = 0; i < argc; ++i)
                args[i] = Arg{argv[i].strptr, argv[i].strptr ? argv[i].strlength : 0};
            Call call(row->name, argc, args.data(), result);
            NamedCall named(row->name);
            unsigned rc = row->entry(call);
            return rc == RC_OK && callNames.refused ? RC_BADCALL : rc;
        } catch (const std::bad_alloc&) {
            return failedCall(forms.rows[0]->name, true);
        } catch (...) {
            return failedCall(forms.rows[0]->name, false);
        }
    } catch (...) {
        return RC_BADCALL;  // the lock itself could not be had
    }
}

const Forms* formsCalled(rexx::EntryName name) {
    auto& table = entriesByName();
    std::string_view called = name ? std::string_view(name) : std::string_view();
    auto it = table.find(called);
    if (it == table.end()) {
        // Names are registered in upper case; fold a call made otherwise.
        char upper[64];
        if (called.size() >= sizeof upper) return nullptr;
        for (size_t i = 0; i < called.size(); ++i)
            upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(called[i])));
        it = table.find(std::string_view(upper, called.size()));
        if (it == table.end()) return nullptr;
    }
    return &it->second;
}

// The rows of a name the module exports by itself, found in the frame's.
Forms exportedForms(const char* name) {
    Forms forms;
    for (size_t i = 0; i < frameFunctions.count; ++i) {
        if (std::strcmp(frameFunctions.rows[i].name, name) == 0) forms.rows[0] = &frameFunctions.rows[i];
    }
    forms.setFastPath();
    return forms;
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

// A return code string: the text; for none, RC 0 (ooRexx makes an empty
// text the empty RC, and only a null one 0).
unsigned placeRc(PRXSTRING target, const std::string& text) {
#if defined(ZARQUIL_HOST_OOREXX)
    if (text.empty()) {
        target->strptr = nullptr;
        target->strlength = 0;
        return RC_OK;
    }
#endif
    return placeResult(target, text);
}

template <size_t Slot>
rexx::SubcomReturn ZQ_APIENTRY subcomEntry(rexx::SubcomCommand command, unsigned short* flags, PRXSTRING rcString) {
    try {
        LockGuard guard(libraryLock());
        const SubcomSlot& slot = subcomSlots[Slot];
        try {
            CountedEntry counted;
            prepareThread();
            if (!slot.handler) return RC_BADCALL;
            rexx::SubcomReply reply;
            std::string_view text = command && command->strptr
                                        ? std::string_view(command->strptr, command->strlength)
                                        : std::string_view();
            unsigned rc = slot.handler(slot.context, text, reply);
            if (rc != RC_OK) return rc;
            if (flags) *flags = reply.flags;
            return rcString ? placeRc(rcString, reply.rcText) : RC_OK;
        } catch (const std::bad_alloc&) {
            return failedCall(slot.name.c_str(), true);
        } catch (...) {
            return failedCall(slot.name.c_str(), false);
        }
    } catch (...) {
        return RC_BADCALL;
    }
}

rexx::SubcomEntry* const subcomEntries[kSubcomSlots] = {
    subcomEntry<0>, subcomEntry<1>, subcomEntry<2>, subcomEntry<3>,
    subcomEntry<4>, subcomEntry<5>, subcomEntry<6>, subcomEntry<7>,
};

}  // namespace

// ---------------------------------------------------------------------------
// Results.

unsigned Call::text(std::string_view bytes) {
    if (!fitsRexxString(name_, bytes.size())) return RC_NOMEM;
    unsigned rc = placeResult(static_cast<PRXSTRING>(result_), bytes);
    if (rc == RC_NOMEM) rxErrorFn(nullptr, "%s: no memory for a result of %zu bytes\n", name_, bytes.size());
    return rc;
}

unsigned Call::text(const xmlChar* s) { return text(sv(s)); }

unsigned Call::adopt(rexx::ResultBlock& block, size_t length) {
    if (!fitsRexxString(name_, length)) return RC_NOMEM;
    auto* target = static_cast<PRXSTRING>(result_);
    if (length <= rexx::kResultBufferSize && target->strptr) return text(std::string_view(block.data(), length));
    target->strptr = block.release();
    target->strlength = length;
    return RC_OK;
}

unsigned Call::number(long value) {
    char digits[32];
    int n = std::snprintf(digits, sizeof digits, "%ld", value);
    return text(std::string_view(digits, static_cast<size_t>(n)));
}

// ---------------------------------------------------------------------------
// Registration and the variable pool.

namespace rexx {

// One SAA function for every registered name: the interpreter passes the name
// it was called under, which picks the rows. The table is read under the
// lock: another thread's registration writes it.
EntryReturn ZQ_APIENTRY dispatch(EntryName name, EntryCount argc, EntryArgs argv, EntryName, PRXSTRING result) {
    try {
        LockGuard guard(libraryLock());
        const Forms* forms = formsCalled(name);
        return forms ? invoke(*forms, argc, argv, result) : EntryReturn(RC_BADCALL);
    } catch (...) {
        return RC_BADCALL;
    }
}

namespace {
// Changes whenever the library registers or deregisters anything, so that
// a thread that registered everything before knows to do it again.
std::atomic<unsigned> generation{1};
// Environments deregistered since they were registered: a thread that has
// them still drops them.
std::vector<std::string>& droppedEnvironments() {
    static std::vector<std::string> names;
    return names;
}

// The longest symbol the host takes, for the message.
#if defined(ZARQUIL_HOST_OOREXX)
constexpr size_t kLongestSymbol = 250;
#else
constexpr size_t kLongestSymbol = SIZE_MAX;
#endif

// A name the interpreter refused: told once per call, and the call fails.
void refusedName(std::string_view name) {
    if (!callNames.function || callNames.refused) return;
    callNames.refused = true;
    constexpr size_t kShown = 60;
    std::string shown(name.substr(0, kShown));
    const char* more = name.size() > kShown ? "..." : "";
    const char* why = name.size() > kLongestSymbol ? ", longer than a symbol may be" : "";
    rxErrorFn(nullptr, "%s: the interpreter refuses the variable name %s%s (%zu characters%s)\n", callNames.function,
              shown.c_str(), more, name.size(), why);
}
}  // namespace

void registerFunctions(const FunctionRows* const* modules, size_t count) {
    ++generation;
    auto& table = entriesByName();
    for (size_t m = 0; m < count; ++m) {
        for (size_t i = 0; i < modules[m]->count; ++i) {
            const FunctionRow& row = modules[m]->rows[i];
            Forms& forms = table[row.name];
            // A second row of a name is its other form.
            if (forms.rows[0] && forms.rows[0] != &row) forms.rows[1] = &row;
            else forms.rows[0] = &row;
            forms.setFastPath();
            RexxRegisterFunctionExe(row.name, registered(dispatch));
        }
    }
}

bool setVariables(const VarRequest* requests, size_t count) {
    if (count == 0) return true;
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
    // Some names of a batch may be no symbols (an attribute tail such as
    // DATA-X, or one too long for the host), which sets nothing for them,
    // as the reference says; a batch of which nothing is set fails.
    size_t refused = 0;
    for (size_t i = 0; i < count; ++i) {
        if (blocks[i].shvret & RXSHV_BADN) ++refused;
    }
    if (refused == count) refusedName(requests[0].name);
    return refused == 0;
}

namespace {

SubcomSlot* bindSubcom(const char* envName, SubcomHandler handler, void* context) {
    size_t free = kSubcomSlots;
    for (size_t i = 0; i < kSubcomSlots; ++i) {
        if (subcomSlots[i].name == envName) {
            free = i;
            break;
        }
        if (free == kSubcomSlots && !subcomSlots[i].handler) free = i;
    }
    if (free == kSubcomSlots) return nullptr;
    ++generation;
    auto& dropped = droppedEnvironments();
    dropped.erase(std::remove(dropped.begin(), dropped.end(), envName), dropped.end());
    subcomSlots[free].name = envName;
    subcomSlots[free].handler = handler;
    subcomSlots[free].context = context;
    return &subcomSlots[free];
}

}  // namespace

void registerSubcom(const char* envName, SubcomHandler handler, void* context) {
    SubcomSlot* slot = bindSubcom(envName, handler, context);
    if (slot) RexxRegisterSubcomExe(envName, registered(subcomEntries[slot - subcomSlots]), nullptr);
}

void registerNestedSubcom(const char* envName, SubcomHandler handler, void* context) {
    bindSubcom(envName, handler, context);
}

ResultBlock::~ResultBlock() {
    if (data_) RexxFreeMemory(data_);
}

bool ResultBlock::resize(size_t size, size_t keep) {
    auto* block = static_cast<char*>(resultAllocator(size ? size : 1));
    if (!block) return false;
    if (keep) std::memcpy(block, data_, std::min(keep, std::min(size, size_)));
    if (data_) RexxFreeMemory(data_);
    data_ = block;
    size_ = size;
    return true;
}

char* ResultBlock::release() noexcept {
    char* block = data_;
    data_ = nullptr;
    size_ = 0;
    return block;
}

ResultAllocator setResultAllocator(ResultAllocator allocator) {
    ResultAllocator old = resultAllocator;
    resultAllocator = allocator ? allocator : interpreterAllocate;
    return old;
}

size_t setResultLimit(size_t limit) {
    size_t old = resultLimit;
    resultLimit = limit;
    return old;
}

// ---------------------------------------------------------------------------
// Calling back into the interpreter.

bool fetchVariable(std::string_view name, std::string& value, bool* wasSet) noexcept {
    value.clear();
    if (wasSet) *wasSet = false;
    SHVBLOCK b;
    std::memset(&b, 0, sizeof b);
    b.shvname.strptr = const_cast<char*>(name.data() ? name.data() : "");
    b.shvname.strlength = name.size();
    b.shvnamelen = name.size();
    b.shvcode = RXSHV_SYFET;
    // No value buffer: the interpreter allocates one of the value's size.
    auto rc = RexxVariablePool(&b);
    char* storage = b.shvvalue.strptr;
    bool got = storage && rc != RXSHV_NOAVL && !(b.shvret & (RXSHV_BADN | RXSHV_MEMFL | RXSHV_BADF));
    if (got) {
        try {
            value.assign(storage, b.shvvalue.strlength);
        } catch (...) {
            got = false;
        }
    }
    if (storage) RexxFreeMemory(storage);
    if (rc != RXSHV_NOAVL && (b.shvret & RXSHV_BADN)) refusedName(name);
    if (got && wasSet) *wasSet = !(b.shvret & RXSHV_NEWV);
    return got;
}

bool InstoreProgram::hasClauses() const noexcept {
    const std::string& s = source_;
    size_t depth = 0;  // comments nest
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        bool opens = c == '/' && i + 1 < s.size() && s[i + 1] == '*';
        bool closes = c == '*' && i + 1 < s.size() && s[i + 1] == '/';
        if (depth > 0) {
            if (opens) ++depth, ++i;
            else if (closes) --depth, ++i;
        } else if (opens) {
            depth = 1;
            ++i;
        } else if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
            while (i < s.size() && s[i] != '\n') ++i;
        } else if (!std::isspace(static_cast<unsigned char>(c)) && c != ';') {
            return true;
        }
    }
    return false;
}

void deregisterSubcom(const char* envName) noexcept {
    ++generation;
    try {
        // Listed once, however often it is dropped (each XMLDROPFUNCS drops XPATH).
        auto& dropped = droppedEnvironments();
        if (std::find(dropped.begin(), dropped.end(), envName) == dropped.end()) dropped.emplace_back(envName);
    } catch (...) {
        // A thread that registered the environment before keeps it.
    }
    for (auto& slot : subcomSlots) {
        if (slot.name == envName) {
            slot.handler = nullptr;
            slot.context = nullptr;
            slot.name.clear();
        }
    }
    RexxDeregisterSubcom(envName, nullptr);
}

unsigned registrationGeneration() noexcept { return generation.load(std::memory_order_relaxed); }

void registerHere() noexcept {
    for (const auto& entry : entriesByName()) RexxRegisterFunctionExe(entry.second.rows[0]->name, registered(dispatch));
    for (size_t i = 0; i < kSubcomSlots; ++i) {
        if (subcomSlots[i].handler)
            RexxRegisterSubcomExe(subcomSlots[i].name.c_str(), registered(subcomEntries[i]), nullptr);
    }
    for (const std::string& name : droppedEnvironments()) RexxDeregisterSubcom(name.c_str(), nullptr);
}

bool functionsHere() noexcept { return RexxQueryFunction("XMLLOADFUNCS") == RXFUNC_OK; }

}  // namespace rexx
}  // namespace zq

// ---------------------------------------------------------------------------
// The two REXX functions the module exports by name.
#define ZQ_EXPORT __attribute__((visibility("default")))

namespace {

// The interpreter whose API the library's calls reach. The dynamic linker
// binds them to the first definition of each name in the process, which is
// the other interpreter's when the library is loaded into it: the library
// then refuses to load instead of calling an API it was not built for.
bool boundToHost() noexcept {
    static const bool bound = [] {
        Dl_info info{};
        if (!dladdr(reinterpret_cast<void*>(&RexxVariablePool), &info) || !info.dli_fname) return true;
        const char* file = std::strrchr(info.dli_fname, '/');
        file = file ? file + 1 : info.dli_fname;
#if defined(ZARQUIL_HOST_OOREXX)
        const char* other = "libregina.";
#else
        const char* other = "librexx.";
#endif
        if (std::strncmp(file, other, std::strlen(other)) != 0) return true;
        std::fprintf(stderr, "XMLLOADFUNCS: this libzarquil is built for %s, but the interpreter's API comes from %s\n",
                     zq::rexx::kHostName, info.dli_fname);
        return false;
    }();
    return bound;
}

}  // namespace

extern "C" ZQ_EXPORT zq::rexx::EntryReturn ZQ_APIENTRY XMLLOADFUNCS(zq::rexx::EntryName, zq::rexx::EntryCount argc,
                                                                   zq::rexx::EntryArgs argv, zq::rexx::EntryName,
                                                                   PRXSTRING result) {
    if (!boundToHost()) return zq::RC_BADCALL;
    static const zq::Forms forms = zq::exportedForms("XMLLOADFUNCS");
    return zq::invoke(forms, argc, argv, result);
}

extern "C" ZQ_EXPORT zq::rexx::EntryReturn ZQ_APIENTRY XMLVERSION(zq::rexx::EntryName, zq::rexx::EntryCount argc,
                                                                 zq::rexx::EntryArgs argv, zq::rexx::EntryName,
                                                                 PRXSTRING result) {
    static const zq::Forms forms = zq::exportedForms("XMLVERSION");
    return zq::invoke(forms, argc, argv, result);
}
