// errors.h - the error collector behind XMLERROR: every message libxml2,
// libxslt and the library itself report, kept up to a cap, oldest dropped
// first.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

#include <libxml/xmlerror.h>

namespace zq {

// Error capture.
extern "C" void rxErrorFn(void* context, const char* format, ...);
// The most text kept for XMLERROR; older messages make way for newer ones.
constexpr size_t kErrorTextCap = 1024 * 1024;
size_t errorBufferCapacity();  // for tests
// A message's text, formatted whole; may throw std::bad_alloc.
std::string formatted(const char* format, va_list args);
// libxslt's messages (its single, process-wide error function) reach
// XMLERROR too, on the threads whose libxml2 messages are collected, and
// still go where they went before. Installed once; the lock is held.
void collectXsltMessages();
// While one lives, libxml2's messages on this thread are held back instead
// of reported; pass() reports them where they would have gone.
class HeldMessages {
public:
    HeldMessages();
    ~HeldMessages();
    HeldMessages(const HeldMessages&) = delete;
    HeldMessages& operator=(const HeldMessages&) = delete;
    void pass();
    void hold(const char* format, va_list args);

private:
    xmlGenericErrorFunc savedFunction_;
    void* savedContext_;
    HeldMessages* outer_;
    std::string text_;
};

}  // namespace zq
