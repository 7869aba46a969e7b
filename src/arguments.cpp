// arguments.cpp - the call's handle arguments: each helper gives the live
// object an argument names or refuses the call with one line in XMLERROR
// ("XMLSAVEDOC: argument 2 is not a live document"). Entries answer error
// 40 after a refusal; nothing has been done by then.
#include <libxml/xmlschemas.h>
#include <libxslt/xsltInternals.h>

#include "zarquil.h"

namespace zq {
namespace {

// The object of `kinds` argument `i` names, or null after the refusal.
void* live(const Call& call, size_t i, unsigned kinds, const char* what) {
    handles::Found found = kinds == handles::CompiledExpression ? handles::findPrefixed(call.view(i), '&', kinds)
                                                                 : handles::find(call.view(i), kinds);
    if (found.live()) return found.object;
    std::string why = std::string("is not a live ") + what;
    call.refuse(i, why.c_str());
    return nullptr;
}

}  // namespace

bool Call::refuse(size_t i, const char* why) const {
    rxErrorFn(nullptr, "%s: argument %zu %s\n", name_, i + 1, why);
    return false;
}

xmlDoc* Call::document(size_t i) const {
    return static_cast<xmlDoc*>(live(*this, i, handles::Document, "document"));
}

xmlNode* Call::node(size_t i, unsigned kinds) const {
    return static_cast<xmlNode*>(live(*this, i, kinds, kinds & handles::Document ? "node or document" : "node"));
}

xsltStylesheet* Call::stylesheet(size_t i) const {
    return static_cast<xsltStylesheet*>(live(*this, i, handles::Stylesheet, "stylesheet"));
}

xmlSchema* Call::schema(size_t i) const { return static_cast<xmlSchema*>(live(*this, i, handles::Schema, "schema")); }

xmlXPathObject* Call::xpathObject(size_t i) const {
    return static_cast<xmlXPathObject*>(live(*this, i, handles::XPathObject, "XPath object"));
}

xmlXPathCompExpr* Call::expression(size_t i) const {
    return static_cast<xmlXPathCompExpr*>(live(*this, i, handles::CompiledExpression, "compiled expression"));
}

bool Call::fileName(size_t i, std::string& name) const {
    std::string_view given = view(i);
    if (given.find('\0') != std::string_view::npos) return refuse(i, "holds a NUL byte");
    name.assign(given);
    return true;
}

void* Call::object(size_t i, unsigned kinds, const char* what) const { return live(*this, i, kinds, what); }

}  // namespace zq
