// XPath where no REXX program can stand: evaluations while no program is
// running (a host calling the entries itself), where a variable reference
// gets no value from the interpreter at all.
#define INCL_RXSHV
#include <rexxsaa.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zarquil.h"

namespace {

unsigned run(const char* name, zq::Entry entry, const std::vector<const std::string*>& args, std::string& result) {
    std::vector<zq::Arg> raw;
    for (const std::string* a : args) raw.push_back(a ? zq::Arg{a->data(), a->size()} : zq::Arg{nullptr, 0});
    char buffer[256];
    RXSTRING rx{sizeof buffer, buffer};
    zq::Call call(name, raw.size(), raw.data(), &rx);
    unsigned rc = entry(call);
    result = rc == zq::RC_OK ? std::string(rx.strptr, rx.strlength) : std::string();
    if (rx.strptr != buffer) RexxFreeMemory(rx.strptr);
    return rc;
}

std::string errors() {
    std::string text;
    run("XMLERROR", zq::xmlerror, {}, text);
    return text;
}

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
