// rexxapi.cpp - the interpreter layer: the only file that speaks the SAA API.
//
// Everything the library needs of the interpreter passes through here:
// function and subcommand registration, the variable pool, and the allocator
// for result blocks. Another SAA interpreter drops in by replacing this file.
//
// Contract: an entry runs inside `invoke`, which takes the library's lock,
// prepares the calling thread, refuses a call whose count or omitted
// arguments its function row does not take (saying why in XMLERROR; a name
// with two rows runs the one whose counts fit), converts the argument
// array, catches every
// C++ exception (none may reach the interpreter) and maps them to return
// codes: std::bad_alloc to 5, anything else to 22. Subcommand handlers run
// under the same frame.
//
// Calls back into the interpreter (fetching a variable, running a program
// by name or from a kept tokenised image, exits, the queue) answer failure
// in their return value and never throw; storage the interpreter hands
// back is released before they return. A program runs on the calling
// thread's interpreter state: nested code is started on a thread of its
// own by nested.cpp, which registers everything the library registered
// there first (registerHere). Calls in from the program it runs are
// counted entries of the lock (so the network client knows when a wait may
// let other threads in: only in the outermost one). A program kept in
// store is parsed once as a file before its first run, so that a syntax
// error in it is a code and not the end of the calling program; the
// interpreter's error message of a failed run is kept for the caller.
#define INCL_RXSHV
#define INCL_RXSUBCOM
#define INCL_RXFUNC
#define INCL_RXSYSEXIT
#define INCL_RXQUEUE
#include <rexxsaa.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cerrno>
#include <sys/mman.h>
#include <unistd.h>
#include <cstdint>
#include <pthread.h>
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

// Counts an entry running on the thread that holds the lock.
struct EntryCount {
    EntryCount() { ++libraryLock().entries; }
    ~EntryCount() {
        if (--libraryLock().entries == 0) outermostCallEnded();
    }
};

// The row whose counts take `argc`, or null.
const FunctionRow* formFor(const Forms& forms, ULONG argc) noexcept {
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
__attribute__((noinline)) const FunctionRow* checkedForm(const Forms& forms, ULONG argc, PRXSTRING argv) {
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

// A call that ended in an exception says so, under the lock that guards
// XMLERROR's text.
unsigned failedCall(const char* name, bool noMemory) noexcept {
    if (noMemory) rxErrorFn(nullptr, "%s: no memory to complete the call\n", name);
    else rxErrorFn(nullptr, "%s: the call failed inside the library\n", name);
    return noMemory ? RC_NOMEM : RC_BADCALL;
}

APIRET invoke(const Forms& forms, ULONG argc, PRXSTRING argv, PRXSTRING result) noexcept {
    try {
        LockGuard guard(libraryLock());
        try {
            EntryCount counted;
            prepareThread();
            // Most calls fit their first row and have no argument that must be there.
            const FunctionRow* row = forms.rows[0];
            if (argc - forms.fastMin > forms.fastSpan) {
                row = checkedForm(forms, argc, argv);
                if (!row) return RC_BADCALL;
            }
            StackFirst<Arg, 16> args(argc);
            for (ULONG i = 0; i < argc; ++i) args[i] = Arg{argv[i].strptr, argv[i].strptr ? argv[i].strlength : 0};
            Call call(row->name, argc, args.data(), result);
            return row->entry(call);
        } catch (const std::bad_alloc&) {
            return failedCall(forms.rows[0]->name, true);
        } catch (...) {
            return failedCall(forms.rows[0]->name, false);
        }
    } catch (...) {
        return RC_BADCALL;  // the lock itself could not be had
    }
}

const Forms* formsCalled(PCSZ name) {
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

// One SAA function for every registered name: the interpreter passes the name
// it was called under, which picks the rows. The table is read under the
// lock: another thread's registration writes it.
APIRET APIENTRY dispatch(PCSZ name, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING result) {
    try {
        LockGuard guard(libraryLock());
        const Forms* forms = formsCalled(name);
        return forms ? invoke(*forms, argc, argv, result) : APIRET(RC_BADCALL);
    } catch (...) {
        return RC_BADCALL;
    }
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

template <size_t Slot>
APIRET APIENTRY subcomEntry(PRXSTRING command, PUSHORT flags, PRXSTRING rcString) {
    try {
        LockGuard guard(libraryLock());
        const SubcomSlot& slot = subcomSlots[Slot];
        try {
            EntryCount counted;
            prepareThread();
            if (!slot.handler) return RC_BADCALL;
            rexx::SubcomReply reply;
            std::string_view text = command && command->strptr
                                        ? std::string_view(command->strptr, command->strlength)
                                        : std::string_view();
            unsigned rc = slot.handler(slot.context, text, reply);
            if (rc != RC_OK) return rc;
            if (flags) *flags = reply.flags;
            return rcString ? placeResult(rcString, reply.rcText) : RC_OK;
        } catch (const std::bad_alloc&) {
            return failedCall(slot.name.c_str(), true);
        } catch (...) {
            return failedCall(slot.name.c_str(), false);
        }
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
            RexxRegisterFunctionExe(row.name, dispatch);
        }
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
    if (slot) RexxRegisterSubcomExe(envName, subcomEntries[slot - subcomSlots], nullptr);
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
    APIRET rc = RexxVariablePool(&b);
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
    if (got && wasSet) *wasSet = !(b.shvret & RXSHV_NEWV);
    return got;
}

namespace {

// The layer's one exit, registered on every thread that runs programs: at
// a run's start and end it calls the run's own handler, and it keeps the
// interpreter's error message of the run (the interpreter writes it
// through the exit's trace output, and still writes it itself). Each
// thread runs one program at a time through here, but a run may start
// another on the same thread: each run's hooks stand for as long as it
// runs and the outer ones come back.
constexpr const char* kLayerExit = "ZARQUILRUN";

struct RunHooks {
    const ProgramRun* run;
    ProgramResult* result;
};
thread_local RunHooks* hooksHere = nullptr;
thread_local bool exitHere = false;

// Error messages are short; a program that traces heavily writes much
// more through the same channel, none of which is kept.
constexpr size_t kKeptMessage = 4096;

void keepMessage(ProgramResult& result, const RXSTRING& line) {
    if (!line.strptr) return;
    std::string_view text(line.strptr, line.strlength);
    if (text.substr(0, 6) != "Error " || result.messages.size() + text.size() >= kKeptMessage) return;
    result.messages.append(text);
    result.messages += '\n';
}

LONG APIENTRY layerExit(LONG function, LONG subfunction, PEXIT parameters) {
    RunHooks* hooks = hooksHere;
    if (!hooks) return RXEXIT_NOT_HANDLED;
    try {
        if (function == RXSIO) {
            if (subfunction == RXSIOTRC && parameters)
                keepMessage(*hooks->result, reinterpret_cast<RXSIOTRC_PARM*>(parameters)->rxsio_string);
            return RXEXIT_NOT_HANDLED;
        }
        if ((function == RXINI || function == RXTER) && hooks->run->exit) {
            hooks->run->exit(hooks->run->exitContext, function == RXINI ? ExitPoint::Start : ExitPoint::End);
            return RXEXIT_HANDLED;
        }
    } catch (...) {
        // Nothing may escape into the interpreter.
    }
    return RXEXIT_NOT_HANDLED;
}

bool layerExitHere() noexcept {
    if (exitHere) return true;
    APIRET rc = RexxRegisterExitExe(kLayerExit, layerExit, nullptr);
    exitHere = rc == RXEXIT_OK || rc == RXEXIT_NOTREG || rc == RXEXIT_DUP;
    return exitHere;
}

// A run's arguments, exits and result in the interpreter's own form.
struct Prepared {
    StackFirst<RXSTRING, 16> args;
    RXSYSEXIT exits[4];
    char buffer[kResultBufferSize];
    RXSTRING result;
    bool hooked;

    explicit Prepared(const ProgramRun& run) : args(run.argCount), hooked(layerExitHere()) {
        for (size_t i = 0; i < run.argCount; ++i) {
            const std::string_view& a = run.args[i];
            args[i].strptr = const_cast<char*>(a.data());
            args[i].strlength = a.data() ? a.size() : 0;
        }
        size_t n = 0;
        if (hooked) {
            exits[n++] = RXSYSEXIT{const_cast<char*>(kLayerExit), RXSIO};
            if (run.exit) {
                exits[n++] = RXSYSEXIT{const_cast<char*>(kLayerExit), RXINI};
                exits[n++] = RXSYSEXIT{const_cast<char*>(kLayerExit), RXTER};
            }
        }
        exits[n] = RXSYSEXIT{nullptr, RXENDLST};
        result.strptr = buffer;
        result.strlength = sizeof buffer;
    }

    long start(const ProgramRun& run, ProgramResult& out, PRXSTRING instore) {
        SHORT programRc = 0;
        out.messages.clear();
        RunHooks hooks{&run, &out};
        RunHooks* outer = hooksHere;
        hooksHere = &hooks;
        APIRET rc = RexxStart(static_cast<LONG>(run.argCount), run.argCount ? args.data() : nullptr, run.name,
                              instore, run.environment, run.asFunction ? RXFUNCTION : RXCOMMAND,
                              hooked ? exits : nullptr, &programRc, &result);
        hooksHere = outer;
        return static_cast<long>(static_cast<LONG>(rc));
    }

    // Takes the value and releases storage the interpreter handed back.
    long finish(long rc, ProgramResult& out) {
        char* storage = result.strptr != buffer ? result.strptr : nullptr;
        long answer = rc;
        if (rc == 0) {
            out.messages.clear();
            out.returned = result.strptr != nullptr;
            try {
                if (result.strptr) out.value.assign(result.strptr, result.strlength);
                else out.value.clear();
            } catch (...) {
                answer = kRunNoMemory;
            }
        }
        if (storage) RexxFreeMemory(storage);
        return answer;
    }
};

}  // namespace

long runProgram(const ProgramRun& run, ProgramResult& result) noexcept {
    try {
        Prepared call(run);
        return call.finish(call.start(run, result, nullptr), result);
    } catch (...) {
        return kRunNoMemory;
    }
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

InstoreProgram::~InstoreProgram() {
    if (image_) RexxFreeMemory(image_);
}

namespace {

// A syntax error met while the interpreter tokenises an in-store program
// ends the REXX program that called the library, at the caller's line;
// the same error in a program file comes back as a code. So the source is
// parsed once as a file whose first clause is EXIT (the interpreter parses
// a whole file before it runs any of it): on the same line, so the error
// carries the source's own line number. Nothing of the source runs.
//
// The file needs no folder: an anonymous in-memory file, opened by the
// interpreter through /proc/self/fd. Only where that cannot be had is it
// a real file, in TMPDIR or /tmp; when neither serves either, the reason
// is kept for the message of the failed run.
std::string& scratchProblem() {
    static std::string reason;
    return reason;
}

bool writeAll(int fd, const std::string& text) noexcept {
    const char* at = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = write(fd, at, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

long parseFile(const std::string& path, std::string& messages) noexcept {
    ProgramRun check;
    check.name = path.c_str();
    check.asFunction = false;
    ProgramResult outcome;
    long rc = runProgram(check, outcome);
    messages.swap(outcome.messages);
    return rc;
}

// The check in an anonymous file; false when none could be made.
bool checkInMemory(const std::string& text, long& rc, std::string& messages, std::string& problem) {
    int fd = memfd_create("REXX source", MFD_CLOEXEC);
    if (fd < 0) {
        problem = std::string("no in-memory file: ") + std::strerror(errno);
        return false;
    }
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    bool usable = writeAll(fd, text) && access(path.c_str(), R_OK) == 0;
    if (usable) rc = parseFile(path, messages);
    else problem = std::string("no in-memory file through /proc: ") + std::strerror(errno);
    close(fd);
    return usable;
}

// The check in a temporary file of `dir`; false when none could be made.
bool checkInFolder(const std::string& dir, const std::string& text, long& rc, std::string& messages,
                   std::string& problem) {
    std::string path = dir + "/zqcheckXXXXXX";
    int fd = mkstemp(path.data());
    if (fd < 0) {
        problem += "; no file in " + dir + ": " + std::strerror(errno);
        return false;
    }
    bool written = writeAll(fd, text);
    int error = errno;
    close(fd);
    if (written) rc = parseFile(path, messages);
    else problem += "; cannot write " + path + ": " + std::strerror(error);
    unlink(path.c_str());
    return written;
}

long checkSyntax(const std::string& source, std::string& messages) noexcept {
    try {
        std::string text = "exit;" + source + "\n";
        long rc = kRunNoScratch;
        std::string problem;
        if (checkInMemory(text, rc, messages, problem)) return rc;
        const char* tmpdir = std::getenv("TMPDIR");
        if (tmpdir && *tmpdir && checkInFolder(tmpdir, text, rc, messages, problem)) return rc;
        if ((!tmpdir || std::strcmp(tmpdir, "/tmp") != 0) && checkInFolder("/tmp", text, rc, messages, problem))
            return rc;
        scratchProblem() = "no file for the syntax check of REXX code (" + problem + ")";
        return kRunNoScratch;
    } catch (...) {
        return kRunNoMemory;
    }
}

}  // namespace

long runInstore(const ProgramRun& run, InstoreProgram& program, ProgramResult& result) noexcept {
    // The interpreter crashes on a source with nothing to run.
    if (!program.hasClauses()) return kRunNoClauses;
    if (!program.tokenised()) {
        if (!program.checked_) {
            program.syntaxRc_ = checkSyntax(program.source_, program.syntaxMessages_);
            // A check that could not be made is made again at the next run.
            program.checked_ = program.syntaxRc_ != kRunNoMemory && program.syntaxRc_ != kRunNoScratch;
        }
        if (program.syntaxRc_ != 0) {
            try {
                result.messages = program.syntaxMessages_;
            } catch (...) {
            }
            return program.syntaxRc_;
        }
    }
    try {
        Prepared call(run);
        RXSTRING instore[2];
        instore[0].strptr = const_cast<char*>(program.source_.data());
        instore[0].strlength = program.source_.size();
        instore[1].strptr = program.image_;
        instore[1].strlength = program.imageLength_;
        long rc = call.start(run, result, instore);
        // The image made by the first run (or a new one) is ours to keep.
        if (instore[1].strptr != program.image_) {
            if (program.image_) RexxFreeMemory(program.image_);
            program.image_ = instore[1].strptr;
        }
        program.imageLength_ = program.image_ ? instore[1].strlength : 0;
        return call.finish(rc, result);
    } catch (...) {
        return kRunNoMemory;
    }
}

std::string runFailure(long rc) {
    switch (rc) {
        case kRunNoMemory: return "no memory to start the REXX code";
        case kRunNoStack: return "REXX runs nested too deep";
        case kRunNoThread: return "no thread to run the REXX code on";
        case kRunNoScratch: return scratchProblem();
        default: return std::string();
    }
}

void deregisterSubcom(const char* envName) noexcept {
    ++generation;
    try {
        droppedEnvironments().emplace_back(envName);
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
    for (const auto& entry : entriesByName()) RexxRegisterFunctionExe(entry.second.rows[0]->name, dispatch);
    for (size_t i = 0; i < kSubcomSlots; ++i) {
        if (subcomSlots[i].handler) RexxRegisterSubcomExe(subcomSlots[i].name.c_str(), subcomEntries[i], nullptr);
    }
    for (const std::string& name : droppedEnvironments()) RexxDeregisterSubcom(name.c_str(), nullptr);
    layerExitHere();
}

bool functionsHere() noexcept { return RexxQueryFunction("XMLLOADFUNCS") == RXFUNC_OK; }

namespace {
char sessionQueue[] = "SESSION";
}

bool takeQueue(std::vector<std::string>& lines) noexcept {
    ULONG count = 0;
    if (RexxQueryQueue(sessionQueue, &count) != RXQUEUE_OK) return false;
    if (count == 0) return true;
    try {
        lines.reserve(lines.size() + count);
        for (ULONG i = 0; i < count; ++i) {
            RXSTRING line{0, nullptr};
            if (RexxPullQueue(sessionQueue, &line, nullptr, RXQUEUE_NOWAIT) != RXQUEUE_OK) return false;
            struct Freed {
                char* block;
                ~Freed() {
                    if (block) RexxFreeMemory(block);
                }
            } freed{line.strptr};
            lines.emplace_back(line.strptr ? line.strptr : "", line.strptr ? line.strlength : 0);
        }
    } catch (...) {
        return false;
    }
    return true;
}

bool giveQueue(const std::vector<std::string>& lines) noexcept {
    for (const std::string& text : lines) {
        RXSTRING line{text.size(), const_cast<char*>(text.data())};
        if (RexxAddQueue(sessionQueue, &line, RXQUEUE_FIFO) != RXQUEUE_OK) return false;
    }
    return true;
}

}  // namespace rexx
}  // namespace zq

// ---------------------------------------------------------------------------
// The two REXX functions the module exports by name.
#define ZQ_EXPORT __attribute__((visibility("default")))

extern "C" ZQ_EXPORT APIRET APIENTRY XMLLOADFUNCS(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING result) {
    static const zq::Forms forms = zq::exportedForms("XMLLOADFUNCS");
    return zq::invoke(forms, argc, argv, result);
}

extern "C" ZQ_EXPORT APIRET APIENTRY XMLVERSION(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING result) {
    static const zq::Forms forms = zq::exportedForms("XMLVERSION");
    return zq::invoke(forms, argc, argv, result);
}
