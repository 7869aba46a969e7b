// guards.h - what is watched around the libxml2 calls of validation and
// canonical XML, which cannot say it themselves.
//
// Messages: a call's messages reach XMLERROR however the library was
// loaded, one line each placed as xmllint places it (the file or "Entity"
// and the line, the element, who reports, then the message), with the
// source line and a caret under it for a parser's message.
//
// Memory: where libxml2 runs out of memory part-way, some of its calls go
// on without what they could not allocate and report success (a DTD without
// a declaration, a canonical text with a namespace declared twice); the
// failure shows only among the call's messages, often followed by others.
//
// Depth: canonical XML and the RELAX NG and DTD validators walk a tree by
// recursion, a few stack frames per level, so a tree parsed with libxml2's
// limits lifted could take the thread's whole stack.
#pragma once

#include <cstddef>

#include <libxml/tree.h>
#include <libxml/xmlerror.h>

namespace zq {

// The structured error handler that collects one message, for the libxml2
// contexts that take one.
extern "C" void collectPlaced(void* context, xmlErrorPtr error);

// While one lives, every message libxml2 raises on this thread goes to
// collectPlaced, also from the parts of libxml2 that take no handler of
// their own (the DTD parser and validator, the Schematron compiler, C14N).
// The thread's own handler is back afterwards.
class CallMessages {
public:
    CallMessages();
    ~CallMessages();
    CallMessages(const CallMessages&) = delete;
    CallMessages& operator=(const CallMessages&) = delete;
    // libxml2 said it had no memory for something since this was made.
    bool ranOutOfMemory() const;

private:
    xmlStructuredErrorFunc saved_;
    void* savedContext_;
    unsigned long failuresBefore_;
};

// The deepest tree those calls are given, as deep as an edit may make one.
constexpr size_t kDeepestTree = 3000;

// Whether the nodes under `top` (a document or a node; `top` itself
// counting as level 1) go more than `levels` deep. Walks without recursion,
// and stops at the first node past the limit.
bool deeperThan(const xmlNode* top, size_t levels);

}  // namespace zq
