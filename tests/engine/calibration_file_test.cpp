#include "engine/calibration_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "tests/engine/vector_bench.h"
#include "tests/support/named_case.h"

using namespace qx_test;

namespace {

using qx_test::PrintTo;

CalibrationContext BenchContext() {
    CalibrationContext c;
    c.inputDevice = "Line In";
    c.outputDevice = "Line Out";
    c.sampleRate = 48000;
    c.outputLevelDb = -6.0;
    c.seriesResistance = 100.0;
    c.frequencies[0] = 100.0;
    c.frequencies[1] = 500.0;
    c.reverseInput = 0;
    c.loadOhms = 100.0;
    c.loadTolerancePercent = 0.1;
    return c;
}

struct ContextCase {
    std::string name;
    std::function<void(CalibrationContext&)> change;
    std::string named;  // what the refusal names; empty: the calibration serves the run
};

void PrintTo(const ContextCase& c, std::ostream* os) {
    *os << c.name;
}

class CalibrationContextChange : public ::testing::TestWithParam<ContextCase> {};

// Each field of the context, changed alone, is caught and named; the same context, or a run
// from recordings (no devices, no level), is served.
TEST_P(CalibrationContextChange, IsCaughtAndNamed) {
    const ContextCase& c = GetParam();
    const CalibrationContext learnt = BenchContext();
    CalibrationContext run = learnt;
    c.change(run);
    const std::vector<std::string> d = ContextDifferences(learnt, run);
    if (c.named.empty()) {
        EXPECT_TRUE(d.empty()) << d.front();
        return;
    }
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].rfind(c.named + ": ", 0), 0u) << d[0];
    EXPECT_EQ(d[0].find('\n'), std::string::npos);
    // The two values shown tell the change apart, however small it is.
    const std::size_t now = d[0].find(", now ");
    ASSERT_NE(now, std::string::npos) << d[0];
    EXPECT_NE(d[0].substr(c.named.size() + 2, now - c.named.size() - 2), d[0].substr(now + 6))
        << d[0];
}

INSTANTIATE_TEST_SUITE_P(
    Fields, CalibrationContextChange,
    ::testing::Values(
        ContextCase{"Same", [](CalibrationContext&) {}, ""},
        ContextCase{"FromRecordings",
                    [](CalibrationContext& c) {
                        c.inputDevice.clear();
                        c.outputDevice.clear();
                        c.outputLevelDb = 0.0;
                    },
                    ""},
        ContextCase{"InputDevice", [](CalibrationContext& c) { c.inputDevice = "USB In"; },
                    "the input device"},
        ContextCase{"OutputDevice", [](CalibrationContext& c) { c.outputDevice = "HDMI"; },
                    "the output device"},
        ContextCase{"SampleRate", [](CalibrationContext& c) { c.sampleRate = 44100; },
                    "the sample rate"},
        ContextCase{"OutputLevel", [](CalibrationContext& c) { c.outputLevelDb = -6.5; },
                    "the output level"},
        ContextCase{"SeriesResistance",
                    [](CalibrationContext& c) { c.seriesResistance = 100.0 * (1 + 1e-12); },
                    "R serial"},
        ContextCase{"FirstTone", [](CalibrationContext& c) { c.frequencies[0] = 120.0; },
                    "the first tone"},
        ContextCase{"SecondTone", [](CalibrationContext& c) { c.frequencies[1] = 1000.0; },
                    "the second tone"},
        ContextCase{"ReverseInput", [](CalibrationContext& c) { c.reverseInput = 1; },
                    "Reverse Input"},
        ContextCase{"KnownResistor", [](CalibrationContext& c) { c.loadOhms = 1000.0; },
                    "the known resistor"},
        ContextCase{"NoKnownResistor", [](CalibrationContext& c) { c.loadOhms = 0.0; },
                    "the known resistor"},
        ContextCase{"KnownResistorTolerance",
                    [](CalibrationContext& c) { c.loadTolerancePercent = 0.01; },
                    "the known resistor's tolerance"}),
    [](const ::testing::TestParamInfo<ContextCase>& param) { return param.param.name; });

BenchSetup Bench(std::uint64_t seed) {
    BenchSetup s;
    s.faults = RealisticCard();
    s.seed = seed;
    return s;
}

StoredCalibration Stored(const VectorCalibration& values, double loadOhms) {
    StoredCalibration s;
    s.context = BenchContext();
    s.context.loadOhms = loadOhms;
    s.values = values;
    s.savedAt = 1797150000;
    return s;
}

// The mean of the last `count` device blocks at `tone`, with its sigma.
CorrectedImpedance Reading(VectorBench& bench, const Part& part, int tone, int count) {
    CorrectedImpedance sum;
    double sigma2 = 0.0;
    for (const VectorReading& r : bench.Blocks(part, MODE_MEASURE_2, count)) {
        sum.z += r.tones[tone].z / static_cast<double>(count);
        sigma2 += std::pow(r.tones[tone].uncertainty / count, 2);
    }
    sum.sigma = std::sqrt(sigma2);
    return sum;
}

class CalibrationRoundTrip : public ::testing::TestWithParam<bool> {};

// A calibration learnt on one run, written as text and read back into another run, reads a part
// as a freshly calibrated run does, within their combined uncertainty (k = 2) at each tone, and
// its steps count as settled there.
TEST_P(CalibrationRoundTrip, ReadsAsAFreshCalibration) {
    const bool load = GetParam();
    const Part part = Part::SeriesRL(20.0, 0.01);
    VectorBench learning(Bench(1));
    learning.Calibrate(12, load);
    const VectorCalibration learnt = learning.analysis.Calibration();
    ASSERT_TRUE(learnt.hasOpen && learnt.hasShort);
    ASSERT_EQ(learnt.hasLoad, load);

    const std::string text = CalibrationText(Stored(learnt, learnt.loadOhms));
    const CalibrationRead read = ParseCalibration(text);
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(CalibrationText(read.calibration), text);

    VectorBench restored(Bench(2));
    restored.analysis.KeepCalibration(read.calibration.values);
    VectorBench fresh(Bench(3));
    fresh.Calibrate(12, load);
    const VectorReading first = restored.Block(part, MODE_MEASURE_2);
    EXPECT_EQ(first.open, CalibrationState::Settled);
    EXPECT_EQ(first.shortCircuit, CalibrationState::Settled);
    EXPECT_EQ(first.loadCheck == LoadCheck::Ok, load);
    for (int tone = 0; tone < VECTOR_TONES; ++tone) {
        const CorrectedImpedance a = Reading(restored, part, tone, 8);
        const CorrectedImpedance b = Reading(fresh, part, tone, 8);
        EXPECT_LE(std::abs(a.z - b.z), 2.0 * std::hypot(a.sigma, b.sigma))
            << "tone " << tone << ": " << a.z << " against " << b.z;
        EXPECT_LT(restored.RelativeError(first, part, tone), 0.01);
    }
    // A new Start with the same analysis starts from the kept calibration again.
    restored.analysis.ResetCalibration();
    EXPECT_EQ(restored.Block(part, MODE_MEASURE_2).open, CalibrationState::Settled);
    // An empty one drops it.
    restored.analysis.KeepCalibration({});
    EXPECT_EQ(restored.Block(part, MODE_MEASURE_2).open, CalibrationState::NotLearnt);
}

INSTANTIATE_TEST_SUITE_P(LoadStep, CalibrationRoundTrip, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return param.param ? std::string("WithLoad")
                                                : std::string("WithoutLoad");
                         });

// A step that has not settled is not kept.
TEST(CalibrationKept, OnlySettledSteps) {
    VectorBench bench(Bench(4));
    bench.Blocks(Part::Open(), MODE_CAL_OPEN, 12);
    const VectorCalibration c = bench.analysis.Calibration();
    EXPECT_TRUE(c.hasOpen);
    EXPECT_FALSE(c.hasShort);
    EXPECT_FALSE(c.hasLoad);
}

struct KeptCase {
    std::string name;
    std::function<void(CardFaults&)> change;  // the card of the later run
    Part leads;
    std::int32_t mode;
    KeptState expected;
};

class KeptCalibrationCheck : public ::testing::TestWithParam<KeptCase> {};

// One steady block of open or shorted leads decides whether a kept calibration still serves:
// it is confirmed when the block's ratio lies within 6 sigma (block and kept step together) plus
// the drift floor (3e-5 of the ratio) of the kept step. A confirmed calibration stays in force;
// a stale one is dropped whole, and the step whose leads are on learns anew from the block.
// Open leads see leakage and crosstalk but not the sense input's gain; shorted leads see gain,
// delay and the leads' own resistance down to about 3 mOhm at R serial 100 ohm.
TEST_P(KeptCalibrationCheck, OneBlockDecides) {
    const KeptCase& c = GetParam();
    VectorBench learning(Bench(1));
    learning.Calibrate(12, false);
    const VectorCalibration kept = learning.analysis.Calibration();
    ASSERT_TRUE(kept.hasOpen && kept.hasShort);

    BenchSetup later = Bench(2);
    c.change(later.faults);
    VectorBench bench(later);
    bench.analysis.KeepCalibration(kept);
    const VectorReading r = bench.Block(c.leads, c.mode);
    ASSERT_TRUE(r.valid);
    EXPECT_EQ(r.kept, c.expected);
    const bool open = c.mode == MODE_CAL_OPEN;
    const CalibrationState checked = open ? r.open : r.shortCircuit;
    const CalibrationState other = open ? r.shortCircuit : r.open;
    if (c.expected == KeptState::Confirmed) {
        EXPECT_EQ(checked, CalibrationState::Settled);
        EXPECT_EQ(other, CalibrationState::Settled);
        EXPECT_FALSE(r.settling);
        EXPECT_TRUE(r.steps.hasOpen && r.steps.hasShort);
        EXPECT_EQ(bench.Block(Part::SeriesRL(20.0, 0.01), MODE_MEASURE_2).kept,
                  KeptState::Confirmed);
    } else {
        EXPECT_EQ(checked, CalibrationState::Settling);  // learning from this block
        EXPECT_EQ(other, CalibrationState::NotLearnt);
        EXPECT_FALSE(open ? r.steps.hasShort : r.steps.hasOpen);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Leads, KeptCalibrationCheck,
    ::testing::Values(
        KeptCase{"SameCardOpenLeads", [](CardFaults&) {}, Part::Open(), MODE_CAL_OPEN,
                 KeptState::Confirmed},
        KeptCase{"SameCardShortedLeads", [](CardFaults&) {}, Part::Short(), MODE_CAL_SHORT,
                 KeptState::Confirmed},
        KeptCase{"ShortedLeadsOf1mOhm", [](CardFaults&) {}, Part::Resistor(0.001), MODE_CAL_SHORT,
                 KeptState::Confirmed},
        KeptCase{"ShortedLeadsOf20mOhm", [](CardFaults&) {}, Part::Resistor(0.02), MODE_CAL_SHORT,
                 KeptState::Stale},
        KeptCase{"OpenLeadsLeaking100kOhm", [](CardFaults&) {}, Part::Resistor(1e5), MODE_CAL_OPEN,
                 KeptState::Stale},
        KeptCase{"SenseGainMoved0p01dBOpenLeads", [](CardFaults& f) { f.senseGainDb += 0.01; },
                 Part::Open(), MODE_CAL_OPEN, KeptState::Confirmed},
        KeptCase{"SenseGainMoved0p01dBShortedLeads", [](CardFaults& f) { f.senseGainDb += 0.01; },
                 Part::Short(), MODE_CAL_SHORT, KeptState::Stale},
        KeptCase{"SenseDelayMovedShortedLeads", [](CardFaults& f) { f.senseDelayFrames = 1.5; },
                 Part::Short(), MODE_CAL_SHORT, KeptState::Stale},
        KeptCase{"CrosstalkMovedOpenLeads", [](CardFaults& f) { f.crosstalkDb = -60.0; },
                 Part::Open(), MODE_CAL_OPEN, KeptState::Stale}),
    qx_test::CaseName());

// Only a steady block decides: one in which the leads changed leaves the kept calibration in
// force, unconfirmed, and so does a block of the device.
TEST(KeptCalibrationCheck, WaitsForASteadyBlockOfItsLeads) {
    VectorBench learning(Bench(1));
    learning.Calibrate(12, false);
    VectorBench bench(Bench(2));
    bench.analysis.KeepCalibration(learning.analysis.Calibration());
    EXPECT_EQ(bench.Block(Part::SeriesRL(20.0, 0.01), MODE_MEASURE_2).kept, KeptState::Unconfirmed);
    const VectorReading moving = bench.Change(Part::Short(), Part::Open(), 0.5, MODE_CAL_OPEN);
    EXPECT_TRUE(moving.settling);
    EXPECT_EQ(moving.kept, KeptState::Unconfirmed);
    EXPECT_EQ(moving.open, CalibrationState::Settled);
    EXPECT_EQ(bench.Block(Part::Open(), MODE_CAL_OPEN).kept, KeptState::Confirmed);
    // Without a kept calibration there is nothing to confirm.
    VectorBench fresh(Bench(3));
    EXPECT_EQ(fresh.Block(Part::Open(), MODE_CAL_OPEN).kept, KeptState::None);
}

std::string GoodText() {
    VectorCalibration v;
    v.hasOpen = v.hasShort = v.hasLoad = true;
    for (int k = 0; k < VECTOR_TONES; ++k) {
        v.open[k] = {{1e-4, -2e-5}, 3e-7};
        v.shortCircuit[k] = {{0.999, 1e-3}, 2e-7};
        v.load[k] = {{0.5, 1e-4}, 1e-7};
    }
    v.loadOhms = 100.0;
    return CalibrationText(Stored(v, 100.0));
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
}

struct BrokenCase {
    std::string name;
    std::function<std::string()> text;
    std::string says;
};

void PrintTo(const BrokenCase& c, std::ostream* os) {
    *os << c.name;
}

class BrokenCalibration : public ::testing::TestWithParam<BrokenCase> {};

// Text that is no calibration, or one damaged, is refused with one line that says why.
TEST_P(BrokenCalibration, IsRefusedWithOneLine) {
    const CalibrationRead r = ParseCalibration(GetParam().text());
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find(GetParam().says), std::string::npos) << r.error;
    EXPECT_EQ(r.error.find('\n'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, BrokenCalibration,
    ::testing::Values(
        BrokenCase{"Empty", [] { return std::string(); }, "not a calibration"},
        BrokenCase{"SettingsFile", [] { return std::string("[General]\nR Serial=100\n"); },
                   "not a calibration"},
        BrokenCase{"NoEndLine", [] { return Replaced(GoodText(), "end\n", ""); }, "cut short"},
        BrokenCase{"CutInALine",
                   [] {
                       const std::string good = GoodText();
                       return good.substr(0, good.find("short ") + 12);
                   },
                   "cut short"},
        BrokenCase{"MissingField", [] { return Replaced(GoodText(), "sample-rate 48000\n", ""); },
                   "'sample-rate' is missing"},
        BrokenCase{"RepeatedField",
                   [] { return Replaced(GoodText(), "saved", "reverse-input 0\nsaved"); },
                   "appears twice"},
        BrokenCase{"UnknownField",
                   [] { return Replaced(GoodText(), "saved", "colour red\nsaved"); },
                   "unknown field"},
        BrokenCase{"UnreadableNumber",
                   [] { return Replaced(GoodText(), "rserial-ohm 100", "rserial-ohm 1OO"); },
                   "unreadable"},
        BrokenCase{"TooFewRatios",
                   [] {
                       const std::string good = GoodText();
                       const std::size_t at = good.find("\nopen ");
                       const std::size_t line = good.find('\n', at + 1);
                       const std::size_t last = good.rfind(' ', line);
                       return good.substr(0, last) + good.substr(line);
                   },
                   "unreadable"},
        BrokenCase{"LoadWithoutResistor",
                   [] { return Replaced(GoodText(), "load-ohm 100", "load-ohm 0"); }, "disagree"}),
    [](const ::testing::TestParamInfo<BrokenCase>& param) { return param.param.name; });

// A file saved and loaded back holds the same calibration; a file that cannot be read, or a
// folder that cannot be made, fails with one line naming it, leaving no half-written file.
TEST(CalibrationFile, SavesWholeAndLoadsBack) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("qx-calibration-test-" +
         std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::remove_all(folder);
    const std::string path = (folder / "a" / "calibration.txt").string();
    const CalibrationRead good = ParseCalibration(GoodText());
    ASSERT_TRUE(good.ok);
    EXPECT_EQ(SaveCalibration(path, good.calibration), "");
    const CalibrationRead back = LoadCalibration(path);
    ASSERT_TRUE(back.ok) << back.error;
    EXPECT_EQ(CalibrationText(back.calibration), GoodText());
    EXPECT_FALSE(std::filesystem::exists(path + ".part"));

    const CalibrationRead missing = LoadCalibration((folder / "none.txt").string());
    EXPECT_FALSE(missing.ok);
    EXPECT_NE(missing.error.find("none.txt"), std::string::npos);
    const std::string blocked = SaveCalibration(path + "/under-a-file", good.calibration);
    EXPECT_NE(blocked, "");
    EXPECT_EQ(blocked.find('\n'), std::string::npos);
    std::filesystem::remove_all(folder);
}

}  // namespace
