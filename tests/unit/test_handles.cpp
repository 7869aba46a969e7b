// Handle records die with their objects, whichever way libxml2 frees them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <libxml/parser.h>
#include <libxml/valid.h>

#include "zarquil.h"

namespace {

using namespace zq;

// The internal subset declares an element, an attribute and an entity so that the tests can record
// declaration nodes as well as tree nodes. Callers pass `sizeof kDocWithDtd - 1` to leave the
// terminating zero out of the parsed text.
const char kDocWithDtd[] =
    "<!DOCTYPE r [<!ELEMENT r (a*)> <!ATTLIST r id ID #IMPLIED> <!ENTITY e 'x'>]>"
    "<r id='1'><a>text&e;</a><a/></r>";

struct Hooked : ::testing::Test {
    // Runs before each test of this fixture, so installing the hooks again must do no harm. The
    // tests free objects with libxml2's own calls, and the records hear of those only through the
    // hooks.
    void SetUp() override { handles::installHooks(); }
};

TEST_F(Hooked, FreeingADocumentDropsEveryRecordIntoIt) {
    // Counts are compared with this starting value, since the records are shared by the whole
    // process and other tests may have left some.
    size_t before = handles::recordCount();
    xmlDocPtr doc = xmlReadMemory(kDocWithDtd, sizeof kDocWithDtd - 1, nullptr, nullptr, 0);
    ASSERT_NE(doc, nullptr);
    xmlNodePtr root = xmlDocGetRootElement(doc);
    xmlDtdPtr dtd = doc->intSubset;
    ASSERT_NE(dtd, nullptr);
    // libxml2 gives documents, attributes and declarations the same leading members as xmlNode,
    // which is what lets these casts work.
    handles::recordNode(reinterpret_cast<xmlNodePtr>(doc));
    std::string rootHandle = handles::recordNode(root);
    handles::recordNode(reinterpret_cast<xmlNodePtr>(root->properties));
    handles::recordNode(root->children->children);  // text
    handles::recordNode(reinterpret_cast<xmlNodePtr>(xmlGetDtdElementDesc(dtd, BAD_CAST "r")));
    handles::recordNode(reinterpret_cast<xmlNodePtr>(xmlGetDtdAttrDesc(dtd, BAD_CAST "r", BAD_CAST "id")));
    handles::recordNode(reinterpret_cast<xmlNodePtr>(xmlGetDocEntity(doc, BAD_CAST "e")));
    // Seven different objects: document, root, its id attribute, the text, and the element,
    // attribute and entity declarations.
    EXPECT_EQ(handles::recordCount(), before + 7);
    EXPECT_TRUE(handles::find(rootHandle, handles::Node).live());
    EXPECT_FALSE(handles::find(rootHandle, handles::Document).live()) << "wrong kind";
    xmlFreeDoc(doc);
    EXPECT_EQ(handles::recordCount(), before);
    // A handle whose object is gone reads as Bad, the state of a malformed one, and not as Null.
    EXPECT_EQ(handles::find(rootHandle, handles::AnyTreeNode).state, handles::State::Bad);
}

TEST_F(Hooked, FreeingASubtreeDropsItsDescendants) {
    xmlDocPtr doc = xmlReadMemory(kDocWithDtd, sizeof kDocWithDtd - 1, nullptr, nullptr, 0);
    ASSERT_NE(doc, nullptr);
    size_t before = handles::recordCount();
    xmlNodePtr first = xmlDocGetRootElement(doc)->children;
    handles::recordNode(first);
    handles::recordNode(first->children);
    // xmlFreeNode does not detach the node. Without the unlink the document would keep a dangling
    // child and xmlFreeDoc would free it a second time.
    xmlUnlinkNode(first);
    xmlFreeNode(first);
    EXPECT_EQ(handles::recordCount(), before);
    handles::recordNode(reinterpret_cast<xmlNodePtr>(doc));
    xmlFreeDoc(doc);
    EXPECT_EQ(handles::recordCount(), before);
}

TEST(HandleFormat, LengthsAndTheNullHandle) {
    // Seven, nine and one characters are all Bad. Eight zero bytes are the only Null here, so the
    // text "0" that entries return for no node is not the null handle.
    EXPECT_EQ(handles::find(std::string(7, 'x'), handles::AnyTreeNode).state, handles::State::Bad);
    EXPECT_EQ(handles::find(std::string(9, 'x'), handles::AnyTreeNode).state, handles::State::Bad);
    EXPECT_EQ(handles::find(std::string(8, '\0'), handles::AnyTreeNode).state, handles::State::Null);
    EXPECT_EQ(handles::find("0", handles::AnyTreeNode).state, handles::State::Bad);
    // Any address can be recorded, even that of an int. No libxml2 hook will ever drop such a
    // record, so the test has to forget it itself.
    int object = 0;
    std::string bare = handles::record(&object, handles::CompiledExpression);
    std::string prefixed = "&" + bare;
    EXPECT_TRUE(handles::findPrefixed(prefixed, '&', handles::CompiledExpression).live());
    EXPECT_FALSE(handles::findPrefixed(bare, '&', handles::CompiledExpression).live());
    // The handle itself is live, but asking for it under another kind fails.
    EXPECT_FALSE(handles::find(bare, handles::XPathObject).live());
    handles::forget(&object);
    EXPECT_FALSE(handles::findPrefixed(prefixed, '&', handles::CompiledExpression).live());
}

}  // namespace

namespace {

int documentsFreed = 0;
void countDocument(const xmlNode*) { ++documentsFreed; }

// A document freed through the records loses every record into it, however
// many records there are elsewhere, and its listeners hear of it once.
TEST_F(Hooked, FreeDocumentDropsItsRecordsWithFewOrManyElsewhere) {
    handles::addFreeListener(countDocument);
    // The second registration of the same function must be ignored, or the count below would be 2.
    handles::addFreeListener(countDocument);  // once per listener
    for (int elsewhere : {0, 200}) {
        SCOPED_TRACE(elsewhere);
        std::vector<xmlNodePtr> others;
        for (int i = 0; i < elsewhere; ++i) {
            others.push_back(xmlNewNode(nullptr, BAD_CAST "o"));
            handles::recordNode(others.back());
        }
        for (bool recordInside : {false, true}) {
            xmlDocPtr doc = xmlReadMemory(kDocWithDtd, sizeof kDocWithDtd - 1, nullptr, nullptr, 0);
            ASSERT_NE(doc, nullptr);
            std::string docHandle = handles::recordNode(reinterpret_cast<xmlNodePtr>(doc));
            // The record inside is made before `before` is taken, so the expected drop is 2 with
            // it and 1 (the document alone) without.
            std::string inside = recordInside ? handles::recordNode(xmlDocGetRootElement(doc)->children) : "";
            size_t before = handles::recordCount();
            // Reset right before the call, so that only this free is counted.
            documentsFreed = 0;
            handles::freeDocument(doc);
            EXPECT_EQ(documentsFreed, 1);
            EXPECT_EQ(handles::recordCount(), before - (recordInside ? 2 : 1));
            EXPECT_FALSE(handles::find(docHandle, handles::Document).live());
            if (recordInside) {
                EXPECT_FALSE(handles::find(inside, handles::Node).live());
            }
        }
        for (xmlNodePtr o : others) xmlFreeNode(o);
    }
}

// Nodes made and freed while callbacks are quiet still die in the records
// once the quiet ends, and a parse inside it gives a normal tree.
TEST_F(Hooked, QuietNodesEndsWithCallbacksBack) {
    {
        // The inner block matters: `quiet` is destroyed at its brace, and the node made after it
        // must be tracked again.
        handles::QuietNodes quiet;
        xmlDocPtr doc = xmlReadMemory(kDocWithDtd, sizeof kDocWithDtd - 1, nullptr, nullptr, 0);
        ASSERT_NE(doc, nullptr);
        xmlFreeDoc(doc);
    }
    xmlNodePtr node = xmlNewNode(nullptr, BAD_CAST "n");
    std::string handle = handles::recordNode(node);
    xmlFreeNode(node);
    EXPECT_FALSE(handles::find(handle, handles::Node).live());
}

}  // namespace

namespace {

// Many records made and forgotten in a random order, as a long program's
// records churn: every live one is found with its own handle, every
// forgotten one is refused, and the same object recorded again gets a new
// handle.
TEST(HandleRecords, ChurnKeepsEveryRecordAndRefusesEveryForgottenOne) {
    // With 200000 rounds over 20000 objects, each is switched between recorded and forgotten about
    // ten times. An empty `live[i]` means object i is not recorded now; `dead[i]` keeps only its
    // last forgotten handle.
    std::vector<int> objects(20000);
    std::vector<std::string> live(objects.size()), dead(objects.size());
    size_t before = handles::recordCount();
    uint32_t seed = 12345;
    // A fixed seed repeats the same sequence on every run. The unsigned product may wrap, and the
    // shift drops the low bits, which vary least in such a generator.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    for (int round = 0; round < 200000; ++round) {
        size_t i = next() % objects.size();
        if (live[i].empty()) {
            live[i] = handles::record(&objects[i], handles::XPathObject);
            ASSERT_NE(live[i], dead[i]) << "a new life gets a new handle";
        } else {
            handles::forget(&objects[i]);
            dead[i] = live[i];
            live[i].clear();
        }
    }
    size_t count = 0;
    for (size_t i = 0; i < objects.size(); ++i) {
        if (!live[i].empty()) {
            ++count;
            ASSERT_TRUE(handles::find(live[i], handles::XPathObject).live()) << i;
            ASSERT_EQ(handles::find(live[i], handles::XPathObject).object, &objects[i]);
            // Recording a live object again must add no record, or the count after the loop would
            // be too high.
            ASSERT_EQ(handles::record(&objects[i], handles::XPathObject), live[i]) << "same life, same handle";
        }
        if (!dead[i].empty()) {
            // Checked even when the object is live again under a newer handle: the old one must
            // not come back with it.
            ASSERT_FALSE(handles::find(dead[i], handles::XPathObject).live()) << i;
        }
    }
    EXPECT_EQ(handles::recordCount(), before + count);
    // Some of these objects are already forgotten, so forgetting twice must change nothing. None
    // may stay recorded once the vector is gone.
    for (size_t i = 0; i < objects.size(); ++i) handles::forget(&objects[i]);
    EXPECT_EQ(handles::recordCount(), before);
}

}  // namespace
