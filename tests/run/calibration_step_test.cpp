// Which calibration step the user is at, from what the run publishes.
#include <QTest>

#include "engine/measure_mode.h"
#include "run/calibration_step.h"

// Checks JudgeStep against a table of cases, each giving the published run facts and the step the
// user should be shown next. TellsTheNextStep_data declares one column per StepFacts field plus
// the expected NextStep and adds one named row per case. TellsTheNextStep then runs once per row,
// copies the fetched values into a StepFacts and compares the verdict. The two metatype
// declarations let the enums be stored in QTest columns.
Q_DECLARE_METATYPE(NextStep)
Q_DECLARE_METATYPE(CalibrationState)

class CalibrationStepTest : public QObject {
    Q_OBJECT

  private slots:
    void TellsTheNextStep_data();
    void TellsTheNextStep();
};

void CalibrationStepTest::TellsTheNextStep_data() {
    QTest::addColumn<bool>("running");
    QTest::addColumn<int>("mode");
    QTest::addColumn<CalibrationState>("open");
    QTest::addColumn<CalibrationState>("shortCircuit");
    QTest::addColumn<CalibrationState>("load");
    QTest::addColumn<bool>("learningLoad");
    QTest::addColumn<bool>("awaitingDevice");
    QTest::addColumn<NextStep>("step");
    // Short aliases keep each row readable; every row gives the open, short and load states in
    // that order.
    const auto none = CalibrationState::NotLearnt;
    const auto settling = CalibrationState::Settling;
    const auto settled = CalibrationState::Settled;
    // Not running yields PressStart even though every calibration is settled and a measure mode is
    // selected.
    QTest::newRow("stopped, even when calibrated")
        << false << int(MODE_MEASURE_2) << settled << settled << settled << false << false
        << NextStep::PressStart;
    QTest::newRow("open: first block") << true << int(MODE_CAL_OPEN) << none << none << none
                                       << false << false << NextStep::LearningOpen;
    QTest::newRow("open settling") << true << int(MODE_CAL_OPEN) << settling << none << none
                                   << false << false << NextStep::LearningOpen;
    QTest::newRow("open settled: short next") << true << int(MODE_CAL_OPEN) << settled << none
                                              << none << false << false << NextStep::ShortAfterOpen;
    // Returning to open calibration once both open and short are settled still points past them,
    // to LoadOrDevice.
    QTest::newRow("open redone after short") << true << int(MODE_CAL_OPEN) << settled << settled
                                             << none << false << false << NextStep::LoadOrDevice;
    QTest::newRow("short settling") << true << int(MODE_CAL_SHORT) << settled << settling << none
                                    << false << false << NextStep::LearningShort;
    QTest::newRow("short settled: device or load")
        << true << int(MODE_CAL_SHORT) << settled << settled << none << false << false
        << NextStep::LoadOrDevice;
    // Short may be learnt before open: a settled short with no open asks for open.
    QTest::newRow("short first, then open") << true << int(MODE_CAL_SHORT) << none << settled
                                            << none << false << false << NextStep::OpenAfterShort;
    // Load learning is judged from the learningLoad flag while the mode is MODE_MEASURE_2, not
    // from a calibration mode.
    QTest::newRow("learning load") << true << int(MODE_MEASURE_2) << settled << settled << settling
                                   << true << false << NextStep::LearningLoad;
    QTest::newRow("load learnt: device next")
        << true << int(MODE_MEASURE_2) << settled << settled << settled << false << true
        << NextStep::DeviceAfterLoad;
    QTest::newRow("measuring with load")
        << true << int(MODE_MEASURE_1) << settled << settled << settled << false << false
        << NextStep::MeasuringWithLoad;
    QTest::newRow("measuring without load") << true << int(MODE_MEASURE_2) << settled << settled
                                            << none << false << false << NextStep::Measuring;
    // A settling calibration counts as missing during measurement, the same as one never learnt.
    QTest::newRow("measuring, open cut short") << true << int(MODE_MEASURE_2) << settling << settled
                                               << none << false << false << NextStep::OpenMissing;
    QTest::newRow("measuring, no short") << true << int(MODE_MEASURE_2) << settled << none << none
                                         << false << false << NextStep::ShortMissing;
}

void CalibrationStepTest::TellsTheNextStep() {
    QFETCH(bool, running);
    QFETCH(int, mode);
    QFETCH(CalibrationState, open);
    QFETCH(CalibrationState, shortCircuit);
    QFETCH(CalibrationState, load);
    QFETCH(bool, learningLoad);
    QFETCH(bool, awaitingDevice);
    QFETCH(NextStep, step);
    // Only the fields listed in the columns are set; any other StepFacts field keeps its default.
    StepFacts f;
    f.running = running;
    f.mode = mode;
    f.open = open;
    f.shortCircuit = shortCircuit;
    f.load = load;
    f.learningLoad = learningLoad;
    f.awaitingDevice = awaitingDevice;
    QCOMPARE(JudgeStep(f), step);
}

// Supplies main without creating a QApplication, so JudgeStep runs with no Qt event loop.
QTEST_APPLESS_MAIN(CalibrationStepTest)
#include "calibration_step_test.moc"
