/*
 * Builds a sweep run from a coverage case and records each stage offline on a simulated card whose
 * real R serial and faults come from the case. It then compares every corrected point with the
 * device's true impedance. Two cards share the same faults, except that the second adds the gain
 * drift. The open, short and load stages always play through the first card, and the part's stage
 * goes through the second only when a drift is set. An empty result means a stage's recording or
 * the final computation did not return Ok.
 */
#include "tests/sim/sweep_coverage.h"

#include <cmath>
#include <numbers>

#include "run/sweep_run.h"
#include "run/sweep_stages.h"
#include "sim/virtual_sound_card.h"

std::vector<SweepCovered> RunSweepCoverage(const SweepCoverageCase& c) {
    SweepRunSetup setup;
    setup.plan.perOctave = c.perOctave;
    setup.seriesResistance = c.seriesResistance;
    // The known resistor is marked with the entered R serial's value, and this is 0.0 when the
    // case has no load sweep.
    setup.loadOhms = c.load ? c.seriesResistance : 0.0;
    setup.seriesTolerance = c.seriesTolerance;
    setup.loadTolerance = c.loadTolerance;
    CardImperfections faults = EveryFaultCard(c.outputOhm);
    faults.leftInputOhm = c.inputOhm;
    faults.rightInputOhm = c.inputOhm;
    // The card's real R serial is the entered one off by seriesOffset; for example, 100 ohm with
    // 0.01 gives 101 ohm, while setup keeps the entered 100.
    VirtualSoundCard calibrated(c.seriesResistance * (1.0 + c.seriesOffset),
                                static_cast<int>(setup.plan.sampleRate), faults);
    // This changes `faults` only after `calibrated` is built, so the first card keeps the
    // undrifted gain and only `drifted` carries the extra dB.
    faults.gainMismatchDb += c.gainDriftDb;
    VirtualSoundCard drifted(c.seriesResistance * (1.0 + c.seriesOffset),
                             static_cast<int>(setup.plan.sampleRate), faults);
    SweepRun run(setup);
    // The lambda captures `at` by reference, so reassigning it for each stage switches which card
    // the run's processing plays through.
    VirtualSoundCard* at = &calibrated;
    const auto process = [&at](const std::int16_t* played, std::int16_t* captured,
                               std::size_t frames) { at->Process(played, captured, frames); };
    for (const SweepStage stage : SweepStagesFor(setup, {})) {
        const bool standard =
            stage == SweepStage::Open || stage == SweepStage::Short || stage == SweepStage::Load;
        // With zero drift both cards are configured alike, and `calibrated` serves every stage.
        at = standard || c.gainDriftDb == 0.0 ? &calibrated : &drifted;
        VirtualSoundCard& card = *at;
        switch (stage) {
            case SweepStage::Open:
                card.SetDevice(DeviceUnderTest::Open());
                break;
            case SweepStage::Short:
                card.SetDevice(DeviceUnderTest::Short());
                break;
            case SweepStage::Load:
                // The load resistor's real value is its marked value times (1 + loadOffset).
                card.SetDevice(
                    DeviceUnderTest::Resistor(c.seriesResistance * (1.0 + c.loadOffset)));
                break;
            default:
                card.SetDevice(c.device);
                break;
        }
        if (run.RecordStageOffline(stage, process) != SweepRunResult::Ok) {
            return {};
        }
    }
    if (run.Compute({}) != SweepRunResult::Ok) {
        return {};
    }
    std::vector<SweepCovered> points;
    for (const SweepPoint& p : run.Results().points) {
        // The true impedance is taken at the angular frequency 2 pi f of each reported point.
        const std::complex<double> truth = c.device.Impedance(2.0 * std::numbers::pi * p.frequency);
        points.push_back({p.frequency, std::abs(p.z - truth), p.expanded, std::abs(truth)});
    }
    return points;
}
