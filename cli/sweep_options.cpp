#include "cli/sweep_options.h"

#include <cmath>

#include "cli/cli_error.h"
#include "cli/measurement_options.h"
#include "cli/stored_settings.h"

namespace {

constexpr double kMaxSeriesOhms = 1e6;
constexpr double kMaxGrams = 10000.0;
constexpr double kMaxDiameterMm = 2000.0;

double WholeNumberOption(const CommandLine& line, const std::string& name, double fallback,
                         double low, double high, const std::string& expected) {
    const double value = NumberOption(line, name, fallback, low, high, expected);
    if (value != std::floor(value)) {
        throw UsageError("--" + name + " must be " + expected + ", not '" + line.Value(name) + "'");
    }
    return value;
}

}  // namespace

void AddSweepPlanOptions(CommandLine& line) {
    line.AddValueOption("from", "HZ", "Lowest frequency of the sweep (default 20).");
    line.AddValueOption("to", "HZ", "Highest frequency (default 20000; at most 0.45 x the rate).");
    line.AddValueOption("per-octave", "N", "Points per octave, 1 to 96 (default 12).");
    line.AddValueOption("rate", "HZ",
                        "Sample rate of the stimulus and the recordings (default "
                        "48000).");
    line.AddValueOption("level", "DB",
                        "Output level in dB below full drive (the stimulus peaking at full "
                        "scale), -60 to 0 (default -3).");
    line.AddFlag("fast",
                 "About half the sound per step: for parts without a resonance, or a "
                 "driver on an R serial near its impedance.");
}

SweepPlan ResolveSweepPlan(const CommandLine& line) {
    SweepPlan plan;
    const double any = 1e12;
    plan.from = NumberOption(line, "from", plan.from, -any, any, "a frequency in Hz");
    plan.to = NumberOption(line, "to", plan.to, -any, any, "a frequency in Hz");
    plan.perOctave =
        static_cast<int>(WholeNumberOption(line, "per-octave", plan.perOctave, 1.0,
                                           SWEEP_MAX_PER_OCTAVE, "a whole number from 1 to 96"));
    plan.sampleRate = WholeNumberOption(line, "rate", plan.sampleRate, 8000.0, 192000.0,
                                        "a whole number of Hz from 8000 to 192000");
    plan.levelDb = NumberOption(line, "level", plan.levelDb, SWEEP_MIN_LEVEL_DB, 0.0,
                                "a level from -60 to 0 dB below full drive");
    if (line.IsSet("fast")) {
        plan.timing = FastSweepTiming();
    }
    const SweepPlanResult result = ValidateSweepPlan(plan);
    if (result != SweepPlanResult::Ok) {
        char range[96];
        std::snprintf(range, sizeof range, " (the sweep may span %g Hz to %g Hz at this rate)",
                      SWEEP_MIN_FREQUENCY, SWEEP_MAX_FRACTION_OF_RATE * plan.sampleRate);
        throw UsageError(std::string("the sweep: ") + SweepPlanResultText(result) +
                         (result == SweepPlanResult::FrequencyOutOfRange ? range : ""));
    }
    return plan;
}

void AddSweepCircuitOptions(CommandLine& line) {
    line.AddValueOption("rserial", "OHMS", "R serial in ohms (default: the stored setting).");
    line.AddFlag("reverse", "The drive is on the right input, the sense on the left.");
    line.AddValueOption("load-ohm", "OHMS", "The known resistor of the load sweep, in ohms.");
}

void ResolveSweepCircuit(const CommandLine& line, SweepRunSetup& setup) {
    const StoredParameters stored = LoadStoredParameters();
    setup.seriesResistance =
        NumberOption(line, "rserial", stored.values.seriesResistance, 0.001, kMaxSeriesOhms,
                     "a resistance in ohms above 0 and up to 1000000");
    if (!(setup.seriesResistance > 0.0)) {
        throw UsageError("--rserial must be above 0 ohm");
    }
    setup.reverse = line.IsSet("reverse");
    setup.loadOhms = NumberOption(line, "load-ohm", 0.0, 0.001, kMaxSeriesOhms,
                                  "a resistance in ohms above 0 and up to 1000000");
}

void AddSweepOutputOptions(CommandLine& line) {
    line.AddValueOption("format", "text|csv|json|zma",
                        "Output format (default text); zma is frequency, |Z| and phase per line.");
    line.AddValueOption("plot", "FILE.png|FILE.svg",
                        "Also draw |Z| and phase against frequency into a PNG or SVG file.");
    line.AddFlag("speaker", "Fit a loudspeaker driver: Re, fs, Qms, Qes, Qts and Le.");
    line.AddValueOption("added-mass", "GRAMS",
                        "With --speaker: the mass fixed to the cone for the second sweep; adds "
                        "Mms, Cms and BL.");
    line.AddValueOption("diameter", "MM",
                        "With --added-mass: the cone's effective diameter; adds Sd and Vas.");
}

SweepOutput ResolveSweepOutput(const CommandLine& line) {
    SweepOutput output;
    if (line.IsSet("format")) {
        const std::string format = line.Value("format");
        if (format == "text") {
            output.format = SweepFormat::Text;
        } else if (format == "csv") {
            output.format = SweepFormat::Csv;
        } else if (format == "json") {
            output.format = SweepFormat::Json;
        } else if (format == "zma") {
            output.format = SweepFormat::Zma;
        } else {
            throw UsageError("--format must be text, csv, json or zma, not '" + format + "'");
        }
    }
    output.plotPath = line.Value("plot");
    if (line.IsSet("plot")) {
        const std::string& p = output.plotPath;
        const auto endsWith = [&p](const char* suffix) {
            const std::string s(suffix);
            return p.size() > s.size() && p.compare(p.size() - s.size(), s.size(), s) == 0;
        };
        if (!endsWith(".png") && !endsWith(".svg") && !endsWith(".PNG") && !endsWith(".SVG")) {
            throw UsageError("--plot needs a file name ending in .png or .svg, not '" + p + "'");
        }
    }
    output.compute.fitSpeaker = line.IsSet("speaker");
    output.compute.addedMass = NumberOption(line, "added-mass", 0.0, 0.001, kMaxGrams,
                                            "a mass in grams above 0 and up to 10000") /
                               1000.0;
    output.compute.diameter = NumberOption(line, "diameter", 0.0, 1.0, kMaxDiameterMm,
                                           "a diameter in millimetres from 1 to 2000") /
                              1000.0;
    if ((line.IsSet("added-mass") || line.IsSet("diameter")) && !output.compute.fitSpeaker) {
        throw UsageError("--added-mass and --diameter go with --speaker");
    }
    if (line.IsSet("diameter") && !line.IsSet("added-mass")) {
        throw UsageError("--diameter needs --added-mass (Vas comes from the mass sweep)");
    }
    return output;
}

bool TakeSweepFlag(const std::vector<std::string>& args, std::vector<std::string>& rest) {
    bool found = false;
    rest.clear();
    for (const std::string& arg : args) {
        if (arg == "--sweep" || arg == "-sweep") {
            found = true;
        } else {
            rest.push_back(arg);
        }
    }
    return found;
}
