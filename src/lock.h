// lock.h - the library's one lock and each thread's set-up. Every call
// and subcommand runs under the lock; REXX code the library runs may call
// in again on the same thread.
#pragma once

#include <atomic>
#include <mutex>
#include <pthread.h>

namespace zq {

// Threads. Calls from any number of threads are serialised by one lock,
// re-entrant because REXX code the library runs may call it again. libxml2
// keeps its node-free hook and generic error function per thread, so each
// thread gets the library's before its first call does anything.
//
// The lock is taken at every call, so it is a plain mutex with an owner: a
// thread that holds it only counts a nested entry.
class LibraryLock {
public:
    void lock() {
        pthread_t self = pthread_self();
        if (owner_.load(std::memory_order_relaxed) == self) {  // only this thread stores its own id
            ++depth_;
            return;
        }
        mutex_.lock();
        owner_.store(self, std::memory_order_relaxed);
        depth_ = 1;
    }
    void unlock() {
        if (--depth_ != 0) return;
        owner_.store(pthread_t(), std::memory_order_relaxed);
        mutex_.unlock();
    }
    // Entries (function calls, subcommands) running on the owning thread:
    // more than one when REXX code the library runs calls it again.
    unsigned entries = 0;
    // Entries begun since the library was loaded, on any thread: a wait
    // bounded per call (a stream's reads) tells one call from the next.
    unsigned long begun = 0;
    // For a wait on the network: lets go of the lock however deeply the
    // calling thread holds it, and takes it back as it was.
    struct Held {
        unsigned depth;
        unsigned entries;
    };
    Held releaseAll() {
        Held held{depth_, entries};
        depth_ = 0;
        entries = 0;
        owner_.store(pthread_t(), std::memory_order_relaxed);
        mutex_.unlock();
        return held;
    }
    void retake(Held held) {
        mutex_.lock();
        owner_.store(pthread_self(), std::memory_order_relaxed);
        depth_ = held.depth;
        entries = held.entries;
    }
    bool heldHere() const { return owner_.load(std::memory_order_relaxed) == pthread_self(); }
    // Nested REXX code runs on a thread of its own while the holder waits
    // for it: the lock is lent to that thread, held as deeply as the holder
    // holds it, and taken back when the code has ended. The hand-over
    // itself orders the two threads' use of what the lock guards.
    void lendTo(pthread_t thread) { owner_.store(thread, std::memory_order_relaxed); }
    void takeBack() { owner_.store(pthread_self(), std::memory_order_relaxed); }

private:
    std::mutex mutex_;
    std::atomic<pthread_t> owner_{pthread_t()};  // glibc never gives a thread the zero id
    unsigned depth_ = 0;
};
using LockGuard = std::lock_guard<LibraryLock>;
LibraryLock& libraryLock();
void prepareThread();

// Registration and the module init routines (zarquilInit), and the fini
// routines (zarquilFini); both may throw std::bad_alloc.
void initialise(int initparser);
void finalise();
// The function table registration is made from: every module's rows.
const FunctionRows* const* functionModules(size_t& count) noexcept;
// The outermost call has ended (the interpreter layer says so, under the
// lock): what nested code asked for that could not be done while calls
// ran beneath it is done now.
void outermostCallEnded() noexcept;

}  // namespace zq
