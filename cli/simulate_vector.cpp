#include "cli/simulate_vector.h"

#include <filesystem>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <utility>
#include <vector>

#include "cli/cli_error.h"
#include "cli/engine_session.h"
#include "cli/modelled_stages.h"
#include "cli/stream_format.h"
#include "cli/vector_method.h"
#include "cli/wav_set.h"
#include "sim/virtual_sound_card.h"
#include "writers/reading_format.h"
#include "writers/vector_format.h"

namespace {

// The modelled card's capture is in 16-bit steps.
constexpr double kStep = 1.0 / 32768.0;

struct Analysed {
    VectorStage stage;
    VectorReading reading;
};

// One file per stage in setup.saveDir, or none when nothing is to be saved. Main thread.
std::unique_ptr<WavSet> OpenRecordings(const SimulatedVectorRun& setup,
                                       const std::vector<ModelledStage>& stages) {
    std::unique_ptr<WavSet> recordings;
    if (!setup.saveDir.empty()) {
        recordings = std::make_unique<WavSet>(setup.saveDir);
        for (const ModelledStage& stage : stages) {
            recordings->Add(stage.file, setup.sampleRate, setup.saveSamples);
        }
    }
    return recordings;
}

// The modelled card and the offline run of the vector method, block by block.
class VectorBench {
  public:
    VectorBench(const SimulatedVectorRun& setup, const StreamFormat& format)
        : card_(setup.parameters.seriesResistance, setup.sampleRate, setup.card),
          reverseInput_(setup.parameters.reverseInput) {
        session_.StartOffline(MODE_CAL_OPEN, setup.parameters, format);
        if (session_.Run().VectorSetupStatus() != VectorSetupResult::Ok) {
            throw std::logic_error("the vector analysis refused a setup it was checked to take");
        }
        frames_ = static_cast<std::size_t>(session_.BlockFrames());
        played_.resize(static_cast<std::size_t>(session_.BlockSampleCount()));
        captured_.resize(2 * frames_);
    }

    // Puts `stage` in the leads and the run into the stage.
    void Enter(const ModelledStage& stage, const MeterStageOptions& options) {
        card_.SetDevice(stage.leads);
        EnterMeterStage(session_.Run(), stage.stage, options);
    }

    // Plays the next block through the card, captures it scaled to full scale 1 (kept for
    // Captured) and analyses it.
    BlockRecord PlayBlock() {
        // The stream's output ring goes out once before the generator first fills it: the
        // first OUTPUT_RING_BLOCKS blocks played are silence.
        if (blocksPlayed_++ >= OUTPUT_RING_BLOCKS) {
            session_.GenerateBlock(played_.data());
        }
        card_.ProcessToDouble(played_.data(), captured_.data(), frames_);
        for (std::size_t n = 0; n < frames_; ++n) {
            captured_[2 * n] *= kStep;
            captured_[2 * n + 1] *= kStep;
            if (reverseInput_ != 0) {
                // The leads go to the swapped inputs, and the meter is told so.
                std::swap(captured_[2 * n], captured_[2 * n + 1]);
            }
        }
        return session_.AnalyseScaledBlock(captured_.data(), 32767.0 * kStep);
    }

    const double* Captured() const { return captured_.data(); }
    std::size_t Frames() const { return frames_; }

  private:
    VirtualSoundCard card_;
    int reverseInput_ = 0;
    EngineSession session_;
    std::size_t frames_ = 0;
    std::vector<std::int16_t> played_;
    std::vector<double> captured_;
    int blocksPlayed_ = 0;
};

// Prints every block the run wants and the reading beside the device's true impedance, and
// checks the result. Main thread.
void PrintVectorRun(const SimulatedVectorRun& setup, const std::vector<Analysed>& analysed,
                    const VectorRunLog& log, CommandIo& io) {
    const MeasurementParameters& p = setup.parameters;
    VectorTruth truth;
    truth.description = setup.description;
    const double tones[VECTOR_TONES] = {p.firstFrequency, p.secondFrequency};
    for (int k = 0; k < VECTOR_TONES; ++k) {
        truth.z[k] = setup.device.Impedance(2.0 * std::numbers::pi * tones[k]);
    }
    VectorPrinter printer(io.out, io.err, setup.run.format, setup.run.perBlock, setup.run.verbose,
                          io.charset);
    int number = 0;
    for (const Analysed& a : analysed) {
        printer.Block(++number, a.stage, a.reading);
    }
    const VectorResult result = log.Result();
    printer.Summary(result, truth);
    log.CheckResult(result, p.seriesResistance, setup.sampleRate);
}

}  // namespace

int SimulateVector(const SimulatedVectorRun& setup, CommandIo& io) {
    const MeasurementParameters& p = setup.parameters;
    const StreamFormat format = VectorFormat(setup.sampleRate);
    CheckVectorSetup(p, format);
    const MeterStageOptions options{.method = setup.run.method, .loadOhms = setup.loadOhm};
    const std::vector<ModelledStage> stages = ModelledStagesFor(options, setup.device);
    std::unique_ptr<WavSet> recordings = OpenRecordings(setup, stages);

    VectorBench bench(setup, format);
    VectorRunLog log(p.reverseInput, setup.loadOhm, BudgetOf(setup.run, p.seriesResistance));
    std::vector<Analysed> analysed;
    for (std::size_t s = 0; s < stages.size(); ++s) {
        bench.Enter(stages[s], options);
        log.BeginStage(stages[s].stage, stages[s].source);
        for (int i = 0; i < setup.run.blocksPerStage; ++i) {
            const BlockRecord record = bench.PlayBlock();
            if (recordings) {
                (*recordings)[s].Write(bench.Captured(), bench.Frames());
            }
            log.Add(record);
            analysed.push_back({stages[s].stage, record.vector});
        }
        log.EndStage();
    }
    if (recordings) {
        // A load recording of an earlier run would pass for this run's.
        recordings->Close(setup.loadOhm > 0.0 ? std::vector<std::string>{}
                                              : std::vector<std::string>{"load.wav"});
    }
    PrintVectorRun(setup, analysed, log, io);
    return 0;
}
