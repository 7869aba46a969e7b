// here.cpp - the here buffer behind the XML, XSLT and XSD environments.
//
// Each command sent to such an environment is one line of a document being
// written; the environment only collects it. Lines are joined by one line
// feed, with none before the first or after the last, and a NUL always
// follows the text. An empty command on an empty buffer adds nothing, so
// blank lines before a document are lost while blank lines inside it stay.
//
// When memory runs out the line is not added and the lines so far are
// kept; the command completes with the ERROR condition and return code
// kHereNoMemory, and XMLERROR says which environment could not grow.
// Unloading the library empties every buffer, and lines sent after that
// are dropped when it is loaded again: a new load starts with empty
// buffers.
#include <new>

#include "zarquil.h"

namespace zq {

unsigned HereBuffer::append(std::string_view line) {
    try {
        // Room for the line feed and the line first: a failure leaves the
        // text as it was.
        text_.reserve(text_.size() + 1 + line.size());
        if (!text_.empty()) text_.push_back('\n');
        text_.append(line.data() ? line.data() : "", line.size());
        return RC_OK;
    } catch (const std::exception&) {
        return RC_NOMEM;
    }
}

void HereBuffer::open() noexcept {
    if (closed_) release();
    closed_ = false;
}

void HereBuffer::close() noexcept {
    release();
    closed_ = true;
}

unsigned HereBuffer::hereEnv(void* context, std::string_view command, rexx::SubcomReply& reply) {
    auto* here = static_cast<HereBuffer*>(context);
    reply.flags = 0;
    reply.rcText.clear();
    if (here->append(command) != RC_OK) {
        rxErrorFn(nullptr, "%s: no memory to add a line of %zu bytes to the %zu collected; they are kept\n",
                  here->name_, command.size(), here->text_.size());
        reply.flags = rexx::kSubcomError;
        reply.rcText = std::to_string(kHereNoMemory);
    }
    return RC_OK;
}

}  // namespace zq
