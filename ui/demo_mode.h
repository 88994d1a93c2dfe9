#pragma once

#include <QString>
#include <memory>
#include <optional>

#include "device_under_test.h"
#include "virtual_sound_card.h"

class CLcrDialog;
class VirtualWaveSystem;
class WaveSystem;

// The device that `qx --demo` connects when none is named.
inline constexpr const char* kDefaultDemoDevice = "R=5 L=10m";

// The modelled bench of `qx --demo`: a virtual sound card whose leads are open while calibrating
// open, shorted while calibrating short, and hold the device in both measure modes.
class DemoBench {
  public:
    // Builds the card (R serial `seriesResistance`, or 100 ohm when that is not a positive
    // finite number) with open leads. UI thread.
    DemoBench(const DeviceUnderTest& device, double seriesResistance, bool realTime = true);
    ~DemoBench();

    // The card as the audio stream's back end. UI thread.
    WaveSystem& Wave();

    // Follows the dialog: rewires on each work mode and rebuilds the card with the R serial of
    // each Start. UI thread; the dialog must outlive its connections or the bench.
    void Follow(CLcrDialog& dialog);

    // Wires the leads for a work mode (a MeasureMode value). UI thread.
    void SetWorkMode(int mode);

    // The card's R serial now, ohm. UI thread.
    double SeriesResistance() const { return card_->SeriesResistance(); }

  private:
    void Rebuild(double seriesResistance);

    DeviceUnderTest device_;
    int mode_ = 0;
    // Rebuilt in place at each Start while the streams are closed, so the wave system's
    // reference stays valid.
    std::optional<VirtualSoundCard> card_;
    std::unique_ptr<VirtualWaveSystem> wave_;
};

// Reads a device description for the demo; false with a message when it is not one.
bool ParseDemoDevice(const QString& spec, DeviceUnderTest& device, QString& error);
