// Output files appear whole or not at all: a write that fails (here at a file size limit, as
// on a full disk) leaves no file, and an older file of the same name as it was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/cli/cli_test_support.h"
#include "tests/support/named_case.h"

namespace {

using qx_test::PrintTo;

std::string FileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs qx-cli in a child process whose files may not grow beyond `limit` bytes. The child
// ignores the signal of the limit, as qx-cli's main does, so that writes fail with an error.
CliRun RunQxWithFileSizeLimit(const std::vector<std::string>& args, rlim_t limit,
                              const std::string& errPath) {
    CliRun run;
    const pid_t child = ::fork();
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit size{limit, limit};
        if (::setrlimit(RLIMIT_FSIZE, &size) != 0) {
            ::_exit(100);
        }
        const CliRun inChild = RunQx(args);
        // The message is short: it fits below the limit.
        std::ofstream(errPath) << inChild.err;
        ::_exit(inChild.exitCode);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return run;
    }
    run.exitCode = WEXITSTATUS(status);
    run.err = FileText(errPath);
    return run;
}

struct OutputCase {
    const char* name;
    std::vector<std::string> args;   // "@x" stands for the path x in the test's output folder
    std::vector<const char*> files;  // what a whole run writes there
};

void PrintTo(const OutputCase& c, std::ostream* out) {
    *out << c.name;
}

class OutputFileTest : public CliTest, public ::testing::WithParamInterface<OutputCase> {
  protected:
    void SetUp() override {
        CliTest::SetUp();
        out_ = dir_ / "out";
        std::filesystem::create_directory(out_);
    }

    std::vector<std::string> Args() const {
        std::vector<std::string> args;
        for (const std::string& arg : GetParam().args) {
            args.push_back(arg.rfind('@', 0) == 0 ? (out_ / arg.substr(1)).string() : arg);
        }
        return args;
    }

    // Every name in the output folder, hidden ones too, below `folder`.
    std::vector<std::string> Entries(const std::filesystem::path& folder) const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            names.push_back(std::filesystem::relative(entry.path(), folder).string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    std::filesystem::path out_;
};

TEST_P(OutputFileTest, WholeRunWritesExactlyTheFiles) {
    const OutputCase& c = GetParam();
    const CliRun run = RunQx(Args());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> expected(c.files.begin(), c.files.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Entries(out_), expected);
    for (const char* file : c.files) {
        if (std::filesystem::is_regular_file(out_ / file)) {
            EXPECT_FALSE(ReadSamples((out_ / file).string()).empty()) << file;
        }
    }
}

TEST_P(OutputFileTest, FailedWriteLeavesNoFileAndTheOldOneWhole) {
    const OutputCase& c = GetParam();
    // An older file where the output goes.
    const std::filesystem::path first = out_ / c.files.back();
    std::filesystem::create_directories(first.parent_path());
    std::ofstream(first) << "an older file";
    const std::vector<std::string> before = Entries(out_);

    const CliRun run = RunQxWithFileSizeLimit(Args(), 150000, Path("err.txt"));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err.rfind("qx-cli: ", 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find("write failed"), std::string::npos) << run.err;
    EXPECT_EQ(Entries(out_), before);
    EXPECT_EQ(FileText(first), "an older file");
}

const OutputCase kOutputCases[] = {
    {"Generate", {"generate", "--seconds", "10", "@signal.wav"}, {"signal.wav"}},
    {"SimulateSaveWav",
     {"simulate", "--method", "2", "--blocks", "4", "--save-wav", "@rec"},
     {"rec", "rec/open.wav", "rec/short.wav", "rec/device.wav"}},
};

INSTANTIATE_TEST_SUITE_P(Commands, OutputFileTest, ::testing::ValuesIn(kOutputCases),
                         [](const ::testing::TestParamInfo<OutputCase>& param) {
                             return std::string(param.param.name);
                         });

// A folder where the file should go: the file cannot take its name, and nothing is left.
TEST_F(CliTest, OutputNameTakenByAFolderLeavesNothing) {
    std::filesystem::create_directories(dir_ / "out" / "signal.wav" / "inside");
    const CliRun run = RunQx({"generate", "--seconds", "0.1", Path("out/signal.wav")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("signal.wav: cannot finish the file"), std::string::npos) << run.err;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_ / "out"),
                            std::filesystem::directory_iterator()),
              1);
}

// Whether the process `pid` waits for a lock on a file (a "->" line of /proc/locks).
bool WaitsForALock(pid_t pid) {
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        std::istringstream words(line);
        std::string word;
        words >> word >> word;  // "N:" then "->" for a waiter
        if (word != "->") {
            continue;
        }
        std::string type, mode, access, owner;
        words >> type >> mode >> access >> owner;
        if (owner == std::to_string(pid)) {
            return true;
        }
    }
    return false;
}

// A saved set takes its names all at once under a lock on the folder: while another holds it,
// none of the run's files is there; then all are, whole.
TEST_F(CliTest, SavedSetIsNamedAllAtOnce) {
    const std::filesystem::path folder = dir_ / "rec";
    std::filesystem::create_directory(folder);
    const int lock = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(lock);
        ::_exit(RunQx({"simulate", "--blocks", "3", "--save-wav", folder.string()}).exitCode);
    }
    ASSERT_GT(child, 0);
    // The child runs, then waits for the lock (or, without one, ends).
    bool waiting = false;
    int status = 0;
    pid_t ended = 0;
    while (!waiting && ended == 0) {
        waiting = WaitsForALock(child);
        ended = waiting ? 0 : ::waitpid(child, &status, WNOHANG);
        ::usleep(10000);
    }
    std::vector<std::string> named;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().string().front() != '.') {
            named.push_back(entry.path().filename().string());
        }
    }
    ::close(lock);
    if (ended == 0) {
        ASSERT_EQ(::waitpid(child, &status, 0), child);
    }
    EXPECT_TRUE(waiting);
    EXPECT_TRUE(named.empty()) << named.front();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    for (const char* file : {"open.wav", "short.wav", "device.wav"}) {
        EXPECT_FALSE(ReadSamples((folder / file).string()).empty()) << file;
    }
}

// A set without a load step takes the place of one with it whole: no load recording of the
// earlier run stays to pass for this one's.
TEST_F(CliTest, SavedSetLeavesNoFileOfAnEarlierSet) {
    const std::string folder = Path("rec");
    const std::vector<std::string> vector = {"simulate", "--method",   "vector", "--blocks",
                                             "3",        "--save-wav", folder};
    std::vector<std::string> withLoad = vector;
    withLoad.insert(withLoad.end(), {"--load-ohm", "100"});
    ASSERT_EQ(RunQx(withLoad).exitCode, 0);
    ASSERT_TRUE(std::filesystem::exists(dir_ / "rec" / "load.wav"));
    const CliRun without = RunQx(vector);
    ASSERT_EQ(without.exitCode, 0) << without.err;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "rec" / "load.wav"));
    for (const char* file : {"open.wav", "short.wav", "device.wav"}) {
        EXPECT_TRUE(std::filesystem::exists(dir_ / "rec" / file)) << file;
    }
}

// A set that fails (here at a file size limit) leaves no folder it made.
TEST_F(CliTest, FailedSetLeavesNoFolder) {
    const CliRun run = RunQxWithFileSizeLimit(
        {"simulate", "--blocks", "4", "--save-wav", Path("new/rec")}, 150000, Path("err.txt"));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("write failed"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "new" / "rec"));
}

// A plot on a full disk (here at a file size limit): one line with the system's reason, no
// word of the image encoder, no file, and an older one whole.
TEST_F(CliTest, PlotOnAFullDiskSaysWhyAndLeavesNothing) {
    std::filesystem::create_directory(dir_ / "out");
    std::ofstream(dir_ / "out" / "plot.png") << "an older plot";
    const CliRun run =
        RunQxWithFileSizeLimit({"simulate", "--sweep", "--device", "R=8", "--from", "100", "--to",
                                "1000", "--plot", Path("out/plot.png")},
                               5000, Path("err.txt"));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "qx-cli: " + Path("out/plot.png") +
                           ": cannot write the plot: " + std::strerror(EFBIG) + "\n");
    EXPECT_EQ(FileText(dir_ / "out" / "plot.png"), "an older plot");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_ / "out"),
                            std::filesystem::directory_iterator()),
              1);
}

struct StreamCase {
    const char* name;
    std::vector<std::string> args;  // "@" stands for the target
    const char* magic;              // how the file begins
};

void PrintTo(const StreamCase& c, std::ostream* out) {
    *out << c.name;
}

const StreamCase kStreamCases[] = {
    {"Generate", {"generate", "--seconds", "0.5", "@"}, "RIFF"},
    {"GenerateSweep", {"generate", "--sweep", "--from", "100", "--to", "1000", "@"}, "RIFF"},
    {"Plot",
     {"simulate", "--sweep", "--device", "R=8", "--from", "100", "--to", "1000", "--plot", "@"},
     "\x89PNG"},
};

class StreamTargetTest : public CliTest, public ::testing::WithParamInterface<StreamCase> {
  protected:
    // The command's words with `target` in place of "@", and a suffix the plot takes.
    std::vector<std::string> Args(const std::string& target) const {
        std::vector<std::string> args = GetParam().args;
        for (std::string& arg : args) {
            arg = arg == "@" ? target : arg;
        }
        return args;
    }
    std::string Name() const {
        return GetParam().args[1] == "--sweep" && GetParam().args[0] == "simulate" ? "x.png"
                                                                                   : "x.wav";
    }
};

// A FIFO, reached directly or through a link, is written to and stays a FIFO; the reader gets
// the whole file.
TEST_P(StreamTargetTest, FifoIsWrittenToNotReplaced) {
    for (const bool throughLink : {false, true}) {
        SCOPED_TRACE(throughLink ? "through a link" : "directly");
        const std::filesystem::path folder = dir_ / (throughLink ? "linked" : "direct");
        std::filesystem::create_directory(folder);
        const std::filesystem::path fifo = folder / ("fifo-" + Name());
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        std::filesystem::path target = fifo;
        if (throughLink) {
            target = folder / Name();
            std::filesystem::create_symlink(fifo, target);
        }
        std::string received;
        std::thread reader([&fifo, &received] { received = FileText(fifo); });
        const CliRun run = RunQx(Args(target.string()));
        if (run.exitCode != 0) {
            std::ofstream(fifo) << "";  // lets the reader go
        }
        reader.join();
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(received.rfind(GetParam().magic, 0), 0u);
        EXPECT_GT(received.size(), 4000u);
        EXPECT_TRUE(std::filesystem::is_fifo(std::filesystem::symlink_status(fifo)));
        EXPECT_EQ(std::filesystem::is_symlink(std::filesystem::symlink_status(target)),
                  throughLink);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                                std::filesystem::directory_iterator()),
                  throughLink ? 2 : 1);
    }
}

// A device reached through a link is written to; neither the link nor the device changes.
TEST_P(StreamTargetTest, DeviceThroughALinkIsWrittenToNotReplaced) {
    const std::filesystem::path link = dir_ / Name();
    std::filesystem::create_symlink("/dev/null", link);
    const CliRun run = RunQx(Args(link.string()));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(link)));
    EXPECT_TRUE(std::filesystem::is_character_file(std::filesystem::status("/dev/null")));
}

INSTANTIATE_TEST_SUITE_P(Commands, StreamTargetTest, ::testing::ValuesIn(kStreamCases),
                         qx_test::CaseName());

// "-" writes the WAV file to standard output, the summary to stderr.
TEST_F(CliTest, DashWritesTheWavFileToStandardOutput) {
    const std::string outPath = Path("stdout.wav");
    const std::string errPath = Path("err.txt");
    const pid_t child = ::fork();
    if (child == 0) {
        const int file = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (file < 0 || ::dup2(file, STDOUT_FILENO) < 0) {
            ::_exit(100);
        }
        const CliRun inChild = RunQx({"generate", "--seconds", "0.5", "-"});
        std::ofstream(errPath) << inChild.err << inChild.out;
        ::_exit(inChild.exitCode);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << FileText(errPath);
    EXPECT_EQ(ReadSamples(outPath).size(), 2u * 22050u);
    EXPECT_EQ(FileText(errPath).rfind("Wrote -: 0.500 s", 0), 0u) << FileText(errPath);
}

}  // namespace
