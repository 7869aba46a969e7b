// oorexx.cpp - the interpreter layer's part for Open Object Rexx 5: how REXX
// code the library runs is run, through ooRexx's native API.
//
// The code runs in an interpreter instance of the library's own, made at
// the first run and kept for the process: the caller's instance (its PARSE
// SOURCE, streams, .local, conditions) is never touched; the session queue,
// the environment variables and the current folder are the process's.
// Each program text becomes a routine once (kept in its InstoreProgram, or
// for a program file in a table by the file's identity) and every run is a
// call of that routine.
//
// The threads nested.cpp serves runs on each join the instance once and stay
// inside a small REXX loop (kServingLoop): it takes a run from the library
// (ZQNEXT, which waits for it), calls the run's routine, and gives the
// outcome back with the next take; an error in the code is trapped by the
// loop and given back through ZQFAILED. A call from REXX code costs a
// fraction of a call from C, which sets up the whole thread each time (and
// on the main thread reads the process's memory map to find the stack).
// Each call is made from a method of its own, so that the code's streams
// are its own: a routine shares the streams of the REXX code that calls it,
// a method has its own.
//
// ooRexx looks every call of a function registered the classic way
// (RxFuncAdd, XMLLOADFUNCS) up in its daemon's macrospace first, a round
// trip to another process at each call; a routine of a package the
// calling code requires is found once. So the library is an ooRexx
// package as well (RexxGetPackage): a program that says ::REQUIRES
// 'zarquil' LIBRARY has every function as a routine of its package (and
// calls XMLLOADFUNCS as any program does). The routines the library makes
// of REXX code have the same functions added to their packages.
//
// The routines are kept in a table of the instance's: ooRexx 5.3 never
// releases an object given to RequestGlobalReference.
//
// The instance's exits set the variables of a run that asks for them
// before its first clause (RXINI) and read them at its end (RXTER). The
// first RXINI after a run is handed out is the run's own; an RXTER is the
// run's when the code ending has the context that RXINI had (REXX programs
// the code calls have exits of their own).
//
// Nothing here lets a C++ exception into the interpreter.
#include "rexxhost.h"

#include <oorexxapi.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "zarquil.h"

namespace zq {
namespace rexx {

// What the layer keeps in a program kept in store: its routine (kept in the
// instance's table), or what making it gave.
struct Kept {
    static RexxObjectPtr routine(const InstoreProgram& program) {
        return static_cast<RexxObjectPtr>(program.compiled_);
    }
    static void keep(InstoreProgram& program, RexxObjectPtr routine) { program.compiled_ = routine; }
    static bool failed(const InstoreProgram& program, long& rc, std::string& error) {
        if (!program.checked_ || program.syntaxRc_ == 0) return false;
        rc = program.syntaxRc_;
        error = program.syntaxError_;
        return true;
    }
    static void fail(InstoreProgram& program, long rc, const std::string& error) {
        program.checked_ = true;
        program.syntaxRc_ = rc;
        program.syntaxError_ = error;
    }
    static const std::string& source(const InstoreProgram& program) { return program.source_; }
};

namespace {

// ---------------------------------------------------------------------------
// The library's functions as routines of a package: one row per name, each
// the library's one entry, but for the two the library exports by name,
// which answer before XMLLOADFUNCS has registered anything.
std::vector<RexxRoutineEntry>& functionRoutines() {
    static std::vector<RexxRoutineEntry> rows;
    static std::once_flag made;
    std::call_once(made, [] {
        size_t count = 0;
        const FunctionRows* const* modules = functionModules(count);
        std::vector<std::string_view> seen;
        for (size_t m = 0; m < count; ++m) {
            for (size_t i = 0; i < modules[m]->count; ++i) {
                const char* name = modules[m]->rows[i].name;
                if (std::find(seen.begin(), seen.end(), name) != seen.end()) continue;  // a second form
                seen.emplace_back(name);
                void* entry = reinterpret_cast<void*>(&dispatch);
                if (std::strcmp(name, "XMLLOADFUNCS") == 0) entry = reinterpret_cast<void*>(&XMLLOADFUNCS);
                if (std::strcmp(name, "XMLVERSION") == 0) entry = reinterpret_cast<void*>(&XMLVERSION);
                rows.push_back(RexxRoutineEntry{ROUTINE_CLASSIC_STYLE, 0, name, entry, 0, 0});
            }
        }
        rows.push_back(RexxRoutineEntry{0, 0, nullptr, nullptr, 0, 0});
    });
    return rows;
}

// What a program's ::REQUIRES 'zarquil' LIBRARY loads, and what the
// routines of REXX code the library runs get (a package registered in the
// library's instance under this name).
constexpr const char* kFunctionsPackage = "ZARQUIL-FUNCTIONS";
RexxPackageEntry functionsPackage = {
    STANDARD_PACKAGE_HEADER REXX_INTERPRETER_5_0_0, "ZARQUIL", ZARQUIL_VERSION, nullptr, nullptr, nullptr, nullptr,
};

// ---------------------------------------------------------------------------
// The instance and the threads that serve runs in it.

// The loop of a serving thread. ZQNEXT gives [routine, arguments], or .nil
// when the thread is to end; a run's outcome goes back with the next take.
constexpr char kServingLoop[] = R"(/* the library's nested REXX code, one run after another */
  run = zqnext()
ready:
  signal on syntax name failed
  do while run \== .nil
    run = .zqrun~run(run)
  end
  return
failed:
  run = zqfailed(condition('O'))
  signal ready

::class zqrun
::method run class
  use arg run
  run[1]~callWith(run[2])
  if var('RESULT') then return zqnext(result)
  return zqnext()

::requires 'ZARQUIL-NESTED' library
)";

// What a serving thread is doing.
struct Serving {
    explicit Serving(RunSource& from) : source(&from) {}
    RunSource* source;
    NestedRun* current = nullptr;  // the run handed out, until its outcome is in
    RexxObjectPtr code = nullptr;     // the current run's context (RXINI's caller), when its exit reads back
    bool started = false;          // the current run's RXINI seen
    bool ended = false;            // the source has no more runs
    unsigned long taken = 0;       // runs handed out
    // What take() hands out, made once and filled anew for each run (each
    // kept in the instance's table for the thread's life): [routine,
    // arguments], and an argument array for each count of arguments.
    RexxArrayObject pair = nullptr;
    std::vector<RexxArrayObject> argumentArrays;
};
thread_local Serving* serving = nullptr;

// A package that has the library's functions, added to the package of each
// routine made of REXX code, and the table that keeps those routines (both
// global references of the instance's, for good).
RexxObjectPtr functionsPackageObject = nullptr;
RexxObjectPtr keptRoutines = nullptr;

void release(RexxCallContext* context, RexxObjectPtr routine) {
    context->SendMessage1(keptRoutines, "REMOVE", routine);
    if (context->CheckCondition()) context->ClearCondition();
}

// Routines whose programs are gone: released by the next serving thread
// that takes a run (the table is the instance's, used on its threads).
std::mutex droppedMutex;
std::vector<RexxObjectPtr> droppedRoutines;
std::atomic<bool> anyDropped{false};  // looked at before the mutex is taken

void releaseDropped(RexxCallContext* context) {
    if (!anyDropped.load(std::memory_order_acquire)) return;
    anyDropped.store(false, std::memory_order_relaxed);
    std::vector<RexxObjectPtr> routines;
    {
        std::lock_guard<std::mutex> guard(droppedMutex);
        routines.swap(droppedRoutines);
    }
    for (RexxObjectPtr routine : routines) release(context, routine);
}

// A condition of a failed run as the library tells it, and its code: the
// REXX error number, negated.
long told(RexxThreadContext* context, RexxDirectoryObject condition, std::string& error) {
    RexxCondition decoded{};
    context->DecodeConditionInfo(condition, &decoded);
    auto text = [context](RexxStringObject s) {
        return s ? std::string(context->StringData(s), context->StringLength(s)) : std::string();
    };
    std::string message = text(decoded.message);
    std::string general = text(decoded.errortext);
    long major = decoded.code / 1000;
    long minor = decoded.code % 1000;
    error.clear();
    if (decoded.position > 0) error = "line " + std::to_string(decoded.position) + ": ";
    error += "Error " + std::to_string(major);
    if (minor != 0 && !message.empty()) error += "." + std::to_string(minor) + ": " + message;
    else error += ": " + general;
    return major > 0 ? -major : -static_cast<long>(decoded.rc);
}

// The routine of `source` under `name`, kept until released; null with the
// code and the message when the text does not parse.
RexxObjectPtr makeRoutine(RexxCallContext* context, const char* name, const std::string& source, long& rc,
                          std::string& error) {
    RexxRoutineObject routine = context->NewRoutine(name, source.data(), source.size());
    if (!routine) {
        RexxDirectoryObject condition = context->GetConditionInfo();
        rc = condition ? told(context->threadContext, condition, error) : kRunNoMemory;
        context->ClearCondition();
        return nullptr;
    }
    // Without them the code would still reach every function, searched for
    // at each call.
    if (functionsPackageObject) {
        context->SendMessage1(context->GetRoutinePackage(routine), "ADDPACKAGE", functionsPackageObject);
        if (context->CheckCondition()) context->ClearCondition();
    }
    context->SendMessage2(keptRoutines, "PUT", routine, routine);
    if (context->CheckCondition()) {
        context->ClearCondition();
        rc = kRunNoMemory;
        return nullptr;
    }
    return routine;
}

// A file findProgram found, as it found it: the run that follows on the
// serving thread reads its identity from here instead of asking again (the
// two take turns under the library's lock).
struct Found {
    std::string path;
    struct stat identity;
};
Found lastFound;

// Program files by path: the routine made of the file as it was when last
// read, or the failure that gave. The table is kept small: when it is full
// it is emptied.
struct FileRoutine {
    dev_t device;
    ino_t inode;
    off_t size;
    timespec modified;
    timespec changed;
    RexxObjectPtr routine;  // null: making it failed
    long rc;
    std::string error;
};
constexpr size_t kKeptFiles = 256;
std::unordered_map<std::string, FileRoutine> fileRoutines;

bool sameFile(const FileRoutine& kept, const struct stat& now) {
    return kept.device == now.st_dev && kept.inode == now.st_ino && kept.size == now.st_size &&
           kept.modified.tv_sec == now.st_mtim.tv_sec && kept.modified.tv_nsec == now.st_mtim.tv_nsec &&
           kept.changed.tv_sec == now.st_ctim.tv_sec && kept.changed.tv_nsec == now.st_ctim.tv_nsec;
}

bool readFile(const std::string& path, std::string& text) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[8192];
    ssize_t n;
    text.clear();
    while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    close(fd);
    return n == 0;
}

RexxObjectPtr fileRoutine(RexxCallContext* context, const std::string& path, long& rc, std::string& error) {
    struct stat now;
    if (path == lastFound.path) {
        now = lastFound.identity;
    } else if (stat(path.c_str(), &now) != 0 || !S_ISREG(now.st_mode)) {
        rc = kRunNotFound;
        return nullptr;
    }
    auto it = fileRoutines.find(path);
    if (it != fileRoutines.end() && !sameFile(it->second, now)) {
        if (it->second.routine) release(context, it->second.routine);
        fileRoutines.erase(it);
        it = fileRoutines.end();
    }
    if (it == fileRoutines.end()) {
        std::string text;
        if (!readFile(path, text)) {
            rc = kRunNotFound;
            return nullptr;
        }
        if (fileRoutines.size() >= kKeptFiles) {
            for (auto& kept : fileRoutines) {
                if (kept.second.routine) release(context, kept.second.routine);
            }
            fileRoutines.clear();
        }
        FileRoutine made{now.st_dev, now.st_ino, now.st_size, now.st_mtim, now.st_ctim, nullptr, 0, std::string()};
        made.routine = makeRoutine(context, path.c_str(), text, made.rc, made.error);
        it = fileRoutines.emplace(path, std::move(made)).first;
    }
    if (!it->second.routine) {
        rc = it->second.rc;
        error = it->second.error;
    }
    return it->second.routine;
}

RexxObjectPtr routineFor(RexxCallContext* context, NestedRun& run) {
    if (!run.program) return fileRoutine(context, run.run->name, run.rc, run.result->error);
    InstoreProgram& program = *run.program;
    if (RexxObjectPtr kept = Kept::routine(program)) return kept;
    if (Kept::failed(program, run.rc, run.result->error)) return nullptr;
    RexxObjectPtr made = makeRoutine(context, run.run->name, Kept::source(program), run.rc, run.result->error);
    if (made) Kept::keep(program, made);
    else Kept::fail(program, run.rc, run.result->error);
    return made;
}

// An array kept for the thread's life.
RexxArrayObject keep(RexxCallContext* context, RexxArrayObject array) {
    context->SendMessage2(keptRoutines, "PUT", array, array);
    return array;
}

// The run's arguments: into the thread's array of that many when none is
// omitted (every slot is filled), else into a new one with gaps.
RexxArrayObject arguments(RexxCallContext* context, Serving& here, const ProgramRun& program) {
    constexpr size_t kKeptCounts = 16;
    size_t count = program.argCount;
    bool whole = count < kKeptCounts;
    for (size_t i = 0; whole && i < count; ++i) whole = program.args[i].data() != nullptr;
    RexxArrayObject args;
    if (whole) {
        if (here.argumentArrays.size() <= count) here.argumentArrays.resize(count + 1, nullptr);
        if (!here.argumentArrays[count]) here.argumentArrays[count] = keep(context, context->NewArray(count));
        args = here.argumentArrays[count];
    } else {
        args = context->NewArray(count);
    }
    for (size_t i = 0; i < count; ++i) {
        const std::string_view& a = program.args[i];
        if (a.data()) context->ArrayPut(args, context->NewString(a.data(), a.size()), i + 1);
    }
    return args;
}

// Hands out the next run: [routine, arguments]; .nil when there is none.
RexxObjectPtr take(RexxCallContext* context, Serving& here) {
    for (;;) {
        NestedRun* run = here.source->next();
        if (!run) {
            here.ended = true;
            return context->Nil();
        }
        releaseDropped(context);
        run->rc = 0;
        run->result->returned = false;
        run->result->value.clear();
        run->result->error.clear();
        RexxObjectPtr routine = routineFor(context, *run);
        if (!routine) {
            if (run->rc == 0) run->rc = kRunNoMemory;
            here.source->done(*run);
            continue;
        }
        const ProgramRun& program = *run->run;
        RexxArrayObject args = arguments(context, here, program);
        here.current = run;
        here.code = nullptr;
        here.started = false;
        ++here.taken;
        if (!here.pair) here.pair = keep(context, context->NewArray(2));
        context->ArrayPut(here.pair, routine, 1);
        context->ArrayPut(here.pair, args, 2);
        return here.pair;
    }
}

// The current run is over: its code and outcome go back to its caller.
void finish(Serving& here, long rc) {
    NestedRun* run = here.current;
    here.current = nullptr;
    here.code = nullptr;
    if (!run) return;
    run->rc = rc;
    here.source->done(*run);
}

}  // namespace

// The loop's two routines (extern "C", as the interpreter calls them).
RexxRoutine1(RexxObjectPtr, zqnext, OPTIONAL_RexxObjectPtr, value) {
    Serving* here = serving;
    if (!here) return context->Nil();
    try {
        if (here->current) {
            long rc = 0;
            try {
                ProgramResult& result = *here->current->result;
                result.returned = value != NULLOBJECT;
                if (result.returned) {
                    RexxStringObject text = context->ObjectToString(value);
                    result.value.assign(context->StringData(text), context->StringLength(text));
                }
            } catch (...) {
                rc = kRunNoMemory;
            }
            finish(*here, rc);
        }
        return take(context, *here);
    } catch (...) {
        finish(*here, kRunNoMemory);
        return context->Nil();
    }
}

RexxRoutine1(RexxObjectPtr, zqfailed, RexxObjectPtr, condition) {
    Serving* here = serving;
    if (!here) return context->Nil();
    try {
        long rc = kRunNoMemory;
        if (here->current && context->IsDirectory(condition)) {
            rc = told(context->threadContext, static_cast<RexxDirectoryObject>(condition),
                      here->current->result->error);
        }
        finish(*here, rc);
        return take(context, *here);
    } catch (...) {
        finish(*here, kRunNoMemory);
        return context->Nil();
    }
}

namespace {

RexxRoutineEntry servingRoutines[] = {
    REXX_TYPED_ROUTINE(ZQNEXT, zqnext),
    REXX_TYPED_ROUTINE(ZQFAILED, zqfailed),
    REXX_LAST_ROUTINE(),
};
RexxPackageEntry servingPackage = {
    STANDARD_PACKAGE_HEADER REXX_INTERPRETER_5_0_0, "ZARQUIL-NESTED", ZARQUIL_VERSION, nullptr, nullptr,
    servingRoutines, nullptr,
};

int RexxEntry runExit(RexxExitContext* context, int function, int, PEXIT) {
    Serving* here = serving;
    if (!here || !here->current || !here->current->run->exit) return RXEXIT_NOT_HANDLED;
    const ProgramRun& run = *here->current->run;
    try {
        if (function == RXINI) {
            if (here->started) return RXEXIT_NOT_HANDLED;  // a program the code calls
            here->started = true;
            if (run.exitAtEnd) here->code = context->GetCallerContext();
            run.exit(run.exitContext, ExitPoint::Start);
            return RXEXIT_HANDLED;
        }
        if (function == RXTER && run.exitAtEnd) {
            // The context of the code ending: the same object all through
            // one activation.
            if (!here->code || context->GetCallerContext() != here->code) return RXEXIT_NOT_HANDLED;
            run.exit(run.exitContext, ExitPoint::End);
            return RXEXIT_HANDLED;
        }
    } catch (...) {
        // Nothing may escape into the interpreter.
    }
    return RXEXIT_NOT_HANDLED;
}

RexxContextExit runExits[] = {{runExit, RXINI}, {runExit, RXTER}, {nullptr, RXENDLST}};
RexxLibraryPackage servingLibrary = {"ZARQUIL-NESTED", &servingPackage};
RexxLibraryPackage functionsLibrary = {kFunctionsPackage, &functionsPackage};

// The library's instance: made by the first thread that serves runs, which
// is then attached to it; every later one attaches itself.
std::once_flag instanceMade;
RexxInstance* nestedInstance = nullptr;
RexxThreadContext* creatorContext = nullptr;
std::string& instanceProblem() {
    static std::string reason;
    return reason;
}

RexxThreadContext* attach() noexcept {
    bool created = false;
    std::call_once(instanceMade, [&created] {
        functionsPackage.routines = functionRoutines().data();
        RexxOption options[4];
        options[0].optionName = DIRECT_EXITS;
        options[0].option = static_cast<void*>(runExits);
        options[1].optionName = REGISTER_LIBRARY;
        options[1].option = static_cast<void*>(&servingLibrary);
        options[2].optionName = REGISTER_LIBRARY;
        options[2].option = static_cast<void*>(&functionsLibrary);
        options[3].optionName = nullptr;
        if (!RexxCreateInterpreter(&nestedInstance, &creatorContext, options)) {
            nestedInstance = nullptr;
            return;
        }
        static const char kRequires[] = "::requires 'ZARQUIL-FUNCTIONS' library";
        RexxPackageObject functions =
            creatorContext->LoadPackageFromData("zarquil functions", kRequires, sizeof kRequires - 1);
        if (functions) functionsPackageObject = creatorContext->RequestGlobalReference(functions);
        RexxClassObject table = creatorContext->FindClass("IDENTITYTABLE");
        RexxObjectPtr routines = table ? creatorContext->SendMessage0(table, "NEW") : nullptr;
        if (creatorContext->CheckCondition()) creatorContext->ClearCondition();
        if (!routines) {
            creatorContext->DetachThread();
            nestedInstance = nullptr;
            return;
        }
        keptRoutines = creatorContext->RequestGlobalReference(routines);
        created = true;
    });
    if (!nestedInstance) {
        try {
            instanceProblem() = "ooRexx could not make an interpreter instance for REXX code the library runs";
        } catch (...) {
        }
        return nullptr;
    }
    if (created) return creatorContext;
    RexxThreadContext* context = nullptr;
    return nestedInstance->AttachThread(&context) ? context : nullptr;
}

// With no interpreter to run them, every run fails.
void refuseRuns(Serving& here, long rc) {
    finish(here, rc);
    while (!here.ended) {
        NestedRun* run = here.source->next();
        if (!run) break;
        run->rc = rc;
        here.source->done(*run);
    }
}

}  // namespace

void serveRuns(RunSource& source) noexcept {
    Serving here(source);
    RexxThreadContext* context = attach();
    if (!context) {
        refuseRuns(here, kRunNoInterpreter);
        return;
    }
    serving = &here;
    RexxRoutineObject loop = context->NewRoutine("zarquil", kServingLoop, sizeof kServingLoop - 1);
    // The loop ends only when the source has no more runs; should it end
    // otherwise, the run it held fails and the loop starts again, unless it
    // handed out no run at all.
    while (loop && !here.ended) {
        unsigned long before = here.taken;
        context->CallRoutine(loop, nullptr);
        if (context->CheckCondition()) context->ClearCondition();
        finish(here, kRunNoInterpreter);
        if (here.taken == before && !here.ended) {
            try {
                instanceProblem() = "ooRexx could not run the loop that runs REXX code the library runs";
            } catch (...) {
            }
            refuseRuns(here, kRunNoInterpreter);
            break;
        }
    }
    if (!loop) {
        if (context->CheckCondition()) context->ClearCondition();
        try {
            instanceProblem() = "ooRexx could not make the routine that runs REXX code the library runs";
        } catch (...) {
        }
        refuseRuns(here, kRunNoInterpreter);
    }
    serving = nullptr;
    // The thread's arrays go with it (its context is still attached).
    if (here.pair) context->SendMessage1(keptRoutines, "REMOVE", here.pair);
    for (RexxArrayObject array : here.argumentArrays) {
        if (array) context->SendMessage1(keptRoutines, "REMOVE", array);
    }
    if (context->CheckCondition()) context->ClearCondition();
    context->DetachThread();
}

}  // namespace rexx
}  // namespace zq

extern "C" __attribute__((visibility("default"))) RexxPackageEntry* RexxEntry RexxGetPackage() {
    zq::rexx::functionsPackage.routines = zq::rexx::functionRoutines().data();
    return &zq::rexx::functionsPackage;
}

namespace zq {
namespace rexx {

InstoreProgram::~InstoreProgram() {
    if (!compiled_) return;
    try {
        std::lock_guard<std::mutex> guard(droppedMutex);
        droppedRoutines.push_back(static_cast<RexxObjectPtr>(compiled_));
        anyDropped.store(true, std::memory_order_release);
    } catch (...) {
        // The routine stays in the instance.
    }
}

std::string runFailure(long rc) {
    switch (rc) {
        case kRunNoMemory: return "no memory to start the REXX code";
        case kRunNoStack: return "REXX runs nested too deep";
        case kRunNoThread: return "no thread to run the REXX code on";
        case kRunNoInterpreter: return instanceProblem();
        default: return std::string();
    }
}

void queueToRun(std::vector<std::string>&) noexcept {}

void queueFromRun(const std::vector<std::string>&) noexcept {}

size_t keptByRun(const ProgramRun&) noexcept { return 0; }

// ---------------------------------------------------------------------------
// Finding a program file as ooRexx finds an external routine's.

namespace {

// PARSE SOURCE of the program running on this thread: its name, the rest
// after the system and the call type; empty when none runs.
std::string callerName() {
    SHVBLOCK b;
    std::memset(&b, 0, sizeof b);
    b.shvname.strptr = "SOURCE";
    b.shvname.strlength = 6;
    b.shvcode = RXSHV_PRIV;
    auto rc = RexxVariablePool(&b);
    std::string source;
    if (b.shvvalue.strptr) {
        if (rc != RXSHV_NOAVL && !(b.shvret & RXSHV_BADN)) source.assign(b.shvvalue.strptr, b.shvvalue.strlength);
        RexxFreeMemory(b.shvvalue.strptr);
    }
    size_t at = 0;
    for (int word = 0; word < 2; ++word) {
        at = source.find_first_not_of(' ', at);
        at = at == std::string::npos ? at : source.find(' ', at);
        if (at == std::string::npos) return std::string();
    }
    at = source.find_first_not_of(' ', at);
    return at == std::string::npos ? std::string() : source.substr(at);
}

// What ooRexx counts as a folder part, an extension, a name already
// qualified enough to need no search.
bool hasExtension(const std::string& name) {
    size_t slash = name.rfind('/');
    size_t dot = name.rfind('.');
    return dot != std::string::npos && dot > 0 && (slash == std::string::npos || dot > slash);
}
std::string extensionOf(const std::string& name) { return hasExtension(name) ? name.substr(name.rfind('.')) : ""; }
std::string folderOf(const std::string& name) {
    size_t slash = name.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string() : name.substr(0, slash + 1);
}
bool hasDirectory(const std::string& name) {
    return name.compare(0, 1, "~") == 0 || name.compare(0, 1, "/") == 0 || name.compare(0, 2, "./") == 0 ||
           name.compare(0, 3, "../") == 0;
}

// An absolute name with no "." or ".." parts and no doubled slashes, the
// current folder before a relative one and the home folder for "~".
std::string canonical(const std::string& name) {
    std::string full;
    if (name.compare(0, 1, "~") == 0 && (name.size() == 1 || name[1] == '/')) {
        const char* home = std::getenv("HOME");
        full = std::string(home ? home : "") + name.substr(1);
    } else if (name.compare(0, 1, "/") != 0) {
        char* here = getcwd(nullptr, 0);
        if (!here) return std::string();
        full = std::string(here) + "/" + name;
        std::free(here);
    } else {
        full = name;
    }
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= full.size()) {
        size_t end = full.find('/', at);
        if (end == std::string::npos) end = full.size();
        std::string part = full.substr(at, end - at);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = end + 1;
    }
    std::string out;
    for (const std::string& part : parts) out += "/" + part;
    return out.empty() ? "/" : out;
}

bool regularFile(const std::string& path, struct stat& st) {
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool lookFor(const std::string& candidate, const std::vector<std::string>& folders, std::string& found) {
    struct stat st;
    if (hasDirectory(candidate)) {
        found = canonical(candidate);
        if (!regularFile(found, st)) return false;
    } else {
        // Each folder is asked as it stands; only the file found is named
        // in full (a relative folder is taken from the current one).
        size_t i = 0;
        for (; i < folders.size(); ++i) {
            const std::string& folder = folders[i];
            found = folder + (folder.back() == '/' ? "" : "/") + candidate;
            if (regularFile(found, st)) break;
        }
        if (i == folders.size()) return false;
        if (found[0] != '/') found = canonical(found);
    }
    lastFound.path = found;
    lastFound.identity = st;
    return true;
}

// The name as given, then in lower case, each with `extension` added.
bool searchName(const std::string& name, const std::vector<std::string>& folders, const std::string& extension,
                std::string& found) {
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lookFor(name + extension, folders, found)) return true;
    return lower != name && lookFor(lower + extension, folders, found);
}

void addFolders(std::vector<std::string>& folders, const char* path) {
    if (!path) return;
    std::string list(path);
    size_t at = 0;
    while (at <= list.size()) {
        size_t end = list.find(':', at);
        if (end == std::string::npos) end = list.size();
        if (end > at) folders.push_back(list.substr(at, end - at));
        at = end + 1;
    }
}

}  // namespace

long findProgram(const char* name, std::string& found) noexcept {
    try {
        std::string wanted(name ? name : "");
        if (wanted.empty()) return kRunNotFound;
        std::string caller = callerName();
        std::vector<std::string> folders;
        std::string callerFolder = folderOf(caller);
        if (!callerFolder.empty()) folders.push_back(callerFolder);
        folders.emplace_back(".");
        addFolders(folders, std::getenv("REXX_PATH"));
        addFolders(folders, std::getenv("PATH"));
        if (hasExtension(wanted)) return searchName(wanted, folders, "", found) ? 0 : kRunNotFound;
        std::string callerExtension = extensionOf(caller);
        if (!callerExtension.empty() && searchName(wanted, folders, callerExtension, found)) return 0;
        for (const char* extension : {".REX", ".rex", ""}) {
            if (searchName(wanted, folders, extension, found)) return 0;
        }
        return kRunNotFound;
    } catch (...) {
        return kRunNoMemory;
    }
}

}  // namespace rexx
}  // namespace zq
