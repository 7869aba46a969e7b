// zarquil.cpp - the library frame: the function table, registration with the
// interpreter, module init and fini in their fixed order, and the functions
// that belong to the library as a whole (XMLLOADFUNCS, XMLDROPFUNCS,
// XMLVERSION, XMLFREE).
//
// Loading the module registers nothing; XMLLOADFUNCS or a host's zarquilInit
// does. Unloading runs the fini routines but leaves the names registered, the
// error collector installed and the handle records alive, since documents a
// program still holds stay valid.
#include <atomic>
#include <cstdio>
#include <mutex>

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
    {"XMLPARSEXSLT", xmlparsexslt},
    {"XMLFREESTYLESHEET", xmlfreestylesheet},
    {"XMLAPPLYSTYLESHEET", xmlapplystylesheet},
    {"XMLOUTPUTMETHOD", xmloutputmethod},
    {"XMLPARSESCHEMA", xmlparseschema},
    {"XMLVALIDATEDOC", xmlvalidatedoc},
    {"XMLFREESCHEMA", xmlfreeschema},
    {"XMLDUMPSCHEMA", xmldumpschema},
    {"XMLPOST", xmlpost},
    {"XMLGET", xmlget},
    {"XMLDROPFUNCS", xmldropfuncs},
    {"XMLLOADFUNCS", xmlloadfuncs},
    {"XMLOPENREADER", xmlopenreader},
    {"XMLREADNODE", xmlreadnode},
    {"XMLREADRECORD", xmlreadrecord},
    {"XMLCLOSEREADER", xmlclosereader},
};

// Set once the library was registered without initialising libxml2; never
// cleared, so the fini routines are never told to clean libxml2 up after it.
int noinit = 0;

// Set once a registration initialised libxml2: from then on every thread
// that calls in gets the error collector as its generic error function.
std::atomic<bool> collectErrors{false};
thread_local bool collectorOnThisThread = false;

// What a thread must have changes when error collection starts; each thread
// notes the set-up it last made. Checked at every call, so kept in the
// static TLS block, where reading it costs no look-up of the module's TLS.
std::atomic<unsigned> setupEpoch{1};
__attribute__((tls_model("initial-exec"))) thread_local unsigned threadEpoch = 0;

}  // namespace

LibraryLock& libraryLock() {
    static LibraryLock lock;
    return lock;
}

void prepareThread() {
    unsigned epoch = setupEpoch.load(std::memory_order_acquire);
    if (threadEpoch == epoch) return;
    handles::installHooks();
    if (!collectorOnThisThread && collectErrors.load(std::memory_order_relaxed)) {
        xmlSetGenericErrorFunc(nullptr, rxErrorFn);
        collectorOnThisThread = true;
    }
    threadEpoch = epoch;
}

unsigned xmlloadfuncs(Call& call) {
    if (call.count() > 1) return RC_BADCALL;
    initialise(call.count() == 0 ? 1 : 0);
    return call.zero();
}

unsigned xmldropfuncs(Call& call) {
    if (call.count() != 0) return RC_BADCALL;
    finalise();
    return call.zero();
}

unsigned xmlversion(Call& call) {
    char text[rexx::kResultBufferSize];
    int n = std::snprintf(text, sizeof text, "%s %s %s", ZARQUIL_VERSION, xmlParserVersion, xsltEngineVersion);
    if (n < 0) n = 0;
    if (static_cast<size_t>(n) >= sizeof text) n = sizeof text - 1;
    return call.text(std::string_view(text, static_cast<size_t>(n)));
}

// Frees XPath result objects whole: the object and its node set.
unsigned xmlfree(Call& call) {
    if (!everyArgument(call, 0, [&](size_t i) { return handles::find(call.view(i), handles::XPathObject).live(); })) {
        return RC_BADCALL;
    }
    for (size_t i = 0; i < call.count(); ++i) {
        auto found = handles::find(call.view(i), handles::XPathObject);
        if (!found.live()) continue;  // named twice: freed already
        freeXPathObject(found.object);
    }
    return call.empty();
}

void initialise(int initparser) {
    LockGuard guard(libraryLock());
    prepareThread();
    rexx::registerFunctions(funclist, sizeof funclist / sizeof funclist[0]);
    xmlinit(initparser);
    xpathinit(initparser);
    xsltinit(initparser);
    xsdinit(initparser);
    fetchinit(initparser);
    readerinit(initparser);
    if (initparser) {
        if (!collectErrors.exchange(true)) ++setupEpoch;
        prepareThread();
        collectXsltMessages();
    } else {
        noinit = 1;
    }
}

void finalise() {
    LockGuard guard(libraryLock());
    int init = noinit == 0 ? 1 : 0;
    xmlfini(init);
    xpathfini(init);
    xsltfini(init);
    xsdfini(init);
    readerfini(init);
}

}  // namespace zq

using namespace zq;

// A host's call may come from any thread and must not see an exception.
extern "C" {

__attribute__((visibility("default"))) void zarquilInit(int initparser) {
    try {
        initialise(initparser);
    } catch (...) {
        rxErrorFn(nullptr, "zarquilInit: the functions could not be registered (no memory)\n");
    }
}

__attribute__((visibility("default"))) void zarquilFini(void) {
    try {
        finalise();
    } catch (...) {
    }
}

__attribute__((visibility("default"))) void ZARQUILINIT(int initparser) { zarquilInit(initparser); }
__attribute__((visibility("default"))) void ZARQUILFINI(void) { zarquilFini(); }

}
