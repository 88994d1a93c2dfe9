// Sweep analysis and correction on the modelled circuit and card: accuracy at every point for
// plain parts and loudspeakers, the inputs swapped, and every refusal of a recording.
#include "engine/sweep_analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/speaker_fit.h"
#include "engine/sweep_correction.h"
#include "engine/sweep_stimulus.h"
#include "tests/engine/sweep_bench.h"
#include "tests/support/named_case.h"

namespace {

using qx_test::PrintTo;

using namespace qx_test;

// The default plan at `rate`, up to `to` (0: 20 kHz or 0.45 x the rate, the lower).
SweepPlan PlanAt(double rate, double from = 20.0, double to = 0.0) {
    SweepPlan plan;
    plan.sampleRate = rate;
    plan.from = from;
    plan.to = to > 0.0 ? to : std::min(plan.to, 0.45 * rate);
    return plan;
}

struct AccuracyCase {
    std::string name;
    RationalImpedance device;
    double seriesOhms;
    double resonance = 0.0;  // Hz, for a loudspeaker
    double rate = 48000.0;
    double from = 20.0;
    double to = 0.0;        // see PlanAt
    double clockPpm = 0.0;  // the inputs' clock against the output's
};

void PrintTo(const AccuracyCase& c, std::ostream* os) {
    *os << c.name;
}

// The realistic card's open, short and load sweeps, measured once per R serial and plan.
const BenchStandards& Standards(const SweepPlan& plan, const SweepBenchSetup& setup) {
    static std::map<std::tuple<double, double, double, double, double>, BenchStandards> cache;
    const auto key =
        std::make_tuple(setup.seriesOhms, plan.sampleRate, plan.from, plan.to, setup.card.clockPpm);
    auto found = cache.find(key);
    if (found == cache.end()) {
        found = cache.emplace(key, MeasureStandards(plan, setup)).first;
    }
    return found->second;
}

class SweepAccuracy : public ::testing::TestWithParam<AccuracyCase> {};

// Every point within 0.1 % of |Z| (0.3 % within an octave of a loudspeaker's resonance) while
// |Z| lies within 30 x of R serial either way; beyond, the noise of the sense or of the
// difference grows as |Z| / Rs or its inverse and so may the error. Each error stays within
// a few times the uncertainty the point states.
TEST_P(SweepAccuracy, EveryPointWithinTarget) {
    const AccuracyCase& c = GetParam();
    const SweepPlan plan = PlanAt(c.rate, c.from, c.to);
    SweepBenchSetup setup;
    setup.seriesOhms = c.seriesOhms;
    setup.card = RealisticSweepCard();
    setup.card.clockPpm = c.clockPpm;
    const std::vector<SweepPoint> points =
        MeasureDevice(plan, c.device, setup, Standards(plan, setup));
    ASSERT_EQ(points.size(), SweepFrequencies(plan).size());
    for (const SweepPoint& p : points) {
        const std::complex<double> truth = c.device.At(p.frequency);
        const double error = std::abs(p.z - truth) / std::abs(truth);
        const double x = std::abs(truth) / c.seriesOhms;
        double limit = 0.001 * std::max({1.0, x / 30.0, 1.0 / (30.0 * x)});
        if (c.resonance > 0.0 && p.frequency > c.resonance / 2.0 &&
            p.frequency < 2.0 * c.resonance) {
            limit = 0.003;
        }
        EXPECT_LE(error, limit) << p.frequency << " Hz: |Z| " << std::abs(p.z) << " true "
                                << std::abs(truth);
        EXPECT_LE(std::abs(p.z - truth), 6.0 * p.uncertainty) << p.frequency << " Hz";
    }
}

const SpeakerParameters MIDWOOFER = MakeSpeakerParameters(6.0, 0.5e-3, 50.0, 5.0, 0.5);
const SpeakerParameters WOOFER = MakeSpeakerParameters(5.5, 1.5e-3, 28.0, 6.0, 0.4);
const SpeakerParameters TWEETER = MakeSpeakerParameters(4.0, 0.05e-3, 800.0, 3.0, 0.6);

INSTANTIATE_TEST_SUITE_P(
    Devices, SweepAccuracy,
    ::testing::Values(AccuracyCase{"R1_Rs10", Resistor(1.0), 10.0},
                      AccuracyCase{"R100_Rs100", Resistor(100.0), 100.0},
                      AccuracyCase{"R10k_Rs1k", Resistor(1e4), 1000.0},
                      AccuracyCase{"R100k_Rs10k", Resistor(1e5), 10000.0},
                      AccuracyCase{"Coil1mH_Rs10", SeriesRL(0.5, 1e-3), 10.0},
                      AccuracyCase{"Coil10mH_Rs100", SeriesRL(10.0, 10e-3), 100.0},
                      // |Z| from 8 kohm to 8 ohm: beyond 30 x R serial at both ends.
                      AccuracyCase{"Capacitor1uF_Rs100", SeriesRC(0.05, 1e-6), 100.0},
                      AccuracyCase{"ParallelRC_Rs1k", ParallelRC(1e4, 10e-9), 1000.0},
                      AccuracyCase{"Driver_Rs10", Speaker(MIDWOOFER), 10.0, 50.0},
                      AccuracyCase{"Driver_Rs100", Speaker(MIDWOOFER), 100.0, 50.0},
                      AccuracyCase{"Woofer_Rs100", Speaker(WOOFER), 100.0, 28.0},
                      AccuracyCase{"Tweeter_Rs10", Speaker(TWEETER), 10.0, 800.0},
                      AccuracyCase{"Coil_Rate8k", SeriesRL(0.5, 1e-3), 10.0, 0.0, 8000.0},
                      // Up to 0.45 x the rate.
                      AccuracyCase{"R100_Rate192k", Resistor(100.0), 100.0, 0.0, 192000.0, 1000.0,
                                   86400.0},
                      // The inputs on a clock of their own, 300 ppm either way.
                      AccuracyCase{"Driver_Rs10_InputsFast", Speaker(MIDWOOFER), 10.0, 50.0,
                                   48000.0, 20.0, 0.0, 300.0},
                      AccuracyCase{"Driver_Rs100_InputsSlow", Speaker(MIDWOOFER), 100.0, 50.0,
                                   48000.0, 20.0, 0.0, -300.0},
                      AccuracyCase{"Coil10mH_Rs100_InputsSlow", SeriesRL(10.0, 10e-3), 100.0, 0.0,
                                   48000.0, 20.0, 0.0, -300.0}),
    [](const auto& test) { return test.param.name; });

struct SettlingCase {
    std::string name;
    RationalImpedance device;
    SweepTiming timing;
    double resonance;  // Hz: the step nearest it must be marked; 0: no step may be
};

void PrintTo(const SettlingCase& c, std::ostream* os) {
    *os << c.name;
}

class SweepSettling : public ::testing::TestWithParam<SettlingCase> {};

// A step whose window halves differ beyond their noise is marked settling: a loudspeaker on
// 100 ohm still rings near its resonance after the fast timing's gap; parts without a
// resonance settle within any gap.
TEST_P(SweepSettling, MarksStepsStillRinging) {
    const SettlingCase& c = GetParam();
    SweepPlan plan;
    plan.timing = c.timing;
    SweepBenchSetup setup;
    setup.card = RealisticSweepCard();
    const std::vector<StepRatio> steps = RecordAndAnalyse(plan, c.device, setup, 4);
    const StepRatio* nearest = &steps.front();
    int marked = 0;
    for (const StepRatio& s : steps) {
        marked += s.settling ? 1 : 0;
        if (std::abs(std::log(s.frequency / c.resonance)) <
            std::abs(std::log(nearest->frequency / c.resonance))) {
            nearest = &s;
        }
    }
    if (c.resonance > 0.0) {
        EXPECT_TRUE(nearest->settling) << nearest->frequency << " Hz";
    } else {
        EXPECT_EQ(marked, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Devices, SweepSettling,
    ::testing::Values(SettlingCase{"WooferFast", Speaker(WOOFER), FastSweepTiming(), 28.0},
                      SettlingCase{"ResistorFast", Resistor(100.0), FastSweepTiming(), 0.0},
                      SettlingCase{"CoilFast", SeriesRL(10.0, 10e-3), FastSweepTiming(), 0.0},
                      SettlingCase{"Coil", SeriesRL(10.0, 10e-3), SweepTiming{}, 0.0}),
    [](const auto& test) { return test.param.name; });

// With the inputs swapped and `reverse` set, after a second of loud noise, the analysis finds
// the start and reads the same ratios as from the recording wired the usual way.
TEST(SweepAnalysis, ReverseSwapsTheInputs) {
    const SweepPlan plan;
    Capture capture;
    capture.card = RealisticSweepCard();
    capture.leadingFrames = 48000;
    capture.leadingNoiseDbfs = -20.0;
    const RationalImpedance device = SeriesRL(30.0, 5e-3);
    const std::vector<double> usual = RecordSweep(plan, device, capture);
    capture.swapInputs = true;
    const std::vector<double> swapped = RecordSweep(plan, device, capture);

    const SweepRatios a = AnalyseSweepRecording(plan, usual.data(), usual.size() / 2);
    SweepAnalysisOptions options;
    options.reverse = true;
    const SweepRatios b = AnalyseSweepRecording(plan, swapped.data(), swapped.size() / 2, options);
    ASSERT_EQ(a.result, SweepAnalysisResult::Ok) << DescribeSweepAnalysis(a);
    ASSERT_EQ(b.result, SweepAnalysisResult::Ok) << DescribeSweepAnalysis(b);
    EXPECT_EQ(a.startFrame, capture.leadingFrames);
    EXPECT_EQ(b.startFrame, capture.leadingFrames);
    ASSERT_EQ(a.steps.size(), b.steps.size());
    for (std::size_t k = 0; k < a.steps.size(); ++k) {
        EXPECT_EQ(a.steps[k].ratio.value, b.steps[k].ratio.value) << a.steps[k].frequency;
    }
}

struct RefusalCase {
    std::string name;
    std::function<std::vector<double>()> record;
    SweepAnalysisOptions options;
    SweepAnalysisResult expected;
    SweepChannel channel = SweepChannel::Drive;
    int input = 0;
    std::string message;  // a part of the one-line description
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

// A recording of a 30 ohm resistor on 100 ohm R serial, changed by `change` on the way.
std::vector<double> Recorded(const std::function<void(SweepPlan&, Capture&)>& change) {
    SweepPlan plan;
    Capture capture;
    capture.card = RealisticSweepCard();
    capture.leadingFrames = 5000;
    change(plan, capture);
    return RecordSweep(plan, Resistor(30.0), capture);
}

SweepAnalysisOptions Reversed() {
    SweepAnalysisOptions o;
    o.reverse = true;
    return o;
}

class SweepAnalysisRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(SweepAnalysisRefusal, SaysWhatIsWrong) {
    const RefusalCase& c = GetParam();
    const std::vector<double> frames = c.record();
    const SweepRatios r =
        AnalyseSweepRecording(SweepPlan{}, frames.data(), frames.size() / 2, c.options);
    EXPECT_EQ(r.result, c.expected) << DescribeSweepAnalysis(r);
    EXPECT_TRUE(r.steps.empty());
    if (c.expected == SweepAnalysisResult::SilentChannel ||
        c.expected == SweepAnalysisResult::Clipped) {
        EXPECT_EQ(r.channel, c.channel);
        EXPECT_EQ(r.input, c.input);
    }
    EXPECT_NE(DescribeSweepAnalysis(r).find(c.message), std::string::npos)
        << DescribeSweepAnalysis(r);
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, SweepAnalysisRefusal,
    ::testing::Values(
        RefusalCase{"Empty",
                    [] { return std::vector<double>(); },
                    {},
                    SweepAnalysisResult::SilentChannel,
                    SweepChannel::Drive,
                    0,
                    "drive channel (left input) is silent"},
        RefusalCase{"AllZero", [] { return std::vector<double>(2 * 48000 * 12, 0.0); }, Reversed(),
                    SweepAnalysisResult::SilentChannel, SweepChannel::Drive, 1,
                    "drive channel (right input) is silent"},
        RefusalCase{"SenseSilent",
                    [] {
                        std::vector<double> frames = Recorded([](SweepPlan&, Capture&) {});
                        for (std::size_t i = 1; i < frames.size(); i += 2) {
                            frames[i] = 0.0;
                        }
                        return frames;
                    },
                    {},
                    SweepAnalysisResult::SilentChannel,
                    SweepChannel::Sense,
                    1,
                    "sense channel (right input) is silent"},
        RefusalCase{"NoiseOnly",
                    [] {
                        return Recorded([](SweepPlan&, Capture& c) {
                            c.leadingNoiseDbfs = -30.0;
                            c.leadingFrames = 48000 * 12;
                            c.card.outputGain = 0.0;
                        });
                    },
                    {},
                    SweepAnalysisResult::StimulusNotFound,
                    SweepChannel::Drive,
                    0,
                    "does not hold the sweep"},
        RefusalCase{"CutInTheMarker",
                    [] {
                        std::vector<double> frames = Recorded([](SweepPlan&, Capture&) {});
                        frames.resize(2 * (5000 + 2400));
                        return frames;
                    },
                    {},
                    SweepAnalysisResult::StimulusNotFound,
                    SweepChannel::Drive,
                    0,
                    "does not hold"},
        RefusalCase{"CutBeforeTheLastStep",
                    [] {
                        std::vector<double> frames = Recorded([](SweepPlan&, Capture&) {});
                        frames.resize(frames.size() - 2 * 2000);
                        return frames;
                    },
                    {},
                    SweepAnalysisResult::RecordingTooShort,
                    SweepChannel::Drive,
                    0,
                    "ends before the sweep"},
        RefusalCase{
            "DriveClipped",
            [] { return Recorded([](SweepPlan&, Capture& c) { c.card.outputGain = 1.5; }); },
            {},
            SweepAnalysisResult::Clipped,
            SweepChannel::Drive,
            0,
            "drive channel (left input) is clipped"},
        RefusalCase{"SenseClippedInputsSwapped",
                    [] {
                        return Recorded([](SweepPlan&, Capture& c) {
                            c.card.gainMismatchDb = 6.0;
                            c.seriesOhms = 1e4;
                            c.swapInputs = true;
                        });
                    },
                    Reversed(), SweepAnalysisResult::Clipped, SweepChannel::Sense, 0,
                    "sense channel (left input) is clipped"},
        RefusalCase{"AnotherPlan",
                    [] { return Recorded([](SweepPlan& p, Capture&) { p.perOctave = 24; }); },
                    {},
                    SweepAnalysisResult::WrongStimulus,
                    SweepChannel::Drive,
                    0,
                    "different sweep"},
        RefusalCase{"AnotherStart",
                    [] { return Recorded([](SweepPlan& p, Capture&) { p.from = 16.0; }); },
                    {},
                    SweepAnalysisResult::WrongStimulus,
                    SweepChannel::Drive,
                    0,
                    "step 1 does not match"}),
    [](const auto& test) { return test.param.name; });

class SweepClock : public ::testing::TestWithParam<double> {};

// The ratio of the clocks comes from the drive's tones to within 1 ppm; clocks that agree
// within 5 ppm leave the windows as planned (a ratio of exactly 1).
TEST_P(SweepClock, MeasuresTheInputsClock) {
    const double ppm = GetParam();
    SweepPlan plan;
    Capture capture;
    capture.card = RealisticSweepCard();
    capture.card.clockPpm = ppm;
    capture.leadingFrames = 3000;
    const std::vector<double> frames = RecordSweep(plan, Resistor(100.0), capture);
    const SweepRatios ratios = AnalyseSweepRecording(plan, frames.data(), frames.size() / 2);
    ASSERT_EQ(ratios.result, SweepAnalysisResult::Ok) << DescribeSweepAnalysis(ratios);
    if (std::abs(ppm) < 5.0) {
        EXPECT_EQ(ratios.clockRatio, 1.0);
    } else {
        EXPECT_NEAR(ratios.clockRatio, 1.0 + 1e-6 * ppm, 1e-6);
    }
}

INSTANTIATE_TEST_SUITE_P(Ppm, SweepClock, ::testing::Values(-300.0, -40.0, 0.0, 2.0, 40.0, 300.0),
                         [](const auto& test) {
                             const double ppm = test.param;
                             return (ppm < 0 ? std::string("Slow") : std::string("Fast")) +
                                    std::to_string(static_cast<int>(std::abs(ppm)));
                         });

TEST(SweepAnalysis, InvalidPlanIsRefused) {
    SweepPlan plan;
    plan.from = plan.to;
    const std::vector<double> frames(2000, 0.1);
    EXPECT_EQ(AnalyseSweepRecording(plan, frames.data(), frames.size() / 2).result,
              SweepAnalysisResult::BadPlan);
}

// An open sweep may have nothing on the sense input when the card is ideal; the correction
// then takes its ratio as the exact zero it is.
TEST(SweepAnalysis, OpenLeadsMayLeaveTheSenseSilent) {
    const SweepPlan plan;
    const std::vector<double> frames = RecordSweep(plan, Open(), Capture{});
    SweepAnalysisOptions options;
    options.senseMayBeSilent = true;
    const SweepRatios r = AnalyseSweepRecording(plan, frames.data(), frames.size() / 2, options);
    ASSERT_EQ(r.result, SweepAnalysisResult::Ok) << DescribeSweepAnalysis(r);
    for (const StepRatio& s : r.steps) {
        EXPECT_EQ(s.ratio.value, std::complex<double>(0.0, 0.0)) << s.frequency;
    }
}

// A noiseless card that rounds to 16 bits leaves a residual that repeats with the samples: a
// step whose window parts hold whole periods of the recorded samples (562.5 Hz at 48 kHz: 256
// frames) then sees parts that agree exactly. Its scatter must not read as none: every step's
// sigma stays within a factor of the others' median.
TEST(SweepAnalysis, RepeatingPartsAreNotCreditedWithNoNoise) {
    SweepPlan plan = PlanAt(48000.0, 100.0, 1000.0);
    plan.perOctave = 1;
    Capture capture;
    capture.card.quantise = true;
    const std::vector<double> frames = RecordSweep(plan, Resistor(47.0), capture);
    const SweepRatios r = AnalyseSweepRecording(plan, frames.data(), frames.size() / 2);
    ASSERT_EQ(r.result, SweepAnalysisResult::Ok) << DescribeSweepAnalysis(r);
    std::vector<double> relative;
    for (const StepRatio& s : r.steps) {
        relative.push_back(s.ratio.sigma / std::abs(s.ratio.value));
    }
    std::vector<double> sorted = relative;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    ASSERT_GT(median, 0.0);
    for (std::size_t k = 0; k < r.steps.size(); ++k) {
        EXPECT_GT(relative[k], 0.1 * median) << r.steps[k].frequency << " Hz";
    }
}

}  // namespace
