/*
 * Runs the demo bench: a VirtualSoundCard whose leads are wired by work mode, wrapped in a
 * VirtualWaveSystem that receives every forwarded WaveSystem call. The card is rebuilt for a new R
 * serial or sample rate only while openDevices_ is zero, because a rebuild replaces the wave
 * system that open devices use. Follow ties the work mode and R serial to the dialog's signals.
 */
#include "ui/demo_mode.h"

#include <cmath>
#include <string>

#include "audio/virtual_wave_system.h"
#include "engine/measure_mode.h"
#include "sim/virtual_sound_card.h"
#include "ui/lcr_dialog.h"

namespace {

// Used whenever the given R serial is zero, negative, infinite or NaN.
constexpr double kFallbackSeriesResistance = 100.0;
constexpr int kSampleRate = 44100;

double UsableSeriesResistance(double r) {
    return std::isfinite(r) && r > 0.0 ? r : kFallbackSeriesResistance;
}

}  // namespace

DemoBench::DemoBench(const DeviceUnderTest& device, double seriesResistance, bool realTime)
    : device_(device), realTime_(realTime) {
    Build(seriesResistance, kSampleRate);
}

DemoBench::~DemoBench() {
    wave_.reset();  // stops the clock before the card goes
}

// The wave system is released before the card is replaced, because it is built on *card_. The new
// card gets the current mode's leads before a fresh wave system is built over it.
void DemoBench::Build(double seriesResistance, int sampleRate) {
    wave_.reset();
    card_ =
        std::make_unique<VirtualSoundCard>(UsableSeriesResistance(seriesResistance), sampleRate);
    SetWorkMode(mode_);
    wave_ = std::make_unique<VirtualWaveSystem>(*card_, realTime_);
}

void DemoBench::Follow(CLcrDialog& dialog) {
    QObject::connect(&dialog, &CLcrDialog::workModeChosen, &dialog,
                     [this](int mode) { SetWorkMode(mode); });
    QObject::connect(&dialog, &CLcrDialog::measurementStarting, &dialog,
                     [this](double seriesResistance) { SetSeriesResistance(seriesResistance); });
}

// Short calibration shorts the leads and both measure modes connect the device. Every other mode,
// including open calibration and any unknown value, leaves the leads open.
void DemoBench::SetWorkMode(int mode) {
    mode_ = mode;
    switch (mode) {
        case MODE_CAL_SHORT:
            card_->SetDevice(DeviceUnderTest::Short());
            break;
        case MODE_MEASURE_1:
        case MODE_MEASURE_2:
            card_->SetDevice(device_);
            break;
        default:
            card_->SetDevice(DeviceUnderTest::Open());
            break;
    }
}

// Does nothing while a device is open or when R serial is unchanged, so an equal value does not
// rebuild the card.
void DemoBench::SetSeriesResistance(double seriesResistance) {
    const double r = UsableSeriesResistance(seriesResistance);
    if (r != card_->SeriesResistance() && openDevices_ == 0) {
        Build(r, card_->SampleRate());
    }
}

double DemoBench::SeriesResistance() const {
    return card_->SeriesResistance();
}

DeviceUnderTest DemoBench::Leads() const {
    return card_->Device();
}

// Rebuilds only when nothing is open and the rate is an offered one that differs from the card's.
// Any other rate goes to the existing card unchanged. Only a successful open is counted.
int DemoBench::Open(WaveDirection direction, WaveDevice* device, const WaveFormat& format,
                    WaveCallback callback) {
    const auto rate = static_cast<int>(format.samplesPerSecond);
    if (openDevices_ == 0 && IsOfferedSampleRate(rate) && rate != card_->SampleRate()) {
        Build(card_->SeriesResistance(), rate);
    }
    const int result = wave_->OpenWith(direction, OpenOptions(), device, format, callback);
    if (result == WAVE_OK) {
        ++openDevices_;
    }
    return result;
}

// Every device lists all offered rates for both directions, since Open can rebuild the card at any
// of them.
std::vector<SoundDevice> DemoBench::Devices() {
    std::vector<SoundDevice> devices = wave_->Devices();
    for (SoundDevice& d : devices) {
        d.inputRates.assign(OFFERED_SAMPLE_RATES.begin(), OFFERED_SAMPLE_RATES.end());
        d.outputRates = d.inputRates;
    }
    return devices;
}

std::uint64_t DemoBench::InputOverflows() const {
    return wave_->InputOverflows();
}

std::uint64_t DemoBench::OutputUnderflows() const {
    return wave_->OutputUnderflows();
}

int DemoBench::Prepare(WaveDevice device, WaveBuffer* buffer) {
    return wave_->Prepare(device, buffer);
}

int DemoBench::Unprepare(WaveDevice device, WaveBuffer* buffer) {
    return wave_->Unprepare(device, buffer);
}

int DemoBench::Queue(WaveDevice device, WaveBuffer* buffer) {
    return wave_->Queue(device, buffer);
}

int DemoBench::Start(WaveDevice device) {
    return wave_->Start(device);
}

int DemoBench::Reset(WaveDevice device) {
    return wave_->Reset(device);
}

// Only a successful close lowers the count, so it keeps matching the devices actually open.
int DemoBench::Close(WaveDevice device) {
    const int result = wave_->Close(device);
    if (result == WAVE_OK) {
        --openDevices_;
    }
    return result;
}

// `error` is written only on failure; on success it keeps whatever it held before.
bool ParseDemoDevice(const QString& spec, DeviceUnderTest& device, QString& error) {
    std::string message;
    if (ParseDeviceSpec(spec.toStdString(), device, message)) {
        return true;
    }
    error = QString::fromStdString(message);
    return false;
}
