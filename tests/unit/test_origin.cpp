// Names as people see them: every user and password in a text's URLs as
// ***, and nothing else changed; and which save names are URLs.
#include <gtest/gtest.h>

#include <string>

#include "origin.h"

namespace {

using zq::origin::isUrlName;
using zq::origin::shownText;

TEST(ShownText, HidesEveryUserAndPassword) {
    struct Case {
        const char* given;
        const char* shown;
    } cases[] = {
        {"http://alice:s3cr3t@host/x", "http://***@host/x"},
        {"ftp://bob@host", "ftp://***@host"},
        {"a@b", "a@b"},                                     // no URL
        {"http://host/a@b", "http://host/a@b"},             // an @ in the path is no user
        {"x http://u:p@h/ and https://v@w:1/?q=a@b y", "x http://***@h/ and https://***@w:1/?q=a@b y"},
        {"http://a:b@c@d/e", "http://***@d/e"},             // the last @ ends the user part
        {"\"http://u:p@h\"", "\"http://***@h\""},
        {"loading: http://u@h:8/x.xml:1: parser error", "loading: http://***@h:8/x.xml:1: parser error"},
        {"://u:p@h", "://u:p@h"},                           // no scheme
    };
    for (const Case& c : cases) EXPECT_EQ(shownText(c.given), c.shown) << c.given;
}

TEST(IsUrlName, OnlyOtherSchemesThanFile) {
    for (const char* url : {"http://h/x.xml", "HTTPS://h/x", "ftp://h/x", "gopher://h/x"}) {
        EXPECT_TRUE(isUrlName(url)) << url;
    }
    for (const char* file : {"x.xml", "/tmp/x.xml", "file:///tmp/x.xml", "FILE://localhost/tmp/x", "dir/http://x",
                             "http:x", ""}) {
        EXPECT_FALSE(isUrlName(file)) << file;
    }
}

}  // namespace
