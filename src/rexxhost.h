// rexxhost.h - inside the interpreter layer only (rexxapi.cpp and the
// host's part, regina.cpp or oorexx.cpp): the host's own header and the
// few names its classic API spells differently, and what the two parts of
// the layer share.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#if defined(ZARQUIL_HOST_OOREXX)
#include <rexx.h>
#else
#define INCL_RXSHV
#define INCL_RXSUBCOM
#define INCL_RXFUNC
#define INCL_RXSYSEXIT
#define INCL_RXQUEUE
#include <rexxsaa.h>
#endif

#include "rexxapi.h"

namespace zq {
namespace rexx {

// The classic API's entry points as each host declares them.
#if defined(ZARQUIL_HOST_OOREXX)
#define ZQ_APIENTRY REXXENTRY
using EntryReturn = size_t;            // an external function's code
using EntryCount = size_t;
using EntryArgs = PCONSTRXSTRING;
using EntryName = CONSTANT_STRING;
using SubcomReturn = RexxReturnCode;
using SubcomCommand = PCONSTRXSTRING;
#else
#define ZQ_APIENTRY APIENTRY
using EntryReturn = APIRET;
using EntryCount = ULONG;
using EntryArgs = PRXSTRING;
using EntryName = PCSZ;
using SubcomReturn = APIRET;
using SubcomCommand = PRXSTRING;
#endif
using SubcomEntry = SubcomReturn ZQ_APIENTRY(SubcomCommand, unsigned short*, PRXSTRING);

// A handler as the host's registration calls take it: ooRexx takes any
// entry point as an untyped pointer, Regina each kind as its own type.
template <typename Handler>
auto registered(Handler* handler) noexcept {
#if defined(ZARQUIL_HOST_OOREXX)
    return reinterpret_cast<REXXPFN>(handler);
#else
    return handler;
#endif
}

// The one entry of every function of the library: the name it is called
// by picks the function.
EntryReturn ZQ_APIENTRY dispatch(EntryName name, EntryCount argc, EntryArgs argv, EntryName queue, PRXSTRING result);

}  // namespace rexx
}  // namespace zq

// The two functions the library exports by name (rexxapi.cpp).
extern "C" zq::rexx::EntryReturn ZQ_APIENTRY XMLLOADFUNCS(zq::rexx::EntryName, zq::rexx::EntryCount, zq::rexx::EntryArgs,
                                                         zq::rexx::EntryName, PRXSTRING);
extern "C" zq::rexx::EntryReturn ZQ_APIENTRY XMLVERSION(zq::rexx::EntryName, zq::rexx::EntryCount, zq::rexx::EntryArgs,
                                                       zq::rexx::EntryName, PRXSTRING);

namespace zq {
namespace rexx {

// Room for `count` elements: on the stack up to N, on the heap beyond.
// Calls pass a handful of arguments and a node expansion a few dozen
// variable requests, many times over in a tree walk.
template <typename T, size_t N>
class StackFirst {
public:
    explicit StackFirst(size_t count) {
        if (count > N) {
            heap_.resize(count);
            data_ = heap_.data();
        }
    }
    // A copy would point into the original's stack buffer.
    StackFirst(const StackFirst&) = delete;
    StackFirst& operator=(const StackFirst&) = delete;
    T* data() noexcept { return data_; }
    T& operator[](size_t i) noexcept { return data_[i]; }

private:
    T stack_[N];
    std::vector<T> heap_;
    T* data_ = stack_;
};

// Registrations, for a host that keeps them per thread: registers on the
// calling thread every function and subcommand environment the library has
// registered anywhere (and drops those it deregistered since); `generation`
// changes whenever the library registers or deregisters anything.
void registerHere() noexcept;
unsigned registrationGeneration() noexcept;
// Whether the calling thread still has the library's functions (REXX code
// may have dropped one with RxFuncDrop).
bool functionsHere() noexcept;

#if defined(ZARQUIL_HOST_REGINA)
// Regina's part (regina.cpp), for its unit tests too: a run on the calling
// thread's interpreter state, of the program file run.name or of a program
// kept in store (under run.name, as PARSE SOURCE shows it), and the
// library's reading of Regina's error messages. `result` is set only on 0,
// but for its error.
long runProgram(const ProgramRun& run, ProgramResult& result) noexcept;
long runInstore(const ProgramRun& run, InstoreProgram& program, ProgramResult& result) noexcept;
// "Error 40 running "f", line 2: Incorrect call to routine" and its detail
// line "Error 40.14: ..." become "line 2: Error 40.14: ...".
std::string toldError(const std::string& messages);
#endif

}  // namespace rexx
}  // namespace zq
