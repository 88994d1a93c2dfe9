// The readout's judgements: which calibration step the user is at, whether the inputs carry a
// usable signal, and whether a part is within its tolerance.
#include <QTest>
#include <cmath>

#include "engine/measure_mode.h"
#include "ui/calibration_hint.h"
#include "ui/level_check.h"
#include "ui/tolerance_check.h"
#include "ui/window_placement.h"

Q_DECLARE_METATYPE(NextStep)
Q_DECLARE_METATYPE(LevelState)
Q_DECLARE_METATYPE(Verdict)
Q_DECLARE_METATYPE(Quantity)
Q_DECLARE_METATYPE(CalibrationState)

namespace {

// A level `db` below full scale, as a ratio to full scale.
double Below(double db) {
    return std::pow(10.0, -db / 20.0);
}

}  // namespace

class ReadoutRulesTest : public QObject {
    Q_OBJECT

  private slots:
    void TellsTheNextStep_data();
    void TellsTheNextStep();
    void EveryStepHasAHint();
    void JudgesTheInputLevels_data();
    void JudgesTheInputLevels();
    void ChecksTheTolerance_data();
    void ChecksTheTolerance();
    void PlacesTheReadoutBesideTheDialog_data();
    void PlacesTheReadoutBesideTheDialog();
};

void ReadoutRulesTest::TellsTheNextStep_data() {
    QTest::addColumn<bool>("running");
    QTest::addColumn<int>("mode");
    QTest::addColumn<CalibrationState>("open");
    QTest::addColumn<CalibrationState>("shortCircuit");
    QTest::addColumn<CalibrationState>("load");
    QTest::addColumn<bool>("learningLoad");
    QTest::addColumn<bool>("awaitingDevice");
    QTest::addColumn<NextStep>("step");
    const auto none = CalibrationState::NotLearnt;
    const auto settling = CalibrationState::Settling;
    const auto settled = CalibrationState::Settled;
    QTest::newRow("stopped, even when calibrated")
        << false << int(MODE_MEASURE_2) << settled << settled << settled << false << false
        << NextStep::PressStart;
    QTest::newRow("open: first block") << true << int(MODE_CAL_OPEN) << none << none << none
                                       << false << false << NextStep::LearningOpen;
    QTest::newRow("open settling") << true << int(MODE_CAL_OPEN) << settling << none << none
                                   << false << false << NextStep::LearningOpen;
    QTest::newRow("open settled: short next") << true << int(MODE_CAL_OPEN) << settled << none
                                              << none << false << false << NextStep::ShortAfterOpen;
    QTest::newRow("open redone after short") << true << int(MODE_CAL_OPEN) << settled << settled
                                             << none << false << false << NextStep::LoadOrDevice;
    QTest::newRow("short settling") << true << int(MODE_CAL_SHORT) << settled << settling << none
                                    << false << false << NextStep::LearningShort;
    QTest::newRow("short settled: device or load")
        << true << int(MODE_CAL_SHORT) << settled << settled << none << false << false
        << NextStep::LoadOrDevice;
    QTest::newRow("short first, then open") << true << int(MODE_CAL_SHORT) << none << settled
                                            << none << false << false << NextStep::OpenAfterShort;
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
    QTest::newRow("measuring, open cut short") << true << int(MODE_MEASURE_2) << settling << settled
                                               << none << false << false << NextStep::OpenMissing;
    QTest::newRow("measuring, no short") << true << int(MODE_MEASURE_2) << settled << none << none
                                         << false << false << NextStep::ShortMissing;
}

void ReadoutRulesTest::TellsTheNextStep() {
    QFETCH(bool, running);
    QFETCH(int, mode);
    QFETCH(CalibrationState, open);
    QFETCH(CalibrationState, shortCircuit);
    QFETCH(CalibrationState, load);
    QFETCH(bool, learningLoad);
    QFETCH(bool, awaitingDevice);
    QFETCH(NextStep, step);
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

void ReadoutRulesTest::EveryStepHasAHint() {
    QStringList hints;
    for (int s = static_cast<int>(NextStep::PressStart);
         s <= static_cast<int>(NextStep::ShortMissing); ++s) {
        const QString hint = QString::fromUtf8(StepHint(static_cast<NextStep>(s)));
        QVERIFY2(!hint.isEmpty(), qPrintable(QString::number(s)));
        QVERIFY2(!hints.contains(hint), qPrintable(hint));
        hints << hint;
    }
}

void ReadoutRulesTest::JudgesTheInputLevels_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<double>("drivePeak");
    QTest::addColumn<bool>("driveClipped");
    QTest::addColumn<double>("driveTone");  // weaker tone, full scale = 1
    QTest::addColumn<double>("sensePeak");
    QTest::addColumn<bool>("senseClipped");
    QTest::addColumn<double>("senseTone");
    QTest::addColumn<LevelState>("drive");
    QTest::addColumn<LevelState>("sense");
    const int measure = MODE_MEASURE_2;
    const auto ok = LevelState::Ok;
    QTest::newRow("good levels") << measure << Below(3) << false << Below(9) << Below(6) << false
                                 << Below(12) << ok << ok;
    QTest::newRow("sense clipped") << measure << Below(3) << false << Below(9) << 1.0 << true
                                   << Below(6) << ok << LevelState::Clipped;
    QTest::newRow("clipped wins over too low") << measure << 1.0 << true << Below(70) << Below(6)
                                               << false << Below(12) << LevelState::Clipped << ok;
    QTest::newRow("headroom 0.9 dB") << measure << Below(0.9) << false << Below(7) << Below(6)
                                     << false << Below(12) << LevelState::NearFull << ok;
    QTest::newRow("headroom 1.1 dB")
        << measure << Below(1.1) << false << Below(7) << Below(6) << false << Below(12) << ok << ok;
    QTest::newRow("sense tone 61 dB down") << measure << Below(3) << false << Below(9) << Below(55)
                                           << false << Below(61) << ok << LevelState::TooLow;
    QTest::newRow("sense tone 59 dB down")
        << measure << Below(3) << false << Below(9) << Below(55) << false << Below(59) << ok << ok;
    QTest::newRow("silent drive") << measure << 0.0 << false << 0.0 << 0.0 << false << 0.0
                                  << LevelState::TooLow << LevelState::TooLow;
    QTest::newRow("open leads: silent sense expected")
        << int(MODE_CAL_OPEN) << Below(3) << false << Below(9) << 0.0 << false << 0.0 << ok << ok;
    QTest::newRow("open leads: drive still judged")
        << int(MODE_CAL_OPEN) << Below(3) << false << Below(65) << 0.0 << false << 0.0
        << LevelState::TooLow << ok;
    QTest::newRow("shorted leads: sense judged")
        << int(MODE_CAL_SHORT) << Below(3) << false << Below(9) << Below(70) << false << Below(75)
        << ok << LevelState::TooLow;
}

void ReadoutRulesTest::JudgesTheInputLevels() {
    QFETCH(int, mode);
    QFETCH(double, drivePeak);
    QFETCH(bool, driveClipped);
    QFETCH(double, driveTone);
    QFETCH(double, sensePeak);
    QFETCH(bool, senseClipped);
    QFETCH(double, senseTone);
    QFETCH(LevelState, drive);
    QFETCH(LevelState, sense);
    VectorReading r;
    r.valid = true;
    r.mode = mode;
    r.drive = {drivePeak, drivePeak / 2.0, driveClipped};
    r.sense = {sensePeak, sensePeak / 2.0, senseClipped};
    // The other tone is strong: the weaker one decides.
    r.tones[0].driveAmplitude = Below(6);
    r.tones[0].senseAmplitude = Below(6);
    r.tones[1].driveAmplitude = driveTone;
    r.tones[1].senseAmplitude = senseTone;
    const LevelJudgement j = JudgeLevels(r);
    QCOMPARE(j.drive, drive);
    QCOMPARE(j.sense, sense);
}

void ReadoutRulesTest::ChecksTheTolerance_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<Quantity>("kind");
    QTest::addColumn<double>("nominal");
    QTest::addColumn<Quantity>("nominalKind");
    QTest::addColumn<double>("tolerance");
    QTest::addColumn<Verdict>("verdict");
    QTest::addColumn<double>("deviation");
    const auto c = Quantity::Capacitance;
    QTest::newRow("inside") << 10.3e-6 << c << 10e-6 << c << 5.0 << Verdict::Pass << 3.0;
    QTest::newRow("on the edge passes")
        << 10.5e-6 << c << 10e-6 << c << 5.0 << Verdict::Pass << 5.0;
    QTest::newRow("above") << 10.6e-6 << c << 10e-6 << c << 5.0 << Verdict::Fail << 6.0;
    QTest::newRow("below") << 8.9e-6 << c << 10e-6 << c << 10.0 << Verdict::Fail << -11.0;
    QTest::newRow("any tolerance") << 10.004e-6 << c << 10e-6 << c << 0.05 << Verdict::Pass << 0.04;
    QTest::newRow("reads as another kind")
        << 10e-3 << Quantity::Inductance << 10e-6 << c << 20.0 << Verdict::Fail << std::nan("");
    QTest::newRow("negative reading of a fixed kind")
        << -10e-6 << c << 10e-6 << c << 20.0 << Verdict::Fail << -200.0;
    QTest::newRow("no nominal") << 10e-6 << c << 0.0 << c << 5.0 << Verdict::None << 0.0;
    QTest::newRow("no tolerance") << 10e-6 << c << 10e-6 << c << 0.0 << Verdict::None << 0.0;
    QTest::newRow("no reading") << std::nan("") << c << 10e-6 << c << 5.0 << Verdict::None << 0.0;
}

void ReadoutRulesTest::ChecksTheTolerance() {
    QFETCH(double, value);
    QFETCH(Quantity, kind);
    QFETCH(double, nominal);
    QFETCH(Quantity, nominalKind);
    QFETCH(double, tolerance);
    QFETCH(Verdict, verdict);
    QFETCH(double, deviation);
    const ToleranceResult r = CheckTolerance(value, kind, nominal, nominalKind, tolerance);
    QCOMPARE(r.verdict, verdict);
    if (std::isnan(deviation)) {
        QVERIFY(std::isnan(r.deviationPercent));
    } else if (verdict != Verdict::None) {
        QVERIFY2(std::fabs(r.deviationPercent - deviation) < 1e-9,
                 qPrintable(QString::number(r.deviationPercent)));
    }
}

QTEST_APPLESS_MAIN(ReadoutRulesTest)
// The readout never covers the dialog where the screen has room beside it, and stays on screen.
void ReadoutRulesTest::PlacesTheReadoutBesideTheDialog_data() {
    QTest::addColumn<QRect>("owner");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("expected");
    const QSize readout(1100, 660);
    QTest::newRow("room on the right") << QRect(100, 100, 400, 500) << readout << QPoint(508, 100);
    QTest::newRow("room on the left only")
        << QRect(1400, 100, 400, 500) << readout << QPoint(292, 100);
    QTest::newRow("room below only") << QRect(700, 0, 600, 300) << readout << QPoint(700, 308);
    QTest::newRow("kept on screen vertically")
        << QRect(100, 600, 400, 400) << readout << QPoint(508, 420);
    QTest::newRow("no room anywhere: against the roomier edge")
        << QRect(500, 300, 900, 500) << readout << QPoint(820, 300);
}

void ReadoutRulesTest::PlacesTheReadoutBesideTheDialog() {
    QFETCH(QRect, owner);
    QFETCH(QSize, size);
    QFETCH(QPoint, expected);
    const QRect screen(0, 0, 1920, 1080);
    const QPoint placed = PlaceBeside(owner, size, screen);
    QCOMPARE(placed, expected);
    QVERIFY(screen.contains(QRect(placed, size)));
    if (placed != QPoint(820, 300)) {
        QVERIFY(!QRect(placed, size).intersects(owner));
    }
}

#include "readout_rules_test.moc"
