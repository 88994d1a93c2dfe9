#pragma once

#include <string>
#include <vector>

#include "cli/command_io.h"

// qx-cli analyze: one continuous run over recordings of open leads, shorted leads and the
// device. Returns the exit code; throws CliError. Main thread.
int RunAnalyze(const std::vector<std::string>& args, CommandIo& io);
