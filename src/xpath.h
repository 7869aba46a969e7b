// xpath.h - what the two halves of the xpath module share: xpath.cpp
// (contexts, expressions, evaluation, node sets, the XPATH environment) and
// xpathrexx.cpp (the hooks through which an expression reads REXX variables
// and calls REXX programs).
#pragma once

#include <string>
#include <string_view>

#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

namespace zq {
namespace xpath {

// The variable hook of every context the module makes.
xmlXPathObjectPtr lookup_var(void* data, const xmlChar* name, const xmlChar* uri);
// The function hook of the global context; `data` is that context.
xmlXPathFunction lookup_func(void* data, const xmlChar* name, const xmlChar* uri);
// Runs the REXX program named after the called function.
void exec_fcn(xmlXPathParserContextPtr parser, int argc);

// The REXX variable `name` of the running program as an expression sees it:
// read once per evaluation; the empty string when the interpreter gives no
// value. Valid until the next call.
const std::string& variable(std::string_view name);

// Whether `context` is the module's global context, the only one in which
// an expression may call REXX function programs.
bool isGlobal(const xmlXPathContext* context);

// Hands an XPath object to the REXX program, which owns it from now on and
// frees it with XMLFREE. Returns its handle; throws only bad_alloc, leaving
// the object unrecorded and still the caller's.
std::string giveObject(xmlXPathObjectPtr object);

// While a REXX function program runs, the node libxml2 is visiting (a
// context node it set itself, never handed out) counts as live, so the
// program's XPATH commands may evaluate at it.
class Visiting {
public:
    explicit Visiting(const xmlNode* node);
    ~Visiting();
    Visiting(const Visiting&) = delete;
    Visiting& operator=(const Visiting&) = delete;
};

}  // namespace xpath
}  // namespace zq
