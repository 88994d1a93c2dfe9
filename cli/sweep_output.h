#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "cli/sweep_options.h"
#include "run/sweep_run.h"

// Prints a sweep's points, one row per frequency (frequency_hz, impedance_ohm, phase_deg,
// resistance_ohm, reactance_ohm, uncertainty_ohm), and the driver's parameters when fitted.
// With zma the parameters go to `err`, which keeps stdout a plain curve; with `oneTable` (a
// parameter sheet written elsewhere) csv and zma print the points alone. Main thread.
void PrintSweep(std::ostream& out, std::ostream& err, SweepFormat format,
                const SweepResults& results, bool oneTable = false);

// Draws the points into the PNG or SVG file `path` on the offscreen platform, with a fitted
// driver's model curve over them and its values beside the plot; throws InputError when the
// file cannot be written. Main thread.
void WriteSweepPlot(const std::string& path, const SweepResults& results, const std::string& title);

// Computes the run's results as `output` asks (from `curve` instead of the recordings when it
// is given), writes the plot and the parameter sheet, then prints: on failure a CliError
// (EXIT_USAGE when the fit refuses the input) and nothing on stdout. Main thread.
void FinishSweep(SweepRun& run, const SweepOutput& output, const std::string& title,
                 std::ostream& out, std::ostream& err,
                 const std::vector<SweepPoint>* curve = nullptr);
