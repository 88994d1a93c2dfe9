#pragma once

#include <stdexcept>
#include <string>

// Exit codes of qx-cli.
inline constexpr int EXIT_USAGE = 2;  // unknown option, missing argument, value out of range
inline constexpr int EXIT_INPUT = 1;  // a file or the sound card cannot be used

// A failure that ends a command: a one-line message for stderr and the exit code.
class CliError : public std::runtime_error {
  public:
    // A failure ending with `exitCode`. Any thread.
    CliError(int exitCode, const std::string& message)
        : std::runtime_error(message), exitCode_(exitCode) {}
    // The exit code the failure ends the program with. Any thread.
    int ExitCode() const { return exitCode_; }

  private:
    int exitCode_;
};

// A failure of the command line: exit code EXIT_USAGE. Any thread.
inline CliError UsageError(const std::string& message) {
    return {EXIT_USAGE, message};
}

// A file or the sound card that cannot be used: exit code EXIT_INPUT. Any thread.
inline CliError InputError(const std::string& message) {
    return {EXIT_INPUT, message};
}
