// The deepest tree and the longest chain of entity references that tree
// editing lets be built, put through every recursive path of libxml2 and
// libxslt that REXX code reaches (copy, save, text content, XPath, a
// stylesheet's copy-of, free) on a thread with a 1 MiB stack, as a host
// might run the interpreter on.
#define INCL_RXSHV
#include <rexxsaa.h>

#include <gtest/gtest.h>

#include <pthread.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>

#include "entry_call.h"
#include "zarquil.h"

namespace {

constexpr int kLimit = 3000;  // as the reference gives it (doc/ref/editing.xml)

using unit::Args;

// The entry's text; every call here is expected to succeed.
std::string run(zq::Entry entry, const Args& args) {
    unit::Outcome outcome = unit::call(entry, args);
    EXPECT_EQ(outcome.rc, zq::RC_OK);
    return outcome.text;
}

std::string handle(const void* node) { return zq::handles::recordNode(static_cast<const xmlNode*>(node)); }

// Runs `work` on a new thread with a 1 MiB stack and waits for it.
void onSmallStack(std::function<void()> work) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 1024 * 1024);
    pthread_t thread;
    auto body = [](void* p) -> void* {
        (*static_cast<std::function<void()>*>(p))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, body, &work), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

class Depth : public ::testing::Test {
protected:
    static void SetUpTestSuite() { zq::handles::installHooks(); }
};

TEST_F(Depth, TreeAtTheLimitSurvivesEveryRecursivePathOnASmallStack) {
    onSmallStack([] {
        xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
        std::string deepest = handle(doc);
        for (int level = 1; level <= kLimit; ++level) {
            std::string made = run(zq::xmladdelement, {deepest, std::string("e")});
            ASSERT_NE(made, "0") << level;
            run(zq::xmladdattribute, {made, std::string("a"), std::string("v")});
            deepest = made;
        }
        EXPECT_EQ(run(zq::xmladdelement, {deepest, std::string("e")}), "0");
        std::string copy = run(zq::xmlcopynode, {handle(doc)});
        ASSERT_NE(copy, "0");
        EXPECT_GT(run(zq::xmlsavedoc, {std::nullopt, copy}).size(), static_cast<size_t>(7 * kLimit));
        run(zq::xmlfreedoc, {copy});
        std::string root = run(zq::xmlcopynode, {handle(xmlDocGetRootElement(doc))});
        run(zq::xmlremovenode, {root});
        EXPECT_EQ(run(zq::xmlnodecontent, {handle(doc)}), "");

        xmlXPathContextPtr context = xmlXPathNewContext(doc);
        for (const char* expr : {"count(//*)", "string(/)", "//*[not(*)]/ancestor::*", "//e[@a][last()]"}) {
            xmlXPathFreeObject(xmlXPathEvalExpression(BAD_CAST expr, context));
        }
        xmlXPathFreeContext(context);

        const char* sheet =
            "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
            "<xsl:template match='/'><xsl:copy-of select='.'/></xsl:template></xsl:stylesheet>";
        xsltStylesheetPtr style =
            xsltParseStylesheetDoc(xmlReadMemory(sheet, static_cast<int>(strlen(sheet)), nullptr, nullptr, 0));
        ASSERT_NE(style, nullptr);
        xmlDocPtr result = xsltApplyStylesheet(style, doc, nullptr);
        EXPECT_NE(result, nullptr);
        xmlFreeDoc(result);
        xsltFreeStylesheet(style);
        run(zq::xmlfreedoc, {handle(doc)});
    });
}

TEST_F(Depth, LongestChainOfEntitiesIsWalkedOnASmallStack) {
    std::string text = "<!DOCTYPE r [";
    for (int i = 1; i < kLimit; ++i) {
        text += "<!ENTITY e" + std::to_string(i) + " \"&e" + std::to_string(i + 1) + ";\">";
    }
    text += "<!ENTITY e" + std::to_string(kLimit) + " \"end\">]><r/>";
    onSmallStack([&text] {
        xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, 0);
        ASSERT_NE(doc, nullptr);
        std::string r = handle(xmlDocGetRootElement(doc));
        std::string x = run(zq::xmladdelement, {r, std::string("x"), std::string("&e1;")});
        ASSERT_NE(x, "0");
        EXPECT_EQ(run(zq::xmlnodecontent, {handle(doc)}), "end");
        EXPECT_NE(run(zq::xmladdelement, {r, std::string("y"), std::string("&e1;")}), "0") << "now parsed";
        EXPECT_EQ(run(zq::xmlnodecontent, {r}), "endend");
        xmlFreeDoc(doc);
    });
}

}  // namespace
