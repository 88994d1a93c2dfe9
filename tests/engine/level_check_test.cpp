// Whether the inputs carry a usable signal: clipped, near full scale, too low, or fine.
#include <QTest>
#include <cmath>

#include "engine/level_check.h"
#include "engine/measure_mode.h"

// Registers LevelState so it can be a data column and be read back by QFETCH.
Q_DECLARE_METATYPE(LevelState)

namespace {

// A level `db` below full scale, as a ratio to full scale.
double Below(double db) {
    // For example, Below(6) is about 0.501 and Below(20) is 0.1.
    return std::pow(10.0, -db / 20.0);
}

}  // namespace

class LevelCheckTest : public QObject {
    Q_OBJECT

  private slots:
    void JudgesTheInputLevels_data();
    void JudgesTheInputLevels();
};

// Each row gives a mode, the peak, clip flag and weaker-tone amplitude of each input, and the
// states expected for drive and sense.
void LevelCheckTest::JudgesTheInputLevels_data() {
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
    // Drive is both clipped and 70 dB low on its tone; the expected state is Clipped, so clipping
    // is judged before a weak tone.
    QTest::newRow("clipped wins over too low") << measure << 1.0 << true << Below(70) << Below(6)
                                               << false << Below(12) << LevelState::Clipped << ok;
    // This row and the next put the near-full boundary somewhere between 0.9 and 1.1 dB of
    // headroom below full scale.
    QTest::newRow("headroom 0.9 dB") << measure << Below(0.9) << false << Below(7) << Below(6)
                                     << false << Below(12) << LevelState::NearFull << ok;
    QTest::newRow("headroom 1.1 dB")
        << measure << Below(1.1) << false << Below(7) << Below(6) << false << Below(12) << ok << ok;
    // This row and the next put the too-low boundary for a tone somewhere between 59 and 61 dB
    // below full scale.
    QTest::newRow("sense tone 61 dB down") << measure << Below(3) << false << Below(9) << Below(55)
                                           << false << Below(61) << ok << LevelState::TooLow;
    QTest::newRow("sense tone 59 dB down")
        << measure << Below(3) << false << Below(9) << Below(55) << false << Below(59) << ok << ok;
    // With everything at zero, both inputs come out TooLow in a measuring mode.
    QTest::newRow("silent drive") << measure << 0.0 << false << 0.0 << 0.0 << false << 0.0
                                  << LevelState::TooLow << LevelState::TooLow;
    // With open leads a silent sense input is Ok, but the drive input is still judged, as the next
    // row shows with a tone 65 dB down.
    QTest::newRow("open leads: silent sense expected")
        << int(MODE_CAL_OPEN) << Below(3) << false << Below(9) << 0.0 << false << 0.0 << ok << ok;
    QTest::newRow("open leads: drive still judged")
        << int(MODE_CAL_OPEN) << Below(3) << false << Below(65) << 0.0 << false << 0.0
        << LevelState::TooLow << ok;
    // With shorted leads the sense input is still judged: a tone 75 dB down gives TooLow.
    QTest::newRow("shorted leads: sense judged")
        << int(MODE_CAL_SHORT) << Below(3) << false << Below(9) << Below(70) << false << Below(75)
        << ok << LevelState::TooLow;
}

void LevelCheckTest::JudgesTheInputLevels() {
    QFETCH(int, mode);
    QFETCH(double, drivePeak);
    QFETCH(bool, driveClipped);
    QFETCH(double, driveTone);
    QFETCH(double, sensePeak);
    QFETCH(bool, senseClipped);
    QFETCH(double, senseTone);
    QFETCH(LevelState, drive);
    QFETCH(LevelState, sense);
    // The reading is built by hand; it is marked valid so that JudgeLevels looks at its levels.
    VectorReading r;
    r.valid = true;
    r.mode = mode;
    // The middle field is set to half the peak in every row, so only the peak, the clip flag and
    // the tones vary.
    r.drive = {drivePeak, drivePeak / 2.0, driveClipped};
    r.sense = {sensePeak, sensePeak / 2.0, senseClipped};
    // The other tone is strong: the weaker one decides.
    r.tones[0].driveAmplitude = Below(6);
    r.tones[0].senseAmplitude = Below(6);
    // The second tone carries the row's amplitudes, because the first tone is fixed at 6 dB below
    // full scale.
    r.tones[1].driveAmplitude = driveTone;
    r.tones[1].senseAmplitude = senseTone;
    const LevelJudgement j = JudgeLevels(r);
    QCOMPARE(j.drive, drive);
    QCOMPARE(j.sense, sense);
}

QTEST_APPLESS_MAIN(LevelCheckTest)
#include "level_check_test.moc"
