// The whole user flow on the modelled sound card: calibrate with open and shorted leads,
// connect a component, read it by both methods, stop.
#include <QTest>
#include <cmath>

#include "engine/measurement_state.h"
#include "tests/ui/screenshot.h"
#include "tests/ui/scripted_bench.h"
#include "tests/ui/ui_fixture.h"

// Registers DeviceUnderTest as a metatype so that QTest::addColumn and QFETCH can carry it as a
// data column.
Q_DECLARE_METATYPE(DeviceUnderTest)

namespace {

// Blocks per stage: each calibration settles to 0.1 % well within its stage.
constexpr int kOpenBlocks = 30;
constexpr int kShortBlocks = 40;
// Measuring blocks are counted per method: the loop below runs 20 blocks for each of the two
// methods, so the device sees 40 blocks in all.
constexpr int kMeasureBlocks = 20;

double FieldValue(const DialogFixture& f, const char* id) {
    return f.Edit(id)->text().toDouble();
}

// This is a relative bound: for a truth of 10 mH at 2 percent it allows 0.2, so shown values from
// 9.8 to 10.2 pass. With a truth of 0 only an exact 0 passes, which is why the checks below skip
// zero truths.
bool Within(double shown, double truth, double percent) {
    return std::fabs(shown - truth) <= percent / 100.0 * std::fabs(truth);
}

}  // namespace

class MeasurementFlowTest : public QObject {
    Q_OBJECT

  private slots:
    void ReadsTheComponentByBothMethods_data();
    void ReadsTheComponentByBothMethods();
};

void MeasurementFlowTest::ReadsTheComponentByBothMethods_data() {
    QTest::addColumn<DeviceUnderTest>("device");
    QTest::addColumn<double>("resistance");   // ohm; 0: not resolvable beside the reactance
    QTest::addColumn<double>("inductance");   // mH
    QTest::addColumn<double>("capacitance");  // uF
    QTest::addColumn<QString>("screenshot");
    // A zero expected value switches its check off, so the coil row checks R and L and the
    // capacitor row checks only C. An empty screenshot name skips both screenshots.
    QTest::newRow("R 5 ohm + L 10 mH")
        << DeviceUnderTest::SeriesRL(5.0, 10e-3) << 5.0 << 10.0 << 0.0 << "main-dialog-measuring";
    QTest::newRow("R 2 ohm + C 10 uF")
        << DeviceUnderTest::SeriesRC(2.0, 10e-6) << 0.0 << 0.0 << 10.0 << QString();
}

void MeasurementFlowTest::ReadsTheComponentByBothMethods() {
    QFETCH(DeviceUnderTest, device);
    QFETCH(double, resistance);
    QFETCH(double, inductance);
    QFETCH(double, capacitance);
    QFETCH(QString, screenshot);
    DialogFixture f;
    QVERIFY(f.ShowActive());
    // The idle picture is taken only for rows that name a screenshot, so the idle and measuring
    // pictures come from the same run.
    if (!screenshot.isEmpty()) {
        QVERIFY(SaveScreenshots(*f.dialog, QStringLiteral("main-dialog-idle")));
    }
    VirtualSoundCard card(100.0, 44100);
    ScriptedBench bench(f.wave, card);

    // The leads are set before the mode is clicked, so every block of the stage sees them.
    card.SetDevice(DeviceUnderTest::Open());
    f.Button("IDC_CAL_OPEN")->click();
    f.Button("IDC_START")->click();
    QVERIFY(!f.Button("IDC_START")->isEnabled());
    QVERIFY(f.Button("IDC_STOP")->isEnabled());
    QVERIFY(bench.Run(kOpenBlocks));

    // The run is still going: switching the leads and the mode moves to the short stage without a
    // new Start.
    card.SetDevice(DeviceUnderTest::Short());
    f.Button("IDC_CAL_SHORT")->click();
    QVERIFY(bench.Run(kShortBlocks));

    card.SetDevice(device);
    struct Method {
        const char* button;
        const char* name;
    };
    // Both methods are measured in turn within the same run, and the fields are read after each
    // method's blocks.
    for (const Method m :
         {Method{"IDC_MEASURE_1", "method 1"}, Method{"IDC_MEASURE_2", "method 2"}}) {
        f.Button(m.button)->click();
        QVERIFY(bench.Run(kMeasureBlocks));
        const double r = FieldValue(f, "IDC_RESIST");
        const double l = FieldValue(f, "IDC_INDUCT");
        const double c = FieldValue(f, "IDC_CAPACIT");
        if (resistance > 0.0) {
            // Resistance is allowed 3 percent, while inductance and capacitance are allowed 2.
            QVERIFY2(Within(r, resistance, 3.0),
                     qPrintable(QStringLiteral("%1 R %2").arg(m.name).arg(r)));
        }
        if (inductance > 0.0) {
            QVERIFY2(Within(l, inductance, 2.0),
                     qPrintable(QStringLiteral("%1 L %2").arg(m.name).arg(l)));
        }
        if (capacitance > 0.0) {
            QVERIFY2(Within(c, capacitance, 2.0),
                     qPrintable(QStringLiteral("%1 C %2").arg(m.name).arg(c)));
        }
        QCOMPARE(f.Edit("IDC_ERR")->text(), QStringLiteral("999999"));
    }
    // The second method tells a coil from a capacitor.
    QCOMPARE(FieldValue(f, inductance > 0.0 ? "IDC_CAPACIT" : "IDC_INDUCT"), 0.0);
    if (!screenshot.isEmpty()) {
        QVERIFY(SaveScreenshots(*f.dialog, screenshot));
    }

    const QString shown = f.Edit("IDC_RESIST")->text();
    f.Button("IDC_STOP")->click();
    QVERIFY(f.Button("IDC_START")->isEnabled());
    QVERIFY(!f.Button("IDC_STOP")->isEnabled());
    QVERIFY(!bench.Run(1));                         // nothing plays after Stop
    QCOMPARE(f.Edit("IDC_RESIST")->text(), shown);  // the last results stay
    // No message box may have opened during the whole flow. Take also empties the list.
    QCOMPARE(f.messages.Take().size(), 0);
}

QTEST_MAIN(MeasurementFlowTest)
#include "measurement_flow_test.moc"
