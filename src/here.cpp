// here.cpp - the here buffer behind the XML, XSLT and XSD environments.
//
// Each command sent to such an environment is one line of a document being
// written; the environment only collects it. Lines are joined by one line
// feed, with none before the first or after the last, and a NUL always
// follows the text. An empty command on an empty buffer adds nothing, so
// blank lines before a document are lost while blank lines inside it stay.
// When memory runs out the whole text is dropped and the command fails
// with 5, leaving the completion flags and return code alone.
#include <new>

#include "zarquil.h"

namespace zq {

unsigned HereBuffer::append(std::string_view line) {
    try {
        if (!text_.empty()) {
            text_.reserve(text_.size() + 1 + line.size());
            text_.push_back('\n');
        }
        text_.append(line.data() ? line.data() : "", line.size());
        return RC_OK;
    } catch (const std::bad_alloc&) {
        release();
        return RC_NOMEM;
    }
}

unsigned HereBuffer::hereEnv(void* context, std::string_view command, rexx::SubcomReply& reply) {
    unsigned rc = static_cast<HereBuffer*>(context)->append(command);
    reply.flags = 0;
    reply.rcText.clear();
    return rc;
}

}  // namespace zq
