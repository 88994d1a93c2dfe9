// Time per full block of the modelled card (what the virtual wave system runs every period),
// also as a multiple of real time. Run by hand in a Release build:
//   build/benchmarks/qx_sim_benchmarks
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "sim/virtual_sound_card.h"

namespace {

constexpr int SAMPLE_RATE = 44100;
constexpr std::size_t FRAMES = 16250;
constexpr double BLOCK_SECONDS = static_cast<double>(FRAMES) / SAMPLE_RATE;

enum Bench { ShortIdeal, CoilIdeal, CoilRealistic, SpeakerIdeal, SpeakerLoaded };

Loudspeaker Woofer() {
    return {6.0, 0.5e-3, 50.0, 5.0, 0.5, 12e-3, 0.0, 130e-4};
}

void BM_CardBlock(benchmark::State& state) {
    CardImperfections faults;
    DeviceUnderTest device = DeviceUnderTest::SeriesRL(5.0, 10e-3);
    switch (state.range(0)) {
        case ShortIdeal:
            device = DeviceUnderTest::Short();
            break;
        case CoilIdeal:
            break;
        case CoilRealistic:
            faults = CardImperfections::Realistic();
            break;
        case SpeakerIdeal:
            device = DeviceUnderTest::Speaker(Woofer());
            break;
        case SpeakerLoaded:
            // Every fault on, and capacitance across both inputs: the most modes there are.
            faults = CardImperfections::Realistic();
            faults.leftInputFarad = 100e-12;
            faults.rightInputFarad = 220e-12;
            device = DeviceUnderTest::Speaker(Woofer());
            break;
    }
    VirtualSoundCard card(10.0, SAMPLE_RATE, faults);
    card.SetDevice(device);
    std::vector<std::int16_t> played(2 * FRAMES), captured(2 * FRAMES);
    for (std::size_t n = 0; n < FRAMES; ++n) {
        const double t = static_cast<double>(n) / SAMPLE_RATE;
        played[2 * n] = static_cast<std::int16_t>(
            std::lround(12000.0 * (std::sin(628.3 * t) + std::sin(3141.6 * t))));
    }
    for (auto _ : state) {
        card.Process(played.data(), captured.data(), FRAMES);
        benchmark::DoNotOptimize(captured.data());
        benchmark::ClobberMemory();
    }
    state.counters["x_real_time"] =
        benchmark::Counter(BLOCK_SECONDS, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_CardBlock)
    ->ArgName("case")
    ->Arg(ShortIdeal)
    ->Arg(CoilIdeal)
    ->Arg(CoilRealistic)
    ->Arg(SpeakerIdeal)
    ->Arg(SpeakerLoaded)
    ->Unit(benchmark::kMicrosecond);

// Rewiring: the model of a new device, built on the caller's thread by SetDevice.
void BM_SetDevice(benchmark::State& state) {
    CardImperfections faults = CardImperfections::Realistic();
    faults.leftInputFarad = 100e-12;
    faults.rightInputFarad = 220e-12;
    VirtualSoundCard card(10.0, SAMPLE_RATE, faults);
    const DeviceUnderTest devices[2] = {DeviceUnderTest::Speaker(Woofer()),
                                        DeviceUnderTest::SeriesRL(5.0, 10e-3)};
    int i = 0;
    for (auto _ : state) {
        card.SetDevice(devices[i++ % 2]);
    }
}
BENCHMARK(BM_SetDevice)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
