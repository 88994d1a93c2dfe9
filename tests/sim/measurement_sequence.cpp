/*
 * Runs the meter's user sequence on one MeterRun and a virtual card: open and short calibration,
 * then both measuring modes, in that order, so each stage works with the calibrations the earlier
 * ones left in the global measurement state. After each block it records calibration values from
 * that state and the readings each step returns, then reduces those series to settling block
 * counts and end spreads. The remaining functions scale stage lengths between sample rates and
 * supply the reference components and the realistic card.
 */
#include "tests/sim/measurement_sequence.h"

#include <algorithm>
#include <cmath>

#include "engine/measurement_state.h"

namespace {

// Blocks until every value of `series` stays within `tolerance` of the last one.
int SettleBlocks(const std::vector<std::vector<double>>& series, double relative) {
    int settle = 0;
    for (const std::vector<double>& values : series) {
        if (values.empty()) {
            continue;
        }
        const double last = values.back();
        // The 1e-12 floor keeps the tolerance above zero when a series ends on 0.
        const double tolerance = relative * std::max(std::fabs(last), 1e-12);
        // Scans back from the end; the first value outside the tolerance gives a count of its
        // 1-based index plus one. With 1e-3, values 5, 1.0005, 1.0 stop at index 0 and give 2, the
        // block from which all stay within 0.001 of 1.0. A series always within tolerance adds 0,
        // an empty one is skipped, and the largest count over all series wins.
        for (int i = static_cast<int>(values.size()) - 1; i >= 0; --i) {
            if (std::fabs(values[static_cast<std::size_t>(i)] - last) > tolerance) {
                settle = std::max(settle, i + 1 + 1);
                break;
            }
        }
    }
    return settle;
}

// Largest (max - min) / |last| in percent over the last `count` values of any series.
double SpreadPercent(const std::vector<std::vector<double>>& series, std::size_t count) {
    double spread = 0.0;
    for (const std::vector<double>& values : series) {
        // Series shorter than the window or ending on 0 are skipped. Example: last 8 values
        // between 9.9 and 10.1, ending on 10.0, give 2 %.
        if (values.size() < count || values.back() == 0.0) {
            continue;
        }
        const auto [low, high] =
            std::minmax_element(values.end() - static_cast<long>(count), values.end());
        spread = std::max(spread, 100.0 * (*high - *low) / std::fabs(values.back()));
    }
    return spread;
}

}  // namespace

SequenceResult RunSequence(VirtualSoundCard& card, const Component& component,
                           SequenceLengths lengths, double firstFrequency, double secondFrequency) {
    SequenceResult result;
    MeterRun run(card, card.SeriesResistance(), firstFrequency, secondFrequency, MODE_CAL_OPEN);
    // The engine updates this global state on every Step, so each calibration value is read right
    // after its block.
    const MeasurementState& s = measurementState;

    // Calibration values are judged against the drive level, so a value that settles near 0
    // does not demand a relative precision that no reading depends on.
    std::vector<std::vector<double>> open(4), shorted(4);
    for (int i = 0; i < lengths.open; ++i) {
        run.Step(MODE_CAL_OPEN, DeviceUnderTest::Open());
        // Adding 1.0 makes the relative tolerance act as an absolute one near unity: a leak ending
        // on 0 may still move by 0.001.
        open[0].push_back(s.leak1 + 1.0);
        open[1].push_back(s.leak2 + 1.0);
        open[2].push_back(s.openLevel1 / s.driveLevel1 + 1.0);
        open[3].push_back(s.openLevel2 / s.driveLevel2 + 1.0);
    }
    for (int i = 0; i < lengths.shortLeads; ++i) {
        run.Step(MODE_CAL_SHORT, DeviceUnderTest::Short());
        shorted[0].push_back(s.gain1);
        shorted[1].push_back(s.gain2);
        shorted[2].push_back(s.shortLevel1 / s.driveLevel1 + 1.0);
        shorted[3].push_back(s.shortLevel2 / s.driveLevel2 + 1.0);
    }
    std::vector<std::vector<double>> m1(3), m2(3);
    for (int i = 0; i < lengths.method1; ++i) {
        // Assigned on every block, so after the loop it holds the last block's reading, or stays
        // default when the stage has no blocks.
        result.method1 = run.Step(MODE_MEASURE_1, component.device);
        m1[0].push_back(result.method1.resistance);
        m1[1].push_back(result.method1.inductance);
        m1[2].push_back(result.method1.capacitance);
    }
    for (int i = 0; i < lengths.method2; ++i) {
        result.method2 = run.Step(MODE_MEASURE_2, component.device);
        m2[0].push_back(result.method2.resistance);
        m2[1].push_back(result.method2.inductance);
        m2[2].push_back(result.method2.capacitance);
    }
    result.openSettle = SettleBlocks(open, 1e-3);
    result.shortSettle = SettleBlocks(shorted, 1e-3);
    // A reading whose true value is 0 has no relative spread and no settling to speak of.
    const std::size_t reactive = component.inductive ? 1 : 2;
    auto relevant = [&](const std::vector<std::vector<double>>& series) {
        std::vector<std::vector<double>> kept{series[0]};
        if (component.reactive != 0.0) {
            kept.push_back(series[reactive]);
        }
        return kept;
    };
    result.method1Settle = SettleBlocks(relevant(m1), 1e-2);
    result.method2Settle = SettleBlocks(relevant(m2), 1e-2);
    // A measure stage shorter than 8 blocks is skipped by SpreadPercent and leaves its spread at
    // 0.
    result.method1Spread = SpreadPercent(relevant(m1), 8);
    result.method2Spread = SpreadPercent(relevant(m2), 8);
    return result;
}

SequenceLengths LengthsAt(int sampleRate) {
    const SequenceLengths standard;
    const auto scaled = [sampleRate](int blocks) {
        // Rounded up, so a stage never lasts less than at 44 100 Hz: 30 open blocks become 33 at
        // 48 000 Hz and 66 at 96 000 Hz.
        return static_cast<int>(std::ceil(blocks * static_cast<double>(sampleRate) / 44100.0));
    };
    return {scaled(standard.open), scaled(standard.shortLeads), scaled(standard.method1),
            scaled(standard.method2)};
}

double BlockSeconds(int blocks, int sampleRate) {
    // Example: 10 blocks at 44 100 Hz last 10 x 16 250 / 44 100, about 3.68 s.
    return blocks * static_cast<double>(kBlockFrames) / sampleRate;
}

std::vector<Component> ReferenceComponents() {
    return {
        {"R 1 ohm", DeviceUnderTest::Resistor(1.0), 1.0, 0.0, true},
        {"R 10 ohm", DeviceUnderTest::Resistor(10.0), 10.0, 0.0, true},
        {"R 100 ohm", DeviceUnderTest::Resistor(100.0), 100.0, 0.0, true},
        {"R 1 kohm", DeviceUnderTest::Resistor(1000.0), 1000.0, 0.0, true},
        {"R 1 ohm + L 1 mH", DeviceUnderTest::SeriesRL(1.0, 1e-3), 1.0, 1.0, true},
        {"R 5 ohm + L 10 mH", DeviceUnderTest::SeriesRL(5.0, 10e-3), 5.0, 10.0, true},
        {"R 20 ohm + L 100 mH", DeviceUnderTest::SeriesRL(20.0, 100e-3), 20.0, 100.0, true},
        {"R 50 ohm + L 1 H", DeviceUnderTest::SeriesRL(50.0, 1.0), 50.0, 1000.0, true},
        {"R 2 ohm + C 1000 uF", DeviceUnderTest::SeriesRC(2.0, 1000e-6), 2.0, 1000.0, false},
        {"R 2 ohm + C 10 uF", DeviceUnderTest::SeriesRC(2.0, 10e-6), 2.0, 10.0, false},
        {"R 10 ohm + C 1 uF", DeviceUnderTest::SeriesRC(10.0, 1e-6), 10.0, 1.0, false},
        {"R 100 ohm + C 0.1 uF", DeviceUnderTest::SeriesRC(100.0, 0.1e-6), 100.0, 0.1, false},
    };
}

CardImperfections RealisticCard() {
    CardImperfections card;
    // A 1 % gain ratio expressed in decibels, about 0.086 dB.
    card.gainMismatchDb = 20.0 * std::log10(1.01);
    card.crosstalkDb = -80.0;
    card.noiseDbfs = -90.0;
    card.latencyFrames = 1000;
    return card;
}
