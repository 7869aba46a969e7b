// saving.cpp - names of files to write, and writes that report their
// failure once (see saving.h).
//
// libxml2 reports a file it cannot open once for each way it tries to open
// it, each time with the system's reason and without the file's name or a
// line end ("No such file or directoryNo such file or directory"); the
// reason is taken from its last error instead, and said once with the name.
#include "saving.h"

#include <cerrno>
#include <cstring>

#include <libxml/xmlerror.h>

#include "origin.h"
#include "zarquil.h"

namespace zq {

bool saveName(const Call& call, size_t i, std::string& name) {
    if (!call.fileName(i, name)) return false;
    if (origin::isUrlName(name)) return call.refuse(i, "is a URL: documents are saved to files only");
    return true;
}

int writeFile(const Call& call, const std::string& name, const std::function<int()>& write) {
    int written;
    std::string reason;
    {
        HeldMessages held;
        xmlResetLastError();
        errno = 0;
        written = write();
        if (written < 0) {
            const xmlError* last = xmlGetLastError();
            if (last && last->message) reason = last->message;
            while (!reason.empty() && std::strchr("\r\n ", reason.back())) reason.pop_back();
            if (reason.empty()) reason = errno ? std::strerror(errno) : "the write failed";
        }
    }
    if (written < 0) rxErrorFn(nullptr, "%s: cannot write %s: %s\n", call.name(), name.c_str(), reason.c_str());
    return written;
}

}  // namespace zq
