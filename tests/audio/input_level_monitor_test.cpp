// The level meter's own input: what it opens, what it measures, and that every way it can fail
// leaves nothing open.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "audio/input_level_monitor.h"
#include "audio/virtual_wave_system.h"
#include "sim/virtual_sound_card.h"
#include "tests/support/named_case.h"
#include "tests/support/scripted_wave_system.h"

namespace {

using qx_test::PrintTo;

using namespace std::chrono_literals;

// Named on purpose so that Start must pick this exact input rather than the host's default.
const SoundDeviceId USB{"ALSA", "USB Audio CODEC: Audio (hw:1,0)"};

// One host device with two input channels that take only 44100 and 96000 Hz, so a request for
// 48000 Hz on it, or for any other name, can be refused.
std::vector<SoundDevice> Host() {
    SoundDevice usb;
    usb.id = USB;
    usb.inputChannels = 2;
    usb.inputRates = {44100, 96000};
    return {usb};
}

// Fills the oldest queued input buffer: a full-scale square on the left, a quarter-scale one
// on the right.
void FillNext(ScriptedWaveSystem& system) {
    // The oldest buffer is the next one the scripted system gives back, so the filled data is what
    // the monitor measures next.
    const std::vector<WaveBuffer*> queued = system.Queued(WaveDirection::Input);
    ASSERT_FALSE(queued.empty());
    WaveBuffer& b = *queued.front();
    // Each frame is two interleaved 16-bit samples, left then right, hence bufferBytes / 4 frames
    // per buffer.
    for (std::uint32_t i = 0; i < b.bufferBytes / 4; ++i) {
        b.data[2 * i] = static_cast<std::int16_t>(i % 2 == 0 ? 32767 : -32767);
        b.data[2 * i + 1] = static_cast<std::int16_t>(i % 2 == 0 ? 8192 : -8192);
    }
}

TEST(InputLevelMonitorTest, MeasuresEachBlockOfTheChosenInputAndQueuesItAgain) {
    ScriptedWaveSystem system;
    system.SetDevices(Host());
    InputLevelMonitor monitor(system);
    ASSERT_EQ(monitor.Start(USB, 96000), WAVE_OK);
    EXPECT_TRUE(monitor.Running());
    const ScriptedWaveSystem::OpenedAs opened = system.Opened(WaveDirection::Input);
    EXPECT_EQ(opened.device, USB);
    EXPECT_EQ(opened.sampleRate, 96000u);
    EXPECT_EQ(opened.framesPerCallback, InputLevelMonitor::BLOCK_FRAMES);
    EXPECT_FALSE(system.IsOpen(WaveDirection::Output));
    // Before any block is measured the count is zero and the level reads as infinite.
    EXPECT_EQ(monitor.Latest().blocks, 0u);
    EXPECT_TRUE(std::isinf(monitor.Latest().levels.left.rmsDbfs));

    // Each given-back block must be measured and then queued again, so the queue length stays at
    // BUFFER_COUNT after every block.
    for (int k = 0; k < 6; ++k) {
        ASSERT_NO_FATAL_FAILURE(FillNext(system));
        ASSERT_NE(system.GiveBack(WaveDirection::Input), nullptr);
        EXPECT_EQ(system.Queued(WaveDirection::Input).size(),
                  static_cast<std::size_t>(InputLevelMonitor::BUFFER_COUNT));
    }
    const InputLevelMonitor::Reading reading = monitor.Latest();
    EXPECT_EQ(reading.blocks, 6u);
    // An alternating square of plus and minus 32767 has its peak equal to its RMS at full scale,
    // so both read about 0 dBFS.
    EXPECT_NEAR(reading.levels.left.peakDbfs, 0.0, 0.001);
    EXPECT_NEAR(reading.levels.left.rmsDbfs, 0.0, 0.001);
    // 8192 is about a quarter of full scale, and 20·log10(0.25) ≈ -12.04 dB, again for both peak
    // and RMS.
    EXPECT_NEAR(reading.levels.right.peakDbfs, -12.04, 0.01);
    EXPECT_NEAR(reading.levels.right.rmsDbfs, -12.04, 0.01);

    monitor.Stop();
    EXPECT_FALSE(monitor.Running());
    EXPECT_FALSE(system.IsOpen(WaveDirection::Input));
    EXPECT_EQ(system.LiveMemoryBlocks(), 0u);
    // Stopping gives the queued buffers back, and the count stays at 6, so those buffers are not
    // measured.
    EXPECT_EQ(monitor.Latest().blocks, 6u) << "buffers given back by the stop are not measured";
}

struct FailureCase {
    const char* name;
    // The step of the scripted system that is made to fail.
    ScriptedWaveSystem::Step step;
    // How far into that step's calls the failure falls, as the case names read it (ThirdAllocate
    // uses 2).
    int skip;
};

class InputLevelMonitorFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(InputLevelMonitorFailureTest, AFailedStartLeavesNothingOpen) {
    const FailureCase& c = GetParam();
    ScriptedWaveSystem system;
    system.FailNext(c.step, c.skip);
    InputLevelMonitor monitor(system);
    EXPECT_NE(monitor.Start({}, 44100), WAVE_OK);
    EXPECT_FALSE(monitor.Running());
    EXPECT_FALSE(system.IsOpen(WaveDirection::Input));
    // A failure at any step must free every buffer already allocated and close the device.
    EXPECT_EQ(system.LiveMemoryBlocks(), 0u);
    // The next try works.
    EXPECT_EQ(monitor.Start({}, 44100), WAVE_OK);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, InputLevelMonitorFailureTest,
    ::testing::Values(FailureCase{"Open", ScriptedWaveSystem::Step::Open, 0},
                      FailureCase{"ThirdAllocate", ScriptedWaveSystem::Step::Allocate, 2},
                      FailureCase{"Lock", ScriptedWaveSystem::Step::Lock, 0},
                      FailureCase{"Prepare", ScriptedWaveSystem::Step::Prepare, 1},
                      FailureCase{"LastQueue", ScriptedWaveSystem::Step::Queue, 3},
                      FailureCase{"Start", ScriptedWaveSystem::Step::Start, 0}),
    qx_test::CaseName());

TEST(InputLevelMonitorDeviceTest, AnInputThatIsNotThereOrRefusesTheRateIsNotReplaced) {
    ScriptedWaveSystem system;
    system.SetDevices(Host());
    InputLevelMonitor monitor(system);
    // An unknown name returns WAVE_ERR_NO_DEVICE instead of falling back to the default, and an
    // unlisted rate returns WAVE_ERR_BAD_FORMAT.
    EXPECT_EQ(monitor.Start({"ALSA", "Scarlett"}, 44100), WAVE_ERR_NO_DEVICE);
    EXPECT_EQ(monitor.Start(USB, 48000), WAVE_ERR_BAD_FORMAT);
    EXPECT_FALSE(system.IsOpen(WaveDirection::Input));
}

// On the modelled card, whose inputs carry only its noise, the meter reads that noise.
TEST(InputLevelMonitorCardTest, ReadsTheNoiseOfTheModelledCard) {
    CardImperfections noisy;
    noisy.noiseDbfs = -40.0;
    VirtualSoundCard card(100.0, 48000, noisy);
    VirtualWaveSystem system(card, false);
    InputLevelMonitor monitor(system);
    ASSERT_EQ(monitor.Start({}, 48000), WAVE_OK);
    // The virtual card delivers blocks on its own thread, so the test polls for 20 blocks with a
    // 10-second limit.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (monitor.Latest().blocks < 20 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    // The reading is taken before Stop and asserted after it, so a failed assertion still leaves
    // the monitor stopped.
    const InputLevelMonitor::Reading reading = monitor.Latest();
    monitor.Stop();
    ASSERT_GE(reading.blocks, 20u);
    EXPECT_NEAR(reading.levels.left.rmsDbfs, -40.0, 0.5);
    EXPECT_NEAR(reading.levels.right.rmsDbfs, -40.0, 0.5);
    // The left peak must lie more than 6 dB above the -40 dBFS noise level.
    EXPECT_GT(reading.levels.left.peakDbfs, -40.0 + 6.0);  // Gaussian noise peaks well above
}

}  // namespace
