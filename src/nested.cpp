// nested.cpp - running REXX code nested inside a call (see nested.h).
//
// Nested code runs on a thread of its own: one worker per depth of
// nesting, made when first needed, kept for the process, each with a
// stack of its own large enough for a transformation at its depth. Regina's
// RexxStart assumes it starts a program at the top: started on the thread
// of a running program it overwrites and frees that program's source name
// (its PARSE SOURCE then reads freed memory, its error messages name
// "<name>") and closes every stream the program has open, and its
// interpreter state is per thread. ooRexx runs the code in an interpreter
// instance of the library's, which each worker joins once: a call from
// REXX code on a thread of its own costs little, while starting a call
// from C sets up the whole thread each time (and on the main thread reads
// the process's memory map to find the stack). What each host needs of
// the workers (registrations, the queue, their storage) is the interpreter
// layer's: the workers serve runs (rexx::serveRuns) as the host does it.
//
// A run hands the worker a job and waits; the library's lock is lent to
// the worker for the run, so the code may call the library (and run code
// on the next worker). Each side spins a little before it sleeps: a
// REXX-coded function usually returns in microseconds, and a sleep and a
// wake-up cost more than that.
#include "nested.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstdint>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "zarquil.h"

namespace zq {
namespace nested {
namespace {

// A transformation at any depth may recurse as deep as libxslt allows.
constexpr size_t kWorkerStack = size_t(64) << 20;
constexpr size_t kGuard = 64 * 1024;
constexpr auto kSpin = std::chrono::microseconds(40);

// Spins on `ready` for a short while; true once it holds.
template <typename Ready>
bool spinFor(Ready ready) {
    auto until = std::chrono::steady_clock::now() + kSpin;
    for (unsigned i = 0;; ++i) {
        if (ready()) return true;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
        if ((i & 63) == 63 && std::chrono::steady_clock::now() > until) return false;
    }
}

class Worker final : public rexx::RunSource {
public:
    Worker() = default;
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // False when no thread could be had.
    bool start() {
        pthread_attr_t attr;
        if (pthread_attr_init(&attr) != 0) return false;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        // The sanitizers' leak checker reads every heap block whole, guard
        // pages too: the thread's stack is the C library's own.
        pthread_attr_setstacksize(&attr, kWorkerStack);
#else
        // The stack is a heap block of the worker's, so what the thread's
        // own records point at (the interpreter's and libxml2's state for
        // the thread) stays reachable for a leak checker, also in the copy
        // of the process a shell command forks, which has no such thread.
        // Its lowest pages are the guard a thread's stack has.
        stack_.reset(static_cast<char*>(std::aligned_alloc(kGuard, kWorkerStack)));
        if (!stack_) return false;
        mprotect(stack_.get(), kGuard, PROT_NONE);
        pthread_attr_setstack(&attr, stack_.get(), kWorkerStack);
#endif
        // Signals stay with the program's own threads: REXX's HALT is the
        // caller's to receive.
        sigset_t all, old;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &old);
        bool started = pthread_create(&thread_, &attr, &Worker::main, this) == 0;
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        pthread_attr_destroy(&attr);
        return started;
    }

    // Runs `job` there and waits for it; the caller holds the library's lock.
    // Neither side takes the mutex unless the other sleeps: the state and
    // the sleep flags are sequentially consistent, so one side always sees
    // the other's store (a post or an end) or its flag.
    void run(rexx::NestedRun& job) {
        job_ = &job;
        state_.store(Posted);
        if (workerAsleep_.load()) {
            std::lock_guard<std::mutex> guard(mutex_);
            wake_.notify_one();
        }
        auto done = [this] { return state_.load() == Done; };
        if (spinFor(done)) return;
        std::unique_lock<std::mutex> guard(mutex_);
        callerAsleep_.store(true);
        done_.wait(guard, done);
        callerAsleep_.store(false);
    }

    pthread_t thread() const { return thread_; }

    // Ends the thread, which is idle, and waits for it: its interpreter
    // state goes with it.
    void retire() {
        state_.store(Stopping);
        if (workerAsleep_.load()) {
            std::lock_guard<std::mutex> guard(mutex_);
            wake_.notify_one();
        }
        pthread_join(thread_, nullptr);
    }

    // What the interpreter keeps of the runs made here (see Workers).
    size_t kept = 0;

private:
    enum State { Done, Posted, Stopping };

    static void* main(void* self) {
        rexx::serveRuns(*static_cast<Worker*>(self));
        return nullptr;
    }

    // The next job, once posted; null once the worker is to end.
    rexx::NestedRun* next() noexcept override {
        auto posted = [this] { return state_.load() != Done; };
        if (!spinFor(posted)) {
            std::unique_lock<std::mutex> guard(mutex_);
            workerAsleep_.store(true);
            wake_.wait(guard, posted);
            workerAsleep_.store(false);
        }
        return state_.load() == Stopping ? nullptr : job_;
    }

    void done(rexx::NestedRun&) noexcept override {
        state_.store(Done);
        if (callerAsleep_.load()) {
            std::lock_guard<std::mutex> guard(mutex_);
            done_.notify_one();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::atomic<int> state_{Done};
    std::atomic<bool> workerAsleep_{false};
    std::atomic<bool> callerAsleep_{false};
    rexx::NestedRun* job_ = nullptr;
    pthread_t thread_{};
    // The guard pages are given back as they were taken.
    struct Free {
        void operator()(char* block) const {
            mprotect(block, kGuard, PROT_READ | PROT_WRITE);
            std::free(block);
        }
    };
    std::unique_ptr<char, Free> stack_;
};

// Under Regina every run a thread starts deletes its initial command
// environment from the thread's interpreter state at its end (Regina 3.6
// drops the record of that name whether or not the run made it): on a
// thread that runs many programs, the shell would be gone after the first.
// Unless the name is a registered environment: then each run makes a
// record of its own, and that one goes. So on the workers the initial
// environment (rexx::kNestedEnvironment) is registered, and its commands
// are run by the shell, as ADDRESS SYSTEM runs them, one depth further
// down (the shell's own record there is never an initial environment). RC,
// ERROR and FAILURE are as the shell's. ooRexx needs none of this.
unsigned shellCommand(void*, std::string_view command, rexx::SubcomReply& reply);

// The workers by depth, read and grown under the library's lock.
//
// A host may keep some storage of every run on its thread and give it back
// only when the thread ends (rexx::keptByRun): a worker that has run so
// much is ended and a new one made in its place, so that memory stays flat
// however many runs a program makes.
//
// The rest last as long as the process. The library is never unmapped (it
// is linked so), so their code stays; at the process's end the workers are
// neither ended nor destroyed (a parked worker still waits on its own
// condition variable).
class Workers {
public:
    size_t keptBound = size_t(8) << 20;

    ~Workers() {
        for (auto& worker : byDepth_) worker.release();
    }
    Worker* at(unsigned depth) {
        if (byDepth_.empty() && rexx::kNestedEnvironment)
            rexx::registerNestedSubcom(rexx::kNestedEnvironment, shellCommand, nullptr);
        if (depth < byDepth_.size() && byDepth_[depth]->kept > keptBound) {
            byDepth_[depth]->retire();
            byDepth_[depth].reset();
        }
        while (byDepth_.size() <= depth) byDepth_.emplace_back();
        if (!byDepth_[depth]) {
            auto worker = std::make_unique<Worker>();
            if (!worker->start()) return nullptr;
            byDepth_[depth] = std::move(worker);
        }
        return byDepth_[depth].get();
    }
    unsigned depth = 0;  // runs in progress

private:
    std::vector<std::unique_ptr<Worker>> byDepth_;
};

Workers& workers() {
    static Workers pool;
    return pool;
}

long runNested(const rexx::ProgramRun& run, rexx::InstoreProgram* program, rexx::ProgramResult& result) noexcept {
    try {
        Workers& pool = workers();
        if (pool.depth >= kMaxDepth) return rexx::kRunNoStack;
        Worker* worker = pool.at(pool.depth);
        if (!worker) return rexx::kRunNoThread;
        std::vector<std::string> queue;
        rexx::queueToRun(queue);
        rexx::NestedRun job{&run, program, &result, &queue, 0};
        LibraryLock& lock = libraryLock();
        ++pool.depth;
        lock.lendTo(worker->thread());
        worker->run(job);
        lock.takeBack();
        --pool.depth;
        rexx::queueFromRun(queue);
        worker->kept += rexx::keptByRun(run);
        return job.rc;
    } catch (...) {
        return rexx::kRunNoMemory;
    }
}

unsigned shellCommand(void*, std::string_view command, rexx::SubcomReply& reply) {
    // The shell run says nothing of a failing command: the program that sent
    // it traces that itself.
    static rexx::InstoreProgram shell("trace off; parse arg command; address system command; return rc");
    std::string_view args[] = {command};
    rexx::ProgramRun run;
    run.name = "command";
    run.args = args;
    run.argCount = 1;
    rexx::ProgramResult result;
    long rc = runNested(run, &shell, result);
    if (rc != 0) {
        reply.flags = rexx::kSubcomFailure;
        reply.rcText = std::to_string(rc);
        return RC_OK;
    }
    long code = std::strtol(result.value.c_str(), nullptr, 10);
    reply.flags = code < 0 ? rexx::kSubcomFailure : code > 0 ? rexx::kSubcomError : 0;
    reply.rcText = result.value;
    return RC_OK;
}

}  // namespace

long runFile(const rexx::ProgramRun& run, rexx::ProgramResult& result) noexcept {
    // Found from the caller, on its thread.
    std::string found;
    long rc = rexx::findProgram(run.name, found);
    if (rc != 0) return rc;
    rexx::ProgramRun located = run;
    located.name = found.c_str();
    return runNested(located, nullptr, result);
}

long runCode(const rexx::ProgramRun& run, rexx::InstoreProgram& program, rexx::ProgramResult& result) noexcept {
    // An interpreter may crash on a source with nothing to run.
    if (!program.hasClauses()) return rexx::kRunNoClauses;
    return runNested(run, &program, result);
}

size_t setKeptBound(size_t bytes) {
    size_t old = workers().keptBound;
    workers().keptBound = bytes;
    return old;
}

std::string failure(long rc, const rexx::ProgramResult& result) {
    std::string reason = rexx::runFailure(rc);
    if (rc == rexx::kRunNoStack) reason += " (more than " + std::to_string(kMaxDepth) + " levels)";
    return reason.empty() ? result.error : reason;
}

size_t stackLeft() noexcept {
    static thread_local uintptr_t lowest = [] {
        uintptr_t bound = 0;
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            void* base = nullptr;
            size_t size = 0;
            if (pthread_attr_getstack(&attr, &base, &size) == 0) bound = reinterpret_cast<uintptr_t>(base);
            pthread_attr_destroy(&attr);
        }
        return bound;
    }();
    auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    if (lowest == 0 || here < lowest) return SIZE_MAX;
    return here - lowest;
}

}  // namespace nested
}  // namespace zq
