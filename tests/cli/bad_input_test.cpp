// Every kind of bad input ends with one line on stderr and a non-zero exit, and prints no
// reading.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>

#include "tests/cli/cli_test_support.h"
#include "tests/support/named_case.h"

namespace {

using qx_test::PrintTo;

// One row of the table: the arguments, the exit code required and a fragment that must appear on
// stderr. The rows use exit 1 where a file is refused or cannot be written, and 2 where the
// command line itself is wrong. Names repeat across rows, so the instantiation below adds the
// row's index to make each test name unique.
struct BadInputCase {
    const char* name;
    std::vector<std::string> args;  // "@x" stands for the file x in the test's directory
    int exitCode;
    const char* message;  // a fragment of the one line on stderr
};

// Prints only the arguments, unexpanded, each in single quotes and followed by a space, so an
// empty argument stays visible. For example, {"--rserial", ""} prints as '--rserial' '' with a
// trailing space. The row's name already appears in the test name.
void PrintTo(const BadInputCase& c, std::ostream* out) {
    for (const std::string& arg : c.args) {
        *out << "'" << arg << "' ";
    }
}

// Each case gets a fresh directory from CliTest, so SetUp writes every file that any row names,
// again for every case.
class BadInputTest : public CliTest, public ::testing::WithParamInterface<BadInputCase> {
  protected:
    void SetUp() override {
        CliTest::SetUp();
        // good.wav is 16-bit stereo at 44100 Hz with 2 * 16250 = 32500 frames, which is two whole
        // blocks. It is the recording that fills every slot a row does not make bad. The call is
        // wrapped because an ASSERT that fails inside WriteTestWav returns only from the helper;
        // the wrapper stops SetUp there too.
        ASSERT_NO_FATAL_FAILURE(WriteTestWav(Path("good.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2,
                                             44100, 2 * kBlockFrames));
        // The file is named .wav but holds plain text, with no WAV header.
        std::ofstream(Path("text.wav")) << "this is not a recording\n";
        // The temporary stream creates the file and closes it at the end of the statement, leaving
        // zero bytes.
        std::ofstream(Path("empty.wav"));
        // A directory that carries a recording's name, for the "is a directory" rows.
        std::filesystem::create_directory(Path("folder.wav"));
        // Creates a named pipe readable and writable by the owner. Nothing in the test ever opens
        // its writing end.
        ASSERT_EQ(mkfifo(Path("pipe.wav").c_str(), 0600), 0);
        // Each of these files breaks one requirement of good.wav and keeps the rest: one channel,
        // 24-bit PCM, 32-bit float samples, or a 48000 Hz rate.
        WriteTestWav(Path("mono.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100, kBlockFrames);
        WriteTestWav(Path("pcm24.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 44100, kBlockFrames);
        WriteTestWav(Path("float.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 44100, kBlockFrames);
        WriteTestWav(Path("rate48k.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 48000, kBlockFrames);
        // short.wav is kBlockFrames - 1 = 16249 frames long, one frame short of a block. That
        // matches the numbers in the ShorterThanOneBlock message.
        WriteTestWav(Path("short.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100,
                     kBlockFrames - 1);
        // Valid 16-bit stereo at 44100 Hz, but in an AIFF container rather than WAV.
        WriteTestWav(Path("sound.aiff"), SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2, 44100, kBlockFrames);
    }

    // Replaces an argument that starts with '@' by the path of the rest inside the test's
    // directory and leaves other arguments unchanged. For example, "@good.wav" becomes
    // <dir>/good.wav, while "" and "-x" pass through as they are. rfind('@', 0) can only match at
    // position 0, so it is a prefix test.
    std::vector<std::string> Expand(const std::vector<std::string>& args) const {
        std::vector<std::string> expanded;
        for (const std::string& arg : args) {
            expanded.push_back(arg.rfind('@', 0) == 0 ? Path(arg.substr(1)) : arg);
        }
        return expanded;
    }
};

// Four checks cover every row. Nothing is printed on stdout. Stderr starts with "qx-cli: ". Stderr
// holds exactly one newline. The row's fragment appears somewhere in stderr.
TEST_P(BadInputTest, FailsWithOneLineAndNoReading) {
    const BadInputCase& c = GetParam();
    // RunQx runs the command inside this process, with string streams in place of stdout and
    // stderr.
    const CliRun run = RunQx(Expand(c.args));
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.out, "");
    // rfind with position 0 can match only at the start, so this checks the prefix.
    EXPECT_EQ(run.err.rfind("qx-cli: ", 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
}

// analyze with one file replaced by `file`, in each of the three places.
std::vector<BadInputCase> FileCases(const char* name, const char* file, const char* message) {
    // The '@' makes Expand turn the file name into a path inside the test's directory.
    const std::string bad = std::string("@") + file;
    return {
        {name,
         {"analyze", "--method", "2", "--open", bad, "--short", "@good.wav", "@good.wav"},
         1,
         message},
        {name,
         {"analyze", "--method", "2", "--open", "@good.wav", "--short", bad, "@good.wav"},
         1,
         message},
        {name,
         {"analyze", "--method", "2", "--open", "@good.wav", "--short", "@good.wav", bad},
         1,
         message},
    };
}

// The table is built once, when the suite is instantiated, and each row becomes one test. The
// order of the add calls fixes each row's index in its test name.
std::vector<BadInputCase> AllCases() {
    std::vector<BadInputCase> cases;
    // Appends a batch of rows to cases, in order.
    const auto add = [&cases](std::vector<BadInputCase> more) {
        cases.insert(cases.end(), more.begin(), more.end());
    };
    // missing.wav is never created by SetUp.
    add(FileCases("Missing", "missing.wav", "missing.wav: no such file"));
    add(FileCases("Directory", "folder.wav", "folder.wav: is a directory"));
    // Nothing ever writes to the pipe: opening it for reading would wait for ever.
    add(FileCases("Pipe", "pipe.wav", "pipe.wav: not a regular file"));
    add(FileCases("Text", "text.wav", "text.wav: not a WAV file"));
    add(FileCases("Empty", "empty.wav", "empty.wav: not a WAV file"));
    // The fragment stops at the open parenthesis, so only the start of that message is required.
    add(FileCases("Aiff", "sound.aiff", "sound.aiff: not a WAV file (it is AIFF"));
    add(FileCases("Mono", "mono.wav", "mono.wav: has 1 channel; stereo is needed"));
    add(FileCases("Pcm24", "pcm24.wav", "samples are 24-bit PCM; 16-bit PCM is needed"));
    add(FileCases("Float", "float.wav", "samples are 32-bit float; 16-bit PCM is needed"));
    add(FileCases("Rate48k", "rate48k.wav", "sample rate is 48000 Hz; 44100 Hz is needed"));
    add(FileCases("ShorterThanOneBlock", "short.wav",
                  "short.wav: 16249 frames; at least one block of 16250 frames is needed"));
    // One recording for two stages: nothing to calibrate against, a table of no value.
    for (const char* method : {"1", "2"}) {
        add({{"SameRecordingForEveryStage",
              {"analyze", "--method", method, "--open", "@good.wav", "--short", "@good.wav",
               "@good.wav"},
              1,
              "good.wav hold the same samples; the open leads, the shorted leads and the device "
              "each need a recording of their own"}});
    }
    // The three recordings that the analyze rows put after their options.
    const std::vector<std::string> files = {"--open", "@good.wav", "--short", "@good.wav",
                                            "@good.wav"};
    // Builds "analyze", then the given options, then the recordings. For example, {"--rserial",
    // "0"} becomes analyze --rserial 0 --open @good.wav --short @good.wav @good.wav. No --method
    // is given, so these rows run with the command's default.
    const auto analyze = [&files](std::vector<std::string> options) {
        options.insert(options.begin(), "analyze");
        options.insert(options.end(), files.begin(), files.end());
        return options;
    };
    // Each of these must be refused with exit 2. They fall below or above the range of 0.001 to
    // 4294967.295, are not finite, overflow a double (1e400), are empty, or are not a plain number
    // (a unit, a stray suffix, hex, or a doubled sign).
    for (const char* value : {"0", "-1", "nan", "inf", "abc", "", "1e400", "12mH", "+-3", "1e9",
                              "0.0009", "4294967.296", "0x10", "1e-3x"}) {
        add({{"RserialValue", analyze({"--rserial", value}), 2,
              "--rserial must be a number of ohms from 0.001 to 4294967.295"}});
    }
    // The same values are tried on three commands: analyze --f1, simulate --f2 and generate --f1.
    // 22050 itself is refused, because the range ends below it.
    for (const char* value : {"0", "0.5", "-100", "22050", "1e9", "nan", "100ohm", "0x64", "inf"}) {
        add({{"FirstFrequency", analyze({"--f1", value}), 2,
              "--f1 must be a frequency from 1 Hz to below 22050 Hz"}});
        add({{"SecondFrequency",
              {"simulate", "--method", "2", "--f2", value},
              2,
              "--f2 must be a frequency from 1 Hz to below 22050 Hz"}});
        add({{"GenerateFrequency",
              {"generate", "--f1", value, "@out.wav"},
              2,
              "--f1 must be a frequency from 1 Hz to below 22050 Hz"}});
    }
    // Only the five listed rates are accepted. The values tried are near misses (44000), a
    // fraction (44100.5), a unit suffix, a negative, a rate outside the list (384000) and an empty
    // string. Each is checked on both generate and measure.
    for (const char* value : {"0", "44000", "44100.5", "48kohm", "-48000", "384000", ""}) {
        add({{"GenerateRate",
              {"generate", "--rate", value, "@out.wav"},
              2,
              "--rate must be one of 44100, 48000, 88200, 96000, 192000 Hz"}});
        add({{"MeasureRate",
              {"measure", "--method", "2", "--rate", value},
              2,
              "--rate must be one of 44100, 48000, 88200, 96000, 192000 Hz"}});
    }
    // The accepted range is -40 to 0 dB. 1, 0.01 and 20 lie above it, -40.1 lies below it, and
    // -20dBm carries a unit.
    for (const char* value : {"1", "0.01", "-40.1", "nan", "-inf", "-20dBm", "20"}) {
        add({{"GenerateLevel",
              {"generate", "--level", value, "@out.wav"},
              2,
              "--level must be a level from -40 to 0 dB"}});
        add({{"MeasureLevel",
              {"measure", "--method", "2", "--level", value},
              2,
              "--level must be a level from -40 to 0 dB"}});
    }
    // Rows that each test one rule once. Only GenerateUnwritable expects exit 1, since the folder
    // under the test's directory does not exist. NoCommand passes no arguments at all.
    // MistypedOptionNegativeValue checks that the "-6" after an unknown option does not change the
    // message.
    add({
        {"UnknownOption", analyze({"--bogus"}), 2, "Unknown option 'bogus'"},
        {"DevicesFormat", {"devices", "--format", "csv"}, 2, "--format must be text or json"},
        {"DevicesArgument", {"devices", "pulse"}, 2, "devices takes no argument"},
        {"UnknownShortOption", {"simulate", "--method", "2", "-x"}, 2, "Unknown option 'x'"},
        {"MissingValue",
         {"analyze", "--method", "2", "--rserial"},
         2,
         "Missing value after '--rserial'"},
        {"ValueOnFlag",
         {"simulate", "--method", "2", "--reverse=1"},
         2,
         "Unexpected value after '--reverse'"},
        {"BothSwaps",
         {"simulate", "--method", "2", "--reverse", "--no-reverse"},
         2,
         "exclude each other"},
        {"Method", analyze({"--method", "3"}), 2, "--method must be 1, 2 or vector, not '3'"},
        {"Format", analyze({"--format", "xml"}), 2, "--format must be text, csv or json"},
        {"SameTones", analyze({"--method", "2", "--f1", "100.2", "--f2", "100.7"}), 2,
         "method 2 needs two different tones, but 100.2 Hz and 100.7 Hz are both tuned to 100"},
        {"NoShort",
         {"analyze", "--method", "2", "--open", "@good.wav", "@good.wav"},
         2,
         "needs --open OPEN.wav and --short SHORT.wav"},
        {"NoDevice",
         {"analyze", "--method", "2", "--open", "@good.wav", "--short", "@good.wav"},
         2,
         "exactly one device recording"},
        {"TwoDevices", analyze({"@good.wav"}), 2, "exactly one device recording"},
        {"SpecEmpty", {"simulate", "--method", "2", "--device", ""}, 2, "empty device description"},
        {"SpecUnknownPart",
         {"simulate", "--method", "2", "--device", "R=5 Q=3"},
         2,
         "unknown part \"Q=3\""},
        {"SpecNegative",
         {"simulate", "--method", "2", "--device", "R=-5"},
         2,
         "bad value in \"R=-5\""},
        {"SpecLAndC", {"simulate", "--method", "2", "--device", "L=1m C=1u"}, 2, "not both"},
        {"SpecWord",
         {"simulate", "--method", "2", "--device", "resistor"},
         2,
         "--device 'resistor'"},
        {"BlocksZero",
         {"simulate", "--method", "2", "--blocks", "0"},
         2,
         "--blocks must be a whole number"},
        {"BlocksFraction",
         {"simulate", "--method", "2", "--blocks", "2.5"},
         2,
         "--blocks must be a whole number"},
        {"BlocksMany",
         {"simulate", "--method", "2", "--blocks", "1001"},
         2,
         "--blocks must be a whole number"},
        {"Latency",
         {"simulate", "--method", "2", "--latency", "-1"},
         2,
         "--latency must be a whole number"},
        {"LatencyFraction",
         {"simulate", "--method", "2", "--latency", "0.5"},
         2,
         "--latency must be a whole"},
        {"Noise",
         {"simulate", "--method", "2", "--noise", "6"},
         2,
         "--noise must be a level in dBFS"},
        {"Crosstalk",
         {"simulate", "--method", "2", "--crosstalk", "nan"},
         2,
         "--crosstalk must be a number"},
        {"GainMismatch",
         {"simulate", "--method", "2", "--gain-mismatch", "40"},
         2,
         "--gain-mismatch must be"},
        {"SimulateFile", {"simulate", "--method", "2", "@good.wav"}, 2, "simulate takes no file"},
        {"SecondsZero", {"generate", "--seconds", "0", "@out.wav"}, 2, "--seconds must be"},
        {"SecondsTiny", {"generate", "--seconds", "1e-9", "@out.wav"}, 2, "--seconds must be"},
        {"SecondsLong", {"generate", "--seconds", "4000", "@out.wav"}, 2, "--seconds must be"},
        {"GenerateNoFile", {"generate"}, 2, "exactly one output file"},
        {"GenerateUnwritable", {"generate", "@no/such/folder/out.wav"}, 1, "cannot write"},
        {"MeasureBlocks",
         {"measure", "--method", "2", "--blocks", "0"},
         2,
         "--blocks must be a whole number"},
        {"MeasureFile", {"measure", "--method", "2", "@good.wav"}, 2, "measure takes no file"},
        {"UnknownCommand", {"measurement"}, 2, "unknown command 'measurement'"},
        {"MistypedCommand", {"simulte"}, 2, "unknown command 'simulte'; did you mean 'simulate'?"},
        {"CommandBeginning", {"gen"}, 2, "did you mean 'generate'?"},
        {"MistypedOption",
         {"simulate", "--devcie", "R=5"},
         2,
         "Unknown option 'devcie'; did you mean --device? (see qx-cli simulate --help)"},
        {"SwappedLetters", analyze({"--rsreial", "10"}), 2, "did you mean --rserial?"},
        {"MistypedOptionNegativeValue",
         {"generate", "--levle", "-6", "@out.wav"},
         2,
         "Unknown option 'levle'; did you mean --level? (see qx-cli generate --help)"},
        {"OptionOfAnotherCommand",
         {"generate", "--per-block", "@out.wav"},
         2,
         "Unknown option 'per-block'. (see qx-cli generate --help)"},
        {"NoCommand", {}, 2, "no command given"},
    });
    // Returned by value and handed to ValuesIn, which keeps its own copy of the rows.
    return cases;
}

// Test names must be unique, and names repeat: three rows per FileCases call, and one per loop
// value. So the name gets an underscore and the index added, for example Missing_0, Missing_1 and
// Missing_2 for the three places of the missing file.
INSTANTIATE_TEST_SUITE_P(Cases, BadInputTest, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<BadInputCase>& param) {
                             return std::string(param.param.name) + "_" +
                                    std::to_string(param.index);
                         });

}  // namespace
