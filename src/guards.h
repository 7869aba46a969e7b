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
// limits lifted could take the thread's whole stack. Such a tree is refused
// beforehand; the walk that tells is saved where the parse already bounds
// the depth.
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

// The deepest tree a recursive libxml2 call that takes about
// `bytesPerLevel` of stack a level may be given on this thread: what the
// thread's stack has left, with room to spare. Without a way to know, 3000
// levels, as deep as an edit may make a tree.
size_t deepestTree(size_t bytesPerLevel);

// Whether the nodes under `top` (a document or a node; `top` itself
// counting as level 1) go more than `levels` deep. A tree that libxml2
// parsed with its depth limit in force is known at once (edits never take a
// tree past 3000 levels); any other is walked, without recursion, up to the
// first node past the limit.
bool deeperThan(const xmlNode* top, size_t levels);

}  // namespace zq
