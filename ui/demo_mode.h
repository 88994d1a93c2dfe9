#pragma once

#include <QString>
#include <memory>

#include "audio/wave_system.h"
#include "sim/device_under_test.h"

class CLcrDialog;
class VirtualSoundCard;
class VirtualWaveSystem;

// The device that `qx --demo` connects when none is named.
inline constexpr const char* kDefaultDemoDevice = "R=5 L=10m";

// The modelled bench of `qx --demo`: a virtual sound card whose leads are open while calibrating
// open, shorted while calibrating short, and hold the device in both measure modes. It is the
// audio stream's wave system and hands every call to the card's wave system, which it rebuilds
// with the R serial of each Start and the sample rate of each open.
class DemoBench : public WaveSystem {
  public:
    // Builds the card (R serial `seriesResistance`, or 100 ohm when that is not a positive
    // finite number) with open leads; `realTime` paces it like a real card. UI thread.
    DemoBench(const DeviceUnderTest& device, double seriesResistance, bool realTime = true);
    ~DemoBench() override;

    DemoBench(const DemoBench&) = delete;
    DemoBench& operator=(const DemoBench&) = delete;

    // Follows the dialog: rewires on each work mode and rebuilds the card with the R serial of
    // each Start. UI thread; the connections end with the dialog.
    void Follow(CLcrDialog& dialog);

    // Wires the leads for a work mode (a MeasureMode value). UI thread, any moment.
    void SetWorkMode(int mode);

    // Rebuilds the card with another R serial (same fallback as the constructor), keeping the
    // wiring. UI thread, no device open.
    void SetSeriesResistance(double seriesResistance);

    // The card's R serial now, ohm. UI thread.
    double SeriesResistance() const;
    // What the leads hold now. UI thread.
    DeviceUnderTest Leads() const;

    // WaveSystem, handed on to the card's wave system. Threads as WaveSystem says. An open
    // while nothing is open first rebuilds the card at the format's rate.
    int Open(WaveDirection direction, WaveDevice* device, const WaveFormat& format,
             WaveCallback callback) override;
    // The modelled card, at every offered rate. UI thread.
    std::vector<SoundDevice> Devices() override;
    std::uint64_t InputOverflows() const override;
    std::uint64_t OutputUnderflows() const override;
    int Prepare(WaveDevice device, WaveBuffer* buffer) override;
    int Unprepare(WaveDevice device, WaveBuffer* buffer) override;
    int Queue(WaveDevice device, WaveBuffer* buffer) override;
    int Start(WaveDevice device) override;
    int Reset(WaveDevice device) override;
    int Close(WaveDevice device) override;

  private:
    void Build(double seriesResistance, int sampleRate);

    DeviceUnderTest device_;
    bool realTime_;
    int mode_ = 0;
    int openDevices_ = 0;
    std::unique_ptr<VirtualSoundCard> card_;
    std::unique_ptr<VirtualWaveSystem> wave_;
};

// Reads a device description for the demo; false with a message when it is not one. Any thread.
bool ParseDemoDevice(const QString& spec, DeviceUnderTest& device, QString& error);
