#pragma once

#include <string>
#include <vector>

#include "cli/command_io.h"

// Runs qx-cli with the words after the program name: picks the command, runs it, and turns
// a failure into one line on `io.err`. Returns the exit code. Main thread.
int RunCli(const std::vector<std::string>& args, CommandIo& io);
