// Sorting parts against a nominal value: pass, fail, or no verdict.
#include <QTest>
#include <cmath>

#include "engine/tolerance_check.h"

// Q_DECLARE_METATYPE lets QTest hold the Verdict and Quantity enums in data columns and hand them
// back through QFETCH.
Q_DECLARE_METATYPE(Verdict)
Q_DECLARE_METATYPE(Quantity)

class ToleranceCheckTest : public QObject {
    Q_OBJECT

  private slots:
    void ChecksTheTolerance_data();
    void ChecksTheTolerance();
};

void ToleranceCheckTest::ChecksTheTolerance_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<Quantity>("kind");
    QTest::addColumn<double>("nominal");
    QTest::addColumn<Quantity>("nominalKind");
    QTest::addColumn<double>("tolerance");
    QTest::addColumn<Verdict>("verdict");
    QTest::addColumn<double>("deviation");
    const auto c = Quantity::Capacitance;
    // The deviation is the reading's distance from nominal as a percentage of nominal: (10.3 - 10)
    // / 10 x 100 = 3 %, inside the 5 % tolerance.
    QTest::newRow("inside") << 10.3e-6 << c << 10e-6 << c << 5.0 << Verdict::Pass << 3.0;
    QTest::newRow("on the edge passes")
        << 10.5e-6 << c << 10e-6 << c << 5.0 << Verdict::Pass << 5.0;
    QTest::newRow("above") << 10.6e-6 << c << 10e-6 << c << 5.0 << Verdict::Fail << 6.0;
    // (8.9 - 10) / 10 x 100 = -11 %, past the 10 % tolerance on the low side, so the sign carries
    // into the deviation.
    QTest::newRow("below") << 8.9e-6 << c << 10e-6 << c << 10.0 << Verdict::Fail << -11.0;
    QTest::newRow("any tolerance") << 10.004e-6 << c << 10e-6 << c << 0.05 << Verdict::Pass << 0.04;
    // A reading of another quantity than the nominal's has no comparable deviation, so NaN is
    // expected beside the failing verdict.
    QTest::newRow("reads as another kind")
        << 10e-3 << Quantity::Inductance << 10e-6 << c << 20.0 << Verdict::Fail << std::nan("");
    // (-10 - 10) / 10 x 100 = -200 %: the negative capacitance is still measured against nominal
    // and fails.
    QTest::newRow("negative reading of a fixed kind")
        << -10e-6 << c << 10e-6 << c << 20.0 << Verdict::Fail << -200.0;
    // In the three rows that give no verdict, the deviation column is not compared at all.
    QTest::newRow("no nominal") << 10e-6 << c << 0.0 << c << 5.0 << Verdict::None << 0.0;
    QTest::newRow("no tolerance") << 10e-6 << c << 10e-6 << c << 0.0 << Verdict::None << 0.0;
    QTest::newRow("no reading") << std::nan("") << c << 10e-6 << c << 5.0 << Verdict::None << 0.0;
}

void ToleranceCheckTest::ChecksTheTolerance() {
    QFETCH(double, value);
    QFETCH(Quantity, kind);
    QFETCH(double, nominal);
    QFETCH(Quantity, nominalKind);
    QFETCH(double, tolerance);
    QFETCH(Verdict, verdict);
    QFETCH(double, deviation);
    const ToleranceResult r = CheckTolerance(value, kind, nominal, nominalKind, tolerance);
    QCOMPARE(r.verdict, verdict);
    // NaN is unequal to everything, including itself, so that case has to be tested with isnan
    // rather than by comparing values.
    if (std::isnan(deviation)) {
        QVERIFY(std::isnan(r.deviationPercent));
    } else if (verdict != Verdict::None) {
        QVERIFY2(std::fabs(r.deviationPercent - deviation) < 1e-9,
                 qPrintable(QString::number(r.deviationPercent)));
    }
}

// QTEST_APPLESS_MAIN runs the slots without creating an application object.
QTEST_APPLESS_MAIN(ToleranceCheckTest)
#include "tolerance_check_test.moc"
