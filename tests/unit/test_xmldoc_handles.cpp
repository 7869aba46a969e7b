// XMLSAVEDOC and XMLFREEDOC given handles of nodes that are not documents,
// which REXX code gets only from modules built on this one.
#define INCL_RXSHV
#include <rexxsaa.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <libxml/parser.h>

#include "entry_call.h"
#include "zarquil.h"

namespace {

using unit::run;

class NodeHandles : public ::testing::Test {
protected:
    std::string doc, element, text;
    void SetUp() override {
        zq::handles::installHooks();
        std::string source = "<root><child>x</child></root>";
        ASSERT_EQ(run(zq::xmlparsexml, {nullptr, &source}, doc), zq::RC_OK);
        // A handle is as many bytes as a pointer, which sets it apart from the answer "0".
        ASSERT_EQ(doc.size(), sizeof(void*));
        auto* d = static_cast<xmlDocPtr>(zq::handles::find(doc, zq::handles::Document).object);
        ASSERT_NE(d, nullptr);
        xmlNodePtr root = xmlDocGetRootElement(d);
        element = zq::handles::recordNode(root);
        // The text "x" inside child, two levels below the root.
        text = zq::handles::recordNode(root->children->children);
    }
    // Looks up any kind of tree node, so it serves for the document's handle as well as for the
    // element's and the text's.
    bool alive(const std::string& handle) { return zq::handles::find(handle, zq::handles::AnyTreeNode).live(); }
};

TEST_F(NodeHandles, SavingANodeWritesNothing) {
    std::string name = testing::TempDir() + "zq-node-save.xml";
    // A file left by an earlier run would make the check below fail for the wrong reason.
    std::remove(name.c_str());
    std::string result;
    ASSERT_EQ(run(zq::xmlsavedoc, {&name, &element}, result), zq::RC_OK);
    EXPECT_EQ(result, "0");
    EXPECT_EQ(std::fopen(name.c_str(), "r"), nullptr) << "no file is made";
    // Without a file name the document would come back as text. A node gets the same "0" on this
    // path.
    ASSERT_EQ(run(zq::xmlsavedoc, {nullptr, &text}, result), zq::RC_OK);
    EXPECT_EQ(result, "0");
    std::string ignored;
    EXPECT_EQ(run(zq::xmlfreedoc, {&doc}, ignored), zq::RC_OK);
}

TEST_F(NodeHandles, FreeingPassesOverNodesAndFreesTheirDocumentOnce) {
    std::string result;
    ASSERT_EQ(run(zq::xmlfreedoc, {&element}, result), zq::RC_OK);
    EXPECT_EQ(result, "");
    EXPECT_TRUE(alive(doc) && alive(element)) << "a node handle frees nothing";
    // The document first, then a node of it: the node died with it.
    ASSERT_EQ(run(zq::xmlfreedoc, {&doc, &element, &doc, &text}, result), zq::RC_OK);
    // The document stood in the list twice and its nodes beside it, yet the call succeeded: it is
    // freed once, and what died with it is passed over.
    EXPECT_FALSE(alive(doc));
    EXPECT_FALSE(alive(element));
    EXPECT_FALSE(alive(text));
    // In a later call the handle is already dead when it arrives and is refused, unlike in the
    // list above.
    EXPECT_EQ(run(zq::xmlfreedoc, {&element}, result), zq::RC_BADCALL) << "a node of a freed document";
}

TEST_F(NodeHandles, ARefusedCallFreesNothing) {
    std::string zeros(sizeof(void*), '\0');
    std::string result;
    // The bad handle comes second, after a good one. That doc is still alive below shows that the
    // arguments are all checked before the first free.
    EXPECT_EQ(run(zq::xmlfreedoc, {&doc, &zeros}, result), zq::RC_BADCALL);
    EXPECT_EQ(run(zq::xmlsavedoc, {nullptr, &zeros}, result), zq::RC_BADCALL);
    EXPECT_TRUE(alive(doc));
    // Here the node comes before its document: it is passed over and the document is still freed.
    ASSERT_EQ(run(zq::xmlfreedoc, {&element, &doc}, result), zq::RC_OK);
    EXPECT_FALSE(alive(doc));
}

}  // namespace
