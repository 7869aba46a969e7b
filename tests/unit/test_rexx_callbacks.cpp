// The interpreter layer's calls back into Regina, which no REXX program can
// make itself: fetching variables with and without a running program,
// running program files and kept in-store programs, and exits.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "rexxhost.h"
#include "zarquil.h"

namespace {

using namespace zq::rexx;

// A scratch folder of program files, removed afterwards.
struct Programs : ::testing::Test {
    std::string dir;
    void SetUp() override {
        // mkdtemp replaces the X's in place, so the template must be a writable array, and the
        // real folder name is known only after the call.
        char tmpl[] = "/tmp/zq-programs-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        std::string cmd = "rm -rf '" + dir + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    std::string write(const std::string& name, const std::string& text) {
        std::string path = dir + "/" + name;
        FILE* f = std::fopen(path.c_str(), "w");
        EXPECT_NE(f, nullptr);
        std::fputs(text.c_str(), f);
        std::fclose(f);
        return path;
    }
};

TEST(FetchVariable, NoProgramRunningGivesNoValue) {
    // The old text shows that a failed fetch also clears the output instead of leaving it as it
    // was.
    std::string value = "stale";
    EXPECT_FALSE(fetchVariable("x", value));
    EXPECT_EQ(value, "");
}

TEST_F(Programs, RunsAFileWithArgumentsAndResult) {
    std::string path = write("join.rexx", "parse arg a, b, c\nreturn a '|' b '|' arg(2, 'E') '|' arg()\n");
    // The default string_view has a null data pointer, which marks the second argument as omitted.
    // The program then sees an empty b between two joining blanks, 0 from arg(2, 'E'), and still 3
    // from arg().
    std::string_view args[] = {"one", std::string_view(), "three"};
    ProgramRun run;
    run.name = path.c_str();
    run.args = args;
    run.argCount = 3;
    ProgramResult result;
    ASSERT_EQ(runProgram(run, result), 0);
    EXPECT_TRUE(result.returned);
    EXPECT_EQ(result.value, "one |  | 0 | 3") << "an omitted argument stays omitted";
}

TEST_F(Programs, LongResultAndNoResult) {
    std::string path = write("long.rexx", "return copies('x', 1000)\n");
    ProgramRun run;
    run.name = path.c_str();
    ProgramResult result;
    ASSERT_EQ(runProgram(run, result), 0);
    EXPECT_EQ(result.value, std::string(1000, 'x'));

    path = write("none.rexx", "exit\n");
    // run.name only borrows the characters of path, so it has to be pointed at them again after
    // path is reassigned.
    run.name = path.c_str();
    ProgramResult none;
    // Filled beforehand so that a bare exit must both report no result and empty the value.
    none.value = "old";
    ASSERT_EQ(runProgram(run, none), 0);
    EXPECT_FALSE(none.returned);
    EXPECT_EQ(none.value, "");
}

TEST_F(Programs, FailuresComeBackAsCodes) {
    std::string missing = dir + "/no-such-program";
    std::string syntax = write("syntax.rexx", "say 'a\n");
    std::string runtime = write("runtime.rexx", "x = 1 + 'a'\nreturn x\n");
    // Three different stages fail here: finding the file, parsing an unclosed quote, and
    // arithmetic on a non-number in a program that parses. Only the sign of the code is checked,
    // as the codes may differ.
    for (const std::string& name : {missing, syntax, runtime}) {
        ProgramRun run;
        run.name = name.c_str();
        ProgramResult result;
        long rc = runProgram(run, result);
        EXPECT_LT(rc, 0) << name;
        EXPECT_FALSE(result.returned);
    }
}

TEST(Instore, RunsTwiceFromItsKeptImage) {
    InstoreProgram program("parse arg n\nreturn n * 2\n");
    std::string_view args[] = {"21"};
    ProgramRun run;
    run.name = "double";
    run.args = args;
    run.argCount = 1;
    ProgramResult first;
    ASSERT_EQ(runInstore(run, program, first), 0);
    EXPECT_EQ(first.value, "42");
    EXPECT_TRUE(program.tokenised());
    // run.args points at this array, so changing the element is enough to give the second run a
    // new argument. Getting 10 rather than 42 shows that the kept image does not hold on to the
    // first run's data.
    args[0] = "5";
    ProgramResult second;
    ASSERT_EQ(runInstore(run, program, second), 0);
    EXPECT_EQ(second.value, "10");
}

TEST(Instore, SourcesWithoutClausesAreRefused) {
    // REXX comments nest, so the first closing mark in the fourth source ends only the inner
    // comment, and the semicolons after it are null clauses. The unclosed comment is also expected
    // to count as no clauses, not as a syntax error.
    for (const char* source : {"", "   \n\t", "/* only a comment */", "/* a /* nested */ one */\n;;\n",
                               "-- a line comment\n", "/* never closed"}) {
        InstoreProgram program(source);
        ProgramRun run;
        run.name = "empty";
        ProgramResult result;
        EXPECT_EQ(runInstore(run, program, result), kRunNoClauses) << '"' << source << '"';
        EXPECT_FALSE(program.tokenised());
    }
    // A leading comment must not get a program refused when a real clause follows it.
    InstoreProgram commented("/* c */ return 'ok'");
    ProgramRun run;
    run.name = "commented";
    ProgramResult result;
    EXPECT_EQ(runInstore(run, commented, result), 0);
    EXPECT_EQ(result.value, "ok");
}

// With no file to be had at all (no descriptor left), the syntax check
// cannot be made: the run fails with a code that says so and the reason,
// and the check is made again once files can be had.
TEST(Instore, NoFileForTheSyntaxCheck) {
    InstoreProgram program("return 'ran'");
    ProgramRun run;
    run.name = "checked";
    ProgramResult result;
    // open returns the lowest free descriptor, so closing it again tells which number the next
    // open would get.
    int lowest = open("/dev/null", O_RDONLY);
    ASSERT_GE(lowest, 0);
    close(lowest);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit none = saved;
    // The limit is one above the highest number allowed. If lowest is 3, only 0 to 2 remain, all
    // in use, and the next open fails with EMFILE. The hard limit is left alone so that the soft
    // one can be raised again.
    none.rlim_cur = static_cast<rlim_t>(lowest);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
    long rc = runInstore(run, program, result);
    // Restored before any check on the outcome, so that a failing expectation cannot leave the
    // rest of the test process unable to open files.
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_EQ(rc, kRunNoScratch);
    std::string reason = runFailure(rc);
    EXPECT_NE(reason.find("syntax check"), std::string::npos) << reason;
    EXPECT_NE(reason.find("Too many open files"), std::string::npos) << reason;
    EXPECT_FALSE(program.tokenised());
    // The same program object is used again, which shows that the failed check was not remembered
    // as a verdict on the source.
    ASSERT_EQ(runInstore(run, program, result), 0);
    EXPECT_EQ(result.value, "ran");
}

TEST(Instore, SyntaxErrorIsACode) {
    InstoreProgram program("say 'unterminated\n");
    ProgramRun run;
    run.name = "broken";
    ProgramResult result;
    long rc = runInstore(run, program, result);
    EXPECT_EQ(rc, -6) << "the REXX error number, negated";
}

// An exit that sets a variable before the first clause and reads the
// program's variables at its end.
struct Seen {
    int starts = 0;
    int ends = 0;
    std::string atEnd;
    bool fetched = false;
};
void watch(void* context, ExitPoint point) {
    auto* seen = static_cast<Seen*>(context);
    if (point == ExitPoint::Start) {
        ++seen->starts;
        // The program's symbol given is folded to upper case by REXX, so it reads the variable set
        // here.
        VarRequest set{VarRequest::Set, "GIVEN", "from the exit"};
        setVariables(&set, 1);
    } else {
        ++seen->ends;
        // At the end i is 2, so list.i resolves to list.2 and yields 'second'.
        seen->fetched = fetchVariable("list.i", seen->atEnd);
    }
}

TEST(Exits, StartAndEndSeeTheProgramsVariables) {
    Seen seen;
    InstoreProgram program("i = 2; list.2 = 'second'; return given\n");
    ProgramRun run;
    run.name = "exits";
    run.exit = watch;
    // The exit writes through this pointer during the run, so seen has to outlive it.
    run.exitContext = &seen;
    ProgramResult result;
    ASSERT_EQ(runInstore(run, program, result), 0);
    EXPECT_EQ(result.value, "from the exit");
    EXPECT_EQ(seen.starts, 1);
    EXPECT_EQ(seen.ends, 1);
    EXPECT_TRUE(seen.fetched);
    EXPECT_EQ(seen.atEnd, "second") << "the compound tail is substituted";

    // Unset variables read as the interpreter gives them; without the exit
    // listed nothing is called.
    run.exit = nullptr;
    ProgramResult again;
    ASSERT_EQ(runInstore(run, program, again), 0);
    // An unset REXX variable yields its own name in upper case. This also shows that the value set
    // by the exit in the first run did not carry over.
    EXPECT_EQ(again.value, "GIVEN");
    EXPECT_EQ(seen.starts, 1);
}

}  // namespace
