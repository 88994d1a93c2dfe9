#pragma once

#include <QGroupBox>
#include <QString>
#include <QStringList>
#include <map>

#include "engine/speaker_fit.h"
#include "run/sweep_run.h"

class QComboBox;
class QDoubleSpinBox;
class QLabel;

// The loudspeaker's parameters from the sweep, each with its standard deviation: Re, fs, Qms,
// Qes, Qts and Le from the free-air fit, and with the added-mass sweep and the cone's diameter
// also Mms, Cms, BL and Vas. The user picks the voice coil's model (or auto) and may hold Re at
// an ohmmeter's reading; the note names the coil model kept, its values and the fit's grade.
class SpeakerPanel : public QGroupBox {
    Q_OBJECT

  public:
    explicit SpeakerPanel(QWidget* parent = nullptr);

    // Shows what the sweep's run computed: the free-air fit and the mechanical values when it
    // found them, else why not (`problem`, the run's error, once the free fit stands). UI thread.
    void Show(const SweepResults& results, const QString& problem);
    // Blanks every value. UI thread.
    void Clear();

    // The text shown for a parameter ("Re", "fs", ..., "Vas") and for its standard deviation
    // ("± 0.012"); for tests. UI thread.
    QString Value(const QString& name) const;
    QString Sigma(const QString& name) const;
    // The fit's options from the coil choice and the DC resistance field. UI thread.
    SpeakerFitOptions Options() const;
    // The fitted model at `count` frequencies from `low` to `high` (Hz), evenly on a log axis;
    // empty without a fit. UI thread.
    std::vector<SweepPoint> ModelCurve(double low, double high, int count) const;
    // The kept coil's name ("lr2"); empty without a fit. UI thread.
    QString CoilName() const;
    // Each value as "name value ± sigma unit", then the note: for an exported plot. Empty
    // without a fit. UI thread.
    QStringList Sheet() const;
    // The note under the values: why a fit failed, or empty. UI thread.
    QString Note() const;

  private:
    std::map<QString, QLabel*> values_;
    std::map<QString, QLabel*> sigmas_;
    QComboBox* coil_ = nullptr;
    QDoubleSpinBox* reDc_ = nullptr;
    QLabel* note_ = nullptr;
    bool fitted_ = false;
    SpeakerParameters parameters_;
};
