#include "sim/virtual_sound_card.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double kFullScale = 32768.0;
// Frequency at which the bilinear transform is exact; splits its warping over 20 Hz .. 1 kHz.
constexpr double kPrewarpHz = 707.0;

double FromDb(double db) {
    return std::pow(10.0, db / 20.0);
}

// A value on the int16 grid: rounded to nearest and clipped at full scale.
double Quantise(double v) {
    if (!(v == v)) {
        return 0.0;
    }
    return std::clamp(std::nearbyint(v), -32768.0, 32767.0);
}

}  // namespace

VirtualSoundCard::VirtualSoundCard(double seriesResistance, int sampleRate,
                                   CardImperfections imperfections)
    : seriesResistance_(seriesResistance),
      sampleRate_(sampleRate),
      imperfections_(imperfections),
      rightGain_(FromDb(imperfections.gainMismatchDb)),
      crosstalk_(FromDb(imperfections.crosstalkDb)),
      noiseRms_(kFullScale * FromDb(imperfections.noiseDbfs)),
      random_(imperfections.noiseSeed) {
    const std::size_t latency =
        static_cast<std::size_t>(std::max<std::int32_t>(0, imperfections.latencyFrames));
    delayLeft_.assign(latency, 0.0);
    delayRight_.assign(latency, 0.0);
    section_ = Discretise(device_);
}

void VirtualSoundCard::SetDevice(const DeviceUnderTest& device) {
    std::lock_guard<std::mutex> guard(deviceLock_);
    pendingDevice_ = device;
    devicePending_ = true;
}

DeviceUnderTest VirtualSoundCard::Device() const {
    std::lock_guard<std::mutex> guard(deviceLock_);
    return devicePending_ ? pendingDevice_ : device_;
}

// The sense/drive transfer Rs / (Rs + Z(s)) of every device is a first-order section
// (n0 + n1 s) / (d0 + d1 s); it is discretised with the bilinear transform, prewarped so that
// its frequency error stays within +-0.09 % from 20 Hz to 1 kHz, the meter's range of tones.
VirtualSoundCard::Section VirtualSoundCard::Discretise(const DeviceUnderTest& device) const {
    const double rs = seriesResistance_;
    const double r = device.resistance;
    const double l = device.inductance;
    const double c = device.capacitance;
    double n0 = 0.0, n1 = 0.0, d0 = 1.0, d1 = 0.0;
    switch (device.kind) {
        case DeviceUnderTest::Kind::Open:
            break;
        case DeviceUnderTest::Kind::Short:
            n0 = 1.0;
            break;
        case DeviceUnderTest::Kind::Resistor:
            n0 = rs;
            d0 = rs + r;
            break;
        case DeviceUnderTest::Kind::SeriesRL:
            n0 = rs;
            d0 = rs + r;
            d1 = l;
            break;
        case DeviceUnderTest::Kind::SeriesRC:
            n1 = c * rs;
            d0 = 1.0;
            d1 = c * (rs + r);
            break;
        case DeviceUnderTest::Kind::ParallelRL:
            n0 = rs * r;
            n1 = rs * l;
            d0 = rs * r;
            d1 = l * (rs + r);
            break;
        case DeviceUnderTest::Kind::ParallelRC:
            n0 = rs;
            n1 = rs * r * c;
            d0 = rs + r;
            d1 = rs * r * c;
            break;
    }
    Section section;
    if (d1 == 0.0) {
        // Memoryless: no pole at the Nyquist frequency that a rewiring could ring.
        section.b0 = d0 != 0.0 ? n0 / d0 : 0.0;
        return section;
    }
    const double halfTurn = kPrewarpHz * std::numbers::pi / sampleRate_;
    const double k = 2.0 * kPrewarpHz * std::numbers::pi / std::tan(halfTurn);
    const double norm = d0 + d1 * k;
    section.b0 = (n0 + n1 * k) / norm;
    section.b1 = (n0 - n1 * k) / norm;
    section.a1 = (d0 - d1 * k) / norm;
    return section;
}

void VirtualSoundCard::CaptureFrame(double drive, double& left, double& right) {
    const double sense = section_.b0 * drive + section_.b1 * lastDrive_ - section_.a1 * lastSense_;
    lastDrive_ = drive;
    lastSense_ = sense;

    left = drive;
    right = sense;
    if (!delayLeft_.empty()) {
        std::swap(left, delayLeft_[delayIndex_]);
        std::swap(right, delayRight_[delayIndex_]);
        delayIndex_ = delayIndex_ + 1 == delayLeft_.size() ? 0 : delayIndex_ + 1;
    }
    right = (right + crosstalk_ * left) * rightGain_;
    left += imperfections_.dcOffset;
    right += imperfections_.dcOffset;
    if (noiseRms_ > 0.0) {
        left += noiseRms_ * gauss_(random_);
        right += noiseRms_ * gauss_(random_);
    }
}

// Takes up a rewiring between blocks. Never waits: a SetDevice in progress is taken up by the
// next block instead.
void VirtualSoundCard::TakePendingDevice() {
    if (deviceLock_.try_lock()) {
        if (devicePending_) {
            device_ = pendingDevice_;
            devicePending_ = false;
            section_ = Discretise(device_);
        }
        deviceLock_.unlock();
    }
}

void VirtualSoundCard::ProcessToDouble(const std::int16_t* played, double* captured,
                                       std::size_t frames) {
    TakePendingDevice();
    CaptureFrames(played, captured, frames);
}

void VirtualSoundCard::CaptureFrames(const std::int16_t* played, double* captured,
                                     std::size_t frames) {
    for (std::size_t n = 0; n < frames; ++n) {
        double left, right;
        CaptureFrame(played[2 * n], left, right);
        if (imperfections_.quantize) {
            left = Quantise(left);
            right = Quantise(right);
        }
        captured[2 * n] = left;
        captured[2 * n + 1] = right;
    }
}

void VirtualSoundCard::Process(const std::int16_t* played, std::int16_t* captured,
                               std::size_t frames) {
    TakePendingDevice();
    // Converted in chunks so that no heap memory is needed.
    constexpr std::size_t kChunk = 256;
    double scratch[2 * kChunk];
    for (std::size_t done = 0; done < frames;) {
        const std::size_t count = std::min(kChunk, frames - done);
        CaptureFrames(played + 2 * done, scratch, count);
        for (std::size_t i = 0; i < 2 * count; ++i) {
            captured[2 * done + i] = static_cast<std::int16_t>(Quantise(scratch[i]));
        }
        done += count;
    }
}
