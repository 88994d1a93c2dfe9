// The readout's own rules: a distinct hint for every calibration step, and where the window
// goes beside the dialog.
#include <QTest>

#include "ui/calibration_hint.h"
#include "ui/window_placement.h"

// Runs without a QApplication (see QTEST_APPLESS_MAIN below), because both checks are on plain
// strings and rectangles.
class ReadoutRulesTest : public QObject {
    Q_OBJECT

  private slots:
    void EveryStepHasAHint();
    void PlacesTheReadoutBesideTheDialog_data();
    void PlacesTheReadoutBesideTheDialog();
};

void ReadoutRulesTest::EveryStepHasAHint() {
    QStringList hints;
    // Walks the NextStep values as consecutive ints from PressStart to ShortMissing. Each hint
    // must be non-empty and unlike every earlier one. A failure names the step number or the
    // repeated hint.
    for (int s = static_cast<int>(NextStep::PressStart);
         s <= static_cast<int>(NextStep::ShortMissing); ++s) {
        const QString hint = QString::fromUtf8(StepHint(static_cast<NextStep>(s)));
        QVERIFY2(!hint.isEmpty(), qPrintable(QString::number(s)));
        QVERIFY2(!hints.contains(hint), qPrintable(hint));
        hints << hint;
    }
}

// The readout never covers the dialog where the screen has room beside it, and stays on screen.
void ReadoutRulesTest::PlacesTheReadoutBesideTheDialog_data() {
    QTest::addColumn<QRect>("owner");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("expected");
    // One readout size on a 1920x1080 screen for every row, so each expected point follows from
    // the owner rectangle alone.
    const QSize readout(1100, 660);
    // The dialog's right edge is at 500, and a gap of 8 gives x = 508. The top is kept level with
    // the dialog.
    QTest::newRow("room on the right") << QRect(100, 100, 400, 500) << readout << QPoint(508, 100);
    // The right side has only 1920 - 1800 = 120 free. On the left, 1400 - 8 - 1100 = 292.
    QTest::newRow("room on the left only")
        << QRect(1400, 100, 400, 500) << readout << QPoint(292, 100);
    // Right: 1300 + 8 + 1100 passes 1920. Left: 700 - 8 - 1100 is negative. Below: y = 300 + 8 =
    // 308, and 308 + 660 = 968 fits.
    QTest::newRow("room below only") << QRect(700, 0, 600, 300) << readout << QPoint(700, 308);
    // The readout sits right of the dialog, but 600 + 660 = 1260 passes 1080, so it is pulled up
    // to 1080 - 660 = 420.
    QTest::newRow("kept on screen vertically")
        << QRect(100, 600, 400, 400) << readout << QPoint(508, 420);
    // No side fits: 520 free on the right and 500 on the left. The roomier right edge gives x =
    // 1920 - 1100 = 820, and the readout overlaps the dialog.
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
    // Only the no-room row is allowed to cover the dialog. That row is picked out by its expected
    // point.
    if (placed != QPoint(820, 300)) {
        QVERIFY(!QRect(placed, size).intersects(owner));
    }
}

QTEST_APPLESS_MAIN(ReadoutRulesTest)
#include "readout_rules_test.moc"
