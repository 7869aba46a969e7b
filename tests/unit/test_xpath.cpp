// XPath where no REXX program can stand: evaluations while no program is
// running (a host calling the entries itself), where a variable reference
// gets no value from the interpreter at all.
#define INCL_RXSHV
#include <rexxsaa.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "entry_call.h"
#include "zarquil.h"

namespace {

using unit::run;
std::string errors() { return unit::drainErrors(); }

TEST(XPathWithoutProgram, VariableWithoutValueIsTheEmptyString) {
    zq::handles::installHooks();
    std::string doc, source = "<r><a/></r>";
    ASSERT_EQ(run("XMLPARSEXML", zq::xmlparsexml, {nullptr, &source}, doc), zq::RC_OK);
    errors();
    std::string expr = "concat('[', $x, ']', count(//a))", value;
    ASSERT_EQ(run("XMLEVALEXPRESSION", zq::xmlevalexpression, {&expr, &doc}, value), zq::RC_OK);
    EXPECT_EQ(value, "[]1");
    EXPECT_EQ(errors(), "") << "no undefined-variable error";

    std::string set, found = "//a[$x = '']";
    ASSERT_EQ(run("XMLFINDNODE", zq::xmlfindnode, {&found, &doc}, set), zq::RC_OK);
    std::string count;
    ASSERT_EQ(run("XMLNODESETCOUNT", zq::xmlnodesetcount, {&set}, count), zq::RC_OK);
    EXPECT_EQ(count, "1");
    std::string none;
    run("XMLFREE", zq::xmlfree, {&set}, none);
    run("XMLFREECONTEXT", zq::xmlfreecontext, {}, none);
    run("XMLFREEDOC", zq::xmlfreedoc, {&doc}, none);
}

}  // namespace
