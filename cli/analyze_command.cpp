/*
 * Implements the analyze command. It parses the command line, checks the recording options,
 * resolves the stored and given parameters, and then hands the work either to the two-tone path in
 * this file or to AnalyzeVector. The two-tone path opens one WavReader and one RecordingCheck for
 * each meter stage, in the order MeterStagesFor gives. It feeds every whole block of each
 * recording through a single EngineSession, switching the session's mode at each stage, and prints
 * every block. Only after all stages are analysed does it reject recordings with equal
 * fingerprints, print the summary and warn of each check's problem.
 */
#include "cli/analyze_command.h"

#include <cstdint>
#include <memory>
#include <vector>

#include "cli/analyze_vector.h"
#include "cli/calibration_options.h"
#include "cli/cli_error.h"
#include "cli/command_line.h"
#include "cli/engine_session.h"
#include "cli/measurement_options.h"
#include "cli/recording_check.h"
#include "cli/stored_settings.h"
#include "cli/stream_format.h"
#include "cli/vector_method.h"
#include "cli/wav_file.h"
#include "run/run_setup.h"
#include "run/stage_sequence.h"
#include "writers/reading_format.h"

namespace {

// One recording of the two-tone methods and its checks.
struct Stage {
    // Held through unique_ptr, so growing the vector of stages moves only the pointer, never the
    // reader or its read position.
    std::unique_ptr<WavReader> file;
    MeasureMode mode;
    // Fed every analysed block of this recording; its Fingerprint and Problem are read only after
    // every stage has been analysed.
    std::unique_ptr<RecordingCheck> check;
};

constexpr const char* kAnalyzeUsage = "analyze [options] --open OPEN.wav --short SHORT.wav DUT.wav";
// The help text's figures (16250 frames, 44100 Hz, 0.368 s, since 16250 / 44100 ≈ 0.3685) only
// describe the code. The code below takes the block length from StreamFormat and the session, not
// from this text.
constexpr const char* kAnalyzeSummary =
    "Measures from recordings of the meter's two inputs (16-bit stereo PCM WAV at 44100 Hz; "
    "left the drive, right the sense) made while the signal of `qx-cli generate` played. "
    "Every whole block of 16250 frames of OPEN.wav is analysed in \"Calibrating open\", "
    "then those of SHORT.wav in \"Calibrating short\", then those of DUT.wav in the "
    "measuring mode, in one continuous run; the reading is that of the last block.\n\n"
    "JSON output is one object with the keys resistance_ohm, inductance_mh, "
    "capacitance_uf, err_open, err_short and blocks (err_open and err_short are the Err "
    "figures of the last block of each calibration; blocks counts every block analysed); "
    "--per-block puts one object per block on the lines before it. With --format csv, "
    "--per-block prints the block table, whose last row is the reading.\n\n"
    "With --method vector the recordings may be WAV or any other file libsndfile reads, "
    "stereo, 16-, 24- or 32-bit integer or floating point, all at one sample rate from "
    "8000 to 192000 Hz; a block lasts as long as at 44100 Hz (0.368 s). An optional load "
    "step (--load with --load-ohm) comes between SHORT.wav and DUT.wav. The reading at "
    "each tone is the mean of the last run of steady blocks of DUT.wav (neither settling "
    "after a change of leads nor clipped), each weighted by its uncertainty; text shows "
    "|Z|, phase, R, X, L or C, D, Q and the parallel model with their uncertainties, at "
    "the digits these support. Its JSON object holds the series model at the first tone "
    "(frequency_hz, resistance_ohm, reactance_ohm, impedance_ohm, phase_deg, "
    "inductance_mh, capacitance_uf, dissipation, quality, uncertainty_ohm and more), "
    "the same for each tone in tones, and the calibration states; numbers at full "
    "precision. A silent or clipped channel, a load that reads as open or short, or "
    "recordings of different rates are errors.";

// analyze's examples.
void AddAnalyzeExamples(CommandLine& line) {
    line.AddExample("analyze --rserial 1k --open open.wav --short short.wav dut.wav",
                    "Measure from three recordings with a 1 kohm R serial.");
    line.AddExample("analyze --sweep --open open.wav --short short.wav dut.wav",
                    "The impedance sweep from recordings (see analyze --sweep --help).");
}

// analyze's options and its positional argument.
void DeclareAnalyzeOptions(CommandLine& line) {
    line.AddValueOption("open", "OPEN.wav", "Recording with the leads open.");
    line.AddValueOption("short", "SHORT.wav", "Recording with the leads shorted.");
    line.AddValueOption("load", "LOAD.wav",
                        "Recording with a known resistor between the leads (--method vector, "
                        "with --load-ohm).");
    AddLoadOhmOption(line,
                     "The known resistor of LOAD.wav, in ohms (with --calibration: of the "
                     "calibration's load step).");
    AddCalibrationOption(line,
                         "With --method vector, the open, short (and load) steps of a "
                         "calibration that `qx-cli calibrate` wrote, in place of --open, --short "
                         "and --load; refused when it was made at another rate, R serial, "
                         "tones, Reverse Input or known resistor.");
    AddParameterOptions(line, true);
    // The blocks option is off and per-block output is on, so the length of each recording decides
    // how many blocks are analysed.
    AddRunOptions(line, {.blocks = false, .perBlock = true});
    line.AddPositional("DUT.wav", "Recording with the device between the leads.");
}

// Throws UsageError unless the recordings' options make a run: one device recording, and
// --open and --short or a calibration in their place. Main thread.
void CheckRecordingOptions(const CommandLine& line) {
    // Exactly one positional argument is accepted; zero or two device recordings are refused
    // before any file is opened.
    if (line.Positional().size() != 1) {
        throw UsageError("analyze needs exactly one device recording (see qx-cli analyze --help)");
    }
    const bool calibrated = line.IsSet("calibration");
    // A calibration file given together with any per-step recording is refused, even when that
    // recording is --load alone.
    if (calibrated && (line.IsSet("open") || line.IsSet("short") || line.IsSet("load"))) {
        throw UsageError("--calibration takes the place of --open, --short and --load");
    }
    // Without a calibration, open and short are both required; --load stays optional here and is
    // paired with --load-ohm later.
    if (!calibrated && (!line.IsSet("open") || !line.IsSet("short"))) {
        throw UsageError("analyze needs --open OPEN.wav and --short SHORT.wav (or --calibration)");
    }
}

// The recordings of the vector method the command line names; throws UsageError. Main thread.
VectorRecordings ResolveVectorRecordings(const CommandLine& line) {
    const bool calibrated = line.IsSet("calibration");
    // Only the uncalibrated case pairs the two options. With a calibration, --load was already
    // refused, and --load-ohm describes the calibration's load step instead.
    if (!calibrated && line.IsSet("load") != line.IsSet("load-ohm")) {
        throw UsageError(
            "--load and --load-ohm go together: the load step needs the "
            "recording and the resistor's value");
    }
    // With a calibration, open and short stay empty and the calibration path is filled in; an
    // empty load string means the run has no load step.
    return {calibrated ? "" : line.Value("open"),
            calibrated ? "" : line.Value("short"),
            line.IsSet("load") ? line.Value("load") : "",
            ResolveLoadOhm(line),
            line.Positional()[0],
            calibrated ? line.Value("calibration") : ""};
}

// The recordings of the two-tone methods, open, short and the device, each opened and holding
// at least one block; throws InputError. Main thread.
std::vector<Stage> OpenTwoToneStages(const CommandLine& line, const MeasurementParameters& p,
                                     const RunOptions& run) {
    // The block length of a default StreamFormat; each file's frame count is compared with it
    // before any analysis starts.
    const int blockFrames = StreamFormat{}.BlockFrames();
    std::vector<Stage> stages;
    // Each stage is mapped to its path through the open/short chain, so any stage other than Open
    // and Short reads the device recording.
    for (const MeterStage stage : MeterStagesFor({.method = run.method})) {
        const std::string path = stage == MeterStage::Open    ? line.Value("open")
                                 : stage == MeterStage::Short ? line.Value("short")
                                                              : line.Positional()[0];
        const MeasureMode mode = MeterStageMode(stage, run.method);
        // The stage is pushed before its length check, so the error message below reads the frame
        // count through stages.back().
        stages.push_back({std::make_unique<WavReader>(path, STREAM_SAMPLE_RATE), mode,
                          std::make_unique<RecordingCheck>(path, mode, p.reverseInput)});
        // For example, with blocks of 16250 frames a recording of 16000 frames throws here, naming
        // both counts, before the session starts.
        if (stages.back().file->Frames() < blockFrames) {
            throw InputError(path + ": " + std::to_string(stages.back().file->Frames()) +
                             " frames; at least one block of " + std::to_string(blockFrames) +
                             " frames is needed");
        }
    }
    return stages;
}

// Leads in one state for two stages measure nothing: the calibration divides by zero and the
// table holds no value a part could give. Throws InputError naming the two. Main thread.
void CheckDistinctRecordings(const std::vector<Stage>& stages) {
    // Each pair is compared once, because j starts after i: three stages give three comparisons,
    // and the first equal pair throws.
    for (std::size_t i = 0; i < stages.size(); ++i) {
        for (std::size_t j = i + 1; j < stages.size(); ++j) {
            if (stages[i].check->Fingerprint() == stages[j].check->Fingerprint()) {
                throw InputError(stages[i].file->Path() + " and " + stages[j].file->Path() +
                                 " hold the same samples; the open leads, the shorted leads and "
                                 "the device each need a recording of their own");
            }
        }
    }
}

// The two-tone methods over the recordings, in one continuous offline run. Main thread.
int AnalyzeTwoTone(const CommandLine& line, const StoredParameters& stored,
                   const MeasurementParameters& p, const RunOptions& run, CommandIo& io) {
    std::vector<Stage> stages = OpenTwoToneStages(line, p, run);
    WarnAboutStoredParameters(stored, line, true, io.err);

    // The summary counts blocks across all stages, so it spans the whole run rather than a single
    // file.
    ReadingPrinter printer(io.out, io.err, run.format, run.perBlock);
    RunSummary summary;
    EngineSession session;
    // The session starts in MODE_CAL_OPEN, and each stage selects its own mode before its first
    // block, so the stages share one continuous offline run.
    session.StartOffline(MODE_CAL_OPEN, p);
    // The buffer is sized in samples (BlockSampleCount), while Read and Add below count frames.
    std::vector<std::int16_t> block(static_cast<std::size_t>(session.BlockSampleCount()));
    const std::size_t frames = static_cast<std::size_t>(session.BlockFrames());
    for (Stage& stage : stages) {
        session.SelectMode(stage.mode);
        int analysed = 0;
        // Only full blocks are analysed; a trailing partial block ends the loop and is dropped.
        while (stage.file->Read(block.data(), frames) == frames) {
            stage.check->Add(block.data(), frames);
            // Numbered from summary.blocks + 1, so the number follows the summary's count across
            // every stage, not the block's place in this file.
            const BlockReading reading{stage.mode, summary.blocks + 1,
                                       session.AnalyseBlock(block.data())};
            RecordBlock(summary, reading);
            printer.Block(reading);
            ++analysed;
        }
        // The header promised a whole block, but the data ended before it.
        if (analysed == 0) {
            throw InputError(stage.file->Path() +
                             ": the samples end before the first block is whole");
        }
    }
    // Duplicates can be found only after analysis, because the fingerprints come from the checks
    // fed block by block. Per-block lines may therefore already be printed when this throws.
    CheckDistinctRecordings(stages);
    // The summary is printed before the warnings, so each stage's problem appears on the error
    // stream after the reading.
    printer.Summary(summary);
    // Problems are warnings only: the command still returns 0.
    for (const Stage& stage : stages) {
        const std::string problem = stage.check->Problem();
        if (!problem.empty()) {
            io.err << "qx-cli: warning: " << problem << std::endl;
        }
    }
    return 0;
}

}  // namespace

int RunAnalyze(const std::vector<std::string>& args, CommandIo& io) {
    CommandLine line(kAnalyzeUsage, kAnalyzeSummary);
    AddAnalyzeExamples(line);
    DeclareAnalyzeOptions(line);
    // A false result from Parse ends the command with exit code 0 and nothing analysed.
    if (!line.Parse(args, io.out)) {
        return 0;
    }
    // The option checks run before LoadStoredParameters, so a malformed command line is reported
    // without reading any stored settings.
    CheckRecordingOptions(line);
    const StoredParameters stored = LoadStoredParameters();
    const MeasurementParameters p = ResolveParameters(line, stored.values, true);
    const RunOptions run = ResolveRunOptions(line);
    CheckMethodFits(run, p);
    // Load, load-ohm and calibration are passed to CheckVectorOnly, and the two-tone path never
    // reads them.
    CheckVectorOnly(line, run, {"load", "load-ohm", "calibration"});
    // The two-tone branch warns about stored parameters inside AnalyzeTwoTone, after opening its
    // files; the vector branch warns before any recording is read.
    if (!run.vector) {
        return AnalyzeTwoTone(line, stored, p, run, io);
    }
    const VectorRecordings recordings = ResolveVectorRecordings(line);
    WarnAboutStoredParameters(stored, line, true, io.err);
    return AnalyzeVector(recordings, p, run, io);
}
