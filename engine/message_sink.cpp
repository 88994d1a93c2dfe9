/*
 * Keeps one installed message sink in a function-local static and routes each ShowMessage to it.
 * When none is set, it writes "caption: text" to stderr.
 */
#include "engine/message_sink.h"

#include <cstdio>
#include <utility>

namespace {

MessageSink& InstalledSink() {
    static MessageSink sink;
    return sink;
}

}  // namespace

void SetMessageSink(MessageSink sink) {
    InstalledSink() = std::move(sink);
}

void ShowMessage(MessageStyle style, const std::string& caption, const std::string& text) {
    const MessageSink& sink = InstalledSink();
    if (sink) {
        sink(style, caption, text);
        return;
    }
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}
