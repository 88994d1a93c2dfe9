#pragma once

#include <string>

#include "cli/command_line.h"
#include "engine/sweep_plan.h"
#include "run/sweep_run.h"
#include "writers/format_list.h"

// What a sweep command reports beyond the points.
struct SweepOutput {
    FormatId format = FormatId::Text;
    std::string plotPath;         // empty: no plot
    SweepComputeOptions compute;  // fitSpeaker, coil, masses (kg), diameter (m), box (m^3)
    std::string parametersPath;   // empty: no parameter sheet; .json or .txt
    bool verbose = false;         // each point's uncertainty budget too
};

// Whether `output` asks for a sweep with the second mass / in the box. Any thread.
bool WantsSecondMassSweep(const SweepOutput& output);
bool WantsBoxSweep(const SweepOutput& output);

// Declares --from, --to, --per-octave, --rate, --level and --fast. Main thread.
void AddSweepPlanOptions(CommandLine& line);
// The plan given; throws UsageError with a one-line reason when it cannot be swept. Main
// thread, after Parse.
SweepPlan ResolveSweepPlan(const CommandLine& line);

// Declares --rserial, --reverse and --load-ohm. Main thread.
void AddSweepCircuitOptions(CommandLine& line);
// R serial (the stored value unless given), the swap and the load resistor (0 when not given)
// into `setup`. Throws UsageError. Main thread, after Parse.
void ResolveSweepCircuit(const CommandLine& line, SweepRunSetup& setup);

// Declares --format, --plot, --parameters, --speaker, --coil, --re-dc, --added-mass,
// --added-mass2, --diameter, --box-litres and their tolerances. Main thread.
void AddSweepOutputOptions(CommandLine& line);
// The output options, checked (the driver's options need --speaker). Throws UsageError.
// Main thread, after Parse.
SweepOutput ResolveSweepOutput(const CommandLine& line);

// True when `args` hold the word --sweep; `rest` then gets them without it. Any thread.
bool TakeSweepFlag(const std::vector<std::string>& args, std::vector<std::string>& rest);
