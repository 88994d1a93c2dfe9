// Time per full block of the run's own input path (mode hand-over, the specified analysis, the
// vector analysis, the record published), to set beside the analysis alone.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "engine/measurement_state.h"
#include "run/measurement_run.h"
#include "sim/virtual_sound_card.h"

namespace {

// A block of the test signal captured across a 30 ohm + 50 mH device on the modelled card.
std::vector<std::int16_t> CapturedBlock(MeasurementRun& run) {
    const int frames = run.Format().BlockFrames();
    std::vector<std::int16_t> played(2 * static_cast<std::size_t>(frames));
    std::vector<std::int16_t> captured(played.size());
    VirtualSoundCard card(100.0, run.Format().sampleRate);
    card.SetDevice(DeviceUnderTest::SeriesRL(30.0, 0.05));
    for (int i = 0; i < 3; ++i) {
        run.GenerateBlock(played.data());
        card.Process(played.data(), captured.data(), static_cast<std::size_t>(frames));
    }
    return captured;
}

void BM_RunInputBlock(benchmark::State& state) {
    ResetMeasurementState();
    {
        MeasurementRun run;
        run.StartOffline({100.0, 100.0, 500.0, static_cast<MeasureMode>(state.range(0)), 0});
        std::vector<std::int16_t> block = CapturedBlock(run);
        for (auto _ : state) {
            benchmark::DoNotOptimize(run.AnalyseBlock(block.data()));
            benchmark::ClobberMemory();
        }
        const StreamFormat& format = run.Format();
        state.counters["x_real_time"] =
            benchmark::Counter(static_cast<double>(format.BlockFrames()) / format.sampleRate,
                               benchmark::Counter::kIsIterationInvariantRate);
    }
    ResetMeasurementState();
}
BENCHMARK(BM_RunInputBlock)
    ->ArgName("mode")
    ->Arg(MODE_MEASURE_2)
    ->Arg(MODE_CAL_SHORT)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
