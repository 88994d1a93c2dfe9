#include "ui/number_format.h"

#include <charconv>
#include <clocale>
#include <cstdlib>
#include <string>

#include <locale.h>

namespace {

constexpr int kFieldPrecision = 15;
constexpr int kMaxFieldChars = 31;
constexpr int kMinExponentDigits = 3;

// strtod under the "C" locale, whatever locale the application set.
double StrtodC(const char* text, char** end) {
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
    return strtod_l(text, end, cLocale);
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Pads the exponent of "1e-05" to "1e-005"; text without an exponent is returned unchanged.
std::string WidenExponent(const std::string& text) {
    const std::size_t e = text.find_first_of("eE");
    if (e == std::string::npos || e + 1 >= text.size()) {
        return text;
    }
    std::size_t digits = e + 1;
    if (text[digits] == '+' || text[digits] == '-') {
        ++digits;
    }
    const std::size_t count = text.size() - digits;
    if (count >= kMinExponentDigits) {
        return text;
    }
    return text.substr(0, digits) + std::string(kMinExponentDigits - count, '0') +
           text.substr(digits);
}

}  // namespace

QString FormatFieldNumber(double v) {
    // to_chars writes what printf's "%.*g" writes, but never with the locale's decimal comma.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general,
                                      kFieldPrecision);
    return QString::fromLatin1(WidenExponent(std::string(buffer, result.ptr)));
}

bool ParseFieldNumber(const QString& text, double& value) {
    const std::string bytes = text.left(kMaxFieldChars).toUtf8().toStdString();
    const char* p = bytes.c_str();
    while (IsBlank(*p)) {
        ++p;
    }
    const char first = *p;
    char* end = nullptr;
    const double parsed = StrtodC(p, &end);
    if (parsed == 0.0 && first != '0') {
        return false;
    }
    while (IsBlank(*end)) {
        ++end;
    }
    if (*end != '\0') {
        return false;
    }
    value = parsed;
    return true;
}
