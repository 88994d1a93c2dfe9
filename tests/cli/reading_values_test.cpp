// Numbers of any size print as themselves and keep the text columns apart; JSON always
// parses, with null and a warning for a value that is not finite; a reading that cannot be
// right (a silent or clipped input, a calibration out of range) gets a warning line.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "tests/cli/cli_test_support.h"
#include "tests/support/named_case.h"
#include "tests/support/text_lines.h"

namespace {

using qx_test::Lines;
using qx_test::PrintTo;

// Starts with one empty field, so "" gives one field, "a,,b" gives three with an empty middle, and
// a trailing comma gives a trailing empty field. Empty CSV fields therefore keep their place, and
// a row's size can be compared with the header's.
std::vector<std::string> Split(const std::string& line, char separator) {
    std::vector<std::string> fields(1);
    for (const char c : line) {
        if (c == separator) {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

// One simulated device and what each output format must show for it.
struct DeviceCase {
    const char* name;
    const char* device;
    const char* notFinite;  // the warning's list of what is not finite; nullptr: none
    const char* trueKey;    // a true value to compare, exactly
    double trueValue;       // NAN: null
};

// Failure messages show the device string; test names come from the name field instead.
void PrintTo(const DeviceCase& c, std::ostream* out) {
    *out << c.device;
}

class ExtremeDeviceTest : public CliTest, public ::testing::WithParamInterface<DeviceCase> {
  protected:
    // Method 2, three blocks and the case's device, in the given format.
    CliRun Simulate(const char* format) {
        return RunQx({"simulate", "--method", "2", "--blocks", "3", "--device", GetParam().device,
                      "--format", format});
    }

    // The text table also shows the error in percent, which then is not finite either.
    void ExpectNotFiniteWarning(const CliRun& run, const char* shown, bool text = false) {
        // Finds the fragment "not a finite number, so <shown>: " in stderr. The rest of that line
        // must equal the case's list. When the case expects none, the fragment must not appear at
        // all.
        const DeviceCase& c = GetParam();
        const std::string fragment = std::string("not a finite number, so ") + shown + ": ";
        const std::size_t at = run.err.find(fragment);
        if (c.notFinite == nullptr) {
            EXPECT_EQ(at, std::string::npos) << run.err;
            return;
        }
        ASSERT_NE(at, std::string::npos) << run.err;
        // If the warning is the last text without a newline, end is npos and the length wraps to a
        // huge value, which substr clamps to the rest of stderr.
        const std::size_t end = run.err.find('\n', at);
        EXPECT_EQ(run.err.substr(at + fragment.size(), end - at - fragment.size()),
                  std::string(c.notFinite) + (text ? ", the error in percent" : ""));
    }
};

TEST_P(ExtremeDeviceTest, JsonParsesWithTheValueOrNull) {
    const DeviceCase& c = GetParam();
    const CliRun run = Simulate("json");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    QJsonParseError error{};
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromStdString(run.out), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << run.out;
    const QJsonObject reading = document.object();
    for (const QString& key : reading.keys()) {
        EXPECT_TRUE(reading[key].isDouble() || reading[key].isNull()) << key.toStdString();
    }
    // The JSON value under the case's trueKey, looked up by its Latin-1 name.
    const QJsonValue value = reading[QString::fromLatin1(c.trueKey)];
    if (std::isnan(c.trueValue)) {
        EXPECT_TRUE(value.isNull()) << run.out;
    } else {
        // An exact comparison, so TinyResistance's 1e-300 must come back as exactly 0.0 and
        // LargestInductance's 1k (H) as 1e6 mH.
        EXPECT_EQ(value.toDouble(), c.trueValue) << run.out;
    }
    ExpectNotFiniteWarning(run, "written as null");
}

TEST_P(ExtremeDeviceTest, CsvFieldsAreNumbersOrEmpty) {
    const CliRun run = Simulate("csv");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    // The header and one reading row, with no warning text mixed into stdout.
    ASSERT_EQ(lines.size(), 2u) << run.out;
    const std::vector<std::string> header = Split(lines[0], ',');
    const std::vector<std::string> row = Split(lines[1], ',');
    ASSERT_EQ(row.size(), header.size()) << run.out;
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (row[i].empty()) {
            continue;
        }
        double value = 0.0;
        // from_chars takes no leading '+' or space. It does accept "inf" and "nan", which is why
        // isfinite is checked as well; the end check rejects any trailing text after the number.
        const auto [end, failure] =
            std::from_chars(row[i].data(), row[i].data() + row[i].size(), value);
        EXPECT_TRUE(failure == std::errc() && end == row[i].data() + row[i].size() &&
                    std::isfinite(value))
            << header[i] << " = " << row[i];
    }
    ExpectNotFiniteWarning(run, "left empty");
}

// Every row of the table is the label and three columns of 12 characters, each starting with
// a space.
TEST_P(ExtremeDeviceTest, TextColumnsStayColumns) {
    // Text output has six lines. Rows 1 to 4 are the table; the first and last lines are not
    // checked here.
    const CliRun run = Simulate("text");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 6u) << run.out;
    for (std::size_t i = 1; i <= 4; ++i) {
        // Each row is a 17-character label and three 12-character columns, 53 characters in all.
        // Each column's first character sits at 17, 29 or 41 and must be a space, so no value can
        // run into its neighbour.
        ASSERT_EQ(lines[i].size(), 17u + 3 * 12) << run.out;
        for (std::size_t column : {17u, 29u, 41u}) {
            EXPECT_EQ(lines[i][column], ' ') << lines[i];
        }
        // Values that are not finite must not print as nan or inf; the warning says they are shown
        // as - instead.
        EXPECT_EQ(lines[i].find("nan"), std::string::npos) << lines[i];
        EXPECT_EQ(lines[i].find("inf"), std::string::npos) << lines[i];
    }
    ExpectNotFiniteWarning(run, "shown as -", true);
}

// The largest and smallest values the modelled circuit takes; beyond them the device is refused
// up front (below).
const DeviceCase kDeviceCases[] = {
    {"Ordinary", "R=5 L=10m", nullptr, "true_resistance_ohm", 5.0},
    {"LargestResistance", "R=1e9", nullptr, "true_resistance_ohm", 1e9},
    {"LargestInductance", "L=1k", nullptr, "true_inductance_mh", 1e6},
    {"TinyResistance", "R=1e-300", nullptr, "true_resistance_ohm", 0.0},
};

// Test names come from the name field, since device strings such as "R=5 L=10m" hold characters
// gtest does not allow in names.
INSTANTIATE_TEST_SUITE_P(Devices, ExtremeDeviceTest, ::testing::ValuesIn(kDeviceCases),
                         [](const ::testing::TestParamInfo<DeviceCase>& param) {
                             return std::string(param.param.name);
                         });

// A device value the model cannot hold (the reproducers of non-finite and misprinted output) is
// refused before anything runs: one line that names the range, nothing on stdout.
TEST(DeviceBeyondTheModelTest, IsRefusedWithTheRange) {
    // Each device must end with exit 2, empty stdout and a single stderr line. That line must hold
    // either of two phrasings naming what the value may be.
    for (const char* device :
         {"R=1e308", "L=1e20", "L=1e306", "C=1e-300p", "R=1e308 L=1e306 parallel", "R=0x10"}) {
        const CliRun run =
            RunQx({"simulate", "--method", "2", "--device", device, "--format", "json"});
        EXPECT_EQ(run.exitCode, 2) << device;
        EXPECT_TRUE(run.out.empty()) << run.out;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        const bool namesRange = run.err.find("the model takes") != std::string::npos ||
                                run.err.find("decimal number") != std::string::npos;
        EXPECT_TRUE(namesRange) << run.err;
    }
}

// A set of simulate options and the warnings they must bring.
struct WarningCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<const char*> warnings;  // a fragment of each warning line, in order
};

void PrintTo(const WarningCase& c, std::ostream* out) {
    *out << c.name;
}

// Adds nothing to CliTest except the WarningCase parameter.
class DoubtfulReadingTest : public CliTest, public ::testing::WithParamInterface<WarningCase> {};

// The reading stands (exit 0); each doubt is one line on stderr after it.
TEST_P(DoubtfulReadingTest, ReadingComesWithOneLinePerDoubt) {
    const WarningCase& c = GetParam();
    // Method 2 with JSON output; the case's options are appended after these words.
    std::vector<std::string> args = {"simulate", "--method", "2", "--format", "json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CliRun run = RunQx(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // fromJson returns a null document when parsing fails, so stdout must still be valid JSON
    // despite the doubts.
    EXPECT_FALSE(QJsonDocument::fromJson(QByteArray::fromStdString(run.out)).isNull());
    const std::vector<std::string> lines = Lines(run.err);
    // The count must match exactly, so any extra stderr line fails. The Ordinary case expects
    // stderr to be empty.
    ASSERT_EQ(lines.size(), c.warnings.size()) << run.err;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].rfind("qx-cli: warning: ", 0), 0u) << lines[i];
        EXPECT_NE(lines[i].find(c.warnings[i]), std::string::npos) << lines[i];
    }
}

// Each fragment must appear in the line at the same position, so the shorted capture's warning has
// to come before the device capture's.
const WarningCase kWarningCases[] = {
    {"Ordinary", {"--blocks", "4"}, {}},
    {"SmallestRserialOnAnOrdinaryDevice",
     {"--rserial", "0.001", "--blocks", "6"},
     {"the modelled capture of the device: in its last block the right input (sense) is "
      "almost silent"}},
    {"NothingBetweenTheLeads",
     {"--device", "open", "--blocks", "4"},
     {"the modelled capture of the device: in its last block the right input (sense) is silent "
      "(its values span 0 of 65535 steps); the reading cannot be right"}},
    {"SenseTooLoud",
     {"--gain-mismatch", "12", "--blocks", "4"},
     {"the modelled capture with the leads shorted: in its last block the right input (sense) "
      "reaches full scale, so the tones are clipped",
      "the modelled capture of the device: in its last block the right input (sense) reaches "
      "full scale"}},
    // The first two blocks played are the stream's silence: the open stage hears nothing.
    {"OpenStageBeforeTheTonesArrive",
     {"--blocks", "2"},
     {"the open calibration ended out of range (Err 999999), so the reading cannot be right",
      "the modelled capture with the leads open: in its last block the left input (drive) is "
      "silent"}},
    {"SwappedInputsNameTheirRoles",
     {"--device", "open", "--blocks", "4", "--reverse"},
     {"in its last block the left input (sense) is silent"}},
};

// Test names come from the name field.
INSTANTIATE_TEST_SUITE_P(Cases, DoubtfulReadingTest, ::testing::ValuesIn(kWarningCases),
                         [](const ::testing::TestParamInfo<WarningCase>& param) {
                             return std::string(param.param.name);
                         });

// Recordings taken apart: a device recording of digital silence, and one whose drive clips.
class DoubtfulRecordingTest : public CliTest {
  protected:
    // One simulated run of R=20 L=100m over four blocks saves open.wav, short.wav and device.wav
    // under rec. Each test reuses the open and short recordings as calibration.
    void SetUp() override {
        CliTest::SetUp();
        const CliRun recorded = RunQx({"simulate", "--method", "2", "--blocks", "4", "--device",
                                       "R=20 L=100m", "--save-wav", Path("rec")});
        ASSERT_EQ(recorded.exitCode, 0) << recorded.err;
    }

    // Only the device recording changes from test to test; the calibration recordings stay the
    // same.
    CliRun Analyze(const std::string& device) {
        return RunQx({"analyze", "--method", "2", "--open", Path("rec/open.wav"), "--short",
                      Path("rec/short.wav"), device});
    }
};

TEST_F(DoubtfulRecordingTest, SilentDeviceRecordingIsNamed) {
    // 2 * kBlockFrames * 3 interleaved values are three blocks of stereo frames, all zero.
    WriteSamples(Path("zeros.wav"), std::vector<std::int16_t>(2 * kBlockFrames * 3, 0));
    const CliRun run = Analyze(Path("zeros.wav"));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The reading still prints, at 0.000 ohm, and a single warning line names both silent inputs.
    EXPECT_NE(run.out.find("Resistance (ohm)        0.000"), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "qx-cli: warning: " + Path("zeros.wav") +
                           ": in its last block the left input (drive) is silent (its values "
                           "span 0 of 65535 steps); the right input (sense) is silent (its values "
                           "span 0 of 65535 steps); the reading cannot be right\n");
}

TEST_F(DoubtfulRecordingTest, ClippedDriveIsNamed) {
    std::vector<std::int16_t> samples = ReadSamples(Path("rec/device.wav"));
    // Even indices are the left (drive) channel, as the warning names it. Doubling happens in int,
    // so it cannot overflow before the clamp; for example 20000 becomes 40000 and is clamped to
    // 32767, which reaches full scale.
    for (std::size_t i = 0; i < samples.size(); i += 2) {
        samples[i] = static_cast<std::int16_t>(std::clamp(samples[i] * 2, -32768, 32767));
    }
    WriteSamples(Path("clipped.wav"), samples);
    const CliRun run = Analyze(Path("clipped.wav"));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Only the drive is named: the sense channel is left as recorded.
    EXPECT_EQ(run.err, "qx-cli: warning: " + Path("clipped.wav") +
                           ": in its last block the left input (drive) reaches full scale, so the "
                           "tones are clipped; the reading cannot be right\n");
}

}  // namespace
