// entitylimit.h - libxml2's entity amplification limit, applied to a tree
// that kept its entity references.
//
// A document parsed without entity substitution holds references, and
// whoever reads its text later (a transformation, say) expands them past
// the check libxml2 makes when it substitutes while parsing. A tree whose
// references would expand beyond that limit is refused here the way the
// parser refuses such a file, with the parser's own message.
#pragma once

#include <libxml/tree.h>

namespace zq {

// True when `doc`'s entity references, expanded, go past libxml2's
// amplification limit; libxml2's message has then been reported. A document
// parsed with the limits lifted (XML_PARSE_HUGE) is never refused.
bool entitiesOverLimit(xmlDocPtr doc);

}  // namespace zq
