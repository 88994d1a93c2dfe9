/*
 * Measures the peak and RMS level of each channel of an interleaved 16-bit stereo block in dBFS,
 * with channel 0 at the even positions and channel 1 at the odd ones.
 */
#include "engine/input_levels.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

constexpr double FULL_SCALE = 32768.0;

double ToDbfs(double amplitude) {
    // Full scale is 32768, so a sample of -32768 reads 0 dBFS and 16384 about -6 dBFS; silence
    // gives minus infinity.
    return amplitude > 0.0 ? 20.0 * std::log10(amplitude / FULL_SCALE)
                           : -std::numeric_limits<double>::infinity();
}

}  // namespace

StereoLevels MeasureStereoLevels(const std::int16_t* block, std::size_t frames) {
    int peak[2] = {0, 0};
    double squares[2] = {0.0, 0.0};
    for (std::size_t i = 0; i < frames; ++i) {
        for (std::size_t c = 0; c < 2; ++c) {
            const int v = block[2 * i + c];
            peak[c] = std::max(peak[c], std::abs(v));
            squares[c] += static_cast<double>(v) * v;
        }
    }
    LevelDbfs levels[2];
    for (std::size_t c = 0; c < 2; ++c) {
        // An empty block has no mean, so its RMS is taken as 0 and both levels read minus
        // infinity.
        const double rms = frames > 0 ? std::sqrt(squares[c] / static_cast<double>(frames)) : 0.0;
        levels[c] = {ToDbfs(peak[c]), ToDbfs(rms)};
    }
    return {levels[0], levels[1]};
}
