#pragma once

#include <QFrame>
#include <QString>

#include "engine/part_reading.h"

class QLabel;

// One tone's readings in large type: the main value and the secondary, each with its
// uncertainty, and |Z| and phase below; a title with the frequency and the model, and a status
// ("settling") where a reading is not shown.
class TonePanel : public QFrame {
    Q_OBJECT

  public:
    // `name` prefixes the labels' object names ("tone1"). UI thread.
    TonePanel(const QString& name, QWidget* parent = nullptr);

    // Shows a reading at `frequency` Hz. UI thread.
    void ShowReading(const PartReading& reading, double frequency);
    // Shows dashes, and `status` in place of the model (frequency 0: not known). UI thread.
    void ShowNothing(const QString& status, double frequency);
    // A remark beside the title ("held", "calibrating open"); empty for none. UI thread.
    void SetRemark(const QString& remark);
    // The expanded uncertainty's line under |Z| and its terms (shown while `showTerms`); empty
    // texts clear them. UI thread.
    void SetBudget(const QString& line, const QString& terms, bool showTerms);

    // The shown reading as one line of text: "100 Hz, series: Ls = 10.0123 ± 0.0034 mH, ...".
    // UI thread.
    QString Text() const;

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void ApplyFonts();
    void ShowFrequency(double frequency, const QString& model);

    QLabel* title_ = nullptr;
    QLabel* remark_ = nullptr;
    QLabel* mainSymbol_ = nullptr;
    QLabel* mainValue_ = nullptr;
    QLabel* mainUnit_ = nullptr;
    QLabel* mainUncertainty_ = nullptr;
    QLabel* secondarySymbol_ = nullptr;
    QLabel* secondaryValue_ = nullptr;
    QLabel* secondaryUnit_ = nullptr;
    QLabel* secondaryUncertainty_ = nullptr;
    QLabel* impedance_ = nullptr;
    QLabel* budget_ = nullptr;
    QLabel* terms_ = nullptr;
    QString text_;
};

// Text of a measured quantity: value with its unit, and "± u unit" (UTF-8 in QString). UI thread.
struct QuantityLabels {
    QString value;
    QString unit;         // prefix and unit, e.g. "mH"
    QString uncertainty;  // "± 0.0034 mH", empty when unknown
    QString joined;       // "10.0123 ± 0.0034 mH"
};
QuantityLabels LabelQuantity(const Measured& m, Quantity kind);
