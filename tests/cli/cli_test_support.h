#pragma once

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// What one run of qx-cli left behind.
struct CliRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs qx-cli in this process with the words after the program name; `input` is its stdin.
CliRun RunQx(const std::vector<std::string>& args, const std::string& input = "");

// Each test gets a fresh directory, and the settings file is looked for inside it, so neither
// the user's settings nor another test's files take part.
class CliTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // A path inside the test's directory.
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    // The settings file qx-cli reads.
    std::string SettingsPath() const;

    std::filesystem::path dir_;
};

// Writes `frames` frames of a slow ramp, `shift` frames into its period, in any libsndfile
// format, for files the meter must refuse (or, as 16-bit stereo, take).
void WriteTestWav(const std::string& path, int format, int channels, int sampleRate,
                  std::int64_t frames, int shift = 0);

// All samples of a 16-bit stereo file, interleaved.
std::vector<std::int16_t> ReadSamples(const std::string& path);

// Writes interleaved 16-bit stereo samples at 44 100 Hz.
void WriteSamples(const std::string& path, const std::vector<std::int16_t>& samples);

// Exchanges left and right in every frame.
std::vector<std::int16_t> SwapChannels(std::vector<std::int16_t> samples);

inline constexpr std::size_t kBlockFrames = 16250;
