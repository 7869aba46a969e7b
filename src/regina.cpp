// regina.cpp - the interpreter layer's part for Regina: how REXX code the
// library runs is run (RexxStart, on the threads nested.cpp serves runs on).
//
// A program runs on the calling thread's interpreter state; nested.cpp
// gives each depth of nesting a thread of its own, since RexxStart on the
// thread of a running program overwrites that program's state. Each thread
// has registrations of its own: before a run the thread registers what the
// library registered anywhere (again whenever that changed or the code it
// ran dropped the functions), and each has its own session queue, to which
// the caller's lines move for the run. The interpreter's error message of
// a failed run is kept for the caller (it writes it through the exit's
// trace output, and still writes it itself). A program kept in store is
// parsed once as a file before its first run, so that a syntax error in it
// is a code and not the end of the calling program.
#include "rexxhost.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "zarquil.h"

namespace zq {
namespace rexx {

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
    std::string messages;  // the interpreter's error message, as it wrote it
};
thread_local RunHooks* hooksHere = nullptr;
thread_local bool exitHere = false;

// Error messages are short; a program that traces heavily writes much
// more through the same channel, none of which is kept.
constexpr size_t kKeptMessage = 4096;

void keepMessage(std::string& messages, const RXSTRING& line) {
    if (!line.strptr) return;
    std::string_view text(line.strptr, line.strlength);
    if (text.substr(0, 6) != "Error " || messages.size() + text.size() >= kKeptMessage) return;
    messages.append(text);
    messages += '\n';
}

LONG APIENTRY layerExit(LONG function, LONG subfunction, PEXIT parameters) {
    RunHooks* hooks = hooksHere;
    if (!hooks) return RXEXIT_NOT_HANDLED;
    try {
        if (function == RXSIO) {
            if (subfunction == RXSIOTRC && parameters)
                keepMessage(hooks->messages, reinterpret_cast<RXSIOTRC_PARM*>(parameters)->rxsio_string);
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
                if (run.exitAtEnd) exits[n++] = RXSYSEXIT{const_cast<char*>(kLayerExit), RXTER};
            }
        }
        exits[n] = RXSYSEXIT{nullptr, RXENDLST};
        result.strptr = buffer;
        result.strlength = sizeof buffer;
    }

    long start(const ProgramRun& run, ProgramResult& out, PRXSTRING instore) {
        SHORT programRc = 0;
        out.error.clear();
        RunHooks hooks{&run, std::string()};
        RunHooks* outer = hooksHere;
        hooksHere = &hooks;
        APIRET rc = RexxStart(static_cast<LONG>(run.argCount), run.argCount ? args.data() : nullptr, run.name,
                              instore, kNestedEnvironment, run.asFunction ? RXFUNCTION : RXCOMMAND,
                              hooked ? exits : nullptr, &programRc, &result);
        hooksHere = outer;
        long code = static_cast<long>(static_cast<LONG>(rc));
        if (code != 0) {
            try {
                out.error = toldError(hooks.messages);
            } catch (...) {
            }
        }
        return code;
    }

    // Takes the value and releases storage the interpreter handed back.
    long finish(long rc, ProgramResult& out) {
        char* storage = result.strptr != buffer ? result.strptr : nullptr;
        long answer = rc;
        if (rc == 0) {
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

InstoreProgram::~InstoreProgram() {
    if (compiled_) RexxFreeMemory(compiled_);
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

long parseFile(const std::string& path, std::string& error) noexcept {
    ProgramRun check;
    check.name = path.c_str();
    check.asFunction = false;
    ProgramResult outcome;
    long rc = runProgram(check, outcome);
    error.swap(outcome.error);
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

// What the layer keeps in a program kept in store: its tokenised image,
// and what the check of its syntax gave.
struct Kept {
    static long run(const ProgramRun& run, InstoreProgram& program, ProgramResult& result) noexcept {
        // The interpreter crashes on a source with nothing to run.
        if (!program.hasClauses()) return kRunNoClauses;
        if (!program.tokenised()) {
            if (!program.checked_) {
                program.syntaxRc_ = checkSyntax(program.source_, program.syntaxError_);
                // A check that could not be made is made again at the next run.
                program.checked_ = program.syntaxRc_ != kRunNoMemory && program.syntaxRc_ != kRunNoScratch;
            }
            if (program.syntaxRc_ != 0) {
                try {
                    result.error = program.syntaxError_;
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
            instore[1].strptr = static_cast<char*>(program.compiled_);
            instore[1].strlength = program.compiledLength_;
            long rc = call.start(run, result, instore);
            // The image made by the first run (or a new one) is ours to keep.
            // Runs of the program nested in this one have ended by now, and
            // one may have kept an image of its own: the last one kept goes.
            if (instore[1].strptr != program.compiled_) {
                if (program.compiled_) RexxFreeMemory(program.compiled_);
                program.compiled_ = instore[1].strptr;
            }
            program.compiledLength_ = program.compiled_ ? instore[1].strlength : 0;
            return call.finish(rc, result);
        } catch (...) {
            return kRunNoMemory;
        }
    }
};

long runInstore(const ProgramRun& run, InstoreProgram& program, ProgramResult& result) noexcept {
    return Kept::run(run, program, result);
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

namespace {

// "Error 40 running "name", line 2: Incorrect call to routine": the line
// and the text after the colon; false for any other form.
bool mainMessage(std::string_view line, std::string& lineNumber, std::string& text) {
    size_t colon = line.rfind("\": ");
    size_t at = line.rfind("\", line ");
    if (at != std::string_view::npos && (colon == std::string_view::npos || at > colon)) {
        size_t number = at + 8;
        size_t end = line.find(": ", number);
        if (end == std::string_view::npos) return false;
        lineNumber.assign(line.substr(number, end - number));
        text.assign(line.substr(end + 2));
        return true;
    }
    if (colon == std::string_view::npos) return false;
    text.assign(line.substr(colon + 3));
    return true;
}

}  // namespace

std::string toldError(const std::string& messages) {
    if (messages.empty()) return std::string();
    // The interpreter's message names the file it read, which for code
    // kept in store is a scratch file: only the line and the error are
    // told, the detail line in place of the general one when there is one.
    std::string_view all(messages);
    size_t end = all.find('\n');
    std::string_view first = all.substr(0, end);
    std::string_view detail = end == std::string_view::npos ? std::string_view() : all.substr(end + 1);
    detail = detail.substr(0, detail.find('\n'));
    std::string lineNumber, text;
    if (!mainMessage(first, lineNumber, text)) return std::string(first);
    std::string told = lineNumber.empty() ? std::string() : "line " + lineNumber + ": ";
    size_t number = first.find(' ', 6);
    if (!detail.empty()) told.append(detail);
    else told += std::string(first.substr(0, number)) + ": " + text;
    return told;
}

namespace {

// Each thread has a session queue of its own.
char sessionQueue[] = "SESSION";

// The calling thread's queue: its lines taken, in order, leaving it empty;
// and lines added at its end, in order. False when the interpreter refuses
// (the lines not taken stay).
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

// Regina puts the environment variables REXX code sets into the process's
// environment from its thread's own storage, which it frees when the
// thread ends: before a serving thread ends, every variable is set again,
// so that the C library holds a copy of its own. Only existing variables
// are replaced, so the environment's array is never moved under a reader.
void keepEnvironment() {
    std::vector<std::string> entries;
    try {
        for (char** entry = environ; entry && *entry; ++entry) entries.emplace_back(*entry);
    } catch (...) {
        return;
    }
    for (const std::string& entry : entries) {
        size_t equals = entry.find('=');
        if (equals == std::string::npos || equals == 0) continue;
        setenv(entry.substr(0, equals).c_str(), entry.c_str() + equals + 1, 1);
    }
}

}  // namespace

void queueToRun(std::vector<std::string>& lines) noexcept { takeQueue(lines); }

void queueFromRun(const std::vector<std::string>& lines) noexcept { giveQueue(lines); }

size_t keptByRun(const ProgramRun& run) noexcept {
    size_t kept = 24;
    for (size_t i = 0; i < run.argCount; ++i) kept += 40 + run.args[i].size();
    return kept;
}

long findProgram(const char* name, std::string& found) noexcept {
    try {
        found.assign(name ? name : "");
        return 0;
    } catch (...) {
        return kRunNoMemory;
    }
}

void serveRuns(RunSource& source) noexcept {
    unsigned generation = 0;  // of the registrations made on this thread
    while (NestedRun* nested = source.next()) {
        unsigned now = registrationGeneration();
        if (now != generation || !functionsHere()) {
            registerHere();
            generation = now;
        }
        giveQueue(*nested->queue);
        nested->queue->clear();
        nested->rc = nested->program ? runInstore(*nested->run, *nested->program, *nested->result)
                                     : runProgram(*nested->run, *nested->result);
        takeQueue(*nested->queue);
        source.done(*nested);
    }
    keepEnvironment();
}

}  // namespace rexx
}  // namespace zq
