// xpathrexx.cpp - XPath answered by REXX: variable references read REXX
// variables of the running program, and in the global context a function
// libxml2 does not know runs the REXX program file of that name.
//
// lookup_var: `$name` is the REXX variable `name` (any case; a compound
// name has its tail substituted), always as a string; when the interpreter
// gives no value at all (no program running, a refused name) it is the
// empty string, so an expression never fails for that alone. An evaluation
// asks the interpreter once per name (a predicate reads its variables once
// per node tested).
// lookup_func: libxml2's own functions first, whatever the prefix; anything
// else is exec_fcn.
// exec_fcn: the program is found by the interpreter's search for external
// programs and run nested (nested.h) as a function with the XPath
// arguments: strings, numbers and booleans as their string values, node
// sets and other objects as handles the program owns (and frees with
// XMLFREE). Its return value is
// the function's string value; a program that is missing, has a syntax
// error or stops with an error fails the evaluation with a message that
// names the program and gives the interpreter's error and its line.
//
// Nothing may throw into libxml2: each hook catches everything.
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include "nested.h"
#include "xpath.h"
#include "zarquil.h"

namespace zq {
namespace xpath {

xmlXPathObjectPtr lookup_var(void*, const xmlChar* name, const xmlChar*) {
    try {
        return xmlXPathNewCString(variable(sv(name)).c_str());
    } catch (...) {
        return nullptr;  // libxml2 reports an undefined variable
    }
}

xmlXPathFunction lookup_func(void* data, const xmlChar* name, const xmlChar*) {
    auto* context = static_cast<xmlXPathContextPtr>(data);
    // Unhooked for the look-up, so libxml2's own does not come back here.
    context->funcLookupFunc = nullptr;
    xmlXPathFunction found = xmlXPathFunctionLookup(context, name);
    context->funcLookupFunc = lookup_func;
    return found ? found : exec_fcn;
}

namespace {

int xpathErrorFor(long rc) {
    switch (rc) {
        case -1: return XPATH_INVALID_OPERAND;
        case -3: return XPATH_UNKNOWN_FUNC_ERROR;
        default: return XPATH_EXPR_ERROR;
    }
}


void run(xmlXPathParserContextPtr parser, int argc) {
    xmlXPathContextPtr context = parser->context;
    // libxml2 keeps the function it found in a compiled expression: one
    // first evaluated in the global context reaches here from any other.
    if (!isGlobal(context)) {
        xmlXPathErr(parser, XPATH_UNKNOWN_FUNC_ERROR);
        return;
    }
    std::string name(sv(context->function));
    // Popped last first, so XPath argument i is REXX argument i.
    std::vector<std::string> args(argc > 0 ? static_cast<size_t>(argc) : 0);
    for (int i = argc - 1; i >= 0; --i) {
        XPathObjectOwner value(valuePop(parser));
        if (!value) {
            xmlXPathErr(parser, XPATH_STACK_ERROR);
            return;
        }
        switch (value->type) {
            case XPATH_BOOLEAN:
            case XPATH_NUMBER:
            case XPATH_STRING: {
                XmlText text(xmlXPathCastToString(value.get()));
                if (!text) throw std::bad_alloc();
                args[i].assign(sv(text.get()));
                break;
            }
            default:
                args[i] = giveObject(value.get());
                value.release();
                break;
        }
    }
    std::vector<std::string_view> views(args.begin(), args.end());
    rexx::ProgramRun program;
    program.name = name.c_str();
    program.args = views.data();
    program.argCount = views.size();
    program.asFunction = true;
    rexx::ProgramResult result;
    // The program may evaluate again in this very context; the running
    // evaluation gets its place back.
    Place place(context);
    long rc;
    {
        Visiting visiting(context->node);
        rc = nested::runFile(program, result);
    }
    place.restore(context);
    if (rc != 0) {
        std::string why = nested::failure(rc, result);
        xmlParserError(nullptr, "Error %d evaluating external function %s%s%s\n", static_cast<int>(rc), name.c_str(),
                       why.empty() ? "" : ": ", why.c_str());
        int error = xpathErrorFor(rc);
        xmlXPatherror(parser, __FILE__, __LINE__, error);
        parser->error = error;
        return;
    }
    xmlXPathObjectPtr value = xmlXPathNewCString(result.value.c_str());
    if (!value) throw std::bad_alloc();
    valuePush(parser, value);
}

}  // namespace

void exec_fcn(xmlXPathParserContextPtr parser, int argc) {
    try {
        run(parser, argc);
    } catch (...) {
        xmlXPathErr(parser, XPATH_MEMORY_ERROR);
    }
}

}  // namespace xpath
}  // namespace zq
