#pragma once

#include <QGroupBox>
#include <QString>
#include <map>

#include "engine/speaker_fit.h"

class QLabel;

// The loudspeaker's parameters from the sweep: Re, fs, Qms, Qes, Qts and Le from the free-air
// fit, and with the added-mass sweep and the cone's diameter also Mms, Cms, BL and Vas.
class SpeakerPanel : public QGroupBox {
    Q_OBJECT

  public:
    explicit SpeakerPanel(QWidget* parent = nullptr);

    // Fits `points` (free air) and, when `massPoints` is not null, those with `addedMass` (kg)
    // on a cone of `diameter` (m); shows the values or why there are none. UI thread.
    void Fit(const std::vector<SweepPoint>& points, const std::vector<SweepPoint>* massPoints,
             double addedMass, double diameter);
    // Blanks every value. UI thread.
    void Clear();

    // The text shown for a parameter ("Re", "fs", ..., "Vas"); for tests. UI thread.
    QString Value(const QString& name) const;
    // The note under the values: why a fit failed, or empty. UI thread.
    QString Note() const;

  private:
    std::map<QString, QLabel*> values_;
    QLabel* note_ = nullptr;
};
