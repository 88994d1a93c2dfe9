#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qx_test {

// One sine from frame 0: its peak (16-bit steps, or full scale 1) and its advance per frame.
struct Sine {
    double amplitude;
    double radiansPerFrame;
};

// The sum of `sines` at frame `n`.
inline double SumOfSines(const std::vector<Sine>& sines, std::size_t n) {
    double v = 0.0;
    for (const Sine& s : sines) {
        v += s.amplitude * std::sin(s.radiansPerFrame * static_cast<double>(n));
    }
    return v;
}

// What a test plays: `frames` interleaved stereo 16-bit frames carrying the sum of `sines`,
// rounded to the nearest step, on the left channel, and on the right as well when
// `bothChannels` is set (else the right is silent).
inline std::vector<std::int16_t> PlayedTones(std::size_t frames, const std::vector<Sine>& sines,
                                             bool bothChannels = false) {
    std::vector<std::int16_t> played(2 * frames);
    for (std::size_t n = 0; n < frames; ++n) {
        const auto v = static_cast<std::int16_t>(std::lround(SumOfSines(sines, n)));
        played[2 * n] = v;
        played[2 * n + 1] = bothChannels ? v : std::int16_t{0};
    }
    return played;
}

// `frames` values of one sine as doubles.
inline std::vector<double> SineWave(std::size_t frames, double amplitude, double radiansPerFrame) {
    std::vector<double> x(frames);
    for (std::size_t n = 0; n < frames; ++n) {
        x[n] = amplitude * std::sin(radiansPerFrame * static_cast<double>(n));
    }
    return x;
}

}  // namespace qx_test
