// threads.cpp - REXX programs on several threads at once, for a few
// seconds, against one document they share and documents of their own; run
// under ThreadSanitizer (and in the other builds) to show that calls from
// many threads meet no data race.
//
// The main thread runs threads.rexx once to parse the shared document and
// takes its handle from the program's result; each worker thread registers
// the functions (Regina keeps them per thread) and runs the program again
// and again with that handle until the time is up; then the main thread
// frees the shared document. The exit code is 0 when every run passed.
//
// Before that, a thread whose call waits on a slow loopback server (a GET,
// then a parse of a URL) must hold up no other: the main thread's run of
// the program ends while that call still waits.
//
// Usage: zarquil_threads threads.rexx FIXTURES [SECONDS [THREADS]]
#define INCL_RXFUNC
#include <rexxsaa.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern "C" void zarquilInit(int initparser);
extern "C" void zarquilFini(void);

namespace {

// Runs the script with the given arguments; the script's result goes to
// `result`. Returns the script's return code, or -1 when it did not run.
int runScript(const char* script, const std::vector<std::string>& args, std::string* result) {
    std::vector<RXSTRING> rxArgs(args.size());
    for (size_t i = 0; i < args.size(); ++i) {
        rxArgs[i].strptr = const_cast<char*>(args[i].data());
        rxArgs[i].strlength = args[i].size();
    }
    short scriptRc = 0;
    RXSTRING out = {0, nullptr};
    APIRET rc = RexxStart(static_cast<LONG>(rxArgs.size()), rxArgs.data(), script, nullptr, nullptr,
                          RXSUBROUTINE, nullptr, &scriptRc, &out);
    if (out.strptr) {
        if (result) result->assign(out.strptr, out.strlength);
        RexxFreeMemory(out.strptr);
    }
    if (rc != 0) {
        std::fprintf(stderr, "RexxStart failed: %ld\n", static_cast<long>(rc));
        return -1;
    }
    return scriptRc;
}

// Runs `mode` (a call that waits seconds on the server) on a thread of its
// own and, once it waits, the program's work on this one: true when the
// work ended first and both passed.
bool slowCallWaitsAlone(const char* script, const char* mode, const std::string& port, const std::string& shared,
                        const std::string& fixtures) {
    std::atomic<bool> done{false};
    std::string slowVerdict;
    std::thread slow([&] {
        zarquilInit(1);
        runScript(script, {mode, port, fixtures}, &slowVerdict);
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::string verdict;
    bool worked = runScript(script, {"work", shared, fixtures, "main"}, &verdict) == 0 && verdict == "ok";
    bool first = !done;
    slow.join();
    if (worked && first && slowVerdict == "ok") return true;
    std::fprintf(stderr, "%s: work %s, %s, slow call %s\n", mode, verdict.c_str(),
                 first ? "ended first" : "held up until the slow call ended", slowVerdict.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s threads.rexx FIXTURES [SECONDS [THREADS]]\n", argv[0]);
        return 2;
    }
    const char* script = argv[1];
    const std::string fixtures = argv[2];
    const double seconds = argc > 3 ? std::atof(argv[3]) : 3.0;
    const int threads = argc > 4 ? std::atoi(argv[4]) : 4;

    zarquilInit(1);
    std::string shared;
    if (runScript(script, {"setup", "", fixtures}, &shared) != 0 || shared.size() != 8) {
        std::fprintf(stderr, "setup failed\n");
        return 1;
    }

    std::atomic<int> failed{0};
    std::string port;
    // The port is the result (a number, so also the return code the interpreter makes of it).
    runScript(script, {"serve", "", fixtures}, &port);
    if (port.empty() || port.find_first_not_of("0123456789") != std::string::npos) {
        std::fprintf(stderr, "no server\n");
        return 1;
    }
    for (const char* mode : {"slowget", "slowparse"}) {
        if (!slowCallWaitsAlone(script, mode, port, shared, fixtures)) ++failed;
    }
    runScript(script, {"stop", port, fixtures}, nullptr);

    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::atomic<long> runs{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            zarquilInit(1);
            const std::string who = std::to_string(t);
            do {
                std::string verdict;
                if (runScript(script, {"work", shared, fixtures, who}, &verdict) != 0 || verdict != "ok") {
                    std::fprintf(stderr, "thread %d: %s\n", t, verdict.c_str());
                    ++failed;
                    return;
                }
                ++runs;
            } while (std::chrono::steady_clock::now() < end);
        });
    }
    for (auto& w : workers) w.join();

    std::string verdict;
    if (runScript(script, {"finish", shared, fixtures}, &verdict) != 0 || verdict != "ok") {
        std::fprintf(stderr, "finish: %s\n", verdict.c_str());
        ++failed;
    }
    zarquilFini();
    std::printf("%ld runs on %d threads, %d failed\n", runs.load(), threads, failed.load());
    return failed.load() == 0 ? 0 : 1;
}
