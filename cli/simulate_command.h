#pragma once

#include <string>
#include <vector>

#include "cli/command_io.h"

// qx-cli simulate: the whole run on the modelled sound card and circuit, reading beside the
// true values. Returns the exit code; throws CliError. Main thread.
int RunSimulate(const std::vector<std::string>& args, CommandIo& io);
