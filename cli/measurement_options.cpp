/*
 * Declares the command-line options that the measuring commands share, and turns their text into
 * MeasurementParameters and RunOptions. Each value follows one pattern. An option not given yields
 * the stored value or the default unchecked. A given one must parse and fall in its range, or a
 * UsageError quotes the text as typed. CheckVectorOnly and CheckMethodFits then refuse
 * combinations that parse but do not fit the chosen method.
 */
#include "cli/measurement_options.h"

#include <cmath>
#include <cstdio>

#include "cli/cli_error.h"
#include "cli/format_option.h"
#include "cli/stream_format.h"
#include "engine/safe_convert.h"
#include "settings/parameter_ranges.h"

namespace {

constexpr double kMinFrequency = 1.0;  // resonators are tuned to whole hertz
// The upper bound for --blocks, the same 1000 that the error text names.
constexpr int kMaxBlocksPerStage = 1000;

std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

// Both bounds are inclusive; NaN fails both comparisons and is refused.
bool UsableSeriesResistance(double ohms) {
    return ohms >= R_SERIAL_MIN_OHM && ohms <= R_SERIAL_MAX_OHM;
}

bool UsableFrequency(double hertz) {
    return std::isfinite(hertz) && hertz >= kMinFrequency && hertz < FrequencyLimit();
}

std::string FrequencyRange() {
    char text[64];
    std::snprintf(text, sizeof text, "a frequency from %g Hz to below %g Hz", kMinFrequency,
                  FrequencyLimit());
    return text;
}

// An option's value, checked, or the stored value, which the store gave only within the
// dialog's narrower ranges.
double Resolve(const CommandLine& line, const std::string& option, double stored,
               bool (*usable)(double), const std::string& expected) {
    if (!line.IsSet(option)) {
        return stored;
    }
    const std::string text = line.Value(option);
    double value = 0.0;
    // A value that parses but fails the check gets the same message as text that does not parse.
    if (!ParseOptionValue(option, text, value) || !usable(value)) {
        throw UsageError("--" + option + " must be " + expected + ", not " + Quoted(text));
    }
    return value;
}

}  // namespace

// Half the stream rate, the highest tone a sampled signal can carry. It depends on
// STREAM_SAMPLE_RATE alone, not on a --rate given on the command line.
double FrequencyLimit() {
    return STREAM_SAMPLE_RATE / 2.0;
}

// With full false, as generate passes, only f1 and f2 are declared; ResolveParameters reads
// rserial and the reverse flags only when given full true as well.
void AddParameterOptions(CommandLine& line, bool full) {
    if (full) {
        line.AddValueOption(
            "rserial", "OHMS",
            "R serial, the known resistor, in ohms from 0.001 to 4294967.295 (default: the "
            "meter's stored setting, else 100).");
    }
    line.AddValueOption("f1", "HZ",
                        "First test frequency in hertz (default: the stored setting, else 100).");
    line.AddValueOption("f2", "HZ",
                        "Second test frequency in hertz (default: the stored setting, else 500).");
    if (full) {
        line.AddFlag("reverse", "The right input carries the drive signal, the left the sense.");
        line.AddFlag("no-reverse",
                     "The left input carries the drive signal (overrides a stored swap).");
    }
}

MeasurementParameters ResolveParameters(const CommandLine& line,
                                        const MeasurementParameters& stored, bool full) {
    // Starting from the stored set keeps every field no option touches, such as reverseInput when
    // neither flag is given.
    MeasurementParameters p = stored;
    const std::string frequency = FrequencyRange();
    p.firstFrequency = Resolve(line, "f1", stored.firstFrequency, UsableFrequency, frequency);
    p.secondFrequency = Resolve(line, "f2", stored.secondFrequency, UsableFrequency, frequency);
    if (!full) {
        return p;  // generate plays no R serial and reads no input
    }
    p.seriesResistance = Resolve(line, "rserial", stored.seriesResistance, UsableSeriesResistance,
                                 "a number of ohms from 0.001 to 4294967.295");
    // Checked before either flag is applied, so giving both never lets one of them win silently.
    if (line.IsSet("reverse") && line.IsSet("no-reverse")) {
        throw UsageError("--reverse and --no-reverse exclude each other");
    }
    if (line.IsSet("reverse")) {
        p.reverseInput = 1;
    } else if (line.IsSet("no-reverse")) {
        p.reverseInput = 0;
    }
    return p;
}

void AddRunOptions(CommandLine& line, RunOptionChoice choice) {
    line.AddValueOption("method", "vector|1|2",
                        "Measuring method: vector (the default) measures the complex impedance "
                        "at each tone, corrected by the open, short and optional load steps, "
                        "each value with its uncertainty; 1 uses the first frequency alone and "
                        "shows both an inductance and a capacitance, 2 uses both frequencies.");
    if (choice.blocks) {
        line.AddValueOption("blocks", "N",
                            "Blocks of 16250 frames in each stage (default 30, some 11 s at "
                            "44100 Hz; measure at a higher --rate takes as many more as last as "
                            "long).");
    }
    if (choice.perBlock) {
        line.AddFlag("per-block", "Print every block's reading as well.");
    }
    line.AddValueOption("format", FormatNames(DataKind::Reading, "|"),
                        "Output format (default text).");
    line.AddValueOption("rserial-tolerance", "PCT",
                        "With --method vector, R serial's tolerance in percent, 0 to 50 "
                        "(default 1); it counts in the stated uncertainty without a load step.");
    line.AddValueOption("load-tolerance", "PCT",
                        "With --method vector, the known resistor's tolerance in percent, 0 to "
                        "50 (default 0.1); it counts in the stated uncertainty with a load step.");
    line.AddFlag("verbose",
                 "With --method vector, print each term of the stated uncertainty as well.");
}

RunOptions ResolveRunOptions(const CommandLine& line) {
    RunOptions run;
    // Without --method the RunOptions defaults stand.
    if (line.IsSet("method")) {
        const std::string method = line.Value("method");
        if (method == "1") {
            run.method = MODE_MEASURE_1;
            run.vector = false;
        } else if (method == "2") {
            run.method = MODE_MEASURE_2;
            run.vector = false;
        } else if (method == "vector") {
            // Vector also analyses in MODE_MEASURE_2, so run.method alone cannot tell it from
            // method 2; callers test run.vector.
            run.method = MODE_MEASURE_2;
            run.vector = true;
        } else {
            throw UsageError("--method must be 1, 2 or vector, not " + Quoted(method));
        }
    }
    if (line.IsSet("format")) {
        const std::string format = line.Value("format");
        // ResolveFormat throws for a name outside the reading formats, so only a listed id is
        // stored.
        run.format = ResolveFormat(format, DataKind::Reading).id;
    }
    run.perBlock = line.IsSet("per-block");
    constexpr double kPercent = 100.0;
    // Tolerances are typed in percent and kept as fractions: --rserial-tolerance 2 is checked
    // against 0 to kMaxTolerance times 100, then stored as 0.02.
    run.seriesTolerance =
        NumberOption(line, "rserial-tolerance", kDefaultSeriesTolerance * kPercent, 0.0,
                     kMaxTolerance * kPercent, "a percentage from 0 to 50") /
        kPercent;
    run.loadTolerance = NumberOption(line, "load-tolerance", kDefaultLoadTolerance * kPercent, 0.0,
                                     kMaxTolerance * kPercent, "a percentage from 0 to 50") /
                        kPercent;
    run.verbose = line.IsSet("verbose");
    // The range check lets fractions through, for example 2.5, so the whole-number test below
    // refuses them; the default is whatever RunOptions starts with.
    const double blocks = NumberOption(line, "blocks", run.blocksPerStage, 1, kMaxBlocksPerStage,
                                       "a whole number from 1 to 1000");
    if (blocks != std::floor(blocks)) {
        throw UsageError("--blocks must be a whole number from 1 to 1000, not " +
                         Quoted(line.Value("blocks")));
    }
    // blocks is a whole number from 1 to 1000 here, so truncating loses nothing.
    run.blocksPerStage = SaturatingTruncate(blocks);
    return run;
}

// Does nothing for the vector method. Otherwise the first vector-only option found set is refused,
// the three shared ones before the caller's list.
void CheckVectorOnly(const CommandLine& line, const RunOptions& run,
                     std::initializer_list<const char*> vectorOnly) {
    if (run.vector) {
        return;
    }
    for (const char* name : {"rserial-tolerance", "load-tolerance", "verbose"}) {
        if (line.IsSet(name)) {
            throw UsageError(std::string("--") + name + " needs --method vector");
        }
    }
    for (const char* name : vectorOnly) {
        if (line.IsSet(name)) {
            throw UsageError(std::string("--") + name + " needs --method vector");
        }
    }
}

// Only method 2 without vector is checked, and the tones are compared after truncation: 1000.3 Hz
// and 1000.7 Hz both become 1000 and are refused as one tone.
void CheckMethodFits(const RunOptions& run, const MeasurementParameters& parameters) {
    // The vector method checks its tones against the block's resolution itself.
    if (!run.vector && run.method == MODE_MEASURE_2 &&
        std::trunc(parameters.firstFrequency) == std::trunc(parameters.secondFrequency)) {
        char text[192];
        std::snprintf(text, sizeof text,
                      "method 2 needs two different tones, but %g Hz and %g Hz are both tuned "
                      "to %g Hz; use --method 1 or other frequencies",
                      parameters.firstFrequency, parameters.secondFrequency,
                      std::trunc(parameters.firstFrequency));
        throw UsageError(text);
    }
}

// Bounds are inclusive, and the negated test refuses NaN, for which both comparisons are false.
double NumberOption(const CommandLine& line, const std::string& name, double fallback, double low,
                    double high, const std::string& expected) {
    if (!line.IsSet(name)) {
        return fallback;
    }
    const std::string text = line.Value(name);
    double value = 0.0;
    if (!ParseOptionValue(name, text, value) || !(value >= low && value <= high)) {
        throw UsageError("--" + name + " must be " + expected + ", not " + Quoted(text));
    }
    return value;
}
