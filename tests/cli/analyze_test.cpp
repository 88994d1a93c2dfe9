// analyze on recordings of the meter's own signal through the modelled circuit gives the same
// reading as simulate makes of the same circuit.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "sim/device_under_test.h"
#include "sim/virtual_sound_card.h"
#include "tests/cli/cli_test_support.h"
#include "tests/support/named_case.h"

namespace {

using qx_test::PrintTo;

constexpr int kBlocks = 12;  // per stage

// Plays the signal of `qx-cli generate` through the modelled circuit and records the inputs:
// open leads, shorted leads, then the device, kBlocks blocks each, the card running on from
// stage to stage. The stream's output ring first goes out silent for two blocks, as in
// simulate.
class RecordedRunTest : public CliTest {
  protected:
    // Runs generate for 14 seconds with any extra options, puts two silent stereo blocks in front
    // of its samples and passes the result through one card, whose state carries from stage to
    // stage. The recordings stay in recordings_ so a test can change them and Save again. A failed
    // assertion here is fatal only inside Record, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
    void Record(const std::string& spec, const std::vector<std::string>& generateOptions = {}) {
        std::vector<std::string> args = {"generate", "--seconds", "14"};
        args.insert(args.end(), generateOptions.begin(), generateOptions.end());
        args.push_back(Path("signal.wav"));
        const CliRun generated = RunQx(args);
        ASSERT_EQ(generated.exitCode, 0) << generated.err;
        // Two blocks of two channels each, all zero, go out before the generated signal.
        std::vector<std::int16_t> played(2 * 2 * kBlockFrames, 0);
        const std::vector<std::int16_t> signal = ReadSamples(Path("signal.wav"));
        played.insert(played.end(), signal.begin(), signal.end());
        // The silent lead-in counts towards the 36 blocks that the three stages read, so the
        // generated signal only has to cover 34 of them.
        ASSERT_GE(played.size(), 3 * kBlocks * 2 * kBlockFrames);

        DeviceUnderTest device;
        std::string error;
        ASSERT_TRUE(ParseDeviceSpec(spec, device, error)) << error;
        // A single card serves all three stages, so switching leads does not restart it.
        VirtualSoundCard card(100.0, 44100);
        const DeviceUnderTest leads[] = {DeviceUnderTest::Open(), DeviceUnderTest::Short(), device};
        std::vector<std::int16_t> block(2 * kBlockFrames);
        for (int stage = 0; stage < 3; ++stage) {
            card.SetDevice(leads[stage]);
            std::vector<std::int16_t>& recording = recordings_[stage];
            recording.clear();
            for (int i = 0; i < kBlocks; ++i) {
                // Offsets count samples over the whole run: stage 1, block 0 starts at 12 * 2 *
                // kBlockFrames, just after the open stage's twelve blocks.
                const std::size_t at = (stage * kBlocks + i) * 2 * kBlockFrames;
                card.Process(played.data() + at, block.data(), kBlockFrames);
                recording.insert(recording.end(), block.begin(), block.end());
            }
        }
        // Writes the three recordings as captured.
        Save();
    }

    // With swapped set, each file is written with its two channels exchanged.
    void Save(bool swapped = false) {
        for (int stage = 0; stage < 3; ++stage) {
            WriteSamples(Path(kFiles[stage]),
                         swapped ? SwapChannels(recordings_[stage]) : recordings_[stage]);
        }
    }

    // The fixed --method 2 and the open and short files come first; the caller's options follow,
    // so a case's own --method comes later on the command line; the device recording is always the
    // last argument.
    CliRun Analyze(std::vector<std::string> options) {
        std::vector<std::string> args = {"analyze", "--method",     "2", "--open", Path(kFiles[0]),
                                         "--short", Path(kFiles[1])};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(Path(kFiles[2]));
        return RunQx(args);
    }

    // A failed run is recorded without stopping the test; its output then parses to an empty
    // object, which fails the key check in ExpectSameReading.
    static QJsonObject Json(const CliRun& run) {
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return QJsonDocument::fromJson(QByteArray::fromStdString(run.out)).object();
    }

    // Order matches the stages in Record: open leads, shorted leads, device.
    static constexpr const char* kFiles[3] = {"open.wav", "short.wav", "device.wav"};
    std::vector<std::int16_t> recordings_[3];
};

// Values are compared exactly, since both readings come from the same samples of the same modelled
// circuit.
void ExpectSameReading(const QJsonObject& analyzed, const QJsonObject& simulated) {
    for (const char* key :
         {"resistance_ohm", "inductance_mh", "capacitance_uf", "err_open", "err_short", "blocks"}) {
        ASSERT_TRUE(analyzed.contains(key)) << key;
        EXPECT_EQ(analyzed[key].toDouble(), simulated[key].toDouble()) << key;
    }
}

struct RoundTripCase {
    const char* spec;
    const char* method;
};

// Shows the spec in quotes with the method, so a failing case names its device.
void PrintTo(const RoundTripCase& c, std::ostream* out) {
    *out << "\"" << c.spec << "\" method " << c.method;
}

class RoundTripTest : public RecordedRunTest,
                      public ::testing::WithParamInterface<RoundTripCase> {};

// Analyzes the recordings, then runs simulate on the same spec with kBlocks blocks per stage, and
// both get the same options.
TEST_P(RoundTripTest, AnalyzeReproducesSimulate) {
    const RoundTripCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Record(c.spec));
    const std::vector<std::string> common = {"--rserial", "100",      "--f1",   "100",      "--f2",
                                             "500",       "--method", c.method, "--format", "json"};
    const QJsonObject analyzed = Json(Analyze(common));
    std::vector<std::string> simulate = {
        "simulate", "--method", "2", "--device", c.spec, "--blocks", std::to_string(kBlocks)};
    simulate.insert(simulate.end(), common.begin(), common.end());
    const QJsonObject simulated = Json(RunQx(simulate));
    ExpectSameReading(analyzed, simulated);
    // analyze counts the blocks of all three files: 3 * 12 = 36.
    EXPECT_EQ(analyzed["blocks"].toInt(), 3 * kBlocks);
    // A real reading, not the zeros of a run that never measured.
    EXPECT_NE(analyzed["resistance_ohm"].toDouble() + analyzed["inductance_mh"].toDouble() +
                  analyzed["capacitance_uf"].toDouble(),
              0.0);
}

// The R=330 case runs with method 1, the two reactive devices with method 2.
INSTANTIATE_TEST_SUITE_P(Devices, RoundTripTest,
                         ::testing::Values(RoundTripCase{"R=5 L=10m", "2"},
                                           RoundTripCase{"R=2 C=10u", "2"},
                                           RoundTripCase{"R=330", "1"}),
                         qx_test::CaseName());

// Other frequencies reach the generator, the resonators and the solvers alike.
TEST_F(RecordedRunTest, FrequenciesReachGeneratorAndAnalysis) {
    // generate gets the same --f1 and --f2 that analyze and simulate get below, so the recorded
    // signal carries the frequencies being solved for.
    ASSERT_NO_FATAL_FAILURE(Record("R=20 L=100m", {"--f1", "200", "--f2", "700"}));
    const QJsonObject analyzed =
        Json(Analyze({"--rserial", "100", "--f1", "200", "--f2", "700", "--format", "json"}));
    const QJsonObject simulated = Json(
        RunQx({"simulate", "--method", "2", "--device", "R=20 L=100m", "--rserial", "100", "--f1",
               "200", "--f2", "700", "--blocks", std::to_string(kBlocks), "--format", "json"}));
    ExpectSameReading(analyzed, simulated);
    // A 100 mH coil must read within 2 mH of its value.
    EXPECT_NEAR(analyzed["inductance_mh"].toDouble(), 100.0, 2.0);
}

// Recordings with the inputs exchanged read the same with --reverse, and wrongly without.
TEST_F(RecordedRunTest, ReverseSwapsDriveAndSense) {
    ASSERT_NO_FATAL_FAILURE(Record("R=5 L=10m"));
    const std::vector<std::string> common = {"--rserial", "100", "--f1",     "100",
                                             "--f2",      "500", "--format", "json"};
    const QJsonObject straight = Json(Analyze(common));
    // Overwrites the files with the inputs exchanged; straight still holds the reading of the
    // files as first written.
    Save(true);
    std::vector<std::string> reversed = common;
    reversed.push_back("--reverse");
    ExpectSameReading(Json(Analyze(reversed)), straight);
    // Without --reverse the exchanged files must give a different inductance.
    EXPECT_NE(Json(Analyze(common))["inductance_mh"].toDouble(),
              straight["inductance_mh"].toDouble());
}

// Only whole blocks are analysed: frames after the last whole block change nothing.
TEST_F(RecordedRunTest, PartialLastBlockIsIgnored) {
    ASSERT_NO_FATAL_FAILURE(Record("R=5 L=10m"));
    const std::vector<std::string> options = {"--rserial", "100", "--f1",     "100",
                                              "--f2",      "500", "--format", "json"};
    const QJsonObject whole = Json(Analyze(options));
    for (std::vector<std::int16_t>& recording : recordings_) {
        // Adds kBlockFrames - 1 stereo frames of value 1000 to each file, one frame short of a
        // whole block.
        recording.insert(recording.end(), 2 * (kBlockFrames - 1), 1000);
    }
    Save();
    ExpectSameReading(Json(Analyze(options)), whole);
}

// simulate leaves its inputs' recordings behind on request; analyze reads them as simulate
// did, the channel swap included.
TEST_F(CliTest, AnalyzeReadsTheRecordingsOfSimulate) {
    // Each pass writes into its own directory, so the reversed run does not read the files of the
    // straight one.
    for (const bool reverse : {false, true}) {
        SCOPED_TRACE(reverse ? "reversed" : "straight");
        const std::string dir = Path(reverse ? "reversed" : "straight");
        // --save-wav makes simulate write open.wav, short.wav and device.wav into dir, the files
        // that analyze reads below.
        std::vector<std::string> simulate = {"simulate",    "--method",   "2",  "--device",
                                             "R=20 L=100m", "--blocks",   "12", "--format",
                                             "json",        "--save-wav", dir};
        std::vector<std::string> analyze = {
            "analyze", "--method",         "2",        "--open", dir + "/open.wav",
            "--short", dir + "/short.wav", "--format", "json",   dir + "/device.wav"};
        if (reverse) {
            simulate.push_back("--reverse");
            analyze.push_back("--reverse");
        }
        const CliRun simulated = RunQx(simulate);
        ASSERT_EQ(simulated.exitCode, 0) << simulated.err;
        const CliRun analyzed = RunQx(analyze);
        ASSERT_EQ(analyzed.exitCode, 0) << analyzed.err;
        ExpectSameReading(
            QJsonDocument::fromJson(QByteArray::fromStdString(analyzed.out)).object(),
            QJsonDocument::fromJson(QByteArray::fromStdString(simulated.out)).object());
    }
}

}  // namespace
