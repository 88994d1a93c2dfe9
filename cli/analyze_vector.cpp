/*
 * Runs the vector method over recordings. It opens one SampleFileReader per meter stage, or only
 * the device's when a calibration file stands in for the other stages. It requires every file to
 * share one sample rate within the vector range and to hold at least one whole block. It then
 * drives a single EngineSession through every stage, adding each block to a VectorRunLog. Each
 * block is kept in Analysed and printed only after the last stage, so an error while reading
 * prints no block. The summary is printed before CheckResult runs.
 */
#include "cli/analyze_vector.h"

#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "cli/calibration_options.h"
#include "cli/cli_error.h"
#include "cli/engine_session.h"
#include "cli/vector_method.h"
#include "cli/wav_file.h"
#include "writers/vector_format.h"

namespace {

struct Stage {
    VectorStage stage;
    std::unique_ptr<SampleFileReader> file;
};

// One analysed block, kept until every check has passed.
struct Analysed {
    VectorStage stage;
    VectorReading reading;
};

// The stages the recordings hold: with a calibration the device's alone. Opens each file.
std::vector<Stage> OpenStages(const VectorRecordings& files, const MeterStageOptions& options) {
    std::vector<Stage> stages;
    for (const MeterStage stage : MeterStagesFor(options)) {
        const std::string& path = stage == MeterStage::Open    ? files.open
                                  : stage == MeterStage::Short ? files.shortCircuit
                                  : stage == MeterStage::Load  ? files.load
                                                               : files.device;
        stages.push_back({stage, std::make_unique<SampleFileReader>(path)});
    }
    return stages;
}

// The recordings' one sample rate, which the vector method reads; throws InputError.
int CommonRate(const std::vector<Stage>& stages) {
    // The first file's rate is the reference. The range test comes before the equality test, so
    // with files at 48000 and 4000 Hz the second fails the range check, while 48000 and 44100 Hz
    // fail the equality check, naming both.
    const SampleFileReader& first = *stages.front().file;
    const int rate = first.SampleRate();
    for (const Stage& stage : stages) {
        const SampleFileReader& file = *stage.file;
        if (file.SampleRate() < VECTOR_MIN_SAMPLE_RATE ||
            file.SampleRate() > VECTOR_MAX_SAMPLE_RATE) {
            throw InputError(file.Path() + ": the sample rate is " +
                             std::to_string(file.SampleRate()) +
                             " Hz; the vector method reads 8000 to 192000 Hz");
        }
        if (file.SampleRate() != rate) {
            throw InputError(file.Path() + ": the sample rate is " +
                             std::to_string(file.SampleRate()) + " Hz, but " + first.Path() +
                             " has " + std::to_string(rate) + " Hz; all recordings need one rate");
        }
    }
    return rate;
}

// Throws InputError for a recording shorter than one block of `frames`.
void CheckWholeBlock(const std::vector<Stage>& stages, std::size_t frames) {
    for (const Stage& stage : stages) {
        if (stage.file->Frames() < static_cast<std::int64_t>(frames)) {
            throw InputError(stage.file->Path() + ": " + std::to_string(stage.file->Frames()) +
                             " frames; at least one block of " + std::to_string(frames) +
                             " frames is needed");
        }
    }
}

// Analyses every whole block of `stage`'s recording into `log` and `analysed`; throws
// InputError when there is none.
void AnalyseStage(EngineSession& session, Stage& stage, std::size_t frames, VectorRunLog& log,
                  std::vector<Analysed>& analysed) {
    // Two values per frame. Read returns frames, so a short final read ends the loop and its
    // partial block is dropped.
    std::vector<double> block(2 * frames);
    log.BeginStage(stage.stage, stage.file->Path());
    int count = 0;
    while (stage.file->Read(block.data(), frames) == frames) {
        // Each record goes both to the log, which builds the result, and into analysed for
        // printing once every stage has passed.
        const BlockRecord record =
            session.AnalyseScaledBlock(block.data(), stage.file->ClipLevel());
        log.Add(record);
        analysed.push_back({stage.stage, record.vector});
        ++count;
    }
    // The header promised a whole block, but the data ended before it.
    if (count == 0) {
        throw InputError(stage.file->Path() + ": the samples end before the first block is whole");
    }
    log.EndStage();
}

}  // namespace

int AnalyzeVector(const VectorRecordings& files, const MeasurementParameters& parameters,
                  const RunOptions& run, CommandIo& io) {
    // A non-empty calibration path selects the calibrated run. The load resistance counts only
    // when a load recording is named, so --load-ohm without --load gives loadOhms 0.
    const bool calibrated = !files.calibration.empty();
    const MeterStageOptions options{.method = run.method,
                                    .loadOhms = files.load.empty() ? 0.0 : files.loadOhm,
                                    .calibrated = calibrated};
    std::vector<Stage> stages = OpenStages(files, options);
    const int rate = CommonRate(stages);
    const StreamFormat format = VectorFormat(rate);
    // The setup is checked before the session starts; the logic_error below covers the session
    // refusing a setup this check accepted.
    CheckVectorSetup(parameters, format);
    const std::size_t frames = static_cast<std::size_t>(format.BlockFrames());
    CheckWholeBlock(stages, frames);

    VectorCalibration kept;
    if (calibrated) {
        // RunContext gets no stream choice, so its device fields stay at their defaults;
        // UseCalibration throws on any mismatch with the stored context.
        kept = UseCalibration(files.calibration,
                              RunContext(parameters, rate, run, files.loadOhm, nullptr), io.err);
    }
    EngineSession session;
    session.Run().KeepCalibration(kept);
    // The kept calibration is handed over before StartOffline. Calibrated runs start directly in
    // the method's mode, and others start in open calibration.
    session.StartOffline(calibrated ? run.method : MODE_CAL_OPEN, parameters, format);
    if (session.Run().VectorSetupStatus() != VectorSetupResult::Ok) {
        throw std::logic_error("the vector analysis refused a setup it was checked to take");
    }
    VectorRunLog log(parameters.reverseInput, files.loadOhm,
                     BudgetOf(run, parameters.seriesResistance));
    std::vector<Analysed> analysed;
    for (Stage& stage : stages) {
        // Switches the run to this stage before its blocks are read.
        EnterMeterStage(session.Run(), stage.stage, options);
        AnalyseStage(session, stage, frames, log, analysed);
    }

    VectorPrinter printer(io.out, io.err, run.format, run.perBlock, run.verbose, io.charset);
    int number = 0;
    // Block numbers run from 1 across all stages.
    for (const Analysed& a : analysed) {
        printer.Block(++number, a.stage, a.reading);
    }
    const VectorResult result = log.Result();
    printer.Summary(result);
    // Runs after the summary is printed, so a result it throws on has already been shown.
    log.CheckResult(result, parameters.seriesResistance, format.sampleRate);
    return 0;
}
