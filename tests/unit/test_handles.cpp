// Handle records die with their objects, whichever way libxml2 frees them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <libxml/parser.h>
#include <libxml/valid.h>

#include "zarquil.h"

namespace {

using namespace zq;

const char kDocWithDtd[] =
    "<!DOCTYPE r [<!ELEMENT r (a*)> <!ATTLIST r id ID #IMPLIED> <!ENTITY e 'x'>]>"
    "<r id='1'><a>text&e;</a><a/></r>";

struct Hooked : ::testing::Test {
    void SetUp() override { handles::installHooks(); }
};

TEST_F(Hooked, FreeingADocumentDropsEveryRecordIntoIt) {
    size_t before = handles::recordCount();
    xmlDocPtr doc = xmlReadMemory(kDocWithDtd, sizeof kDocWithDtd - 1, nullptr, nullptr, 0);
    ASSERT_NE(doc, nullptr);
    xmlNodePtr root = xmlDocGetRootElement(doc);
    xmlDtdPtr dtd = doc->intSubset;
    ASSERT_NE(dtd, nullptr);
    handles::recordNode(reinterpret_cast<xmlNodePtr>(doc));
    std::string rootHandle = handles::recordNode(root);
    handles::recordNode(reinterpret_cast<xmlNodePtr>(root->properties));
    handles::recordNode(root->children->children);  // text
    handles::recordNode(reinterpret_cast<xmlNodePtr>(xmlGetDtdElementDesc(dtd, BAD_CAST "r")));
    handles::recordNode(reinterpret_cast<xmlNodePtr>(xmlGetDtdAttrDesc(dtd, BAD_CAST "r", BAD_CAST "id")));
    handles::recordNode(reinterpret_cast<xmlNodePtr>(xmlGetDocEntity(doc, BAD_CAST "e")));
    EXPECT_EQ(handles::recordCount(), before + 7);
    EXPECT_TRUE(handles::find(rootHandle, handles::Node).live());
    EXPECT_FALSE(handles::find(rootHandle, handles::Document).live()) << "wrong kind";
    xmlFreeDoc(doc);
    EXPECT_EQ(handles::recordCount(), before);
    EXPECT_EQ(handles::find(rootHandle, handles::AnyTreeNode).state, handles::State::Bad);
}

TEST_F(Hooked, FreeingASubtreeDropsItsDescendants) {
    xmlDocPtr doc = xmlReadMemory(kDocWithDtd, sizeof kDocWithDtd - 1, nullptr, nullptr, 0);
    ASSERT_NE(doc, nullptr);
    size_t before = handles::recordCount();
    xmlNodePtr first = xmlDocGetRootElement(doc)->children;
    handles::recordNode(first);
    handles::recordNode(first->children);
    xmlUnlinkNode(first);
    xmlFreeNode(first);
    EXPECT_EQ(handles::recordCount(), before);
    handles::recordNode(reinterpret_cast<xmlNodePtr>(doc));
    xmlFreeDoc(doc);
    EXPECT_EQ(handles::recordCount(), before);
}

TEST(HandleFormat, LengthsAndTheNullHandle) {
    EXPECT_EQ(handles::find(std::string(7, 'x'), handles::AnyTreeNode).state, handles::State::Bad);
    EXPECT_EQ(handles::find(std::string(9, 'x'), handles::AnyTreeNode).state, handles::State::Bad);
    EXPECT_EQ(handles::find(std::string(8, '\0'), handles::AnyTreeNode).state, handles::State::Null);
    EXPECT_EQ(handles::find("0", handles::AnyTreeNode).state, handles::State::Bad);
    int object = 0;
    std::string bare = handles::record(&object, handles::CompiledExpression);
    std::string prefixed = "&" + bare;
    EXPECT_TRUE(handles::findPrefixed(prefixed, '&', handles::CompiledExpression).live());
    EXPECT_FALSE(handles::findPrefixed(bare, '&', handles::CompiledExpression).live());
    EXPECT_FALSE(handles::find(bare, handles::XPathObject).live());
    handles::forget(&object);
    EXPECT_FALSE(handles::findPrefixed(prefixed, '&', handles::CompiledExpression).live());
}

}  // namespace
