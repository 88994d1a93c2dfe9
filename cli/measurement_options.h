#pragma once

#include <initializer_list>
#include <string>

#include "cli/command_line.h"
#include "engine/measure_mode.h"
#include "engine/uncertainty_budget.h"
#include "writers/reading_format.h"

// R serial, the two test frequencies and the channel swap of one run.
struct MeasurementParameters {
    double seriesResistance = 100.0;  // ohm
    double firstFrequency = 100.0;    // Hz
    double secondFrequency = 500.0;   // Hz
    int reverseInput = 0;             // 1: the right input carries the drive signal
};

// How a run is walked and reported.
struct RunOptions {
    // The measuring mode of the device stage; with `vector` the mode the device stage runs in.
    MeasureMode method = MODE_MEASURE_2;
    // The vector method (the default; --method 1 or 2 for the others): the complex impedance
    // at each tone from the run's vector analysis.
    bool vector = true;
    int blocksPerStage = 30;
    bool perBlock = false;
    FormatId format = FormatId::Text;
    // The vector method's stated tolerances (fractions) and whether the uncertainty's terms
    // are printed.
    double seriesTolerance = kDefaultSeriesTolerance;
    double loadTolerance = kDefaultLoadTolerance;
    bool verbose = false;
};

// Declares --f1 and --f2, and with `full` also --rserial, --reverse and --no-reverse.
// Main thread.
void AddParameterOptions(CommandLine& line, bool full);

// The stored parameters with the given options in their place (the frequencies alone unless
// `full`, as declared by AddParameterOptions). Throws UsageError naming the option whose value
// is not usable. Main thread, after Parse.
MeasurementParameters ResolveParameters(const CommandLine& line,
                                        const MeasurementParameters& stored, bool full);

// Which of the optional run options a command offers.
struct RunOptionChoice {
    bool blocks = false;
    bool perBlock = false;
};

// Declares --method, --format, --rserial-tolerance, --load-tolerance and --verbose, and
// --blocks and --per-block as chosen. Main thread.
void AddRunOptions(CommandLine& line, RunOptionChoice choice);

// The run options given, checked; defaults for those not declared. Throws UsageError on a bad
// value. Main thread, after Parse.
RunOptions ResolveRunOptions(const CommandLine& line);

// Throws UsageError when a run option is given that only the vector method uses (`vectorOnly`:
// the option names) and the method is another. Main thread, after Parse.
void CheckVectorOnly(const CommandLine& line, const RunOptions& run,
                     std::initializer_list<const char*> vectorOnly);

// Throws UsageError when the second method is chosen with tones that the resonators, tuned to
// whole hertz, cannot tell apart: the method then has nothing to compare. Main thread.
void CheckMethodFits(const RunOptions& run, const MeasurementParameters& parameters);

// The value of a numeric option, or `fallback` when it is not given; throws UsageError unless
// it is a finite number from `low` to `high` (both included). Main thread, after Parse.
double NumberOption(const CommandLine& line, const std::string& name, double fallback, double low,
                    double high, const std::string& expected);

// The highest test frequency the engine can resolve at the meter's sample rate, exclusive.
// Any thread.
double FrequencyLimit();
