#pragma once

// The text of a QSettings INI file, as far as the settings store needs it: the values of the
// root section ("[General]", or keys before any section header), read and edited in place.
// Internal to qx_settings (tests use it too); the public interface is registry_settings.h.
//
// Reading follows QSettings' own parser within a line: ';' comments, "[General]" in any case
// for the root section, keys trimmed and unescaped ("%20" for a space, "%U20AC" for a character
// beyond Latin-1, "\" for "/"), the last of several equal keys winning. A line always ends at
// its line end (QSettings would carry a line on inside quotes or after a backslash; it never
// writes such lines, and a stray quote must not hide the values below it). A value counts only
// as a whole number 0 .. 4 294 967 295 written in decimal digits, bare or in double quotes, with
// spaces or tabs around it; anything else (a sign, a fraction, hex, a list, an @Variant, an empty
// value, a larger number) reads as malformed and hides nothing else.
//
// Text values are read and written as QSettings reads and writes a string: double quotes around
// a value with ';', ',' or '=' or with a space at either end, backslash escapes for quotes,
// backslashes and control characters, UTF-8 beyond ASCII, and '@' doubled at the start. A value
// that QSettings would read as a list (an unquoted comma) or as another type ("@...(...)") is no
// text.
//
// Writing replaces the value of every line with the key in the root section, and otherwise adds
// "escaped key=value" after the last line of the root section, creating "[General]" when there
// is none. Every other byte of the file (comments, other sections, unparsable lines, line ends)
// is kept as it was. Keys are escaped exactly as QSettings escapes them (a file of one value is
// byte for byte what QSettings writes), so QSettings reads the file as the store does.

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace ini_text {

// Whether a value name can be stored: not null, not empty, valid UTF-8, and without '/',
// which QSettings takes for a group separator.
bool IsStorableName(const char* name);

// QSettings' escaping of a key and its reverse.
QByteArray EscapeKey(const QString& key);
QString UnescapeKey(const QByteArray& escaped);

// Finds the root-section value of the name in the file text. False when the name is absent or
// its value is not a whole number 0 .. 4 294 967 295.
bool GetRootValue(const QByteArray& data, const char* name, std::uint32_t& value);

// Stores the value under the name in the root section of the file text.
void SetRootValue(QByteArray& data, const char* name, std::uint32_t value);

// Whether a text can be stored: QSettings writes a text with a NUL character as another type.
bool IsStorableText(const QString& text);

// QSettings' escaping of a text value and its reverse; the reverse is false for a value that
// QSettings reads as a list or as another type.
QByteArray EscapeText(const QString& text);
bool UnescapeText(const QByteArray& escaped, QString& text);

// Finds the root-section text of the name. False when the name is absent or its value is no
// text (see above).
bool GetRootText(const QByteArray& data, const char* name, QString& text);

// Stores the text under the name in the root section; a text that cannot be stored leaves the
// file as it was.
void SetRootText(QByteArray& data, const char* name, const QString& text);

}  // namespace ini_text
