/*
 * Checks how CheckLoadStandard sorts a reading of the known resistor: plausible, not resistive, or
 * off its entered value. It also checks that DescribeLoadStandard reports the verdict as a single
 * line, which is empty exactly when the reading is plausible. Each Case supplies the complex
 * impedance read, the entered value and the series resistance. The second argument is always
 * 100.0. The rows bound the tolerances: a 2° phase and a 5 % value error pass, but -8° and a value
 * 26 % low do not.
 */
#include "engine/reading_checks.h"

#include <gtest/gtest.h>

#include <complex>
#include <limits>
#include <numbers>
#include <string>
#include "tests/support/named_case.h"

namespace {

using qx_test::PrintTo;

// One reading, the value entered for the resistor, the series resistance, and the verdict and
// words expected for them.
struct Case {
    std::string name;
    std::complex<double> z;  // the load as read, ohm
    double entered;          // ohm
    double seriesResistance;
    LoadStandardVerdict verdict;
    const char* words;  // in the line that says what was seen; empty when plausible
};

class LoadStandard : public ::testing::TestWithParam<Case> {};

TEST_P(LoadStandard, RefusesWhatDoesNotLookLikeTheResistor) {
    const Case& c = GetParam();
    // The verdict decides the line's content, so the line is built from the returned result rather
    // than from the inputs.
    const LoadStandardSeen seen = CheckLoadStandard(c.z, 100.0, c.entered, c.seriesResistance);
    EXPECT_EQ(seen.verdict, c.verdict);
    const std::string line = DescribeLoadStandard(seen);
    // For plausible rows `words` is empty and find returns 0, so this passes and the emptiness
    // check below does the real work.
    EXPECT_NE(line.find(c.words), std::string::npos) << line;
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_EQ(line.empty(), c.verdict == LoadStandardVerdict::Plausible);
}

// Builds an impedance from a magnitude and a phase given in degrees, converted to the radians
// std::polar takes.
std::complex<double> Polar(double magnitude, double degrees) {
    return std::polar(magnitude, degrees * std::numbers::pi / 180.0);
}

// Each Values entry becomes one instance of the parameterized test.
INSTANTIATE_TEST_SUITE_P(
    Loads, LoadStandard,
    ::testing::Values(
        Case{"ExactResistor", 100.0, 100.0, 100.0, LoadStandardVerdict::Plausible, ""},
        Case{"FivePercentOffAtTwoDegrees", Polar(105.0, 2.0), 100.0, 100.0,
             LoadStandardVerdict::Plausible, ""},
        Case{"CoilLeftInTheLeads", Polar(66.0, 51.0), 100.0, 100.0,
             LoadStandardVerdict::NotResistive, "reads as 66 \u03a9 at 51.0\u00b0 at 100 Hz"},
        Case{"CapacitorLeftInTheLeads", Polar(100.0, -8.0), 100.0, 100.0,
             LoadStandardVerdict::NotResistive, "not a resistor"},
        Case{"TenTimesTheValue", 1000.0, 100.0, 100.0, LoadStandardVerdict::OffValue,
             "the known resistor of 100 \u03a9 reads as 1000 \u03a9"},
        Case{"QuarterLow", 74.0, 100.0, 100.0, LoadStandardVerdict::OffValue,
             "is its value entered right?"},
        // Inputs of 5 kohm across R serial 10 kohm may move a true resistor this far.
        Case{"HighRSerialAllowsTheInputs", Polar(150.0, 40.0), 100.0, 10e3,
             LoadStandardVerdict::Plausible, ""},
        Case{"OpenLeads", std::complex<double>(std::numeric_limits<double>::infinity(), 0.0), 100.0,
             100.0, LoadStandardVerdict::OffValue, "reads as open leads"}),
    qx_test::CaseName());

}  // namespace
