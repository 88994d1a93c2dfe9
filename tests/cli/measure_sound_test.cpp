// measure as the executable runs it, on the default sound card (tools/run-tests.sh provides a
// private sound server; elsewhere the test is skipped unless QX_REQUIRE_SOUND is set).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "cli/cli_app.h"

namespace {

bool SoundRequired() {
    const char* v = std::getenv("QX_REQUIRE_SOUND");
    return v != nullptr && *v != '\0' && std::strcmp(v, "0") != 0;
}

TEST(MeasureSoundTest, RunsOnTheDefaultSoundCard) {
    std::istringstream in;
    std::ostringstream out, err;
    CommandIo io{in, out, err};
    // The parameters are given, so that no stored setting of the machine takes part.
    const int exitCode = RunCli({"measure", "--no-prompt", "--blocks", "2", "--format", "csv",
                                 "--rserial", "100", "--f1", "100", "--f2", "500", "--no-reverse"},
                                io);
    if (exitCode != 0 && !SoundRequired()) {
        GTEST_SKIP() << "no sound server: " << err.str();
    }
    ASSERT_EQ(exitCode, 0) << err.str();
    const std::string text = out.str();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 7) << text;
}

}  // namespace
