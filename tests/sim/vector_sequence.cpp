/*
 * Drives a MeterRun on a simulated card through the stages that MeterStagesFor yields for the
 * chosen method and load resistor, keeping each stage's block records. It also supplies helpers
 * that score those records: the device's true impedance at both tones, the relative error, and the
 * number of blocks until a calibration state or a reading stays good.
 */
#include "tests/sim/vector_sequence.h"

#include <numbers>

#include "run/stage_sequence.h"

VectorSequenceResult RunVectorSequence(VirtualSoundCard& card, const DeviceUnderTest& device,
                                       const VectorSteps& steps, double firstFrequency,
                                       double secondFrequency) {
    VectorSequenceResult result;
    // The meter is given the card's own R serial, so any R serial error seen here comes only from
    // the card's modelled faults.
    MeterRun run(card, card.SeriesResistance(), firstFrequency, secondFrequency, MODE_CAL_OPEN);
    // Every stage uses the same rewire fraction of its first block.
    const double at = steps.rewireFraction;
    const MeterStageOptions options{.method = steps.measureMode, .loadOhms = steps.loadOhms};
    for (const MeterStage stage : MeterStagesFor(options)) {
        // Each stage's measure mode is derived from the stage and the chosen method.
        const MeasureMode mode = MeterStageMode(stage, options.method);
        switch (stage) {
            case MeterStage::Open:
                result.open = run.Hold(mode, DeviceUnderTest::Open(), steps.open, at);
                break;
            case MeterStage::Short:
                result.shortLeads = run.Hold(mode, DeviceUnderTest::Short(), steps.shortLeads, at);
                break;
            case MeterStage::Load:
                result.load = run.HoldLoad(steps.loadOhms, steps.load, at);
                break;
            case MeterStage::Device:
                result.measure = run.Hold(mode, device, steps.measure, at);
                break;
        }
    }
    return result;
}

ToneTruth NominalImpedance(const DeviceUnderTest& device, double firstFrequency,
                           double secondFrequency) {
    // This is only 2 pi; multiplying it by each frequency gives that tone's angular frequency.
    const double omega = 2.0 * std::numbers::pi;
    return {{device.Impedance(omega * firstFrequency), device.Impedance(omega * secondFrequency)}};
}

ToneTruth PresentedImpedance(const VirtualSoundCard& card, double firstFrequency,
                             double secondFrequency) {
    return {{card.PresentedImpedance(firstFrequency), card.PresentedImpedance(secondFrequency)}};
}

double RelativeError(const VectorReading& reading, const ToneTruth& truth, int tone) {
    const std::complex<double> z = truth.z[tone];
    return std::abs(reading.tones[tone].z - z) / std::abs(z);
}

// Any block that is not Settled resets the count to -1, so the result is the 1-based position of
// the first block of the final unbroken Settled run; for example, Settled, not, Settled, Settled
// gives 3.
int BlocksToSettle(const std::vector<BlockRecord>& step, CalibrationState VectorReading::*state) {
    int settled = -1;
    for (std::size_t i = 0; i < step.size(); ++i) {
        if (step[i].vector.*state != CalibrationState::Settled) {
            settled = -1;
        } else if (settled < 0) {
            settled = static_cast<int>(i) + 1;
        }
    }
    return settled;
}

// Invalid or settling readings neither break nor start a run, and `first` is a 0-based index; for
// example, within, out, settling, within gives 3.
int BlocksToRead(const std::vector<BlockRecord>& records, const ToneTruth& truth,
                 double tolerance) {
    int first = -1;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const VectorReading& r = records[i].vector;
        if (!r.valid || r.settling) {
            continue;
        }
        const bool within =
            RelativeError(r, truth, 0) <= tolerance && RelativeError(r, truth, 1) <= tolerance;
        if (!within) {
            first = -1;
        } else if (first < 0) {
            first = static_cast<int>(i);
        }
    }
    // An empty step, or a final block that is invalid or still settling, gives -1 even when an
    // earlier run was found.
    if (records.empty() || !records.back().vector.valid || records.back().vector.settling) {
        return -1;
    }
    return first;
}
