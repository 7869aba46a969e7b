// pins.h - the trees that must stay as they are: what a running XPath
// evaluation stands in, everything a running transformation holds, and the
// documents a live stylesheet is made of. REXX code may read them; the
// functions that free, cut or move nodes ask here first and refuse.
//
// A running transformation holds its source, its stylesheet's documents
// (imports and includes too), every document document() loaded, its output
// and whatever its output and insertion node point at (a variable's tree,
// libxslt's parentless temporary node inside xsl:attribute), every result
// tree fragment and variable tree (all of libxslt's fragments, key tables'
// documents among them), every output REXX code of the run was shown, and
// the trees of the nodes REXX code handed to it (a node set a function
// returned). The hold ends with the run.
#pragma once

#include <libxml/tree.h>
#include <libxslt/xsltInternals.h>

namespace zq {
namespace pins {

// An XPath evaluation (or REXX code lent its context) stands in `doc`
// from `evaluationStarts` to the matching `evaluationEnds` (given the same
// document); evaluations nest, and on several threads end in any order.
// `evaluationStarts` may throw std::bad_alloc.
void evaluationStarts(const xmlDoc* doc);
void evaluationEnds(const xmlDoc* doc) noexcept;
class Evaluation {
public:
    explicit Evaluation(const xmlDoc* doc) : doc_(doc) { evaluationStarts(doc); }
    ~Evaluation() { evaluationEnds(doc_); }
    Evaluation(const Evaluation&) = delete;
    Evaluation& operator=(const Evaluation&) = delete;

private:
    const xmlDoc* doc_;
};

// While one lives, `context` transforms `source` with `style`.
class Transformation {
public:
    Transformation(const xsltStylesheet* style, const xmlDoc* source, xsltTransformContextPtr context);  // may throw
    ~Transformation();
    Transformation(const Transformation&) = delete;
    Transformation& operator=(const Transformation&) = delete;

private:
    xsltTransformContextPtr context_;
};

// REXX code of the run on `context` was shown `doc` as its output
// (xmlResultTree): held while it lives and the run lasts. May throw.
void shownOutput(const xsltTransformContext* context, const xmlDoc* doc);
// REXX code gave the run on `context` a node: its tree is held until the
// run ends. May throw.
void handedIn(const xsltTransformContext* context, const xmlNode* node);

// A stylesheet was compiled (its documents are held until it is freed), or
// is about to be freed. `made` may throw.
void stylesheetMade(const xsltStylesheet* style);
void stylesheetFreed(const xsltStylesheet* style) noexcept;
// A transformation with `style` is running.
bool stylesheetRunning(const xsltStylesheet* style);

// Any transformation running now?
bool transforming();

// Why `doc` must not be freed, cut or left now (one line), or null.
const char* documentHeld(const xmlDoc* doc);
// Why `node` must not be freed or leave its place now, or null: its tree is
// held.
const char* nodeHeld(const xmlNode* node);

}  // namespace pins
}  // namespace zq
