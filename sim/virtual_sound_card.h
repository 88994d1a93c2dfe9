#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

#include "sim/band_limited_kernel.h"
#include "sim/card_imperfections.h"
#include "sim/circuit_model.h"
#include "sim/device_under_test.h"

// A stereo sound card whose line output drives the device under test in series with R serial
// to ground; the left input sees the line output, the right input the junction. Played blocks
// become captured blocks, with circuit and delay state carried from block to block. The circuit
// is modelled exactly (see CircuitModel); its converters delay both inputs by
// kConverterDelayFrames, on top of the latency set among the faults.
class VirtualSoundCard {
  public:
    // Half-width of the converters' interpolation kernel, and its window's beta: responses
    // within 3e-7 of the circuit's from 10 Hz to 0.4535 x the sample rate.
    static constexpr int kKernelHalfWidth = 64;
    static constexpr double kKernelBeta = 16.0;
    static constexpr int kConverterDelayFrames = kKernelHalfWidth - 1;

    explicit VirtualSoundCard(double seriesResistance = 100.0, int sampleRate = 44100,
                              CardImperfections imperfections = {});

    // Rewires the leads; the next block processed sees the new device, connected at rest (no
    // charge, no current) one frame before that block's first. The same device again changes
    // nothing. Builds the new circuit's model: not for the audio thread. Any other thread.
    void SetDevice(const DeviceUnderTest& device);
    DeviceUnderTest Device() const;

    // Captures what `frames` stereo frames of `played` (left value first) produce, into
    // `captured` (may not alias). The line output carries the left channel. The thread that
    // plays; one caller at a time.
    void Process(const std::int16_t* played, std::int16_t* captured, std::size_t frames);

    // The same before conversion to 16 bits (exact unless `quantize` is set).
    void ProcessToDouble(const std::int16_t* played, double* captured, std::size_t frames);

    // What the card presents with Device() in the leads at `frequency` (Hz): the complex
    // amplitude captured at each input per unit played amplitude, every delay included, before
    // noise, DC offset and rounding. Exact for the model the card runs. Any thread but the
    // audio thread.
    InputResponse Response(double frequency) const;
    // The same from the circuit's analytic transfer, the delays as pure delays: what an ideal
    // model would present. Any thread.
    InputResponse AnalyticResponse(double frequency) const;
    // The device's impedance as the card presents it: Response()'s sense/drive ratio with the
    // phase mismatch, right gain and crosstalk taken out, solved for Z against R serial in
    // parallel with the right input. A meter whose correction were perfect would read this.
    // Any thread but the audio thread.
    std::complex<double> PresentedImpedance(double frequency) const;

    double SeriesResistance() const { return seriesResistance_; }
    int SampleRate() const { return sampleRate_; }
    const CardImperfections& Imperfections() const { return imperfections_; }

  private:
    std::unique_ptr<CircuitModel> BuildModel(const DeviceUnderTest& device) const;
    InputResponse ModelResponse(double frequency) const;
    void TakePendingDevice();
    void CaptureFrames(const std::int16_t* played, double* captured, std::size_t frames);
    void CaptureFrame(double drive, double& left, double& right);

    double seriesResistance_;
    int sampleRate_;
    CardImperfections imperfections_;
    BandLimitedKernel kernel_;
    double noiseRms_;
    double fractionDelay_[2] = {};  // each input's phase mismatch below a frame

    mutable std::mutex deviceLock_;  // guards pendingDevice_, pendingModel_, devicePending_
    DeviceUnderTest pendingDevice_;
    std::unique_ptr<CircuitModel> pendingModel_;  // once taken up: the model it replaced
    bool devicePending_ = false;
    DeviceUnderTest device_;  // written by the playing thread under the lock
    std::unique_ptr<CircuitModel> model_;

    // The played drive twice over, so that the model's window is always contiguous.
    std::vector<double> drive_;
    std::size_t drivePosition_ = 0;

    // Latency and the whole frames of phase mismatch, one slot per frame.
    std::vector<double> delay_[2];
    std::size_t delayIndex_[2] = {};

    // A model of Device() kept for the response queries, which may come by the thousand.
    mutable std::mutex responseLock_;
    mutable DeviceUnderTest responseDevice_;
    mutable std::unique_ptr<CircuitModel> responseModel_;

    std::mt19937 random_;
    std::normal_distribution<double> gauss_{0.0, 1.0};
};
