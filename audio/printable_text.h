#pragma once

#include <cstddef>
#include <string>

// Longest text, in bytes, that a message or a widget shows of a name before eliding it.
inline constexpr std::size_t PRINTABLE_TEXT_MAX_BYTES = 120;

// `text` (UTF-8, such as a device name from the sound system or the settings file) made safe to
// show on one line of a terminal or a widget: control characters (C0, DEL and C1) as \xHH or
// \u00HH, so that none starts a line or an escape sequence; past `maxBytes` the rest elided to
// "..." and the length, cut on a character boundary. Any thread.
std::string PrintableText(const std::string& text, std::size_t maxBytes = PRINTABLE_TEXT_MAX_BYTES);
