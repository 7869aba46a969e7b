// zarquil.cpp - the library frame: the function table, registration with the
// interpreter, module init and fini in their fixed order, and the functions
// that belong to the library as a whole (XMLLOADFUNCS, XMLDROPFUNCS,
// XMLVERSION, XMLFREE).
//
// Loading the module registers nothing; XMLLOADFUNCS or a host's zarquilInit
// does. Unloading runs the fini routines but leaves the names registered, the
// error collector installed and the handle records alive, since documents a
// program still holds stay valid.
#include <cstdio>

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>
#include <libxslt/xsltconfig.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>

#include "zarquil.h"

namespace zq {
namespace {

// Rows in registration order.
const FunctionRow funclist[] = {
    {"XMLPARSEXML", xmlparsexml},
    {"XMLPARSEHTML", xmlparsehtml},
    {"XMLEXPANDNODE", xmlexpandnode},
    {"XMLNODECONTENT", xmlnodecontent},
    {"XMLADDELEMENT", xmladdelement},
    {"XMLADDATTRIBUTE", xmladdattribute},
    {"XMLADDTEXT", xmladdtext},
    {"XMLADDPI", xmladdpi},
    {"XMLADDCOMMENT", xmladdcomment},
    {"XMLADDNODE", xmladdnode},
    {"XMLCOPYNODE", xmlcopynode},
    {"XMLREMOVEATTRIBUTE", xmlremoveattribute},
    {"XMLREMOVECONTENT", xmlremovecontent},
    {"XMLREMOVENODE", xmlremovenode},
    {"XMLEVALEXPRESSION", xmlevalexpression},
    {"XMLFINDNODE", xmlevalexpression},
    {"XMLNODESETITEM", xmlnodesetitem},
    {"XMLNODESETCOUNT", xmlnodesetcount},
    {"XMLNODESETADD", xmlnodesetadd},
    {"XMLNEWCONTEXT", xmlnewcontext},
    {"XMLSETCONTEXT", xmlsetcontext},
    {"XMLFREECONTEXT", xmlfreecontext},
    {"XMLCOMPILEEXPRESSION", xmlcompileexpression},
    {"XMLFREEEXPRESSION", xmlfreeexpression},
    {"XMLFREE", xmlfree},
    {"XMLSAVEDOC", xmlsavedoc},
    {"XMLVERSION", xmlversion},
    {"XMLERROR", xmlerror},
    {"XMLNEWDOC", xmlnewdoc},
    {"XMLNEWHTML", xmlnewhtml},
    {"XMLFREEDOC", xmlfreedoc},
    {"XMLDROPFUNCS", xmldropfuncs},
    {"XMLLOADFUNCS", xmlloadfuncs},
};

// Set once the library was registered without initialising libxml2; never
// cleared, so the fini routines are never told to clean libxml2 up after it.
int noinit = 0;

}  // namespace

unsigned xmlloadfuncs(Call& call) {
    if (call.count() > 1) return RC_BADCALL;
    zarquilInit(call.count() == 0 ? 1 : 0);
    return call.zero();
}

unsigned xmldropfuncs(Call& call) {
    if (call.count() != 0) return RC_BADCALL;
    zarquilFini();
    return call.zero();
}

unsigned xmlversion(Call& call) {
    char text[rexx::kResultBufferSize];
    int n = std::snprintf(text, sizeof text, "1.0.0 %s %s", xmlParserVersion, xsltEngineVersion);
    if (n < 0) n = 0;
    if (static_cast<size_t>(n) >= sizeof text) n = sizeof text - 1;
    return call.text(std::string_view(text, static_cast<size_t>(n)));
}

// Frees XPath result objects whole: the object and its node set.
unsigned xmlfree(Call& call) {
    for (size_t i = 0; i < call.count(); ++i) {
        if (!handles::find(call.view(i), handles::XPathObject).live()) return RC_BADCALL;
    }
    for (size_t i = 0; i < call.count(); ++i) {
        auto found = handles::find(call.view(i), handles::XPathObject);
        if (!found.live()) continue;  // named twice: freed already
        freeXPathObject(found.object);
    }
    return call.empty();
}

}  // namespace zq

using namespace zq;

extern "C" {

__attribute__((visibility("default"))) void zarquilInit(int initparser) {
    handles::installHooks();
    rexx::registerFunctions(funclist, sizeof funclist / sizeof funclist[0]);
    xmlinit(initparser);
    xpathinit(initparser);
    if (initparser) {
        xmlSetGenericErrorFunc(nullptr, rxErrorFn);
    } else {
        noinit = 1;
    }
}

__attribute__((visibility("default"))) void zarquilFini(void) {
    int init = noinit == 0 ? 1 : 0;
    xmlfini(init);
    xpathfini(init);
}

__attribute__((visibility("default"))) void ZARQUILINIT(int initparser) { zarquilInit(initparser); }
__attribute__((visibility("default"))) void ZARQUILFINI(void) { zarquilFini(); }

}
