// zarquil.cpp - the library frame: the function table (every module's rows),
// registration with the interpreter, module init and fini in their fixed
// order, and the functions that belong to the library as a whole
// (XMLLOADFUNCS, XMLDROPFUNCS, XMLVERSION, XMLERROR, XMLFREE).
//
// Loading the module registers nothing; XMLLOADFUNCS or a host's zarquilInit
// does. Unloading runs the fini routines but leaves the names registered, the
// error collector installed and the handle records alive, since documents a
// program still holds stay valid.
#include <atomic>
#include <cstdio>
#include <iterator>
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

// The function table: every module's rows, in registration order.
const FunctionRows* const modules[] = {
    &xmldocFunctions, &nodeexpandFunctions, &xmlnodesFunctions, &xpathFunctions, &frameFunctions,
    &xsltFunctions,   &schemaFunctions,     &fetchFunctions,    &readerFunctions,
    &validationFunctions, &canonicalFunctions,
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

// XMLDROPFUNCS from REXX code the library runs would free what the calls
// beneath it are using (the global XPath context of a running evaluation,
// the stylesheet module of a running compilation): it takes effect once
// the outermost call has ended. A later XMLLOADFUNCS takes it back.
bool finalisePending = false;

unsigned xmlloadfuncs(Call& call) {
    finalisePending = false;
    initialise(call.count() == 0 ? 1 : 0);
    return call.zero();
}

unsigned xmldropfuncs(Call& call) {
    if (libraryLock().entries > 1) finalisePending = true;
    else finalise();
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
    auto check = [&](size_t i) { return call.xpathObject(i) != nullptr; };
    if (!checkAllThenAct(call, 0, handles::XPathObject, check, freeXPathObject)) return RC_BADCALL;
    return call.empty();
}

namespace {
const FunctionRow rows[] = {
    {"XMLFREE", xmlfree, 0, kAnyCount},
    {"XMLVERSION", xmlversion, 0, kAnyCount},
    {"XMLERROR", xmlerror, 0, kAnyCount},
    {"XMLDROPFUNCS", xmldropfuncs, 0, 0},
    {"XMLLOADFUNCS", xmlloadfuncs, 0, 1},
};
}  // namespace
const FunctionRows frameFunctions{rows, std::size(rows)};

const FunctionRows* const* functionModules(size_t& count) noexcept {
    count = std::size(modules);
    return modules;
}

void initialise(int initparser) {
    LockGuard guard(libraryLock());
    prepareThread();
    rexx::registerFunctions(modules, std::size(modules));
    xmlinit(initparser);
    xpathinit(initparser);
    xsltinit(initparser);
    xsdinit(initparser);
    fetchinit(initparser);
    readerinit(initparser);
    validationinit(initparser);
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
    validationfini(init);
}

void outermostCallEnded() noexcept {
    if (!finalisePending) return;
    finalisePending = false;
    try {
        finalise();
    } catch (...) {
        // The fini routines free; nothing of theirs is left half-done.
    }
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
