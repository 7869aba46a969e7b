// parseletters.h - the option letters every document loader takes, read in
// one place, and the libxml2 parse options they stand for.
//
// Contract: letters are read case-insensitively; a character that is no
// letter of the table is ignored. Each letter acts on the one parse that is
// given it: nothing process-wide is set. The letters a loader cannot honour
// (the HTML parser has no DTD validation, say) are its own business.
//
//   S  blank text between elements dropped          XML_PARSE_NOBLANKS
//   V  validated against the DTD while parsed       XML_PARSE_DTDVALID
//   D  the external DTD subset loaded               XML_PARSE_DTDLOAD
//   E  entity references substituted               XML_PARSE_NOENT
//   A  attribute defaults from the DTD              XML_PARSE_DTDATTR
//   C  CDATA sections as text                       XML_PARSE_NOCDATA
//   X  XInclude processed after the parse          (XML_PARSE_XINCLUDE)
//   N  no network access while parsing              XML_PARSE_NONET
//   H  libxml2's size and depth limits lifted       XML_PARSE_HUGE
#pragma once

#include <string_view>

namespace zq {

struct ParseLetters {
    bool dropBlanks = false;     // S
    bool validate = false;       // V
    bool loadDtd = false;        // D
    bool substitute = false;     // E
    bool defaults = false;       // A
    bool cdataAsText = false;    // C
    bool xinclude = false;       // X
    bool noNetwork = false;      // N
    bool huge = false;           // H
};

ParseLetters readParseLetters(std::string_view letters);

// The xmlRead*/xmlTextReader options for the letters. Short text is stored
// inside its node (XML_PARSE_COMPACT), as libxml2's own tools parse. X adds
// XML_PARSE_XINCLUDE, which the reader honours itself; a tree parse runs
// XInclude after the parse with these same options.
int xmlParseOptions(const ParseLetters& letters);

}  // namespace zq
