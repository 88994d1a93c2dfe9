// Time per full block of the analyses (specified and vector), the generator with the output level,
// and the level meters, also as a multiple of real time: the block's playing time (16 250 frames
// at 44 100 Hz, 2048 for the meters) divided by the time per block. And the analysis of a whole
// sweep recording.
#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

#include "engine/block_analysis.h"
#include "engine/display_values.h"
#include "engine/input_levels.h"
#include "engine/measurement_state.h"
#include "engine/output_level.h"
#include "engine/signal_math.h"
#include "engine/sweep_analysis.h"
#include "engine/sweep_stimulus.h"
#include "engine/tone_generator.h"
#include "engine/vector_analysis.h"

namespace {

constexpr int SAMPLE_RATE = 44100;
constexpr int FRAMES = 16250;
constexpr std::int32_t BLOCK_VALUES = 2 * FRAMES;
constexpr double BLOCK_SECONDS = static_cast<double>(FRAMES) / SAMPLE_RATE;
constexpr double PI = 3.141592653589793;

class NoRefresh : public RefreshTarget {
  public:
    void RequestRefresh() override {}
};

// A captured block: the two tones on the left, and on the right the sense voltage of a
// 30 ohm + 50 mH device in series with 100 ohm, with a little noise-like dither.
std::vector<std::int16_t> CapturedBlock() {
    std::vector<std::int16_t> block(BLOCK_VALUES);
    const double frequencies[2] = {100.0, 500.0};
    std::complex<double> response[2];
    for (int t = 0; t < 2; ++t) {
        const std::complex<double> z(30.0, 2.0 * PI * frequencies[t] * 0.05);
        response[t] = 100.0 / (100.0 + z);
    }
    std::uint32_t dither = 12345;
    for (int n = 0; n < FRAMES; ++n) {
        double left = 0.0;
        double right = 0.0;
        for (int t = 0; t < 2; ++t) {
            const double phase = 2.0 * PI * frequencies[t] * n / SAMPLE_RATE;
            left += 16000.0 * std::sin(phase);
            right += 16000.0 * std::abs(response[t]) * std::sin(phase + std::arg(response[t]));
        }
        dither = dither * 1664525u + 1013904223u;
        const double noise = static_cast<double>(dither >> 30) - 1.5;
        block[static_cast<std::size_t>(2 * n)] =
            static_cast<std::int16_t>(std::lround(left + noise));
        block[static_cast<std::size_t>(2 * n + 1)] =
            static_cast<std::int16_t>(std::lround(right + noise));
    }
    return block;
}

// Block seconds per second of processing; the report shows it with a rate suffix ("/s").
void ReportRealTime(benchmark::State& state) {
    state.counters["x_real_time"] =
        benchmark::Counter(BLOCK_SECONDS, benchmark::Counter::kIsIterationInvariantRate);
}

// The engine ready to analyse full blocks in `mode`, as Start leaves it.
void PrepareEngine(MeasureMode mode) {
    static DisplayValues display;
    static NoRefresh refresh;
    ResetMeasurementState();
    AttachDisplay(&display, &refresh);
    SetMode(mode);
    BeginMeasurement(100.0, 100.0, 500.0, SAMPLE_RATE);
    measurementState.blockSampleCount.store(BLOCK_VALUES);
}

void BM_ProcessInputBlock(benchmark::State& state) {
    PrepareEngine(static_cast<MeasureMode>(state.range(0)));
    std::vector<std::int16_t> block = CapturedBlock();
    for (auto _ : state) {
        ProcessInputBlock(block.data());
        benchmark::ClobberMemory();
    }
    ReportRealTime(state);
    ResetMeasurementState();
}
BENCHMARK(BM_ProcessInputBlock)
    ->ArgName("mode")
    ->Arg(MODE_MEASURE_2)
    ->Arg(MODE_CAL_SHORT)
    ->Unit(benchmark::kMicrosecond);

// A silent block long after the tones stopped (a pulled cable, a recording of zeros): the
// resonators have rung down for longer than their histories would stay normal numbers, some 600
// blocks. Beside BM_ProcessInputBlock, it shows what digital silence costs.
void BM_ProcessSilentBlock(benchmark::State& state) {
    PrepareEngine(MODE_MEASURE_2);
    std::vector<std::int16_t> block = CapturedBlock();
    ProcessInputBlock(block.data());
    std::vector<std::int16_t> silence(BLOCK_VALUES, 0);
    constexpr int RING_DOWN_BLOCKS = 700;
    for (int i = 0; i < RING_DOWN_BLOCKS; ++i) {
        ProcessInputBlock(silence.data());
    }
    for (auto _ : state) {
        ProcessInputBlock(silence.data());
        benchmark::ClobberMemory();
    }
    ReportRealTime(state);
    ResetMeasurementState();
}
BENCHMARK(BM_ProcessSilentBlock)->Unit(benchmark::kMicrosecond);

// The vector analysis of the same block, calibrated as a run would be.
void PrepareVector(VectorAnalysis& analysis, const std::vector<std::int16_t>& block) {
    VectorSetup setup;
    setup.sampleRate = SAMPLE_RATE;
    setup.blockFrames = FRAMES;
    analysis.Configure(setup);
    analysis.Process(block.data(), FRAMES, MODE_MEASURE_2, 0);
}

void BM_VectorAnalysis(benchmark::State& state) {
    std::vector<std::int16_t> block = CapturedBlock();
    VectorAnalysis analysis;
    PrepareVector(analysis, block);
    const auto mode = static_cast<std::int32_t>(state.range(0));
    for (auto _ : state) {
        VectorReading r = analysis.Process(block.data(), FRAMES, mode, 0);
        benchmark::DoNotOptimize(r);
    }
    ReportRealTime(state);
}
BENCHMARK(BM_VectorAnalysis)
    ->ArgName("mode")
    ->Arg(MODE_MEASURE_2)
    ->Arg(MODE_CAL_SHORT)
    ->Unit(benchmark::kMicrosecond);

// What the input thread does per block when both paths run.
void BM_SpecifiedAndVector(benchmark::State& state) {
    PrepareEngine(MODE_MEASURE_2);
    std::vector<std::int16_t> block = CapturedBlock();
    VectorAnalysis analysis;
    PrepareVector(analysis, block);
    for (auto _ : state) {
        ProcessInputBlock(block.data());
        VectorReading r = analysis.Process(block.data(), FRAMES, MODE_MEASURE_2, 0);
        benchmark::DoNotOptimize(r);
        benchmark::ClobberMemory();
    }
    ReportRealTime(state);
    ResetMeasurementState();
}
BENCHMARK(BM_SpecifiedAndVector)->Unit(benchmark::kMicrosecond);

void BM_FillOutputBlock(benchmark::State& state) {
    ResetMeasurementState();
    measurementState.firstFrequency = 100.0;
    measurementState.secondFrequency = 500.0;
    PrepareGenerator(SAMPLE_RATE);
    measurementState.blockSampleCount.store(BLOCK_VALUES);
    std::vector<std::int16_t> block(BLOCK_VALUES);
    for (auto _ : state) {
        FillOutputBlock(block.data());
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    ReportRealTime(state);
    ResetMeasurementState();
}
BENCHMARK(BM_FillOutputBlock)->Unit(benchmark::kMicrosecond);

// The output's whole block: the generator, then the output level (0 dB leaves the block alone).
void BM_FillOutputBlockAtLevel(benchmark::State& state) {
    ResetMeasurementState();
    measurementState.firstFrequency = 100.0;
    measurementState.secondFrequency = 500.0;
    PrepareGenerator(SAMPLE_RATE);
    measurementState.blockSampleCount.store(BLOCK_VALUES);
    OutputLevel level;
    level.SetDb(static_cast<double>(-state.range(0)));
    std::vector<std::int16_t> block(BLOCK_VALUES);
    for (auto _ : state) {
        FillOutputBlock(block.data());
        level.Apply(block.data(), block.size());
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    ReportRealTime(state);
    ResetMeasurementState();
}
BENCHMARK(BM_FillOutputBlockAtLevel)
    ->ArgName("minus_db")
    ->Arg(0)
    ->Arg(20)
    ->Unit(benchmark::kMicrosecond);

// The level meters' block: peak and RMS of both inputs over 2048 frames.
void BM_MeasureStereoLevels(benchmark::State& state) {
    const std::vector<std::int16_t> block = CapturedBlock();
    constexpr std::size_t METER_FRAMES = 2048;
    for (auto _ : state) {
        StereoLevels levels = MeasureStereoLevels(block.data(), METER_FRAMES);
        benchmark::DoNotOptimize(levels);
    }
    state.counters["x_real_time"] =
        benchmark::Counter(static_cast<double>(METER_FRAMES) / SAMPLE_RATE,
                           benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_MeasureStereoLevels)->Unit(benchmark::kMicrosecond);

// A recording of the default sweep (20 Hz .. 20 kHz, 12 per octave) at `rate` after 1 s of
// noise: the stimulus on the drive input, on the sense input the stimulus halved and three
// frames late, -85 dBFS noise on both.
std::vector<double> SweepRecording(double rate) {
    SweepPlan plan;
    plan.sampleRate = rate;
    const std::vector<double> stimulus = GenerateSweepStimulus(plan);
    const auto lead = static_cast<std::size_t>(rate);
    std::vector<double> frames(2 * (lead + stimulus.size()));
    std::mt19937 random(1);
    std::normal_distribution<double> noise(0.0, 5.6e-5);
    for (std::size_t n = 0; n < lead + stimulus.size(); ++n) {
        const double drive = n >= lead ? stimulus[n - lead] : 0.0;
        const double sense = n >= lead + 3 ? 0.5 * stimulus[n - lead - 3] : 0.0;
        frames[2 * n] = drive + noise(random);
        frames[2 * n + 1] = sense + noise(random);
    }
    return frames;
}

// The whole analysis of one sweep recording: finding the marker, every step's fit. The
// counter is seconds of recording analysed per second.
void BM_AnalyseSweepRecording(benchmark::State& state) {
    SweepPlan plan;
    plan.sampleRate = static_cast<double>(state.range(0));
    const std::vector<double> frames = SweepRecording(plan.sampleRate);
    const std::size_t frameCount = frames.size() / 2;
    for (auto _ : state) {
        SweepRatios ratios = AnalyseSweepRecording(plan, frames.data(), frameCount);
        if (ratios.result != SweepAnalysisResult::Ok) {
            state.SkipWithError("the recording did not analyse");
            break;
        }
        benchmark::DoNotOptimize(ratios.steps.data());
    }
    state.counters["x_real_time"] =
        benchmark::Counter(static_cast<double>(frameCount) / plan.sampleRate,
                           benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_AnalyseSweepRecording)
    ->ArgName("rate")
    ->Arg(48000)
    ->Arg(192000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
