/*
 * Decides from the locale variables whether output may hold UTF-8 signs. It then spells unit names
 * and whole texts for that character set, and pads text to a width counted in shown characters
 * rather than bytes.
 */
#include "engine/unit_text.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <utility>

namespace {

bool NamesUtf8(std::string_view name) {
    std::string lower(name);
    // The cast to unsigned char keeps std::tolower defined for bytes above 127.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // This is a substring match: "en_US.UTF-8" lowers to "en_us.utf-8" and matches.
    return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
}

// The UTF-8 signs qx-cli writes and their ASCII spelling.
constexpr std::pair<std::string_view, std::string_view> kAscii[] = {
    {"\u03a9", "ohm"}, {"\u2126", "ohm"}, {"\u00b1", "+-"}, {"\u00b5", "u"},  {"\u03bc", "u"},
    {"\u00b0", "deg"}, {"\u00b7", " "},   {"\u00b2", "2"},  {"\u2265", ">="}, {"\u2014", "-"},
};

}  // namespace

Charset CharsetOfLocale(const char* lcAll, const char* lcCtype, const char* lang) {
    for (const char* value : {lcAll, lcCtype, lang}) {
        if (value != nullptr && *value != '\0') {
            // Only the first set variable counts: LC_ALL=C with LANG=en_US.UTF-8 gives ASCII.
            return NamesUtf8(value) ? Charset::Utf8 : Charset::Ascii;
        }
    }
    return Charset::Ascii;
}

Charset CharsetOfEnvironment() {
    return CharsetOfLocale(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
}

const char* UnitText(Unit unit, Charset charset) {
    const bool utf8 = charset == Charset::Utf8;
    switch (unit) {
        case Unit::Ohm:
            return utf8 ? "\u03a9" : "ohm";
        case Unit::Degree:
            return utf8 ? "\u00b0" : "deg";
        case Unit::TeslaMetre:
            return utf8 ? "T\u00b7m" : "T m";
        case Unit::Litre:
            return utf8 ? "L" : "l";
        case Unit::SquareCentimetre:
            return utf8 ? "cm\u00b2" : "cm2";
        case Unit::Hertz:
            return "Hz";
        case Unit::DecibelFullScale:
            return "dBFS";
    }
    // Reached only for a value outside the listed enumerators.
    return "";
}

std::string Spelled(std::string_view text, Charset charset) {
    if (charset == Charset::Utf8) {
        return std::string(text);
    }
    std::string spelled;
    spelled.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        bool replaced = false;
        for (const auto& [sign, ascii] : kAscii) {
            // Table entries are tried in order at each byte position. substr clips at the end, so
            // a partial sign in the tail does not match.
            if (text.substr(i, sign.size()) == sign) {
                spelled += ascii;
                i += sign.size();
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            // Bytes of signs that are not in the table are copied one at a time, unchanged.
            spelled += text[i++];
        }
    }
    return spelled;
}

std::size_t ShownWidth(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        // Continuation bytes have the top bits 10, so a two-byte sign counts once.
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

std::string PadLeft(const std::string& text, std::size_t width) {
    const std::size_t shown = ShownWidth(text);
    // Text already wider than `width` is returned whole, not cut.
    return shown >= width ? text : std::string(width - shown, ' ') + text;
}

std::string PadRight(const std::string& text, std::size_t width) {
    const std::size_t shown = ShownWidth(text);
    return shown >= width ? text : text + std::string(width - shown, ' ');
}
