#include "cli/simulate_vector.h"

#include <filesystem>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <utility>
#include <vector>

#include "cli/cli_error.h"
#include "cli/engine_session.h"
#include "cli/stream_format.h"
#include "cli/vector_method.h"
#include "cli/wav_set.h"
#include "sim/virtual_sound_card.h"
#include "writers/reading_format.h"
#include "writers/vector_format.h"

namespace {

// The modelled card's capture is in 16-bit steps.
constexpr double kStep = 1.0 / 32768.0;

struct Stage {
    VectorStage stage;
    DeviceUnderTest leads;
    const char* file;
    const char* source;
};

struct Analysed {
    VectorStage stage;
    VectorReading reading;
};

}  // namespace

int SimulateVector(const SimulatedVectorRun& setup, CommandIo& io) {
    const MeasurementParameters& p = setup.parameters;
    const StreamFormat format = VectorFormat(setup.sampleRate);
    CheckVectorSetup(p, format);

    std::vector<Stage> stages = {
        {VectorStage::Open, DeviceUnderTest::Open(), "open.wav",
         "the modelled capture with the leads open"},
        {VectorStage::Short, DeviceUnderTest::Short(), "short.wav",
         "the modelled capture with the leads shorted"},
    };
    if (setup.loadOhm > 0.0) {
        stages.push_back({VectorStage::Load, DeviceUnderTest::Resistor(setup.loadOhm), "load.wav",
                          "the modelled capture of the load"});
    }
    stages.push_back(
        {VectorStage::Device, setup.device, "device.wav", "the modelled capture of the device"});

    std::unique_ptr<WavSet> recordings;
    if (!setup.saveDir.empty()) {
        recordings = std::make_unique<WavSet>(setup.saveDir);
        for (const Stage& stage : stages) {
            recordings->Add(stage.file, setup.sampleRate, setup.saveSamples);
        }
    }

    VirtualSoundCard card(p.seriesResistance, setup.sampleRate, setup.card);
    EngineSession session;
    session.StartOffline(MODE_CAL_OPEN, p, format);
    if (session.Run().VectorSetupStatus() != VectorSetupResult::Ok) {
        throw std::logic_error("the vector analysis refused a setup it was checked to take");
    }
    const std::size_t frames = static_cast<std::size_t>(session.BlockFrames());
    std::vector<std::int16_t> played(static_cast<std::size_t>(session.BlockSampleCount()));
    std::vector<double> captured(2 * frames);
    const double clipLevel = 32767.0 * kStep;

    VectorRunLog log(p.reverseInput, setup.loadOhm, BudgetOf(setup.run, p.seriesResistance));
    std::vector<Analysed> analysed;
    // The stream's output ring goes out once before the generator first fills it: the first
    // OUTPUT_RING_BLOCKS blocks played are silence.
    int blocksPlayed = 0;
    for (std::size_t s = 0; s < stages.size(); ++s) {
        const Stage& stage = stages[s];
        card.SetDevice(stage.leads);
        switch (stage.stage) {
            case VectorStage::Open:
                session.SelectMode(MODE_CAL_OPEN);
                break;
            case VectorStage::Short:
                session.SelectMode(MODE_CAL_SHORT);
                break;
            case VectorStage::Load:
                session.SelectMode(setup.run.method);
                session.Run().BeginLoad(setup.loadOhm);
                break;
            case VectorStage::Device:
                session.Run().EndLoad();
                session.SelectMode(setup.run.method);
                break;
        }
        log.BeginStage(stage.stage, stage.source);
        for (int i = 0; i < setup.run.blocksPerStage; ++i) {
            if (blocksPlayed++ >= OUTPUT_RING_BLOCKS) {
                session.GenerateBlock(played.data());
            }
            card.ProcessToDouble(played.data(), captured.data(), frames);
            for (std::size_t n = 0; n < frames; ++n) {
                captured[2 * n] *= kStep;
                captured[2 * n + 1] *= kStep;
                if (p.reverseInput != 0) {
                    // The leads go to the swapped inputs, and the meter is told so.
                    std::swap(captured[2 * n], captured[2 * n + 1]);
                }
            }
            if (recordings) {
                (*recordings)[s].Write(captured.data(), frames);
            }
            const BlockRecord record = session.AnalyseScaledBlock(captured.data(), clipLevel);
            log.Add(record);
            analysed.push_back({stage.stage, record.vector});
        }
        log.EndStage();
    }
    if (recordings) {
        // A load recording of an earlier run would pass for this run's.
        recordings->Close(setup.loadOhm > 0.0 ? std::vector<std::string>{}
                                              : std::vector<std::string>{"load.wav"});
    }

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
    return 0;
}
