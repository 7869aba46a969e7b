// soak_host.cpp PROGRAM [ARGS]: runs the REXX program PROGRAM (bench/soak.rexx)
// under a host that adds two external functions: HEAPUSED(), the bytes the
// C heap has in use (mallinfo2; Regina's own pools are carved from it), and
// NESTEDSTART(n, name[, arg]), n runs of the REXX function program NAME
// with RexxStart from inside the running program, as the library nests its
// own runs: the interpreter's floor, with nothing of the library in it.
#define INCL_RXFUNC
#include <rexxsaa.h>
#include <malloc.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PROGRAM [ARGS]\n", argv[0]);
        return 2;
    }
    RexxRegisterFunctionExe("HEAPUSED", heapUsed);
    RexxRegisterFunctionExe("NESTEDSTART", nestedStart);
    std::string args;
    for (int i = 2; i < argc; ++i) args += (i > 2 ? " " : "") + std::string(argv[i]);
    RXSTRING arg{args.size(), args.data()};
    SHORT rc = 0;
    APIRET r = RexxStart(1, &arg, argv[1], nullptr, nullptr, RXCOMMAND, nullptr, &rc, nullptr);
    return r != 0 ? 1 : rc;
}
