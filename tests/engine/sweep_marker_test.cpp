// The sweep's start marker: found to the frame after any length of silence, noise or another
// signal, on either channel and in either polarity; nothing found where it is not.
#include "engine/sweep_marker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "engine/sweep_stimulus.h"
#include "tests/support/named_case.h"
#include "tests/support/test_signals.h"

namespace {

using qx_test::PrintTo;

// What fills the frames before the stimulus.
enum class Before { Silence, Noise, Tone };

struct FindCase {
    std::string name;
    double rate;
    // Also the frame FindSweepMarker must report.
    std::int64_t leadingFrames;
    Before before;
    double beforeDbfs;  // RMS of the noise or peak of the tone before the stimulus
    double gain;        // of the stimulus on the way; negative inverts it
    int channel;        // the channel that carries the stimulus
};

void PrintTo(const FindCase& c, std::ostream* os) {
    *os << c.name;
}

// Two channels: the stimulus' first `stimulusSeconds` on `channel` after `leadingFrames` of
// what `c.before` says, on both channels; -85 dBFS noise throughout.
std::vector<double> Recording(const FindCase& c, double stimulusSeconds) {
    // Only the rate and the top frequency differ from the defaults. Setting `to` to 0.45 of the
    // rate keeps the plan valid at 8 kHz and 44.1 kHz.
    SweepPlan plan;
    plan.sampleRate = c.rate;
    plan.to = 0.45 * c.rate;
    const std::vector<double> stimulus = GenerateSweepStimulus(plan);
    // Truncated to whole frames. The generated stimulus must be at least `stimulusSeconds` long,
    // because it is indexed up to `length - 1`.
    const auto length = static_cast<std::size_t>(stimulusSeconds * c.rate);
    const auto lead = static_cast<std::size_t>(c.leadingFrames);
    std::vector<double> frames(2 * (lead + length));
    // A fixed seed makes every recording repeatable. The floor is drawn for each sample before any
    // other draw, so this order fixes the sequence.
    std::mt19937 random(7);
    std::normal_distribution<double> gauss(0.0, 1.0);
    const double level = std::pow(10.0, c.beforeDbfs / 20.0);
    // -85 dBFS is about 5.6e-5 RMS, and it is present on both channels in every frame.
    const double floor = std::pow(10.0, -85.0 / 20.0);
    for (std::size_t n = 0; n < lead + length; ++n) {
        for (int ch = 0; ch < 2; ++ch) {
            double v = floor * gauss(random);
            // During the lead, noise is drawn separately for each channel, while the tone depends
            // only on n and so is the same on both. After the lead, only `c.channel` carries the
            // stimulus. For example, beforeDbfs -10 gives a level of about 0.316.
            if (n < lead && c.before == Before::Noise) {
                v += level * gauss(random);
            } else if (n < lead && c.before == Before::Tone) {
                v += level *
                     std::sin(2.0 * std::numbers::pi * 1234.5 * static_cast<double>(n) / c.rate);
            } else if (n >= lead && ch == c.channel) {
                v += c.gain * stimulus[n - lead];
            }
            // Interleaved: channel ch of frame n is at 2n + ch.
            frames[2 * n + static_cast<std::size_t>(ch)] = v;
        }
    }
    return frames;
}

class SweepMarkerFind : public ::testing::TestWithParam<FindCase> {};

TEST_P(SweepMarkerFind, FoundToTheFrame) {
    const FindCase& c = GetParam();
    const std::vector<double> frames = Recording(c, 0.4);
    SweepPlan plan;
    // The template amplitude comes from the default level, the same one Recording's plan uses. The
    // case's gain is not passed in, so the finder must cope with 0.003, 0.3 and -1 by itself.
    const double amplitude = std::pow(10.0, plan.levelDb / 20.0);
    const MarkerMatch match = FindSweepMarker(frames.data(), frames.size() / 2, 2, c.channel,
                                              SweepMarker(c.rate, amplitude));
    ASSERT_TRUE(match.found);
    EXPECT_EQ(match.frame, c.leadingFrames);
    // The score must exceed 0.9 for an inverted or very quiet stimulus as well.
    EXPECT_GT(match.score, 0.9);
}

// At 48 kHz, 480000 frames is ten seconds. At 192 kHz, 300001 frames is about 1.56 s. The tone is
// 1234.5 Hz at -1 dBFS peak, about 0.891.
INSTANTIATE_TEST_SUITE_P(
    Recordings, SweepMarkerFind,
    ::testing::Values(FindCase{"AtTheStart", 48000.0, 0, Before::Silence, 0.0, 1.0, 0},
                      FindCase{"AfterSilence", 48000.0, 12345, Before::Silence, 0.0, 0.8, 0},
                      // Several correlation blocks of silence first.
                      FindCase{"AfterTenSeconds", 48000.0, 480000, Before::Silence, 0.0, 1.0, 0},
                      FindCase{"AfterLoudNoise", 48000.0, 30011, Before::Noise, -10.0, 0.5, 0},
                      FindCase{"AfterAnotherTone", 44100.0, 20000, Before::Tone, -1.0, 0.5, 0},
                      FindCase{"Inverted", 48000.0, 777, Before::Noise, -40.0, -1.0, 0},
                      FindCase{"OnTheRightChannel", 48000.0, 4321, Before::Noise, -40.0, 1.0, 1},
                      FindCase{"Rate8k", 8000.0, 5000, Before::Noise, -30.0, 0.3, 0},
                      FindCase{"Rate192k", 192000.0, 300001, Before::Noise, -30.0, 1.0, 0},
                      FindCase{"QuietStimulus", 48000.0, 999, Before::Silence, 0.0, 0.003, 0}),
    [](const auto& test) { return test.param.name; });

struct AbsentCase {
    std::string name;
    std::vector<double> channel;  // mono; the other channel stays silent
};

void PrintTo(const AbsentCase& c, std::ostream* os) {
    *os << c.name;
}

// Seeded with 3, so each run sees the same noise. The distribution's standard deviation is `rms`
// itself.
std::vector<double> WhiteNoise(std::size_t frames, double rms) {
    std::mt19937 random(3);
    std::normal_distribution<double> gauss(0.0, rms);
    std::vector<double> x(frames);
    for (double& v : x) {
        v = gauss(random);
    }
    return x;
}

class SweepMarkerAbsent : public ::testing::TestWithParam<AbsentCase> {};

TEST_P(SweepMarkerAbsent, NotFound) {
    const std::vector<double>& mono = GetParam().channel;
    // Channel 1 stays zero, and the search looks only at channel 0.
    std::vector<double> frames(2 * mono.size(), 0.0);
    for (std::size_t n = 0; n < mono.size(); ++n) {
        frames[2 * n] = mono[n];
    }
    SweepPlan plan;
    // The default plan's rate and a fixed amplitude of 0.7 serve as the template for every absent
    // case.
    const MarkerMatch match =
        FindSweepMarker(frames.data(), mono.size(), 2, 0, SweepMarker(plan.sampleRate, 0.7));
    // On a failure, this reports where the false match was and how strong it was.
    EXPECT_FALSE(match.found) << "at frame " << match.frame << ", score " << match.score;
}

// The steps of a sweep without its marker: the stepped sines must not pass for one.
std::vector<double> StepsWithoutMarker() {
    SweepPlan plan;
    std::vector<double> x = GenerateSweepStimulus(plan);
    const SweepLayout layout = LayoutSweep(plan);
    // Zeroes the first markerFrames frames and keeps the stepped sines that follow, so they alone
    // must not produce a match.
    std::fill(x.begin(), x.begin() + layout.markerFrames, 0.0);
    return x;
}

INSTANTIATE_TEST_SUITE_P(Recordings, SweepMarkerAbsent,
                         ::testing::Values(AbsentCase{"Silence", std::vector<double>(100000, 0.0)},
                                           AbsentCase{"Noise", WhiteNoise(200000, 0.3)},
                                           AbsentCase{"Tone", qx_test::SineWave(200000, 0.9, 0.13)},
                                           AbsentCase{"ShorterThanTheMarker",
                                                      std::vector<double>(4000, 0.5)},
                                           AbsentCase{"StepsWithoutMarker", StepsWithoutMarker()}),
                         [](const auto& test) { return test.param.name; });

}  // namespace
