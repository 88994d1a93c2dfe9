/*
 * Wraps Qt's QCommandLineParser for one qx-cli command. Declaring options records their names in
 * `declared_`; Parse turns parser failures into a UsageError with a nearest-name hint, and
 * HelpText rebuilds the parser's help around the command's usage line, examples and a note on
 * units. ParseOptionValue looks an option's name up in kOptionQuantities to decide which unit
 * suffix its number may carry, building on ParseFiniteNumber. Options must be declared before
 * Parse, and IsSet, Value and Positional read only what Parse left.
 */
#include "cli/command_line.h"

#include <QStringList>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include "cli/cli_error.h"
#include "engine/quantity_text.h"

namespace {

// Line width Wrapped uses for the command summary in the help.
constexpr std::size_t kHelpWidth = 79;

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// Breaks `text` into lines of at most `width` characters at spaces; "\n" starts a new line.
std::string Wrapped(const std::string& text, std::size_t width) {
    // Letters collect in `word` and move to `line` at each space or newline; a word that would
    // push a nonempty line past `width` first ends that line, so a word longer than `width` stands
    // alone on an over-long line. Repeated spaces yield empty words, which vanish. Example at
    // width 4: "ab cd" puts "ab" on the line, then 2 + 1 + 2 = 5 > 4 ends it, giving "ab", a
    // newline, then "cd".
    std::string result, line, word;
    const auto flushWord = [&] {
        if (word.empty()) {
            return;
        }
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            result += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        word.clear();
    };
    for (const char c : text) {
        if (c == ' ' || c == '\n') {
            flushWord();
            // A newline ends the line even when it is empty, so two newlines leave a blank line.
            if (c == '\n') {
                result += line + "\n";
                line.clear();
            }
        } else {
            word += c;
        }
    }
    flushWord();
    // The last line gets no trailing newline.
    return result + line;
}

}  // namespace

namespace {

// What follows an option's number.
enum class OptionUnit { Plain, Prefixed, Decibel, Millimetre, Percent, Litre };

// `unit` is read only for Prefixed entries; the other kinds fix their suffix by the kind itself.
struct OptionQuantity {
    const char* name;
    OptionUnit kind;
    TypedUnit unit;  // for Prefixed
};

// Every option that takes a number with a unit; the others take plain numbers.
constexpr OptionQuantity kOptionQuantities[] = {
    {"rserial", OptionUnit::Prefixed, TypedUnit::Ohm},
    {"load-ohm", OptionUnit::Prefixed, TypedUnit::Ohm},
    {"input-ohm", OptionUnit::Prefixed, TypedUnit::Ohm},
    {"output-ohm", OptionUnit::Prefixed, TypedUnit::Ohm},
    {"f1", OptionUnit::Prefixed, TypedUnit::Hertz},
    {"f2", OptionUnit::Prefixed, TypedUnit::Hertz},
    {"from", OptionUnit::Prefixed, TypedUnit::Hertz},
    {"to", OptionUnit::Prefixed, TypedUnit::Hertz},
    {"rate", OptionUnit::Prefixed, TypedUnit::Hertz},
    {"added-mass", OptionUnit::Prefixed, TypedUnit::Gram},
    {"seconds", OptionUnit::Prefixed, TypedUnit::Second},
    {"level", OptionUnit::Decibel, TypedUnit::None},
    {"gain-mismatch", OptionUnit::Decibel, TypedUnit::None},
    {"crosstalk", OptionUnit::Decibel, TypedUnit::None},
    {"noise", OptionUnit::Decibel, TypedUnit::None},
    {"diameter", OptionUnit::Millimetre, TypedUnit::None},
    {"re-dc", OptionUnit::Prefixed, TypedUnit::Ohm},
    {"added-mass2", OptionUnit::Prefixed, TypedUnit::Gram},
    {"mass-tolerance", OptionUnit::Prefixed, TypedUnit::Gram},
    {"diameter-tolerance", OptionUnit::Millimetre, TypedUnit::None},
    {"rserial-tolerance", OptionUnit::Percent, TypedUnit::None},
    {"load-tolerance", OptionUnit::Percent, TypedUnit::None},
    {"box-litres", OptionUnit::Litre, TypedUnit::None},
    {"box-tolerance", OptionUnit::Litre, TypedUnit::None},
};

// `text` without a trailing `suffix` and the spaces before it.
std::string WithoutSuffix(std::string text, const std::string& suffix) {
    // The strict `>` leaves a text that is only the suffix unchanged, so a bare "dB" stays for the
    // number parser to reject. One occurrence is stripped, with the spaces before it: "-6 dB"
    // becomes "-6".
    if (text.size() > suffix.size() &&
        text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0) {
        text.resize(text.size() - suffix.size());
        while (!text.empty() && text.back() == ' ') {
            text.pop_back();
        }
    }
    return text;
}

}  // namespace

CommandLine::CommandLine(std::string usage, const std::string& summary) : usage_(std::move(usage)) {
    // The parser prints the description as given; wrap it like its option list.
    parser_.setApplicationDescription(Q("\n" + Wrapped(summary, kHelpWidth)));
    // In this mode a single dash before a long name reads like two, so -level is taken as --level.
    parser_.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // --help is declared here but not put in `declared_`, which is why Parse adds "help" to the
    // suggestions by hand.
    parser_.addOption(QCommandLineOption(QStringList{"h", "help"}, "Show this help and exit."));
}

void CommandLine::AddValueOption(const std::string& name, const std::string& valueName,
                                 const std::string& description) {
    // Recorded so that IsSet and Value answer false or empty for names never declared, and so that
    // Parse can suggest the name.
    declared_.insert(name);
    parser_.addOption(QCommandLineOption(Q(name), Q(description), Q(valueName)));
}

void CommandLine::AddFlag(const std::string& name, const std::string& description) {
    declared_.insert(name);
    parser_.addOption(QCommandLineOption(Q(name), Q(description)));
}

void CommandLine::AddPositional(const std::string& name, const std::string& description) {
    parser_.addPositionalArgument(Q(name), Q(description));
}

void CommandLine::AddExample(const std::string& words, const std::string& description) {
    // Each example is its command line indented two spaces, then its description indented six,
    // kept in the order added.
    examples_ += "  qx-cli " + words + "\n" + "      " + description + "\n";
}

bool CommandLine::Parse(const std::vector<std::string>& args, std::ostream& out) {
    // The parser takes the first word as the program name, so one is put in front of the
    // arguments.
    QStringList words{"qx-cli"};
    for (const std::string& arg : args) {
        words << Q(arg);
    }
    if (!parser_.parse(words)) {
        std::string error = parser_.errorText().toStdString();
        std::string hint;
        QStringList unknown = parser_.unknownOptionNames();
        // A mistyped option's negative value ("--levle -6") is its value, not an option.
        unknown.removeIf([](const QString& name) {
            return !name.isEmpty() && (name.front().isDigit() || name.front() == '.');
        });
        // With exactly one unknown name left, Qt's message is replaced by a short one naming it;
        // with several, Qt's text stays.
        if (unknown.size() == 1) {
            error = "Unknown option '" + unknown.first().toStdString() + "'.";
        }
        if (!unknown.isEmpty()) {
            // Candidates are the declared names in sorted order followed by "help"; NearestWord
            // keeps the first of equally near names, so ties go to the alphabetically first.
            std::vector<std::string> names(declared_.begin(), declared_.end());
            names.push_back("help");
            const std::string nearest = NearestWord(unknown.first().toStdString(), names);
            if (!nearest.empty()) {
                // The hint continues the sentence, so a final period is dropped first.
                if (!error.empty() && error.back() == '.') {
                    error.pop_back();
                }
                hint = "; did you mean --" + nearest + "?";
            }
        }
        // The usage's first word is the command name, for example "generate" from "generate
        // [options] OUT.wav".
        throw UsageError(error + hint + " (see qx-cli " + usage_.substr(0, usage_.find(' ')) +
                         " --help)");
    }
    // Help is checked only after a successful parse; false tells the caller to stop after the help
    // has been written.
    if (parser_.isSet("help")) {
        out << HelpText();
        return false;
    }
    return true;
}

bool CommandLine::IsSet(const std::string& name) const {
    // Undeclared names answer false without asking the parser.
    return declared_.count(name) != 0 && parser_.isSet(Q(name));
}

std::string CommandLine::Value(const std::string& name) const {
    if (declared_.count(name) == 0) {
        return {};
    }
    const QStringList values = parser_.values(Q(name));
    // Of repeated options only the last value counts; "" when the option was not given.
    return values.isEmpty() ? std::string() : values.last().toStdString();
}

std::vector<std::string> CommandLine::Positional() const {
    std::vector<std::string> result;
    for (const QString& word : parser_.positionalArguments()) {
        result.push_back(word.toStdString());
    }
    return result;
}

std::string CommandLine::HelpText() const {
    std::string text = parser_.helpText().toStdString();
    // The parser names no executable without an application object; put the command's own
    // usage line in place of its first line.
    const std::size_t firstLineEnd = text.find('\n');
    text = "Usage: qx-cli " + usage_ + text.substr(firstLineEnd);
    // The unit note is added only when the command declares at least one option listed in
    // kOptionQuantities.
    const bool quantities =
        std::any_of(std::begin(kOptionQuantities), std::end(kOptionQuantities),
                    [this](const OptionQuantity& q) { return declared_.count(q.name) != 0; });
    if (quantities) {
        text +=
            "\nNumbers take an SI prefix (p n u m k M G) and their unit's name: 1k, 4.7u, 10m,"
            "\n100ohm, 2.2kohm, 2.5kHz, 12g, 500ms, -6dB; percentages and litres their sign:"
            "\n0.5%, 20L.\n";
    }
    return examples_.empty() ? text : text + "\nExamples:\n" + examples_;
}

bool ParseOptionValue(const std::string& name, const std::string& text, double& value) {
    // Names missing from the table keep Plain and so accept only a bare number; the loop keeps the
    // last match, and each name appears once.
    OptionQuantity quantity{"", OptionUnit::Plain, TypedUnit::None};
    for (const OptionQuantity& q : kOptionQuantities) {
        if (name == q.name) {
            quantity = q;
        }
    }
    switch (quantity.kind) {
        case OptionUnit::Plain:
            return ParseFiniteNumber(text, value);
        case OptionUnit::Decibel:
            // Either suffix is accepted: "-6dBFS" and "-6 dB" both give -6.
            return ParseFiniteNumber(WithoutSuffix(WithoutSuffix(text, "dBFS"), "dB"), value);
        case OptionUnit::Millimetre:
            return ParseFiniteNumber(WithoutSuffix(text, "mm"), value);
        case OptionUnit::Percent:
            return ParseFiniteNumber(WithoutSuffix(text, "%"), value);
        case OptionUnit::Litre:
            // Upper- or lower-case litre sign: "20L" and "20 l" both give 20.
            return ParseFiniteNumber(WithoutSuffix(WithoutSuffix(text, "L"), "l"), value);
        case OptionUnit::Prefixed:
            break;
    }
    TypedQuantity typed;
    // A prefixed quantity may omit its unit ("1k" gives 1000) but may not carry another
    // quantity's, so "1kHz" for rserial fails.
    if (!ParseQuantity(text, typed) ||
        (typed.unit != TypedUnit::None && typed.unit != quantity.unit)) {
        return false;
    }
    value = typed.value;
    return true;
}

std::string NearestWord(const std::string& word, const std::vector<std::string>& candidates) {
    // Optimal string alignment distance: insertions, deletions, changes and swaps of neighbours.
    const auto distance = [](const std::string& a, const std::string& b) {
        // d[i][j] holds the fewest edits turning the first i letters of `a` into the first j of
        // `b`; row and column zero count pure deletions and insertions.
        std::vector<std::vector<std::size_t>> d(a.size() + 1,
                                                std::vector<std::size_t>(b.size() + 1));
        for (std::size_t i = 0; i <= a.size(); ++i) {
            d[i][0] = i;
        }
        for (std::size_t j = 0; j <= b.size(); ++j) {
            d[0][j] = j;
        }
        for (std::size_t i = 1; i <= a.size(); ++i) {
            for (std::size_t j = 1; j <= b.size(); ++j) {
                const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
                d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
                // This step counts a swap of two neighbours as one edit, so "levle" is 1 from
                // "level" rather than 2.
                if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                    d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
                }
            }
        }
        return d[a.size()][b.size()];
    };
    // Candidates more than two edits away are never returned; `best` starts one above that limit.
    constexpr std::size_t kMostEdits = 2;
    std::string nearest;
    std::size_t best = kMostEdits + 1;
    for (const std::string& candidate : candidates) {
        std::size_t edits = distance(word, candidate);
        // A word of two or more letters that begins a candidate counts as one edit however short
        // it is, so "gen" finds "generate" despite a distance of 5.
        if (word.size() >= 2 && candidate.compare(0, word.size(), word) == 0) {
            edits = std::min<std::size_t>(edits, 1);  // a beginning counts as one slip
        }
        // The strict `<` keeps the earliest of equally near candidates.
        if (edits < best) {
            best = edits;
            nearest = candidate;
        }
    }
    return nearest;
}

bool ParseFiniteNumber(const std::string& text, double& value) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    // One leading plus is skipped; a second sign after it ("++1", "+-1") is refused, since
    // from_chars would read the minus.
    if (begin != end && *begin == '+') {
        ++begin;  // from_chars takes no plus sign
        if (begin != end && (*begin == '+' || *begin == '-')) {
            return false;
        }
    }
    double parsed = 0.0;
    const auto [stop, error] = std::from_chars(begin, end, parsed);
    // Refuses an empty text or a lone "+", leading spaces, trailing characters such as "1x",
    // values out of range, and inf or nan, which from_chars reads but isfinite rejects.
    if (error != std::errc() || stop != end || begin == end || !std::isfinite(parsed)) {
        return false;
    }
    value = parsed;
    return true;
}
