#pragma once

#include <string>
#include <vector>

#include "cli/command_io.h"

// qx-cli generate: writes the two-tone test signal that the meter plays to a WAV file.
// Returns the exit code; throws CliError. Main thread.
int RunGenerate(const std::vector<std::string>& args, CommandIo& io);
