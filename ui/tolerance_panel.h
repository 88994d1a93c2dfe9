#pragma once

#include <QGroupBox>

#include "engine/part_reading.h"
#include "engine/tolerance_check.h"

class QComboBox;
class QLabel;
class QLineEdit;

// What the tolerance check compares with.
struct ToleranceSetting {
    double nominal = 0.0;  // SI units of `nominalKind`; 0: none entered
    Quantity nominalKind = Quantity::Capacitance;
    double tolerancePercent = 5.0;
    int tone = 0;  // 0: first tone, 1: second
};

// The tolerance check: a nominal value (typed as "10u", "4.7 kΩ", "100 nF"), a tolerance of
// 1/2/5/10/20 % or any typed, the tone it applies at, and the verdict: PASS or FAIL in colour
// with the deviation in percent.
class TolerancePanel : public QGroupBox {
    Q_OBJECT

  public:
    explicit TolerancePanel(QWidget* parent = nullptr);

    // Shows a stored setting. UI thread.
    void SetSetting(const ToleranceSetting& setting);
    // The setting as the fields give it now. UI thread.
    const ToleranceSetting& Setting() const { return setting_; }
    // False while the nominal field holds something that is not a value. UI thread.
    bool NominalUsable() const { return nominalUsable_; }

    // The quantity a nominal typed without a unit is taken as (the part's main quantity at the
    // chosen tone). UI thread.
    void SetPartKind(Quantity kind) { partKind_ = kind; }
    // Names the tones ("100 Hz"). UI thread.
    void SetToneNames(const QString& first, const QString& second);

    // Shows a verdict on a part of `partKind` (none: an empty verdict, or a dash while a nominal
    // waits for a reading). UI thread.
    void ShowVerdict(const ToleranceResult& result, Quantity partKind);
    // The verdict as one line ("PASS +0.12 % (nominal 10 mH ± 5 %)"); empty without one.
    // UI thread.
    QString VerdictText() const;

  signals:
    // The nominal, the tolerance or the tone changed. UI thread.
    void settingChanged();

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void OnNominalEdited();
    void OnToleranceEdited();
    void ApplyColours();

    QLineEdit* nominal_ = nullptr;
    QComboBox* tolerance_ = nullptr;
    QComboBox* tone_ = nullptr;
    QLabel* verdict_ = nullptr;
    QLabel* deviation_ = nullptr;
    ToleranceSetting setting_;
    bool nominalUsable_ = true;
    Quantity partKind_ = Quantity::Capacitance;
    Verdict shown_ = Verdict::None;
};
