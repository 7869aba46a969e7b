// xslt.h - what the two halves of the xslt module share: xslt.cpp
// (stylesheets, transformations, saving results) and xsltext.cpp (REXX code
// inside stylesheets: functions, templates and code run at compilation).
#pragma once

#include <libxml/tree.h>
#include <libxslt/xsltInternals.h>

namespace zq {
namespace xslt {

// The extension namespace and its elements, known to libxslt from init to
// fini.
void registerExtensions();
void unregisterExtensions();

}  // namespace xslt
}  // namespace zq
