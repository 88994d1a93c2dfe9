#pragma once

#include <QGroupBox>

#include "engine/vector_reading.h"

class QLabel;
class QLineEdit;
class QPushButton;

// Open, short and load, each not learnt / settling / settled, and the load step: the known
// resistor's value and the buttons that learn and forget its correction.
class CalibrationPanel : public QGroupBox {
    Q_OBJECT

  public:
    explicit CalibrationPanel(QWidget* parent = nullptr);

    // Shows where each step stands. UI thread.
    void ShowStates(CalibrationState open, CalibrationState shortCircuit, CalibrationState load);
    // Which of the load step's buttons may be pressed. UI thread.
    void EnableLoadStep(bool learn, bool forget);

    // Shows a known resistor of `ohms`. UI thread.
    void SetLoadOhms(double ohms);
    // The typed known resistor, written back as the panel shows values; false, with the field
    // marked, when it is not a resistance above 0 and up to 2 Mohm. UI thread.
    bool TakeLoadOhms(double& ohms);

    // Shows the tolerances of R serial and of the known resistor, in percent. UI thread.
    void SetTolerances(double seriesPercent, double loadPercent);
    // The typed tolerances, in percent; false, with the field marked, when one is not a number
    // from 0 to 50. UI thread.
    bool TakeTolerances(double& seriesPercent, double& loadPercent);

  signals:
    // The user asked to learn the load, or to forget it. UI thread.
    void learnLoadClicked();
    void forgetLoadClicked();
    // The user finished typing a usable known resistor. UI thread.
    void loadOhmsChanged(double ohms);
    // The user finished typing usable tolerances. UI thread.
    void tolerancesChanged(double seriesPercent, double loadPercent);

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void MarkLoadField(bool usable);

    QLabel* states_[3] = {};
    QLineEdit* loadOhms_ = nullptr;
    QLineEdit* seriesTolerance_ = nullptr;
    QLineEdit* loadTolerance_ = nullptr;
    QPushButton* learn_ = nullptr;
    QPushButton* forget_ = nullptr;
    bool loadUsable_ = true;
};
