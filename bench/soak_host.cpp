// soak_host.cpp PROGRAM [ARGS]: runs the REXX program PROGRAM (bench/soak.rexx)
// under a host that adds two external functions: HEAPUSED(), the bytes the
// C heap has in use (mallinfo2; Regina's own pools are carved from it), and
// NESTEDSTART(n, name[, arg]), n runs of the REXX function program NAME
// with RexxStart from inside the running program, and THREADSTART(n, name[,
// arg]), the same runs on a thread of their own, as the library runs
// nested code: the interpreter's floor, with nothing of the library in it.
#define INCL_RXFUNC
#include <rexxsaa.h>
#include <malloc.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

static ULONG setResult(PRXSTRING result, const std::string& text) {
    if (text.size() > result->strlength) return 1;
    std::memcpy(result->strptr, text.data(), text.size());
    result->strlength = text.size();
    return 0;
}

static APIRET APIENTRY heapUsed(PCSZ, ULONG, PRXSTRING, PCSZ, PRXSTRING result) {
    return setResult(result, std::to_string(mallinfo2().uordblks));
}

static APIRET APIENTRY nestedStart(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING result) {
    if (argc < 2 || !argv[0].strptr || !argv[1].strptr) return 40;
    long n = std::atol(std::string(argv[0].strptr, argv[0].strlength).c_str());
    std::string name(argv[1].strptr, argv[1].strlength);
    ULONG nargs = argc > 2 ? 1 : 0;
    for (long i = 0; i < n; ++i) {
        char buffer[256];
        RXSTRING out{sizeof buffer, buffer};
        SHORT rc = 0;
        if (RexxStart(nargs, nargs ? &argv[2] : nullptr, name.c_str(), nullptr, "ENVIRONMENT", RXFUNCTION, nullptr,
                      &rc, &out) != 0) return 40;
        if (out.strptr && out.strptr != buffer) RexxFreeMemory(out.strptr);
    }
    return setResult(result, "");
}

// THREADSTART(n, name[, arg]): the same n runs on one thread kept for the
// process, while this one waits: the interpreter's floor for code run as
// the library runs nested code (a thread that ended would give its
// interpreter state back, and show nothing kept).
struct Kept {
    std::mutex mutex;
    std::condition_variable changed;
    std::function<void()> job;
    bool done = false;
    std::thread thread{[this] {
        for (;;) {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [this] { return bool(job); });
            job();
            job = nullptr;
            done = true;
            changed.notify_all();
        }
    }};
    void run(std::function<void()> work) {
        std::unique_lock<std::mutex> lock(mutex);
        done = false;
        job = std::move(work);
        changed.notify_all();
        changed.wait(lock, [this] { return done; });
    }
};

static APIRET APIENTRY threadStart(PCSZ name, ULONG argc, PRXSTRING argv, PCSZ queue, PRXSTRING result) {
    static Kept* kept = [] {
        auto* k = new Kept;
        k->thread.detach();
        return k;
    }();
    APIRET rc = 0;
    kept->run([&] { rc = nestedStart(name, argc, argv, queue, result); });
    return rc;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PROGRAM [ARGS]\n", argv[0]);
        return 2;
    }
    RexxRegisterFunctionExe("HEAPUSED", heapUsed);
    RexxRegisterFunctionExe("NESTEDSTART", nestedStart);
    RexxRegisterFunctionExe("THREADSTART", threadStart);
    std::string args;
    for (int i = 2; i < argc; ++i) args += (i > 2 ? " " : "") + std::string(argv[i]);
    RXSTRING arg{args.size(), args.data()};
    SHORT rc = 0;
    APIRET r = RexxStart(1, &arg, argv[1], nullptr, nullptr, RXCOMMAND, nullptr, &rc, nullptr);
    return r != 0 ? 1 : rc;
}
