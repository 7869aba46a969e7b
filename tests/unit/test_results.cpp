// Result placement and error capture at their edges, which REXX code cannot
// provoke: allocation failure, exact buffer boundaries, exact growth points.
#define INCL_RXSHV
#include <rexxsaa.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "entry_call.h"
#include "zarquil.h"

namespace {

using zq::Arg;
using zq::Call;

struct ResultString {
    char buffer[256];
    RXSTRING rx{sizeof buffer, buffer};
};

void* failingAllocator(size_t) { return nullptr; }

TEST(ResultRule, BoundaryAt256Bytes) {
    ResultString r;
    Call call("T", 0, nullptr, &r.rx);
    std::string text256(256, 'x');
    ASSERT_EQ(call.text(text256), zq::RC_OK);
    EXPECT_EQ(r.rx.strptr, r.buffer) << "256 bytes stay in the supplied buffer";
    EXPECT_EQ(r.rx.strlength, 256u);

    ResultString r2;
    Call call2("T", 0, nullptr, &r2.rx);
    std::string text257(257, 'y');
    ASSERT_EQ(call2.text(text257), zq::RC_OK);
    EXPECT_NE(r2.rx.strptr, r2.buffer) << "257 bytes get a block of their own";
    EXPECT_EQ(r2.rx.strlength, 257u);
    EXPECT_EQ(std::string(r2.rx.strptr, r2.rx.strlength), text257);
    RexxFreeMemory(r2.rx.strptr);
}

TEST(ResultRule, FailedAllocationGivesFive) {
    auto previous = zq::rexx::setResultAllocator(failingAllocator);
    ResultString r;
    Call call("T", 0, nullptr, &r.rx);
    unit::drainErrors();
    EXPECT_EQ(call.text(std::string(300, 'z')), zq::RC_NOMEM);
    EXPECT_EQ(call.text(std::string(256, 'z')), zq::RC_OK) << "no block is needed for 256 bytes";
    zq::rexx::setResultAllocator(previous);
    EXPECT_EQ(unit::drainErrors(), "T: no memory for a result of 300 bytes\n");
}

TEST(ResultRule, XmlErrorKeepsTextWhenResultCannotBePlaced) {
    std::string message(400, 'm');
    unit::drainErrors();
    zq::rxErrorFn(nullptr, "%s", message.c_str());
    auto previous = zq::rexx::setResultAllocator(failingAllocator);
    std::string text;
    EXPECT_EQ(unit::run("XMLERROR", zq::xmlerror, {}, text), zq::RC_NOMEM);
    zq::rexx::setResultAllocator(previous);
    ASSERT_EQ(unit::run("XMLERROR", zq::xmlerror, {}, text), zq::RC_OK);
    EXPECT_EQ(text, message + "XMLERROR: no memory for a result of 400 bytes\n") << "the text waits, and says why";
}

// Reads and empties the error buffer.
std::string drainErrors() {
    std::string text;
    EXPECT_EQ(unit::run("XMLERROR", zq::xmlerror, {}, text), zq::RC_OK);
    return text;
}

// Regina cannot hold a string over 2^31 - 1 bytes; such a result is
// refused with a message, whether copied (text) or handed over (adopt).
// The limit is lowered to reach its edge without a 2 GB string.
TEST(ResultRule, LongerThanAREXXStringIsRefused) {
    EXPECT_EQ(zq::rexx::setResultLimit(300), zq::rexx::kLongestResult);
    EXPECT_EQ(zq::rexx::kLongestResult, 2147483647u);
    drainErrors();
    ResultString r;
    Call call("XMLNODECONTENT", 0, nullptr, &r.rx);
    ASSERT_EQ(call.text(std::string(300, 'a')), zq::RC_OK) << "the limit itself fits";
    EXPECT_EQ(r.rx.strlength, 300u);
    RexxFreeMemory(r.rx.strptr);
    ResultString longer;
    Call again("XMLNODECONTENT", 0, nullptr, &longer.rx);
    EXPECT_EQ(again.text(std::string(301, 'a')), zq::RC_NOMEM);
    EXPECT_EQ(longer.rx.strptr, longer.buffer) << "nothing was placed";
    EXPECT_EQ(drainErrors(),
              "XMLNODECONTENT: a result of 301 bytes is longer than the 300 bytes a REXX string can hold\n");
    zq::rexx::ResultBlock block;
    ASSERT_TRUE(block.resize(400, 0));
    ResultString adopted;
    Call get("XMLGET", 0, nullptr, &adopted.rx);
    EXPECT_EQ(get.adopt(block, 301), zq::RC_NOMEM);
    EXPECT_NE(block.data(), nullptr) << "the block stays with its owner, which frees it";
    EXPECT_NE(drainErrors().find("XMLGET: a result of 301 bytes"), std::string::npos);
    zq::rexx::setResultLimit(zq::rexx::kLongestResult);
}

TEST(ErrorCapture, GrowsExactlyWhenAMessageFillsTheRoom) {
    drainErrors();
    size_t capacity = zq::errorBufferCapacity();
    if (capacity == 0) {
        zq::rxErrorFn(nullptr, "%s", "first");
        capacity = zq::errorBufferCapacity();
        EXPECT_EQ(capacity, 5u + 1024u);
        drainErrors();
    }
    // Room minus one byte fits with its NUL: no growth.
    std::string fits(capacity - 1, 'a');
    zq::rxErrorFn(nullptr, "%s", fits.c_str());
    EXPECT_EQ(zq::errorBufferCapacity(), capacity);
    EXPECT_EQ(drainErrors(), fits);
    // Exactly the room: the NUL does not fit, the block grows by need + 1024.
    std::string exact(capacity, 'b');
    zq::rxErrorFn(nullptr, "%s", exact.c_str());
    EXPECT_EQ(zq::errorBufferCapacity(), capacity + capacity + 1024);
    EXPECT_EQ(drainErrors(), exact);
}

TEST(ErrorCapture, MessagesJoinAndFormatArguments) {
    drainErrors();
    zq::rxErrorFn(nullptr, "%s:%d ", "a", 1);
    std::string big(5000, 'q');
    zq::rxErrorFn(nullptr, "%s|%d", big.c_str(), 42);  // forces a regrow mid-way
    EXPECT_EQ(drainErrors(), "a:1 " + big + "|42");
    EXPECT_EQ(drainErrors(), "");
}

// The capped text: what was reported, less what the counting line says was
// dropped, is what is kept.
struct Capped {
    size_t reported = 0;
    void report(const std::string& message) {
        zq::rxErrorFn(nullptr, "%s", message.c_str());
        reported += message.size();
    }
    // Splits the text into the count of its first line and the rest.
    static size_t countOf(const std::string& text, std::string* rest) {
        unsigned long long count = 0;
        int used = 0;
        if (std::sscanf(text.c_str(), "[... %llu bytes of older messages dropped]\n%n", &count, &used) != 1 ||
            used == 0) {
            *rest = text;
            return 0;
        }
        *rest = text.substr(static_cast<size_t>(used));
        return static_cast<size_t>(count);
    }
};

std::string numberedLine(size_t i) {
    char head[32];
    std::snprintf(head, sizeof head, "line %07zu ", i);
    return head + std::string(86, 'x') + "\n";  // 100 bytes
}

TEST(ErrorCapture, TextStaysWithinTheCapDroppingWholeOldLines) {
    drainErrors();
    const size_t cap = zq::kErrorTextCap;
    Capped c;
    // Exactly the cap: nothing is dropped.
    size_t i = 0;
    for (; c.reported + 100 <= cap; ++i) c.report(numberedLine(i));
    c.report(std::string(cap - c.reported - 1, 'f') + "\n");
    ASSERT_EQ(c.reported, cap);
    std::string text = drainErrors();
    EXPECT_EQ(text.size(), cap);
    EXPECT_EQ(text.substr(0, 5), "line ") << "no counting line at the cap itself";

    // One byte past it: old lines go, the count comes first.
    c = Capped();
    for (i = 0; c.reported + 100 <= cap; ++i) c.report(numberedLine(i));
    c.report(std::string(cap - c.reported, 'f'));  // no line feed at the end
    c.report("!");
    text = drainErrors();
    std::string rest;
    size_t count = Capped::countOf(text, &rest);
    EXPECT_GT(count, 0u);
    EXPECT_EQ(count + rest.size(), c.reported) << "the count is exactly what went";
    EXPECT_LE(text.size(), cap);
    EXPECT_EQ(rest.substr(0, 5), "line ") << "whole lines were dropped";
    EXPECT_EQ(count % 100, 0u);
    EXPECT_EQ(rest.back(), '!');
    EXPECT_EQ(drainErrors(), "") << "XMLERROR empties it, count and all";
    c = Capped();
    c.report("fresh\n");
    EXPECT_EQ(drainErrors(), "fresh\n");

    // Many trims: one counting line, whose count adds up.
    c = Capped();
    for (i = 0; c.reported < 5 * cap; ++i) {
        c.report(numberedLine(i));
        ASSERT_LE(zq::errorBufferCapacity(), cap + 1) << "the block stays bounded too";
    }
    text = drainErrors();
    count = Capped::countOf(text, &rest);
    EXPECT_EQ(count + rest.size(), c.reported);
    EXPECT_EQ(rest.find("[..."), std::string::npos) << "no second counting line";
    EXPECT_LE(text.size(), cap);
    EXPECT_EQ(rest.size() % 100, 0u);
    EXPECT_EQ(rest.substr(rest.size() - 100), numberedLine(i - 1)) << "the newest message is last";
}

TEST(ErrorCapture, OversizedMessagesAndTextWithoutLineFeeds) {
    drainErrors();
    const size_t cap = zq::kErrorTextCap;
    Capped c;
    // A message larger than the cap keeps its end.
    c.report("before\n");
    std::string huge = "head" + std::string(cap + 5000, 'h') + "tail";
    c.report(huge);
    std::string text = drainErrors();
    std::string rest;
    size_t count = Capped::countOf(text, &rest);
    EXPECT_EQ(count + rest.size(), c.reported);
    EXPECT_LE(text.size(), cap);
    EXPECT_EQ(rest.substr(rest.size() - 4), "tail");
    EXPECT_EQ(rest.find("before"), std::string::npos);

    // Old text without a line feed goes whole.
    c = Capped();
    c.report(std::string(cap - 10, 'n'));
    c.report(std::string(20, 'm'));
    text = drainErrors();
    count = Capped::countOf(text, &rest);
    EXPECT_EQ(count, cap - 10);
    EXPECT_EQ(rest, std::string(20, 'm'));
}

TEST(HereBuffer, JoinsLinesAndDropsLeadingEmptyOnes) {
    zq::HereBuffer here("XML");
    EXPECT_EQ(here.append(""), zq::RC_OK);
    EXPECT_TRUE(here.empty());
    here.append("a");
    here.append("b");
    here.append("");
    here.append(std::string_view("c\0d", 3));
    EXPECT_EQ(here.text(), std::string_view("a\nb\n\nc\0d", 8));
    EXPECT_EQ(here.c_str()[8], '\0');
    here.consume();
    here.append("x");
    EXPECT_EQ(here.text(), "x");
}

}  // namespace
