// Standard output that the system refuses (a full disk, a descriptor closed or open only for
// reading) ends every command with one line naming the system's reason and exit status 1.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "cli/cli_app.h"
#include "cli/descriptor_output.h"
#include "tests/cli/cli_test_support.h"
#include "tests/support/named_case.h"

namespace {

using qx_test::PrintTo;

struct WriteCase {
    const char* name;
    std::vector<std::string> args;
};

void PrintTo(const WriteCase& c, std::ostream* out) {
    *out << c.name;
}

const WriteCase WRITE_CASES[] = {
    {"Version", {"--version"}},
    {"Help", {"--help"}},
    {"CommandHelp", {"analyze", "--help"}},
    {"SimulateText", {"simulate", "--device", "R=5"}},
    {"SimulateJson", {"simulate", "--device", "R=5", "--format", "json"}},
    {"SimulateVectorCsv",
     {"simulate", "--method", "vector", "--device", "R=5 L=10m", "--format", "csv"}},
    {"SimulateSweepCsv",
     {"simulate", "--sweep", "--device", "R=8", "--from", "100", "--to", "1000", "--format",
      "csv"}},
    {"Generate", {"generate", "--seconds", "0.1", "@out.wav"}},
};

// Where standard output goes, and the reason the system gives for refusing it.
struct Target {
    const char* path;
    int flags;
    const char* reason;
};

const Target TARGETS[] = {
    {"/dev/full", O_WRONLY, "No space left on device"},
    {"/dev/null", O_RDONLY, "Bad file descriptor"},  // as a closed stdout is kept by main
};

class WriteErrorTest : public CliTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(WriteErrorTest, RefusedOutputIsNamedAndFails) {
    for (const Target& target : TARGETS) {
        SCOPED_TRACE(target.path);
        std::vector<std::string> args = GetParam().args;
        for (std::string& arg : args) {
            if (arg.starts_with("@")) {
                arg = Path(arg.substr(1));
            }
        }
        const int descriptor = ::open(target.path, target.flags);
        ASSERT_GE(descriptor, 0);
        std::istringstream in;
        std::ostringstream err;
        int status = 0;
        {
            DescriptorOutput output(descriptor);
            std::ostream out(&output);
            CommandIo io{in, out, err};
            status = RunCli(args, io);
        }
        ::close(descriptor);
        EXPECT_EQ(status, 1);
        const std::string text = err.str();
        // One line, the last, names the failure and the system's reason.
        const std::string line = std::string("qx-cli: cannot write the output: ") + target.reason;
        EXPECT_TRUE(text.ends_with(line + "\n")) << text;
        EXPECT_EQ(text.find("cannot write"), text.rfind("cannot write")) << text;
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, WriteErrorTest, ::testing::ValuesIn(WRITE_CASES),
                         qx_test::CaseName());

// What a command writes reaches the descriptor whole, in order, when the system takes it.
TEST_F(CliTest, DescriptorOutputPassesEverything) {
    const std::string path = Path("out.txt");
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(descriptor, 0);
    std::string expected;
    {
        DescriptorOutput output(descriptor);
        std::ostream out(&output);
        for (int i = 0; i < 5000; ++i) {
            const std::string line =
                std::to_string(i) + std::string(static_cast<std::size_t>(i % 97), 'x');
            out << line << "\n";
            expected += line + "\n";
        }
        out << std::string(20000, 'y');
        expected += std::string(20000, 'y');
        CheckOutput(out);
        EXPECT_EQ(output.Error(), 0);
    }
    ::close(descriptor);
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    EXPECT_EQ(text.str(), expected);
}

}  // namespace
