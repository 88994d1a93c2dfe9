#include "cli/command_line.h"

#include <QStringList>

#include <charconv>
#include <cmath>
#include <utility>

#include "cli/cli_error.h"

namespace {

constexpr std::size_t kHelpWidth = 79;

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// Breaks `text` into lines of at most `width` characters at spaces; "\n" starts a new line.
std::string Wrapped(const std::string& text, std::size_t width) {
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
            if (c == '\n') {
                result += line + "\n";
                line.clear();
            }
        } else {
            word += c;
        }
    }
    flushWord();
    return result + line;
}

}  // namespace

CommandLine::CommandLine(std::string usage, const std::string& summary) : usage_(std::move(usage)) {
    // The parser prints the description as given; wrap it like its option list.
    parser_.setApplicationDescription(Q("\n" + Wrapped(summary, kHelpWidth)));
    parser_.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser_.addOption(QCommandLineOption(QStringList{"h", "help"}, "Show this help and exit."));
}

void CommandLine::AddValueOption(const std::string& name, const std::string& valueName,
                                 const std::string& description) {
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

bool CommandLine::Parse(const std::vector<std::string>& args, std::ostream& out) {
    QStringList words{"qx-cli"};
    for (const std::string& arg : args) {
        words << Q(arg);
    }
    if (!parser_.parse(words)) {
        throw UsageError(parser_.errorText().toStdString() + " (see qx-cli " +
                         usage_.substr(0, usage_.find(' ')) + " --help)");
    }
    if (parser_.isSet("help")) {
        out << HelpText();
        return false;
    }
    return true;
}

bool CommandLine::IsSet(const std::string& name) const {
    return declared_.count(name) != 0 && parser_.isSet(Q(name));
}

std::string CommandLine::Value(const std::string& name) const {
    if (declared_.count(name) == 0) {
        return {};
    }
    const QStringList values = parser_.values(Q(name));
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
    return "Usage: qx-cli " + usage_ + text.substr(firstLineEnd);
}

bool ParseFiniteNumber(const std::string& text, double& value) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (begin != end && *begin == '+') {
        ++begin;  // from_chars takes no plus sign
        if (begin != end && (*begin == '+' || *begin == '-')) {
            return false;
        }
    }
    double parsed = 0.0;
    const auto [stop, error] = std::from_chars(begin, end, parsed);
    if (error != std::errc() || stop != end || begin == end || !std::isfinite(parsed)) {
        return false;
    }
    value = parsed;
    return true;
}
