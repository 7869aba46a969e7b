// nodeexpand.h - the composing half of node expansion, for the unit tests.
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

const std::vector<rexx::VarRequest>& compose(std::string_view stem, const void* object, handles::Kind kind);

}  // namespace expansion
}  // namespace zq
