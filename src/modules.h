// modules.h - what the modules offer each other: their init and fini
// routines, the xpath module's hooks for the others, each module's function
// rows and every REXX entry.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <libxml/tree.h>
#include <libxml/xpath.h>

#include "call.h"

namespace zq {

// ---------------------------------------------------------------------------
// Module init and fini routines, called in this order by zarquilInit and
// zarquilFini. A non-zero argument: the library initialises (and may clean
// up) libxml2 itself.
void xmlinit(int init);
void xmlfini(int init);
void xpathinit(int init);
void xpathfini(int init);
void xsltinit(int init);
void xsltfini(int init);

// ---------------------------------------------------------------------------
// What the xpath module offers the others. (Whether a running evaluation
// or transformation holds a document is pins.h's to say.)
// Frees an XPath object the REXX program owns, with the records of the
// namespace items its node set holds.
void freeXPathObject(void* object);
// The members of a node set the REXX program holds that are still alive
// (an edit may have freed some since it was made), in the set's order.
std::vector<xmlNode*> liveMembers(xmlXPathObject* object);
// Tree editing is about to run and may free nodes: the node sets the REXX
// program holds note their members, so that none freed is handed out later.
// May throw std::bad_alloc, before anything is changed.
void armNodeSets();
// How many edits tree editing has begun (xmlnodes.cpp): code that lends a
// tree to REXX code while it keeps pointers into it (libxslt's record of
// the text it wrote last) tells from it whether any edit ran meanwhile.
unsigned long editsBegun();
// Hands an XPath object to the REXX program, which owns it from now on and
// frees it with XMLFREE; returns its handle. Throws only std::bad_alloc,
// leaving the object unrecorded and still the caller's.
std::string giveXPathObject(xmlXPathObject* object);
// Takes an XPath object back from the REXX program (a REXX-coded function
// returns it as its value): its handle and those of its namespace items
// are refused from now on, and the object is the caller's.
xmlXPathObject* takeXPathObject(void* object);
namespace xpath {

// Where an evaluation stands in its context. A REXX program run from inside
// the evaluation may point the context elsewhere (XMLSETCONTEXT, or an
// evaluation with a node); the running one gets its place back afterwards.
struct Place {
    xmlDocPtr doc;
    xmlNodePtr node;
    int contextSize;
    int proximityPosition;
    const xmlChar* function;
    const xmlChar* functionURI;

    explicit Place(const xmlXPathContext* c)
        : doc(c->doc), node(c->node), contextSize(c->contextSize), proximityPosition(c->proximityPosition),
          function(c->function), functionURI(c->functionURI) {}
    void restore(xmlXPathContext* c) const {
        c->doc = doc;
        c->node = node;
        c->contextSize = contextSize;
        c->proximityPosition = proximityPosition;
        c->function = function;
        c->functionURI = functionURI;
    }
};

}  // namespace xpath

// An XPath context the library did not make (a running transformation's)
// lent to REXX code for one run: while the returned handle's lender lives,
// the context is recorded and in use (it and its document cannot be freed),
// the node it stands on counts as live, and afterwards the context is back
// where it stood and its handle is refused.
class LentContext {
public:
    // Standing on `at` (and its document) while lent, when given.
    explicit LentContext(xmlXPathContext* context, xmlNode* at = nullptr);  // may throw std::bad_alloc
    ~LentContext();
    LentContext(const LentContext&) = delete;
    LentContext& operator=(const LentContext&) = delete;
    const std::string& handle() const noexcept { return handle_; }

private:
    xmlXPathContext* context_;
    std::string handle_;
    bool recorded_;  // recorded here, not by an outer lender of the same context
    xpath::Place place_;  // where it stood when lent
    const xmlDoc* standsIn_ = nullptr;  // the document it stood in when lent
};

void xsdinit(int init);
void xsdfini(int init);
// RELAX NG, DTD and Schematron: the modules' environments.
void validationinit(int init);
void validationfini(int init);
// The network client and the input handler it gives libxml2.
void fetchinit(int init);
// The streaming reader: every reader still open closes at fini.
void readerinit(int init);
void readerfini(int init);

// ---------------------------------------------------------------------------
// Each module's function rows; the function table is their concatenation.
extern const FunctionRows xmldocFunctions;
extern const FunctionRows nodeexpandFunctions;
extern const FunctionRows xmlnodesFunctions;
extern const FunctionRows xpathFunctions;
extern const FunctionRows frameFunctions;
extern const FunctionRows xsltFunctions;
extern const FunctionRows schemaFunctions;
extern const FunctionRows fetchFunctions;
extern const FunctionRows readerFunctions;
extern const FunctionRows validationFunctions;
extern const FunctionRows canonicalFunctions;

// ---------------------------------------------------------------------------
// REXX entries, by module.
// zarquil: frame
unsigned xmlloadfuncs(Call&);
unsigned xmldropfuncs(Call&);
unsigned xmlversion(Call&);
unsigned xmlfree(Call&);
unsigned xmlerror(Call&);
// zarquil: node expansion
unsigned xmlexpandnode(Call&);
unsigned xmlnodecontent(Call&);
// xmldoc
unsigned xmlparsexml(Call&);
unsigned xmlparsehtml(Call&);
unsigned xmlnewdoc(Call&);
unsigned xmlnewhtml(Call&);
unsigned xmlsavedoc(Call&);
unsigned xmlfreedoc(Call&);
// xmlnodes
unsigned xmladdelement(Call&);
unsigned xmladdattribute(Call&);
unsigned xmladdtext(Call&);
unsigned xmladdpi(Call&);
unsigned xmladdcomment(Call&);
unsigned xmladdnode(Call&);
unsigned xmlcopynode(Call&);
unsigned xmlremoveattribute(Call&);
unsigned xmlremovecontent(Call&);
unsigned xmlremovenode(Call&);
// xpath
unsigned xmlevalexpression(Call&);
unsigned xmlfindnode(Call&);
unsigned xmlnodesetitem(Call&);
unsigned xmlnodesetcount(Call&);
unsigned xmlnodesetadd(Call&);
unsigned xmlfindstem(Call&);
unsigned xmlnewcontext(Call&);
unsigned xmlsetcontext(Call&);
unsigned xmlfreecontext(Call&);
unsigned xmlcompileexpression(Call&);
unsigned xmlfreeexpression(Call&);
// xslt
unsigned xmlparsexslt(Call&);
unsigned xmlfreestylesheet(Call&);
unsigned xmlapplystylesheet(Call&);
unsigned xmloutputmethod(Call&);
// XMLSAVEDOC(file, result, stylesheet): the result under the stylesheet's
// output settings.
unsigned saveTransformResult(Call&);
// schema
unsigned xmlparseschema(Call&);
unsigned xmlvalidatedoc(Call&);
unsigned xmlfreeschema(Call&);
unsigned xmldumpschema(Call&);
// The word XMLVALIDATEDOC answers for a validation number.
std::string_view schemaResultWord(int rc);
// validation: RELAX NG, DTD and Schematron
unsigned xmlparserelaxng(Call&);
unsigned xmlparsedtd(Call&);
unsigned xmlparseschematron(Call&);
// XMLVALIDATEDOC(schema, document, ...) with one of these schemas.
unsigned validateWithGrammar(Call&);
// Frees `object` when it is one of these schemas (and says so).
bool freeGrammar(void* object);
// canonical
unsigned xmlcanonical(Call&);
// fetch
unsigned xmlpost(Call&);
unsigned xmlget(Call&);
// reader
unsigned xmlopenreader(Call&);
unsigned xmlreadnode(Call&);
unsigned xmlreadrecord(Call&);
unsigned xmlclosereader(Call&);

}  // namespace zq
