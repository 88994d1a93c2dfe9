/*
 * Runs one coverage case and pairs the error of every usable reading with the expanded uncertainty
 * the budget states for it. The every-fault card is built with the case's input resistance,
 * optional silence and an R serial off the entered value. A MeterRun then holds open, short, the
 * optional load and the part, in that order. Each measuring block that is valid, not settling and
 * not clipped yields one CoveredReading per tone, its budget computed from that block's own
 * values.
 */
#include "tests/sim/coverage_run.h"

#include <limits>

#include "tests/sim/vector_sequence.h"

std::vector<CoveredReading> RunCoverage(const CoverageCase& c) {
    const GridRow& g = c.row;
    CardImperfections faults = EveryFaultCard(c.outputOhm);
    // Both inputs take the same resistance, so a case cannot load one more than the other.
    faults.leftInputOhm = c.inputOhm;
    faults.rightInputOhm = c.inputOhm;
    if (c.quiet) {
        faults.noiseDbfs = -std::numeric_limits<double>::infinity();
    }
    VirtualSoundCard card(g.seriesResistance * (1.0 + c.seriesOffset), g.sampleRate, faults);
    // The card's own R serial is off the entered one, which MeterRun and the budget are given: 100
    // ohm entered with seriesOffset 0.01 builds a 101 ohm card.
    MeterRun run(card, g.seriesResistance, g.firstFrequency, g.secondFrequency, MODE_CAL_OPEN);
    run.Hold(MODE_CAL_OPEN, DeviceUnderTest::Open(), 1.0);
    run.Hold(MODE_CAL_SHORT, DeviceUnderTest::Short(), 1.0);
    if (c.loadStep) {
        // The resistor in the circuit is its marked value (the entered R serial) times 1 +
        // loadOffset, so the load calibration rests on a misstated standard.
        run.HoldLoad(g.seriesResistance, 1.0, 0.0, g.seriesResistance * (1.0 + c.loadOffset));
    }
    const std::vector<BlockRecord> measure = run.Hold(MODE_MEASURE_2, g.device, 2.0);
    const ToneTruth truth = NominalImpedance(g.device, g.firstFrequency, g.secondFrequency);
    BudgetSetup setup = c.budget;
    setup.seriesResistance = g.seriesResistance;
    std::vector<CoveredReading> readings;
    for (const BlockRecord& record : measure) {
        const VectorReading& r = record.vector;
        if (!r.valid || r.settling || r.drive.clipped || r.sense.clipped) {
            continue;
        }
        // The budget counts the load only where the step ran and the reading reports its check as
        // Ok.
        const bool loadUsed = c.loadStep && r.loadCheck == LoadCheck::Ok;
        for (int k = 0; k < VECTOR_TONES; ++k) {
            CoveredReading reading;
            reading.budget =
                BudgetFor(r.tones[k].z, r.tones[k].uncertainty, r.tones[k].driveAmplitude, loadUsed,
                          setup, r.tones[k].inputNoise);
            reading.driveAmplitude = r.tones[k].driveAmplitude;
            reading.error = std::abs(r.tones[k].z - truth.z[k]);
            reading.expanded = reading.budget.expanded;
            reading.magnitude = std::abs(truth.z[k]);
            readings.push_back(reading);
        }
    }
    return readings;
}
