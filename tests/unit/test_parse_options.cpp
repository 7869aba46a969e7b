// Parsing with per-call options: the documents and messages are those of
// libxml2's classic entries run with the three process-wide parser defaults
// set as the option letters ask, and those defaults are never touched.
#define INCL_RXSHV
#include <rexxsaa.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <libxml/globals.h>
#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include "entry_call.h"
#include "zarquil.h"

namespace {

// Replaces the last "/unit/" and what follows: "/x/tests/unit/a.cpp" gives "/x/tests/fixtures/".
// The compiler must therefore be given a path that contains "/unit/".
std::string fixtureDir() {
    std::string here = __FILE__;
    return here.substr(0, here.rfind("/unit/")) + "/fixtures/";
}

using unit::drainErrors;
using unit::run;

xmlDocPtr docOf(const std::string& handle) {
    return static_cast<xmlDocPtr>(zq::handles::find(handle, zq::handles::Document).object);
}

// Null gives a fixed text, so two parses that both fail compare as equal. HTML trees go through
// the HTML serializer. The caller keeps the document; only the text buffer is freed here.
std::string dump(xmlDocPtr doc) {
    if (!doc) return "(no document)";
    xmlChar* text = nullptr;
    int size = 0;
    if (doc->type == XML_HTML_DOCUMENT_NODE) {
        htmlDocDumpMemory(doc, &text, &size);
    } else {
        xmlDocDumpMemory(doc, &text, &size);
    }
    std::string s(reinterpret_cast<const char*>(text), size > 0 ? size : 0);
    xmlFree(text);
    return s;
}

struct Defaults {
    int keepBlanks, validate, loadExtDtd;
    static Defaults now() {
        return Defaults{xmlKeepBlanksDefaultValue, xmlDoValidityCheckingDefaultValue, xmlLoadExtDtdDefaultValue};
    }
    bool operator==(const Defaults& o) const {
        return keepBlanks == o.keepBlanks && validate == o.validate && loadExtDtd == o.loadExtDtd;
    }
};

// The classic parse, with the defaults the letters name set for the call.
struct Classic {
    // A member initializer runs before the constructor's body, so this holds the values from
    // before the letters change them.
    Defaults saved = Defaults::now();
    explicit Classic(const std::string& letters) {
        for (char c : letters) {
            // Clearing bit 0x20 folds ASCII lower case to upper: 's' (0x73) becomes 'S' (0x53).
            // Other letters are ignored and repeated ones set the same value again.
            switch (c & ~0x20) {
                // S works the other way round from V and D: it turns a default off.
                case 'S': xmlKeepBlanksDefaultValue = 0; break;
                case 'V': xmlDoValidityCheckingDefaultValue = 1; break;
                case 'D': xmlLoadExtDtdDefaultValue = 1; break;
                default: break;
            }
        }
    }
    // Puts all three values back when the scope ends, so the next of our parses starts from
    // untouched defaults.
    ~Classic() {
        xmlKeepBlanksDefaultValue = saved.keepBlanks;
        xmlDoValidityCheckingDefaultValue = saved.validate;
        xmlLoadExtDtdDefaultValue = saved.loadExtDtd;
    }
};

class ParseOptions : public ::testing::Test {
protected:
    void SetUp() override {
        zq::handles::installHooks();
        // Sends libxml2's messages to the buffer that drainErrors() reads. The drain then discards
        // what earlier tests left there.
        xmlSetGenericErrorFunc(nullptr, zq::rxErrorFn);
        drainErrors();
    }
};

// No letters, each one alone, all together, lower case, an unknown letter between repeats, and
// doubled letters.
const char* const kLetterSets[] = {"", "S", "V", "D", "SVD", "svd", "XsX", "VVSSDD"};

// A file that cannot be opened gives an empty text, not an error. Binary mode keeps the bytes as
// they are, which matters for the files that are not UTF-8.
std::string readFile(const std::string& path) {
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        std::fclose(f);
    }
    return text;
}

// Our parse (already made, `handle`) against the classic entry run with the
// process-wide defaults set for the letters: the same tree, the same
// messages. Frees our document.
template <typename ClassicParse>
void expectSameAsClassic(const std::string& handle, const std::string& letters, bool fromFile,
                         ClassicParse classicParse) {
    std::string ours = dump(docOf(handle));
    // Our messages must be taken before the classic parse runs, since both write to the same
    // buffer and reading empties it.
    std::string oursErrors = drainErrors();
    std::string classic;
    {
        // The parse is passed in as a function so that it runs only now, with the defaults set.
        // The block ends before the comparison, which puts them back.
        Classic set(letters);
        xmlDocPtr doc = classicParse();
        classic = dump(doc);
        xmlFreeDoc(doc);
    }
    std::string classicErrors = drainErrors();
    EXPECT_EQ(ours, classic) << (fromFile ? "file" : "string");
    EXPECT_EQ(oursErrors, classicErrors) << (fromFile ? "file" : "string");
    // "0" means the parse gave no document, so there is nothing to free.
    if (handle != "0") {
        std::string ignored;
        EXPECT_EQ(run(zq::xmlfreedoc, {&handle}, ignored), zq::RC_OK);
    }
}

TEST_F(ParseOptions, XmlMatchesTheClassicEntriesAndLeavesTheDefaults) {
    const char* const files[] = {"catalog-dtd.xml", "catalog-invalid.xml", "note-ext.xml", "feed-ns.xml",
                                 "menu-latin1.xml", "page.xhtml", "broken.xml"};
    const Defaults before = Defaults::now();
    for (const char* file : files) {
        std::string path = fixtureDir() + file;
        std::string text = readFile(path);
        ASSERT_FALSE(text.empty()) << path;
        for (const char* letters : kLetterSets) {
            std::string opts = letters;
            SCOPED_TRACE(std::string(file) + " with \"" + opts + "\"");
            for (bool fromFile : {true, false}) {
                std::string handle;
                // A string is parsed without a base, so an external subset
                // named relatively resolves against the working directory.
                if (fromFile) {
                    // Only a parse from a file prints the "url: " line. Capturing it keeps it out
                    // of the test output and lets the text be checked.
                    testing::internal::CaptureStdout();
                    ASSERT_EQ(run(zq::xmlparsexml, {&path, nullptr, &opts}, handle), zq::RC_OK);
                    EXPECT_EQ(testing::internal::GetCapturedStdout(), "url: " + path + "\n");
                } else {
                    ASSERT_EQ(run(zq::xmlparsexml, {nullptr, &text, &opts}, handle), zq::RC_OK);
                }
                // Has to come before the comparison, which changes the defaults itself for a
                // while.
                EXPECT_TRUE(Defaults::now() == before);
                expectSameAsClassic(handle, opts, fromFile, [&] {
                    return fromFile ? xmlParseFile(path.c_str())
                                    : xmlParseMemory(text.data(), static_cast<int>(text.size()));
                });
            }
        }
    }
}

TEST_F(ParseOptions, HtmlMatchesTheClassicEntriesAndLeavesTheDefaults) {
    const char* const files[] = {"sloppy.html", "page.xhtml", "menu-latin1.xml", "utf8-meta.html"};
    // A null pointer leaves the argument out, while "" passes an empty one; the two are separate
    // cases. The last name is one no converter knows.
    const char* const encodings[] = {nullptr, "UTF-8", "ISO-8859-1", "windows-1252", "", "no-such-encoding"};
    const Defaults before = Defaults::now();
    for (const char* file : files) {
        std::string path = fixtureDir() + file;
        std::string text = readFile(path);
        for (const char* letters : kLetterSets) {
            for (const char* encoding : encodings) {
                std::string opts = letters;
                // Null and "" become the same string here, so the code below must test `encoding`,
                // not `enc`, to tell an omitted argument from an empty one.
                std::string enc = encoding ? encoding : "";
                SCOPED_TRACE(std::string(file) + " with \"" + opts + "\", encoding " + (encoding ? enc : "omitted"));
                for (bool fromFile : {true, false}) {
                    std::vector<const std::string*> args{fromFile ? &path : nullptr, fromFile ? nullptr : &text, &opts};
                    // When omitted, the list ends after the option letters instead of holding a
                    // null fourth entry.
                    if (encoding) args.push_back(&enc);
                    std::string handle;
                    ASSERT_EQ(run(zq::xmlparsehtml, args, handle), zq::RC_OK);
                    EXPECT_TRUE(Defaults::now() == before);
                    // Omitted, the parser is given no encoding.
                    expectSameAsClassic(handle, opts, fromFile, [&] {
                        return fromFile ? htmlParseFile(path.c_str(), encoding)
                                        : htmlParseDoc(reinterpret_cast<const xmlChar*>(text.c_str()), encoding);
                    });
                }
            }
        }
    }
}

}  // namespace
