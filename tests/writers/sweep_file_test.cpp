// Reading impedance curves: the shapes other programs write, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/support/named_case.h"
#include "writers/sweep_file.h"

namespace {

using qx_test::PrintTo;

// When points is -1 the file must be refused; magnitude and phase are then unused, and error is
// matched as a prefix of the message.
struct ReadCase {
    const char* name;
    std::string text;
    int points;        // -1: refused
    double magnitude;  // of the first point
    double phase;
    std::string error;  // what a refusal starts with
};

const ReadCase kReadCases[] = {
    {"CSV with its header",
     "frequency_hz,impedance_ohm,phase_deg,resistance_ohm,reactance_ohm,uncertainty_ohm\n"
     "20,6.5,-3.25,6.4,-0.37,0.01\n40,7,1,7,0.1,0.01\n",
     2, 6.5, -3.25, ""},
    {"CSV with the columns named in another order",
     "phase_deg;frequency_hz;impedance_ohm\n45;100;2\n", 1, 2.0, 45.0, ""},
    {"ZMA with comments, tabs and CRLF",
     "* driver A\r\n\"measured\"\r\n10\t8.1\t12.5\r\n\r\n20 9 -1e1\r\n", 2, 8.1, 12.5, ""},
    {"ZMA without a header, signed numbers", "1.5e3 +4.25 -0\n", 1, 4.25, 0.0, ""},
    {"two values on a row", "20 6 0\n40 7\n", -1, 0.0, 0.0, "line 2:"},
    {"a word among the numbers", "f,z,p\n20,6,0\n40,seven,0\n", -1, 0.0, 0.0, "line 3:"},
    {"frequency zero", "0 6 0\n", -1, 0.0, 0.0, "line 1: the frequency"},
    {"negative impedance", "20 -6 0\n", -1, 0.0, 0.0, "line 1: the impedance"},
    {"infinite value", "20 inf 0\n", -1, 0.0, 0.0, "line 1:"},
    {"only a header", "frequency_hz,impedance_ohm,phase_deg\n", -1, 0.0, 0.0, "no rows"},
};

class ReadsCurveFiles : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadsCurveFiles, TakesTheirRowsOrNamesTheLine) {
    const ReadCase& c = GetParam();
    const SweepFileRead read = ParseSweepFile(c.text);
    if (c.points < 0) {
        ASSERT_FALSE(read.ok);
        // rfind with position 0 finds a match only at the start, so this checks a prefix; an empty
        // expected prefix matches any message.
        EXPECT_EQ(read.error.rfind(c.error, 0), 0u) << read.error;
        return;
    }
    ASSERT_TRUE(read.ok) << read.error;
    ASSERT_EQ(read.points.size(), static_cast<std::size_t>(c.points));
    // The first point is checked in polar form; for "20,6.5,-3.25,..." the magnitude and phase
    // come from their named columns, not from resistance and reactance.
    EXPECT_NEAR(read.points[0].Magnitude(), c.magnitude, 1e-12);
    EXPECT_NEAR(read.points[0].PhaseDegrees(), c.phase, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Shapes, ReadsCurveFiles, ::testing::ValuesIn(kReadCases),
                         qx_test::CaseName());

}  // namespace
