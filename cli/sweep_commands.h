#pragma once

#include <string>
#include <vector>

#include "cli/command_io.h"

class WaveSystem;

// The sweep commands of qx-cli; each returns the exit code and throws CliError. Main thread.

// generate --sweep: writes the sweep's stimulus to a WAV file.
int RunGenerateSweep(const std::vector<std::string>& args, CommandIo& io);
// analyze --sweep: the sweep from recordings of open, shorted (and load) leads and the device.
int RunAnalyzeSweep(const std::vector<std::string>& args, CommandIo& io);
// simulate --sweep: the whole sweep on the modelled card and circuit.
int RunSimulateSweep(const std::vector<std::string>& args, CommandIo& io);
// sweep: the sweep live on the default sound card, stage by stage.
int RunSweep(const std::vector<std::string>& args, CommandIo& io);
// The same on the default devices of `system`; nullptr stands for the default sound card.
int RunSweepOn(WaveSystem* system, const std::vector<std::string>& args, CommandIo& io);
// calibrate --sweep: the open, short (and load) sweeps live, kept in a sweep calibration file.
int RunCalibrateSweep(const std::vector<std::string>& args, CommandIo& io);
// The same on the default devices of `system`; nullptr stands for the default sound card.
int RunCalibrateSweepOn(WaveSystem* system, const std::vector<std::string>& args, CommandIo& io);
