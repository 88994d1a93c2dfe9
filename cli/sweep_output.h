#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "cli/command_io.h"
#include "cli/sweep_options.h"
#include "engine/unit_text.h"
#include "run/sweep_run.h"
#include "writers/format_list.h"

// The results as the writers take them. Any thread; the results must outlive the report.
SweepReport ReportOf(const SweepResults& results);

// Prints a sweep's points and the driver's parameters when fitted in `format` (its writer in
// the list of formats), with units spelled for `charset`; what the format writes aside (zma's
// sheet) goes to `err`. With `oneTable` (a parameter sheet written elsewhere) the points
// alone. Main thread.
void PrintSweep(std::ostream& out, std::ostream& err, FormatId format, const SweepResults& results,
                Charset charset, bool oneTable = false);

// Draws the points into the PNG or SVG file `path` on the offscreen platform, with a fitted
// driver's model curve over them and its values beside the plot; throws InputError when the
// file cannot be written. Main thread.
void WriteSweepPlot(const std::string& path, const SweepResults& results, const std::string& title);

// Names the points no part gives with R serial `seriesResistance` (a resistance below zero beyond
// its uncertainty, a device that reads as open leads): a warning on `err`, spelled for `charset`,
// for a few stray points, an InputError when the curve is unusable (every point open, more than a
// tenth of the points impossible, or every point from one on to the end, as after a channel
// slipped). Main thread.
void CheckSweepPoints(const std::vector<SweepPoint>& points, double seriesResistance,
                      std::ostream& err, Charset charset);

// Throws InputError when the run's open stage reads as shorted leads beside its short stage at
// most frequencies (the two swapped, or a short recording given as the open one). Main thread.
void CheckSweepStandards(const SweepRun& run);

// Computes the run's results as `output` asks (from `curve` instead of the recordings when it
// is given), writes the plot and the parameter sheet, then prints to `io`: on failure a CliError
// (EXIT_USAGE when the fit refuses the input) and nothing on stdout. Recordings' standards are
// checked first (CheckSweepStandards) and their printed points after (CheckSweepPoints). Main
// thread.
void FinishSweep(SweepRun& run, const SweepOutput& output, const std::string& title,
                 const CommandIo& io, const std::vector<SweepPoint>* curve = nullptr);
