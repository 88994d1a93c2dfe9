#pragma once

#include <functional>
#include <string>

// How a failure message is presented.
enum class MessageStyle {
    Warning,  // modal box owned by the main window, exclamation icon, OK button
    Plain,    // system box without icon or owner, OK button (no window exists yet)
};

// Receives every failure message meant for the user. The front end installs one; until then
// messages go to stderr.
using MessageSink =
    std::function<void(MessageStyle style, const std::string& caption, const std::string& text)>;

// Installs the sink (an empty function restores the stderr default). UI thread, at start-up.
void SetMessageSink(MessageSink sink);

// Shows one message through the installed sink and returns when the user has closed it.
// The thread that owns the user interface.
void ShowMessage(MessageStyle style, const std::string& caption, const std::string& text);
