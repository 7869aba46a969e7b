// host.cpp - a program that embeds Regina the way an application would: it
// registers the library's functions itself with zarquilInit and runs a REXX
// script that uses them, first on the main thread, then on a second thread,
// then on two threads at once (the script is told which, so that it leaves
// out checks of the error text the two share), and finalises with
// zarquilFini. Regina keeps function registrations per thread, so each
// thread registers before it runs REXX code. Its exit code is the first
// failing run's.
#define INCL_RXFUNC
#include <rexxsaa.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <thread>

extern "C" void zarquilInit(int initparser);
extern "C" void zarquilFini(void);

namespace {

int runScript(const char* script, const char* how) {
    zarquilInit(1);
    RXSTRING arg;
    arg.strptr = const_cast<char*>(how);
    arg.strlength = std::strlen(how);
    short scriptRc = 0;
    RXSTRING result = {0, nullptr};
    APIRET rc = RexxStart(1, &arg, script, nullptr, nullptr, RXCOMMAND, nullptr, &scriptRc, &result);
    if (result.strptr) RexxFreeMemory(result.strptr);
    if (rc != 0) {
        std::fprintf(stderr, "RexxStart (%s) failed: %lu\n", how, static_cast<unsigned long>(rc));
        return 3;
    }
    return scriptRc;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s script.rexx\n", argv[0]);
        return 2;
    }
    const char* script = argv[1];
    int rc = runScript(script, "main");
    int worker = 0, first = 0, second = 0;
    std::thread([&] { worker = runScript(script, "worker"); }).join();
    std::thread a([&] { first = runScript(script, "shared"); });
    std::thread b([&] { second = runScript(script, "shared"); });
    a.join();
    b.join();
    zarquilFini();
    for (int r : {worker, first, second}) {
        if (rc == 0) rc = r;
    }
    return rc;
}
