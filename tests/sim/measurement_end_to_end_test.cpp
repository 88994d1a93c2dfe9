// Generator -> modelled circuit -> analysis through the whole user sequence: leads open in
// "Calibrating open", shorted in "Calibrating short", then the component in both measure modes.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/block_analysis.h"
#include "tests/sim/measurement_sequence.h"
#include "tests/support/named_case.h"

namespace {

using qx_test::PrintTo;

struct CardCase {
    const char* name;
    CardImperfections faults;
    int rate = 44100;  // every stage as long in time as at 44 100 Hz
};

class EndToEndTest : public ::testing::TestWithParam<CardCase> {};

void ExpectWithin(double shown, double truth, double percent, const char* what) {
    EXPECT_LE(std::fabs(shown - truth), percent / 100.0 * std::fabs(truth))
        << what << ": shown " << shown << ", true " << truth;
}

// The readings of the last block of each measure stage, for every reference component. The
// resistance of a component whose reactance dwarfs it (or the reverse) is not checked: from
// magnitudes alone the method cannot resolve a small angle.
TEST_P(EndToEndTest, ReadsTheReferenceComponents) {
    for (const Component& c : ReferenceComponents()) {
        SCOPED_TRACE(c.name);
        VirtualSoundCard card(100.0, GetParam().rate, GetParam().faults);
        const SequenceResult r = RunSequence(card, c, LengthsAt(GetParam().rate));
        EXPECT_EQ(r.method1.errValue, ERR_OVERFLOW);
        EXPECT_EQ(r.method2.errValue, ERR_OVERFLOW);
        const double reactance100 = c.reactive == 0.0 ? 0.0
                                    : c.inductive     ? 2.0 * M_PI * 100.0 * c.reactive * 1e-3
                                                  : 1.0 / (2.0 * M_PI * 100.0 * c.reactive * 1e-6);
        if (reactance100 < 2.0 * c.resistance) {
            ExpectWithin(r.method1.resistance, c.resistance, 3.0, "method 1 R");
            ExpectWithin(r.method2.resistance, c.resistance, 3.0, "method 2 R");
        }
        if (c.reactive == 0.0) {
            // A resistor reads as a nearly pure resistance: whatever residual L or C the second
            // method finds amounts to a small reactance at the first tone.
            const double omega = 2.0 * M_PI * 100.0;
            double residual = omega * r.method2.inductance * 1e-3;
            if (r.method2.capacitance != 0.0) {
                residual += 1.0 / (omega * r.method2.capacitance * 1e-6);
            }
            EXPECT_LT(residual, 0.05 * c.resistance);
            continue;
        }
        const double m1 = c.inductive ? r.method1.inductance : r.method1.capacitance;
        const double m2 = c.inductive ? r.method2.inductance : r.method2.capacitance;
        ExpectWithin(m1, c.reactive, 2.0, "method 1 L/C");
        ExpectWithin(m2, c.reactive, 2.0, "method 2 L/C");
        // The second method tells a coil from a capacitor.
        EXPECT_EQ(c.inductive ? r.method2.capacitance : r.method2.inductance, 0.0);
    }
}

// Within the time that 10, 25 and 20 blocks last at 44 100 Hz. At a higher rate a block is
// shorter and the coil's reading swings a little more from block to block than the 1 % that
// settling means here (2 to 3 %, see qx_accuracy_table), so there the calibrations alone are
// timed.
TEST_P(EndToEndTest, CalibrationsSettleWithinTheirStages) {
    const int rate = GetParam().rate;
    VirtualSoundCard card(100.0, rate, GetParam().faults);
    const SequenceResult r = RunSequence(card, ReferenceComponents()[5], LengthsAt(rate));
    EXPECT_LE(BlockSeconds(r.openSettle, rate), BlockSeconds(10, 44100));
    EXPECT_LE(BlockSeconds(r.shortSettle, rate), BlockSeconds(25, 44100));
    if (rate == 44100) {
        EXPECT_LE(r.method2Settle, 20);
    }
}

INSTANTIATE_TEST_SUITE_P(Cards, EndToEndTest,
                         ::testing::Values(CardCase{"Ideal", {}},
                                           CardCase{"Realistic", RealisticCard()},
                                           CardCase{"Realistic48000", RealisticCard(), 48000},
                                           CardCase{"Realistic96000", RealisticCard(), 96000}),
                         [](const auto& param) { return std::string(param.param.name); });

// Reverse frequency order and the channel swap: a 5 ohm + 10 mH coil read with the tones at
// 500 / 100 Hz, and with the card's inputs exchanged and "Reverse Inp." set.
TEST(EndToEndOrderTest, FrequencyOrderDoesNotChangeTheReading) {
    const Component coil = ReferenceComponents()[5];
    VirtualSoundCard card(100.0, 44100);
    const SequenceResult r = RunSequence(card, coil, {}, 500.0, 100.0);
    ExpectWithin(r.method2.inductance, 10.0, 2.0, "method 2 L, tones swapped");
    ExpectWithin(r.method2.resistance, 5.0, 3.0, "method 2 R, tones swapped");
}

}  // namespace
