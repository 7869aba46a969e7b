// nested.h - REXX code the library runs inside a call: XPath function
// programs and the code of stylesheets. It runs on an interpreter state of
// its own, on a thread of its own for each depth of nesting, while the
// calling thread waits: the caller's PARSE SOURCE, streams, conditions and
// error messages are never touched. This module owns how such code
// starts, what it shares with its caller and how its failures are told.
//
// Shared with the caller: the external data queue (under Regina the
// session queue's lines move to the nested code for its run and back after
// it, in order; ooRexx's session queue is the process's), the environment
// variables and the current folder (the process's), and the library itself
// (its lock passes to the nested code's thread for the run, so the code
// may call any function). Not shared: streams, variables, conditions, and
// under Regina the registrations of other function libraries (it keeps
// those per thread). What differs per host is the interpreter layer's
// (rexxapi.h): the threads serve runs as the host needs them served.
#pragma once

#include <cstddef>
#include <string>

#include "rexxapi.h"

namespace zq {
namespace nested {

// REXX code the library runs may call the library, which may run code
// again: this deep and no deeper (a deeper run fails with
// rexx::kRunNoStack, saying so).
constexpr unsigned kMaxDepth = 24;

// Runs the program file `run.name` (found from the calling program as the
// host finds programs, rexx::findProgram), or `program`, nested; codes as
// the interpreter layer gives them (rexxapi.h). Called under the library's
// lock.
long runFile(const rexx::ProgramRun& run, rexx::ProgramResult& result) noexcept;
long runCode(const rexx::ProgramRun& run, rexx::InstoreProgram& program, rexx::ProgramResult& result) noexcept;

// Why a run failed, for a message: the line and the interpreter's error
// ("line 2: Error 40.14: SUBSTR argument 2 must be positive"), or the
// layer's reason; empty when nothing more than the code is known.
std::string failure(long rc, const rexx::ProgramResult& result);

// What the interpreter may keep of a thread's runs before the thread is
// replaced by a new one (8 MB); tests lower it to see that happen.
size_t setKeptBound(size_t bytes);

// Bytes of the calling thread's stack left below the caller's frame.
size_t stackLeft() noexcept;

}  // namespace nested
}  // namespace zq
