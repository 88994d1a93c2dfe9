#include "demo_mode.h"

#include <cmath>
#include <string>

#include "lcr_dialog.h"
#include "measure_mode.h"
#include "virtual_wave_system.h"

namespace {

constexpr double kFallbackSeriesResistance = 100.0;
constexpr int kSampleRate = 44100;

double UsableSeriesResistance(double r) {
    return std::isfinite(r) && r > 0.0 ? r : kFallbackSeriesResistance;
}

}  // namespace

DemoBench::DemoBench(const DeviceUnderTest& device, double seriesResistance, bool realTime)
    : device_(device) {
    card_.emplace(UsableSeriesResistance(seriesResistance), kSampleRate);
    card_->SetDevice(DeviceUnderTest::Open());
    wave_ = std::make_unique<VirtualWaveSystem>(*card_, realTime);
}

DemoBench::~DemoBench() = default;

WaveSystem& DemoBench::Wave() {
    return *wave_;
}

void DemoBench::Follow(CLcrDialog& dialog) {
    QObject::connect(&dialog, &CLcrDialog::workModeChosen, &dialog,
                     [this](int mode) { SetWorkMode(mode); });
    QObject::connect(&dialog, &CLcrDialog::measurementStarting, &dialog,
                     [this](double seriesResistance) { Rebuild(seriesResistance); });
}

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

void DemoBench::Rebuild(double seriesResistance) {
    const double r = UsableSeriesResistance(seriesResistance);
    if (r == card_->SeriesResistance()) {
        return;
    }
    card_.emplace(r, kSampleRate);
    SetWorkMode(mode_);
}

bool ParseDemoDevice(const QString& spec, DeviceUnderTest& device, QString& error) {
    std::string message;
    if (ParseDeviceSpec(spec.toStdString(), device, message)) {
        return true;
    }
    error = QString::fromStdString(message);
    return false;
}
