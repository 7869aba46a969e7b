// XMLVALIDATEDOC's words for numbers libxml2 returns only in builds other
// than the one in use, and the two words for contexts that cannot be made,
// which only running out of memory brings about.
#define INCL_RXSHV
#include <rexxsaa.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <libxml/xmlmemory.h>
#include <libxml/xmlschemas.h>

#include "entry_call.h"
#include "zarquil.h"

namespace {

using unit::run;

// The words from NOROOT to FACET stand in the same order in both numberings: INVALIDELEM is 15 in
// the short one and NOROOT + 14 in libxml2's enum. The ranges end differently, though: 24 and 25
// still have words, while FACET + 1 has none.
TEST(SchemaWords, BothNumberingsAndTheRest) {
    struct Case {
        int rc;
        const char* word;
    } cases[] = {
        {0, "OK"},
        {1, "NOROOT"},
        {15, "INVALIDELEM"},
        {23, "FACET"},
        {24, "nil"},
        {25, "XXX"},
        {26, "unknown"},
        {-1, "unknown"},
        {XML_SCHEMAV_NOROOT, "NOROOT"},
        {XML_SCHEMAV_UNDECLAREDELEM, "UNDECLAREDELEM"},
        {XML_SCHEMAV_INVALIDELEM, "INVALIDELEM"},
        {XML_SCHEMAV_FACET, "FACET"},
        {XML_SCHEMAV_FACET + 1, "unknown"},  // the first of the newer numbers
        {XML_SCHEMAV_NOROOT - 1, "unknown"},
        {XML_SCHEMAV_CVC_ELT_1, "unknown"},
    };
    for (const Case& c : cases) EXPECT_EQ(zq::schemaResultWord(c.rc), c.word) << c.rc;
}

// libxml2's allocator, failing on demand; the frees stay the C library's.
bool failAllocations = false;
// Reads the flag at every call, so a test can make one stretch of work fail. The memory comes from
// std::malloc and therefore matches std::free in xmlMemSetup.
void* failingMalloc(size_t size) { return failAllocations ? nullptr : std::malloc(size); }
char* failingStrdup(const char* s) { return failAllocations ? nullptr : strdup(s); }

class SchemaWithoutMemory : public ::testing::Test {
protected:
    xmlFreeFunc savedFree;
    xmlMallocFunc savedMalloc;
    xmlReallocFunc savedRealloc;
    xmlStrdupFunc savedStrdup;
    std::string schema, doc;

    void SetUp() override {
        zq::handles::installHooks();
        std::string text = "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'><xs:element name='a'/></xs:schema>";
        std::string none;
        ASSERT_EQ(run(zq::xmlparseschema, {&none, &text}, schema), zq::RC_OK);
        // The width tells a handle from a short answer such as "0", which can come with RC_OK too.
        ASSERT_EQ(schema.size(), zq::handles::kWidth);
        std::string docText = "<a/>";
        ASSERT_EQ(run(zq::xmlparsexml, {nullptr, &docText}, doc), zq::RC_OK);
        xmlMemGet(&savedFree, &savedMalloc, &savedRealloc, &savedStrdup);
        // Swapped in after both parses, so that the schema and the document are built by the
        // allocator that was in place before and TearDown frees them through it. Reallocation
        // keeps working even while the flag is set.
        xmlMemSetup(std::free, failingMalloc, std::realloc, failingStrdup);
    }
    void TearDown() override {
        // Cleared first, in case a test stopped before doing so. The saved functions must be back
        // before the two handles are freed, since those blocks came from them.
        failAllocations = false;
        xmlMemSetup(savedFree, savedMalloc, savedRealloc, savedStrdup);
        std::string ignored;
        run(zq::xmlfreeschema, {&schema}, ignored);
        run(zq::xmlfreedoc, {&doc}, ignored);
    }
};

TEST_F(SchemaWithoutMemory, NoValidatorAnswersZero) {
    std::string word;
    failAllocations = true;
    EXPECT_EQ(run(zq::xmlvalidatedoc, {&schema, &doc}, word), zq::RC_OK);
    failAllocations = false;
    EXPECT_EQ(word, "0");
    // The same handles work once memory is back, so the failed call neither used up nor damaged
    // them.
    EXPECT_EQ(run(zq::xmlvalidatedoc, {&schema, &doc}, word), zq::RC_OK);
    EXPECT_EQ(word, "OK");
}

TEST_F(SchemaWithoutMemory, NoCompilerForAFileAnswersBadSchema) {
    // The kind "url" makes the first argument the name of a schema file instead of a handle. The
    // context that would read it cannot be made, so no such file has to exist.
    std::string word, name = "any.xsd", kind = "url";
    failAllocations = true;
    EXPECT_EQ(run(zq::xmlvalidatedoc, {&name, &doc, &kind}, word), zq::RC_OK);
    failAllocations = false;
    EXPECT_EQ(word, "BADSCHEMA");
}

}  // namespace
