// nodeexpand.h - the composing half of node expansion, for the unit tests,
// and its rules for other modules that describe a node under a stem.
//
// XMLEXPANDNODE composes every variable request of one expansion (the drop
// of the stem, the node's tails, the attribute tails and the attribute list)
// and sends them in one variable-pool call. `compose` is that first half on
// its own, so that node kinds REXX code cannot reach yet can be checked.
//
// Contract: `object` is a live record of kind `kind` (a tree node, document
// or declaration, or a namespace record). The requests and the views in them
// stay valid until the next `compose`. Every handle in a
// value is recorded before `compose` returns.
#pragma once

#include <string_view>
#include <vector>

#include "zarquil.h"

namespace zq {
namespace expansion {

// `keep`: the stem is not dropped; what an earlier expansion set under it
// and this one does not set again is dropped after the sets.
const std::vector<rexx::VarRequest>& compose(std::string_view stem, const void* object, handles::Kind kind,
                                             bool keep = false);

// The word an expansion gives in TYPE for a libxml2 node type.
std::string_view nodeTypeWord(int type);

// Can variables under `stem` (a period added when it has none) be set? It
// must be a REXX symbol that names a variable: a letter or one of !?_@#$
// first, then letters, digits, periods and those characters. The
// interpreter passes over a request with any other name without a word.
bool isStemName(std::string_view stem);

// Another family of tails under a stem (the streaming reader's description
// of a node), composed by the rules of an expansion that keeps its stem:
// names formed the same way, attribute tails and the A list as an
// expansion sets them, then, dropped, each tail of the family this fill
// does not set and each attribute value the earlier list under A names
// that the new one does not; all sent in one variable-pool call, and never
// a drop of the whole stem, so tails the program set itself survive.
// Values are pointed at, so what they point into must live until `send`.
// One fill at a time: the fill shares the expansion's arena, and runs no
// REXX code before it is sent.
class StemFill {
public:
    // `tails` are every fixed tail the family can set (at most 32).
    StemFill(std::string_view stem, const std::string_view* tails, size_t tailCount);
    StemFill(const StemFill&) = delete;
    StemFill& operator=(const StemFill&) = delete;
    void set(std::string_view tail, std::string_view value);
    void setIfAny(std::string_view tail, const xmlChar* value);  // set only when not empty
    void setNumber(std::string_view tail, long n);
    // prefix:name, or the name alone without a prefix.
    void setQualified(std::string_view tail, const xmlChar* prefix, const xmlChar* name);
    // The A.<NAME> tails and the A list of these attributes; their number.
    size_t setAttributes(const xmlAttr* list);
    void send();
};

}  // namespace expansion
}  // namespace zq
