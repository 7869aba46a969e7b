// zarquil.h - the one header every module of the library shares.
//
// It holds the call conventions (how an entry reads its arguments and writes
// its result), the handle records (how library objects travel through REXX as
// pointer-width strings and how a stale or forged one is refused), the here
// buffer shared by the subcommand environments that collect documents, the
// owners for libxml2 objects, and the declarations of every REXX entry and
// every module's init and fini routine.
//
// Contract: entries never see the interpreter's own types. The interpreter
// layer (rexxapi.cpp) turns the interpreter's argument array into a `Call`,
// runs the entry inside a catch-all, and maps the entry's return code back.
// Every handle the library gives out goes through `handles::`, and every
// handle argument is checked there before anything is dereferenced.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <atomic>
#include <mutex>
#include <pthread.h>
#include <string>
#include <string_view>
#include <utility>

#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>
#include <libxml/xmlmemory.h>

namespace zq {

// ---------------------------------------------------------------------------
// Return codes of a REXX entry. Any non-zero code is REXX error 40 to the
// calling program.
enum ReturnCode : unsigned {
    RC_OK = 0,
    RC_NOMEM = 5,     // memory for the result or a needed buffer was not to be had
    RC_BADCALL = 22,  // incorrect call
    RC_BADEDIT = 40,  // incorrect call, as the tree-editing functions report it
};

// One argument as the interpreter passed it: `ptr` is null when omitted.
struct Arg {
    const char* ptr;
    size_t len;
};

namespace rexx {
class ResultBlock;
}

// What an entry sees of one REXX function call. Reading arguments is inline;
// writing the result goes through the interpreter layer, which owns the
// allocator of result blocks.
class Call {
public:
    Call(const char* name, size_t count, const Arg* args, void* result) noexcept
        : name_(name), count_(count), args_(args), result_(result) {}

    const char* name() const noexcept { return name_; }
    size_t count() const noexcept { return count_; }
    // An argument is present when the caller did not omit it; "" is present.
    bool present(size_t i) const noexcept { return i < count_ && args_[i].ptr != nullptr; }
    // The argument's bytes; an omitted argument reads as the empty string.
    std::string_view view(size_t i) const noexcept {
        return present(i) ? std::string_view(args_[i].ptr, args_[i].len) : std::string_view();
    }
    // A NUL-terminated copy for libxml2 (c_str()); libxml2 sees it up to the
    // first NUL byte.
    std::string copy(size_t i) const { return std::string(view(i)); }
    // Pointer to a NUL-terminated copy held in `keep`, or nullptr when the
    // argument is omitted.
    const xmlChar* copyOrNull(size_t i, std::string& keep) const {
        if (!present(i)) return nullptr;
        keep.assign(view(i));
        return reinterpret_cast<const xmlChar*>(keep.c_str());
    }

    // Results. Each returns the entry's return code (RC_OK, or RC_NOMEM when
    // a text longer than the supplied buffer could not be placed).
    // Up to 256 bytes go into the interpreter's buffer, a longer text into a
    // block of exactly its length from the interpreter's allocator.
    unsigned text(std::string_view bytes);
    unsigned text(const xmlChar* s);              // NUL-terminated; null is ""
    unsigned empty() { return text(std::string_view()); }
    unsigned flag(bool value) { return text(value ? "1" : "0"); }
    unsigned zero() { return text("0"); }
    unsigned number(long value);
    // The first `length` bytes of `block` as a text: copied into the
    // supplied buffer when they fit there, else the block itself becomes
    // the result.
    unsigned adopt(rexx::ResultBlock& block, size_t length);

private:
    const char* name_;
    size_t count_;
    const Arg* args_;
    void* result_;  // the interpreter's result string, opaque here
};

using Entry = unsigned (*)(Call&);

struct FunctionRow {
    const char* name;  // upper case, as registered
    Entry entry;
};

// ---------------------------------------------------------------------------
// The interpreter layer: the only code that talks to the SAA interface.
namespace rexx {

// Registers every row's name; calls of any of the names reach their entry.
void registerFunctions(const FunctionRow* rows, size_t count);

// One request to the variable pool. Names are taken as REXX symbols.
struct VarRequest {
    enum Code : uint8_t { Set, Drop } code;
    std::string_view name;
    std::string_view value;
};
// Sends the requests in order, chained, in one variable-pool call. The
// interpreter's answers are not examined.
void setVariables(const VarRequest* requests, size_t count);

// A subcommand environment handler: gets the command and returns 0, or
// RC_NOMEM; `flags` and `rcText` are the completion flags and return code
// string the command leaves.
struct SubcomReply {
    unsigned short flags = 0;
    std::string rcText;
};
using SubcomHandler = unsigned (*)(void* context, std::string_view command, SubcomReply& reply);
void registerSubcom(const char* envName, SubcomHandler handler, void* context);
// The environment is gone: commands to it no longer reach its handler.
void deregisterSubcom(const char* envName) noexcept;

// Result blocks longer than the supplied buffer come from the interpreter's
// allocator. Tests replace it to see allocation failure.
using ResultAllocator = void* (*)(size_t);
ResultAllocator setResultAllocator(ResultAllocator allocator);
constexpr size_t kResultBufferSize = 256;
// The longest result the interpreter can hold; a longer one is refused
// (RC_NOMEM, with a message). Tests lower the limit to reach the edge.
constexpr size_t kLongestResult = 0x7fffffff;
size_t setResultLimit(size_t limit);

// A block from the interpreter's allocator that a text result can take over
// without a copy (Call::adopt), for a text whose length is known only once
// it has been read; freed here unless a result took it. The allocator has
// no resize, so growing is a new block and a copy.
class ResultBlock {
public:
    ResultBlock() = default;
    ~ResultBlock();
    ResultBlock(const ResultBlock&) = delete;
    ResultBlock& operator=(const ResultBlock&) = delete;
    // Makes the block `size` bytes long with its first `keep` bytes kept;
    // false when no block can be had (the old one then stays).
    bool resize(size_t size, size_t keep);
    char* data() const noexcept { return data_; }
    size_t size() const noexcept { return size_; }
    char* release() noexcept;

private:
    char* data_ = nullptr;
    size_t size_ = 0;
};

// Calling back into the interpreter. None of these throws; each answers
// its failure in its return value.

// Fetches the variable `name` of the program running now, the name read as a
// REXX symbol (any case; the tail of a compound name is substituted). True
// with the value in `value`; false, `value` empty, when the interpreter
// gives no value: no program is running, the name is refused, no memory.
// An unset variable has the value the interpreter gives it (its own name in
// upper case, for Regina); `wasSet`, when given, says whether it had one.
bool fetchVariable(std::string_view name, std::string& value, bool* wasSet = nullptr) noexcept;

// An exit handler, run at the start (before the first clause, so it may set
// the program's variables) and at the end (while the program's variables
// still exist) of a program started with its exit listed.
enum class ExitPoint { Start, End };
using ExitHandler = void (*)(void* context, ExitPoint point);
// Registers `handler` with `context` under `exitName`; false when the
// interpreter refuses it or every slot is taken.
bool registerExit(const char* exitName, ExitHandler handler, void* context) noexcept;
void deregisterExit(const char* exitName) noexcept;

// The initial command environment of the programs the library runs: Regina's
// ENVIRONMENT, the shell, as SYSTEM is. Not SYSTEM itself, where programs run
// by default: Regina 3.6 breaks its caller's environment when a nested
// program starts in the environment the caller is using (the caller's
// commands then fail with RC 30, and a later search for an unknown function
// reads freed memory).
constexpr const char* kNestedEnvironment = "ENVIRONMENT";

// One run of a REXX program.
struct ProgramRun {
    const char* name = "";                  // program file, found by the interpreter's own search
    const std::string_view* args = nullptr;  // a view with a null data() is an omitted argument
    size_t argCount = 0;
    const char* environment = kNestedEnvironment;  // initial command environment; null: the interpreter's
    bool asFunction = true;                 // called as a function; else as a command
    const char* exitName = nullptr;         // a registered exit to call at start and end, or null
};
struct ProgramResult {
    bool returned = false;  // the program returned a value (possibly empty)
    std::string value;
};
// Codes of a run: 0 it ran to its end; any other value is a failure. The
// interpreter's own codes (the program is missing, has a syntax error or
// stopped with an error) come back as it gave them; the layer's own are:
constexpr long kRunNoMemory = -100001;  // the layer could not prepare the call
constexpr long kRunNoClauses = -100002; // an in-store source without a single clause
constexpr long kRunNoStack = -100003;   // runs nested so deep that the thread's stack would run out
constexpr long kRunNoScratch = -100004; // no file could be made to check an in-store source's syntax
// What a layer code means, for a message (the last such failure's own
// reason for kRunNoScratch); empty for the interpreter's codes.
std::string runFailure(long rc);

// Runs the program file `run.name`. `result` is set only on 0. The result
// storage the interpreter hands back is released here.
long runProgram(const ProgramRun& run, ProgramResult& result) noexcept;

// A program kept in store: its source, and the tokenised image the
// interpreter hands back after the first run, reused by every later run
// and released with the object.
class InstoreProgram {
public:
    explicit InstoreProgram(std::string source) : source_(std::move(source)) {}
    ~InstoreProgram();
    InstoreProgram(const InstoreProgram&) = delete;
    InstoreProgram& operator=(const InstoreProgram&) = delete;
    const std::string& source() const noexcept { return source_; }
    bool tokenised() const noexcept { return image_ != nullptr; }
    // Blank, comments only, or nothing but semicolons: no clause to run.
    bool hasClauses() const noexcept;

private:
    friend long runInstore(const ProgramRun&, InstoreProgram&, ProgramResult&) noexcept;
    std::string source_;
    char* image_ = nullptr;
    size_t imageLength_ = 0;
    bool checked_ = false;  // parsed once before its first run
    long syntaxRc_ = 0;     // what that parse gave
};
// Runs `program` under the name `run.name` (what PARSE SOURCE shows);
// codes as for runProgram. A source without clauses is refused
// (kRunNoClauses) before the interpreter sees it; one with a syntax error
// gives the interpreter's code for it at every run, and the calling
// program goes on.
long runInstore(const ProgramRun& run, InstoreProgram& program, ProgramResult& result) noexcept;

}  // namespace rexx

// ---------------------------------------------------------------------------
// Handle records. A handle is the pointer's own bytes, so two handles of the
// same object compare equal in REXX. Every handle given out is recorded with
// its kind; an argument is followed only when it is recorded, alive and of a
// kind the function takes. The zero-filled handle is the "no object" handle.
namespace handles {

constexpr size_t kWidth = sizeof(void*);

enum Kind : unsigned {
    Document = 1u << 0,            // XML or HTML document node
    Node = 1u << 1,                // any other tree node
    Namespace = 1u << 2,           // namespace record from an XPath node set
    XPathObject = 1u << 3,
    XPathContext = 1u << 4,
    CompiledExpression = 1u << 5,  // handed out as "&" + pointer bytes
    Stylesheet = 1u << 6,
    Schema = 1u << 7,
    Reader = 1u << 8,              // a streaming reader over one source
    AnyTreeNode = Document | Node,
};

enum class State { Live, Null, Bad };

struct Found {
    State state;
    void* object;  // set when Live
    Kind kind;     // set when Live
    bool live() const { return state == State::Live; }
};

// Looks a handle argument up; `kinds` is the set of kinds the function takes.
// A string of the wrong length, an unknown or dead object, or a live one of
// another kind is Bad; the zero-filled handle is Null.
Found find(std::string_view arg, unsigned kinds);
// For compiled expressions: the argument must be "&" followed by the pointer.
Found findPrefixed(std::string_view arg, char prefix, unsigned kinds);

// Still recorded? Used inside one call before acting on a later argument
// that an earlier one may have freed.
bool alive(const void* object);

// Records a tree node (or document, or DTD declaration) under the kind its
// type gives; null is ignored. Returns the handle bytes ("0" for null). A
// live object already recorded keeps its record and so its handle.
std::string recordNode(const xmlNode* node);
// Records any other object under `kind`; returns its handle bytes ("0" for
// null). Handles are only ever made here: never build one from a pointer.
std::string record(const void* object, Kind kind);
// The library frees an object that libxml2's node hook does not report.
void forget(const void* object);

// Writes a recorded node handle (or "0") as the call's result.
unsigned resultNode(Call& call, const xmlNode* node);
unsigned result(Call& call, const void* object, Kind kind);

// Calls `listener` for every document libxml2 frees, before the records
// into it die; at most once per listener however often it is added.
void addFreeListener(void (*listener)(const xmlNode*));

// Installs the node-free hook on the calling thread, once per thread
// (chaining any hook already there).
void installHooks();

// While one lives, libxml2 skips node callbacks altogether, when the only
// hook that could run is the library's own and the caller knows that no
// recorded node dies meanwhile (a parse, which makes nodes nobody has a
// handle of). Saves libxml2's look-up of the thread's hooks at every node
// made and freed. Calls are serialised, so no other call of the library can
// make or free nodes meanwhile.
class QuietNodes {
public:
    QuietNodes();
    ~QuietNodes();
    QuietNodes(const QuietNodes&) = delete;
    QuietNodes& operator=(const QuietNodes&) = delete;

private:
    bool paused_ = false;
};

// While one lives, the calling thread's QuietNodes (if any) lets node
// callbacks run again: the thread is about to let other threads' calls in
// (it waits on the network without the lock), and they must hear of every
// node freed. Made before the lock is let go, ended after it is back.
class QuietNodesLifted {
public:
    QuietNodesLifted();
    ~QuietNodesLifted();
    QuietNodesLifted(const QuietNodesLifted&) = delete;
    QuietNodesLifted& operator=(const QuietNodesLifted&) = delete;

private:
    bool lifted_ = false;
};

// Frees a document the library handed out, with its records; when none of
// its nodes is recorded, without node callbacks.
void freeDocument(xmlDocPtr doc);
// Number of live records; for tests.
size_t recordCount();

}  // namespace handles

// ---------------------------------------------------------------------------
// Threads. Calls from any number of threads are serialised by one lock,
// re-entrant because REXX code the library runs may call it again. libxml2
// keeps its node-free hook and generic error function per thread, so each
// thread gets the library's before its first call does anything.
//
// The lock is taken at every call, so it is a plain mutex with an owner: a
// thread that holds it only counts a nested entry.
class LibraryLock {
public:
    void lock() {
        pthread_t self = pthread_self();
        if (owner_.load(std::memory_order_relaxed) == self) {  // only this thread stores its own id
            ++depth_;
            return;
        }
        mutex_.lock();
        owner_.store(self, std::memory_order_relaxed);
        depth_ = 1;
    }
    void unlock() {
        if (--depth_ != 0) return;
        owner_.store(pthread_t(), std::memory_order_relaxed);
        mutex_.unlock();
    }
    // Entries (function calls, subcommands) running on the owning thread:
    // more than one when REXX code the library runs calls it again.
    unsigned entries = 0;
    // For a wait on the network: lets go of the lock however deeply the
    // calling thread holds it, and takes it back as it was.
    struct Held {
        unsigned depth;
        unsigned entries;
    };
    Held releaseAll() {
        Held held{depth_, entries};
        depth_ = 0;
        entries = 0;
        owner_.store(pthread_t(), std::memory_order_relaxed);
        mutex_.unlock();
        return held;
    }
    void retake(Held held) {
        mutex_.lock();
        owner_.store(pthread_self(), std::memory_order_relaxed);
        depth_ = held.depth;
        entries = held.entries;
    }
    bool heldHere() const { return owner_.load(std::memory_order_relaxed) == pthread_self(); }

private:
    std::mutex mutex_;
    std::atomic<pthread_t> owner_{pthread_t()};  // glibc never gives a thread the zero id
    unsigned depth_ = 0;
};
using LockGuard = std::lock_guard<LibraryLock>;
LibraryLock& libraryLock();
void prepareThread();

// Registration and the module init routines (zarquilInit), and the fini
// routines (zarquilFini); both may throw std::bad_alloc.
void initialise(int initparser);
void finalise();

// ---------------------------------------------------------------------------
// Error capture.
extern "C" void rxErrorFn(void* context, const char* format, ...);
// The most text kept for XMLERROR; older messages make way for newer ones.
constexpr size_t kErrorTextCap = 1024 * 1024;
size_t errorBufferCapacity();  // for tests
// libxslt's messages (its single, process-wide error function) reach
// XMLERROR too, on the threads whose libxml2 messages are collected, and
// still go where they went before. Installed once; the lock is held.
void collectXsltMessages();
// While one lives, libxml2's messages on this thread are held back instead
// of reported; pass() reports them where they would have gone.
class HeldMessages {
public:
    HeldMessages();
    ~HeldMessages();
    HeldMessages(const HeldMessages&) = delete;
    HeldMessages& operator=(const HeldMessages&) = delete;
    void pass();
    void hold(const char* format, va_list args);

private:
    xmlGenericErrorFunc savedFunction_;
    void* savedContext_;
    HeldMessages* outer_;
    std::string text_;
};

// ---------------------------------------------------------------------------
// A here buffer: lines sent to a subcommand environment, joined by line
// feeds. Empty commands on an empty buffer add nothing.
class HereBuffer {
public:
    unsigned append(std::string_view line);  // RC_OK or RC_NOMEM
    bool empty() const noexcept { return text_.empty(); }
    std::string_view text() const noexcept { return text_; }
    const char* c_str() const noexcept { return text_.c_str(); }
    void consume() noexcept { text_.clear(); }  // storage kept for reuse
    void release() noexcept { std::string().swap(text_); }
    // The handler bound to one buffer through `context`.
    static unsigned hereEnv(void* context, std::string_view command, rexx::SubcomReply& reply);

private:
    std::string text_;
};

// ---------------------------------------------------------------------------
// Owners for libxml2 objects a call holds.
struct XmlFreeDeleter {
    void operator()(void* p) const noexcept { xmlFree(p); }
};
using XmlText = std::unique_ptr<xmlChar, XmlFreeDeleter>;
struct DocDeleter {
    void operator()(xmlDoc* d) const noexcept { xmlFreeDoc(d); }
};
using DocOwner = std::unique_ptr<xmlDoc, DocDeleter>;
struct NodeDeleter {
    void operator()(xmlNode* n) const noexcept { xmlFreeNode(n); }
};
using NodeOwner = std::unique_ptr<xmlNode, NodeDeleter>;

// Document nodes, of either parser.
inline bool isDocument(const xmlNode* node) {
    return node->type == XML_DOCUMENT_NODE || node->type == XML_HTML_DOCUMENT_NODE ||
           node->type == XML_DOCB_DOCUMENT_NODE;
}

// The nodes an element's content is made of: elements, text, CDATA
// sections, entity references, processing instructions and comments.
inline bool isContentNode(const xmlNode* node) {
    switch (node->type) {
        case XML_ELEMENT_NODE:
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
        case XML_ENTITY_REF_NODE:
        case XML_PI_NODE:
        case XML_COMMENT_NODE:
            return true;
        default:
            return false;
    }
}

// DTD declarations: tree nodes that their DTD's hash tables hold too, so
// they are never edited or freed on their own.
inline bool isDeclaration(const xmlNode* node) {
    switch (node->type) {
        case XML_ELEMENT_DECL:
        case XML_ATTRIBUTE_DECL:
        case XML_ENTITY_DECL:
        case XML_NOTATION_NODE:
            return true;
        default:
            return false;
    }
}

// Functions that act on a list of handles check every argument from `from`
// on before acting on any, so a bad one leaves everything as it was.
template <typename Check>
bool everyArgument(const Call& call, size_t from, Check check) {
    for (size_t i = from; i < call.count(); ++i) {
        if (!check(i)) return false;
    }
    return true;
}

inline const xmlChar* xc(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }
inline std::string_view sv(const xmlChar* s) {
    return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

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
// Tree editing is about to run and may free nodes: the node sets the REXX
// program holds note their members, so that none freed is handed out later.
// May throw std::bad_alloc, before anything is changed.
void armNodeSets();
// Hands an XPath object to the REXX program, which owns it from now on and
// frees it with XMLFREE; returns its handle. Throws only std::bad_alloc,
// leaving the object unrecorded and still the caller's.
std::string giveXPathObject(xmlXPathObject* object);
// Takes an XPath object back from the REXX program (a REXX-coded function
// returns it as its value): its handle and those of its namespace items
// are refused from now on, and the object is the caller's.
xmlXPathObject* takeXPathObject(void* object);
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
    xmlDoc* doc_;
    xmlNode* node_;
    int contextSize_;
    int proximityPosition_;
    const xmlChar* function_;
    const xmlChar* functionURI_;
    const xmlDoc* standsIn_ = nullptr;  // the document it stood in when lent
};

void xsdinit(int init);
void xsdfini(int init);
// The network client and the input handler it gives libxml2.
void fetchinit(int init);
// The streaming reader: every reader still open closes at fini.
void readerinit(int init);
void readerfini(int init);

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
unsigned xmlevalexpression(Call&);  // also XMLFINDNODE
unsigned xmlnodesetitem(Call&);
unsigned xmlnodesetcount(Call&);
unsigned xmlnodesetadd(Call&);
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
// fetch
unsigned xmlpost(Call&);
unsigned xmlget(Call&);
// reader
unsigned xmlopenreader(Call&);
unsigned xmlreadnode(Call&);
unsigned xmlreadrecord(Call&);
unsigned xmlclosereader(Call&);

}  // namespace zq

// Exported plain routines for host programs that embed an interpreter.
extern "C" {
void zarquilInit(int initparser);
void zarquilFini(void);
void ZARQUILINIT(int initparser);
void ZARQUILFINI(void);
}
