// xsltext.cpp - REXX code inside stylesheets: the extension module of the
// namespace "urn://zarquil/xslt". A stylesheet may define XPath functions
// whose bodies are REXX (top-level `function`), run REXX code each time it
// is compiled (top-level `rexx`), and produce output from REXX code during a
// transformation (the instruction `template`).
//
// Programs are tokenised once: a function's and a plain-text template's
// kept image serves every later call. A function's registration with
// libxslt is global and outlives the stylesheet, so the newest definition
// of a name stays for the process; an older one goes once no stylesheet
// compiled with it is alive and no call runs it. A template's record
// belongs to its stylesheet and goes with it. Code with no clause at all is never handed to the interpreter.
//
// What REXX code sees of a run: a function gets its XPath arguments and the
// variable xmlContext; a template gets xmlContext, xmlResultTree and
// xmlResultNode and one variable per attribute of its element. The context
// handle is known only for the run that set it; the output's and the
// insertion node's name their nodes for as long as those live. What the
// code may not free, cut or move while it runs is pins.h's to say; what it
// hands back (a node set, the insertion node) is checked here, and
// libxslt's writing state is put back as libxslt expects it after every
// run (WriterState).
//
// Runs nest (REXX code may transform again); each run has its own run
// data, which its exit sets and reads back (nested.h says where the code
// runs and what it shares).
//
// A stylesheet read from a network URL (or one it imports or includes from
// there, or one the program compiles as network content) may hold no REXX
// code: compiling it fails, naming the URL.
//
// Nothing may throw into libxslt or libxml2: every callback catches all.
// Messages go through xsltTransformError, as libxslt's own do.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <strings.h>
#include <type_traits>
#include <vector>

#include <libxml/xpathInternals.h>
#include <libxslt/extensions.h>
#include <libxslt/templates.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include "nested.h"
#include "origin.h"
#include "pins.h"
#include "xslt.h"
#include "zarquil.h"

namespace zq {
namespace {

const xmlChar* const zarquiluri = BAD_CAST "urn://zarquil/xslt";

struct TypeWord {
    const char* word;
    xmlXPathObjectType type;
};
constexpr TypeWord typemap[] = {
    {"number", XPATH_NUMBER},    {"tree", XPATH_XSLT_TREE}, {"Boolean", XPATH_BOOLEAN},
    {"node set", XPATH_NODESET}, {"string", XPATH_STRING},
};

bool getBool(std::string_view value) {
    static const char* const words[] = {"true", "on", "yes", "y", "1"};
    for (const char* word : words) {
        if (value.size() == std::strlen(word) && strncasecmp(value.data(), word, value.size()) == 0) return true;
    }
    return false;
}

bool getBoolFlag(xmlNodePtr inst, const char* name) {
    XmlText value(xmlGetProp(inst, BAD_CAST name));
    return value && getBool(sv(value.get()));
}

std::string nodePath(const xmlNode* node) {
    XmlText path(xmlGetNodePath(node));
    return path ? std::string(sv(path.get())) : std::string("?");
}

xmlXPathObjectType getReturnType(xmlNodePtr inst) {
    XmlText value(xmlGetProp(inst, BAD_CAST "return-type"));
    if (!value) return XPATH_STRING;
    for (const TypeWord& row : typemap) {
        if (xmlStrcasecmp(value.get(), BAD_CAST row.word) == 0) return row.type;
    }
    xsltTransformError(nullptr, nullptr, inst,
                       "%s: return-type='%s' is not one of 'number', 'tree', 'Boolean', 'node set' or 'string'\n",
                       nodePath(inst).c_str(), reinterpret_cast<const char*>(value.get()));
    return XPATH_UNDEFINED;
}

// The text children of an element, fallback content left out: the program
// of a template whose children are only text.
std::string textChildren(const xmlNode* inst) {
    std::string text;
    for (const xmlNode* child = inst->children; child; child = child->next) {
        if (child->type == XML_TEXT_NODE && child->content) text.append(sv(child->content));
    }
    return text;
}

// An element of the module that cannot do its part refuses the stylesheet:
// an error counted up to the outermost one, after its message.
void refuseStylesheet(xsltStylesheetPtr style) {
    for (xsltStylesheetPtr s = style; s; s = s->parent) s->errors++;
}

// REXX code from the network does not run: its element refuses the
// stylesheet with the URL.
bool refusedFromNetwork(xsltStylesheetPtr style, xmlNodePtr inst) {
    std::string from = inst ? origin::networkCode(style, inst) : std::string();
    if (from.empty()) return false;
    static const char* const kFormat =
        "%s: REXX code in a stylesheet loaded from %s does not run; to trust it, fetch the text and compile "
        "that\n";
    std::string path = nodePath(inst);
    xsltTransformError(nullptr, style, inst, kFormat, path.c_str(), from.c_str());
    // In XMLERROR too, once: the program is told why its stylesheet is
    // refused also when libxslt's messages are not collected.
    if (xmlGenericError != rxErrorFn) rxErrorFn(nullptr, kFormat, path.c_str(), from.c_str());
    refuseStylesheet(style);
    return true;
}

// A failed run: the interpreter's code, the line and the error it reports,
// or what the library's own codes mean.
void reportFailure(xsltTransformContextPtr ctxt, xsltStylesheetPtr style, xmlNodePtr node, const std::string& shown,
                   long rc, const rexx::ProgramResult& result) {
    std::string reason = nested::failure(rc, result);
    xsltTransformError(ctxt, style, node, "Rexx script %s failed with rc %d%s%s\n", shown.c_str(), static_cast<int>(rc),
                       reason.empty() ? "" : ": ", reason.c_str());
}

// ---------------------------------------------------------------------------
// Runs and the exit that sets their variables.

// What one run of REXX code sees; set before the interpreter starts it and
// read back after it ends, so the exit itself only talks to the variable
// pool and never calls libxslt (it runs on the code's thread, while this
// one waits).
struct RunData;
using RunVars = void (*)(RunData& run, rexx::ExitPoint point);
struct RunData {
    RunVars vars;  // the run's own exit handler
    std::vector<std::pair<std::string, std::string>> variables;  // set at the start, in order
    std::string resultTree;  // a template's, read back at the end
    std::string resultNode;
    bool gotTree = false;
    bool gotNode = false;
};

void setRunVariables(const RunData& run) {
    std::vector<rexx::VarRequest> requests;
    requests.reserve(run.variables.size());
    for (const auto& v : run.variables) requests.push_back({rexx::VarRequest::Set, v.first, v.second});
    rexx::setVariables(requests.data(), requests.size());
}

// A function's run: xmlContext at its start.
void rxFunctionVars(RunData& run, rexx::ExitPoint point) {
    if (point == rexx::ExitPoint::Start) setRunVariables(run);
}

// A template's run: its variables at the start, its result tree and node
// read back at the end.
void rxTemplateVars(RunData& run, rexx::ExitPoint point) {
    if (point == rexx::ExitPoint::Start) {
        setRunVariables(run);
        return;
    }
    bool set = false;
    run.gotTree = rexx::fetchVariable("XMLRESULTTREE", run.resultTree, &set) && set;
    run.gotNode = rexx::fetchVariable("XMLRESULTNODE", run.resultNode, &set) && set;
}

// The exit of every run: the run's own handler, on the thread the code
// runs on.
void runVars(void* context, rexx::ExitPoint point) {
    auto* run = static_cast<RunData*>(context);
    run->vars(*run, point);
}

// A handle of the output or insertion node given to REXX code. It names
// its node for as long as the node lives, after the run too (a result
// document keeps the handle the code saw); only a result tree fragment's
// document, which libxslt keeps for reuse instead of freeing it, loses a
// record made for the run after it.
class RunHandle {
public:
    explicit RunHandle(const xmlNode* node)
        : node_(node), made_(node && !handles::alive(node) && XSLT_IS_RES_TREE_FRAG(node)) {
        handle_ = handles::recordNode(node);
    }
    ~RunHandle() {
        if (made_ && handles::alive(node_)) handles::forget(node_);
    }
    RunHandle(const RunHandle&) = delete;
    RunHandle& operator=(const RunHandle&) = delete;
    const std::string& handle() const { return handle_; }

private:
    const xmlNode* node_;
    bool made_;
    std::string handle_;
};

// libxslt's writing state around REXX code. Afterwards the output is the
// one libxslt had (it never restores it itself), the insertion node the one
// it had or one the code chose inside that output, and libxslt's record of
// the text it wrote last is dropped when the code may have added text
// beside it (an edit ran, or the code moved the insertion point).
class WriterState {
public:
    explicit WriterState(xsltTransformContextPtr c)
        : context_(c), output_(c ? c->output : nullptr), insert_(c ? c->insert : nullptr), edits_(editsBegun()) {}
    ~WriterState() {
        if (!context_) return;
        context_->output = output_;
        context_->insert = insert_;
        // Kept when no edit ran: libxslt then appends to its last text
        // without measuring it again (a strlen of the whole text each time).
        if (editsBegun() == edits_ && !wrote_) return;
        context_->lasttext = nullptr;
        context_->lasttsize = 0;
        context_->lasttuse = 0;
    }
    WriterState(const WriterState&) = delete;
    WriterState& operator=(const WriterState&) = delete;
    xmlDocPtr output() const { return output_; }
    void moveInsert(xmlNodePtr insert) {
        insert_ = insert;
        context_->insert = insert;
        wrote_ = true;
    }

private:
    xsltTransformContextPtr context_;
    xmlDocPtr output_;
    xmlNodePtr insert_;
    unsigned long edits_;
    bool wrote_ = false;  // the insertion point moved: libxslt writes elsewhere
};

// ---------------------------------------------------------------------------
// Functions.

struct FunctionRecord {
    std::string qname;  // as the stylesheet names it, for messages
    std::string name;  // local name
    std::string url;   // namespace URI
    std::string path;  // the defining element's node path, for messages after its stylesheet is gone
    rexx::InstoreProgram code;
    xmlXPathObjectType rt;
    uint32_t flags;
    // A record lives while it is the newest definition of its name, while
    // a stylesheet compiled with it is alive, and while a call runs it.
    bool newest = true;
    size_t styles = 0;
    size_t running = 0;

    FunctionRecord(std::string q, std::string n, std::string u, std::string p, std::string source,
                   xmlXPathObjectType type, uint32_t f)
        : qname(std::move(q)), name(std::move(n)), url(std::move(u)), path(std::move(p)), code(std::move(source)),
          rt(type), flags(f) {}
};
constexpr uint32_t kAllStrings = 1u << 0;

// Newest last; the newest definition of a name wins.
std::vector<std::unique_ptr<FunctionRecord>>& fcnlist() {
    static std::vector<std::unique_ptr<FunctionRecord>> list;
    return list;
}

FunctionRecord* findFunction(std::string_view name, std::string_view url) {
    auto& list = fcnlist();
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if ((*it)->newest && (*it)->name == name && (*it)->url == url) return it->get();
    }
    return nullptr;
}

// Frees a record that nothing needs any more.
void releaseIfUnused(FunctionRecord* record) {
    if (record->newest || record->styles > 0 || record->running > 0) return;
    auto& list = fcnlist();
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->get() == record) {
            list.erase(it);
            return;
        }
    }
}

// The records a stylesheet was compiled with: libxslt keeps this as the
// stylesheet's data of the module and hands it back when it frees the
// stylesheet (an imported one with the stylesheet that imports it).
struct StyleFunctions {
    std::vector<FunctionRecord*> records;
};

void* styleInit(xsltStylesheetPtr, const xmlChar*) { return new (std::nothrow) StyleFunctions(); }

void styleShutdown(xsltStylesheetPtr, const xmlChar*, void* data) {
    std::unique_ptr<StyleFunctions> functions(static_cast<StyleFunctions*>(data));
    if (!functions) return;
    for (FunctionRecord* record : functions->records) {
        --record->styles;
        releaseIfUnused(record);
    }
}

// A call running a record keeps it, whatever the code it runs defines or
// frees meanwhile.
class RunningRecord {
public:
    explicit RunningRecord(FunctionRecord* record) : record_(record) { ++record_->running; }
    ~RunningRecord() {
        --record_->running;
        releaseIfUnused(record_);
    }
    RunningRecord(const RunningRecord&) = delete;
    RunningRecord& operator=(const RunningRecord&) = delete;

private:
    FunctionRecord* record_;
};


XPathObjectOwner stringObject(const std::string& text) {
    XPathObjectOwner value(xmlXPathNewCString(text.c_str()));
    if (!value) throw std::bad_alloc();
    return value;
}

// A result tree fragment as libxslt makes its own: the tree belongs to the
// transformation (a registered local tree), the XPath object only points at
// it. The fragment is rooted at the returned node: the fragment's root
// stands for the node, so an element's children are the fragment's top
// (copy-of copies them, a path step from the fragment selects among them,
// its string value is the element's); a text, comment or processing
// instruction is the fragment's only node. What is returned is copied in,
// so the REXX program's document stays as it was and its handles stay good.
XPathObjectOwner treeValue(xsltTransformContextPtr tctxt, const xmlNode* top) {
    if (!tctxt) return stringObject("");
    xmlDocPtr rvt = xsltCreateRVT(tctxt);
    if (!rvt) throw std::bad_alloc();
    if (xsltRegisterLocalRVT(tctxt, rvt) != 0) {
        xsltReleaseRVT(tctxt, rvt);
        throw std::bad_alloc();
    }
    if (top) {
        xmlNodePtr node = const_cast<xmlNodePtr>(top);
        xmlNodePtr copy = node->type == XML_ELEMENT_NODE ? xmlDocCopyNodeList(rvt, node->children)
                                                        : xmlDocCopyNode(node, rvt, 1);
        if (!copy && (node->type != XML_ELEMENT_NODE || node->children)) throw std::bad_alloc();
        if (copy) xmlAddChildList(reinterpret_cast<xmlNodePtr>(rvt), copy);
    }
    XPathObjectOwner value(xmlXPathNewValueTree(reinterpret_cast<xmlNodePtr>(rvt)));
    if (!value) throw std::bad_alloc();
    value->boolval = 0;  // libxslt frees the tree, not libxml2
    return value;
}

// A node that can stand in a result tree fragment.
bool copiable(const xmlNode* node) {
    switch (node->type) {
        case XML_ELEMENT_NODE:
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
        case XML_COMMENT_NODE:
        case XML_PI_NODE:
            return true;
        default:
            return false;
    }
}

bool ancestorOrSelf(const xmlNode* candidate, const xmlNode* node) {
    for (; node; node = node->parent) {
        if (node == candidate) return true;
    }
    return false;
}

// A node set REXX code gives the transformation: the places of members
// freed since it was made are empty (takeXPathObject), and go; so does any
// ancestor of the insertion node, which a copy of the set would copy into
// itself for ever. The trees of the members left are held until the run
// ends: the code may not free them under libxslt.
void handBack(xsltTransformContextPtr tctxt, xmlNodeSetPtr set) {
    if (!set) return;
    const xmlNode* insert = tctxt ? tctxt->insert : nullptr;
    int kept = 0;
    for (int i = 0; i < set->nodeNr; ++i) {
        xmlNodePtr member = set->nodeTab[i];
        if (!member) continue;
        bool item = member->type == XML_NAMESPACE_DECL;
        const xmlNode* inTree = item ? reinterpret_cast<const xmlNode*>(reinterpret_cast<xmlNsPtr>(member)->next) : member;
        if (!item && insert && ancestorOrSelf(member, insert)) {
            continue;  // a plain node: the set does not own it
        }
        if (tctxt && inTree && inTree->type != XML_NAMESPACE_DECL) pins::handedIn(tctxt, inTree);
        set->nodeTab[kept++] = member;
    }
    set->nodeNr = kept;
}

XPathObjectOwner convert(xmlXPathParserContextPtr parser, const FunctionRecord& fn, const std::string& text) {
    xsltTransformContextPtr tctxt = xsltXPathGetTransformContext(parser);
    switch (fn.rt) {
        case XPATH_NODESET: {
            if (text.size() != handles::kWidth) {
                xsltTransformError(tctxt, nullptr, nullptr, "Node set return value should be %d bytes long. Got %d bytes.\n",
                                   static_cast<int>(handles::kWidth), static_cast<int>(text.size()));
            } else {
                auto found = handles::find(text, handles::XPathObject);
                if (found.live() && static_cast<xmlXPathObjectPtr>(found.object)->type == XPATH_NODESET) {
                    XPathObjectOwner set(takeXPathObject(found.object));
                    handBack(tctxt, set->nodesetval);
                    return set;
                }
                xsltTransformError(tctxt, nullptr, nullptr, "Node set return value is not a node-set handle.\n");
            }
            XPathObjectOwner empty(xmlXPathNewNodeSet(nullptr));
            if (!empty) throw std::bad_alloc();
            return empty;
        }
        case XPATH_BOOLEAN: {
            XPathObjectOwner value(xmlXPathNewBoolean(getBool(text)));
            if (!value) throw std::bad_alloc();
            return value;
        }
        case XPATH_NUMBER: {
            XPathObjectOwner value(xmlXPathNewFloat(std::atof(text.c_str())));
            if (!value) throw std::bad_alloc();
            return value;
        }
        case XPATH_XSLT_TREE: {
            const xmlNode* top = nullptr;
            if (text.size() != handles::kWidth) {
                xsltTransformError(tctxt, nullptr, nullptr,
                                   "Value tree return value should be %d bytes long. Got %d bytes.\n",
                                   static_cast<int>(handles::kWidth), static_cast<int>(text.size()));
            } else {
                auto found = handles::find(text, handles::Node);
                if (found.live() && copiable(static_cast<xmlNodePtr>(found.object))) {
                    top = static_cast<xmlNodePtr>(found.object);
                } else {
                    xsltTransformError(tctxt, nullptr, nullptr, "Value tree return value is not a node handle.\n");
                }
            }
            return treeValue(tctxt, top);
        }
        case XPATH_STRING:
            return stringObject(text);
        default:
            return stringObject("");
    }
}

void exec(xmlXPathParserContextPtr parser, int argc) {
    xmlXPathContextPtr context = parser->context;
    size_t count = argc > 0 ? static_cast<size_t>(argc) : 0;
    // Popped last first, so XPath argument i is REXX argument i.
    std::vector<XPathObjectOwner> values(count);
    for (size_t i = count; i-- > 0;) {
        values[i].reset(valuePop(parser));
        if (!values[i]) {
            xmlXPathErr(parser, XPATH_STACK_ERROR);
            return;
        }
    }
    FunctionRecord* fn = findFunction(sv(context->function), sv(context->functionURI));
    if (!fn) {
        xsltTransformError(xsltXPathGetTransformContext(parser), nullptr, nullptr,
                           "Function %s:%s not registered with Zarquil.\n",
                           reinterpret_cast<const char*>(context->functionURI ? context->functionURI : BAD_CAST ""),
                           reinterpret_cast<const char*>(context->function ? context->function : BAD_CAST ""));
        valuePush(parser, stringObject("").release());
        return;
    }
    RunningRecord running(fn);
    std::vector<std::string> args(count);
    for (size_t i = 0; i < count; ++i) {
        xmlXPathObjectType type = values[i]->type;
        bool asString = (fn->flags & kAllStrings) || type == XPATH_BOOLEAN || type == XPATH_NUMBER ||
                        type == XPATH_STRING;
        if (asString) {
            XmlText text(xmlXPathCastToString(values[i].get()));
            if (!text) throw std::bad_alloc();
            args[i].assign(sv(text.get()));
        } else {
            args[i] = giveXPathObject(values[i].get());
            values[i].release();  // the REXX program's now
        }
    }
    values.clear();

    long rc;
    rexx::ProgramResult result;
    {
        WriterState writer(xsltXPathGetTransformContext(parser));
        LentContext lent(context);
        RunData data{rxFunctionVars, {}, {}, {}};
        data.variables.emplace_back("XMLCONTEXT", lent.handle());
        std::vector<std::string_view> views(args.begin(), args.end());
        rexx::ProgramRun run;
        run.name = fn->name.c_str();
        run.args = views.data();
        run.argCount = views.size();
        run.asFunction = true;
        run.exit = runVars;
        run.exitContext = &data;
        run.exitAtEnd = false;  // nothing is read back
        rc = nested::runCode(run, fn->code, result);
    }
    if (rc == rexx::kRunNoClauses) rc = 0;  // an empty function yields the empty string
    if (rc != 0) {
        reportFailure(xsltXPathGetTransformContext(parser), nullptr, nullptr, fn->qname + " (" + fn->path + ")", rc,
                      result);
        valuePush(parser, stringObject("").release());
        return;
    }
    if (!result.returned || result.value.empty()) {
        valuePush(parser, stringObject("").release());
        return;
    }
    valuePush(parser, convert(parser, *fn, result.value).release());
}

void rexxExec(xmlXPathParserContextPtr parser, int argc) {
    try {
        exec(parser, argc);
    } catch (...) {
        xmlXPathErr(parser, XPATH_MEMORY_ERROR);
    }
}

// False when the element names no function it can define (reported).
bool define(xsltStylesheetPtr style, xmlNodePtr inst) {
    XmlText name(xmlGetProp(inst, BAD_CAST "name"));
    if (!name) {
        xsltTransformError(nullptr, style, nullptr, "%s: no name attribute\n", nodePath(inst).c_str());
        return false;
    }
    xmlChar* prefixRaw = nullptr;
    XmlText local(xmlSplitQName2(name.get(), &prefixRaw));
    XmlText prefix(prefixRaw);
    if (!local) {
        xsltTransformError(nullptr, style, nullptr, "%s: name attribute %s does not have a name space prefix\n",
                           nodePath(inst).c_str(), reinterpret_cast<const char*>(name.get()));
        return false;
    }
    xmlNsPtr ns = xmlSearchNs(inst->doc, inst, prefix.get());
    if (!ns || !ns->href) {
        xsltTransformError(nullptr, style, nullptr, "%s: name space prefix %s is not registered\n",
                           nodePath(inst).c_str(), reinterpret_cast<const char*>(prefix.get()));
        return false;
    }
    XmlText content(xmlNodeGetContent(inst));
    uint32_t flags = getBoolFlag(inst, "all-strings") ? kAllStrings : 0;
    xmlXPathObjectType rt = getReturnType(inst);
    auto* functions = static_cast<StyleFunctions*>(xsltStyleGetExtData(style, zarquiluri));
    if (!functions) throw std::bad_alloc();
    auto record = std::make_unique<FunctionRecord>(std::string(sv(name.get())), std::string(sv(local.get())),
                                                   std::string(sv(ns->href)),
                                                   nodePath(inst), std::string(sv(content.get())), rt, flags);
    FunctionRecord* older = findFunction(record->name, record->url);
    auto& list = fcnlist();
    list.reserve(list.size() + 1);
    functions->records.push_back(record.get());
    record->styles = 1;
    list.push_back(std::move(record));
    xsltRegisterExtModuleFunction(local.get(), ns->href, rexxExec);
    // The older definition of the name goes once nothing needs it.
    if (older) {
        older->newest = false;
        releaseIfUnused(older);
    }
    return true;
}

// A function the stylesheet's expressions call that cannot be defined
// refuses the stylesheet: its calls would fail at every transformation.
void rexxDef(xsltStylesheetPtr style, xmlNodePtr inst) {
    try {
        if (refusedFromNetwork(style, inst)) return;
        if (!define(style, inst)) refuseStylesheet(style);
    } catch (...) {
        xsltTransformError(nullptr, style, inst, "no memory to define a REXX function\n");
        refuseStylesheet(style);
    }
}

// ---------------------------------------------------------------------------
// Code run at compilation.

void rexxInline(xsltStylesheetPtr style, xmlNodePtr inst) {
    try {
        if (refusedFromNetwork(style, inst)) return;
        XmlText content(xmlNodeGetContent(inst));
        if (!content) return;
        rexx::InstoreProgram program{std::string(sv(content.get()))};
        rexx::ProgramRun run;
        run.asFunction = false;
        rexx::ProgramResult result;
        long rc = nested::runCode(run, program, result);
        if (rc == 0 || rc == rexx::kRunNoClauses) return;
        // Code that fails while the stylesheet compiles fails the compile.
        reportFailure(nullptr, style, inst, nodePath(inst), rc, result);
        refuseStylesheet(style);
    } catch (...) {
        xsltTransformError(nullptr, style, inst, "no memory to run REXX code\n");
        refuseStylesheet(style);
    }
}

// ---------------------------------------------------------------------------
// Templates.

struct TemplateData {
    xmlXPathObjectType objtype;
    std::unique_ptr<rexx::InstoreProgram> prog;  // null: built from the children at each run
    std::string path;                            // the element's node path, for messages
    bool ran = false;
};

// libxslt keeps the record for the element and hands it to every run; it
// must begin with libxslt's own part.
struct TemplateRecord {
    xsltElemPreComp base;
    TemplateData* data;  // owned; freed with the record
};
static_assert(std::is_standard_layout<TemplateRecord>::value, "libxslt sees the record's first member");

void freeTemplateRecord(xsltElemPreCompPtr comp) {
    std::unique_ptr<TemplateRecord> record(reinterpret_cast<TemplateRecord*>(comp));
    std::unique_ptr<TemplateData> data(record->data);
}

void rexxTemplate(xsltTransformContextPtr ctxt, xmlNodePtr node, xmlNodePtr inst, xsltElemPreCompPtr comp);

xsltElemPreCompPtr rexxTemplatePrecomp(xsltStylesheetPtr style, xmlNodePtr inst, xsltTransformFunction) {
    try {
        if (refusedFromNetwork(style, inst)) return nullptr;
        bool builtEachRun = false;
        for (const xmlNode* child = inst->children; child; child = child->next) {
            if (child->type == XML_TEXT_NODE) continue;
            if (child->type == XML_ELEMENT_NODE && IS_XSLT_ELEM(child) && IS_XSLT_NAME(child, "fallback")) continue;
            builtEachRun = true;
            break;
        }
        auto data = std::make_unique<TemplateData>();
        data->objtype = getReturnType(inst);
        data->path = nodePath(inst);
        if (!builtEachRun) data->prog = std::make_unique<rexx::InstoreProgram>(textChildren(inst));
        auto record = std::make_unique<TemplateRecord>();
        std::memset(&record->base, 0, sizeof record->base);
        record->data = data.release();
        xsltInitElemPreComp(&record->base, style, inst, rexxTemplate, freeTemplateRecord);
        return &record.release()->base;
    } catch (...) {
        xsltTransformError(nullptr, style, nullptr, "failed to allocate %d bytes for precomputed Rexx information\n",
                           static_cast<int>(sizeof(TemplateRecord) + sizeof(TemplateData)));
        return nullptr;
    }
}

// Takes back the insertion node the code left, when the result tree is
// still the run's own output and the node an element of that tree (or the
// document itself). Any other tree is not libxslt's to write: the code
// keeps its own documents, and the output stays.
void takeBack(WriterState& writer, const RunData& data) {
    if (!data.gotTree || !data.gotNode) return;
    auto tree = handles::find(data.resultTree, handles::Document);
    auto node = handles::find(data.resultNode, handles::AnyTreeNode);
    if (!tree.live() || !node.live() || tree.object != writer.output()) return;
    const xmlNode* doc = static_cast<const xmlNode*>(tree.object);
    auto* insert = static_cast<xmlNodePtr>(node.object);
    if (insert != doc && (insert->type != XML_ELEMENT_NODE || !ancestorOrSelf(doc, insert))) return;
    writer.moveInsert(insert);
}

// Appends returned text at the insertion point. libxml2 may merge it into
// the text before, so libxslt's record of the text it last wrote (whose
// buffer that merge may move) is reset.
void appendText(xsltTransformContextPtr ctxt, const std::string& text) {
    if (!ctxt->insert || text.size() > static_cast<size_t>(INT32_MAX)) return;
    xmlNodePtr node = xmlNewDocTextLen(ctxt->output, BAD_CAST text.data(), static_cast<int>(text.size()));
    if (!node) throw std::bad_alloc();
    if (!xmlAddChild(ctxt->insert, node)) {
        xmlFreeNode(node);
        return;
    }
    ctxt->lasttext = nullptr;
    ctxt->lasttsize = 0;
    ctxt->lasttuse = 0;
}

void runTemplate(xsltTransformContextPtr ctxt, xmlNodePtr node, xmlNodePtr inst, xsltElemPreCompPtr comp) {
    TemplateData* kept = comp && comp->free == freeTemplateRecord ? reinterpret_cast<TemplateRecord*>(comp)->data
                                                                    : nullptr;
    std::unique_ptr<rexx::InstoreProgram> built;
    rexx::InstoreProgram* program = kept ? kept->prog.get() : nullptr;
    if (!program) {
        XmlText source(xsltEvalTemplateString(ctxt, node, inst));
        if (!source) return;  // nothing to run
        built = std::make_unique<rexx::InstoreProgram>(std::string(sv(source.get())));
        program = built.get();
    }
    if (!program->hasClauses()) return;  // an empty template adds nothing
    if (ctxt->state == XSLT_STATE_STOPPED) return;

    RunData data{rxTemplateVars, {}, {}, {}};
    // Attribute values first: they may call back into REXX code themselves.
    std::vector<std::pair<std::string, std::string>> attributes;
    for (xmlAttrPtr a = inst->properties; a; a = a->next) {
        XmlText value(xsltEvalAttrValueTemplate(ctxt, inst, a->name, zarquiluri));
        if (value) attributes.emplace_back(std::string(sv(a->name)), std::string(sv(value.get())));
    }
    long rc;
    rexx::ProgramResult result;
    WriterState writer(ctxt);
    {
        pins::shownOutput(ctxt, ctxt->output);
        RunHandle tree(reinterpret_cast<xmlNodePtr>(ctxt->output));
        RunHandle insert(ctxt->insert);
        LentContext lent(ctxt->xpathCtxt, node);
        data.variables.emplace_back("XMLRESULTTREE", tree.handle());
        data.variables.emplace_back("XMLRESULTNODE", insert.handle());
        data.variables.emplace_back("XMLCONTEXT", lent.handle());
        for (auto& a : attributes) data.variables.push_back(std::move(a));
        rexx::ProgramRun run;
        run.name = "";
        run.asFunction = false;
        run.exit = runVars;
        run.exitContext = &data;
        rc = nested::runCode(run, *program, result);
        takeBack(writer, data);
    }
    if (rc != 0) {
        // A kept program shows its text on its first run and its element's
        // path after; one built for this run always shows this run's text.
        const std::string& shown = !built && kept && kept->ran ? kept->path : program->source();
        reportFailure(ctxt, nullptr, node, shown, rc, result);
    }
    if (kept) kept->ran = true;
    xmlXPathObjectType objtype = kept ? kept->objtype : XPATH_STRING;
    if (result.returned && !result.value.empty() && objtype != XPATH_NODESET && objtype != XPATH_XSLT_TREE) {
        appendText(ctxt, result.value);
    }
}

void rexxTemplate(xsltTransformContextPtr ctxt, xmlNodePtr node, xmlNodePtr inst, xsltElemPreCompPtr comp) {
    try {
        runTemplate(ctxt, node, inst, comp);
    } catch (...) {
        xsltTransformError(ctxt, nullptr, node, "no memory to run a REXX template\n");
    }
}

void* extInit(xsltTransformContextPtr, const xmlChar*) { return nullptr; }
void extShutdown(xsltTransformContextPtr, const xmlChar*, void*) {}

}  // namespace

void xslt::registerExtensions() {
    xsltRegisterExtModuleFull(zarquiluri, extInit, extShutdown, styleInit, styleShutdown);
    xsltRegisterExtModuleTopLevel(BAD_CAST "rexx", zarquiluri, rexxInline);
    xsltRegisterExtModuleTopLevel(BAD_CAST "function", zarquiluri, rexxDef);
    xsltRegisterExtModuleElement(BAD_CAST "template", zarquiluri, rexxTemplatePrecomp, rexxTemplate);
}

// Functions that definitions registered stay registered, and their records
// stay: a stylesheet compiled before may still call them. So does the
// module: a compiled stylesheet keeps libxslt's record of it and calls its
// init routine at every transformation (registering it again is a no-op).
void xslt::unregisterExtensions() {
    xsltUnregisterExtModuleElement(BAD_CAST "template", zarquiluri);
    xsltUnregisterExtModuleTopLevel(BAD_CAST "rexx", zarquiluri);
    xsltUnregisterExtModuleTopLevel(BAD_CAST "function", zarquiluri);
}

}  // namespace zq
