#pragma once

#include <QCommandLineParser>

#include <ostream>
#include <set>
#include <string>
#include <vector>

// One command's options: names, value names and help lines, parsed from the words that
// follow the command name. Main thread.
class CommandLine {
  public:
    // A command line with --help; `usage` is the part of the usage line after "qx-cli", such as
    // "generate [options] OUT.wav", and `summary` the help's description. Main thread.
    CommandLine(std::string usage, const std::string& summary);

    // Declares an option that takes a value, such as --f1 HZ. Main thread.
    void AddValueOption(const std::string& name, const std::string& valueName,
                        const std::string& description);
    // Declares an option without a value, such as --reverse. Main thread.
    void AddFlag(const std::string& name, const std::string& description);
    // Declares a positional argument for the help text. Main thread.
    void AddPositional(const std::string& name, const std::string& description);
    // Adds an example to the help text: the words after "qx-cli" and what they do. Main thread.
    void AddExample(const std::string& words, const std::string& description);

    // Parses `args` (the words after the command name). Returns false when --help was given,
    // after writing the help text to `out`. Throws UsageError on an unknown option or a missing
    // value. Main thread.
    bool Parse(const std::vector<std::string>& args, std::ostream& out);

    // Whether an option was given; false for one never declared. Main thread, after Parse.
    bool IsSet(const std::string& name) const;
    // The last value given to an option. Main thread, after Parse.
    std::string Value(const std::string& name) const;
    // The positional arguments. Main thread, after Parse.
    std::vector<std::string> Positional() const;

    // The help text: usage line, summary, options and arguments. Main thread.
    std::string HelpText() const;

  private:
    std::string usage_;
    QCommandLineParser parser_;
    std::set<std::string> declared_;
    std::string examples_;
};

// The word of `candidates` nearest to a mistyped `word` (at most two letters added, dropped,
// changed, or two neighbours swapped; or a word that starts with it), else "". Any thread.
std::string NearestWord(const std::string& word, const std::vector<std::string>& candidates);

// Parses a whole text as a finite decimal number; false for anything else ("", "1x", "nan").
// Any thread.
bool ParseFiniteNumber(const std::string& text, double& value);

// Parses the value of the option `name` (without dashes): for a quantity in ohms, hertz, grams
// or seconds a number with an optional SI prefix and that unit ("1k", "4.7 kohm", "1kΩ",
// "1 kHz", "12g", "20ms"); for a level in dB a number with an optional "dB" (or "dBFS"), for a
// diameter one with an optional "mm"; for the others a plain number. False for anything else,
// a unit of another quantity too. Any thread.
bool ParseOptionValue(const std::string& name, const std::string& text, double& value);
