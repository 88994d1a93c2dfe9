/*
 * Runs a whole measurement on a modelled sound card and circuit instead of hardware. RunSimulate
 * parses the command line and resolves the device, the stored and given parameters, the run
 * options and the card's imperfections, then takes one of two paths. For the two-tone methods,
 * SimulateTwoTone feeds a TwoToneBench block by block through the stages from ModelledStagesFor
 * and prints the readings beside the series-equivalent true values. For the vector method,
 * ResolveVectorRun builds the setup and SimulateVector runs it. Every UsageError thrown here comes
 * before any block is played.
 */
#include "cli/simulate_command.h"

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <numbers>
#include <utility>
#include <vector>

#include "cli/cli_error.h"
#include "cli/command_line.h"
#include "cli/engine_session.h"
#include "cli/measurement_options.h"
#include "cli/modelled_stages.h"
#include "cli/recording_check.h"
#include "cli/simulate_vector.h"
#include "cli/stored_settings.h"
#include "cli/stream_format.h"
#include "cli/vector_method.h"
#include "cli/wav_file.h"
#include "cli/wav_set.h"
#include "engine/safe_convert.h"
#include "sim/card_imperfections.h"
#include "sim/device_under_test.h"
#include "sim/virtual_sound_card.h"
#include "writers/reading_format.h"

namespace {

// This is the device simulated when --device is not given; it is parsed like any --device value.
constexpr const char* kDefaultDevice = "R=5 L=10m";
// These bound --latency and --phase-delay and set the range of --input-ohm and --output-ohm (the
// output may also be 0), matching the ranges their error messages state.
constexpr double kMaxLatencyFrames = 44100.0;
constexpr double kMaxPhaseDelayFrames = 100.0;
constexpr double kMinCardOhm = 1.0;
constexpr double kMaxCardOhm = 1e9;

// %g keeps at most six significant digits and drops trailing zeros, so 1000 prints as "1000" and
// 1e9 as "1e+09" in descriptions and messages.
std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// --realistic picks the starting card. Each single-fault option then replaces one field of it,
// falling back to that field's current value when not given.
CardImperfections ResolveImperfections(const CommandLine& line) {
    CardImperfections card =
        line.IsSet("realistic") ? CardImperfections::Realistic() : CardImperfections{};
    card.gainMismatchDb = NumberOption(line, "gain-mismatch", card.gainMismatchDb, -20.0, 20.0,
                                       "a number of decibels from -20 to 20");
    card.crosstalkDb = NumberOption(line, "crosstalk", card.crosstalkDb, -200.0, 0.0,
                                    "a number of decibels from -200 to 0");
    card.noiseDbfs =
        NumberOption(line, "noise", card.noiseDbfs, -200.0, 0.0, "a level in dBFS from -200 to 0");
    card.rightDelayFrames =
        NumberOption(line, "phase-delay", card.rightDelayFrames, -kMaxPhaseDelayFrames,
                     kMaxPhaseDelayFrames, "a number of frames from -100 to 100");
    // One value sets both inputs; its fallback is the right input's current resistance.
    const double inputOhm = NumberOption(line, "input-ohm", card.rightInputOhm, kMinCardOhm,
                                         kMaxCardOhm, "a number of ohms from 1 to 1e9");
    card.leftInputOhm = card.rightInputOhm = inputOhm;
    card.outputOhm = NumberOption(line, "output-ohm", card.outputOhm, 0.0, kMaxCardOhm,
                                  "a number of ohms from 0 to 1e9");
    // Latency falls back to 0 rather than to the chosen card's value. NumberOption checks only the
    // range, so "2.5" passes it and is rejected below as not whole.
    const double latency = NumberOption(line, "latency", 0.0, 0.0, kMaxLatencyFrames,
                                        "a whole number of frames from 0 to 44100");
    if (latency != std::floor(latency)) {
        throw UsageError("--latency must be a whole number of frames from 0 to 44100, not '" +
                         line.Value("latency") + "'");
    }
    card.latencyFrames = SaturatingTruncate(latency);
    return card;
}

// The device as the meter sees it at the first frequency: series resistance and the
// inductance or capacitance that gives its reactance. Open leads have none.
TrueValues SeriesEquivalent(const DeviceUnderTest& device, double firstFrequency) {
    TrueValues truth;
    // Open leads leave every true value unset, so the summary prints "-", an empty field or null
    // for each.
    if (device.kind == DeviceUnderTest::Kind::Open) {
        return truth;
    }
    // At most one of L and C is nonzero, chosen by the sign of the reactance. R=5 L=10m at 100 Hz:
    // omega is 628.3 and z is 5 + j6.283, so L = 6.283 / 628.3 * 1e3 = 10 mH and C = 0. C=10uF
    // gives a reactance of -159.2, so C = -1 / (628.3 * -159.2) * 1e6 = 10 uF.
    const double omega = 2.0 * std::numbers::pi * firstFrequency;
    const std::complex<double> z = device.Impedance(omega);
    truth.resistance = z.real();
    truth.inductance = z.imag() > 0.0 ? z.imag() / omega * 1e3 : 0.0;
    truth.capacitance = z.imag() < 0.0 ? -1.0 / (omega * z.imag()) * 1e6 : 0.0;
    return truth;
}

std::string Describe(const DeviceUnderTest& device, const MeasurementParameters& p,
                     const RunOptions& run, const CardImperfections& card,
                     const std::string& vectorRun) {
    // The method reads "vector" followed by `vectorRun`, or else "1" or "2" from run.method.
    std::string text =
        "Device " + device.Describe() + ", R serial " + Number(p.seriesResistance) +
        " ohm, tones " + Number(p.firstFrequency) + " Hz and " + Number(p.secondFrequency) +
        " Hz, method " +
        (run.vector ? "vector" + vectorRun : (run.method == MODE_MEASURE_1 ? "1" : "2"));
    std::string faults;
    const auto add = [&faults](const std::string& fault) {
        faults += (faults.empty() ? "" : ", ") + fault;
    };
    // Only imperfections that differ from an ideal card are listed: a non-zero gain mismatch,
    // latency, phase delay or output resistance; a finite crosstalk, noise or input resistance;
    // and 16-bit values. With none of these, the text ends after the method.
    if (card.gainMismatchDb != 0.0) {
        add("gain mismatch " + Number(card.gainMismatchDb) + " dB");
    }
    if (std::isfinite(card.crosstalkDb)) {
        add("crosstalk " + Number(card.crosstalkDb) + " dB");
    }
    if (std::isfinite(card.noiseDbfs)) {
        add("noise " + Number(card.noiseDbfs) + " dBFS");
    }
    if (card.latencyFrames != 0) {
        add("latency " + std::to_string(card.latencyFrames) + " frames");
    }
    if (card.rightDelayFrames != 0.0) {
        add("phase delay " + Number(card.rightDelayFrames) + " frames");
    }
    if (std::isfinite(card.rightInputOhm)) {
        add("inputs " + Number(card.rightInputOhm) + " ohm");
    }
    if (card.outputOhm != 0.0) {
        add("output " + Number(card.outputOhm) + " ohm");
    }
    if (card.quantize) {
        add("16-bit");
    }
    return text + (faults.empty() ? "" : "; card: " + faults);
}

constexpr const char* kSimulateUsage = "simulate [options]";
constexpr const char* kSimulateSummary =
    "Makes the whole run on a modelled sound card and circuit, without hardware: the "
    "leads open in \"Calibrating open\", shorted in \"Calibrating short\", then holding the "
    "device in the measuring mode, each for the given number of blocks. Prints the reading "
    "beside the modelled true values (the device as series R and L or C at the first "
    "frequency) with the error in percent. With --method vector the reading is the "
    "complex impedance at each tone (the mean of the last steady blocks of the device "
    "stage, as in analyze), beside the device's true impedance; --save-wav then also "
    "writes DIR/load.wav for a load step.";

// simulate's examples.
void AddSimulateExamples(CommandLine& line) {
    line.AddExample("simulate --device \"R=5 L=10m\"", "A 5 ohm, 10 mH coil on the modelled card.");
    line.AddExample("simulate --device \"parallel R=1k C=100n\" --method vector --realistic",
                    "A parallel RC on a realistic card, measured by the vector method.");
    line.AddExample(
        "simulate --sweep --device \"speaker Re=6 Le=0.5m fs=50 Qms=5 Qes=0.5\" --speaker",
        "A loudspeaker swept and fitted (see simulate --sweep --help).");
}

// simulate's options.
void DeclareSimulateOptions(CommandLine& line) {
    line.AddValueOption("device", "SPEC",
                        "The device: \"open\", \"short\", or R=, L=, C= values with an optional "
                        "p n u m k M and unit, such as \"R=5 L=10m\", \"R=2 C=10uF\", "
                        "\"R=330\"; the word \"parallel\" makes a parallel pair (default "
                        "\"R=5 L=10m\"). A loudspeaker is \"speaker\" with Re=, fs=, Qms=, Qes= "
                        "and optionally Le=, Mms=, Sd= or diameter=, such as \"speaker Re=6 "
                        "Le=0.5m fs=50 Qms=5 Qes=0.5 Mms=12g\".");
    line.AddValueOption("gain-mismatch", "DB", "Right input gain relative to the left, in dB.");
    line.AddValueOption("crosstalk", "DB", "Drive leaking into the sense input, in dB.");
    line.AddValueOption("noise", "DBFS", "White noise on each input, RMS in dB full scale.");
    line.AddValueOption("latency", "FRAMES", "Frames between playing and capturing.");
    line.AddFlag("realistic",
                 "A card as found on a desk: 0.2 dB gain and 1.3 frames phase mismatch, -70 dB "
                 "crosstalk, -85 dBFS noise, 20 kohm inputs, 100 ohm line output, 16-bit "
                 "values; the options above and below change single faults of it.");
    line.AddValueOption("phase-delay", "FRAMES",
                        "The right input samples this many frames (fractions too) after the "
                        "left; negative delays the left.");
    line.AddValueOption("input-ohm", "OHMS", "Input resistance of each input, in ohms.");
    line.AddValueOption("output-ohm", "OHMS", "Output resistance of the line output, in ohms.");
    AddLoadOhmOption(line,
                     "With --method vector, a load step between the shorted leads and the "
                     "device: a resistor of OHMS in the leads, which corrects R serial for the "
                     "card's input loading.");
    line.AddValueOption("rate", "HZ",
                        "With --method vector, the card's sample rate, 8000 to 192000 (default "
                        "44100).");
    line.AddValueOption("wav-format", "16|24|32|float",
                        "With --method vector, the samples --save-wav writes (default 16).");
    line.AddValueOption("save-wav", "DIR",
                        "Also write what the inputs captured in each stage to DIR/open.wav, "
                        "DIR/short.wav and DIR/device.wav, for `qx-cli analyze`.");
    // With `full` set, the parameter options include --rserial, --reverse and --no-reverse besides
    // --f1 and --f2.
    AddParameterOptions(line, true);
    // simulate offers --blocks and --per-block on top of the common run options.
    AddRunOptions(line, {.blocks = true, .perBlock = true});
}

// The device of --device, or the default one; throws UsageError. Main thread.
DeviceUnderTest ResolveDevice(const CommandLine& line) {
    DeviceUnderTest device;
    std::string error;
    // The error repeats the spec, so the user sees which text failed to parse.
    const std::string spec = line.IsSet("device") ? line.Value("device") : kDefaultDevice;
    if (!ParseDeviceSpec(spec, device, error)) {
        throw UsageError("--device '" + spec + "': " + error);
    }
    return device;
}

// The vector method's run as the command line asks for it; throws UsageError. Main thread.
SimulatedVectorRun ResolveVectorRun(const CommandLine& line, const DeviceUnderTest& device,
                                    const MeasurementParameters& p, const RunOptions& run,
                                    const CardImperfections& imperfections) {
    SimulatedVectorRun setup;
    setup.device = device;
    setup.parameters = p;
    setup.run = run;
    setup.card = imperfections;
    setup.loadOhm = ResolveLoadOhm(line);
    // A positive load is written out as an "R=" spec and parsed, so a load that the device parser
    // rejects ends as a UsageError naming --load-ohm.
    if (setup.loadOhm > 0.0) {
        DeviceUnderTest load;
        std::string error;
        if (!ParseDeviceSpec("R=" + Number(setup.loadOhm), load, error)) {
            throw UsageError("--load-ohm '" + line.Value("load-ohm") + "': " + error);
        }
    }
    const double rate =
        NumberOption(line, "rate", STREAM_SAMPLE_RATE, VECTOR_MIN_SAMPLE_RATE,
                     VECTOR_MAX_SAMPLE_RATE, "a whole number of hertz from 8000 to 192000");
    // NumberOption accepts fractions within the range, so a rate such as 44100.5 is rejected here.
    if (rate != std::floor(rate)) {
        throw UsageError("--rate must be a whole number of hertz from 8000 to 192000, not '" +
                         line.Value("rate") + "'");
    }
    setup.sampleRate = SaturatingTruncate(rate);
    if (line.IsSet("wav-format") && !ParseWavSamples(line.Value("wav-format"), setup.saveSamples)) {
        throw UsageError("--wav-format must be 16, 24, 32 or float, not '" +
                         line.Value("wav-format") + "'");
    }
    if (line.IsSet("save-wav")) {
        setup.saveDir = line.Value("save-wav");
    }
    // Only a non-default load or rate is added after the method in the description: a load of 1000
    // ohm at 48000 Hz makes it "method vector, load 1000 ohm, 48000 Hz".
    std::string vectorRun;
    if (setup.loadOhm > 0.0) {
        vectorRun += ", load " + Number(setup.loadOhm) + " ohm";
    }
    if (setup.sampleRate != STREAM_SAMPLE_RATE) {
        vectorRun += ", " + std::to_string(setup.sampleRate) + " Hz";
    }
    setup.description = Describe(device, p, run, imperfections, vectorRun);
    return setup;
}

// The modelled card and the offline run of the two-tone methods, block by block.
struct TwoToneBench {
    // Members are built in declaration order, so card and session exist before the body runs. The
    // session starts offline in the open calibration mode with the given parameters, and only then
    // knows the block size that sets the buffers.
    TwoToneBench(const MeasurementParameters& p, const CardImperfections& imperfections)
        : card(p.seriesResistance, STREAM_SAMPLE_RATE, imperfections),
          reverseInput(p.reverseInput) {
        session.StartOffline(MODE_CAL_OPEN, p);
        // resize fills `played` with zeros, and that is what the card plays until the generator
        // first writes to it.
        played.resize(static_cast<std::size_t>(session.BlockSampleCount()));
        captured.resize(played.size());
    }

    // Plays the next block through the card and leaves what the inputs captured in `captured`.
    void PlayBlock() {
        const std::size_t frames = static_cast<std::size_t>(session.BlockFrames());
        // The stream's output ring goes out once before the generator first fills it: the
        // first OUTPUT_RING_BLOCKS blocks played are silence.
        if (blocksPlayed++ >= OUTPUT_RING_BLOCKS) {
            session.GenerateBlock(played.data());
        }
        // `played` and `captured` hold interleaved left and right samples, as the swap below
        // indexes them.
        card.Process(played.data(), captured.data(), frames);
        if (reverseInput != 0) {
            // The leads go to the swapped inputs, and the meter is told so.
            for (std::size_t n = 0; n < frames; ++n) {
                std::swap(captured[2 * n], captured[2 * n + 1]);
            }
        }
    }

    VirtualSoundCard card;
    int reverseInput = 0;
    EngineSession session;
    std::vector<std::int16_t> played, captured;
    int blocksPlayed = 0;
};

// The two-tone methods on the modelled card: open, short and the device, each for the run's
// blocks, printed beside the device's true values. Main thread.
int SimulateTwoTone(const CommandLine& line, const DeviceUnderTest& device,
                    const StoredParameters& stored, const MeasurementParameters& p,
                    const RunOptions& run, const CardImperfections& imperfections, CommandIo& io) {
    // The stage list and each stage's entry both come from `options`, so EnterMeterStage below
    // walks the same stages in the same order as ModelledStagesFor.
    const MeterStageOptions options{.method = run.method};
    const std::vector<ModelledStage> stages = ModelledStagesFor(options, device);
    std::unique_ptr<WavSet> recordings;
    if (line.IsSet("save-wav")) {
        // One file per stage, in the folder given (made if missing).
        recordings = std::make_unique<WavSet>(line.Value("save-wav"));
        // Files are added in stage order, so file s of the set belongs to stage s.
        for (const ModelledStage& stage : stages) {
            recordings->Add(stage.file, STREAM_SAMPLE_RATE);
        }
    }
    // Warnings about stored parameters go out before the run starts.
    WarnAboutStoredParameters(stored, line, true, io.err);

    TwoToneBench bench(p, imperfections);
    ReadingPrinter printer(io.out, io.err, run.format, run.perBlock);
    RunSummary summary;
    std::vector<RecordingCheck> checks;
    const std::size_t frames = static_cast<std::size_t>(bench.session.BlockFrames());
    for (std::size_t s = 0; s < stages.size(); ++s) {
        const MeasureMode mode = MeterStageMode(stages[s].stage, run.method);
        // There is one check per stage, in stage order, so checks[s] belongs to stages[s]; each is
        // named by its stage's source phrase.
        checks.emplace_back(stages[s].source, mode, p.reverseInput);
        // The leads are switched before the stage is entered, so every block of the stage, the
        // first included, is captured with the new device.
        bench.card.SetDevice(stages[s].leads);
        EnterMeterStage(bench.session.Run(), stages[s].stage, options);
        for (int i = 0; i < run.blocksPerStage; ++i) {
            bench.PlayBlock();
            checks[s].Add(bench.captured.data(), frames);
            if (recordings) {
                (*recordings)[s].Write(bench.captured.data(), frames);
            }
            // Block numbers run on across stages from 1, each one past the blocks already recorded
            // in the summary.
            const BlockReading reading{mode, summary.blocks + 1,
                                       bench.session.AnalyseBlock(bench.captured.data())};
            RecordBlock(summary, reading);
            printer.Block(reading);
        }
    }
    if (recordings) {
        recordings->Close();
    }
    // The truth is the series equivalent at the first tone, described with the same text as the
    // vector path but without a vector suffix.
    TrueValues truth = SeriesEquivalent(device, p.firstFrequency);
    truth.description = Describe(device, p, run, imperfections, "");
    printer.Summary(summary, truth);
    // Channel warnings follow the summary, one per stage with a problem, and leave the exit status
    // at 0.
    for (const RecordingCheck& check : checks) {
        const std::string problem = check.Problem();
        if (!problem.empty()) {
            io.err << "qx-cli: warning: " << problem << std::endl;
        }
    }
    return 0;
}

}  // namespace

int RunSimulate(const std::vector<std::string>& args, CommandIo& io) {
    CommandLine line(kSimulateUsage, kSimulateSummary);
    AddSimulateExamples(line);
    DeclareSimulateOptions(line);
    // A false Parse ends the command with status 0 without running anything.
    if (!line.Parse(args, io.out)) {
        return 0;
    }
    if (!line.Positional().empty()) {
        throw UsageError("simulate takes no file, but got '" + line.Positional().front() + "'");
    }
    const DeviceUnderTest device = ResolveDevice(line);
    const StoredParameters stored = LoadStoredParameters();
    const MeasurementParameters p = ResolveParameters(line, stored.values, true);
    const RunOptions run = ResolveRunOptions(line);
    // The method checks come after the parameters and run options are resolved, since both depend
    // on them. --load-ohm, --rate and --wav-format are refused with the two-tone methods.
    CheckMethodFits(run, p);
    CheckVectorOnly(line, run, {"load-ohm", "rate", "wav-format"});
    const CardImperfections imperfections = ResolveImperfections(line);
    // The two-tone path warns about stored parameters itself, after preparing its WAV files. The
    // vector path warns below, once ResolveVectorRun has thrown any usage error.
    if (!run.vector) {
        return SimulateTwoTone(line, device, stored, p, run, imperfections, io);
    }
    const SimulatedVectorRun setup = ResolveVectorRun(line, device, p, run, imperfections);
    WarnAboutStoredParameters(stored, line, true, io.err);
    return SimulateVector(setup, io);
}
