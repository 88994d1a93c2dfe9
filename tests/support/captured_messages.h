#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "engine/message_sink.h"

// Collects every user message shown while it lives, as "caption: text", warnings only; any
// other style is collected as "PLAIN caption: text".
class CapturedMessages {
  public:
    CapturedMessages() {
        SetMessageSink(
            [this](MessageStyle style, const std::string& caption, const std::string& text) {
                std::lock_guard<std::mutex> guard(lock_);
                texts_.push_back((style == MessageStyle::Warning ? "" : "PLAIN ") + caption + ": " +
                                 text);
            });
    }
    ~CapturedMessages() { SetMessageSink({}); }

    CapturedMessages(const CapturedMessages&) = delete;
    CapturedMessages& operator=(const CapturedMessages&) = delete;

    std::vector<std::string> Texts() const {
        std::lock_guard<std::mutex> guard(lock_);
        return texts_;
    }

  private:
    mutable std::mutex lock_;
    std::vector<std::string> texts_;
};
