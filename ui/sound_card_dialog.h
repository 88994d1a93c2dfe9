#pragma once

#include <QDialog>
#include <chrono>
#include <vector>

#include "audio/input_level_monitor.h"
#include "audio/sound_device.h"
#include "audio/stream_choice.h"

class LevelMeter;
class QComboBox;
class QDialogButtonBox;
class QDoubleSpinBox;
class QLabel;
class QTimer;

// "Sound card...": the output and input devices, the sample rate and the output level, with a
// live peak and RMS meter of each input while it is open, so that levels can be set before
// measuring. The meters record on an input of their own, never while the measurement runs.
// OK hands the choice to the owner, which stores it; the next Start applies it.
class SoundCardDialog : public QDialog {
    Q_OBJECT

  public:
    // Lists the devices of `system` with `current` selected; `measuring` says that the
    // meter's stream runs, and the level meters then stay off. UI thread.
    SoundCardDialog(WaveSystem& system, const StreamChoice& current, bool measuring,
                    QWidget* owner = nullptr);
    // Stops the level meters' input. UI thread.
    ~SoundCardDialog() override;

    // The choice as the dialog shows it. UI thread.
    StreamChoice Choice() const;

    // Stops the level meters' input, then closes. UI thread.
    void done(int result) override;

  private:
    void FillDevices(QComboBox* combo, WaveDirection direction, const SoundDeviceId& current);
    SoundDeviceId ChosenDevice(const QComboBox* combo) const;
    void FillRates();
    void RestartMeters();
    void ShowMeters();
    void SetMeterStatus(const QString& text);

    std::vector<SoundDevice> devices_;
    InputLevelMonitor monitor_;
    const bool measuring_;
    QString notes_;          // remembered devices that are gone
    SoundDeviceId gone_[2];  // those devices, output and input

    QComboBox* outputCombo_ = nullptr;
    QComboBox* inputCombo_ = nullptr;
    QComboBox* rateCombo_ = nullptr;
    QDoubleSpinBox* levelSpin_ = nullptr;
    LevelMeter* meters_[2] = {nullptr, nullptr};
    QLabel* meterTexts_[2] = {nullptr, nullptr};
    QLabel* meterStatus_ = nullptr;
    QLabel* notesLabel_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
    QTimer* timer_ = nullptr;
    std::uint64_t blocksShown_ = 0;
    std::chrono::steady_clock::time_point lastBlock_{};
};
