#include "tone_generator.h"

#include <cmath>

#include "measurement_state.h"

GeneratorState generatorState;

namespace {
constexpr double PI = 3.141592653589793;
constexpr double TWO_PI = PI + PI;

// v truncated toward zero. A value outside the 16-bit range can only be one that is not a number
// (a frequency or sample rate that is not finite); it gives silence.
std::int16_t ToSample(double v) {
    if (!(std::fabs(v) < 32768.0)) {
        return 0;
    }
    return static_cast<std::int16_t>(v);
}

}  // namespace

void PrepareGenerator(std::uint32_t sampleRate) {
    const double rate = sampleRate;
    generatorState.phaseIncrement1 = PI * measurementState.firstFrequency * 2.0 / rate;
    generatorState.phase1 = 0.0;
    generatorState.phaseIncrement2 = PI * measurementState.secondFrequency * 2.0 / rate;
    generatorState.phase2 = 0.0;
}

void FillOutputBlock(std::int16_t* block) {
    const std::int32_t sampleCount = measurementState.blockSampleCount.load();
    const int frames = sampleCount > 0 ? sampleCount / 2 : 0;
    GeneratorState& g = generatorState;
    double phase1 = g.phase1;
    double phase2 = g.phase2;
    const double increment1 = g.phaseIncrement1;
    const double increment2 = g.phaseIncrement2;
    for (int i = 0; i < frames; ++i) {
        phase1 += increment1;
        phase2 += increment2;
        if (phase1 > TWO_PI) {
            phase1 -= TWO_PI;
        }
        if (phase2 > TWO_PI) {
            phase2 -= TWO_PI;
        }
        const double v = (std::sin(phase1) + std::sin(phase2)) * TONE_AMPLITUDE;
        const std::int16_t sample = ToSample(v);
        block[2 * i] = sample;
        block[2 * i + 1] = sample;
    }
    g.phase1 = phase1;
    g.phase2 = phase2;
}
