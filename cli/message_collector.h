#pragma once

#include <string>

#include "engine/message_sink.h"

// Routes the audio layer's messages into one string while a command runs, and restores the
// default on the way out.
class MessageCollector {
  public:
    // Collects from now on. Main thread.
    MessageCollector() {
        SetMessageSink([this](MessageStyle, const std::string&, const std::string& text) {
            messages_ += (messages_.empty() ? "" : "; ") + text;
        });
    }
    ~MessageCollector() { SetMessageSink({}); }
    MessageCollector(const MessageCollector&) = delete;
    MessageCollector& operator=(const MessageCollector&) = delete;

    // The messages so far joined by "; " (`fallback` when none), and forgets them. Main thread.
    std::string Take(const std::string& fallback) {
        std::string text = messages_.empty() ? fallback : messages_;
        messages_.clear();
        return text;
    }

  private:
    std::string messages_;
};
