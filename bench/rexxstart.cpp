// rexxstart.cpp N NAME ARG [SOURCE]: Regina's own cost of running a REXX
// function N times with RexxStart, one string argument, as a function: the
// program file NAME (found on REGINA_MACROS), the floor under a REXX-coded
// XPath function; or, given SOURCE, that text in store under the name NAME,
// tokenised by the first run and its image reused by every later one, the
// floor under a REXX-coded stylesheet function.
#define INCL_RXFUNC
#include <rexxsaa.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: %s N NAME ARG [SOURCE]\n", argv[0]);
        return 2;
    }
    long n = std::atol(argv[1]);
    RXSTRING arg{std::strlen(argv[3]), argv[3]};
    RXSTRING instore[2] = {{0, nullptr}, {0, nullptr}};
    if (argc == 5) instore[0] = RXSTRING{std::strlen(argv[4]), argv[4]};
    char buffer[256];
    auto t0 = std::chrono::steady_clock::now();
    for (long i = 0; i < n; ++i) {
        RXSTRING result{sizeof buffer, buffer};
        SHORT rc = 0;
        if (RexxStart(1, &arg, argv[2], argc == 5 ? instore : nullptr, "SYSTEM", RXFUNCTION, nullptr, &rc, &result) != 0)
            return 1;
        if (result.strptr && result.strptr != buffer) RexxFreeMemory(result.strptr);
        if (argc == 5 && instore[1].strptr) instore[0] = RXSTRING{0, nullptr};  // the image from now on
    }
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::fprintf(stderr, "RexxStart loop: %ld runs in %.4f s = %.2f us/run\n", n, s, s / n * 1e6);
    if (instore[1].strptr) RexxFreeMemory(instore[1].strptr);
    return 0;
}
