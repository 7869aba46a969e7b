// rexxstart.cpp N NAME ARG: Regina's own cost of running the REXX function
// program NAME (found on REGINA_MACROS) N times with RexxStart, one string
// argument, as a function; the floor under a REXX-coded XPath function.
#define INCL_RXFUNC
#include <rexxsaa.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s N NAME ARG\n", argv[0]);
        return 2;
    }
    long n = std::atol(argv[1]);
    RXSTRING arg{std::strlen(argv[3]), argv[3]};
    char buffer[256];
    auto t0 = std::chrono::steady_clock::now();
    for (long i = 0; i < n; ++i) {
        RXSTRING result{sizeof buffer, buffer};
        SHORT rc = 0;
        if (RexxStart(1, &arg, argv[2], nullptr, "SYSTEM", RXFUNCTION, nullptr, &rc, &result) != 0) return 1;
        if (result.strptr && result.strptr != buffer) RexxFreeMemory(result.strptr);
    }
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::fprintf(stderr, "RexxStart loop: %ld runs in %.4f s = %.2f us/run\n", n, s, s / n * 1e6);
    return 0;
}
