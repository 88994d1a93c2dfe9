// Output files appear whole or not at all: a write that fails (here at a file size limit, as
// on a full disk) leaves no file, and an older file of the same name as it was.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/cli/cli_test_support.h"

namespace {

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

}  // namespace
