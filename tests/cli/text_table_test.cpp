// qx-cli's text tables: units spelled as the windows spell them where the locale takes UTF-8
// and in ASCII elsewhere, and every row's columns at the same character offsets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/cli/cli_test_support.h"
#include "tests/support/named_case.h"

namespace {

using qx_test::PrintTo;

const std::vector<std::string> kDriverSweep = {
    "simulate",
    "--sweep",
    "--realistic",
    "--rserial",
    "10",
    "--device",
    "speaker Re=6 Le=0.3m fs=45 Qms=5 Qes=0.5 Mms=15g Sd=150 L2=0.8m R2=12",
    "--speaker",
    "--box-litres",
    "20",
    "--diameter",
    "138",
    "--from",
    "15",
    "--to",
    "20000",
    "--per-octave",
    "3",
    "--fast"};
const std::vector<std::string> kVectorBlocks = {"simulate",  "--blocks",    "4",        "--device",
                                                "R=5 L=10m", "--per-block", "--verbose"};

// The locale variables of one run; nullptr leaves a variable unset.
struct LocaleCase {
    const char* name;
    const char* lcAll;
    const char* lcCtype;
    const char* lang;
    bool utf8;  // whether units come out as the windows spell them
};

const LocaleCase kLocales[] = {
    {"LcAllUtf8", "C.UTF-8", nullptr, nullptr, true},
    {"LcAllBeforeLang", "C", nullptr, "en_GB.UTF-8", false},
    {"LcCtypeBeforeLang", nullptr, "de_DE.utf8", "C", true},
    {"EmptyLcAllSkipped", "", nullptr, "en_US.UTF-8", true},
    {"LangPosix", nullptr, nullptr, "POSIX", false},
    {"NothingSet", nullptr, nullptr, nullptr, false},
};

// Sets the three variables as `locale` says (CliTest::TearDown unsets LC_ALL).
void UseLocale(const LocaleCase& locale) {
    const std::pair<const char*, const char*> variables[] = {
        {"LC_ALL", locale.lcAll}, {"LC_CTYPE", locale.lcCtype}, {"LANG", locale.lang}};
    for (const auto& [name, value] : variables) {
        if (value == nullptr) {
            unsetenv(name);
        } else {
            setenv(name, value, 1);
        }
    }
}

// Keeps LC_CTYPE and LANG as they were before the test.
class LocaleTest : public CliTest {
  protected:
    void SetUp() override {
        CliTest::SetUp();
        for (const char* name : {"LC_CTYPE", "LANG"}) {
            const char* value = std::getenv(name);
            saved_.push_back(value == nullptr ? std::nullopt : std::optional<std::string>(value));
        }
    }
    void TearDown() override {
        const char* names[] = {"LC_CTYPE", "LANG"};
        for (std::size_t i = 0; i < saved_.size(); ++i) {
            if (saved_[i]) {
                setenv(names[i], saved_[i]->c_str(), 1);
            } else {
                unsetenv(names[i]);
            }
        }
        CliTest::TearDown();
    }

  private:
    std::vector<std::optional<std::string>> saved_;
};

class UnitSpellingTest : public LocaleTest, public ::testing::WithParamInterface<LocaleCase> {};

TEST_P(UnitSpellingTest, FollowsTheLocale) {
    const LocaleCase& c = GetParam();
    UseLocale(c);
    const CliRun sweep = RunQx(kDriverSweep);
    ASSERT_EQ(sweep.exitCode, 0) << sweep.err;
    const CliRun vector = RunQx(kVectorBlocks);
    ASSERT_EQ(vector.exitCode, 0) << vector.err;
    const std::string out = sweep.out + vector.out;
    if (c.utf8) {
        for (const char* sign :
             {"|Z| (\u03a9)", "phase (\u00b0)", " \u00b1 ", "BL   ", " T\u00b7m\n", " L\n",
              " cm\u00b2\n", "Re   6", " \u03a9\n", " m\u03a9 ", " \u00b5\u03a9"}) {
            EXPECT_NE(out.find(sign), std::string::npos) << sign << "\n" << out;
        }
    } else {
        const auto wide =
            std::find_if(out.begin(), out.end(), [](char ch) { return (ch & 0x80) != 0; });
        EXPECT_EQ(wide, out.end())
            << "not ASCII at: " << std::string(wide, out.end()).substr(0, 60);
        for (const char* word : {"|Z| (ohm)", "phase (deg)", " +- ", " T m\n", " l\n", " cm2\n",
                                 " ohm\n", " mohm ", " uohm", "(>= 5 kohm)"}) {
            EXPECT_NE(out.find(word), std::string::npos) << word << "\n" << out;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Locales, UnitSpellingTest, ::testing::ValuesIn(kLocales),
                         [](const auto& test) { return std::string(test.param.name); });

// One text table: the command, the start of its header line, and which rows to compare.
struct TableCase {
    const char* name;
    std::vector<std::string> args;
    const char* header;  // nullptr: the table has none
    const char* rows;    // a text each compared row holds; nullptr: every line after the header
    bool fixedDecimals;  // false where each value has the digits its own uncertainty supports
};

const TableCase kTables[] = {
    {"Sweep", kDriverSweep, "frequency (Hz)", nullptr, true},
    {"VectorBlocks", kVectorBlocks, "block  stage", "  Device ", false},
    {"FirstMethodBlocks",
     {"simulate", "--method", "1", "--blocks", "4", "--device", "R=5 L=10m", "--per-block"},
     "block  stage",
     nullptr,
     true},
    {"FirstMethodReading",
     {"simulate", "--method", "1", "--blocks", "4", "--device", "R=5 L=10m"},
     nullptr,
     " %",
     true},
};

// A number or a plus-minus sign of a line, and where it stands in characters: a number after
// a plus-minus sign (an uncertainty) by its start, the rest by their end.
struct Cell {
    std::string text;
    std::size_t at;
    bool afterSign;
};

bool IsNumber(const std::string& word) {
    char* end = nullptr;
    std::strtod(word.c_str(), &end);
    return !word.empty() && end == word.c_str() + word.size();
}

std::vector<Cell> Cells(const std::string& line) {
    std::vector<Cell> cells;
    std::size_t shown = 0;
    std::string word;
    const auto close = [&] {
        const bool sign = word == "\u00b1" || word == "+-";
        const bool afterSign =
            !cells.empty() && (cells.back().text == "\u00b1" || cells.back().text == "+-");
        if (sign || IsNumber(word)) {
            const bool uncertainty = afterSign && !sign;
            cells.push_back({word, uncertainty ? shown - word.size() : shown, uncertainty});
        }
        word.clear();
    };
    for (const char ch : line) {
        if ((ch & 0xC0) == 0x80) {  // a continuation byte belongs to the character before it
            word += ch;
            continue;
        }
        if (ch == ' ') {
            close();
        } else {
            word += ch;
        }
        ++shown;
    }
    close();
    return cells;
}

// Where the decimal point of a number stands, counted from its end; 0 without a point.
std::size_t PointFromEnd(const std::string& number) {
    const std::size_t point = number.find('.');
    return point == std::string::npos ? 0 : number.size() - point;
}

// The character offsets where each word of a header line ends.
std::vector<std::pair<std::string, std::size_t>> HeaderWords(const std::string& line) {
    std::vector<std::pair<std::string, std::size_t>> words;
    std::size_t shown = 0;
    std::string word;
    for (const char ch : line + " ") {
        if ((ch & 0xC0) != 0x80) {
            if (ch == ' ' && !word.empty()) {
                words.emplace_back(word, shown);
                word.clear();
            }
            ++shown;
        }
        if (ch != ' ') {
            word += ch;
        }
    }
    return words;
}

class TableAlignmentTest : public LocaleTest,
                           public ::testing::WithParamInterface<std::tuple<TableCase, LocaleCase>> {
};

TEST_P(TableAlignmentTest, ColumnsLineUp) {
    const auto& [table, locale] = GetParam();
    UseLocale(locale);
    const CliRun run = RunQx(table.args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::istringstream in(run.out);
    std::vector<std::vector<Cell>> rows;
    std::string header;
    bool inTable = table.header == nullptr;
    for (std::string line; std::getline(in, line);) {
        if (table.header != nullptr && header.empty() && line.find(table.header) == 0) {
            header = line;
            inTable = true;
        } else if (inTable && table.rows == nullptr && line.empty()) {
            inTable = false;
        } else if (inTable &&
                   (table.rows == nullptr || line.find(table.rows) != std::string::npos)) {
            rows.push_back(Cells(line));
        }
    }
    ASSERT_GE(rows.size(), 2u) << run.out;
    ASSERT_EQ(table.header != nullptr, !header.empty()) << run.out;
    const std::vector<Cell>& first = rows.front();
    ASSERT_FALSE(first.empty()) << run.out;
    for (const std::vector<Cell>& row : rows) {
        ASSERT_EQ(row.size(), first.size()) << run.out;
        for (std::size_t i = 0; i < row.size(); ++i) {
            EXPECT_EQ(row[i].at, first[i].at) << row[i].text << " beside " << first[i].text;
            if (table.fixedDecimals) {
                EXPECT_EQ(PointFromEnd(row[i].text), PointFromEnd(first[i].text))
                    << row[i].text << " beside " << first[i].text;
            }
        }
    }
    // A unit in the header closes its title over the end of the column's values.
    for (const auto& [word, end] : HeaderWords(header)) {
        if (word.back() == ')') {
            EXPECT_TRUE(
                std::any_of(first.begin(), first.end(),
                            [end = end](const Cell& c) { return !c.afterSign && c.at == end; }))
                << word << " ends at " << end << "\n"
                << run.out;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Tables, TableAlignmentTest,
                         ::testing::Combine(::testing::ValuesIn(kTables),
                                            ::testing::Values(kLocales[0], kLocales[1])),
                         [](const auto& test) {
                             return std::string(std::get<0>(test.param).name) + "_" +
                                    std::get<1>(test.param).name;
                         });

}  // namespace
