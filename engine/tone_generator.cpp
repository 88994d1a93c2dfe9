#include "engine/tone_generator.h"

#include <cmath>

#include "engine/measurement_state.h"

GeneratorState generatorState;

namespace {

constexpr double PI = 3.141592653589793;
constexpr double TWO_PI = PI + PI;

// Frames are formed in runs. At the start of a run the sine and cosine of each phase come from
// the library; within the run they advance by rotation through the increment, which follows the
// library's sine of the running phase to within 1e-11 (rounding of at most RUN_FRAMES phase
// additions and rotations, each below 1e-15). A frame's value then lies within 1e-6 of the value
// from the library's sines, and only a value that close to a whole number can truncate
// differently: such a frame is formed from the library's sines. Every sample is thus the one
// that (sin phase1 + sin phase2) x 16000 gives.
constexpr int RUN_FRAMES = 1024;
constexpr double EXACT_MARGIN = 1e-6;

// Rotation holds its bound for increments of 0 to pi and phases that start a run between -1 and
// 3 pi (the wrap keeps them there); anything else is formed from the library's sines throughout.
bool CanRotate(double increment) {
    return increment >= 0.0 && increment <= PI;
}
bool CanStartRun(double phase) {
    return phase >= -1.0 && phase <= 3.0 * PI;
}

bool NearWholeNumber(double v) {
    if (!(std::fabs(v) < 32768.0)) {
        return true;  // not a number: the library's sines decide
    }
    const double fraction = std::fabs(v - static_cast<double>(static_cast<std::int32_t>(v)));
    return fraction < EXACT_MARGIN || fraction > 1.0 - EXACT_MARGIN;
}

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
    const auto advance = [&] {
        phase1 += increment1;
        phase2 += increment2;
        if (phase1 > TWO_PI) {
            phase1 -= TWO_PI;
        }
        if (phase2 > TWO_PI) {
            phase2 -= TWO_PI;
        }
    };
    const auto exactValue = [&] { return (std::sin(phase1) + std::sin(phase2)) * TONE_AMPLITUDE; };
    const auto write = [block](int i, double v) {
        const std::int16_t sample = ToSample(v);
        block[2 * i] = sample;
        block[2 * i + 1] = sample;
    };

    const bool rotate = frames > 0 && CanRotate(increment1) && CanRotate(increment2);
    const double cosStep1 = rotate ? std::cos(increment1) : 0.0;
    const double sinStep1 = rotate ? std::sin(increment1) : 0.0;
    const double cosStep2 = rotate ? std::cos(increment2) : 0.0;
    const double sinStep2 = rotate ? std::sin(increment2) : 0.0;
    int i = 0;
    while (i < frames) {
        const int runEnd = frames - i > RUN_FRAMES ? i + RUN_FRAMES : frames;
        if (rotate && CanStartRun(phase1) && CanStartRun(phase2)) {
            double sin1 = std::sin(phase1), cos1 = std::cos(phase1);
            double sin2 = std::sin(phase2), cos2 = std::cos(phase2);
            for (; i < runEnd; ++i) {
                advance();
                const double nextSin1 = sin1 * cosStep1 + cos1 * sinStep1;
                cos1 = cos1 * cosStep1 - sin1 * sinStep1;
                sin1 = nextSin1;
                const double nextSin2 = sin2 * cosStep2 + cos2 * sinStep2;
                cos2 = cos2 * cosStep2 - sin2 * sinStep2;
                sin2 = nextSin2;
                const double v = (sin1 + sin2) * TONE_AMPLITUDE;
                write(i, NearWholeNumber(v) ? exactValue() : v);
            }
        } else {
            for (; i < runEnd; ++i) {
                advance();
                write(i, exactValue());
            }
        }
    }
    g.phase1 = phase1;
    g.phase2 = phase2;
}
