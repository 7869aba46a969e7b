// rexxapi.h - the interpreter layer, the only code that talks to the host
// interpreter: registration, the variable pool, result blocks, subcommand
// environments, and running REXX programs for nested.cpp. Two hosts, one
// of them chosen when the library is built (ZARQUIL_HOST): Regina, through
// its SAA API, and Open Object Rexx 5, through the same classic API and,
// for the REXX code the library runs, its native API. rexxapi.cpp holds
// what both share; regina.cpp and oorexx.cpp how each runs programs.
// Nothing here throws into the interpreter; calls back into it answer
// failure in their return value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "call.h"

namespace zq {

// The interpreter layer: the only code that talks to the interpreter.
namespace rexx {

// The host the library is built for, as its messages name it.
#if defined(ZARQUIL_HOST_OOREXX)
constexpr const char* kHostName = "ooRexx";
#else
constexpr const char* kHostName = "Regina";
#endif

// Registers every row's name; calls of any of the names reach their entry.
void registerFunctions(const FunctionRows* const* modules, size_t count);

// One request to the variable pool. Names are taken as REXX symbols.
struct VarRequest {
    enum Code : uint8_t { Set, Drop } code;
    std::string_view name;
    std::string_view value;
};
// Sends the requests in order, chained, in one variable-pool call. A name
// the interpreter refuses sets nothing: one that is no symbol (an
// attribute tail such as DATA-X), or longer than the host takes (ooRexx:
// 250 characters), is passed over, as the reference says; but when every
// name of the batch is refused, a call of a REXX function that is running
// fails (error 40, whatever its entry answers) with a line in XMLERROR
// naming the function and the first name. False when any name was
// refused.
bool setVariables(const VarRequest* requests, size_t count);

// A subcommand environment handler: gets the command and returns 0, or
// RC_NOMEM; `flags` and `rcText` are the completion flags and return code
// string the command leaves (empty: RC is 0).
struct SubcomReply {
    unsigned short flags = 0;
    std::string rcText;
};
constexpr unsigned short kSubcomError = 1;    // the interpreter raises ERROR
constexpr unsigned short kSubcomFailure = 2;  // the interpreter raises FAILURE
using SubcomHandler = unsigned (*)(void* context, std::string_view command, SubcomReply& reply);
void registerSubcom(const char* envName, SubcomHandler handler, void* context);
// An environment only the threads that run nested code get, not the
// calling one (under a host whose registrations are per thread).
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
// gives no value: no program is running, the name is refused (which fails
// a running call, as setVariables does), no memory. An unset variable has the value
// the interpreter gives it (its own name in upper case); `wasSet`, when
// given, says whether it had one.
bool fetchVariable(std::string_view name, std::string& value, bool* wasSet = nullptr) noexcept;

// An exit handler, run at the start (before the first clause, so it may set
// the program's variables) and at the end (while the program's variables
// still exist) of a program whose run names it.
enum class ExitPoint { Start, End };
using ExitHandler = void (*)(void* context, ExitPoint point);

// One run of a REXX program.
struct ProgramRun {
    const char* name = "";                  // program file (as findProgram found it), or what PARSE SOURCE shows
    const std::string_view* args = nullptr;  // a view with a null data() is an omitted argument
    size_t argCount = 0;
    bool asFunction = true;                 // called as a function; else as a command (Regina)
    ExitHandler exit = nullptr;             // called at the program's start and end, when given
    void* exitContext = nullptr;
    bool exitAtEnd = true;                  // false: the exit is called at the start only
};
struct ProgramResult {
    bool returned = false;  // the program returned a value (possibly empty)
    std::string value;
    // Why a run stopped with an error, as the interpreter reported it: the
    // line and the error, the detail message where there is one ("line 2:
    // Error 40.14: SUBSTR argument 2 must be positive; found "0""); empty
    // when the run did not stop with an error.
    std::string error;
};
// Codes of a run: 0 it ran to its end; any other value is a failure. The
// interpreter's own codes (the program is missing, has a syntax error or
// stopped with an error: the REXX error number, negated) come back as it
// gave them; the layer's own are:
constexpr long kRunNotFound = -3;       // no program file of that name (the interpreters' own code)
constexpr long kRunNoMemory = -100001;  // the layer could not prepare the call
constexpr long kRunNoClauses = -100002; // an in-store source without a single clause
constexpr long kRunNoStack = -100003;   // runs nested deeper than the library allows
constexpr long kRunNoScratch = -100004; // no file could be made to check an in-store source's syntax
constexpr long kRunNoThread = -100005;  // no thread could be had to run the code on
constexpr long kRunNoInterpreter = -100006;  // the interpreter could not be started for nested code
// What a layer code means, for a message (the last such failure's own
// reason for kRunNoScratch and kRunNoInterpreter); empty for the
// interpreter's codes.
std::string runFailure(long rc);

// A program kept in store: its source, and what the interpreter made of it
// at the first run (Regina's tokenised image, ooRexx's routine), reused by
// every later run and released with the object.
class InstoreProgram {
public:
    explicit InstoreProgram(std::string source) : source_(std::move(source)) {}
    ~InstoreProgram();
    InstoreProgram(const InstoreProgram&) = delete;
    InstoreProgram& operator=(const InstoreProgram&) = delete;
    const std::string& source() const noexcept { return source_; }
    bool tokenised() const noexcept { return compiled_ != nullptr; }
    // Blank, comments only, or nothing but semicolons: no clause to run.
    bool hasClauses() const noexcept;

private:
    friend struct Kept;  // the host's part of the layer
    std::string source_;
    void* compiled_ = nullptr;
    size_t compiledLength_ = 0;
    bool checked_ = false;  // its syntax known before its first run
    long syntaxRc_ = 0;     // what that check gave
    std::string syntaxError_;  // and the interpreter's message of it
};

// Where the host's search for a program file called from the program
// running now (on this thread) finds `name`; kRunNotFound when nowhere.
// Regina: the name itself, left to its own search (REGINA_MACROS, the
// current folder, PATH). ooRexx: the caller's folder, the current folder,
// REXX_PATH and PATH, each with the caller's extension, .REX and .rex and
// none, the name as given and in lower case.
long findProgram(const char* name, std::string& found) noexcept;

// Nested code runs on threads of the library's (nested.cpp), each serving
// one run after another. What the host needs of those threads:
//
// The initial command environment of nested code. Regina: its ENVIRONMENT,
// the shell, registered on the threads by the library (as
// registerNestedSubcom) and served by it, since Regina 3.6 deletes a run's
// initial environment at the run's end unless it is a registered one (and
// once a program on a thread has stopped with an error it fails every
// command later programs there send to SYSTEM). ooRexx: null, its default.
#if defined(ZARQUIL_HOST_OOREXX)
constexpr const char* kNestedEnvironment = nullptr;
#else
constexpr const char* kNestedEnvironment = "ENVIRONMENT";
#endif

// The caller's external data queue: under Regina each thread has a session
// queue of its own, so the caller's lines move to the run's thread for the
// run and back after it, in order; ooRexx's session queue is the
// process's, and nothing moves. Called on the caller's thread: queueToRun
// before the run takes the lines into `lines`, queueFromRun after it puts
// the lines the run left there back.
void queueToRun(std::vector<std::string>& lines) noexcept;
void queueFromRun(const std::vector<std::string>& lines) noexcept;

// What the interpreter keeps of a run on its thread until the thread ends
// (Regina 3.6: some 24 bytes a run and 40 an argument, and the argument's
// text; ooRexx: nothing), so that a thread that has kept too much can be
// replaced.
size_t keptByRun(const ProgramRun& run) noexcept;

// One run handed to a serving thread: `program` null runs the file
// run->name. `queue` holds the caller's lines (queueToRun) and, after the
// run, the lines it left.
struct NestedRun {
    const ProgramRun* run;
    InstoreProgram* program;
    ProgramResult* result;
    std::vector<std::string>* queue;
    long rc;
};
// What a serving thread serves: next() waits for a run and gives it, or
// null when the thread is to end; done() is called with each run's code
// and result in place.
class RunSource {
public:
    virtual NestedRun* next() noexcept = 0;
    virtual void done(NestedRun& run) noexcept = 0;

protected:
    ~RunSource() = default;
};
// Serves `source` on the calling thread until next() gives null. Every
// function, environment and exit the library registers reaches the runs.
void serveRuns(RunSource& source) noexcept;

}  // namespace rexx

}  // namespace zq
