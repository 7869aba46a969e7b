// rexx.h - the interpreter layer (rexxapi.cpp), the only code that talks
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
using SubcomHandler = unsigned (*)(void* context, std::string_view command, SubcomReply& reply);
void registerSubcom(const char* envName, SubcomHandler handler, void* context);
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
// still exist) of a program started with its exit listed.
enum class ExitPoint { Start, End };
using ExitHandler = void (*)(void* context, ExitPoint point);
// Registers `handler` with `context` under `exitName`; false when the
// interpreter refuses it or every slot is taken.
bool registerExit(const char* exitName, ExitHandler handler, void* context) noexcept;
void deregisterExit(const char* exitName) noexcept;

// The initial command environment of the programs the library runs: Regina's
// ENVIRONMENT, the shell, as SYSTEM is. Not SYSTEM itself, where programs run
// by default: Regina 3.6 breaks its caller's environment when a nested
// program starts in the environment the caller is using (the caller's
// commands then fail with RC 30, and a later search for an unknown function
// reads freed memory).
constexpr const char* kNestedEnvironment = "ENVIRONMENT";

// One run of a REXX program.
struct ProgramRun {
    const char* name = "";                  // program file, found by the interpreter's own search
    const std::string_view* args = nullptr;  // a view with a null data() is an omitted argument
    size_t argCount = 0;
    const char* environment = kNestedEnvironment;  // initial command environment; null: the interpreter's
    bool asFunction = true;                 // called as a function; else as a command
    const char* exitName = nullptr;         // a registered exit to call at start and end, or null
};
struct ProgramResult {
    bool returned = false;  // the program returned a value (possibly empty)
    std::string value;
};
// Codes of a run: 0 it ran to its end; any other value is a failure. The
// interpreter's own codes (the program is missing, has a syntax error or
// stopped with an error) come back as it gave them; the layer's own are:
constexpr long kRunNoMemory = -100001;  // the layer could not prepare the call
constexpr long kRunNoClauses = -100002; // an in-store source without a single clause
constexpr long kRunNoStack = -100003;   // runs nested so deep that the thread's stack would run out
constexpr long kRunNoScratch = -100004; // no file could be made to check an in-store source's syntax
// What a layer code means, for a message (the last such failure's own
// reason for kRunNoScratch); empty for the interpreter's codes.
std::string runFailure(long rc);

// Runs the program file `run.name`. `result` is set only on 0. The result
// storage the interpreter hands back is released here.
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
};
// Runs `program` under the name `run.name` (what PARSE SOURCE shows);
// codes as for runProgram. A source without clauses is refused
// (kRunNoClauses) before the interpreter sees it; one with a syntax error
// gives the interpreter's code for it at every run, and the calling
// program goes on.
long runInstore(const ProgramRun& run, InstoreProgram& program, ProgramResult& result) noexcept;

}  // namespace rexx

}  // namespace zq
