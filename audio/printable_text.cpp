#include "audio/printable_text.h"

#include <cstdio>

std::string PrintableText(const std::string& text, std::size_t maxBytes) {
    std::string shown;
    std::size_t i = 0;
    // The limit is checked before each byte, so a final escape may take the output up to five
    // bytes past maxBytes.
    for (; i < text.size() && shown.size() < maxBytes; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        char escape[8];
        if (c < 0x20 || c == 0x7f) {
            std::snprintf(escape, sizeof escape, "\\x%02x", c);
            shown += escape;
        } else if (c == 0xc2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
            // U+0080 .. U+009F, among them the one-character escape sequence introducer.
            std::snprintf(escape, sizeof escape, "\\u%04x",
                          static_cast<unsigned>(static_cast<unsigned char>(text[i + 1])));
            shown += escape;
            ++i;
        } else {
            shown += text[i];
        }
    }
    // Whole characters only: the continuation bytes of the last one shown come along.
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xc0) == 0x80) {
        shown += text[i++];
    }
    if (i < text.size()) {
        shown += "... (" + std::to_string(text.size()) + " bytes)";
    }
    return shown;
}
