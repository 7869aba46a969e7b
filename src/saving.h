// saving.h - where documents, results and schema dumps are written: files
// only, under names taken whole, and a write that fails says which file and
// why, once.
#pragma once

#include <functional>
#include <string>

#include "call.h"

namespace zq {

// Argument `i` as the name of a file to write, or refuses the call: a name
// holding a NUL byte, or a URL (http://, ftp://, any scheme but file:),
// which libxml2 would upload instead of writing a file.
bool saveName(const Call& call, size_t i, std::string& name);

// Runs `write` (libxml2's count of bytes written, or -1) with libxml2's own
// messages held back; on failure reports "NAME-OF-CALL: cannot write FILE:
// REASON" with libxml2's reason, once. Returns what `write` returned.
int writeFile(const Call& call, const std::string& name, const std::function<int()>& write);

}  // namespace zq
