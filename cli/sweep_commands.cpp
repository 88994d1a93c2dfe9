/*
 * Implements the sweep commands: generate --sweep, analyze --sweep, simulate --sweep, sweep and
 * calibrate --sweep. Each command parses its CommandLine and resolves the plan, the circuit and
 * the output into a SweepRunSetup, then builds a SweepRun. It feeds the run the stages listed by
 * SweepStagesFor, taken from WAV recordings, from a modelled VirtualSoundCard, or live through
 * CDuplexAudio. With --calibration, kept standards from a file replace the open, short and load
 * stages, and the run must receive them before the remaining stages. FinishSweep then prints the
 * result. Misused options throw UsageError; unreadable files and failed audio throw InputError.
 */
#include "cli/sweep_commands.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <utility>

#include "audio/duplex_audio.h"
#include "audio/portaudio_wave_system.h"
#include "cli/cli_error.h"
#include "cli/command_line.h"
#include "cli/measurement_options.h"
#include "cli/message_collector.h"
#include "cli/sweep_calibration.h"
#include "cli/sweep_options.h"
#include "cli/sweep_output.h"
#include "cli/sweep_recordings.h"
#include "cli/wav_file.h"
#include "engine/impedance_file.h"
#include "engine/sweep_stimulus.h"
#include "run/sweep_run.h"
#include "run/sweep_stages.h"
#include "sim/card_imperfections.h"
#include "sim/device_under_test.h"
#include "sim/virtual_sound_card.h"

namespace {

// Time between polls of a live stage while it is still recording.
constexpr auto kPollInterval = std::chrono::milliseconds(20);
// The progress bar's length in characters.
constexpr int kProgressWidth = 40;

// Formats with %g, so 10000 gives "10000 Hz" and 31.5 gives "31.5 Hz".
std::string Hz(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g Hz", value);
    return text;
}

// For example "dut.wav, 20 Hz to 20000 Hz", used as the heading that FinishSweep receives.
std::string Title(const SweepPlan& plan, const std::string& what) {
    return what + ", " + Hz(plan.from) + " to " + Hz(plan.to);
}

// Whether the mass sweep is part of the run, checked against --mass-sweep where it applies.
bool WantsMassSweep(const SweepOutput& output) {
    // An added mass of zero means no mass sweep. CheckRecordingOptions and ResolveModelledLeads
    // both rely on this same test.
    return output.compute.addedMass > 0.0;
}

// Tells the user what to do, and unless told not to, waits for Enter.
void Prompt(CommandIo& io, const std::string& text, bool wait) {
    // std::endl flushes, so the instruction is shown before the program blocks reading standard
    // input.
    io.err << text << (wait ? " Press Enter when ready." : "") << std::endl;
    if (!wait) {
        return;
    }
    std::string line;
    // If standard input ends, the command stops instead of sweeping wiring the user never
    // confirmed.
    if (!std::getline(io.in, line)) {
        throw InputError(
            "standard input ended before Enter (use --no-prompt to sweep without waiting)");
    }
}

// Redraws the progress bar on a terminal; elsewhere (a file, a pipe) the stage's heading line
// is all.
void DrawProgress(const CommandIo& io, double fraction, const char* stage) {
    // The bar relies on \r to overwrite itself, which only works on a terminal.
    if (!io.errIsTerminal) {
        return;
    }
    std::ostream& err = io.err;
    // The number of '#' characters is rounded: a fraction of 0.537 gives 21.98, so 21 characters.
    // resize then pads the rest of the 40 with '.'. The percentage rounds the same way, 53.7 + 0.5
    // giving 54.
    const int filled = static_cast<int>(fraction * kProgressWidth + 0.5);
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.resize(kProgressWidth, '.');
    char text[160];
    // \r moves back to the start of the line, so each call draws over the previous bar.
    std::snprintf(text, sizeof text, "\r[%s] %3d %% %s", bar.c_str(),
                  static_cast<int>(fraction * 100.0 + 0.5), stage);
    err << text << std::flush;
}

// Whether the refining `stage` can sweep its base's resonance again finely: false, with a
// warning, when the base's sweep gives nothing to centre it on (the fit then takes that sweep's
// own points). Main thread.
bool ResonanceToSweep(SweepRun& run, SweepStage stage, CommandIo& io) {
    // PlanResonance plans the refining sweep from its base stage's curve. Any result other than Ok
    // means there is no resonance to centre the sweep on.
    const SweepRunResult planned = run.PlanResonance(stage);
    if (planned == SweepRunResult::Ok) {
        return true;
    }
    // This is only a warning: the stage is skipped and the sweep goes on.
    io.err << "qx-cli: warning: not sweeping " << SweepStageName(stage) << ": "
           << run.ErrorText(planned) << std::endl;
    return false;
}

}  // namespace

// Writes the stimulus as a stereo WAV file. Parse returning false means nothing is left to do,
// such as after printing help, and that still counts as success.
int RunGenerateSweep(const std::vector<std::string>& args, CommandIo& io) {
    CommandLine line("generate --sweep [options] OUT.wav",
                     "Writes the sweep's stimulus (a marker, then one sine per frequency; "
                     "16-bit stereo, the same on both channels), to play while another program "
                     "records both inputs for `qx-cli analyze --sweep` with the same plan.");
    line.AddExample("generate --sweep --from 100 --to 10k --per-octave 6 stimulus.wav",
                    "A sweep from 100 Hz to 10 kHz, 6 points per octave.");
    AddSweepPlanOptions(line);
    line.AddPositional("OUT.wav", "The WAV file to write; replaced once the new one is whole.");
    if (!line.Parse(args, io.out)) {
        return 0;
    }
    const std::vector<std::string> files = line.Positional();
    if (files.size() != 1) {
        throw UsageError("generate --sweep needs exactly one output file");
    }
    const SweepPlan plan = ResolveSweepPlan(line);
    const std::vector<std::int16_t> mono = GenerateSweepStimulus16(plan);
    // The mono stimulus is copied to both channels, interleaved left then right for each frame.
    std::vector<std::int16_t> stereo(mono.size() * 2);
    for (std::size_t i = 0; i < mono.size(); ++i) {
        stereo[2 * i] = mono[i];
        stereo[2 * i + 1] = mono[i];
    }
    const int rate = static_cast<int>(plan.sampleRate);
    WavWriter writer(files[0], rate);
    // The count passed is in frames, one per mono sample, not in int16 values.
    writer.Write(stereo.data(), mono.size());
    // The file is closed explicitly so the WAV file is complete before the summary claims it was
    // written.
    writer.Close();
    char summary[192];
    // The duration is samples divided by the rate: 441000 samples at 44100 Hz prints "10.000 s".
    std::snprintf(summary, sizeof summary,
                  ": %.3f s sweep of %zu frequencies from %g Hz to %g Hz, 16-bit stereo at %d "
                  "Hz.\n",
                  static_cast<double>(mono.size()) / plan.sampleRate, SweepFrequencies(plan).size(),
                  plan.from, plan.to, rate);
    // With the file on standard output, the summary goes beside it.
    (files[0] == "-" ? io.err : io.out) << "Wrote " << files[0] << summary;
    return 0;
}

namespace {

// analyze --sweep --impedance FILE: the curve read, then the fit and the output.
int AnalyzeImpedanceFile(const CommandLine& line, CommandIo& io) {
    // An impedance file replaces every recording, so naming any recording option is a usage error.
    for (const char* recording :
         {"open", "short", "load", "check-short", "mass-sweep", "mass2-sweep", "box-sweep",
          "resonance-sweep", "mass-resonance-sweep", "mass2-resonance-sweep",
          "box-resonance-sweep"}) {
        if (line.IsSet(recording)) {
            throw UsageError(std::string("--impedance takes no recordings, but got --") +
                             recording);
        }
    }
    if (!line.Positional().empty()) {
        throw UsageError("--impedance takes no recordings, but got '" + line.Positional().front() +
                         "'");
    }
    const SweepOutput output = ResolveSweepOutput(line);
    // One curve cannot give the mass or box fits, because those compare several sweeps of the
    // driver.
    if (output.compute.addedMass > 0.0 || output.compute.boxVolume > 0.0) {
        throw UsageError(
            "--impedance fits one curve: the added masses and the box need recordings");
    }
    const std::string path = line.Value("impedance");
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw InputError(path + ": cannot read the impedance file");
    }
    std::ostringstream text;
    // The whole file is read into one string for ReadImpedanceText.
    text << file.rdbuf();
    std::vector<SweepPoint> points;
    std::string error;
    // ReadImpedanceText fills points and returns false with a message. That message is prefixed
    // with the path and raised as a usage error.
    if (!ReadImpedanceText(text.str(), points, error)) {
        throw UsageError(path + ": " + error);
    }
    // A default setup is enough here: nothing is recorded, and the points read from the file go to
    // FinishSweep directly.
    SweepRunSetup setup;
    SweepRun run(setup);
    FinishSweep(run, output, path, io, &points);
    return 0;
}

}  // namespace

namespace {

// Declares --save-wav, for the commands that record their stages. Main thread.
void AddSaveOption(CommandLine& line) {
    // Declares the option. The names it lists are the file names that the options of analyze
    // --sweep take back.
    line.AddValueOption("save-wav", "DIR",
                        "Also save each stage's recording in DIR (made if missing), named as "
                        "analyze --sweep reads them: open.wav, short.wav, load.wav, device.wav, "
                        "mass.wav, mass2.wav, box.wav, and each refining sweep as resonance.wav, "
                        "mass-resonance.wav, mass2-resonance.wav, box-resonance.wav.");
}

// The recording of `stage` as the options name it: `device` for the device, empty for a
// resonance sweep not given. Main thread.
std::string RecordingPath(const CommandLine& line, const std::string& device, SweepStage stage) {
    // An unset option gives an empty path, and callers treat an empty path as "skip this stage".
    const auto given = [&line](const char* option) {
        return line.IsSet(option) ? line.Value(option) : std::string();
    };
    // Each stage maps to its own option. Device breaks out of the switch to return the positional
    // device recording.
    switch (stage) {
        case SweepStage::Open:
            return given("open");
        case SweepStage::Short:
            return given("short");
        case SweepStage::Load:
            return given("load");
        case SweepStage::Device:
            break;
        case SweepStage::AddedMass:
            return given("mass-sweep");
        case SweepStage::AddedMass2:
            return given("mass2-sweep");
        case SweepStage::Box:
            return given("box-sweep");
        case SweepStage::Resonance:
            return given("resonance-sweep");
        case SweepStage::MassResonance:
            return given("mass-resonance-sweep");
        case SweepStage::Mass2Resonance:
            return given("mass2-resonance-sweep");
        case SweepStage::BoxResonance:
            return given("box-resonance-sweep");
    }
    return device;
}

// Each recording option with the value it goes with; throws UsageError. Main thread.
void CheckRecordingOptions(const CommandLine& line, const SweepOutput& output) {
    // --check-short only makes sense against a kept short, so it needs --calibration.
    if (line.IsSet("check-short") && !line.IsSet("calibration")) {
        throw UsageError("--check-short goes with --calibration");
    }
    // The calibration stands in for all three standards, so none of them may also be given.
    // Without it, open and short are required, and a load recording and its resistance must come
    // together. That pairing is checked only in the branch without a calibration.
    if (line.IsSet("calibration")) {
        for (const char* standard : {"open", "short", "load"}) {
            if (line.IsSet(standard)) {
                throw UsageError(std::string("--calibration takes the place of --open, --short "
                                             "and --load, but got --") +
                                 standard);
            }
        }
    } else if (!line.IsSet("open") || !line.IsSet("short")) {
        throw UsageError(
            "analyze --sweep needs --open OPEN.wav and --short SHORT.wav, or --calibration FILE");
    } else if (line.IsSet("load") != line.IsSet("load-ohm")) {
        throw UsageError("--load and --load-ohm go together");
    }
    // Each test uses !=, so the pair is rejected in either direction: a mass with no recording, or
    // a recording with no mass.
    if (WantsMassSweep(output) != line.IsSet("mass-sweep")) {
        throw UsageError("--added-mass and --mass-sweep go together");
    }
    if (WantsSecondMassSweep(output) != line.IsSet("mass2-sweep")) {
        throw UsageError("--added-mass2 and --mass2-sweep go together");
    }
    if (WantsBoxSweep(output) != line.IsSet("box-sweep")) {
        throw UsageError("--box-litres and --box-sweep go together");
    }
    // The device's refining sweep has no base option, because the device recording is always the
    // positional file.
    const struct {
        const char* refining;
        const char* base;  // the option of the sweep it refines; null: the device
    } refinings[] = {{"resonance-sweep", nullptr},
                     {"mass-resonance-sweep", "mass-sweep"},
                     {"mass2-resonance-sweep", "mass2-sweep"},
                     {"box-resonance-sweep", "box-sweep"}};
    // A refining sweep is refused unless the speaker fit is requested and its base sweep was
    // recorded.
    for (const auto& r : refinings) {
        if (!line.IsSet(r.refining)) {
            continue;
        }
        if (!output.compute.fitSpeaker) {
            throw UsageError(std::string("--") + r.refining +
                             " is for the driver's fit: it needs --speaker");
        }
        if (r.base != nullptr && !line.IsSet(r.base)) {
            throw UsageError(std::string("--") + r.refining + " needs --" + r.base);
        }
    }
}

// Analyses each stage's recording into `run`; the resonance's only when it was given. Throws
// InputError naming the file. Main thread.
void AnalyseRecordings(const CommandLine& line, const std::string& device,
                       const SweepOutput& output, SweepRun& run) {
    // The stages follow SweepStagesFor's order, so each refining stage is analysed after the base
    // it is planned from.
    const SweepRunSetup& setup = run.Setup();
    for (const SweepStage stage : SweepStagesFor(setup, output.compute)) {
        const std::string path = RecordingPath(line, device, stage);
        // A stage whose option is unset has no file and is skipped.
        if (path.empty()) {
            continue;
        }
        // The recording is checked against the plan's rate and the stimulus length. It holds
        // stereo frames, so the frame count is half the sample count.
        const std::vector<std::int16_t> samples = ReadSweepRecording(
            path, static_cast<int>(setup.plan.sampleRate), run.Stimulus().size());
        const SweepRunResult result = run.AnalyseStage(stage, samples.data(), samples.size() / 2);
        if (result != SweepRunResult::Ok) {
            throw InputError(path + ": " + run.ErrorText(result));
        }
    }
}

// Declares the plan, circuit and output options and the recordings analyze --sweep reads.
// Main thread.
void DeclareRecordingOptions(CommandLine& line) {
    // Declares all options of analyze --sweep apart from the positional DUT.wav.
    AddSweepPlanOptions(line);
    AddSweepCircuitOptions(line);
    AddSweepOutputOptions(line);
    line.AddValueOption("open", "OPEN.wav", "Recording with the leads open.");
    line.AddValueOption("short", "SHORT.wav", "Recording with the leads shorted.");
    line.AddValueOption("load", "LOAD.wav", "Recording with the leads on the --load-ohm resistor.");
    line.AddValueOption("mass-sweep", "FILE.wav",
                        "Recording of the driver with the --added-mass on its cone.");
    line.AddValueOption("mass2-sweep", "FILE.wav",
                        "Recording of the driver with the --added-mass2 on its cone.");
    line.AddValueOption("box-sweep", "FILE.wav",
                        "Recording of the driver in the --box-litres box.");
    line.AddValueOption("resonance-sweep", "FILE.wav",
                        "Recording of the device's refining sweep around its resonance "
                        "(resonance.wav of sweep --save-wav); its plan follows from the device's "
                        "curve, and the fit takes its points.");
    line.AddValueOption("mass-resonance-sweep", "FILE.wav",
                        "The same for the --mass-sweep (mass-resonance.wav).");
    line.AddValueOption("mass2-resonance-sweep", "FILE.wav",
                        "The same for the --mass2-sweep (mass2-resonance.wav).");
    line.AddValueOption("box-resonance-sweep", "FILE.wav",
                        "The same for the --box-sweep (box-resonance.wav).");
    AddSweepCalibrationOption(
        line,
        "The open, short (and load) sweeps of a calibration that `qx-cli calibrate --sweep` "
        "wrote, in place of --open, --short and --load; refused when it was swept with another "
        "plan, R serial, Reverse Input or known resistor (give the same --load-ohm).");
    line.AddValueOption("check-short", "SHORT.wav",
                        "With --calibration: a recording of shorted leads with the same plan that "
                        "must confirm the calibration's short, or it is stale and refused.");
    line.AddValueOption("impedance", "FILE.zma|FILE.csv",
                        "Fit a curve measured elsewhere instead of recordings: frequency, |Z| "
                        "and phase per row (ZMA, or CSV such as --format csv writes).");
}

}  // namespace

// Analyses recorded stages, or an impedance file, into a curve and prints it.
int RunAnalyzeSweep(const std::vector<std::string>& args, CommandIo& io) {
    CommandLine line(
        "analyze --sweep [options] (--open OPEN.wav --short SHORT.wav | --calibration FILE) "
        "DUT.wav",
        "Measures the device's impedance at every frequency of the sweep from recordings of "
        "both inputs (16-bit stereo WAV at the plan's rate; left the drive, right the sense) "
        "made while the stimulus of `qx-cli generate --sweep` with the same plan played, or "
        "(--impedance) from a curve measured elsewhere. Any "
        "silence may come before the stimulus: its start is found. Prints one row per "
        "frequency: frequency_hz, impedance_ohm, phase_deg, resistance_ohm, reactance_ohm, "
        "uncertainty_ohm.");
    line.AddExample(
        "analyze --sweep --rserial 100 --open open.wav --short short.wav dut.wav --format zma",
        "The device's curve from three recordings, as ZMA.");
    DeclareRecordingOptions(line);
    line.AddPositional("DUT.wav", "Recording with the device between the leads.");
    if (!line.Parse(args, io.out)) {
        return 0;
    }
    const std::vector<std::string> files = line.Positional();
    // --impedance is checked before counting positional files, because it takes none.
    if (line.IsSet("impedance")) {
        return AnalyzeImpedanceFile(line, io);
    }
    if (files.size() != 1) {
        throw UsageError("analyze --sweep needs exactly one device recording");
    }
    SweepRunSetup setup;
    setup.plan = ResolveSweepPlan(line);
    ResolveSweepCircuit(line, setup);
    const SweepOutput output = ResolveSweepOutput(line);
    // The pairings are checked only after the output is resolved, because several of them depend
    // on its masses, box and speaker fit.
    CheckRecordingOptions(line, output);
    // This must be set before the run is built from the setup.
    setup.calibrated = line.IsSet("calibration");
    SweepRun run(setup);
    if (setup.calibrated) {
        const std::string path = line.Value("calibration");
        const std::int64_t savedAt =
            UseSweepCalibration(path, SweepRunContext(setup, nullptr), run, io.err);
        if (line.IsSet("check-short")) {
            // A separate run without the calibration analyses the check recording as its own Short
            // stage. run keeps the stored short, so the two can be compared.
            SweepRunSetup checkSetup = setup;
            checkSetup.calibrated = false;
            SweepRun check(checkSetup);
            const std::string checkPath = line.Value("check-short");
            const std::vector<std::int16_t> samples = ReadSweepRecording(
                checkPath, static_cast<int>(setup.plan.sampleRate), check.Stimulus().size());
            const SweepRunResult result =
                check.AnalyseStage(SweepStage::Short, samples.data(), samples.size() / 2);
            if (result != SweepRunResult::Ok) {
                throw InputError(checkPath + ": " + check.ErrorText(result));
            }
            ConfirmSweepCalibration(path, savedAt, run, check.StageRatios(SweepStage::Short).steps,
                                    io.err);
        }
    }
    // Runs after the calibration, so the kept standards are already in place when the device stage
    // is analysed.
    AnalyseRecordings(line, files[0], output, run);
    FinishSweep(run, output, Title(setup.plan, files[0]), io);
    return 0;
}

namespace {

// What the modelled leads hold at each stage.
struct ModelledLeads {
    // The driver as it is at each stage: bare, with the first mass, with the second mass, and in
    // the box. Each starts as a copy of device.
    DeviceUnderTest device, loaded, loaded2, boxed;
    double loadOhms = 0.0;

    // Every refining stage returns the same leads as its base, because a refining sweep is done
    // without rewiring. Device and Resonance break out of the switch to return the bare device.
    DeviceUnderTest At(SweepStage stage) const {
        switch (stage) {
            case SweepStage::Open:
                return DeviceUnderTest::Open();
            case SweepStage::Short:
                return DeviceUnderTest::Short();
            case SweepStage::Load:
                return DeviceUnderTest::Resistor(loadOhms);
            case SweepStage::Device:
            case SweepStage::Resonance:
                break;
            case SweepStage::AddedMass:
            case SweepStage::MassResonance:
                return loaded;
            case SweepStage::AddedMass2:
            case SweepStage::Mass2Resonance:
                return loaded2;
            case SweepStage::Box:
            case SweepStage::BoxResonance:
                return boxed;
        }
        return device;
    }
};

// The device of --device, and the same driver with each mass and in the box as the output
// asks; throws UsageError. Main thread.
ModelledLeads ResolveModelledLeads(const CommandLine& line, const SweepOutput& output,
                                   double loadOhms) {
    ModelledLeads leads;
    leads.loadOhms = loadOhms;
    std::string error;
    // Without --device, the model is a 5 ohm resistor in series with a 10 mH inductor.
    const std::string spec = line.IsSet("device") ? line.Value("device") : "R=5 L=10m";
    if (!ParseDeviceSpec(spec, leads.device, error)) {
        throw UsageError("--device: " + error);
    }
    const DeviceUnderTest& device = leads.device;
    // The copies are made before any mass or box is applied, so each variant differs from the
    // device in one respect only.
    leads.loaded = leads.loaded2 = leads.boxed = device;
    // Only a speaker with a positive Mms counts as a driver that can take a mass or a box.
    const bool driver = device.kind == DeviceUnderTest::Kind::Speaker && device.speaker.mms > 0.0;
    if (WantsMassSweep(output)) {
        if (!driver) {
            throw UsageError("--added-mass needs a speaker device with its Mms (such as Mms=12g)");
        }
        // Masses are added to whatever mass the spec already holds. Both masses are applied inside
        // this branch.
        leads.loaded.speaker.addedMass += output.compute.addedMass;
        leads.loaded2.speaker.addedMass += output.compute.addedMass2;
    }
    if (WantsBoxSweep(output)) {
        if (!driver || !(device.speaker.sd > 0.0)) {
            throw UsageError(
                "--box-litres needs a speaker device with its Mms and Sd (such as Mms=12g "
                "Sd=130)");
        }
        // The box volume replaces the one in the copy.
        leads.boxed.speaker.boxVolume = output.compute.boxVolume;
    }
    return leads;
}

// The plan, the circuit and the load of simulate --sweep; throws UsageError. Main thread.
SweepRunSetup ResolveSimulatedSetup(const CommandLine& line) {
    // Resolves the plan and circuit, and defaults the load resistor for a simulation.
    SweepRunSetup setup;
    setup.plan = ResolveSweepPlan(line);
    ResolveSweepCircuit(line, setup);
    if (line.IsSet("no-load") && line.IsSet("load-ohm")) {
        throw UsageError("--no-load and --load-ohm exclude each other");
    }
    // A loadOhms of 0 means none was given. Unless --no-load is set, the load then equals R
    // serial, so --rserial 10 gives a 10 ohm load.
    if (!line.IsSet("no-load") && setup.loadOhms == 0.0) {
        setup.loadOhms = setup.seriesResistance;
    }
    return setup;
}

// Records every stage on the modelled card, each with its leads, saving the recordings as
// asked; throws InputError. Main thread.
// The modelled card's faults as the options give them; throws UsageError. Main thread.
CardImperfections ModelledImperfections(const CommandLine& line, const SweepRunSetup& setup) {
    // --realistic starts from the preset faults; otherwise the card is a default-constructed
    // CardImperfections.
    CardImperfections imperfections =
        line.IsSet("realistic") ? CardImperfections::Realistic() : CardImperfections{};
    // Latency is given in frames, from 0 up to one second's worth at the plan's rate, and defaults
    // to 0.
    imperfections.latencyFrames = static_cast<std::int32_t>(NumberOption(
        line, "latency", 0.0, 0.0, setup.plan.sampleRate, "a number of frames up to the rate"));
    return imperfections;
}

// Sweeps shorted leads on a modelled card as `run`'s standards were kept and confirms them, or
// throws InputError (stale). Main thread.
void ConfirmOnModelledCard(const CommandLine& line, const std::string& path, std::int64_t savedAt,
                           const SweepRun& run, CommandIo& io) {
    // A copy of the setup without the calibration, so the check run records its own Short stage.
    SweepRunSetup setup = run.Setup();
    setup.calibrated = false;
    SweepRun check(setup);
    // A new card with the same faults as the main sweep, so the check sees what the simulated
    // stages will see.
    VirtualSoundCard card(setup.seriesResistance, static_cast<int>(setup.plan.sampleRate),
                          ModelledImperfections(line, setup));
    card.SetDevice(DeviceUnderTest::Short());
    // Offline recording runs the stimulus through the card block by block; the lambda passes each
    // block to card.Process.
    const SweepRunResult result = check.RecordStageOffline(
        SweepStage::Short, [&card](const std::int16_t* played, std::int16_t* captured,
                                   std::size_t frames) { card.Process(played, captured, frames); });
    if (result != SweepRunResult::Ok) {
        throw InputError(check.ErrorText(result));
    }
    ConfirmSweepCalibration(path, savedAt, run, check.StageRatios(SweepStage::Short).steps, io.err);
}

void RecordModelledStages(const CommandLine& line, const SweepOutput& output,
                          const ModelledLeads& leads, SweepRun& run, CommandIo& io) {
    // One card serves every stage, and only the device on its leads changes between stages.
    const SweepRunSetup& setup = run.Setup();
    const int rate = static_cast<int>(setup.plan.sampleRate);
    VirtualSoundCard card(setup.seriesResistance, rate, ModelledImperfections(line, setup));
    const auto process = [&card](const std::int16_t* played, std::int16_t* captured,
                                 std::size_t frames) { card.Process(played, captured, frames); };
    // The directory is empty when --save-wav is not given.
    SweepRecordings saved(line.IsSet("save-wav") ? line.Value("save-wav") : "", rate);
    for (const SweepStage stage : SweepStagesFor(setup, output.compute)) {
        // A refining stage with nothing to centre on is skipped with a warning, as in the live
        // sweep.
        if (IsRefiningStage(stage) && !ResonanceToSweep(run, stage, io)) {
            continue;
        }
        card.SetDevice(leads.At(stage));
        const SweepRunResult result = run.RecordStageOffline(stage, process);
        if (result != SweepRunResult::Ok) {
            throw InputError(run.ErrorText(result));
        }
        // Saving happens right after each stage is recorded, from the run's data for that stage.
        saved.Add(stage, run);
    }
    saved.Close();
}

}  // namespace

// Runs the whole sweep on a modelled card and device and prints it as analyze --sweep would.
int RunSimulateSweep(const std::vector<std::string>& args, CommandIo& io) {
    CommandLine line(
        "simulate --sweep [options]",
        "Sweeps a modelled device on a modelled sound card, without hardware: the leads open, "
        "shorted, on a load resistor of R serial's value (unless --no-load), then the device "
        "(and with --added-mass the driver again with that mass on its cone), each recorded "
        "block by block through the card and analysed as `analyze --sweep` does.");
    line.AddExample(
        "simulate --sweep --device \"speaker Re=6 Le=0.5m fs=50 Qms=5 Qes=0.5 Mms=12g\" --speaker "
        "--added-mass 10g --diameter 130",
        "A modelled loudspeaker, fitted with the added-mass sweep.");
    AddSweepPlanOptions(line);
    AddSweepCircuitOptions(line);
    AddSweepOutputOptions(line);
    line.AddValueOption("device", "SPEC",
                        "The device, such as \"R=5 L=10m\" or \"speaker Re=6 Le=0.5m fs=50 Qms=5 "
                        "Qes=0.5 Mms=12g\" (default \"R=5 L=10m\").");
    line.AddFlag("realistic",
                 "A card as found on a desk: gain and phase mismatch, crosstalk, "
                 "noise, 20 kohm inputs, 100 ohm output, 16-bit.");
    line.AddValueOption("latency", "FRAMES", "Frames of silence before the card's capture.");
    line.AddFlag("no-load", "Leave out the load sweep: R serial is then taken as exact.");
    AddSaveOption(line);
    AddSweepCalibrationOption(
        line,
        "The open, short (and load) sweeps of a calibration that `qx-cli calibrate --sweep` "
        "wrote, in place of those stages (give the same plan, R serial and --load-ohm, or "
        "--no-load without a load); a sweep of the modelled card's shorted leads confirms it "
        "first, or it is stale.");
    line.AddFlag("no-confirm",
                 "With --calibration: use it without the sweep of shorted leads that confirms "
                 "it.");
    if (!line.Parse(args, io.out)) {
        return 0;
    }
    // --no-confirm only affects a calibration, so it is refused without one.
    if (line.IsSet("no-confirm") && !line.IsSet("calibration")) {
        throw UsageError("--no-confirm goes with --calibration");
    }
    if (!line.Positional().empty()) {
        throw UsageError("simulate --sweep takes no file, but got '" + line.Positional().front() +
                         "'");
    }
    // The load default is applied here, and ResolveModelledLeads below reads the resulting
    // loadOhms.
    SweepRunSetup setup = ResolveSimulatedSetup(line);
    setup.calibrated = line.IsSet("calibration");
    const SweepOutput output = ResolveSweepOutput(line);
    // The leads are resolved before the run starts, so a bad --device or a mismatched mass or box
    // fails before anything is swept.
    const ModelledLeads leads = ResolveModelledLeads(line, output, setup.loadOhms);
    SweepRun run(setup);
    if (setup.calibrated) {
        const std::string path = line.Value("calibration");
        const std::int64_t savedAt =
            UseSweepCalibration(path, SweepRunContext(setup, nullptr), run, io.err);
        // Unless --no-confirm is given, a stale calibration throws here, before any stage is
        // recorded.
        if (!line.IsSet("no-confirm")) {
            ConfirmOnModelledCard(line, path, savedAt, run, io);
        }
    }
    // The stages are recorded after the calibration, so stages the calibration supplied are
    // handled by the run.
    RecordModelledStages(line, output, leads, run, io);
    FinishSweep(run, output, Title(setup.plan, leads.device.Describe()), io);
    return 0;
}

// A null system makes RunSweepOn open the PortAudio sound card itself.
int RunSweep(const std::vector<std::string>& args, CommandIo& io) {
    return RunSweepOn(nullptr, args, io);
}

namespace {

// What the user wires for `stage`; empty for a stage on the same wiring. Main thread.
std::string Instruction(SweepStage stage, const SweepRunSetup& setup,
                        const SweepComputeOptions& compute) {
    // Masses are stored in kilograms and printed in grams, so 0.01 prints "10 g". The box is
    // stored in cubic metres and printed in litres, so 0.02 prints "20 litre".
    char text[128];
    switch (stage) {
        case SweepStage::Open:
            return "Leave the leads open, with nothing between them.";
        case SweepStage::Short:
            return "Short the leads together.";
        case SweepStage::Load:
            std::snprintf(text, sizeof text, "Connect the %g ohm load resistor between the leads.",
                          setup.loadOhms);
            return text;
        case SweepStage::Device:
            break;
        case SweepStage::AddedMass:
            std::snprintf(text, sizeof text, "Fix the %g g mass to the cone.",
                          compute.addedMass * 1e3);
            return text;
        case SweepStage::AddedMass2:
            std::snprintf(text, sizeof text,
                          "Take the first mass off and fix the %g g mass to the cone.",
                          compute.addedMass2 * 1e3);
            return text;
        case SweepStage::Box:
            std::snprintf(text, sizeof text,
                          "Take the mass off and mount the driver in the %g litre sealed box.",
                          compute.boxVolume * 1e3);
            return text;
        // Refining stages keep their base's wiring, so they have no instruction and no prompt.
        case SweepStage::Resonance:
        case SweepStage::MassResonance:
        case SweepStage::Mass2Resonance:
        case SweepStage::BoxResonance:
            return "";
    }
    // Device breaks out of the switch and reaches this line.
    return "Connect the device between the leads.";
}

// Plays and records `stage` live with its heading and progress bar; throws InputError when it
// fails. Main thread.
void SweepStageLive(SweepRun& run, SweepStage stage, CommandIo& io, MessageCollector& messages) {
    // The heading is always printed, and it is the only progress shown when stderr is not a
    // terminal.
    char heading[128];
    std::snprintf(heading, sizeof heading, "Sweeping %s: %.1f s", SweepStageName(stage),
                  run.StageSeconds(stage));
    io.err << heading << std::endl;
    // StartStage begins playing and recording. Poll is called every 20 ms until the stage stops
    // reporting Recording.
    SweepRunResult result = run.StartStage(stage);
    while (result == SweepRunResult::Recording) {
        DrawProgress(io, run.Progress(), SweepStageName(stage));
        std::this_thread::sleep_for(kPollInterval);
        result = run.Poll();
    }
    // A final draw shows the state at the end, since the last draw in the loop happened before the
    // final Poll.
    DrawProgress(io, run.Progress(), SweepStageName(stage));
    // Ends the line the bar was redrawing with \r.
    if (io.errIsTerminal) {
        io.err << std::endl;
    }
    switch (result) {
        case SweepRunResult::Ok:
            return;
        // Open failures report the messages collected from the sound library, or the given
        // fallback text when none were collected.
        case SweepRunResult::OutputFailed:
            throw InputError("cannot play: " + messages.Take("the output did not open"));
        case SweepRunResult::InputFailed:
            throw InputError("cannot record: " + messages.Take("the input did not open"));
        default:
            throw InputError(run.ErrorText(result));
    }
}

// Prompts for each stage unless it keeps the wiring, then sweeps it live and saves it as
// asked; throws InputError. Main thread.
void SweepEveryStageLive(SweepRun& run, const SweepComputeOptions& compute, bool wait,
                         CommandIo& io, MessageCollector& messages, SweepRecordings& saved) {
    // Stages run in SweepStagesFor's order, so each refining stage follows the stage it refines.
    for (const SweepStage stage : SweepStagesFor(run.Setup(), compute)) {
        if (IsRefiningStage(stage) && !ResonanceToSweep(run, stage, io)) {
            continue;
        }
        const std::string instruction = Instruction(stage, run.Setup(), compute);
        // The user is prompted only when the wiring changes.
        if (!instruction.empty()) {
            Prompt(io, instruction, wait);
        }
        SweepStageLive(run, stage, io, messages);
        saved.Add(stage, run);
    }
    // Saved recordings are closed only after every stage has succeeded. An exception thrown
    // earlier skips this call.
    saved.Close();
}

}  // namespace

namespace {

// Gives `run` the standards of the --calibration file, refused when its context is not the
// run's, and (without --no-confirm) sweeps shorted leads to confirm them first; a stale
// calibration stops the sweep. The thread that runs the command.
void UseKeptStandardsLive(const CommandLine& line, WaveSystem& system, CDuplexAudio& audio,
                          SweepRun& run, bool wait, CommandIo& io, MessageCollector& messages) {
    const SweepRunSetup& setup = run.Setup();
    // The device list gives the context its device names, so a calibration made on other devices
    // is refused.
    const std::vector<SoundDevice> devices = system.Devices();
    const std::string path = line.Value("calibration");
    const std::int64_t savedAt =
        UseSweepCalibration(path, SweepRunContext(setup, &devices), run, io.err);
    if (line.IsSet("no-confirm")) {
        return;
    }
    Prompt(io, "Short the leads together to confirm the calibration.", wait);
    SweepRunSetup checkSetup = setup;
    checkSetup.calibrated = false;
    // The check run uses the same audio stream but no calibration, and sweeps its own short.
    SweepRun check(checkSetup, audio);
    SweepStageLive(check, SweepStage::Short, io, messages);
    // A stale calibration throws here, before any device stage is swept.
    ConfirmSweepCalibration(path, savedAt, run, check.StageRatios(SweepStage::Short).steps, io.err);
}

}  // namespace

// Runs the live sweep on system, or on a PortAudio sound card when system is null.
int RunSweepOn(WaveSystem* system, const std::vector<std::string>& args, CommandIo& io) {
    CommandLine line(
        "sweep [options]",
        "Sweeps live on the default sound card: plays the stimulus on the line output and "
        "records both inputs with the leads open, shorted, on the --load-ohm resistor (when "
        "given), then on the device (and with --added-mass the driver again with that mass on "
        "its cone; with --speaker each driver stage once more around its resonance, at 1/48 "
        "octave, without rewiring), with a progress bar on stderr when it is a terminal (else one "
        "line per stage). "
        "Prints one row per frequency as `analyze "
        "--sweep` does.");
    line.AddExample("sweep --rserial 10 --speaker --plot z.png",
                    "Sweep a loudspeaker live, fit it and draw its curve.");
    AddSweepPlanOptions(line);
    AddSweepCircuitOptions(line);
    AddSweepOutputOptions(line);
    line.AddFlag("no-prompt", "Do not wait for Enter before each stage.");
    AddSaveOption(line);
    AddSweepCalibrationOption(
        line,
        "The open, short (and load) sweeps of a calibration that `qx-cli calibrate --sweep` "
        "wrote, in place of those stages; refused when it was swept with other devices or "
        "another plan, R serial, Reverse Input or known resistor (give the same --load-ohm). "
        "A sweep of shorted leads first confirms it, or it is stale and the sweep stops.");
    line.AddFlag("no-confirm",
                 "With --calibration: use it without the sweep of shorted leads that confirms "
                 "it.");
    if (!line.Parse(args, io.out)) {
        return 0;
    }
    if (line.IsSet("no-confirm") && !line.IsSet("calibration")) {
        throw UsageError("--no-confirm goes with --calibration");
    }
    if (!line.Positional().empty()) {
        throw UsageError("sweep takes no file, but got '" + line.Positional().front() + "'");
    }
    SweepRunSetup setup;
    setup.plan = ResolveSweepPlan(line);
    ResolveSweepCircuit(line, setup);
    setup.calibrated = line.IsSet("calibration");
    const SweepOutput output = ResolveSweepOutput(line);
    const bool wait = !line.IsSet("no-prompt");
    // Created before any sound library starts.
    SweepRecordings saved(line.IsSet("save-wav") ? line.Value("save-wav") : "",
                          static_cast<int>(setup.plan.sampleRate));

    // Sound libraries start only once the command line is known to be good.
    std::unique_ptr<PortAudioWaveSystem> soundCard;
    // The PortAudio system made here is owned by soundCard and lives until the command returns.
    if (system == nullptr) {
        soundCard = std::make_unique<PortAudioWaveSystem>();
        system = soundCard.get();
    }
    MessageCollector messages;
    CDuplexAudio audio(*system);
    audio.self = &audio;
    // Declared after the stream, so that it closes the stream before the stream goes away.
    SweepRun run(setup, audio);
    if (setup.calibrated) {
        UseKeptStandardsLive(line, *system, audio, run, wait, io, messages);
    }
    SweepEveryStageLive(run, output.compute, wait, io, messages, saved);
    // An empty fallback means Take returns text only when messages were collected, such as
    // problems closing the stream. These are reported as a warning because the sweep itself
    // succeeded.
    const std::string closeProblems = messages.Take("");
    if (!closeProblems.empty()) {
        io.err << "qx-cli: warning: " << closeProblems << std::endl;
    }
    FinishSweep(run, output, Title(setup.plan, "Live sweep"), io);
    return 0;
}

int RunCalibrateSweep(const std::vector<std::string>& args, CommandIo& io) {
    return RunCalibrateSweepOn(nullptr, args, io);
}

// Sweeps only the standards, live, and writes them to a calibration file.
int RunCalibrateSweepOn(WaveSystem* system, const std::vector<std::string>& args, CommandIo& io) {
    CommandLine line(
        "calibrate --sweep [options]",
        "Sweeps the leads open, shorted and (with --load-ohm) on the known resistor live on "
        "the default sound card, as `sweep` does before the device, and writes these standards "
        "with their context (devices, the plan with its rate, level and step timing, R serial, "
        "Reverse Input, the known resistor and its tolerance, the time) to a sweep calibration "
        "file, whole or not at all. `sweep --calibration FILE` and `analyze --sweep "
        "--calibration FILE` then sweep the device alone.");
    line.AddExample("calibrate --sweep --rserial 10 --load-ohm 10",
                    "Open, short and a 10 ohm load, kept in the data folder.");
    AddSweepPlanOptions(line);
    AddSweepCircuitOptions(line);
    line.AddValueOption("output", "FILE",
                        "Where to write the calibration (default: sweep-calibration.txt in "
                        "$XDG_DATA_HOME/Brennadel/QX, ~/.local/share without it).");
    line.AddFlag("no-prompt", "Do not wait for Enter before each stage.");
    if (!line.Parse(args, io.out)) {
        return 0;
    }
    if (!line.Positional().empty()) {
        throw UsageError("calibrate --sweep takes no file, but got '" + line.Positional().front() +
                         "'");
    }
    SweepRunSetup setup;
    setup.plan = ResolveSweepPlan(line);
    ResolveSweepCircuit(line, setup);
    // The default file is resolved before any sound starts, so a missing data folder fails early.
    const std::string output =
        line.IsSet("output") ? line.Value("output") : DefaultSweepCalibrationFile();
    const bool wait = !line.IsSet("no-prompt");

    std::unique_ptr<PortAudioWaveSystem> soundCard;
    if (system == nullptr) {
        soundCard = std::make_unique<PortAudioWaveSystem>();
        system = soundCard.get();
    }
    // The devices are listed now, for the context written with the standards.
    const std::vector<SoundDevice> devices = system->Devices();
    MessageCollector messages;
    CDuplexAudio audio(*system);
    audio.self = &audio;
    SweepRun run(setup, audio);
    // SweepStagesFor is called with empty compute options, and the loop stops at Device, so only
    // the standards placed before the device are swept.
    for (const SweepStage stage : SweepStagesFor(setup, {})) {
        if (stage == SweepStage::Device) {
            break;
        }
        // Every standard stage needs new wiring, so the user is prompted for each one.
        Prompt(io, Instruction(stage, setup, {}), wait);
        SweepStageLive(run, stage, io, messages);
    }
    const std::string closeProblems = messages.Take("");
    if (!closeProblems.empty()) {
        io.err << "qx-cli: warning: " << closeProblems << std::endl;
    }
    // The file is written whole or not at all, and a failure to write throws InputError.
    WriteSweepCalibration(run, SweepRunContext(setup, &devices), output, io.out);
    return 0;
}
