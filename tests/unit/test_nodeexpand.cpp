// Node expansion where REXX code cannot look: the order of the requests in
// the one batch, node kinds no REXX function hands out yet (document type
// nodes, fragments, namespace records), and the fallback words for codes
// libxml2 never produces.
#define INCL_RXSHV
#include <rexxsaa.h>

#include <gtest/gtest.h>

#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <cstring>
#include <string>
#include <vector>

#include "nodeexpand.h"
#include "entry_call.h"
#include "zarquil.h"

namespace {

using zq::rexx::VarRequest;
namespace handles = zq::handles;

// A copy of one batch in request order; `names[i]` belongs to `values[i]`. `dropFirst` tells
// whether the first request drops a variable instead of setting one.
struct Seen {
    std::vector<std::string> names;
    std::vector<std::string> values;
    bool dropFirst = false;
};

// The requests come back by reference to storage this helper does not own, so names and values are
// copied into strings. A test can then hold one result while it composes the next.
Seen compose(std::string_view stem, const void* object, handles::Kind kind) {
    handles::installHooks();  // records die with their nodes
    const auto& requests = zq::expansion::compose(stem, object, kind);
    Seen seen;
    for (size_t i = 0; i < requests.size(); ++i) {
        if (i == 0) seen.dropFirst = requests[i].code == VarRequest::Drop;
        seen.names.emplace_back(requests[i].name);
        seen.values.emplace_back(requests[i].value);
    }
    return seen;
}

// Names are matched exactly, case included, and the first match wins. The "<unset>" text keeps a
// variable that was never set apart from one set to an empty value, which several tests rely on.
std::string value(const Seen& seen, const std::string& name) {
    for (size_t i = 0; i < seen.names.size(); ++i) {
        if (seen.names[i] == name) return seen.values[i];
    }
    return "<unset>";
}

// The order is that of the requests, since whole name lists are compared. SELF must stay first:
// the namespace test skips it by starting at index 1.
const std::vector<std::string> kHandleTails = {"SELF", "NEXT", "PREV", "CHILDREN", "LAST", "PARENT", "ATTRIBUTES"};

// `stem` must come with its period and already upper-cased: {"f.", "f.TYPE"} with "F." gives "f.",
// "f.TYPE", "F.SELF", "F.NEXT" and so on.
std::vector<std::string> withHandles(std::vector<std::string> names, const std::string& stem) {
    for (const auto& tail : kHandleTails) names.push_back(stem + tail);
    return names;
}

struct DocFree {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};

TEST(NodeExpansion, BatchOrderForADocumentAndAnElement) {
    const char* text =
        "<?xml version='1.0' encoding='UTF-8'?><!DOCTYPE r [<!ATTLIST r id ID #IMPLIED>]>"
        "<r id='x1' xml:lang='en' class='big'/>";
    std::unique_ptr<xmlDoc, DocFree> doc(xmlReadMemory(text, int(std::strlen(text)), "mem.xml", nullptr, 0));
    ASSERT_TRUE(doc);
    handles::recordNode(reinterpret_cast<xmlNode*>(doc.get()));

    Seen d = compose("d.", doc.get(), handles::Document);
    // The batch starts by dropping the stem itself, so tails left from an earlier expansion do not
    // survive beside the new ones.
    EXPECT_TRUE(d.dropFirst);
    // Variables that hold handles use the upper-cased stem ("D.INTSUBSET"), the others the stem as
    // the caller wrote it ("d.URL").
    EXPECT_EQ(d.names, withHandles({"d.", "d.COMPRESSION", "d.STANDALONE", "D.INTSUBSET", "D.EXTSUBSET", "d.VERSION",
                                    "d.ENCODING", "d.TYPE", "d.URL", "d.NAMESPACEPREFIX", "d.NAMESPACEURL"},
                                   "D."));
    EXPECT_EQ(value(d, "D.INTSUBSET"), handles::recordNode(reinterpret_cast<xmlNode*>(doc->intSubset)));
    EXPECT_TRUE(handles::find(value(d, "D.INTSUBSET"), handles::Node).live()) << "handles in tails are recorded";
    // A missing subset still gets its variable, with "0" as the value.
    EXPECT_EQ(value(d, "D.EXTSUBSET"), "0");
    EXPECT_EQ(value(d, "d.NAMESPACEPREFIX"), "xml");

    xmlNode* root = xmlDocGetRootElement(doc.get());
    // This stem has no period, so the expansion has to add it: "Elem" gives "Elem.NAME" and
    // "ELEM.SELF".
    Seen e = compose("Elem", root, handles::Node);
    std::vector<std::string> expected = withHandles({"Elem.", "Elem.NAME", "Elem.TYPE"}, "ELEM.");
    for (const char* tail : {"ELEM.A.ID", "ELEM.A.LANG", "ELEM.A.CLASS", "ELEM.A"}) expected.push_back(tail);
    EXPECT_EQ(e.names, expected) << "stem with the period added, handle tails upper-cased, attributes last";
    // The list holds the attributes in document order, upper-cased and without prefix, so xml:lang
    // appears as LANG. It follows the single attribute variables in the batch.
    EXPECT_EQ(value(e, "ELEM.A"), "ID LANG CLASS");
    EXPECT_EQ(value(e, "ELEM.A.LANG"), "en");
    EXPECT_EQ(value(e, "ELEM.PARENT"), handles::recordNode(reinterpret_cast<xmlNode*>(doc.get())));
    EXPECT_TRUE(handles::find(value(e, "ELEM.ATTRIBUTES"), handles::Node).live());

    // The first attribute is id, and the ATTLIST in the document makes its type ID.
    Seen a = compose("a.", root->properties, handles::Node);
    EXPECT_EQ(a.names, withHandles({"a.", "a.NAME", "a.ATYPE", "a.TYPE"}, "A."));
    EXPECT_EQ(value(a, "a.ATYPE"), "ATTRIBUTE_ID");
}

// XPath's document ordering (libxslt orders every source document) stores
// a negative number in each element's `content`; expansion must not take it
// for text.
TEST(NodeExpansion, ElementsOfAnOrderedDocumentHaveNoContent) {
    const char* text =
        "<r xmlns:p='urn:p' id='1'><p:a k='v'>text<b/><![CDATA[c]]></p:a><!--x--><c><d><e/></d></c></r>";
    std::unique_ptr<xmlDoc, DocFree> doc(xmlReadMemory(text, int(std::strlen(text)), "mem.xml", nullptr, 0));
    ASSERT_TRUE(doc);
    // The call returns how many elements it numbered: r, p:a, b, c, d and e. From here their
    // `content` members hold numbers cast to pointers, and reading one as a string would be an
    // invalid access.
    ASSERT_EQ(xmlXPathOrderDocElems(doc.get()), 6);
    handles::recordNode(reinterpret_cast<xmlNode*>(doc.get()));
    // A stack of nodes still to visit replaces recursion. Children are pushed before the type
    // check, and the order of visits does not matter.
    std::vector<xmlNode*> todo{xmlDocGetRootElement(doc.get())};
    size_t elements = 0;
    while (!todo.empty()) {
        xmlNode* node = todo.back();
        todo.pop_back();
        for (xmlNode* kid = node->children; kid; kid = kid->next) todo.push_back(kid);
        if (node->type != XML_ELEMENT_NODE) continue;
        ++elements;
        Seen s = compose("e.", node, handles::Node);
        EXPECT_EQ(value(s, "e.CONTENT"), "<unset>") << node->name;
        // libxml2 keeps the prefix out of `name`, so p:a is expected as "a".
        EXPECT_EQ(value(s, "e.NAME"), reinterpret_cast<const char*>(node->name));
        EXPECT_EQ(value(s, "e.TYPE"), "ELEMENT_NODE");
    }
    EXPECT_EQ(elements, 6u);
}

TEST(NodeExpansion, DocumentTypeNodeReadsTheDtdLayout) {
    // Built by hand on the stack with string literals as members, so it must never reach a libxml2
    // free function. Past the leading members an xmlDtd is laid out differently from an xmlNode.
    xmlDtd dtd;
    std::memset(&dtd, 0, sizeof dtd);
    dtd.type = XML_DOCUMENT_TYPE_NODE;
    dtd.name = BAD_CAST "html";
    dtd.ExternalID = BAD_CAST "-//P//EN";
    dtd.SystemID = BAD_CAST "s.dtd";
    handles::installHooks();
    // A real heap node, so that its handle can be recorded and its record dies in xmlFreeNode.
    // Only `dtd.next` points at it; the node has no link back.
    xmlNode* next = xmlNewNode(nullptr, BAD_CAST "n");
    dtd.next = next;
    Seen s = compose("t.", &dtd, handles::Node);
    EXPECT_EQ(s.names, withHandles({"t.", "t.NAME", "t.TYPE", "t.EXTERNALID", "t.SYSTEMID"}, "T."));
    EXPECT_EQ(value(s, "t.TYPE"), "DOCUMENT_TYPE_NODE");
    EXPECT_EQ(value(s, "t.EXTERNALID"), "-//P//EN");
    EXPECT_EQ(value(s, "T.NEXT"), handles::recordNode(next));
    EXPECT_TRUE(handles::find(value(s, "T.NEXT"), handles::Node).live());
    xmlFreeNode(next);
    EXPECT_FALSE(handles::alive(next));
    // Expansion recorded the stack object as SELF, and no hook fires when it goes out of scope.
    handles::forget(&dtd);
}

TEST(NodeExpansion, FragmentGetsNodeTailsOnly) {
    xmlNode* fragment = xmlNewDocFragment(nullptr);
    xmlNode* kid = xmlNewNode(nullptr, BAD_CAST "k");
    // The fragment now owns the child, so freeing the fragment at the end frees both.
    xmlAddChild(fragment, kid);
    handles::recordNode(fragment);
    Seen s = compose("f.", fragment, handles::Node);
    EXPECT_EQ(s.names, withHandles({"f.", "f.TYPE"}, "F."));
    EXPECT_EQ(value(s, "f.TYPE"), "DOCUMENT_FRAG_NODE");
    EXPECT_EQ(value(s, "F.CHILDREN"), handles::recordNode(kid));
    // An only child is both first and last, and both variables carry the same handle.
    EXPECT_EQ(value(s, "F.LAST"), handles::recordNode(kid));
    EXPECT_TRUE(handles::find(value(s, "F.CHILDREN"), handles::Node).live());
    xmlFreeNode(fragment);
}

TEST(NodeExpansion, NamespaceRecordIsNeverReadAsANode) {
    // A bare record (smaller than a node): under the sanitizers any read of
    // a node member past it fails the test.
    xmlNs* ns = xmlNewNs(nullptr, BAD_CAST "urn:x", BAD_CAST "px");
    ASSERT_TRUE(ns);
    handles::record(ns, handles::Namespace);
    Seen s = compose("ns", ns, handles::Namespace);
    EXPECT_EQ(s.names, withHandles({"ns.", "ns.TYPE", "ns.NAMESPACEPREFIX", "ns.NAMESPACEURL"}, "NS."));
    EXPECT_EQ(value(s, "ns.TYPE"), "NAMESPACE_DECL");
    EXPECT_EQ(value(s, "ns.NAMESPACEPREFIX"), "px");
    EXPECT_EQ(value(s, "ns.NAMESPACEURL"), "urn:x");
    EXPECT_EQ(value(s, "NS.SELF"), handles::record(ns, handles::Namespace));
    // Every link but SELF is "0", because a namespace record has no place in the tree.
    for (size_t i = 1; i < kHandleTails.size(); ++i) EXPECT_EQ(value(s, "NS." + kHandleTails[i]), "0");

    // Without a prefix the NAMESPACEPREFIX variable is left out of the batch, not set to an empty
    // value.
    xmlNs* defaultNs = xmlNewNs(nullptr, BAD_CAST "urn:d", nullptr);
    Seen d = compose("d.", defaultNs, handles::Namespace);
    EXPECT_EQ(d.names, withHandles({"d.", "d.TYPE", "d.NAMESPACEURL"}, "D."));

    // XMLNODECONTENT of a namespace record is its URI.
    std::string handle = handles::record(ns, handles::Namespace), content;
    EXPECT_EQ(unit::run("XMLNODECONTENT", zq::xmlnodecontent, {&handle}, content), zq::RC_OK);
    EXPECT_EQ(content, "urn:x");

    // libxml2 runs no node callback for an xmlNs, so the records must be dropped by hand before
    // the memory is freed.
    handles::forget(ns);
    handles::forget(defaultNs);
    xmlFreeNs(ns);
    xmlFreeNs(defaultNs);
}

TEST(NodeExpansion, FallbackWords) {
    xmlElement decl;
    std::memset(&decl, 0, sizeof decl);
    decl.type = XML_ELEMENT_DECL;
    // UNDEFINED is 0 and has a word of its own; 5 is one past the last content type libxml2
    // defines.
    decl.etype = XML_ELEMENT_TYPE_UNDEFINED;
    EXPECT_EQ(value(compose("s.", &decl, handles::Node), "s.ETYPE"), "ELEMENT_TYPE_UNDEFINED");
    decl.etype = static_cast<xmlElementTypeVal>(5);
    EXPECT_EQ(value(compose("s.", &decl, handles::Node), "s.ETYPE"), "unknown");

    xmlEntity entity;
    std::memset(&entity, 0, sizeof entity);
    entity.type = XML_ENTITY_DECL;
    // Entity types start at 1, so the zeroed struct already holds a code without a word, as does
    // 7, one past the last.
    EXPECT_EQ(value(compose("s.", &entity, handles::Node), "s.ETYPE"), "unknown");
    entity.etype = static_cast<xmlEntityType>(7);
    EXPECT_EQ(value(compose("s.", &entity, handles::Node), "s.ETYPE"), "unknown");
    entity.etype = XML_INTERNAL_PREDEFINED_ENTITY;
    EXPECT_EQ(value(compose("s.", &entity, handles::Node), "s.ETYPE"), "INTERNAL_PREDEFINED_ENTITY");

    xmlAttribute attr;
    std::memset(&attr, 0, sizeof attr);
    attr.type = XML_ATTRIBUTE_DECL;
    Seen s = compose("s.", &attr, handles::Node);
    // Defaults and attribute types also start at 1. Here an unknown code gives an empty value and
    // not "unknown", both for 0 and for the codes past the end (5 and 11).
    EXPECT_EQ(value(s, "s.MANDATORY"), "") << "a default kind without a word is set empty";
    EXPECT_EQ(value(s, "s.ATYPE"), "");
    attr.def = static_cast<xmlAttributeDefault>(5);
    attr.atype = static_cast<xmlAttributeType>(11);
    s = compose("s.", &attr, handles::Node);
    EXPECT_EQ(value(s, "s.MANDATORY"), "");
    EXPECT_EQ(value(s, "s.ATYPE"), "");

    // Type numbers without a word: only the members every node has.
    xmlNode odd;
    std::memset(&odd, 0, sizeof odd);
    // Readable text, so that an expansion that wrongly took it would show up as a CONTENT value
    // instead of a crash.
    odd.content = BAD_CAST "never read";
    for (int type : {0, 21, 22}) {
        odd.type = static_cast<xmlElementType>(type);
        s = compose("s.", &odd, handles::Node);
        EXPECT_EQ(value(s, "s.TYPE"), "UNKNOWN_NODE") << type;
        EXPECT_EQ(value(s, "s.CONTENT"), "<unset>") << type;
    }
    // Expansion recorded these stack objects as SELF; a later look through
    // the records must not read them once this frame is gone.
    for (const void* object : {static_cast<const void*>(&decl), static_cast<const void*>(&entity),
                               static_cast<const void*>(&attr), static_cast<const void*>(&odd)}) {
        handles::forget(object);
    }
}

}  // namespace
