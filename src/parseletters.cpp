// parseletters.cpp - the option letters of the document loaders (see
// parseletters.h for the table).
#include "parseletters.h"

#include <cctype>

#include <libxml/parser.h>

namespace zq {

// Turns option text into libxml2 parse options in two steps: one pass over the characters switches
// on a flag per known letter, then xmlParseOptions ORs in one bit per flag. Flags are only ever
// switched on, so order and repeats don't matter, and empty text leaves them all false.
ParseLetters readParseLetters(std::string_view text) {
    ParseLetters letters;
    for (char c : text) {
        // The cast matters: a plain char may be negative for bytes above 127, and toupper is
        // undefined for negative values other than EOF.
        switch (std::toupper(static_cast<unsigned char>(c))) {
            case 'S': letters.dropBlanks = true; break;
            case 'V': letters.validate = true; break;
            case 'D': letters.loadDtd = true; break;
            case 'E': letters.substitute = true; break;
            case 'A': letters.defaults = true; break;
            case 'C': letters.cdataAsText = true; break;
            case 'X': letters.xinclude = true; break;
            case 'N': letters.noNetwork = true; break;
            case 'H': letters.huge = true; break;
            default: break;
        }
    }
    return letters;
}

int xmlParseOptions(const ParseLetters& letters) {
    // The base every result carries: "sv" gives COMPACT | NOBLANKS | DTDVALID, and no letters give
    // COMPACT alone.
    int options = XML_PARSE_COMPACT;
    if (letters.dropBlanks) options |= XML_PARSE_NOBLANKS;
    if (letters.validate) options |= XML_PARSE_DTDVALID;
    if (letters.loadDtd) options |= XML_PARSE_DTDLOAD;
    // Despite its name, NOENT turns substitution on; without it the tree keeps entity reference
    // nodes.
    if (letters.substitute) options |= XML_PARSE_NOENT;
    if (letters.defaults) options |= XML_PARSE_DTDATTR;
    if (letters.cdataAsText) options |= XML_PARSE_NOCDATA;
    if (letters.xinclude) options |= XML_PARSE_XINCLUDE;
    if (letters.noNetwork) options |= XML_PARSE_NONET;
    if (letters.huge) options |= XML_PARSE_HUGE;
    return options;
}

}  // namespace zq
