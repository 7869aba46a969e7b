// treedepth.h - how deep a tree goes, for the libxml2 calls that walk a
// tree by recursion (canonical XML, RELAX NG and DTD validation): a few
// stack frames per level, so a tree parsed with libxml2's limits lifted
// could take the thread's whole stack. Such trees are refused beforehand.
#pragma once

#include <cstddef>

#include <libxml/tree.h>

namespace zq {

// The deepest tree those calls are given, as deep as an edit may make one.
constexpr size_t kDeepestTree = 3000;

// Whether the elements under `top` (a document or a node; `top` itself
// counting as level 1) go more than `levels` deep. Walks without recursion,
// and stops at the first element past the limit.
bool deeperThan(const xmlNode* top, size_t levels);

}  // namespace zq
