#include "cli/measure_command.h"

#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "audio/duplex_audio.h"
#include "audio/portaudio_wave_system.h"
#include "cli/calibration_options.h"
#include "cli/cli_error.h"
#include "cli/command_line.h"
#include "cli/descriptor_output.h"
#include "cli/engine_session.h"
#include "cli/measurement_options.h"
#include "cli/message_collector.h"
#include "cli/sound_card_options.h"
#include "cli/stored_settings.h"
#include "cli/vector_method.h"
#include "engine/measure_mode_key.h"
#include "engine/message_sink.h"
#include "run/measurement_run.h"
#include "run/sound_card_setup.h"
#include "run/stage_sequence.h"
#include "writers/reading_format.h"
#include "writers/vector_format.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kPollInterval = std::chrono::milliseconds(5);
constexpr auto kNoBlockTimeout = std::chrono::seconds(5);
constexpr auto kStoppedProcess = std::chrono::seconds(1);

// Tells the user what to do, and unless told not to, waits for Enter.
void Prompt(CommandIo& io, const std::string& text, bool wait) {
    io.err << text << (wait ? " Press Enter when ready." : "") << std::endl;
    if (!wait) {
        return;
    }
    std::string line;
    if (!std::getline(io.in, line)) {
        throw InputError(
            "standard input ended before Enter (use --no-prompt to measure without "
            "waiting)");
    }
}

// A warning on `err` for block number `block` when the sound card dropped blocks before it.
void WarnOfDroppedBlocks(const BlockRecord& record, int block, std::ostream& err) {
    if (record.droppedBefore > 0) {
        err << "qx-cli: warning: the sound card dropped " << record.droppedBefore
            << (record.droppedBefore == 1 ? " block" : " blocks") << " before block " << block
            << "; its reading may not rest on one steady signal" << std::endl;
    }
}

// Waits for `count` blocks and hands each record to `take`. Blocks from `first` on count; the
// caller passes over a block that may have begun under the previous mode.
void CollectBlocks(const MeasurementRun& run, std::uint64_t first, int count,
                   const std::function<void(const BlockRecord&)>& take) {
    std::uint64_t next = first;
    auto lastBlock = Clock::now();
    auto lastLook = lastBlock;
    while (next < first + static_cast<std::uint64_t>(count)) {
        if (run.Stalled()) {
            throw InputError("the sound card stopped passing blocks");
        }
        const std::uint64_t reported = run.Published();
        const auto now = Clock::now();
        // A look far later than the polls allow: this process was stopped (Ctrl-Z, a paused
        // machine), and the card gets its whole time again from now.
        if (now - lastLook > kStoppedProcess) {
            lastBlock = now;
        }
        lastLook = now;
        if (reported <= next) {
            if (now - lastBlock > kNoBlockTimeout) {
                throw InputError("the sound card passed no block for 5 seconds");
            }
            std::this_thread::sleep_for(kPollInterval);
            continue;
        }
        lastBlock = Clock::now();
        for (; next < reported && next < first + static_cast<std::uint64_t>(count); ++next) {
            BlockRecord record;
            if (run.Read(next, record) != ReadResult::Ok) {
                continue;  // overwritten before it could be printed
            }
            take(record);
        }
    }
}

// Writes the settled steps of a calibrate run to `output`; throws InputError naming the step
// that did not settle. Main thread.
int WriteCalibration(const VectorCalibration& values, const CalibrationContext& context,
                     const std::string& output, const RunOptions& run, CommandIo& io) {
    const char* unsettled = !values.hasOpen                             ? "open"
                            : !values.hasShort                          ? "short"
                            : context.loadOhms > 0.0 && !values.hasLoad ? "load"
                                                                        : nullptr;
    if (unsettled != nullptr) {
        throw InputError(std::string("the ") + unsettled + " step did not settle in " +
                         std::to_string(run.blocksPerStage) +
                         " blocks; nothing was written (try more --blocks)");
    }
    StoredCalibration stored;
    stored.context = context;
    stored.values = values;
    stored.savedAt = static_cast<std::int64_t>(std::time(nullptr));
    const std::string problem = SaveCalibration(output, stored);
    if (!problem.empty()) {
        throw InputError(problem);
    }
    io.out << "Calibration (open, short" << (values.hasLoad ? ", load" : "") << ") written to "
           << output << std::endl;
    return 0;
}

// What a run on the sound card is for.
enum class Purpose { Measure, Calibrate };

// A run on the sound card as its command line asks for it.
struct CardRun {
    Purpose purpose = Purpose::Measure;
    StoredParameters stored;
    MeasurementParameters p;
    StoredSoundCard storedCard;
    std::vector<SoundCardRefusal> refusedCard;
    int rate = 0;
    double levelDb = 0.0;
    RunOptions run;
    MeterStageOptions stages;
    std::string calibration;  // the calibration file the run starts from; empty: none
    std::string output;       // where calibrate writes
    bool wait = true;         // wait for Enter before each stage

    bool Calibrating() const { return purpose == Purpose::Calibrate; }
};

// What the run makes of its blocks as they come. Main thread.
struct CardReadings {
    CardReadings(const CardRun& r, CommandIo& io)
        : printer(io.out, io.err, r.run.format, true),
          vectorPrinter(io.out, io.err, r.run.format, true, r.run.verbose, io.charset),
          vectorLog(r.p.reverseInput, r.stages.loadOhms, BudgetOf(r.run, r.p.seriesResistance)) {}

    ReadingPrinter printer;
    RunSummary summary;
    VectorPrinter vectorPrinter;
    VectorRunLog vectorLog;
};

int RunStagesOn(WaveSystem* system, const std::vector<std::string>& args, CommandIo& io,
                Purpose purpose);

}  // namespace

int RunMeasure(const std::vector<std::string>& args, CommandIo& io) {
    return RunMeasureOn(nullptr, args, io);
}

int RunMeasureOn(WaveSystem* system, const std::vector<std::string>& args, CommandIo& io) {
    return RunStagesOn(system, args, io, Purpose::Measure);
}

int RunCalibrate(const std::vector<std::string>& args, CommandIo& io) {
    return RunCalibrateOn(nullptr, args, io);
}

int RunCalibrateOn(WaveSystem* system, const std::vector<std::string>& args, CommandIo& io) {
    return RunStagesOn(system, args, io, Purpose::Calibrate);
}

namespace {

constexpr const char* kCalibrateUsage = "calibrate [options]";
constexpr const char* kCalibrateSummary =
    "Learns the vector method's open and short corrections (and with --load-ohm its load "
    "step) live with the sound card, as `measure` does before the device, and writes them "
    "with their context (devices, rate, output level, R serial, tones, Reverse Input, the "
    "known resistor and its tolerance, the time) to a calibration file, whole or not at all. "
    "`measure --calibration FILE` and `analyze --calibration FILE` then start from it in "
    "place of those stages. A step that does not settle within the blocks given is not "
    "written.";

// calibrate's examples.
void AddCalibrateExamples(CommandLine& line) {
    line.AddExample("calibrate --load-ohm 100",
                    "Open, short and a 100 ohm load, kept in the data folder.");
}

constexpr const char* kMeasureUsage = "measure [options]";
constexpr const char* kMeasureSummary =
    "Measures live with the sound card (the default devices at 44100 Hz, or the meter's "
    "stored choice, or the devices, rate and level given): plays the test signal on the "
    "line output "
    "and walks through open leads (\"Calibrating open\"), shorted leads (\"Calibrating "
    "short\") and the device (the measuring mode), the given number of blocks each, "
    "printing every block's reading and then the final one. While the leads are rewired "
    "the meter stays in the measuring mode, which learns nothing, so the calibration is "
    "left alone. Instructions go to stderr, "
    "readings to stdout.\n\n"
    "With --method vector every block shows |Z| and phase at the first tone and whether it "
    "is a reading or settling; --load-ohm adds a stage between the shorted leads and the "
    "device that asks for a known resistor. The final reading is the mean of the last run "
    "of steady blocks of the device stage, each weighted by its uncertainty, in the "
    "output of `qx-cli analyze --method vector`.";

// measure's examples.
void AddMeasureExamples(CommandLine& line) {
    line.AddExample("measure --rserial 100 --f1 1k --f2 10k", "Measure live at 1 kHz and 10 kHz.");
    line.AddExample("measure --method vector --load-ohm 100 --rate 96k",
                    "The vector method with a load step at 96 kHz.");
    line.AddExample("measure --calibration cal.txt",
                    "The device alone, with the calibration in cal.txt.");
}

// The command line of `purpose`.
void DeclareOptions(CommandLine& line, Purpose purpose) {
    AddParameterOptions(line, true);
    AddSoundCardOptions(line, true);
    AddRunOptions(line, {.blocks = true, .perBlock = false});
    if (purpose == Purpose::Calibrate) {
        AddLoadOhmOption(line,
                         "A load step after the shorted leads: a known resistor of OHMS, which "
                         "corrects R serial for the card's input loading.");
        line.AddValueOption("output", "FILE",
                            "Where to write the calibration (default: calibration.txt in "
                            "$XDG_DATA_HOME/Brennadel/QX, ~/.local/share without it).");
    } else {
        AddLoadOhmOption(line,
                         "With --method vector, a load step between the shorted leads and the "
                         "device: a known resistor of OHMS, which corrects R serial for the "
                         "card's input loading.");
        AddCalibrationOption(line,
                             "With --method vector, the open, short (and load) steps of a "
                             "calibration that `qx-cli calibrate` wrote, in place of those "
                             "stages; refused when it was made with other devices, rate, level, "
                             "R serial, tones, Reverse Input or known resistor.");
    }
    line.AddFlag("no-prompt", "Do not wait for Enter before each stage.");
}

// The run a parsed command line asks for, checked; the stored values' warnings are printed.
// Throws UsageError. Main thread.
CardRun ResolveCardRun(const CommandLine& line, Purpose purpose, CommandIo& io) {
    CardRun r;
    r.purpose = purpose;
    const bool calibrating = r.Calibrating();
    if (!line.Positional().empty()) {
        throw UsageError(std::string(calibrating ? "calibrate" : "measure") +
                         " takes no file, but got '" + line.Positional().front() + "'");
    }
    r.stored = LoadStoredParameters();
    r.p = ResolveParameters(line, r.stored.values, true);
    r.storedCard = LoadStoredSoundCard();
    const UnusableSoundCardValues unusableCard = LoadUnusableSoundCardValues();
    r.rate = ResolveSampleRate(line, r.storedCard, unusableCard, r.refusedCard);
    r.levelDb = ResolveOutputLevel(line, r.storedCard, unusableCard, r.refusedCard);
    r.run = ResolveRunOptions(line);
    if (!line.IsSet("blocks")) {
        r.run.blocksPerStage = BlocksLastingAsAt44100(r.run.blocksPerStage, r.rate);
    }
    CheckMethodFits(r.run, r.p);
    if (calibrating && !r.run.vector) {
        throw UsageError("calibrate keeps the vector method's steps only; drop --method");
    }
    CheckVectorOnly(line, r.run, {"load-ohm", "calibration"});
    r.stages.method = r.run.method;
    r.stages.loadOhms = ResolveLoadOhm(line);
    r.stages.calibrated = !calibrating && line.IsSet("calibration");
    r.stages.device = !calibrating;
    if (r.stages.calibrated) {
        r.calibration = line.Value("calibration");
    }
    if (calibrating) {
        r.output = line.IsSet("output") ? line.Value("output") : DefaultCalibrationFile();
    }
    WarnAboutStoredParameters(r.stored, line, true, io.err);
    WarnAboutStoredSoundCard(r.refusedCard, io.err);
    r.wait = !line.IsSet("no-prompt");
    return r;
}

// The devices and rate the run plays on, settled against what `system` offers before the user
// is asked to wire anything, with the run's output level. Throws InputError when refused.
// Main thread.
StreamChoice SettleDevices(WaveSystem& system, const CommandLine& line, const CardRun& r,
                           CommandIo& io) {
    StreamChoice choice;
    if (DevicesNamed(line) || !ChoiceFromStored(r.storedCard).DefaultDevicesAndRate() ||
        r.rate != STANDARD_SAMPLE_RATE) {
        const std::vector<SoundDevice> devices = system.Devices();
        choice = ResolveDevices(line, r.storedCard, devices, r.rate);
        const SettledChoice settled = SettleChoice(devices, choice);
        if (settled.status != ChoiceStatus::Ready) {
            throw InputError(settled.refusal);
        }
        for (const std::string& note : settled.notes) {
            io.err << "qx-cli: warning: " << note << std::endl;
        }
        choice = settled.choice;
    }
    choice.outputLevelDb = r.levelDb;
    return choice;
}

// Starts the run on the sound card in `mode`; throws InputError with the reason it did not
// start. Main thread.
void StartCard(EngineSession& session, MeasureMode mode, const CardRun& r,
               const StreamChoice& choice, MessageCollector& messages, CommandIo& io) {
    const StartResult started = session.Start(mode, r.p, choice);
    for (const std::string& note : session.Run().ChoiceNotes()) {
        io.err << "qx-cli: warning: " << note << std::endl;  // gone since settled
    }
    switch (started) {
        case StartResult::Started:
            return;
        case StartResult::ChoiceUnavailable:
            throw InputError(session.Run().ChoiceRefusal());
        case StartResult::OutputFailed:
            throw InputError("cannot play: " + messages.Take("the output did not open"));
        case StartResult::InputFailed:
            throw InputError("cannot record: " + messages.Take("the input did not open"));
        default:
            throw std::logic_error("the run refused to start");
    }
}

// Takes one block of `stage`: the log and the printer of the run's method, and the warnings.
void TakeBlock(const BlockRecord& record, MeterStage stage, const CardRun& r,
               CardReadings& readings, CommandIo& io) {
    if (r.run.vector) {
        readings.vectorLog.Add(record);
        readings.vectorPrinter.Block(++readings.summary.blocks, stage, record.vector);
    } else {
        const BlockReading block{MeterStageMode(stage, r.stages.method),
                                 readings.summary.blocks + 1, ReadingOf(record)};
        RecordBlock(readings.summary, block);
        readings.printer.Block(block);
    }
    WarnOfDroppedBlocks(record, readings.summary.blocks, io.err);
    CheckOutput(io.out);  // no point measuring on for output nobody gets
}

// The user rewires the leads for `stage`, and its blocks are taken. The first stage starts the
// run. Main thread.
void RunStage(EngineSession& session, MeterStage stage, bool first, const CardRun& r,
              const StreamChoice& choice, MessageCollector& messages, CardReadings& readings,
              CommandIo& io) {
    const MeasureMode mode = MeterStageMode(stage, r.stages.method);
    std::uint64_t firstBlock = 0;
    if (first) {
        Prompt(io, MeterStagePrompt(stage, r.stages.loadOhms), r.wait);
        StartCard(session, mode, r, choice, messages, io);
    } else {
        // The measuring mode learns nothing, so blocks captured while the user rewires
        // leave the calibration alone.
        session.SelectMode(r.stages.method);
        Prompt(io, MeterStagePrompt(stage, r.stages.loadOhms), r.wait);
        EnterMeterStage(session.Run(), stage, r.stages);
        // The block under analysis now may have begun under the previous mode.
        firstBlock = session.Run().Published() + 1;
    }
    io.err << (r.run.vector ? VectorStageCaption(stage) : MeasureModeCaption(mode)) << ": "
           << r.run.blocksPerStage << " blocks..." << std::endl;
    readings.vectorLog.BeginStage(stage, "the sound card");
    CollectBlocks(session.Run(), firstBlock, r.run.blocksPerStage,
                  [&](const BlockRecord& record) { TakeBlock(record, stage, r, readings, io); });
    // The load step ends before the leads are rewired, which would teach it other leads.
    session.Run().EndLoad();
    if (r.run.vector) {
        readings.vectorLog.EndStage();
    }
}

// The run's last word: the calibration written, or the final reading. Main thread.
int FinishCardRun(const MeasurementRun& run, const CardRun& r, const CalibrationContext& context,
                  CardReadings& readings, int sampleRate, CommandIo& io) {
    if (r.Calibrating()) {
        return WriteCalibration(run.Calibration(), context, r.output, r.run, io);
    }
    if (r.run.vector) {
        const VectorResult result = readings.vectorLog.Result();
        readings.vectorPrinter.Summary(result);
        readings.vectorLog.CheckResult(result, r.p.seriesResistance, sampleRate);
    } else {
        readings.printer.Summary(readings.summary);
    }
    return 0;
}

int RunStagesOn(WaveSystem* system, const std::vector<std::string>& args, CommandIo& io,
                Purpose purpose) {
    const bool calibrating = purpose == Purpose::Calibrate;
    CommandLine line(calibrating ? kCalibrateUsage : kMeasureUsage,
                     calibrating ? kCalibrateSummary : kMeasureSummary);
    if (calibrating) {
        AddCalibrateExamples(line);
    } else {
        AddMeasureExamples(line);
    }
    DeclareOptions(line, purpose);
    if (!line.Parse(args, io.out)) {
        return 0;
    }
    const CardRun r = ResolveCardRun(line, purpose, io);

    // Sound libraries start only once the command line is known to be good.
    std::unique_ptr<PortAudioWaveSystem> soundCard;
    if (system == nullptr) {
        soundCard = std::make_unique<PortAudioWaveSystem>();
        system = soundCard.get();
    }
    const StreamChoice choice = SettleDevices(*system, line, r, io);
    // A calibration names the devices themselves, so a new default device is caught too.
    const bool named = r.Calibrating() || r.stages.calibrated;
    const StreamChoice context =
        named ? WithDefaultDevicesNamed(choice, system->Devices()) : choice;
    const CalibrationContext calibrationContext =
        RunContext(r.p, r.rate, r.run, r.stages.loadOhms, &context);
    VectorCalibration kept;
    if (r.stages.calibrated) {
        kept = UseCalibration(r.calibration, calibrationContext, io.err);
    }
    MessageCollector messages;
    CardReadings readings(r, io);
    CDuplexAudio audio(*system);
    audio.self = &audio;
    if (r.run.vector) {
        CheckVectorSetup(r.p, FormatOf(audio));
    }
    // Declared after the stream, so that the run stops it before it goes away.
    EngineSession session(&audio);
    session.Run().KeepCalibration(kept);
    const std::vector<MeterStage> stages = MeterStagesFor(r.stages);
    for (std::size_t i = 0; i < stages.size(); ++i) {
        RunStage(session, stages[i], i == 0, r, choice, messages, readings, io);
    }
    session.Run().Stop();
    const std::string closeProblems = messages.Take("");
    if (!closeProblems.empty()) {
        io.err << "qx-cli: warning: " << closeProblems << std::endl;
    }
    return FinishCardRun(session.Run(), r, calibrationContext, readings, FormatOf(audio).sampleRate,
                         io);
}

}  // namespace
