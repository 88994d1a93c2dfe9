/*
 * Turns a parsed command line into the values a sweep runs on: the plan (frequency span, points
 * per octave, rate, level, timing), the circuit (R serial, wiring, load resistor, tolerances) and
 * the output (format, plot, speaker fit and its extra sweeps). Each Add… function registers
 * options on a CommandLine, and its Resolve… partner reads those same options back. Values are
 * range-checked through NumberOption, combinations are checked against one another, and any bad
 * input ends in a UsageError. Grams, millimetres, litres and percent typed by the user are kept as
 * kilograms, metres, cubic metres and fractions.
 */
#include "cli/sweep_options.h"

#include <cmath>

#include "cli/cli_error.h"
#include "cli/format_option.h"
#include "cli/measurement_options.h"
#include "cli/stored_settings.h"
#include "engine/uncertainty_budget.h"

namespace {

// Upper bounds in the units the user types: ohms, grams, millimetres and litres.
constexpr double kMaxSeriesOhms = 1e6;
constexpr double kMaxGrams = 10000.0;
constexpr double kMaxDiameterMm = 2000.0;
constexpr double kMaxLitres = 10000.0;
// Tolerances taken when none is stated: a scale read to 0.1 g, a ruler to 1 mm, a box
// measured to 1 %.
constexpr double kDefaultMassSigmaGrams = 0.1;
constexpr double kDefaultDiameterSigmaMm = 1.0;
constexpr double kDefaultBoxSigmaShare = 0.01;

// Reads the option through NumberOption, with its fallback and range check, then refuses any
// fractional value. For example, "--per-octave 12.5" fails, and the message quotes the raw text.
double WholeNumberOption(const CommandLine& line, const std::string& name, double fallback,
                         double low, double high, const std::string& expected) {
    const double value = NumberOption(line, name, fallback, low, high, expected);
    if (value != std::floor(value)) {
        throw UsageError("--" + name + " must be " + expected + ", not '" + line.Value(name) + "'");
    }
    return value;
}

}  // namespace

// Only registers the options; ResolveSweepPlan reads and checks them.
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
    // The plan's own defaults are the fallbacks for every option that is not given.
    SweepPlan plan;
    // Here from and to only have to be numbers, because their limits depend on the rate;
    // ValidateSweepPlan judges them once the whole plan is known.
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
        // --fast replaces the whole timing with FastSweepTiming.
        plan.timing = FastSweepTiming();
    }
    const SweepPlanResult result = ValidateSweepPlan(plan);
    if (result != SweepPlanResult::Ok) {
        // For a frequency out of range, the message adds the allowed span at the chosen rate,
        // whose top is SWEEP_MAX_FRACTION_OF_RATE times the rate. snprintf cuts the text short
        // rather than writing past the 96 bytes.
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
    line.AddValueOption("rserial-tolerance", "PCT",
                        "R serial's tolerance in percent, 0 to 50 (default 1); it counts in "
                        "each point's stated uncertainty without a load sweep.");
    line.AddValueOption("load-tolerance", "PCT",
                        "The known resistor's tolerance in percent, 0 to 50 (default 0.1); it "
                        "counts in each point's stated uncertainty with a load sweep.");
}

void ResolveSweepCircuit(const CommandLine& line, SweepRunSetup& setup) {
    // The stored R serial is the fallback, so the settings are loaded even when --rserial is
    // given.
    const StoredParameters stored = LoadStoredParameters();
    setup.seriesResistance =
        NumberOption(line, "rserial", stored.values.seriesResistance, 0.001, kMaxSeriesOhms,
                     "a resistance in ohms above 0 and up to 1000000");
    // Rejects anything not above zero, including NaN, because the comparison is false for it.
    if (!(setup.seriesResistance > 0.0)) {
        throw UsageError("--rserial must be above 0 ohm");
    }
    setup.reverse = line.IsSet("reverse");
    // Stays 0 when --load-ohm is absent; a given value must lie between 0.001 and 1000000 ohms.
    setup.loadOhms = NumberOption(line, "load-ohm", 0.0, 0.001, kMaxSeriesOhms,
                                  "a resistance in ohms above 0 and up to 1000000");
    // Tolerances are typed in percent and kept as fractions, so --rserial-tolerance 2 gives 0.02.
    // The defaults are scaled up to percent first, so they come back unchanged after the division.
    constexpr double kPercent = 100.0;
    setup.seriesTolerance =
        NumberOption(line, "rserial-tolerance", kDefaultSeriesTolerance * kPercent, 0.0,
                     kMaxTolerance * kPercent, "a percentage from 0 to 50") /
        kPercent;
    setup.loadTolerance = NumberOption(line, "load-tolerance", kDefaultLoadTolerance * kPercent,
                                       0.0, kMaxTolerance * kPercent, "a percentage from 0 to 50") /
                          kPercent;
}

void AddSweepOutputOptions(CommandLine& line) {
    line.AddValueOption("format", FormatNames(DataKind::SweepCurve, "|"),
                        "Output format (default text); zma is frequency, |Z| and phase per line.");
    line.AddValueOption("plot", "FILE.png|FILE.svg",
                        "Also draw |Z| and phase against frequency into a PNG or SVG file.");
    line.AddFlag("speaker", "Fit a loudspeaker driver: Re, fs, Qms, Qes, Qts and Le.");
    line.AddValueOption("added-mass", "GRAMS",
                        "With --speaker: the mass fixed to the cone for the second sweep; adds "
                        "Mms, Cms and BL.");
    line.AddValueOption("diameter", "MM",
                        "With --added-mass or --box-litres: the cone's effective diameter; adds "
                        "Sd and Vas.");
    line.AddValueOption("coil", "plain|lr2|wright|leach|auto",
                        "With --speaker: the voice coil's model: j w Le; Le + L2 with R2 "
                        "across it; Krm w^Erm + j Kxm w^Exm; K (j w)^n; or auto (default), "
                        "the one the Bayesian information criterion prefers.");
    line.AddValueOption("re-dc", "OHMS",
                        "With --speaker: Re as a DC ohmmeter read it, held in the fit.");
    line.AddValueOption("added-mass2", "GRAMS",
                        "With --added-mass: a second, different mass for a third sweep; Vas "
                        "from the line through the three resonances.");
    line.AddValueOption("box-litres", "LITRES",
                        "With --speaker and --diameter: a sweep of the driver in a sealed box "
                        "of this net volume; Vas from fc and Qec.");
    line.AddValueOption("mass-tolerance", "GRAMS",
                        "Standard deviation of each added mass (default 0.1).");
    line.AddValueOption("diameter-tolerance", "MM",
                        "Standard deviation of the cone's diameter (default 1).");
    line.AddValueOption("box-tolerance", "LITRES",
                        "Standard deviation of the box volume (default 1 % of it).");
    line.AddValueOption("parameters", "FILE.json|FILE.txt",
                        "With --speaker: also write the driver's parameters, each with its "
                        "unit and standard deviation, to a JSON file or a plain text sheet.");
    line.AddFlag("verbose", "Print each point's uncertainty budget as well (each term, k = 1).");
}

// True only when a speaker fit is asked for and a second mass is set; addedMass2 stays 0 without
// --added-mass2.
bool WantsSecondMassSweep(const SweepOutput& output) {
    return output.compute.fitSpeaker && output.compute.addedMass2 > 0.0;
}

// True only with --speaker and a box volume; boxVolume stays 0 without --box-litres.
bool WantsBoxSweep(const SweepOutput& output) {
    return output.compute.fitSpeaker && output.compute.boxVolume > 0.0;
}

SweepOutput ResolveSweepOutput(const CommandLine& line) {
    SweepOutput output;
    // Without --format, the output keeps SweepOutput's default format.
    if (line.IsSet("format")) {
        const std::string format = line.Value("format");
        output.format = ResolveFormat(format, DataKind::SweepCurve).id;
    }
    output.plotPath = line.Value("plot");
    if (line.IsSet("plot")) {
        const std::string& p = output.plotPath;
        // The suffix test is case-sensitive and accepts only the all-lower and all-upper forms, so
        // "plot.Png" is refused. The name must also be longer than the suffix, so ".png" alone
        // fails.
        const auto endsWith = [&p](const char* suffix) {
            const std::string s(suffix);
            return p.size() > s.size() && p.compare(p.size() - s.size(), s.size(), s) == 0;
        };
        if (!endsWith(".png") && !endsWith(".svg") && !endsWith(".PNG") && !endsWith(".SVG")) {
            throw UsageError("--plot needs a file name ending in .png or .svg, not '" + p + "'");
        }
    }
    output.compute.fitSpeaker = line.IsSet("speaker");
    // Grams become kilograms: --added-mass 25 gives 0.025. When the option is unset, the value is
    // 0.
    output.compute.addedMass = NumberOption(line, "added-mass", 0.0, 0.001, kMaxGrams,
                                            "a mass in grams above 0 and up to 10000") /
                               1000.0;
    // Millimetres become metres: --diameter 200 gives 0.2.
    output.compute.diameter = NumberOption(line, "diameter", 0.0, 1.0, kMaxDiameterMm,
                                           "a diameter in millimetres from 1 to 2000") /
                              1000.0;
    // Values are read and range-checked before the combination rules, so a bad number is reported
    // before a missing --speaker.
    if ((line.IsSet("added-mass") || line.IsSet("diameter")) && !output.compute.fitSpeaker) {
        throw UsageError("--added-mass and --diameter go with --speaker");
    }
    SweepComputeOptions& c = output.compute;
    const bool speakerOnly = line.IsSet("coil") || line.IsSet("re-dc") ||
                             line.IsSet("added-mass2") || line.IsSet("box-litres") ||
                             line.IsSet("parameters");
    if (speakerOnly && !c.fitSpeaker) {
        throw UsageError(
            "--coil, --re-dc, --added-mass2, --box-litres and --parameters go with --speaker");
    }
    // Vas needs either a sweep with added mass or a box sweep, so a diameter alone has no use.
    if (line.IsSet("diameter") && !line.IsSet("added-mass") && !line.IsSet("box-litres")) {
        throw UsageError(
            "--diameter needs --added-mass or --box-litres (Vas comes from their sweeps)");
    }
    if (line.IsSet("coil")) {
        const std::string coil = line.Value("coil");
        // "auto" sets autoCoil and leaves c.fit.coil as it was. Without --coil, both keep their
        // defaults.
        c.fit.autoCoil = coil == "auto";
        if (!c.fit.autoCoil && !ParseCoilModel(coil, c.fit.coil)) {
            throw UsageError("--coil must be plain, lr2, wright, leach or auto, not '" + coil +
                             "'");
        }
    }
    // Stays 0 when --re-dc is absent.
    c.fit.fixedRe = NumberOption(line, "re-dc", 0.0, 0.001, kMaxSeriesOhms,
                                 "a resistance in ohms above 0 and up to 1000000");
    c.addedMass2 = NumberOption(line, "added-mass2", 0.0, 0.001, kMaxGrams,
                                "a mass in grams above 0 and up to 10000") /
                   1000.0;
    // This check runs before the ratio test, so addedMass is above zero whenever that division
    // runs.
    if (line.IsSet("added-mass2") && !line.IsSet("added-mass")) {
        throw UsageError("--added-mass2 needs --added-mass (two masses, two extra sweeps)");
    }
    // With 20 g and 21 g, 0.021 / 0.020 − 1 = 0.05, which is below 0.1, so the pair is refused; 20
    // g and 23 g gives 0.15 and passes.
    if (c.addedMass2 > 0.0 && std::abs(c.addedMass2 / c.addedMass - 1.0) < 0.1) {
        throw UsageError("--added-mass2 must differ from --added-mass by at least 10 %");
    }
    // Litres become cubic metres: --box-litres 50 gives 0.05.
    c.boxVolume = NumberOption(line, "box-litres", 0.0, 0.01, kMaxLitres,
                               "a volume in litres from 0.01 to 10000") /
                  1000.0;
    if (line.IsSet("box-litres") && !line.IsSet("diameter")) {
        throw UsageError("--box-litres needs --diameter (Vas from the box needs Sd)");
    }
    // Each standard deviation is converted like the quantity it belongs to, and 0 is allowed.
    c.massSigma = NumberOption(line, "mass-tolerance", kDefaultMassSigmaGrams, 0.0, kMaxGrams,
                               "a mass in grams from 0 to 10000") /
                  1000.0;
    c.diameterSigma = NumberOption(line, "diameter-tolerance", kDefaultDiameterSigmaMm, 0.0,
                                   kMaxDiameterMm, "a length in millimetres from 0 to 2000") /
                      1000.0;
    // The default is 1 % of the box in litres, so it must follow the box volume. A 50 L box gives
    // 0.05 m³ and a default of 0.5 L, stored as 0.0005. With no box, the default is 0.
    c.boxSigma = NumberOption(line, "box-tolerance", kDefaultBoxSigmaShare * c.boxVolume * 1e3, 0.0,
                              kMaxLitres, "a volume in litres from 0 to 10000") /
                 1000.0;
    output.verbose = line.IsSet("verbose");
    output.parametersPath = line.Value("parameters");
    if (line.IsSet("parameters")) {
        const std::string& p = output.parametersPath;
        const auto endsWith = [&p](const char* suffix) {
            const std::string s(suffix);
            return p.size() > s.size() && p.compare(p.size() - s.size(), s.size(), s) == 0;
        };
        // Only lower-case suffixes pass here, unlike --plot.
        if (!endsWith(".json") && !endsWith(".txt")) {
            throw UsageError("--parameters needs a file name ending in .json or .txt, not '" + p +
                             "'");
        }
    }
    return output;
}

// Removes every "--sweep" and "-sweep" wherever it stands and keeps the other arguments in order.
// rest is cleared first, so whatever it held is lost. For example, {"--sweep", "a", "-sweep"}
// leaves rest as {"a"} and returns true.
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
