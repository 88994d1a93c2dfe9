/*
 * Builds the sound-card dialog. Each device combo keeps, as item data, either an index into the
 * devices_ snapshot or a negative marker for the default device or a missing device. The rate
 * combo is refilled from the offered rates, narrowed to those both chosen devices take. Changing
 * the input or the rate restarts an input level monitor, and a timer polls that monitor into the
 * meters and their texts. ChosenDevice maps combo data back to device ids, Choice assembles the
 * result, and done and the destructor stop the monitor. FillDevices must run before FillRates, and
 * buttons_ must exist first, because FillRates reads both.
 */
#include "ui/sound_card_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "audio/printable_text.h"
#include "engine/output_level.h"
#include "plot/unit_name.h"
#include "ui/app_icon.h"
#include "ui/level_meter.h"

namespace {

// Both markers are negative, so they never clash with device indexes, which start at 0.
constexpr int kDefaultItem = -1;  // item data of "Default device"
constexpr int kGoneItem = -2;     // item data of a remembered device that is not there
constexpr auto kMeterInterval = std::chrono::milliseconds(100);
// Without a new input block for this long, the status reports that no sound arrives.
constexpr auto kSilentInput = std::chrono::milliseconds(1500);

// Names longer than this many average characters are elided in the middle: the dialog keeps
// a width that fits a screen whatever the sound system reports.
constexpr int kLabelChars = 60;

QString Label(const SoundDeviceId& id) {
    // The application font is used here rather than the dialog's, so labels are measured the same
    // way wherever they are made.
    const QFontMetrics metrics(QApplication::font());
    // The width limit is the average character width times kLabelChars, and eliding in the middle
    // keeps both ends of a long name.
    return metrics.elidedText(QString::fromStdString(PrintableText(DeviceLabel(id))),
                              Qt::ElideMiddle, metrics.averageCharWidth() * kLabelChars);
}

QString Dbfs(double dbfs) {
    // A non-finite level, such as minus infinity from a zero signal, is shown as "silent" instead
    // of a number.
    return std::isfinite(dbfs)
               ? QStringLiteral("%1 %2").arg(dbfs, 0, 'f', 1).arg(UnitName(Unit::DecibelFullScale))
               : QStringLiteral("silent");
}

const char* DirectionWord(WaveDirection direction) {
    return direction == WaveDirection::Output ? "output" : "input";
}

}  // namespace

SoundCardDialog::SoundCardDialog(WaveSystem& system, const StreamChoice& current, bool measuring,
                                 QWidget* owner)
    : QDialog(owner), devices_(system.Devices()), monitor_(system), measuring_(measuring) {
    setWindowTitle(QStringLiteral("Sound card"));
    setWindowIcon(QxIcon());
    setModal(true);

    outputCombo_ = new QComboBox(this);
    outputCombo_->setObjectName(QStringLiteral("outputDevice"));
    inputCombo_ = new QComboBox(this);
    inputCombo_->setObjectName(QStringLiteral("inputDevice"));
    rateCombo_ = new QComboBox(this);
    rateCombo_->setObjectName(QStringLiteral("sampleRate"));
    levelSpin_ = new QDoubleSpinBox(this);
    levelSpin_->setObjectName(QStringLiteral("outputLevel"));
    levelSpin_->setRange(OUTPUT_LEVEL_MIN_DB, OUTPUT_LEVEL_MAX_DB);
    levelSpin_->setDecimals(1);
    levelSpin_->setSingleStep(0.5);
    levelSpin_->setSuffix(QStringLiteral(" dB"));
    // A level outside the accepted range is shown as 0 dB.
    levelSpin_->setValue(IsOutputLevel(current.outputLevelDb) ? current.outputLevelDb : 0.0);
    levelSpin_->setToolTip(
        QStringLiteral("The drive level below full drive (0 dB, 16000 per tone)."));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("&Output device:"), outputCombo_);
    form->addRow(QStringLiteral("&Input device:"), inputCombo_);
    form->addRow(QStringLiteral("Sample &rate:"), rateCombo_);
    form->addRow(QStringLiteral("Output &level:"), levelSpin_);

    notesLabel_ = new QLabel(this);
    notesLabel_->setObjectName(QStringLiteral("deviceNotes"));
    notesLabel_->setWordWrap(true);

    auto* levels = new QGroupBox(QStringLiteral("Input levels"), this);
    auto* grid = new QGridLayout(levels);
    const QString sides[2] = {QStringLiteral("Left"), QStringLiteral("Right")};
    for (int side = 0; side < 2; ++side) {
        meters_[side] = new LevelMeter(levels);
        meters_[side]->setToolTip(QStringLiteral(
            "-60 to 0 dBFS: the RMS level filled, the peak marked; red within 1 dB of full "
            "scale."));
        meters_[side]->setObjectName(side == 0 ? QStringLiteral("leftMeter")
                                               : QStringLiteral("rightMeter"));
        meterTexts_[side] = new QLabel(levels);
        meterTexts_[side]->setObjectName(side == 0 ? QStringLiteral("leftLevels")
                                                   : QStringLiteral("rightLevels"));
        // Wide enough for the longest text, so that the layout never jumps.
        meterTexts_[side]->setMinimumWidth(
            fontMetrics().horizontalAdvance(QStringLiteral("peak -100.0 dBFS, RMS -100.0 dBFS")));
        grid->addWidget(new QLabel(sides[side], levels), side, 0);
        grid->addWidget(meters_[side], side, 1);
        grid->addWidget(meterTexts_[side], side, 2);
    }
    meterStatus_ = new QLabel(levels);
    meterStatus_->setObjectName(QStringLiteral("meterStatus"));
    meterStatus_->setWordWrap(true);
    grid->addWidget(meterStatus_, 2, 0, 1, 3);
    grid->setColumnStretch(1, 1);

    // The buttons exist before FillRates runs, because FillRates enables or disables OK.
    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(notesLabel_);
    layout->addWidget(levels);
    layout->addWidget(buttons_);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Filling the device combos can add notes about missing devices, so it runs before the notes
    // label is set.
    FillDevices(outputCombo_, WaveDirection::Output, current.output);
    FillDevices(inputCombo_, WaveDirection::Input, current.input);
    notesLabel_->setText(notes_);
    notesLabel_->setVisible(!notes_.isEmpty());
    const int wantedRate = current.sampleRate;
    // FillRates reads the current item's data as the previous rate, so this placeholder lets the
    // stored rate be selected when it is still offered; the fill then clears the placeholder.
    rateCombo_->addItem(QString(), wantedRate);  // the first fill keeps it when it fits
    FillRates();

    // Changing the output only narrows the rates, while changing the input also restarts the
    // meters, because they listen on the input.
    connect(outputCombo_, &QComboBox::currentIndexChanged, this, [this] { FillRates(); });
    connect(inputCombo_, &QComboBox::currentIndexChanged, this, [this] {
        FillRates();
        RestartMeters();
    });
    // FillRates fills the combo with its signals blocked, so this connection fires only when the
    // user picks a rate.
    connect(rateCombo_, &QComboBox::currentIndexChanged, this, [this] { RestartMeters(); });

    timer_ = new QTimer(this);
    timer_->setInterval(kMeterInterval);
    connect(timer_, &QTimer::timeout, this, [this] { ShowMeters(); });
    // The meters are started before the timer begins polling them.
    RestartMeters();
    timer_->start();
    outputCombo_->setFocus();
}

SoundCardDialog::~SoundCardDialog() {
    // The monitor is also stopped here for a dialog destroyed without passing through done.
    monitor_.Stop();
}

void SoundCardDialog::done(int result) {
    // The timer stops first, so no poll reads the monitor after it has stopped.
    timer_->stop();
    monitor_.Stop();
    QDialog::done(result);
}

void SoundCardDialog::FillDevices(QComboBox* combo, WaveDirection direction,
                                  const SoundDeviceId& current) {
    // An empty id looks up the host's default device, whose name goes into the Default item.
    const SoundDevice* host = FindDevice(devices_, direction, SoundDeviceId{});
    combo->addItem(host != nullptr ? QStringLiteral("Default (%1)").arg(Label(host->id))
                                   : QStringLiteral("Default"),
                   kDefaultItem);
    // Row 0 is the Default item, which stays selected for a default current device.
    int selected = 0;
    for (std::size_t i = 0; i < devices_.size(); ++i) {
        // Only devices serving this direction are listed, so item data is an index into devices_
        // and not a combo row.
        if (!devices_[i].Serves(direction)) {
            continue;
        }
        combo->addItem(Label(devices_[i].id), static_cast<int>(i));
        if (!current.IsDefault() && devices_[i].id == current) {
            selected = combo->count() - 1;
        }
    }
    // A remembered device that is no longer present is kept as a selected extra item; for example,
    // a missing input is shown as its name with "(not available)", and a note is added.
    if (!current.IsDefault() && selected == 0) {
        // Kept, so that OK does not forget it: Start uses the default until it is back.
        gone_[direction == WaveDirection::Output ? 0 : 1] = current;
        combo->addItem(QStringLiteral("%1 (not available)").arg(Label(current)), kGoneItem);
        selected = combo->count() - 1;
        // When both sides are missing, the two notes are separated by a line break.
        notes_ += (notes_.isEmpty() ? QString() : QStringLiteral("\n")) +
                  QStringLiteral(
                      "The chosen %1 device \"%2\" is not available; Start uses the "
                      "default %1 device until it is back.")
                      .arg(QLatin1String(DirectionWord(direction)), Label(current));
    }
    combo->setCurrentIndex(selected);
}

SoundDeviceId SoundCardDialog::ChosenDevice(const QComboBox* combo) const {
    const int index = combo->currentData().toInt();
    if (index == kDefaultItem) {
        return {};
    }
    if (index == kGoneItem) {
        // Slot 0 holds the output device and slot 1 the input, chosen by which combo is asked.
        return gone_[combo == outputCombo_ ? 0 : 1];
    }
    // Any other data is the index into devices_ that FillDevices stored.
    return devices_[static_cast<std::size_t>(index)].id;
}

void SoundCardDialog::FillRates() {
    // The previous rate is read before the combo is cleared; on the first call it is the
    // placeholder's stored rate.
    const int previous = rateCombo_->currentData().toInt();
    std::vector<int> rates(OFFERED_SAMPLE_RATES.begin(), OFFERED_SAMPLE_RATES.end());
    const auto keepTaken = [&rates, this](WaveDirection direction, const QComboBox* combo) {
        const SoundDevice* device = FindDevice(devices_, direction, ChosenDevice(combo));
        if (device != nullptr) {  // a device the host cannot tell about limits nothing
            // Both directions narrow the same list, so only rates that both devices take remain.
            std::erase_if(rates, [&](int rate) { return !device->Takes(direction, rate); });
        }
    };
    keepTaken(WaveDirection::Output, outputCombo_);
    keepTaken(WaveDirection::Input, inputCombo_);

    // Blocking signals keeps each index change during the refill from restarting the meters;
    // whether to restart is decided once at the end.
    const QSignalBlocker quiet(rateCombo_);
    rateCombo_->clear();
    for (const int rate : rates) {
        rateCombo_->addItem(QStringLiteral("%1 %2").arg(rate).arg(UnitName(Unit::Hertz)), rate);
    }
    int index = rateCombo_->findData(previous);
    if (index < 0) {
        index = rateCombo_->findData(STANDARD_SAMPLE_RATE);
    }
    // The selection falls back in order: the previous rate, then the standard rate, then the first
    // row, and -1 when no rate is left. For example, if the previous 192000 Hz is gone but the
    // standard rate remains, the standard rate is selected.
    rateCombo_->setCurrentIndex(std::max(index, rates.empty() ? -1 : 0));
    // With no shared rate the combo has no current item, so Choice would read a rate of 0;
    // disabling OK keeps that from being accepted.
    buttons_->button(QDialogButtonBox::Ok)->setEnabled(!rates.empty());
    rateCombo_->setEnabled(!rates.empty());
    if (rates.empty()) {
        SetMeterStatus(QStringLiteral("These two devices share no sample rate."));
    }
    // The meters restart only when the selected rate actually changed; an input change restarts
    // them anyway through its own connection.
    if (rateCombo_->currentData().toInt() != previous) {
        RestartMeters();
    }
}

StreamChoice SoundCardDialog::Choice() const {
    StreamChoice choice;
    choice.output = ChosenDevice(outputCombo_);
    choice.input = ChosenDevice(inputCombo_);
    choice.sampleRate = rateCombo_->currentData().toInt();
    choice.outputLevelDb = levelSpin_->value();
    return choice;
}

void SoundCardDialog::SetMeterStatus(const QString& text) {
    meterStatus_->setText(text);
}

void SoundCardDialog::RestartMeters() {
    // The old stream is stopped before the displays are cleared, so nothing from it is shown after
    // the restart.
    monitor_.Stop();
    for (int side = 0; side < 2; ++side) {
        meters_[side]->Clear();
        meterTexts_[side]->clear();
    }
    // The silence timeout is counted from this restart.
    blocksShown_ = 0;
    lastBlock_ = std::chrono::steady_clock::now();
    // While a measurement runs, the monitor is never opened, and only the status explains why.
    if (measuring_) {
        SetMeterStatus(QStringLiteral(
            "The measurement is running: the level meters are off until it is stopped."));
        return;
    }
    const int rate = rateCombo_->currentData().toInt();
    // With no usable rate, the meters stay off and FillRates' status is left in place.
    if (rate <= 0) {
        return;
    }
    // Any result other than WAVE_OK is reported together with the input's shown name and the rate.
    if (monitor_.Start(ChosenDevice(inputCombo_), rate) != WAVE_OK) {
        SetMeterStatus(QStringLiteral("The input \"%1\" could not be opened at %2 Hz.")
                           .arg(inputCombo_->currentText())
                           .arg(rate));
        return;
    }
    SetMeterStatus(QString());
}

void SoundCardDialog::ShowMeters() {
    // With no running monitor, nothing changes, including the status set by RestartMeters.
    if (!monitor_.Running()) {
        return;
    }
    const InputLevelMonitor::Reading reading = monitor_.Latest();
    const auto now = std::chrono::steady_clock::now();
    // An unchanged block count means no new block since the last tick; the status changes only
    // once kSilentInput has passed since the last block.
    if (reading.blocks == blocksShown_) {
        if (now - lastBlock_ > kSilentInput) {
            SetMeterStatus(QStringLiteral("No sound arrives from the input."));
        }
        return;
    }
    // The count and time of this block are recorded, so the next tick can tell whether newer
    // blocks arrived.
    blocksShown_ = reading.blocks;
    lastBlock_ = now;
    SetMeterStatus(QString());
    const LevelDbfs sides[2] = {reading.levels.left, reading.levels.right};
    for (int side = 0; side < 2; ++side) {
        meters_[side]->SetLevels(sides[side].peakDbfs, sides[side].rmsDbfs);
        meterTexts_[side]->setText(QStringLiteral("peak %1, RMS %2")
                                       .arg(Dbfs(sides[side].peakDbfs), Dbfs(sides[side].rmsDbfs)));
    }
}
