#pragma once

#include <string>
#include <vector>

#include "cli/command_io.h"

class WaveSystem;

// qx-cli measure: the run live on the default sound card, stage by stage. Returns the exit
// code; throws CliError. Main thread.
int RunMeasure(const std::vector<std::string>& args, CommandIo& io);

// The same on the default devices of `system`; nullptr stands for the default sound card.
// Main thread.
int RunMeasureOn(WaveSystem* system, const std::vector<std::string>& args, CommandIo& io);

// qx-cli calibrate: the open, short (and load) stages of a vector run on the sound card, kept in
// a calibration file. Returns the exit code; throws CliError. Main thread.
int RunCalibrate(const std::vector<std::string>& args, CommandIo& io);
// The same on `system`; nullptr stands for the default sound card. Main thread.
int RunCalibrateOn(WaveSystem* system, const std::vector<std::string>& args, CommandIo& io);
