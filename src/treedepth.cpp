// treedepth.cpp - the depth of a tree, walked without recursion.
#include "treedepth.h"

namespace zq {

bool deeperThan(const xmlNode* top, size_t levels) {
    if (!top) return false;
    size_t depth = 1;
    const xmlNode* node = top;
    while (true) {
        // An entity reference's child is the entity's declaration, whose parent is not the
        // reference: climbing back would miss `top`.
        if (node->children && node->type != XML_ENTITY_REF_NODE && node->type != XML_ATTRIBUTE_NODE) {
            node = node->children;
            // Text counts too: an element holding only text is 2 deep.
            if (++depth > levels) return true;
            continue;
        }
        // The climb ends at `top`, so its siblings stay unvisited.
        while (node != top && !node->next) {
            node = node->parent;
            --depth;
        }
        if (node == top) return false;
        node = node->next;
    }
}

}  // namespace zq
