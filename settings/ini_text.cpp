#include "settings/ini_text.h"

#include <cstring>
#include <vector>

namespace ini_text {

namespace {

// One logical line of the file: [start, end) without its line end or trailing comment; equals
// is the position of its first '=' outside quotes, or -1.
struct Line {
    qsizetype start;
    qsizetype end;
    qsizetype equals;
};

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool IsLineEnd(char c) {
    return c == '\n' || c == '\r';
}

// Splits the text into lines as QSettings does within a line: blank space before a line is
// skipped; a line that starts with ';' is a comment; a ';' outside double quotes ends the line
// (the rest is a comment); a backslash takes the next character into the line. Unlike QSettings,
// a line always ends at its line end, even inside quotes or after a backslash: QSettings never
// writes a line on over two (it escapes line ends in values), and a stray quote in a hand-edited
// value must not swallow the values below it.
std::vector<Line> SplitLines(const QByteArray& data) {
    std::vector<Line> lines;
    const qsizetype n = data.size();
    qsizetype pos = data.startsWith("\xef\xbb\xbf") ? 3 : 0;  // UTF-8 byte order mark
    while (pos < n) {
        while (pos < n && IsSpace(data.at(pos))) {
            ++pos;
        }
        if (pos >= n) {
            break;
        }
        Line line{pos, pos, -1};
        bool inQuotes = false;
        bool comment = data.at(pos) == ';';
        qsizetype i = pos;
        for (; i < n && !IsLineEnd(data.at(i)); ++i) {
            const char c = data.at(i);
            if (comment) {
                continue;
            }
            if (c == '=' && !inQuotes && line.equals < 0) {
                line.equals = i;
            } else if (c == ';' && !inQuotes) {
                line.end = i;
                comment = true;  // the rest of the line
            } else if (c == '"') {
                inQuotes = !inQuotes;
            } else if (c == '\\' && i + 1 < n && !IsLineEnd(data.at(i + 1))) {
                ++i;  // the escaped character
            }
        }
        if (!comment) {
            line.end = i;
        }
        if (line.end > line.start) {
            lines.push_back(line);
        }
        pos = i;
    }
    return lines;
}

int HexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') {
        return u - '0';
    }
    if (u >= 'a' && u <= 'f') {
        return u - 'a' + 10;
    }
    if (u >= 'A' && u <= 'F') {
        return u - 'A' + 10;
    }
    return -1;
}

// Reads a value as a whole number 0 .. 4 294 967 295: decimal digits, bare or in double quotes,
// spaces and tabs around them ignored.
bool ParseWholeNumber(QByteArray text, std::uint32_t& value) {
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && (text.at(first) == ' ' || text.at(first) == '\t')) {
        ++first;
    }
    while (last > first && (text.at(last - 1) == ' ' || text.at(last - 1) == '\t')) {
        --last;
    }
    if (last - first >= 2 && text.at(first) == '"' && text.at(last - 1) == '"') {
        ++first;
        --last;
    }
    if (first >= last) {
        return false;
    }
    std::uint64_t number = 0;
    for (qsizetype i = first; i < last; ++i) {
        const char c = text.at(i);
        if (c < '0' || c > '9') {
            return false;
        }
        number = number * 10 + static_cast<std::uint64_t>(c - '0');
        if (number > 0xFFFFFFFFull) {
            return false;
        }
    }
    value = static_cast<std::uint32_t>(number);
    return true;
}

// What the store needs to know of the file: where the root-section lines of the key are, where
// a new root line goes, and where the first section starts.
struct RootScan {
    std::vector<Line> matches;   // lines of the wanted key in the root section, in file order
    qsizetype anchorEnd = -1;    // end of the last root key line or "[General]" header
    qsizetype firstHeader = -1;  // start of the first section header
};

RootScan ScanRoot(const QByteArray& data, const QString& key) {
    RootScan scan;
    bool inRoot = true;  // keys before any section header belong to the root section
    for (const Line& line : SplitLines(data)) {
        if (data.at(line.start) == '[') {
            const QByteArray text = data.mid(line.start, line.end - line.start);
            qsizetype close = text.indexOf(']');
            if (close < 0) {
                close = text.size();
            }
            inRoot = text.mid(1, close - 1).trimmed().toLower() == "general";
            if (scan.firstHeader < 0) {
                scan.firstHeader = line.start;
            }
            if (inRoot) {
                scan.anchorEnd = line.end;
            }
            continue;
        }
        if (!inRoot || line.equals < 0) {
            continue;
        }
        scan.anchorEnd = line.end;
        const QByteArray escaped = data.mid(line.start, line.equals - line.start).trimmed();
        if (UnescapeKey(escaped) == key) {
            scan.matches.push_back(line);
        }
    }
    return scan;
}

}  // namespace

bool IsStorableName(const char* name) {
    if (name == nullptr || name[0] == '\0' || std::strchr(name, '/') != nullptr) {
        return false;
    }
    const QByteArray bytes(name);
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

QByteArray EscapeKey(const QString& key) {
    static const char hex[] = "0123456789ABCDEF";
    QByteArray result;
    for (const QChar qc : key) {
        const char16_t c = qc.unicode();
        if (c == '/') {
            result += '\\';
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   c == '_' || c == '-' || c == '.') {
            result += static_cast<char>(c);
        } else if (c <= 0xFF) {
            result += '%';
            result += hex[c >> 4];
            result += hex[c & 0xF];
        } else {
            result += "%U";
            for (int shift = 12; shift >= 0; shift -= 4) {
                result += hex[(c >> shift) & 0xF];
            }
        }
    }
    return result;
}

QString UnescapeKey(const QByteArray& escaped) {
    const QString text = QString::fromUtf8(escaped);
    const qsizetype size = text.size();
    QString result;
    result.reserve(size);
    qsizetype i = 0;
    while (i < size) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\\')) {
            result += QLatin1Char('/');
            ++i;
            continue;
        }
        if (c != QLatin1Char('%') || i == size - 1) {
            result += c;
            ++i;
            continue;
        }
        qsizetype firstDigit = i + 1;
        int digits = 2;
        if (text.at(firstDigit) == QLatin1Char('U')) {
            ++firstDigit;
            digits = 4;
        }
        int code = 0;
        bool ok = firstDigit + digits <= size;
        for (int d = 0; ok && d < digits; ++d) {
            const int h = HexDigit(text.at(firstDigit + d));
            ok = h >= 0;
            code = code * 16 + h;
        }
        if (!ok) {
            result += c;  // a '%' that starts no escape stands for itself
            ++i;
            continue;
        }
        result += QChar(static_cast<char16_t>(code));
        i = firstDigit + digits;
    }
    return result;
}

namespace {

// The raw value text of the root-section line of the name that QSettings would take.
bool GetRootRaw(const QByteArray& data, const char* name, QByteArray& value) {
    if (!IsStorableName(name)) {
        return false;
    }
    const RootScan scan = ScanRoot(data, QString::fromUtf8(name));
    if (scan.matches.empty()) {
        return false;
    }
    const Line& line = scan.matches.back();  // the last of equal keys wins, as in QSettings
    value = data.mid(line.equals + 1, line.end - line.equals - 1);
    return true;
}

// Stores the escaped `value` text under the name.
void SetRootRaw(QByteArray& data, const char* name, const QByteArray& value) {
    if (!IsStorableName(name)) {
        return;
    }
    const QString key = QString::fromUtf8(name);
    const RootScan scan = ScanRoot(data, key);

    if (!scan.matches.empty()) {
        // Replace every copy, from the back so that earlier positions stay valid.
        for (auto it = scan.matches.rbegin(); it != scan.matches.rend(); ++it) {
            data.replace(it->equals + 1, it->end - it->equals - 1, value);
        }
        return;
    }

    const QByteArray eol = data.contains("\r\n") ? QByteArray("\r\n") : QByteArray("\n");
    const QByteArray entry = EscapeKey(key) + '=' + value;
    if (scan.anchorEnd >= 0) {
        // After the physical line of the last root line (past any comment on it).
        qsizetype at = scan.anchorEnd;
        while (at < data.size() && !IsLineEnd(data.at(at))) {
            ++at;
        }
        const bool atEnd = at == data.size();
        data.insert(at, eol + entry);
        if (atEnd) {
            data.append(eol);
        }
    } else if (scan.firstHeader >= 0) {
        data.insert(scan.firstHeader, "[General]" + eol + entry + eol + eol);
    } else {
        if (!data.isEmpty() && !IsLineEnd(data.back())) {
            data.append(eol);
        }
        data.append("[General]" + eol + entry + eol);
    }
}

bool IsHexDigit(char16_t c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The escapes QSettings writes as a letter, and reads together with \? and \'.
constexpr char kNamedEscapes[][2] = {{'a', '\a'}, {'b', '\b'},  {'f', '\f'}, {'n', '\n'},
                                     {'r', '\r'}, {'t', '\t'},  {'v', '\v'}, {'"', '"'},
                                     {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};

// Prefixes of the values QSettings reads as another type than a string.
constexpr const char* kTypedPrefixes[] = {"@ByteArray(", "@String(", "@Variant(", "@DateTime(",
                                          "@Rect(",      "@Size(",   "@Point(",   "@Invalid()"};

}  // namespace

bool GetRootValue(const QByteArray& data, const char* name, std::uint32_t& value) {
    QByteArray raw;
    return GetRootRaw(data, name, raw) && ParseWholeNumber(raw, value);
}

void SetRootValue(QByteArray& data, const char* name, std::uint32_t value) {
    SetRootRaw(data, name, QByteArray::number(value));
}

bool IsStorableText(const QString& text) {
    return !text.contains(QChar(u'\0'));
}

QByteArray EscapeText(const QString& text) {
    const QString value = text.startsWith(QLatin1Char('@')) ? QLatin1Char('@') + text : text;
    QByteArray result;
    bool needsQuotes = false;
    bool escapeNextIfDigit = false;  // after \xHH, a hex digit would join the escape
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char16_t c = value.at(i).unicode();
        if (c == ';' || c == ',' || c == '=') {
            needsQuotes = true;
        }
        if (escapeNextIfDigit && IsHexDigit(c)) {
            result += "\\x" + QByteArray::number(c, 16);
            continue;
        }
        escapeNextIfDigit = false;
        bool named = false;
        for (const auto& [letter, character] : kNamedEscapes) {
            if (c == static_cast<unsigned char>(character) && letter != '?' && letter != '\'') {
                result += '\\';
                result += letter;
                named = true;
                break;
            }
        }
        if (named) {
            continue;
        }
        if (c <= 0x1F) {
            result += "\\x" + QByteArray::number(c, 16);
            escapeNextIfDigit = true;
        } else if (c < 0x80) {
            result += static_cast<char>(c);
        } else {
            // UTF-8; a surrogate pair is one character.
            const qsizetype units = QChar::isHighSurrogate(c) && i + 1 < value.size() &&
                                            value.at(i + 1).isLowSurrogate()
                                        ? 2
                                        : 1;
            result += value.mid(i, units).toUtf8();
            i += units - 1;
        }
    }
    if (needsQuotes || (!result.isEmpty() && (result.front() == ' ' || result.back() == ' '))) {
        result = '"' + result + '"';
    }
    return result;
}

bool UnescapeText(const QByteArray& escaped, QString& text) {
    QString result;
    QByteArray run;  // plain bytes not yet decoded
    const auto flush = [&] {
        result += QString::fromUtf8(run);
        run.clear();
    };
    const qsizetype n = escaped.size();
    const auto isBlank = [&](qsizetype at) {
        return escaped.at(at) == ' ' || escaped.at(at) == '\t';
    };
    qsizetype i = 0;
    while (i < n && isBlank(i)) {
        ++i;
    }
    qsizetype chopLimit = 0;  // trailing blanks before this stay: they were escaped or quoted
    bool inQuotes = false;
    bool quoted = false;
    while (i < n) {
        const char c = escaped.at(i);
        if (c == '"') {
            flush();
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes) {
                while (i < n && isBlank(i)) {
                    ++i;
                }
            }
            chopLimit = result.size();
        } else if (c == ',' && !inQuotes) {
            return false;  // QSettings reads a list
        } else if (c == '\\') {
            flush();
            if (++i >= n) {
                break;
            }
            const char e = escaped.at(i++);
            bool named = false;
            for (const auto& [letter, character] : kNamedEscapes) {
                if (e == letter) {
                    result += QLatin1Char(character);
                    named = true;
                    break;
                }
            }
            if (!named && (e == 'x' || (e >= '0' && e <= '7'))) {
                const bool hex = e == 'x';
                char32_t code = hex ? 0 : static_cast<char32_t>(e - '0');
                while (i < n && (hex ? IsHexDigit(static_cast<unsigned char>(escaped.at(i)))
                                     : escaped.at(i) >= '0' && escaped.at(i) <= '7')) {
                    const char d = escaped.at(i++);
                    const int digit = d <= '9' ? d - '0' : (d | 0x20) - 'a' + 10;
                    code = (code << (hex ? 4 : 3)) + static_cast<char32_t>(digit);
                }
                if (hex && i > 0 && escaped.at(i - 1) == 'x') {
                    // "\x" without digits stands for nothing.
                } else {
                    result += QString::fromUcs4(&code, 1);
                }
            }
            chopLimit = result.size();  // any other escaped character is dropped
        } else {
            run += c;
            ++i;
        }
    }
    flush();
    if (!quoted) {
        qsizetype end = result.size();
        while (end > chopLimit && (result.at(end - 1) == QLatin1Char(' ') ||
                                   result.at(end - 1) == QLatin1Char('\t'))) {
            --end;
        }
        result.truncate(end);
    }
    if (result.startsWith(QLatin1String("@@"))) {
        result.remove(0, 1);
    } else if (result.endsWith(QLatin1Char(')'))) {
        for (const char* prefix : kTypedPrefixes) {
            if (result.startsWith(QLatin1String(prefix))) {
                return false;
            }
        }
    }
    text = result;
    return true;
}

bool GetRootText(const QByteArray& data, const char* name, QString& text) {
    QByteArray raw;
    return GetRootRaw(data, name, raw) && UnescapeText(raw, text);
}

void SetRootText(QByteArray& data, const char* name, const QString& text) {
    if (IsStorableText(text)) {
        SetRootRaw(data, name, EscapeText(text));
    }
}

}  // namespace ini_text
