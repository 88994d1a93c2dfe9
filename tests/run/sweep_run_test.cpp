// A sweep measurement through the run layer: offline and live on the modelled card, Cancel,
// and the one-run-at-a-time rule shared with the meter's run.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <numbers>
#include <thread>

#include "audio/duplex_audio.h"
#include "audio/virtual_wave_system.h"
#include "engine/measurement_state.h"
#include "engine/sweep_calibration_file.h"
#include "engine/sweep_stimulus.h"
#include "run/measurement_run.h"
#include "run/sweep_run.h"
#include "run/sweep_stages.h"
#include "sim/card_imperfections.h"
#include "sim/loudspeaker.h"
#include "sim/virtual_sound_card.h"
#include "tests/support/captured_messages.h"
#include "tests/support/named_case.h"

namespace {

using qx_test::PrintTo;

using namespace std::chrono_literals;

// The card's series resistor, the sweep's series resistance and the load standard all take this
// value, so the load step measures a resistor equal to the series one.
constexpr double kSeriesOhms = 100.0;
// The plan and the modelled card both run at this rate; the live test checks that the stream is
// back at DEFAULT_SAMPLES_PER_SECOND after each stage, which only means something because this
// rate differs from that one.
constexpr int kRate = 48000;

// Short enough for the sanitiser builds, wide enough to hold a part's whole character.
SweepRunSetup ShortSweep() {
    // A default setup with only the plan's span, density and rate, the series resistance and the
    // load value filled in; 100 Hz to 5 kHz spans log2(50), about 5.6 octaves, at three points per
    // octave.
    SweepRunSetup setup;
    setup.plan.from = 100.0;
    setup.plan.to = 5000.0;
    setup.plan.perOctave = 3;
    setup.plan.sampleRate = kRate;
    setup.seriesResistance = kSeriesOhms;
    setup.loadOhms = kSeriesOhms;
    return setup;
}

// Largest relative error |z − truth| / |truth| over all points, with the truth taken from the
// model at ω = 2πf; 47.047 Ω against a true 47 Ω gives 1e-3. An empty list gives 0.
double WorstError(const std::vector<SweepPoint>& points, const DeviceUnderTest& device) {
    double worst = 0.0;
    for (const SweepPoint& p : points) {
        const std::complex<double> truth = device.Impedance(2.0 * std::numbers::pi * p.frequency);
        worst = std::max(worst, std::abs(p.z - truth) / std::abs(truth));
    }
    return worst;
}

struct StageDevice {
    SweepStage stage;
    DeviceUnderTest device;
};

// Maps i = 0..3 to the open, short, load and device steps in that order; i must stay in that
// range. The load is a resistor of kSeriesOhms, matching the setup's loadOhms.
StageDevice Stages(const DeviceUnderTest& device, int i) {
    const StageDevice stages[] = {{SweepStage::Open, DeviceUnderTest::Open()},
                                  {SweepStage::Short, DeviceUnderTest::Short()},
                                  {SweepStage::Load, DeviceUnderTest::Resistor(kSeriesOhms)},
                                  {SweepStage::Device, device}};
    return stages[i];
}

// Polls a live stage to its end; gives up (Recording) after a minute of the clock.
SweepRunResult WaitForStage(SweepRun& run) {
    // Gives up after a minute and returns Recording, so a stalled stage fails the caller's
    // assertion instead of hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    SweepRunResult result = run.Poll();
    while (result == SweepRunResult::Recording && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
        result = run.Poll();
    }
    return result;
}

struct PartCase {
    const char* name;
    DeviceUnderTest device;
};

const PartCase PART_CASES[] = {
    {"Resistor", DeviceUnderTest::Resistor(47.0)},
    {"CoilWithResistance", DeviceUnderTest::SeriesRL(5.0, 10e-3)},
    {"CapacitorWithResistance", DeviceUnderTest::SeriesRC(2.0, 10e-6)},
};

class SweepRunPartTest : public ::testing::TestWithParam<PartCase> {};

// Offline, block by block through the realistic card, with a load sweep: every point within
// 0.1 % of the part's impedance.
TEST_P(SweepRunPartTest, OfflineStagesOnTheRealisticCardMeasureThePart) {
    VirtualSoundCard card(kSeriesOhms, kRate, CardImperfections::Realistic());
    SweepRun run(ShortSweep());
    ASSERT_EQ(run.SetupResult(), SweepRunResult::Ok);
    // Hands each played block to the modelled card and takes back what it captures, so offline
    // stages run the same card model block by block.
    const auto process = [&card](const std::int16_t* played, std::int16_t* captured,
                                 std::size_t frames) { card.Process(played, captured, frames); };
    // Stages are recorded in the order Stages yields them, with the card rewired to each standard
    // first.
    for (int i = 0; i < 4; ++i) {
        const StageDevice s = Stages(GetParam().device, i);
        card.SetDevice(s.device);
        ASSERT_EQ(run.RecordStageOffline(s.stage, process), SweepRunResult::Ok)
            << run.ErrorText(SweepRunResult::AnalysisFailed);
    }
    ASSERT_EQ(run.Compute({}), SweepRunResult::Ok);
    // Without a resonance step there is exactly one result point per plan frequency.
    ASSERT_EQ(run.Results().points.size(), SweepFrequencies(run.Setup().plan).size());
    // The bound 1e-3 is the 0.1 % promised above.
    EXPECT_LT(WorstError(run.Results().points, GetParam().device), 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Parts, SweepRunPartTest, ::testing::ValuesIn(PART_CASES),
                         qx_test::CaseName());

struct DriverCase {
    const char* name;
    Loudspeaker driver;
};

const DriverCase DRIVER_CASES[] = {
    {"Woofer", {.re = 6.0, .le = 0.8e-3, .fs = 37.0, .qms = 6.0, .qes = 0.35}},
    {"FullRange", {.re = 7.0, .le = 0.05e-3, .fs = 105.0, .qms = 3.0, .qes = 0.9}},
    // A big coil: |Z| at the sweep's top above the resonance's peak, which is no resonance.
    {"CoilAboveThePeak", {.re = 7.0, .le = 3e-3, .fs = 105.0, .qms = 3.0, .qes = 0.9}},
};

class SweepRunRefineTest : public ::testing::TestWithParam<DriverCase> {};

// A refining sweep around the peak: the curve fitted holds the resonance at 1/48 octave, and
// fs, Qms and Qes come out at least as close as from the coarse sweep alone.
TEST_P(SweepRunRefineTest, ResonanceSampledFinelyFitsAsWell) {
    const Loudspeaker& d = GetParam().driver;
    VirtualSoundCard card(kSeriesOhms, kRate, CardImperfections::Realistic());
    SweepRunSetup setup = ShortSweep();
    // 20 Hz to 2 kHz is log2(100), about 6.6 octaves, at twelve points per octave, a span that
    // holds each driver's resonance.
    setup.plan.from = 20.0;
    setup.plan.to = 2000.0;
    setup.plan.perOctave = 12;
    SweepRun run(setup);
    ASSERT_EQ(run.SetupResult(), SweepRunResult::Ok);
    const auto process = [&card](const std::int16_t* played, std::int16_t* captured,
                                 std::size_t frames) { card.Process(played, captured, frames); };
    for (int i = 0; i < 4; ++i) {
        const StageDevice s = Stages(DeviceUnderTest::Speaker(d), i);
        card.SetDevice(s.device);
        ASSERT_EQ(run.RecordStageOffline(s.stage, process), SweepRunResult::Ok)
            << run.ErrorText(SweepRunResult::AnalysisFailed);
    }
    SweepComputeOptions options;
    options.fitSpeaker = true;
    // The coil term is not fitted automatically here, so both fits below use the same model.
    options.fit.autoCoil = false;
    ASSERT_EQ(run.Compute(options), SweepRunResult::Ok);
    // The coarse parameters and point count are kept before the resonance step, which replaces the
    // results on the next Compute.
    const SpeakerParameters coarse = run.Results().speaker.parameters;
    const std::size_t coarseCount = run.Results().points.size();

    // The resonance step is recorded after the first Compute, and its stimulus must be no longer
    // than the whole coarse sweep's.
    ASSERT_EQ(run.RecordStageOffline(SweepStage::Resonance, process), SweepRunResult::Ok)
        << run.ErrorText(SweepRunResult::AnalysisFailed);
    EXPECT_LE(SweepStimulusSeconds(run.RefinedPlan()), SweepStimulusSeconds(setup.plan));
    ASSERT_EQ(run.Compute(options), SweepRunResult::Ok) << run.ErrorText(SweepRunResult::FitFailed);
    const std::vector<SweepPoint>& points = run.Results().points;
    // The refined points are added to the coarse ones, so the count must grow.
    EXPECT_GT(points.size(), coarseCount);
    EXPECT_LT(WorstError(points, DeviceUnderTest::Speaker(d)), 3e-3);
    // Half an octave around fs: for the woofer's 37 Hz that is about 31.1 Hz to 44.0 Hz.
    const double low = d.fs * std::exp2(-0.25), high = d.fs * std::exp2(0.25);
    for (std::size_t k = 1; k < points.size(); ++k) {
        EXPECT_GT(points[k].frequency, points[k - 1].frequency);
        // Only neighbours that both lie inside the window must be at most 1/48 octave apart; the
        // 1e-9 absorbs rounding in log2.
        if (points[k - 1].frequency >= low && points[k].frequency <= high) {
            EXPECT_LE(std::log2(points[k].frequency / points[k - 1].frequency), 1.0 / 48.0 + 1e-9)
                << "at " << points[k].frequency;
        }
    }
    const SpeakerParameters fine = run.Results().speaker.parameters;
    const auto error = [](double v, double truth) { return std::abs(v / truth - 1.0); };
    const struct {
        const char* name;
        double coarse, fine, truth;
    } checks[] = {{"fs", coarse.fs, fine.fs, d.fs},
                  {"Qms", coarse.qms, fine.qms, d.qms},
                  {"Qes", coarse.qes, fine.qes, d.qes}};
    for (const auto& c : checks) {
        // The fine fit may not be worse than the coarse one; the 1e-4 floor keeps a near-exact
        // coarse value from demanding exactness.
        EXPECT_LE(error(c.fine, c.truth), std::max(error(c.coarse, c.truth), 1e-4)) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Drivers, SweepRunRefineTest, ::testing::ValuesIn(DRIVER_CASES),
                         qx_test::CaseName());

// Standards kept in a sweep calibration file and given to another run correct the same device
// and resonance recordings to the same points and the same driver as the run that swept them,
// the refining sweep's standards interpolated from them alike; a calibrated run records no
// standards, and only standards can be given.
TEST(SweepRunStoredStandards, CorrectAsTheRecordedOnes) {
    // The full-range driver is used for both runs, so their results can be compared point by
    // point.
    const Loudspeaker driver = DRIVER_CASES[1].driver;
    VirtualSoundCard card(kSeriesOhms, kRate, CardImperfections::Realistic());
    SweepRunSetup setup = ShortSweep();
    setup.plan.from = 20.0;
    setup.plan.to = 2000.0;
    setup.plan.perOctave = 12;
    SweepRun swept(setup);
    const auto process = [&card](const std::int16_t* played, std::int16_t* captured,
                                 std::size_t frames) { card.Process(played, captured, frames); };
    std::vector<std::int16_t> device, resonance;
    for (int i = 0; i < 4; ++i) {
        const StageDevice s = Stages(DeviceUnderTest::Speaker(driver), i);
        card.SetDevice(s.device);
        ASSERT_EQ(swept.RecordStageOffline(s.stage, process), SweepRunResult::Ok);
    }
    // Each recording is copied right after its stage, before the next stage records; a frame holds
    // two int16 samples, hence 2 × RecordedFrames.
    device.assign(
        swept.Recording().begin(),
        swept.Recording().begin() + static_cast<std::ptrdiff_t>(2 * swept.RecordedFrames()));
    ASSERT_EQ(swept.RecordStageOffline(SweepStage::Resonance, process), SweepRunResult::Ok);
    resonance.assign(
        swept.Recording().begin(),
        swept.Recording().begin() + static_cast<std::ptrdiff_t>(2 * swept.RecordedFrames()));
    SweepComputeOptions options;
    options.fitSpeaker = true;
    options.fit.autoCoil = false;
    ASSERT_EQ(swept.Compute(options), SweepRunResult::Ok);

    // Only the open, short and load ratios are stored, with the plan, series resistance and load
    // value as their context; writing them out and parsing them back tests the file format on the
    // way.
    StoredSweepCalibration stored;
    stored.context.plan = setup.plan;
    stored.context.seriesResistance = setup.seriesResistance;
    stored.context.loadOhms = setup.loadOhms;
    stored.open = swept.StageRatios(SweepStage::Open).steps;
    stored.shortCircuit = swept.StageRatios(SweepStage::Short).steps;
    stored.load = swept.StageRatios(SweepStage::Load).steps;
    SweepCalibrationRead read = ParseSweepCalibration(SweepCalibrationText(stored));
    ASSERT_TRUE(read.ok) << read.error;

    // Set only after the first run was built, so only the second run is calibrated and its stage
    // list starts at the device with no load step.
    setup.calibrated = true;
    const std::vector<SweepStage> stages = SweepStagesFor(setup, options);
    EXPECT_EQ(stages.front(), SweepStage::Device);
    EXPECT_EQ(std::count(stages.begin(), stages.end(), SweepStage::Load), 0);
    SweepRun kept(setup);
    // A device step cannot be given as a standard; only the three calibration steps accept one.
    EXPECT_EQ(kept.UseStandard(SweepStage::Device, {}), SweepRunResult::BadSetup);
    ASSERT_EQ(kept.UseStandard(SweepStage::Open, read.calibration.open), SweepRunResult::Ok);
    ASSERT_EQ(kept.UseStandard(SweepStage::Short, read.calibration.shortCircuit),
              SweepRunResult::Ok);
    ASSERT_EQ(kept.UseStandard(SweepStage::Load, read.calibration.load), SweepRunResult::Ok);
    // Frame counts are the sample counts halved, undoing the two-samples-per-frame copy.
    ASSERT_EQ(kept.AnalyseStage(SweepStage::Device, device.data(), device.size() / 2),
              SweepRunResult::Ok);
    ASSERT_EQ(kept.AnalyseStage(SweepStage::Resonance, resonance.data(), resonance.size() / 2),
              SweepRunResult::Ok)
        << kept.ErrorText(SweepRunResult::AnalysisFailed);
    ASSERT_EQ(kept.Compute(options), SweepRunResult::Ok);

    const std::vector<SweepPoint>& a = swept.Results().points;
    const std::vector<SweepPoint>& b = kept.Results().points;
    ASSERT_EQ(a.size(), b.size());
    // Equal sizes larger than the plan show both runs merged the refined resonance points the same
    // way.
    EXPECT_GT(a.size(), SweepFrequencies(setup.plan).size());
    for (std::size_t k = 0; k < a.size(); ++k) {
        // Exact equality, not a tolerance: identical recordings and standards must give identical
        // numbers.
        EXPECT_EQ(a[k].frequency, b[k].frequency);
        EXPECT_EQ(a[k].z, b[k].z) << "at " << a[k].frequency;
        EXPECT_EQ(a[k].expanded, b[k].expanded) << "at " << a[k].frequency;
    }
    EXPECT_EQ(swept.Results().speaker.parameters.fs, kept.Results().speaker.parameters.fs);
}

class LiveSweepTest : public ::testing::Test {
  protected:
    // The members are built in declaration order, so the card exists before the wave system that
    // uses it, and that system exists before the duplex audio built on it.
    LiveSweepTest() : card_(kSeriesOhms, kRate, CardImperfections::Realistic()), audio_(system_) {
        audio_.self = &audio_;
    }
    void TearDown() override { ResetMeasurementState(); }

    VirtualSoundCard card_;
    VirtualWaveSystem system_{card_, false};
    CDuplexAudio audio_;
    CapturedMessages messages_;
};

// The stages played and recorded through the duplex stream, with the card rewired between
// them as the user does: the same accuracy as offline, and the stream closed at 44.1 kHz again
// after each stage.
TEST_F(LiveSweepTest, StagesThroughTheStreamMeasureTheCoil) {
    const DeviceUnderTest coil = DeviceUnderTest::SeriesRL(5.0, 10e-3);
    std::atomic<int> notices{0};
    // The callback only counts notices; it may run on the stream's thread, hence the atomic.
    SweepRun run(ShortSweep(), audio_, [&notices] { notices.fetch_add(1); });
    for (int i = 0; i < 4; ++i) {
        const StageDevice s = Stages(coil, i);
        card_.SetDevice(s.device);
        ASSERT_EQ(run.StartStage(s.stage), SweepRunResult::Recording);
        ASSERT_EQ(WaitForStage(run), SweepRunResult::Ok)
            << run.ErrorText(SweepRunResult::AnalysisFailed);
        // Both directions are read as closed once after every stage, and the rate is back at the
        // default.
        EXPECT_EQ(audio_.inputClosed.load(), 1);
        EXPECT_EQ(audio_.outputClosed.load(), 1);
        EXPECT_EQ(audio_.samplesPerSecond, DEFAULT_SAMPLES_PER_SECOND);
        EXPECT_DOUBLE_EQ(run.Progress(), 1.0);
    }
    EXPECT_GT(notices.load(), 0);
    ASSERT_EQ(run.Compute({}), SweepRunResult::Ok);
    EXPECT_LT(WorstError(run.Results().points, coil), 1e-3);
    EXPECT_TRUE(messages_.Texts().empty());
}

// Cancel in the middle of a stage closes both directions at once, keeps nothing of the stage
// and frees the card for the meter.
TEST_F(LiveSweepTest, CancelClosesTheCardAndKeepsNothing) {
    card_.SetDevice(DeviceUnderTest::Resistor(47.0));
    SweepRun run(ShortSweep(), audio_);
    ASSERT_EQ(run.StartStage(SweepStage::Device), SweepRunResult::Recording);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // Waits until some progress is made so that Cancel lands in the middle of the stage rather
    // than before it starts.
    while (run.Progress() == 0.0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_GT(run.Progress(), 0.0);
    run.Cancel();
    EXPECT_FALSE(run.IsRecording());
    EXPECT_EQ(audio_.inputClosed.load(), 1);
    EXPECT_EQ(audio_.outputClosed.load(), 1);
    EXPECT_FALSE(run.HasStage(SweepStage::Device));
    // A cancelled stage is not kept, so Compute reports a missing stage.
    EXPECT_EQ(run.Compute({}), SweepRunResult::StageMissing);
    // After Cancel there is no stage in flight, and Poll reports Ok.
    EXPECT_EQ(run.Poll(), SweepRunResult::Ok) << "nothing left to poll";

    // A meter run starting at once shows that Cancel released the shared engine.
    MeasurementRun meter;
    EXPECT_EQ(meter.StartOffline({100.0, 100.0, 500.0, MODE_CAL_OPEN, 0}), StartResult::Started);
    meter.Stop();
}

// The meter and a sweep never share the card: each refuses while the other holds it.
TEST_F(LiveSweepTest, SweepAndMeterRefuseEachOther) {
    SweepRun sweep(ShortSweep(), audio_);
    {
        MeasurementRun meter;
        ASSERT_EQ(meter.StartOffline({100.0, 100.0, 500.0, MODE_CAL_OPEN, 0}),
                  StartResult::Started);
        // While the meter holds the engine, both live and offline recording are refused.
        EXPECT_EQ(sweep.StartStage(SweepStage::Open), SweepRunResult::Busy);
        EXPECT_EQ(sweep.RecordStageOffline(SweepStage::Open, {}), SweepRunResult::Busy);
        // The output is still counted as closed once, so the refused sweep never opened the card.
        EXPECT_EQ(audio_.outputClosed.load(), 1);
        // The refusal text tells the user to stop the other run.
        EXPECT_NE(sweep.ErrorText(SweepRunResult::Busy).find("stop it"), std::string::npos);
    }
    // Once the meter's run leaves scope, the sweep can start, and then the meter is the one
    // refused.
    ASSERT_EQ(sweep.StartStage(SweepStage::Open), SweepRunResult::Recording);
    MeasurementRun meter;
    EXPECT_EQ(meter.StartOffline({100.0, 100.0, 500.0, MODE_CAL_OPEN, 0}), StartResult::Busy);
    // Cancel closes the stream before the test ends, so TearDown's engine reset does not run with
    // the card still open.
    sweep.Cancel();
}

}  // namespace
