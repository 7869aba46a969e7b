// Nested REXX code from C++: a thread that ran enough is replaced without
// losing what its code put into the environment, and what a failed run's
// interpreter message becomes in the library's messages.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "nested.h"
#include "rexxhost.h"
#include "zarquil.h"

namespace {

using namespace zq;

TEST(Nested, AThreadReplacedKeepsTheEnvironmentItsCodeSet) {
    size_t old = nested::setKeptBound(1);  // every run's thread is replaced before the next
    {
        LockGuard guard(libraryLock());
        rexx::InstoreProgram setter("call value 'ZQ_NESTED_UNIT', arg(1), 'ENVIRONMENT'; return arg(1)");
        for (const char* value : {"first", "second", "third"}) {
            std::string_view args[] = {value};
            rexx::ProgramRun run;
            run.name = "setter";
            run.args = args;
            run.argCount = 1;
            rexx::ProgramResult result;
            ASSERT_EQ(nested::runCode(run, setter, result), 0) << value;
            EXPECT_EQ(result.value, value);
            const char* seen = std::getenv("ZQ_NESTED_UNIT");
            ASSERT_NE(seen, nullptr);
            EXPECT_STREQ(seen, value);
        }
    }
    nested::setKeptBound(old);
    // The last thread is replaced by the next run; the variable it set stays readable.
    {
        LockGuard guard(libraryLock());
        rexx::InstoreProgram nothing("return 1");
        rexx::ProgramRun run;
        run.name = "nothing";
        rexx::ProgramResult result;
        nested::setKeptBound(1);
        ASSERT_EQ(nested::runCode(run, nothing, result), 0);
        ASSERT_EQ(nested::runCode(run, nothing, result), 0);
        nested::setKeptBound(old);
    }
    EXPECT_STREQ(std::getenv("ZQ_NESTED_UNIT"), "third");
}

TEST(Nested, FailureMessages) {
    struct Row {
        long rc;
        const char* messages;
        const char* told;
    } rows[] = {
        {-40, "Error 40 running \"/tmp/x.rexx\", line 2: Incorrect call to routine\n"
              "Error 40.14: SUBSTR argument 2 must be positive; found \"0\"\n",
         "line 2: Error 40.14: SUBSTR argument 2 must be positive; found \"0\""},
        {-41, "Error 41 running \"f\", line 1: Bad arithmetic conversion\n", "line 1: Error 41: Bad arithmetic conversion"},
        {-64, "Error 64 running \"/memfd:REXX source (deleted)\": [Syntax error while parsing]\n"
              "Error 64.1: [Syntax error at line 1]\n",
         "Error 64.1: [Syntax error at line 1]"},
        {-6, "Error 6 running \"a \"quoted\", line 9: name\", line 3: Unmatched \"/*\" or quote\n",
         "line 3: Error 6: Unmatched \"/*\" or quote"},
        {-3, "", ""},
        {rexx::kRunNoStack, "", "REXX runs nested too deep (more than 24 levels)"},
    };
    for (const Row& row : rows) {
        rexx::ProgramResult result;
        result.error = rexx::toldError(row.messages);
        EXPECT_EQ(nested::failure(row.rc, result), row.told) << row.messages;
    }
}

}  // namespace
