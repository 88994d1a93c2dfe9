// simulate reads modelled devices close to their true values, and reports the true values.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <sstream>

#include "tests/cli/cli_test_support.h"
#include "tests/support/named_case.h"

namespace {

using qx_test::PrintTo;

struct DeviceCase {
    std::vector<std::string> options;
    double resistance;   // ohm; NAN where the method cannot resolve it
    double inductance;   // mH
    double capacitance;  // uF
};

// Prints the options with a space after each one, so a failing case shows its command line.
void PrintTo(const DeviceCase& c, std::ostream* out) {
    for (const std::string& option : c.options) {
        *out << option << " ";
    }
}

class SimulateTest : public CliTest, public ::testing::WithParamInterface<DeviceCase> {};

// A NaN truth means the method cannot resolve that quantity, so it is not checked. The tolerance
// is a percentage of the truth with a floor of 0.0015. For example, 5 ohm at 3 % allows 0.15,
// while a true value of 0 (short, open, or C with no inductance) allows only 0.0015.
void ExpectNear(const QJsonObject& reading, const char* key, double truth, double percent) {
    if (std::isnan(truth)) {
        return;
    }
    EXPECT_NEAR(reading[key].toDouble(), truth, std::max(percent / 100.0 * truth, 0.0015)) << key;
}

TEST_P(SimulateTest, ReadsCloseToTheTrueValues) {
    const DeviceCase& c = GetParam();
    // The case's options are appended after the fixed ones.
    std::vector<std::string> args = {"simulate", "--method", "2", "--format", "json"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const CliRun run = RunQx(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const QJsonObject reading =
        QJsonDocument::fromJson(QByteArray::fromStdString(run.out)).object();
    ExpectNear(reading, "resistance_ohm", c.resistance, 3.0);
    ExpectNear(reading, "inductance_mh", c.inductance, 2.0);
    ExpectNear(reading, "capacitance_uf", c.capacitance, 2.0);
    // With no --blocks option, the reading reports 90 blocks.
    EXPECT_EQ(reading["blocks"].toInt(), 90);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, SimulateTest,
    ::testing::Values(DeviceCase{{"--device", "R=5 L=10m"}, 5.0, 10.0, 0.0},
                      DeviceCase{{"--device", "R=2 C=10u"}, NAN, 0.0, 10.0},
                      DeviceCase{{"--device", "R=330"}, 330.0, NAN, NAN},
                      DeviceCase{{"--device", "R=20 L=100m", "--method", "1"}, 20.0, 100.0, NAN},
                      DeviceCase{
                          {"--device", "R=5 L=10m", "--f1", "500", "--f2", "100"}, 5.0, 10.0, 0.0},
                      DeviceCase{{"--device", "R=5 L=10m", "--rserial", "47"}, 5.0, 10.0, 0.0},
                      DeviceCase{{"--device", "short"}, 0.0, 0.0, 0.0},
                      // Open leads carry no current: the meter shows nothing.
                      DeviceCase{{"--device", "open"}, 0.0, 0.0, 0.0},
                      // A card with faults: 1 % gain mismatch, crosstalk, noise and latency.
                      DeviceCase{{"--device", "R=5 L=10m", "--gain-mismatch", "0.0864",
                                  "--crosstalk", "-80", "--noise", "-90", "--latency", "1000"},
                                 5.0,
                                 10.0,
                                 0.0}),
    qx_test::CaseName());

// The text output sets the reading beside the true value and the error in percent.
TEST_F(CliTest, SimulateTextShowsReadingTruthAndError) {
    const CliRun run = RunQx({"simulate", "--method", "2", "--device", "R=5 L=10m"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::istringstream lines(run.out);
    std::string line;
    bool found = false;
    while (std::getline(lines, line)) {
        // The match position 0 keeps only lines that begin with the label.
        if (line.rfind("Inductance (mH)", 0) != 0) {
            continue;
        }
        found = true;
        double reading = 0.0, truth = 0.0, error = 0.0;
        // All three numbers must parse, so a line with a missing field fails here instead of
        // comparing zeros.
        ASSERT_EQ(
            std::sscanf(line.c_str(), "Inductance (mH) %lf %lf %lf %%", &reading, &truth, &error),
            3)
            << line;
        EXPECT_EQ(truth, 10.0);
        // The printed error must match the printed reading and truth to within rounding of the
        // shown digits.
        EXPECT_NEAR(error, (reading - truth) / truth * 100.0, 0.006);
    }
    EXPECT_TRUE(found) << run.out;
}

}  // namespace
