// Every option that takes a quantity reads SI prefixes and its unit's name: the run with
// "1k", "1 kΩ" or "1kHz" prints exactly what the run with the plain number prints.
#include <gtest/gtest.h>

#include "tests/cli/cli_test_support.h"
#include "tests/support/named_case.h"

namespace {

using qx_test::PrintTo;

// Both runs must succeed and print identical stdout and stderr, so a unit read wrongly, or any
// extra warning, fails the case.
struct UnitCase {
    const char* name;
    std::vector<std::string> spelled;  // "@x" stands for the file x in the test's directory
    std::vector<std::string> plain;
};

void PrintTo(const UnitCase& c, std::ostream* out) {
    *out << c.name;
}

class OptionUnitsTest : public CliTest, public ::testing::WithParamInterface<UnitCase> {
  protected:
    // args is taken by value, so the case's own vectors stay untouched. Only a leading '@' is
    // replaced; for example, "@out.wav" becomes Path("out.wav"). Both runs of a case use the same
    // file, so any path they print matches.
    std::vector<std::string> Expand(std::vector<std::string> args) const {
        for (std::string& arg : args) {
            if (arg.rfind('@', 0) == 0) {
                arg = Path(arg.substr(1));
            }
        }
        return args;
    }
};

TEST_P(OptionUnitsTest, ReadsAsThePlainNumber) {
    const UnitCase& c = GetParam();
    // The plain run is asserted first, since a failing reference would make the comparison
    // meaningless. The spelled run is only expected to succeed, so its output is still compared.
    const CliRun plain = RunQx(Expand(c.plain));
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    const CliRun spelled = RunQx(Expand(c.spelled));
    EXPECT_EQ(spelled.exitCode, 0) << spelled.err;
    EXPECT_EQ(spelled.out, plain.out);
    EXPECT_EQ(spelled.err, plain.err);
}

const std::vector<std::string> kQuick = {"simulate", "--method", "2", "--blocks", "2"};

// Prepends kQuick. For example, {"--rserial", "1k"} becomes simulate --method 2 --blocks 2
// --rserial 1k.
std::vector<std::string> Quick(std::vector<std::string> more) {
    more.insert(more.begin(), kQuick.begin(), kQuick.end());
    return more;
}

const UnitCase kUnitCases[] = {
    {"KiloOhm", Quick({"--rserial", "1k"}), Quick({"--rserial", "1000"})},
    {"KiloOhmSign", Quick({"--rserial", "1 k\u03a9"}), Quick({"--rserial", "1000"})},
    {"OhmInLetters", Quick({"--rserial", "47ohm"}), Quick({"--rserial", "47"})},
    {"MilliOhm", Quick({"--rserial", "500m"}), Quick({"--rserial", "0.5"})},
    {"KiloHertz", Quick({"--f1", "1k", "--f2", "2.5kHz"}), Quick({"--f1", "1000", "--f2", "2500"})},
    {"LoadOhm",
     {"simulate", "--method", "vector", "--load-ohm", "100 ohms"},
     {"simulate", "--method", "vector", "--load-ohm", "100"}},
    {"CardOhms", Quick({"--input-ohm", "20k", "--output-ohm", "100ohm"}),
     Quick({"--input-ohm", "20000", "--output-ohm", "100"})},
    {"Decibels", Quick({"--noise", "-90dBFS", "--crosstalk", "-70 dB", "--gain-mismatch", "0.5dB"}),
     Quick({"--noise", "-90", "--crosstalk", "-70", "--gain-mismatch", "0.5"})},
    {"GenerateRateLevelSeconds",
     {"generate", "--rate", "48k", "--level", "-6dB", "--seconds", "500ms", "@out.wav"},
     {"generate", "--rate", "48000", "--level", "-6", "--seconds", "0.5", "@out.wav"}},
    {"Tolerances",
     {"simulate", "--rserial-tolerance", "0.5 %", "--load-ohm", "100", "--load-tolerance", "0.01%"},
     {"simulate", "--rserial-tolerance", "0.5", "--load-ohm", "100", "--load-tolerance", "0.01"}},
    {"DriverInputs",
     {"simulate", "--sweep", "--fast", "--per-octave", "3", "--device",
      "speaker Re=6 Le=0.5m fs=50 Qms=5 Qes=0.5 Mms=12g Sd=130cm2", "--speaker", "--re-dc", "6ohm",
      "--box-litres", "20 L", "--box-tolerance", "0.2l", "--diameter", "128.7mm",
      "--diameter-tolerance", "0.5 mm"},
     {"simulate", "--sweep", "--fast", "--per-octave", "3", "--device",
      "speaker Re=6 Le=0.5m fs=50 Qms=5 Qes=0.5 Mms=12g Sd=130cm2", "--speaker", "--re-dc", "6",
      "--box-litres", "20", "--box-tolerance", "0.2", "--diameter", "128.7", "--diameter-tolerance",
      "0.5"}},
    {"Masses",
     {"simulate", "--sweep", "--fast", "--per-octave", "3", "--device",
      "speaker Re=6 Le=0.5m fs=50 Qms=5 Qes=0.5 Mms=12g", "--speaker", "--added-mass", "10g",
      "--added-mass2", "0.02kg", "--mass-tolerance", "100mg", "--diameter", "130"},
     {"simulate", "--sweep", "--fast", "--per-octave", "3", "--device",
      "speaker Re=6 Le=0.5m fs=50 Qms=5 Qes=0.5 Mms=12g", "--speaker", "--added-mass", "10",
      "--added-mass2", "20", "--mass-tolerance", "0.1", "--diameter", "130"}},
    {"SweepPlan",
     {"generate", "--sweep", "--from", "1k", "--to", "2kHz", "--rate", "44.1k", "@sweep.wav"},
     {"generate", "--sweep", "--from", "1000", "--to", "2000", "--rate", "44100", "@sweep.wav"}},
};

// Test names come from the name field; each must be a valid gtest name, which the CamelCase names
// are.
INSTANTIATE_TEST_SUITE_P(Cases, OptionUnitsTest, ::testing::ValuesIn(kUnitCases),
                         [](const ::testing::TestParamInfo<UnitCase>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
