// host.cpp - a program that embeds Regina the way an application would: it
// registers the library's functions itself with zarquilInit, runs a REXX
// script that uses them, and finalises with zarquilFini. Its exit code is the
// script's.
#define INCL_RXFUNC
#include <rexxsaa.h>

#include <cstdio>
#include <cstdlib>

extern "C" void zarquilInit(int initparser);
extern "C" void zarquilFini(void);

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s script.rexx\n", argv[0]);
        return 2;
    }
    zarquilInit(1);
    short scriptRc = 0;
    RXSTRING result = {0, nullptr};
    APIRET rc = RexxStart(0, nullptr, argv[1], nullptr, nullptr, RXCOMMAND, nullptr, &scriptRc, &result);
    if (result.strptr) RexxFreeMemory(result.strptr);
    zarquilFini();
    if (rc != 0) {
        std::fprintf(stderr, "RexxStart failed: %lu\n", static_cast<unsigned long>(rc));
        return 3;
    }
    return scriptRc;
}
