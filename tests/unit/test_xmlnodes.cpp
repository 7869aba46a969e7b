// Tree editing on parsed documents, which REXX reaches only through node
// expansion: namespaces of moved nodes, DTDs and their declarations, entity
// references, ID tables, and that every node freed on the way dies in the
// handle records. Run under the sanitizers and valgrind, these also show
// that nothing points into freed memory afterwards.
#define INCL_RXSHV
#include <rexxsaa.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/valid.h>

#include "entry_call.h"
#include "zarquil.h"

namespace {

using zq::Arg;
using zq::Call;
using unit::Args;
using Result = unit::Outcome;
const std::nullopt_t omitted = std::nullopt;

Result run(zq::Entry entry, const Args& args) { return unit::call(entry, args); }

// Making a handle also enters the node in the records, so some tests call this and drop the result
// just to have a node's death noticed.
std::string handle(const void* node) { return zq::handles::recordNode(static_cast<const xmlNode*>(node)); }

// With options 0 the parser keeps entity references as nodes of their own, which the entity tests
// need. The caller owns the document and frees it.
xmlDocPtr parse(const char* text, int options = 0) {
    xmlDocPtr doc = xmlReadMemory(text, static_cast<int>(strlen(text)), nullptr, nullptr, options);
    EXPECT_NE(doc, nullptr) << text;
    return doc;
}

// The saved document without its XML declaration and final line feed.
std::string body(xmlDocPtr doc) {
    // With the file name left out, XMLSAVEDOC returns the document as its result text.
    Result saved = run(zq::xmlsavedoc, {omitted, handle(doc)});
    std::string text = saved.text;
    const std::string decl = "<?xml version=\"1.0\"?>\n";
    if (text.compare(0, decl.size(), decl) == 0) text.erase(0, decl.size());
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// Counts from 0 over all siblings, text nodes included, which is why the sources have no white
// space between elements. Gives null past the last child.
xmlNodePtr child(xmlNodePtr node, int index) {
    xmlNodePtr c = node->children;
    while (c && index-- > 0) c = c->next;
    return c;
}

class Editing : public ::testing::Test {
protected:
    // Runs once, before the first test parses anything, so that nodes freed by libxml2 itself are
    // also struck from the records.
    static void SetUpTestSuite() { zq::handles::installHooks(); }
};

// Moves `node` under a new document's root element and frees the source.
std::string moveOutAndSave(xmlDocPtr src, xmlNodePtr node, xmlDocPtr* keep) {
    xmlDocPtr dst = xmlNewDoc(BAD_CAST "1.0");
    std::string root = run(zq::xmladdelement, {handle(dst), std::string("r")}).text;
    std::string moved = handle(node);
    EXPECT_EQ(run(zq::xmladdnode, {root, moved}).text, moved);
    // The source goes before the result is saved, so anything in the moved node that still pointed
    // into it would be read after its death by body(). The new document is passed out through keep
    // for the caller to free.
    xmlFreeDoc(src);
    *keep = dst;
    return body(dst);
}

TEST_F(Editing, MovedNamespacedElementOutlivesItsSourceDocument) {
    xmlDocPtr src = parse("<a xmlns='urn:a' xmlns:p='urn:p'><p:b p:at='1'><c/><p:d/></p:b></a>");
    xmlNodePtr b = child(xmlDocGetRootElement(src), 0);
    xmlDocPtr dst;
    // Both namespaces are declared on a, which stays behind. p:b and its attribute need urn:p and
    // c needs urn:a, so both declarations are made again on the moved element, where its children
    // find them.
    EXPECT_EQ(moveOutAndSave(src, b, &dst),
              "<r><p:b xmlns:p=\"urn:p\" xmlns=\"urn:a\" p:at=\"1\"><c/><p:d/></p:b></r>");
    xmlFreeDoc(dst);
}

TEST_F(Editing, XmlNamespaceAttributeMovesToTheNewDocument) {
    // The xml prefix is never declared in the text; libxml2 keeps its namespace with each
    // document. A moved attribute must therefore refer to the new document's, and no xmlns appears
    // in the output.
    xmlDocPtr src = parse("<a><b xml:lang='en' xml:id='i1'/></a>");
    xmlDocPtr dst;
    EXPECT_EQ(moveOutAndSave(src, child(xmlDocGetRootElement(src), 0), &dst), "<r><b xml:lang=\"en\" xml:id=\"i1\"/></r>");
    xmlFreeDoc(dst);
}

TEST_F(Editing, MovedIdLeavesTheSourceIdTable) {
    // One ID of each sort: id is an ID through the DTD, xml:id by its name alone. Both have to
    // leave the source's table when their elements move.
    xmlDocPtr src = parse("<!DOCTYPE a [<!ATTLIST b id ID #IMPLIED>]><a><b id='x'/><b xml:id='y'/></a>");
    xmlNodePtr root = xmlDocGetRootElement(src);
    ASSERT_NE(xmlGetID(src, BAD_CAST "x"), nullptr);
    xmlDocPtr dst = xmlNewDoc(BAD_CAST "1.0");
    std::string to = handle(dst);
    EXPECT_NE(run(zq::xmladdnode, {to, handle(child(root, 0))}).text, "0");
    std::string top = run(zq::xmladdelement, {to, std::string("r")}).text;
    // The first b has left, so child 0 is now the one with xml:id.
    EXPECT_NE(run(zq::xmladdnode, {top, handle(child(root, 0))}).text, "0");
    EXPECT_EQ(xmlGetID(src, BAD_CAST "x"), nullptr);
    EXPECT_EQ(xmlGetID(src, BAD_CAST "y"), nullptr);
    xmlFreeDoc(dst);  // the moved attributes die before the table that listed them
    xmlFreeDoc(src);
}

// Each edit of an ID attribute's value keeps the document's ID table keyed
// by the value as libxml2 will look it up (spaces trimmed and squeezed) when
// the attribute is freed; removing the attributes then leaves no entry.
struct IdEdit {
    const char* what;
    std::function<void(const std::string& e1, const std::string& e2, xmlAttrPtr a1, xmlAttrPtr a2)> edit;
    // Owner 0 means that the value must not be found. For an overwrite with " p  q " the old "a"
    // and the raw spelling have no entry, and "p q" leads to the id of the first e.
    std::vector<std::pair<const char*, int>> table;  // value, owner: 1 and 2 the id of each e, 3 the xml:id
};

TEST_F(Editing, IdTableFollowsEveryEditOfAnIdValue) {
    auto text = [](xmlAttrPtr a) { return handle(a->children); };
    auto attr = [](xmlAttrPtr a) { return handle(a); };
    const IdEdit cases[] = {
        {"text added", [&](auto&, auto&, auto a1, auto) { run(zq::xmladdtext, {attr(a1), std::string("x")}); },
         {{"a", 0}, {"ax", 1}, {"b", 2}}},
        {"content removed, text added",
         [&](auto&, auto&, auto a1, auto) {
             // Between these two calls the attribute has no value: the entry for "a" has to go
             // with the content, and the added text has to make a new one for "c".
             run(zq::xmlremovecontent, {attr(a1)});
             run(zq::xmladdtext, {attr(a1), std::string("c")});
         },
         {{"a", 0}, {"c", 1}}},
        {"overwritten", [&](auto& e1, auto&, auto, auto) { run(zq::xmladdattribute, {e1, std::string("id"), std::string(" p  q ")}); },
         {{"a", 0}, {" p  q ", 0}, {"p q", 1}}},
        {"removed, made again",
         [&](auto& e1, auto&, auto, auto) {
             // The attribute made by the second call is a new node, so an entry left over from the
             // removed one would point at freed memory.
             run(zq::xmlremoveattribute, {e1, std::string("id")});
             run(zq::xmladdattribute, {e1, std::string("id"), std::string(" n ")});
         },
         {{"a", 0}, {" n ", 0}, {"n", 1}}},
        {"value text moved", [&](auto&, auto&, auto a1, auto a2) { run(zq::xmladdnode, {attr(a2), text(a1)}); },
         {{"a", 0}, {"b", 0}, {"ba", 2}}},
        {"value text removed", [&](auto&, auto&, auto a1, auto) { run(zq::xmlremovenode, {text(a1)}); },
         {{"a", 0}, {"b", 2}}},
        {"value text replaced",
         [&](auto&, auto&, auto a1, auto) { run(zq::xmladdtext, {text(a1), std::string("z"), std::string("R")}); },
         {{"a", 0}, {"z", 1}}},
        {"text before the value text",
         [&](auto&, auto&, auto a1, auto) { run(zq::xmladdtext, {text(a1), std::string("w"), std::string("B")}); },
         {{"a", 0}, {"wa", 1}}},
        {"xml:id edited",
         [&](auto&, auto& e2, auto, auto) {
             // The second e now has two IDs at once. Editing the xml:id from "k" to "k2" must
             // leave the entry of its plain id, "b", as it was.
             std::string x = run(zq::xmladdattribute, {e2, std::string("xml:id"), std::string("k")}).text;
             run(zq::xmladdtext, {x, std::string("2")});
         },
         {{"k", 0}, {"k2", 3}, {"b", 2}}},
    };
    for (const IdEdit& c : cases) {
        SCOPED_TRACE(c.what);
        // The ATTLIST makes id an ID attribute; without it the values would not enter the table at
        // all.
        xmlDocPtr doc = parse("<!DOCTYPE r [<!ATTLIST e id ID #IMPLIED>]><r><e id='a'/><e id='b'/></r>");
        xmlNodePtr e1 = child(xmlDocGetRootElement(doc), 0), e2 = e1->next;
        c.edit(handle(e1), handle(e2), xmlHasProp(e1, BAD_CAST "id"), xmlHasProp(e2, BAD_CAST "id"));
        // Looked up after the edit, because an edit may have put a new attribute in place of the
        // old. The list is indexed by the owner numbers of the table. For the second e the lookup
        // names the namespace, since xmlHasProp goes by the local name and could return the xml:id
        // instead.
        xmlAttrPtr owners[] = {nullptr, xmlHasProp(e1, BAD_CAST "id"), xmlHasNsProp(e2, BAD_CAST "id", nullptr),
                               xmlHasNsProp(e2, BAD_CAST "id", XML_XML_NAMESPACE)};
        for (const auto& [value, owner] : c.table) EXPECT_EQ(xmlGetID(doc, BAD_CAST value), owners[owner]) << value;
        // Without a name every attribute of the element goes. An entry kept under a wrong key
        // would survive this and show up in the loop below.
        run(zq::xmlremoveattribute, {handle(e1)});
        run(zq::xmlremoveattribute, {handle(e2)});
        for (const auto& entry : c.table) EXPECT_EQ(xmlGetID(doc, BAD_CAST entry.first), nullptr) << entry.first;
        xmlFreeDoc(doc);
    }
}

TEST_F(Editing, IdValueTextReplacingItsElementTakesTheIdAlong) {
    xmlDocPtr doc = parse("<!DOCTYPE r [<!ATTLIST e id ID #IMPLIED>]><r><w><e id='a'/></w></r>");
    xmlNodePtr w = child(xmlDocGetRootElement(doc), 0);
    std::string value = handle(xmlHasProp(w->children, BAD_CAST "id")->children);
    // The text of the ID value takes the place of w, the element around its own e. It has to be
    // taken out of the attribute before w is freed, and since the attribute dies, its entry for
    // "a" goes too.
    EXPECT_EQ(run(zq::xmladdnode, {handle(w), value, std::string("R")}).text, value);
    EXPECT_EQ(xmlGetID(doc, BAD_CAST "a"), nullptr);
    xmlFreeDoc(doc);
}

struct NsCase {
    const char* source;    // the first child of the root's first child moves
    const char* expected;  // the document after the move and the removal of the old parent
};

TEST_F(Editing, MovedNodesKeepValidNamespacesInTheSameDocument) {
    const NsCase cases[] = {
        // Declared on the old parent only: redeclared on the moved node.
        {"<d><a xmlns:p='urn:p'><p:b/></a><t/></d>", "<d><t><p:b xmlns:p=\"urn:p\"/></t></d>"},
        // Still in scope at the new place: left alone.
        {"<d xmlns:p='urn:p'><a><p:b/></a><t/></d>", "<d xmlns:p=\"urn:p\"><t><p:b/></t></d>"},
        // The prefix means another namespace there: another prefix.
        {"<d><a xmlns:p='urn:one'><p:b p:x='1'/></a><t xmlns:p='urn:two'/></d>",
         "<d><t xmlns:p=\"urn:two\"><p1:b xmlns:p1=\"urn:one\" p1:x=\"1\"/></t></d>"},
        // The namespace is there under another prefix: that one is used.
        {"<d xmlns:q='urn:p'><a xmlns:p='urn:p'><p:b/></a><t/></d>", "<d xmlns:q=\"urn:p\"><t><q:b/></t></d>"},
        // Declarations inside the moved subtree stay in use.
        {"<d><a xmlns='urn:x'><b xmlns:p='urn:p'><p:c/><e/></b></a><t/></d>",
         "<d><t><b xmlns:p=\"urn:p\" xmlns=\"urn:x\"><p:c/><e/></b></t></d>"},
    };
    for (const auto& c : cases) {
        xmlDocPtr doc = parse(c.source);
        xmlNodePtr root = xmlDocGetRootElement(doc);
        xmlNodePtr a = child(root, 0);
        xmlNodePtr t = a->next;
        std::string moved = handle(child(a, 0));
        EXPECT_EQ(run(zq::xmladdnode, {handle(t), moved}).text, moved) << c.source;
        // Frees the old parent along with its declarations, so a moved node that still used one of
        // them would be caught when the document is saved.
        EXPECT_EQ(run(zq::xmlremovenode, {handle(a)}).rc, zq::RC_OK);
        EXPECT_EQ(body(doc), c.expected) << c.source;
        xmlFreeDoc(doc);
    }
}

TEST_F(Editing, AttributeMovedAloneGetsItsNamespaceDeclared) {
    xmlDocPtr doc = parse("<d><a xmlns:p='urn:p' p:k='v'/><t/></d>");
    xmlNodePtr a = child(xmlDocGetRootElement(doc), 0);
    // libxml2 keeps xmlns declarations apart from the attributes, so the first property is p:k,
    // not xmlns:p.
    std::string attr = handle(a->properties);
    EXPECT_EQ(run(zq::xmladdnode, {handle(a->next), attr}).text, attr);
    run(zq::xmlremovenode, {handle(a)});
    // An attribute cannot carry a declaration itself, so its new parent t gets it.
    EXPECT_EQ(body(doc), "<d><t xmlns:p=\"urn:p\" p:k=\"v\"/></d>");
    xmlFreeDoc(doc);
}

TEST_F(Editing, RemovingAllAttributesKeepsNamespaceDeclarations) {
    xmlDocPtr doc = parse("<e xmlns:p='urn:p' a='1' p:b='2'/>");
    xmlNodePtr e = xmlDocGetRootElement(doc);
    std::string value = handle(e->properties->children);  // the text of a="1"
    std::string second = handle(e->properties->next);
    // No name is given, so all attributes go. The declaration of p stays although nothing uses it
    // any longer.
    EXPECT_EQ(run(zq::xmlremoveattribute, {handle(e)}).rc, zq::RC_OK);
    EXPECT_EQ(body(doc), "<e xmlns:p=\"urn:p\"/>");
    EXPECT_EQ(run(zq::xmlremovenode, {value}).rc, zq::RC_BADEDIT) << "value text died with its attribute";
    EXPECT_EQ(run(zq::xmlremovenode, {second}).rc, zq::RC_BADEDIT);
    xmlFreeDoc(doc);
}

TEST_F(Editing, EveryFreedNodeDiesInTheRecords) {
    xmlDocPtr doc = parse("<r><a k='v'><b j='w'>t</b></a><c>x</c><d/></r>");
    xmlNodePtr r = xmlDocGetRootElement(doc);
    xmlNodePtr a = child(r, 0), b = child(a, 0), c = child(r, 1), d = child(r, 2);
    // The order matters to the loops below: 0 and 1 are a's attribute and its text, and from 2 on
    // come b and what lies within it.
    std::vector<const void*> inA = {a->properties, a->properties->children, b, b->properties,
                                    b->properties->children, b->children};
    for (const void* n : inA) handle(n);
    // A list free: the content of r's first child, with nested attributes.
    run(zq::xmlremovecontent, {handle(a)});
    // Starts at 2 because removing the content of a leaves its attributes in place. From here on
    // the pointers serve as addresses to look up and are not followed.
    for (size_t i = 2; i < inA.size(); ++i) EXPECT_FALSE(zq::handles::alive(inA[i])) << i;
    EXPECT_TRUE(zq::handles::alive(a->properties));
    // A removal by name.
    run(zq::xmlremoveattribute, {handle(a), std::string("k")});
    EXPECT_FALSE(zq::handles::alive(inA[0]));
    EXPECT_FALSE(zq::handles::alive(inA[1]));
    // A replacement frees the replaced subtree.
    const void* cText = c->children;
    handle(cText);
    handle(c);
    // The position "r" puts the new element in the place of c, which is freed with its text.
    EXPECT_NE(run(zq::xmladdelement, {handle(c), std::string("n"), omitted, std::string("r")}).text, "0");
    EXPECT_FALSE(zq::handles::alive(c));
    EXPECT_FALSE(zq::handles::alive(cText));
    // A whole document.
    handle(d);
    // Given a document's handle, the call frees the whole document, so no xmlFreeDoc follows in
    // this test.
    run(zq::xmlremovenode, {handle(doc)});
    EXPECT_FALSE(zq::handles::alive(d));
    EXPECT_FALSE(zq::handles::alive(doc));
}

// The entity's value holds an element and a text, so its declaration owns a small tree. The
// comment before the root shows where things land when the subset is removed, replaced or added
// to.
const char* kWithEntity = "<!DOCTYPE d [<!ENTITY e '<x/>t'><!ELEMENT d ANY>]><!--c--><d>&e;<y/></d>";

TEST_F(Editing, ContentOfAnEntityReferenceStaysWithItsDeclaration) {
    xmlDocPtr doc = parse(kWithEntity);
    xmlNodePtr ref = child(xmlDocGetRootElement(doc), 0);
    ASSERT_EQ(ref->type, XML_ENTITY_REF_NODE);
    xmlEntityPtr entity = xmlGetDocEntity(doc, BAD_CAST "e");
    ASSERT_NE(entity->children, nullptr);
    // In libxml2 a reference's children pointer leads to the entity declaration, which the subset
    // owns. The call reports success but must not free through that pointer, or other references
    // would be left dangling.
    EXPECT_EQ(run(zq::xmlremovecontent, {handle(ref)}).rc, zq::RC_OK);
    EXPECT_NE(entity->children, nullptr);
    EXPECT_EQ(ref->children, reinterpret_cast<xmlNodePtr>(entity));
    EXPECT_EQ(run(zq::xmladdtext, {handle(ref), std::string("t")}).text, "0") << "a reference holds no children";
    xmlFreeDoc(doc);
}

TEST_F(Editing, RemovingTheContentOfADocumentFreesItsSubset) {
    xmlDocPtr doc = parse(kWithEntity);
    xmlDtdPtr dtd = doc->intSubset;
    // The node structures of libxml2 begin with the same fields, so a declaration can be recorded
    // like any other node.
    xmlNodePtr declaration = reinterpret_cast<xmlNodePtr>(xmlGetDocEntity(doc, BAD_CAST "e"));
    handle(dtd);
    handle(declaration);
    EXPECT_EQ(run(zq::xmlremovecontent, {handle(doc)}).rc, zq::RC_OK);
    // The subset is reachable both through intSubset and as a child of the document, so both
    // pointers have to be cleared.
    EXPECT_EQ(doc->intSubset, nullptr);
    EXPECT_EQ(doc->children, nullptr);
    EXPECT_FALSE(zq::handles::alive(dtd));
    EXPECT_FALSE(zq::handles::alive(declaration));
    EXPECT_EQ(body(doc), "");
    xmlFreeDoc(doc);
}

TEST_F(Editing, RemovingOrReplacingTheSubsetUnlinksEntityReferences) {
    // The first pass removes the subset, the second puts a comment in its place.
    for (int replace = 0; replace < 2; ++replace) {
        xmlDocPtr doc = parse(kWithEntity);
        xmlNodePtr ref = child(xmlDocGetRootElement(doc), 0);
        xmlNodePtr declaration = reinterpret_cast<xmlNodePtr>(xmlGetDocEntity(doc, BAD_CAST "e"));
        handle(declaration);
        std::string dtd = handle(doc->intSubset);
        if (replace) {
            EXPECT_NE(run(zq::xmladdcomment, {dtd, std::string("was a DTD"), std::string("R")}).text, "0");
        } else {
            EXPECT_EQ(run(zq::xmlremovenode, {dtd}).rc, zq::RC_OK);
        }
        EXPECT_EQ(doc->intSubset, nullptr);
        // This pointer led to the declaration that was freed with the subset. The reference itself
        // stays and is still saved by its name, as &e;.
        EXPECT_EQ(ref->children, nullptr);
        EXPECT_FALSE(zq::handles::alive(declaration));
        EXPECT_EQ(body(doc), replace ? "<!--was a DTD-->\n<!--c-->\n<d>&e;<y/></d>" : "<!--c-->\n<d>&e;<y/></d>");
        xmlFreeDoc(doc);
    }
}

TEST_F(Editing, DeclarationsAndSubsetsAreNotEdited) {
    xmlDocPtr doc = parse(kWithEntity);
    xmlNodePtr root = xmlDocGetRootElement(doc);
    std::string dtd = handle(doc->intSubset);
    std::string entity = handle(xmlGetDocEntity(doc, BAD_CAST "e"));
    std::string element = handle(xmlGetDtdElementDesc(doc->intSubset, BAD_CAST "d"));
    std::string r = handle(root);
    // The two codes part here: RC_BADEDIT when the node to be changed is a declaration or a
    // subset, RC_BADCALL when one is given as the node to insert or as the one to replace.
    EXPECT_EQ(run(zq::xmlremovenode, {entity}).rc, zq::RC_BADEDIT);
    EXPECT_EQ(run(zq::xmlremovenode, {element}).rc, zq::RC_BADEDIT);
    EXPECT_EQ(run(zq::xmlremovecontent, {dtd}).rc, zq::RC_BADEDIT);
    EXPECT_EQ(run(zq::xmlremovecontent, {entity}).rc, zq::RC_BADEDIT);
    EXPECT_EQ(run(zq::xmladdnode, {r, dtd}).rc, zq::RC_BADCALL);
    EXPECT_EQ(run(zq::xmladdnode, {r, entity}).rc, zq::RC_BADCALL);
    EXPECT_EQ(run(zq::xmladdelement, {element, std::string("x")}).rc, zq::RC_BADEDIT);
    EXPECT_EQ(run(zq::xmladdcomment, {entity, std::string("c"), std::string("R")}).rc, zq::RC_BADCALL);
    // Copying a declaration is no error: the call succeeds and answers "0" in place of a handle.
    Result copy = run(zq::xmlcopynode, {entity});
    EXPECT_EQ(copy.rc, zq::RC_OK);
    EXPECT_EQ(copy.text, "0");
    // Comments and instructions may sit in a subset.
    EXPECT_NE(run(zq::xmladdcomment, {dtd, std::string("in")}).text, "0");
    // The position "a" puts the element after the subset, as its sibling, not inside it. Eight
    // bytes are a handle's width, as against the one byte of "0".
    EXPECT_EQ(run(zq::xmladdelement, {dtd, std::string("x"), omitted, std::string("a")}).text.size(), 8u);
    EXPECT_EQ(run(zq::xmladdtext, {dtd, std::string("x")}).text, "0");
    // The comment added without a position ends up last inside the subset, x directly behind it,
    // and the refused text nowhere.
    EXPECT_EQ(body(doc), "<!DOCTYPE d [\n<!ENTITY e \"<x/>t\">\n<!ELEMENT d ANY>\n<!--in-->]>\n<x/>\n<!--c-->\n<d>&e;<y/></d>");
    xmlFreeDoc(doc);
}

TEST_F(Editing, CopiesOutliveTheirOriginalsDocument) {
    xmlDocPtr src = parse("<!DOCTYPE a [<!ENTITY e 'ent'>]><a xmlns:p='urn:p' k='v'><p:b p:x='1'>&e;text</p:b></a>");
    xmlNodePtr a = xmlDocGetRootElement(src);
    std::string element = run(zq::xmlcopynode, {handle(child(a, 0))}).text;
    std::string attribute = run(zq::xmlcopynode, {handle(a->properties)}).text;
    // The copies belong to no tree yet. They must hold their own names, values and namespace, as
    // the source is gone before they are used.
    xmlFreeDoc(src);
    xmlDocPtr dst = parse("<new/>");
    std::string root = handle(xmlDocGetRootElement(dst));
    EXPECT_EQ(run(zq::xmladdnode, {root, element}).text, element);
    EXPECT_EQ(run(zq::xmladdnode, {root, attribute}).text, attribute);
    // The copy brought its declaration of p along, although p was declared on the element above
    // it. The reference is kept by name even though the new document declares no entity e.
    EXPECT_EQ(body(dst), "<new k=\"v\"><p:b xmlns:p=\"urn:p\" p:x=\"1\">&e;text</p:b></new>");
    xmlFreeDoc(dst);
}

}  // namespace
