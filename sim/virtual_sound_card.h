#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <random>
#include <vector>

#include "sim/card_imperfections.h"
#include "sim/device_under_test.h"

// A stereo sound card whose line output drives the device under test in series with R serial
// to ground; the left input sees the line output, the right input the junction. Played blocks
// become captured blocks, with circuit and delay state carried from block to block.
class VirtualSoundCard {
  public:
    explicit VirtualSoundCard(double seriesResistance = 100.0, int sampleRate = 44100,
                              CardImperfections imperfections = {});

    // Rewires the leads; the next block processed sees the new device. Any thread.
    void SetDevice(const DeviceUnderTest& device);
    DeviceUnderTest Device() const;

    // Captures what `frames` stereo frames of `played` (left value first) produce, into
    // `captured` (may not alias). The line output carries the left channel. The thread that
    // plays; one caller at a time.
    void Process(const std::int16_t* played, std::int16_t* captured, std::size_t frames);

    // The same before conversion to 16 bits (exact unless `quantize` is set).
    void ProcessToDouble(const std::int16_t* played, double* captured, std::size_t frames);

    double SeriesResistance() const { return seriesResistance_; }
    int SampleRate() const { return sampleRate_; }
    const CardImperfections& Imperfections() const { return imperfections_; }

  private:
    struct Section {
        double b0 = 0.0, b1 = 0.0, a1 = 0.0;  // y = b0 x + b1 x[-1] - a1 y[-1]
    };
    Section Discretise(const DeviceUnderTest& device) const;
    void TakePendingDevice();
    void CaptureFrames(const std::int16_t* played, double* captured, std::size_t frames);
    void CaptureFrame(double drive, double& left, double& right);

    double seriesResistance_;
    int sampleRate_;
    CardImperfections imperfections_;
    double rightGain_;
    double crosstalk_;
    double noiseRms_;

    mutable std::mutex deviceLock_;  // guards pendingDevice_ only
    DeviceUnderTest pendingDevice_;
    bool devicePending_ = false;
    DeviceUnderTest device_;
    Section section_;
    double lastDrive_ = 0.0;
    double lastSense_ = 0.0;

    std::vector<double> delayLeft_, delayRight_;  // latency line, one slot per frame
    std::size_t delayIndex_ = 0;

    std::mt19937 random_;
    std::normal_distribution<double> gauss_{0.0, 1.0};
};
