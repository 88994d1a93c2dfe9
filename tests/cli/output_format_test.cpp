// The machine-readable outputs: JSON with exactly the promised keys, CSV with one header.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <set>

#include "tests/cli/cli_test_support.h"
#include "tests/support/text_lines.h"

namespace {

using qx_test::Lines;

// The EXPECTs record a failure but let the test go on. When the text is not a JSON object,
// document.object() gives an empty object, so the key checks that follow fail as well instead of
// crashing.
QJsonObject ParseObject(const std::string& text) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
    EXPECT_TRUE(document.isObject()) << text;
    return document.object();
}

// Gathers the keys into a sorted set, so comparing with kReadingKeys ignores the order in which
// the CLI writes them.
std::set<std::string> Keys(const QJsonObject& object) {
    std::set<std::string> keys;
    for (const QString& key : object.keys()) {
        keys.insert(key.toStdString());
    }
    return keys;
}

// The keys of one reading. CsvHasOneHeaderAndMatchingRows expects the CSV header to list the same
// names in this order; simulate adds three true_ keys on top of them.
const std::set<std::string> kReadingKeys = {"resistance_ohm", "inductance_mh", "capacitance_uf",
                                            "err_open",       "err_short",     "blocks"};

class OutputFormatTest : public CliTest {
  protected:
    // The three files are stereo 16-bit at 44100 Hz and have 2 * kBlockFrames + 100 frames each.
    // That is two whole blocks and a 100-frame remainder, which the block count of 6 shows is not
    // counted. shift is 0, 500 and 1000 for open, short and device.
    void SetUp() override {
        CliTest::SetUp();
        // Each stage its own samples: the same recording twice is refused.
        int shift = 0;
        for (const char* name : {"open.wav", "short.wav", "device.wav"}) {
            ASSERT_NO_FATAL_FAILURE(WriteTestWav(Path(name), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2,
                                                 44100, 2 * kBlockFrames + 100, shift));
            shift += 500;
        }
    }

    // Extra options go after the base words. PerBlockJsonIsOneObjectPerLine adds a second --method
    // 1 and expects measure1 stages, so the later value is the one that counts.
    CliRun Analyze(std::vector<std::string> options) {
        std::vector<std::string> args = {"analyze",         "--method",        "2",
                                         "--open",          Path("open.wav"),  "--short",
                                         Path("short.wav"), Path("device.wav")};
        args.insert(args.end(), options.begin(), options.end());
        return RunQx(args);
    }
};

TEST_F(OutputFormatTest, AnalyzeJsonHasExactlyTheReadingKeys) {
    const CliRun run = Analyze({"--format", "json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const QJsonObject reading = ParseObject(run.out);
    EXPECT_EQ(Keys(reading), kReadingKeys);
    // Every value, blocks included, must be a JSON number; no strings or nulls.
    for (const QJsonValue value : reading) {
        EXPECT_TRUE(value.isDouble());
    }
    EXPECT_EQ(reading["blocks"].toInt(), 6);  // two whole blocks in each file
}

// With --per-block, JSON comes as one object per line: each block, then the reading.
TEST_F(OutputFormatTest, PerBlockJsonIsOneObjectPerLine) {
    const CliRun run = Analyze({"--format", "json", "--per-block", "--method", "1"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    // Seven lines: six block objects (two per file) and then the reading object.
    ASSERT_EQ(lines.size(), 7u);
    const char* stages[] = {"open", "open", "short", "short", "measure1", "measure1"};
    for (std::size_t i = 0; i < 6; ++i) {
        const QJsonObject block = ParseObject(lines[i]);
        // Block numbers run on from 1 across all three files; they do not restart per file.
        EXPECT_EQ(block["block"].toInt(), static_cast<int>(i + 1));
        EXPECT_EQ(block["stage"].toString().toStdString(), stages[i]);
        EXPECT_TRUE(block.contains("err"));
    }
    EXPECT_EQ(Keys(ParseObject(lines[6])), kReadingKeys);
}

TEST_F(OutputFormatTest, CsvHasOneHeaderAndMatchingRows) {
    // The summary CSV is the header and one row. Five commas give six fields, one under each
    // header name.
    const CliRun summary = Analyze({"--format", "csv"});
    ASSERT_EQ(summary.exitCode, 0) << summary.err;
    const std::vector<std::string> rows = Lines(summary.out);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], "resistance_ohm,inductance_mh,capacitance_uf,err_open,err_short,blocks");
    EXPECT_EQ(std::count(rows[1].begin(), rows[1].end(), ','), 5) << rows[1];

    // The per-block CSV has its own header and then six rows, each with six fields.
    const CliRun blocks = Analyze({"--format", "csv", "--per-block"});
    ASSERT_EQ(blocks.exitCode, 0) << blocks.err;
    const std::vector<std::string> lines = Lines(blocks.out);
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "block,stage,resistance_ohm,inductance_mh,capacitance_uf,err");
    for (std::size_t i = 1; i < lines.size(); ++i) {
        EXPECT_EQ(std::count(lines[i].begin(), lines[i].end(), ','), 5) << lines[i];
    }
    // Without the --method 1 override, the device stage is named measure2, and the last row is
    // block 6.
    EXPECT_EQ(lines[6].rfind("6,measure2,", 0), 0u) << lines[6];
}

// simulate adds the true values; open leads have none.
TEST_F(OutputFormatTest, SimulateJsonCarriesTheTrueValues) {
    // The true values come in the reading's units: L=10m is 10 mH, and with no capacitor the
    // capacitance is 0.0.
    const CliRun coil =
        RunQx({"simulate", "--method", "2", "--device", "R=5 L=10m", "--format", "json"});
    ASSERT_EQ(coil.exitCode, 0) << coil.err;
    const QJsonObject reading = ParseObject(coil.out);
    std::set<std::string> keys = kReadingKeys;
    keys.insert({"true_resistance_ohm", "true_inductance_mh", "true_capacitance_uf"});
    EXPECT_EQ(Keys(reading), keys);
    EXPECT_DOUBLE_EQ(reading["true_resistance_ohm"].toDouble(), 5.0);
    EXPECT_DOUBLE_EQ(reading["true_inductance_mh"].toDouble(), 10.0);
    EXPECT_DOUBLE_EQ(reading["true_capacitance_uf"].toDouble(), 0.0);

    const CliRun open =
        RunQx({"simulate", "--method", "2", "--device", "open", "--format", "json"});
    ASSERT_EQ(open.exitCode, 0) << open.err;
    // For open leads the true resistance is JSON null, not a number.
    EXPECT_TRUE(ParseObject(open.out)["true_resistance_ohm"].isNull());
}

TEST_F(OutputFormatTest, EveryCommandHasHelp) {
    // The top-level help must name every command before each command's own help is checked.
    const CliRun help = RunQx({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* command : {"generate", "analyze", "measure", "simulate", "devices", "sweep"}) {
        EXPECT_NE(help.out.find(command), std::string::npos) << command;
    }
    // Each help: its usage line, and examples of that very command.
    struct Help {
        std::vector<std::string> words;
        std::vector<std::string> shows;
    };
    const Help helps[] = {
        {{"generate"}, {"--level <DB>", "--sweep"}},
        {{"generate", "--sweep"}, {"--level <DB>", "dB below full"}},
        {{"analyze"}, {"--rserial <OHMS>", "--sweep"}},
        {{"analyze", "--sweep"}, {"--mass-sweep"}},
        {{"measure"}, {"--rate <HZ>"}},
        {{"simulate"}, {"speaker Re=", "--sweep"}},
        {{"simulate", "--sweep"}, {"speaker Re="}},
        {{"devices"}, {"--format"}},
        {{"sweep"}, {"--level <DB>", "dB below full"}},
    };
    // Joins the words with spaces, e.g. {"generate", "--sweep"} gives "generate --sweep". The
    // result is used both as the usage prefix and in failure messages.
    for (const Help& h : helps) {
        std::string command = h.words.front();
        for (std::size_t i = 1; i < h.words.size(); ++i) {
            command += " " + h.words[i];
        }
        std::vector<std::string> args = h.words;
        args.push_back("--help");
        const CliRun own = RunQx(args);
        EXPECT_EQ(own.exitCode, 0) << command;
        // The usage line must be the very first text of the help, not just somewhere in it.
        EXPECT_EQ(own.out.rfind("Usage: qx-cli " + command, 0), 0u) << own.out;
        // The Examples heading must stand on its own line, directly followed by an example that
        // starts with this same command.
        EXPECT_NE(own.out.find("\nExamples:\n  qx-cli " + command), std::string::npos) << own.out;
        for (const std::string& shown : h.shows) {
            EXPECT_NE(own.out.find(shown), std::string::npos) << command << ": " << shown;
        }
    }
    const CliRun version = RunQx({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // The version output starts with the program name and a space.
    EXPECT_EQ(version.out.rfind("qx-cli ", 0), 0u) << version.out;
}

}  // namespace
