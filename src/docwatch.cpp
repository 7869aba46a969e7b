// docwatch.cpp - listeners told of every document libxml2 frees.
//
// Modules that keep pointers into documents beyond one call (XPath
// contexts, node sets handed out) clear them here before the document's
// memory goes. The listeners run from libxml2's node deregistration hook,
// chained in front of the handle records' own, for document nodes only and
// while the document and its tree are still intact (libxml2 reports a
// document before it frees its children). They must not throw.
#include <vector>

#include "zarquil.h"

namespace zq {
namespace handles {
namespace {

std::vector<void (*)(const xmlNode*)> listeners;
xmlDeregisterNodeFunc nextHook = nullptr;

void documentWatch(xmlNodePtr node) {
    if (node && (node->type == XML_DOCUMENT_NODE || node->type == XML_HTML_DOCUMENT_NODE)) {
        for (auto listener : listeners) listener(node);
    }
    if (nextHook) nextHook(node);
}

}  // namespace

void addFreeListener(void (*listener)(const xmlNode*)) {
    if (!listener) return;
    if (listeners.empty()) {
        installHooks();  // the records' hook goes first, so ours runs before it
        nextHook = xmlDeregisterNodeDefault(documentWatch);
    }
    for (auto known : listeners) {
        if (known == listener) return;
    }
    listeners.push_back(listener);
}

}  // namespace handles
}  // namespace zq
