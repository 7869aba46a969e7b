// pins.cpp - the one answer to "may this tree change now?" (see pins.h).
//
// Nothing is copied out of libxslt: a running transformation's holdings are
// read from its context at the moment of the question (its output, its
// insertion node, its document list), so what libxslt points at while a
// variable or an attribute is being built is held as well. Result tree
// fragments carry libxslt's own mark and are held while any transformation
// runs; outside runs there are none. An output REXX code was shown is kept
// by its handle, so a document libxslt freed since (an exsl:document
// output) and a new one at its address are never confused.
//
// Cost: with nothing running and no stylesheet alive, a question is a
// couple of empty-container tests; tree editing asks once per edit.
#include <iterator>
#include <string>
#include <unordered_map>
#include <vector>

#include "pins.h"
#include "zarquil.h"

namespace zq {
namespace pins {
namespace {

const char* const kEvaluation = "a running XPath evaluation holds nodes of the document";
const char* const kTransformation = "a running transformation holds the document";
const char* const kStylesheet = "the document belongs to a live stylesheet";

struct Run {
    const xsltStylesheet* style;
    const xmlDoc* source;
    xsltTransformContextPtr context;
    std::vector<std::string> shown;       // handles of outputs REXX code was shown
    std::vector<const xmlNode*> handedIn;  // tops of trees REXX code gave the run
};

struct Registry {
    std::vector<const xmlDoc*> evaluations;
    std::vector<Run> runs;  // innermost last
    std::unordered_map<const xmlDoc*, const xsltStylesheet*> styleDocs;
};

Registry& registry() {
    static Registry r;
    return r;
}

Run* runOf(const xsltTransformContext* context) {
    auto& runs = registry().runs;
    for (auto r = runs.rbegin(); r != runs.rend(); ++r) {
        if (r->context == context) return &*r;
    }
    return nullptr;
}

const xmlNode* topOf(const xmlNode* node) {
    while (node->parent) node = node->parent;
    return node;
}

bool listed(const xsltDocument* list, const xmlDoc* doc) {
    for (; list; list = list->next) {
        if (list->doc == doc) return true;
    }
    return false;
}

bool heldByRun(const Run& run, const xmlDoc* doc) {
    const xsltTransformContext* c = run.context;
    if (doc == run.source || doc == c->output || doc == c->initialContextDoc) return true;
    if (c->insert && c->insert->doc == doc) return true;
    if (c->document && c->document->doc == doc) return true;
    if (listed(c->docList, doc) || listed(c->styleList, doc)) return true;
    for (const std::string& handle : run.shown) {
        handles::Found found = handles::find(handle, handles::Document);
        if (found.live() && found.object == doc) return true;
    }
    for (const xmlNode* top : run.handedIn) {
        if (top == reinterpret_cast<const xmlNode*>(doc)) return true;
    }
    return false;
}

bool heldByTransformation(const xmlDoc* doc) {
    const auto& runs = registry().runs;
    if (runs.empty()) return false;
    if (XSLT_IS_RES_TREE_FRAG(doc)) return true;
    for (const Run& run : runs) {
        if (heldByRun(run, doc)) return true;
    }
    return false;
}

// Every document `style` is made of: its own, its includes', and those of
// every stylesheet it imports, however deep.
template <typename Visit>
void eachStylesheetDocument(const xsltStylesheet* style, Visit visit) {
    std::vector<const xsltStylesheet*> todo{style};
    while (!todo.empty()) {
        const xsltStylesheet* s = todo.back();
        todo.pop_back();
        if (s->doc) visit(s->doc);
        for (const xsltDocument* d = s->docList; d; d = d->next) {
            if (d->doc) visit(d->doc);
        }
        for (const xsltStylesheet* i = s->imports; i; i = i->next) todo.push_back(i);
    }
}

}  // namespace

// A call that waits on the network lets other threads' calls run, which
// may start evaluations and transformations and end them after it: each
// ends its own entry, wherever it stands.
void evaluationStarts(const xmlDoc* doc) { registry().evaluations.push_back(doc); }
void evaluationEnds(const xmlDoc* doc) noexcept {
    auto& list = registry().evaluations;
    for (auto e = list.rbegin(); e != list.rend(); ++e) {
        if (*e == doc) {
            list.erase(std::next(e).base());
            return;
        }
    }
}

Transformation::Transformation(const xsltStylesheet* style, const xmlDoc* source, xsltTransformContextPtr context)
    : context_(context) {
    registry().runs.push_back(Run{style, source, context, {}, {}});
}
Transformation::~Transformation() {
    auto& runs = registry().runs;
    for (auto r = runs.rbegin(); r != runs.rend(); ++r) {
        if (r->context == context_) {
            runs.erase(std::next(r).base());
            return;
        }
    }
}

void shownOutput(const xsltTransformContext* context, const xmlDoc* doc) {
    Run* run = runOf(context);
    if (!run || !doc || XSLT_IS_RES_TREE_FRAG(doc)) return;
    std::string handle = handles::recordNode(reinterpret_cast<const xmlNode*>(doc));
    for (const std::string& known : run->shown) {
        if (known == handle) return;
    }
    run->shown.push_back(std::move(handle));
}

void handedIn(const xsltTransformContext* context, const xmlNode* node) {
    Run* run = runOf(context);
    if (!run || !node) return;
    const xmlNode* top = topOf(node);
    if (isDocument(top) && heldByTransformation(reinterpret_cast<const xmlDoc*>(top))) return;
    for (const xmlNode* known : run->handedIn) {
        if (known == top) return;
    }
    run->handedIn.push_back(top);
}

void stylesheetMade(const xsltStylesheet* style) {
    auto& docs = registry().styleDocs;
    try {
        eachStylesheetDocument(style, [&](const xmlDoc* doc) { docs.emplace(doc, style); });
    } catch (...) {
        stylesheetFreed(style);
        throw;
    }
}

void stylesheetFreed(const xsltStylesheet* style) noexcept {
    auto& docs = registry().styleDocs;
    for (auto it = docs.begin(); it != docs.end();) {
        it = it->second == style ? docs.erase(it) : std::next(it);
    }
}

bool stylesheetRunning(const xsltStylesheet* style) {
    for (const Run& run : registry().runs) {
        if (run.style == style) return true;
    }
    return false;
}

bool transforming() { return !registry().runs.empty(); }

const char* documentHeld(const xmlDoc* doc) {
    if (!doc) return nullptr;
    const Registry& r = registry();
    for (const xmlDoc* d : r.evaluations) {
        if (d == doc) return kEvaluation;
    }
    if (!r.styleDocs.empty() && r.styleDocs.count(doc)) return kStylesheet;
    return heldByTransformation(doc) ? kTransformation : nullptr;
}

const char* nodeHeld(const xmlNode* node) {
    if (const char* why = documentHeld(node->doc)) return why;
    const auto& runs = registry().runs;
    if (runs.empty()) return nullptr;
    // A tree of no document (a copy, say) that REXX code gave a run.
    const xmlNode* top = topOf(node);
    for (const Run& run : runs) {
        for (const xmlNode* known : run.handedIn) {
            if (known == top) return kTransformation;
        }
    }
    return nullptr;
}

}  // namespace pins
}  // namespace zq
