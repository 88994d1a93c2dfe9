/*
 * Runs qx-cli inside the test process, with stdin taken from a string and stdout and stderr caught
 * in strings. Each CliTest gets a private temporary directory, with a config folder that
 * XDG_CONFIG_HOME points to and a UTF-8 locale. SetUp must run before Path is used, and TearDown
 * clears both variables and deletes the directory. The remaining helpers write and read 16-bit
 * test recordings through libsndfile.
 */
#include "tests/cli/cli_test_support.h"

#include <cstdlib>
#include <sstream>

#include "cli/cli_app.h"
#include "settings/registry_settings.h"

// The output strings are read only after RunCli returns, so they hold everything the command
// wrote.
CliRun RunQx(const std::vector<std::string>& args, const std::string& input) {
    std::istringstream in(input);
    std::ostringstream out, err;
    CommandIo io{in, out, err};
    CliRun run;
    run.exitCode = RunCli(args, io);
    run.out = out.str();
    run.err = err.str();
    return run;
}

void CliTest::SetUp() {
    // mkdtemp rewrites the trailing XXXXXX in place, so it needs the string's writable buffer. The
    // final name is then taken from pattern.
    std::string pattern = (std::filesystem::temp_directory_path() / "qx-cli-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    std::filesystem::create_directory(dir_ / "config");
    // The 1 overwrites any value already in the environment.
    setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    // Units are spelled in UTF-8 unless a test asks for another locale.
    setenv("LC_ALL", "C.UTF-8", 1);
}

void CliTest::TearDown() {
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("LC_ALL");
    std::error_code ignored;
    // The error_code overload reports failure through ignored instead of throwing during teardown.
    std::filesystem::remove_all(dir_, ignored);
}

std::string CliTest::SettingsPath() const {
    return CRegistrySettings::DefaultFilePath();
}

// Every channel of frame n gets the same sample, (n + shift) % 2000 - 1000. This is a ramp from
// -1000 to 999 with a period of 2000 frames: with shift 0, frame 0 is -1000 and frame 1999 is 999.
// libsndfile converts the shorts into whatever format was asked for.
void WriteTestWav(const std::string& path, int format, int channels, int sampleRate,
                  std::int64_t frames, int shift) {
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    std::vector<short> frame(static_cast<std::size_t>(channels));
    for (std::int64_t n = 0; n < frames; ++n) {
        for (short& v : frame) {
            v = static_cast<short>((n + shift) % 2000 - 1000);
        }
        sf_writef_short(file, frame.data(), 1);
    }
    sf_close(file);
}

// Returns an empty vector if the file cannot be opened. Otherwise the buffer is sized for two
// channels.
std::vector<std::int16_t> ReadSamples(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_NE(file, nullptr) << path << ": " << sf_strerror(nullptr);
    if (file == nullptr) {
        return {};
    }
    EXPECT_EQ(info.channels, 2);
    std::vector<std::int16_t> samples(static_cast<std::size_t>(info.frames) * 2);
    EXPECT_EQ(sf_readf_short(file, samples.data(), info.frames), info.frames);
    sf_close(file);
    return samples;
}

void WriteSamples(const std::string& path, const std::vector<std::int16_t>& samples) {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    const sf_count_t frames = static_cast<sf_count_t>(samples.size() / 2);
    ASSERT_EQ(sf_writef_short(file, samples.data(), frames), frames);
    sf_close(file);
}

std::vector<std::int16_t> SwapChannels(std::vector<std::int16_t> samples) {
    // The loop runs while n + 1 < size, so a trailing odd sample is left where it is.
    for (std::size_t n = 0; n + 1 < samples.size(); n += 2) {
        std::swap(samples[n], samples[n + 1]);
    }
    return samples;
}
