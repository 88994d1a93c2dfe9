#pragma once

#include <string>
#include <vector>

#include "cli/command_io.h"

class WaveSystem;

// qx-cli devices: lists the sound devices that play or record 16-bit stereo, with the offered
// rates each takes. Returns the exit code; throws CliError. Main thread.
int RunDevices(const std::vector<std::string>& args, CommandIo& io);

// The same on the devices of `system`; nullptr stands for the host's sound system. Main thread.
int RunDevicesOn(WaveSystem* system, const std::vector<std::string>& args, CommandIo& io);
