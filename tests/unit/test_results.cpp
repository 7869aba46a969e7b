// Result placement and error capture at their edges, which REXX code cannot
// provoke: allocation failure, exact buffer boundaries, exact growth points.
#define INCL_RXSHV
#include <rexxsaa.h>

#include <gtest/gtest.h>

#include <string>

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
    EXPECT_EQ(call.text(std::string(300, 'z')), zq::RC_NOMEM);
    EXPECT_EQ(call.text(std::string(256, 'z')), zq::RC_OK) << "no block is needed for 256 bytes";
    zq::rexx::setResultAllocator(previous);
}

TEST(ResultRule, XmlErrorKeepsTextWhenResultCannotBePlaced) {
    std::string message(400, 'm');
    { ResultString r; Call drain("XMLERROR", 0, nullptr, &r.rx); zq::xmlerror(drain);
      if (r.rx.strptr != r.buffer) RexxFreeMemory(r.rx.strptr); }
    zq::rxErrorFn(nullptr, "%s", message.c_str());
    auto previous = zq::rexx::setResultAllocator(failingAllocator);
    ResultString r;
    Call call("XMLERROR", 0, nullptr, &r.rx);
    EXPECT_EQ(zq::xmlerror(call), zq::RC_NOMEM);
    zq::rexx::setResultAllocator(previous);
    ResultString again;
    Call retry("XMLERROR", 0, nullptr, &again.rx);
    ASSERT_EQ(zq::xmlerror(retry), zq::RC_OK);
    EXPECT_EQ(std::string(again.rx.strptr, again.rx.strlength), message);
    RexxFreeMemory(again.rx.strptr);
}

// Reads and empties the error buffer.
std::string drainErrors() {
    ResultString r;
    Call call("XMLERROR", 0, nullptr, &r.rx);
    EXPECT_EQ(zq::xmlerror(call), zq::RC_OK);
    std::string text(r.rx.strptr, r.rx.strlength);
    if (r.rx.strptr != r.buffer) RexxFreeMemory(r.rx.strptr);
    return text;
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

TEST(HereBuffer, JoinsLinesAndDropsLeadingEmptyOnes) {
    zq::HereBuffer here;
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
