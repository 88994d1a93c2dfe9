// The INI text layer of the settings store, checked against QSettings itself: the store must read
// what QSettings writes, and QSettings must read what the store writes.
#include "settings/ini_text.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Names that exercise QSettings' key escaping: spaces, INI specials, '%', '\', Latin-1 and a
// character beyond it, leading and trailing spaces, and a name equal to the root section's.
const std::vector<std::string> kTrickyNames = {
    "R Serial",     "Reverse Input", "a=b;c",     "x%20y",    "x y",    "back\\slash",
    "[sec]",        "#hash",         ";semi",     " lead",    "trail ", "\xc3\xbc",
    "\xe2\x82\xac", "General",       "tab\there", "quote\"d", "a,b",
};

// Each test gets its own fresh temporary directory, and the directory is removed with the fixture,
// so files QSettings writes in one test never show up in another.
class IniTextTest : public ::testing::Test {
  protected:
    // Joins a file name onto the temporary directory. Every name passed in is plain ASCII, so
    // fromLatin1 is enough.
    QString FilePath(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    // Uses EXPECT_TRUE rather than ASSERT_TRUE because gtest's ASSERT macros only work in
    // functions that return void. A failed open is reported and the test goes on with whatever
    // readAll returns.
    static QByteArray ReadAll(const QString& path) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    // The file is truncated so shorter content leaves no tail of an earlier write. The size check
    // catches a short write before any comparison relies on the file.
    static void WriteAll(const QString& path, const QByteArray& data) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(data), data.size());
    }

    // Returns whether the root section holds a valid whole number for name. The tests compare
    // value only after a true result.
    static bool Get(const QByteArray& data, const char* name, std::uint32_t& value) {
        return ini_text::GetRootValue(data, name, value);
    }

    QTemporaryDir dir;
};

// For each tricky name, QSettings writes a file holding just that key. SetRootValue, starting from
// empty data, must produce exactly the same bytes, including the [General] header QSettings
// writes. 4294967295 is the largest 32-bit value, so the longest number text is compared.
TEST_F(IniTextTest, NewKeyIsWrittenExactlyAsQSettingsWritesIt) {
    int index = 0;
    for (const std::string& name : kTrickyNames) {
        // Each name gets its own file (q0.conf, q1.conf, ...), so no earlier key can sit in the
        // file being compared.
        const QString path = FilePath(("q" + std::to_string(index++) + ".conf").c_str());
        {
            QSettings settings(path, QSettings::IniFormat);
            settings.setValue(QString::fromStdString(name), 4294967295u);
            // sync plus the status check makes sure the file is complete and error-free. The
            // enclosing scope destroys QSettings before ReadAll looks at the file.
            settings.sync();
            ASSERT_EQ(settings.status(), QSettings::NoError) << name;
        }
        QByteArray ours;
        ini_text::SetRootValue(ours, name.c_str(), 4294967295u);
        EXPECT_EQ(ours, ReadAll(path)) << "name [" << name << "]";
    }
}

// EscapeKey followed by UnescapeKey must give back each tricky name unchanged. Two fixed cases pin
// down the exact escaped form.
TEST_F(IniTextTest, EscapeAndUnescapeAreInverse) {
    for (const std::string& name : kTrickyNames) {
        const QString key = QString::fromStdString(name);
        EXPECT_EQ(ini_text::UnescapeKey(ini_text::EscapeKey(key)), key) << name;
    }
    // A space is written as %20, the form QSettings uses for keys.
    EXPECT_EQ(ini_text::EscapeKey(QStringLiteral("R Serial")), QByteArray("R%20Serial"));
    // "%U" with four hex digits and "%" with two hex digits are decoded. "%zz" and a lone trailing
    // "%" are not valid escapes, so they stay as literal text.
    EXPECT_EQ(ini_text::UnescapeKey("%U20AC%FC%zz%"),
              QString::fromUtf8("\xe2\x82\xac\xc3\xbc%zz%"));
}

// QSettings writes every tricky name into one file, together with a same-named key in another
// group and a list value. GetRootValue must find each root value and reject the list.
TEST_F(IniTextTest, ReadsWhatQSettingsWrites) {
    const QString path = FilePath("written-by-qsettings.conf");
    {
        QSettings settings(path, QSettings::IniFormat);
        // "R Serial" is also one of the tricky root names, so a reader that ignored sections could
        // wrongly return 7 for it.
        settings.setValue(QStringLiteral("Other/R Serial"), 7);  // same name, other section
        std::uint32_t value = 1;
        for (const std::string& name : kTrickyNames) {
            settings.setValue(QString::fromStdString(name), value);
            // Powers of three keep every value distinct: 1, 3, 9, ... With 17 names the largest is
            // 3^16 = 43046721, which fits in 32 bits.
            value *= 3;
        }
        settings.setValue(QStringLiteral("List"),
                          QStringList{QStringLiteral("1"), QStringLiteral("2")});
        settings.sync();
        ASSERT_EQ(settings.status(), QSettings::NoError);
    }
    const QByteArray data = ReadAll(path);
    std::uint32_t expected = 1;
    for (const std::string& name : kTrickyNames) {
        std::uint32_t value = 0;
        // The whole file text is printed on failure, to show how QSettings laid out the key.
        ASSERT_TRUE(Get(data, name.c_str(), value)) << name << "\n" << data.toStdString();
        EXPECT_EQ(value, expected) << name;
        expected *= 3;
    }
    std::uint32_t value = 0;
    // QSettings writes a QStringList as comma-separated text, and that must not count as a number.
    EXPECT_FALSE(Get(data, "List", value));  // "1, 2" is a list, not a whole number
}

// Edits a hand-written file that has CRLF line ends, comments, a differently cased root header, a
// line without '=' and a quoted value. Only the targeted bytes may change, and QSettings must then
// read the result.
TEST_F(IniTextTest, QSettingsReadsWhatWeWriteAndEverythingElseIsKept) {
    const QByteArray original =
        "; settings of QX\r\n"
        "Early=1\r\n"
        "[Other]\r\n"
        "R%20Serial=7\r\n"
        "[general]\r\n"
        "First%20Freq = 120 ; a comment after the value\r\n"
        "Broken line without equals\r\n"
        "[Third]\r\n"
        "x=\"quoted, with comma\"\r\n";
    QByteArray data = original;
    // "[general]" counts as the root section because headers match regardless of case. The text
    // between '=' and the comment is replaced, including the spaces around the old value, which
    // gives "=440; ...".
    ini_text::SetRootValue(data, "First Freq", 440);   // replaced in place, comment kept
    // The only "R Serial" is under [Other], so a new root line is added. It goes after the last
    // key line of the root block, ahead of the line without '=', and takes the file's CRLF ending.
    ini_text::SetRootValue(data, "R Serial", 123456);  // new: after the last root line
    // A key that comes before any header belongs to the root too. It is replaced where it stands,
    // even though a root header follows later.
    ini_text::SetRootValue(data, "Early", 2);
    EXPECT_EQ(data,
              "; settings of QX\r\n"
              "Early=2\r\n"
              "[Other]\r\n"
              "R%20Serial=7\r\n"
              "[general]\r\n"
              "First%20Freq =440; a comment after the value\r\n"
              "R%20Serial=123456\r\n"
              "Broken line without equals\r\n"
              "[Third]\r\n"
              "x=\"quoted, with comma\"\r\n");

    const QString path = FilePath("edited.conf");
    // The edited bytes go to disk so that QSettings parses them independently of the store.
    WriteAll(path, data);
    QSettings settings(path, QSettings::IniFormat);
    EXPECT_EQ(settings.value(QStringLiteral("First Freq")).toString(), QStringLiteral("440"));
    EXPECT_EQ(settings.value(QStringLiteral("R Serial")).toString(), QStringLiteral("123456"));
    EXPECT_EQ(settings.value(QStringLiteral("Early")).toString(), QStringLiteral("2"));
    EXPECT_EQ(settings.value(QStringLiteral("Other/R Serial")).toString(), QStringLiteral("7"));
    // The quoted value with a comma was left as it was and still reads as a single string.
    EXPECT_EQ(settings.value(QStringLiteral("Third/x")).toString(),
              QStringLiteral("quoted, with comma"));
}

TEST_F(IniTextTest, RootSectionIsCreatedWhenMissing) {
    // There is no root section. The header and key are inserted ahead of the first section,
    // followed by a blank line, so the key does not fall under [Other].
    QByteArray data = "; only a comment\n[Other]\na=1\n";
    ini_text::SetRootValue(data, "R Serial", 5);
    EXPECT_EQ(data, "; only a comment\n[General]\nR%20Serial=5\n\n[Other]\na=1\n");

    // Data without a final newline first gets a '\n', so that the inserted header starts its own
    // line.
    QByteArray noNewline = "; no line end";
    ini_text::SetRootValue(noNewline, "R Serial", 5);
    EXPECT_EQ(noNewline, "; no line end\n[General]\nR%20Serial=5\n");

    // An existing header without a line end gets the key on a new line, and no second header is
    // added.
    QByteArray headerOnly = "[General]";
    ini_text::SetRootValue(headerOnly, "R Serial", 5);
    EXPECT_EQ(headerOnly, "[General]\nR%20Serial=5\n");
}

TEST_F(IniTextTest, KeysOutsideTheRootSectionDoNotMatch) {
    std::uint32_t value = 0;
    // A key under another section is never returned as a root key.
    EXPECT_FALSE(Get("[Other]\nR%20Serial=5\n", "R Serial", value));
    // "[%General]" is the escaped group named General, not the root section, so its keys do not
    // match.
    EXPECT_FALSE(Get("[%General]\nR%20Serial=5\n", "R Serial", value));  // the group "General"
    // The key before any header is in the root and gives 5. The 6 under [Other] is ignored.
    ASSERT_TRUE(Get("R%20Serial=5\n[Other]\nR%20Serial=6\n", "R Serial", value));
    EXPECT_EQ(value, 5u);
    // The root header is recognised in any case.
    ASSERT_TRUE(Get("[GENERAL]\nR%20Serial=8\n", "R Serial", value));
    EXPECT_EQ(value, 8u);
}

// With duplicate keys, reading gives the last one, as QSettings does. Writing replaces every copy,
// so no stale duplicate can show up in a later read.
TEST_F(IniTextTest, LastOfEqualKeysWinsAndAllAreReplaced) {
    std::uint32_t value = 0;
    QByteArray data = "[General]\nA=1\nA=2\n";
    ASSERT_TRUE(Get(data, "A", value));
    EXPECT_EQ(value, 2u);
    ini_text::SetRootValue(data, "A", 3);
    EXPECT_EQ(data, "[General]\nA=3\nA=3\n");
}

TEST_F(IniTextTest, OnlyWholeNumbersUpTo32BitsAreValues) {
    struct Case {
        const char* text;
        bool valid;
        std::uint32_t value;
    };
    // Accepted forms: leading zeros, surrounding blanks, one pair of quotes and a trailing
    // comment. Rejected: 4294967296 (2^32) and anything longer, a sign, a fraction, an exponent,
    // hex, two numbers, empty or unclosed quotes, a list, and '@'-prefixed forms.
    const Case cases[] = {
        {"0", true, 0},
        {"4294967295", true, 4294967295u},
        {"007", true, 7},
        {"  42\t", true, 42},
        {"\"42\"", true, 42},
        {"42 ; comment", true, 42},
        {"4294967296", false, 0},
        {"99999999999999999999999", false, 0},
        {"-1", false, 0},
        {"+1", false, 0},
        {"1.5", false, 0},
        {"1e3", false, 0},
        {"0x10", false, 0},
        {"12 34", false, 0},
        {"abc", false, 0},
        {"", false, 0},
        {"\"\"", false, 0},
        {"\"42", false, 0},
        {"1, 2", false, 0},
        {"@Invalid()", false, 0},
        {"@Variant(\\0\\0\\0\\x3\\0\\0\\0\\x5)", false, 0},
    };
    for (const Case& c : cases) {
        // The value under test sits between two valid keys, so a parse that overran its line would
        // spoil Before or After.
        const QByteArray data = QByteArray("[General]\nBefore=1\nValue=") + c.text + "\nAfter=2\n";
        // 12345 is a marker value. It is compared only for cases expected to be valid.
        std::uint32_t value = 12345;
        EXPECT_EQ(Get(data, "Value", value), c.valid) << "[" << c.text << "]";
        if (c.valid) {
            EXPECT_EQ(value, c.value) << "[" << c.text << "]";
        }
        // A malformed value hides nothing around it.
        ASSERT_TRUE(Get(data, "Before", value)) << c.text;
        EXPECT_EQ(value, 1u);
        ASSERT_TRUE(Get(data, "After", value)) << c.text;
        EXPECT_EQ(value, 2u);
    }
}

// An unclosed quote or a trailing backslash ends with its own line. Reads of the other keys and
// edits to them work as if line A were merely invalid.
TEST_F(IniTextTest, StrayQuoteOrBackslashHidesNoOtherLine) {
    // QSettings would carry these lines on into the next and lose "B"; the store does not.
    std::uint32_t value = 0;
    // Three variants: a stray quote with LF endings, a trailing backslash with LF, and a stray
    // quote with CRLF endings.
    for (const QByteArray& data :
         {QByteArray("[General]\nA=\"x\nB=2\nC=3\n"), QByteArray("[General]\nA=x\\\nB=2\nC=3\n"),
          QByteArray("[General]\r\nA=\"x\r\nB=2\r\nC=3\r\n")}) {
        EXPECT_FALSE(Get(data, "A", value)) << data.toStdString();
        ASSERT_TRUE(Get(data, "B", value)) << data.toStdString();
        EXPECT_EQ(value, 2u);
        ASSERT_TRUE(Get(data, "C", value)) << data.toStdString();
        EXPECT_EQ(value, 3u);
        QByteArray edited = data;
        // Replacing B's "2" with "5" keeps the size unchanged. This shows the edit touched only
        // B's digit and did not treat A's line as running on into B's.
        ini_text::SetRootValue(edited, "B", 5);
        ASSERT_TRUE(Get(edited, "B", value));
        EXPECT_EQ(value, 5u);
        EXPECT_EQ(edited.size(), data.size());  // only the digit changed
    }
    // Within a line quotes still count: a ';' inside them starts no comment.
    ASSERT_TRUE(Get("[General]\nA=\"x;y\"\nB=\"7\" ; seven\n", "B", value));
    EXPECT_EQ(value, 7u);
}

// Names are rejected when null, empty, containing '/' or not valid UTF-8. A backslash is allowed.
TEST_F(IniTextTest, NamesThatCannotBeStored) {
    EXPECT_FALSE(ini_text::IsStorableName(nullptr));
    EXPECT_FALSE(ini_text::IsStorableName(""));
    EXPECT_FALSE(ini_text::IsStorableName("a/b"));
    EXPECT_FALSE(ini_text::IsStorableName("/"));
    EXPECT_FALSE(ini_text::IsStorableName("\xff\xfe"));  // not UTF-8
    EXPECT_TRUE(ini_text::IsStorableName("a\\b"));
    EXPECT_TRUE(ini_text::IsStorableName("R Serial"));

    // QSettings writes its key "a/b" under the root as "a\b". Because "a/b" is not storable,
    // reading it fails and writing it leaves the data byte-for-byte unchanged.
    QByteArray data = "[General]\na\\b=1\n";  // the key "a/b" of QSettings
    std::uint32_t value = 0;
    EXPECT_FALSE(Get(data, "a/b", value));
    ini_text::SetRootValue(data, "a/b", 2);
    EXPECT_EQ(data, "[General]\na\\b=1\n");
}

// Device names and other texts that exercise QSettings' value escaping: INI specials, quotes,
// backslashes, control characters (one before a hex digit), spaces at either end, '@' at the
// start, Latin-1, a character beyond it and one beyond 16 bits, and the empty text.
const std::vector<QString> kTrickyTexts = {
    QStringLiteral("pulse"),
    QString(),
    QStringLiteral("HDA Intel PCH: ALC892 Analog (hw:0,0)"),
    QStringLiteral(" lead"),
    QStringLiteral("trail "),
    QStringLiteral("a;b=c"),
    QStringLiteral("q\"uote"),
    QStringLiteral("back\\slash"),
    QStringLiteral("tab\there\nline\r\a\b\f\v"),
    QStringLiteral("ctl\x01"
                   "1f"),
    QStringLiteral("@at"),
    QStringLiteral("@@twice"),
    QStringLiteral("@Invalid()"),
    QString::fromUtf8("Ger\xc3\xa4t \xe2\x82\xac \xf0\x9f\x8e\xa7"),
    QStringLiteral("#hash [sec] x%20y"),
};

// For each tricky text, the bytes SetRootText writes must equal what QSettings writes for the same
// value. GetRootText must then return the original text, the null QString included.
TEST_F(IniTextTest, NewTextIsWrittenExactlyAsQSettingsWritesIt) {
    int index = 0;
    for (const QString& text : kTrickyTexts) {
        // A separate file per text ("t0.conf", ...) keeps each comparison to a single key.
        const QString path = FilePath(("t" + std::to_string(index++) + ".conf").c_str());
        {
            QSettings settings(path, QSettings::IniFormat);
            settings.setValue(QStringLiteral("Output Device"), text);
            settings.sync();
            ASSERT_EQ(settings.status(), QSettings::NoError);
        }
        QByteArray ours;
        ini_text::SetRootText(ours, "Output Device", text);
        EXPECT_EQ(ours, ReadAll(path)) << "text [" << text.toStdString() << "]";
        QString back;
        ASSERT_TRUE(ini_text::GetRootText(ours, "Output Device", back)) << text.toStdString();
        EXPECT_EQ(back, text);
    }
}

// Each raw value is placed between two keys. Whatever type QSettings reads it as decides the
// expectation: GetRootText must succeed exactly when QSettings yields a QString, and must give the
// same text.
TEST_F(IniTextTest, TextsReadAsQSettingsReadsThem) {
    // Values as a hand or another program may leave them; QSettings decides what each reads as.
    const std::vector<QByteArray> values = {
        "plain",       "  padded \t ", "\"  quoted  \" ", "\"a\"\"b\"", "a, b",
        "\"a, b\"",    "\\x41\\x42g",  "\\101\\60",       "\\q\\?\\'",  "x\\ ",
        "@@x",         "@Invalid()",   "@ByteArray(ab)",  "@Foo(x)",    "@plain",
        "caf\xc3\xa9", "\\x",          "trail\\t  ",      "",
    };
    int index = 0;
    for (const QByteArray& value : values) {
        const QString path = FilePath(("h" + std::to_string(index++) + ".conf").c_str());
        const QByteArray data = "[General]\nBefore=1\nDevice=" + value + "\nAfter=2\n";
        WriteAll(path, data);
        // QSettings is built and read in one expression, so the file is parsed fresh for every
        // value.
        const QVariant seen = QSettings(path, QSettings::IniFormat).value(QStringLiteral("Device"));
        const bool isText = seen.typeId() == QMetaType::QString;
        // The "unchanged" marker is compared only when a text is expected.
        QString text = QStringLiteral("unchanged");
        EXPECT_EQ(ini_text::GetRootText(data, "Device", text), isText)
            << "[" << value.toStdString() << "]";
        if (isText) {
            EXPECT_EQ(text, seen.toString()) << "[" << value.toStdString() << "]";
        }
        QString around;
        // After still reads as "2" whatever the Device line holds, so no value swallows the next
        // line.
        ASSERT_TRUE(ini_text::GetRootText(data, "After", around));
        EXPECT_EQ(around, QStringLiteral("2"));
    }
    // Unlike QSettings, a stray quote ends with its line and hides nothing below it.
    QString text;
    // The text of a stray-quoted value runs to the end of its line, giving "open".
    ASSERT_TRUE(ini_text::GetRootText("[General]\nDevice=\"open\nAfter=2\n", "Device", text));
    EXPECT_EQ(text, QStringLiteral("open"));
}

TEST_F(IniTextTest, TextReplacesAValueInPlaceAndANulCannotBeStored) {
    QByteArray data = "[General]\nR%20Serial=100000 ; kept\nSample%20Rate=48000\n[Other]\nx=1\n";
    // "a, b" is written quoted, since unquoted it would read back as a list. The R Serial line
    // with its comment is left untouched.
    ini_text::SetRootText(data, "Sample Rate", QStringLiteral("a, b"));
    // The new key is appended after the last root key line, ahead of [Other].
    ini_text::SetRootText(data, "Input Device", QStringLiteral("pulse"));
    EXPECT_EQ(data,
              "[General]\nR%20Serial=100000 ; kept\nSample%20Rate=\"a, b\"\n"
              "Input%20Device=pulse\n[Other]\nx=1\n");
    // A text containing a NUL character is not storable, and SetRootText leaves the data exactly
    // as it was.
    const QString withNul = QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b");
    EXPECT_FALSE(ini_text::IsStorableText(withNul));
    const QByteArray before = data;
    ini_text::SetRootText(data, "Input Device", withNul);
    EXPECT_EQ(data, before);
}

TEST_F(IniTextTest, ByteOrderMarkIsSkipped) {
    std::uint32_t value = 0;
    // The byte order mark at the very start is skipped, so the first line's key still matches.
    ASSERT_TRUE(Get("\xef\xbb\xbfR%20Serial=9\n", "R Serial", value));
    EXPECT_EQ(value, 9u);
}

}  // namespace
