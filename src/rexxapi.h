// rexxapi.h - the interpreter layer (rexxapi.cpp), the only code that talks
// to the SAA interface: registration, the variable pool, result blocks,
// subcommand environments, exits and running REXX programs. Nothing here
// throws into the interpreter; calls back into it answer failure in their
// return value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "call.h"

namespace zq {

// The interpreter layer: the only code that talks to the SAA interface.
namespace rexx {

// Registers every row's name; calls of any of the names reach their entry.
void registerFunctions(const FunctionRows* const* modules, size_t count);

// One request to the variable pool. Names are taken as REXX symbols.
struct VarRequest {
    enum Code : uint8_t { Set, Drop } code;
    std::string_view name;
    std::string_view value;
};
// Sends the requests in order, chained, in one variable-pool call. The
// interpreter's answers are not examined.
void setVariables(const VarRequest* requests, size_t count);

// A subcommand environment handler: gets the command and returns 0, or
// RC_NOMEM; `flags` and `rcText` are the completion flags and return code
// string the command leaves.
struct SubcomReply {
    unsigned short flags = 0;
    std::string rcText;
};
constexpr unsigned short kSubcomError = 1;    // the interpreter raises ERROR
constexpr unsigned short kSubcomFailure = 2;  // the interpreter raises FAILURE
using SubcomHandler = unsigned (*)(void* context, std::string_view command, SubcomReply& reply);
void registerSubcom(const char* envName, SubcomHandler handler, void* context);
// An environment only the threads that run nested code get (registerHere),
// not the calling one.
void registerNestedSubcom(const char* envName, SubcomHandler handler, void* context);
// The environment is gone: commands to it no longer reach its handler.
void deregisterSubcom(const char* envName) noexcept;

// Result blocks longer than the supplied buffer come from the interpreter's
// allocator. Tests replace it to see allocation failure.
using ResultAllocator = void* (*)(size_t);
ResultAllocator setResultAllocator(ResultAllocator allocator);
constexpr size_t kResultBufferSize = 256;
// The longest result the interpreter can hold; a longer one is refused
// (RC_NOMEM, with a message). Tests lower the limit to reach the edge.
constexpr size_t kLongestResult = 0x7fffffff;
size_t setResultLimit(size_t limit);

// A block from the interpreter's allocator that a text result can take over
// without a copy (Call::adopt), for a text whose length is known only once
// it has been read; freed here unless a result took it. The allocator has
// no resize, so growing is a new block and a copy.
class ResultBlock {
public:
    ResultBlock() = default;
    ~ResultBlock();
    ResultBlock(const ResultBlock&) = delete;
    ResultBlock& operator=(const ResultBlock&) = delete;
    // Makes the block `size` bytes long with its first `keep` bytes kept;
    // false when no block can be had (the old one then stays).
    bool resize(size_t size, size_t keep);
    char* data() const noexcept { return data_; }
    size_t size() const noexcept { return size_; }
    char* release() noexcept;

private:
    char* data_ = nullptr;
    size_t size_ = 0;
};

// Calling back into the interpreter. None of these throws; each answers
// its failure in its return value.

// Fetches the variable `name` of the program running now, the name read as a
// REXX symbol (any case; the tail of a compound name is substituted). True
// with the value in `value`; false, `value` empty, when the interpreter
// gives no value: no program is running, the name is refused, no memory.
// An unset variable has the value the interpreter gives it (its own name in
// upper case, for Regina); `wasSet`, when given, says whether it had one.
bool fetchVariable(std::string_view name, std::string& value, bool* wasSet = nullptr) noexcept;

// An exit handler, run at the start (before the first clause, so it may set
// the program's variables) and at the end (while the program's variables
// still exist) of a program whose run names it.
enum class ExitPoint { Start, End };
using ExitHandler = void (*)(void* context, ExitPoint point);

// The initial command environment of the programs the library runs:
// Regina's ENVIRONMENT, the shell, as SYSTEM is. Not SYSTEM itself: once a
// program on a thread has stopped with an error, Regina 3.6 fails every
// command later programs on that thread send to SYSTEM (RC 30), and
// nested code runs on threads of the library's that see every failure.
constexpr const char* kNestedEnvironment = "ENVIRONMENT";

// One run of a REXX program.
struct ProgramRun {
    const char* name = "";                  // program file, found by the interpreter's own search
    const std::string_view* args = nullptr;  // a view with a null data() is an omitted argument
    size_t argCount = 0;
    const char* environment = kNestedEnvironment;  // initial command environment; null: the interpreter's
    bool asFunction = true;                 // called as a function; else as a command
    ExitHandler exit = nullptr;             // called at the program's start and end, when given
    void* exitContext = nullptr;
};
struct ProgramResult {
    bool returned = false;  // the program returned a value (possibly empty)
    std::string value;
    // The interpreter's error message of a failed run, as it wrote it
    // ("Error 40 running ..., line 2: ..." and its detail line, when it
    // gave one); empty when the run did not stop with an error.
    std::string messages;
};
// Codes of a run: 0 it ran to its end; any other value is a failure. The
// interpreter's own codes (the program is missing, has a syntax error or
// stopped with an error) come back as it gave them; the layer's own are:
constexpr long kRunNoMemory = -100001;  // the layer could not prepare the call
constexpr long kRunNoClauses = -100002; // an in-store source without a single clause
constexpr long kRunNoStack = -100003;   // runs nested deeper than the library allows
constexpr long kRunNoScratch = -100004; // no file could be made to check an in-store source's syntax
constexpr long kRunNoThread = -100005;  // no thread could be had to run the code on
// What a layer code means, for a message (the last such failure's own
// reason for kRunNoScratch); empty for the interpreter's codes.
std::string runFailure(long rc);

// Runs the program file `run.name` on the calling thread's interpreter
// state (nested code goes through nested.h, which picks the thread).
// `result` is set only on 0, but for its messages. The result storage the
// interpreter hands back is released here.
long runProgram(const ProgramRun& run, ProgramResult& result) noexcept;

// A program kept in store: its source, and the tokenised image the
// interpreter hands back after the first run, reused by every later run
// and released with the object.
class InstoreProgram {
public:
    explicit InstoreProgram(std::string source) : source_(std::move(source)) {}
    ~InstoreProgram();
    InstoreProgram(const InstoreProgram&) = delete;
    InstoreProgram& operator=(const InstoreProgram&) = delete;
    const std::string& source() const noexcept { return source_; }
    bool tokenised() const noexcept { return image_ != nullptr; }
    // Blank, comments only, or nothing but semicolons: no clause to run.
    bool hasClauses() const noexcept;

private:
    friend long runInstore(const ProgramRun&, InstoreProgram&, ProgramResult&) noexcept;
    std::string source_;
    char* image_ = nullptr;
    size_t imageLength_ = 0;
    bool checked_ = false;  // parsed once before its first run
    long syntaxRc_ = 0;     // what that parse gave
    std::string syntaxMessages_;  // and the interpreter's message of it
};
// Runs `program` under the name `run.name` (what PARSE SOURCE shows);
// codes as for runProgram. A source without clauses is refused
// (kRunNoClauses) before the interpreter sees it; one with a syntax error
// gives the interpreter's code for it at every run, and the calling
// program goes on.
long runInstore(const ProgramRun& run, InstoreProgram& program, ProgramResult& result) noexcept;

// Each thread has registrations of its own: an interpreter state on
// another thread knows none of the caller's. Registers on the calling
// thread every function, subcommand environment and exit the library has
// registered anywhere; `generation` says which set that was.
void registerHere() noexcept;
unsigned registrationGeneration() noexcept;
// Whether the calling thread still has the library's functions (REXX code
// may have dropped one with RxFuncDrop).
bool functionsHere() noexcept;

// The calling thread's external data queue (the session queue): its lines
// taken, in order, leaving it empty; and lines added at its end, in order.
// False when the interpreter refuses (the lines not taken stay).
bool takeQueue(std::vector<std::string>& lines) noexcept;
bool giveQueue(const std::vector<std::string>& lines) noexcept;

}  // namespace rexx

}  // namespace zq
