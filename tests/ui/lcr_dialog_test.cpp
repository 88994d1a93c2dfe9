// The main dialog on a scripted sound card: what it shows on opening, the data exchange and its
// messages, Start and Stop, the ways it ends, refreshes and a stalled device.
#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <algorithm>
#include <thread>

#include "engine/measurement_state.h"
#include "tests/ui/ui_fixture.h"
#include "ui/qt_message_sink.h"

namespace {

// The messages are compared verbatim, so any change in wording must be made here too.
const QString kNotANumber = QStringLiteral("Please enter a number.");
const QString kFirstRange = QStringLiteral("Please enter a number between 20 and 1000.");
const QString kSecondRange = QStringLiteral("Please enter a number between 50 and 1000.");
const QString kRserialRange =
    QStringLiteral("Please enter a number between 0.001 and 4294967.295.");

// Every validation warning is modal, has the caption "qx" and the Warning icon, has exactly one
// button, and is owned by `owner`.
void ExpectWarning(const CaughtMessage& m, const QString& text, QWidget* owner) {
    QCOMPARE(m.text, text);
    QCOMPARE(m.caption, QStringLiteral("qx"));
    QCOMPARE(m.icon, QMessageBox::Warning);
    QCOMPARE(m.owner, owner);
    QVERIFY(m.modal);
    QCOMPARE(m.buttonCount, 1);
}

}  // namespace

class LcrDialogTest : public QObject {
    Q_OBJECT

  private slots:
    void OpensWithTheStoredSettings_data();
    void OpensWithTheStoredSettings();
    void OpensIdleWithTheTemplateLayout();
    void BrokenStoreIsReportedPlainlyAndReadsMinusOne();
    void ValidatesOnStartAndStartsAnyway_data();
    void ValidatesOnStartAndStartsAnyway();
    void StartGoesOnWithWhatTheExchangeLeft();
    void StartWithoutWorkModeOpensNothingAndSaysNothing();
    void StartAndStopSwapTheButtons();
    void WorkModeAndSwapReachTheEngine();
    void OkSavesWhatTheUserSees_data();
    void OkSavesWhatTheUserSees();
    void OkWithABadFieldStaysOpenAndSavesNothing();
    void OkKeepsAnUnusableStoredRSerialOutOfTheStore_data();
    void OkKeepsAnUnusableStoredRSerialOutOfTheStore();
    void CancelClosesBothStreamsAndSavesNothing_data();
    void CancelClosesBothStreamsAndSavesNothing();
    void NoSoundDeviceIsReportedAndTheDialogKeepsWorking();
    void RefreshWritesOnlyTheResultFields();
    void StalledDeviceIsReportedOnceAndStops();
    void ResistanceAndInductanceTakeOnlyDigits_data();
    void ResistanceAndInductanceTakeOnlyDigits();
};

// R serial is stored in milliohms. For example, 4700 shows as "4.7" and 1 shows as "0.001". The -1
// row writes nothing, so the defaults of 100, 100 and 500 show.
void LcrDialogTest::OpensWithTheStoredSettings_data() {
    QTest::addColumn<int>("rSerial");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::addColumn<int>("reverse");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<bool>("checked");
    QTest::newRow("defaults") << -1 << -1 << -1 << -1 << QStringList{"100", "100", "500"} << false;
    QTest::newRow("milliohms") << 4700 << 50 << 1000 << 1 << QStringList{"4.7", "50", "1000"}
                               << true;
    // A stored reverse value of 7 is still taken as on: the box is checked and the engine gets 1.
    QTest::newRow("odd reverse value")
        << 1 << 20 << 50 << 7 << QStringList{"0.001", "20", "50"} << true;
}

void LcrDialogTest::OpensWithTheStoredSettings() {
    QFETCH(int, rSerial);
    QFETCH(int, first);
    QFETCH(int, second);
    QFETCH(int, reverse);
    QFETCH(QStringList, shown);
    QFETCH(bool, checked);
    DialogFixture f([&](CRegistrySettings& s) {
        // All four values are written only for rows with a non-negative R serial.
        if (rSerial >= 0) {
            s.WriteValue(CRegistrySettings::NAME_R_SERIAL, rSerial);
            s.WriteValue(CRegistrySettings::NAME_FIRST_FREQ, first);
            s.WriteValue(CRegistrySettings::NAME_SECOND_FREQ, second);
            s.WriteValue(CRegistrySettings::NAME_REVERSE_INPUT, reverse);
        }
    });
    QCOMPARE(f.Edit("IDC_RSERIAL")->text(), shown[0]);
    QCOMPARE(f.Edit("IDC_FREQ1")->text(), shown[1]);
    QCOMPARE(f.Edit("IDC_FREQ2")->text(), shown[2]);
    // Each result field opens as "0".
    for (const char* result : {"IDC_RESIST", "IDC_INDUCT", "IDC_CAPACIT", "IDC_ERR"}) {
        QCOMPARE(f.Edit(result)->text(), QStringLiteral("0"));
    }
    QCOMPARE(f.Button("IDC_REVERSE")->isChecked(), checked);
    // The engine's state mirrors the dialog at opening: reverse input follows the box, and no work
    // mode is chosen.
    QCOMPARE(measurementState.reverseInput.load(), checked ? 1 : 0);
    QCOMPARE(measurementState.mode.load(), static_cast<int>(MODE_NONE));
}

void LcrDialogTest::OpensIdleWithTheTemplateLayout() {
    DialogFixture f;
    QVERIFY(f.ShowActive());
    QCOMPARE(f.dialog->windowTitle(), QStringLiteral("Kestrow 0.03"));
    // The window must sit within 40 pixels (Manhattan distance) of the screen's available centre.
    // A failure prints the x offset.
    const QPoint offCentre =
        f.dialog->frameGeometry().center() - f.dialog->screen()->availableGeometry().center();
    QVERIFY2(offCentre.manhattanLength() < 40, qPrintable(QString::number(offCentre.x())));
    // Equal minimum and maximum sizes mean the dialog cannot be resized.
    QCOMPARE(f.dialog->minimumSize(), f.dialog->maximumSize());
    QCOMPARE(QApplication::focusWidget(), f.Edit("IDC_RSERIAL"));
    QVERIFY(f.Button("IDC_START")->isEnabled());
    QVERIFY(!f.Button("IDC_STOP")->isEnabled());
    QVERIFY(qobject_cast<QPushButton*>(f.Button("IDOK"))->isDefault());
    for (const char* radio : {"IDC_CAL_SHORT", "IDC_CAL_OPEN", "IDC_MEASURE_1", "IDC_MEASURE_2"}) {
        QVERIFY2(!f.Button(radio)->isChecked(), radio);
    }

    // Tab walks the template order; the result fields are skipped but stay editable.
    const QStringList expected{"IDC_RSERIAL", "IDC_FREQ1",    "IDC_FREQ2",     "IDC_CAL_SHORT",
                               "IDC_START",   "IDC_CAL_OPEN", "IDC_MEASURE_1", "IDC_MEASURE_2",
                               "IDC_STOP",    "IDOK",         "IDC_REVERSE"};
    QStringList chain;
    QWidget* w = f.Edit("IDC_RSERIAL");
    // Walks the whole focus chain once, starting and ending at R serial. It keeps only widgets
    // that take Tab focus and are visible in the dialog.
    do {
        if ((w->focusPolicy() & Qt::TabFocus) != 0 && w->isVisibleTo(f.dialog.get())) {
            chain << w->objectName();
        }
        w = w->nextInFocusChain();
    } while (w != f.Edit("IDC_RSERIAL"));
    QCOMPARE(chain, expected);
    for (const char* result : {"IDC_RESIST", "IDC_INDUCT", "IDC_CAPACIT", "IDC_ERR"}) {
        QVERIFY(!f.Edit(result)->isReadOnly());
    }

    // The four work modes exclude each other.
    f.Button("IDC_MEASURE_1")->click();
    f.Button("IDC_CAL_OPEN")->click();
    QVERIFY(f.Button("IDC_CAL_OPEN")->isChecked());
    QVERIFY(!f.Button("IDC_MEASURE_1")->isChecked());
}

void LcrDialogTest::BrokenStoreIsReportedPlainlyAndReadsMinusOne() {
    InstallQtMessageSink();
    MessageCatcher messages;
    ScriptedWaveSystem wave;
    CDuplexAudio audio(wave);
    // A store that can be neither opened nor created: its message comes before any window.
    CRegistrySettings broken("/proc/self/no-such-dir/settings.conf");
    const QList<CaughtMessage> seen = messages.Take();
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen.front().caption, QStringLiteral("Error..."));
    QCOMPARE(seen.front().text, QStringLiteral("Can't initialise registry information..."));
    QCOMPARE(seen.front().icon, QMessageBox::NoIcon);
    QCOMPARE(seen.front().owner, nullptr);

    ResetMeasurementState();
    CLcrDialog dialog(audio, broken);
    SetMessageOwner(&dialog);
    auto edit = [&](const char* id) { return dialog.findChild<QLineEdit*>(id)->text(); };
    // Every value reads as -1. R serial, held in milliohms, therefore shows -0.001 ohm.
    QCOMPARE(edit("IDC_RSERIAL"), QStringLiteral("-0.001"));
    QCOMPARE(edit("IDC_FREQ1"), QStringLiteral("-1"));
    QCOMPARE(edit("IDC_FREQ2"), QStringLiteral("-1"));
    // The missing R serial, first in the exchange, draws the range message at the next Start.
    dialog.findChild<QAbstractButton*>("IDC_CAL_OPEN")->click();
    dialog.findChild<QAbstractButton*>("IDC_START")->click();
    const QList<CaughtMessage> after = messages.Take();
    // The exchange stops at R serial, so only one message appears, although both frequencies are
    // out of range too.
    QCOMPARE(after.size(), 1);
    ExpectWarning(after.front(), kRserialRange, &dialog);
    // reject closes the dialog before the message owner and engine state are cleared.
    dialog.reject();
    SetMessageOwner(nullptr);
    ResetMeasurementState();
}

// The boundaries are inclusive: 0.001 and 4294967.295 ohm, 20 and 1000 Hz, and 50 Hz as the lowest
// second frequency pass, while values just beyond them fail. "-0" and ".0" count as not numbers,
// while " 12.5 " with spaces passes.
void LcrDialogTest::ValidatesOnStartAndStartsAnyway_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");  // empty: none
    QTest::newRow("R serial letters") << "IDC_RSERIAL"
                                      << "abc" << kNotANumber;
    QTest::newRow("R serial empty") << "IDC_RSERIAL"
                                    << "" << kNotANumber;
    QTest::newRow("R serial -0") << "IDC_RSERIAL"
                                 << "-0" << kNotANumber;
    QTest::newRow("R serial .0") << "IDC_RSERIAL"
                                 << ".0" << kNotANumber;
    QTest::newRow("R serial 12abc") << "IDC_RSERIAL"
                                    << "12abc" << kNotANumber;
    QTest::newRow("R serial padded") << "IDC_RSERIAL"
                                     << " 12.5 " << QString();
    QTest::newRow("R serial negative") << "IDC_RSERIAL"
                                       << "-5" << kRserialRange;
    QTest::newRow("R serial zero") << "IDC_RSERIAL"
                                   << "0" << kRserialRange;
    QTest::newRow("R serial as a missing value shows") << "IDC_RSERIAL"
                                                       << "-0.001" << kRserialRange;
    QTest::newRow("R serial below") << "IDC_RSERIAL"
                                    << "0.0009" << kRserialRange;
    QTest::newRow("R serial lowest") << "IDC_RSERIAL"
                                     << "0.001" << QString();
    QTest::newRow("R serial highest") << "IDC_RSERIAL"
                                      << "4294967.295" << QString();
    QTest::newRow("R serial above") << "IDC_RSERIAL"
                                    << "4294967.296" << kRserialRange;
    QTest::newRow("first below") << "IDC_FREQ1"
                                 << "19.9" << kFirstRange;
    QTest::newRow("first above") << "IDC_FREQ1"
                                 << "1000.5" << kFirstRange;
    QTest::newRow("first letters") << "IDC_FREQ1"
                                   << "x" << kNotANumber;
    QTest::newRow("first lowest") << "IDC_FREQ1"
                                  << "20" << QString();
    QTest::newRow("first highest") << "IDC_FREQ1"
                                   << "1000" << QString();
    QTest::newRow("second below") << "IDC_FREQ2"
                                  << "49.99" << kSecondRange;
    QTest::newRow("second above") << "IDC_FREQ2"
                                  << "1001" << kSecondRange;
    QTest::newRow("second lowest") << "IDC_FREQ2"
                                   << "50" << QString();
    // The result fields take part in the exchange too. An empty Err or a capacitance like "1u"
    // draws the not-a-number message.
    QTest::newRow("result field empty") << "IDC_ERR"
                                        << "" << kNotANumber;
    QTest::newRow("capacitance text") << "IDC_CAPACIT"
                                      << "1u" << kNotANumber;
}

void LcrDialogTest::ValidatesOnStartAndStartsAnyway() {
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, message);
    DialogFixture f;
    QVERIFY(f.ShowActive());
    QLineEdit* edit = f.Edit(field.toLatin1().constData());
    edit->setText(text);
    f.Button("IDC_CAL_OPEN")->click();
    f.Button("IDC_START")->click();

    const QList<CaughtMessage> seen = f.messages.Take();
    if (message.isEmpty()) {
        QCOMPARE(seen.size(), 0);
    } else {
        QCOMPARE(seen.size(), 1);
        ExpectWarning(seen.front(), message, f.dialog.get());
        // After a warning, the bad field has focus with its whole text selected, ready to be
        // retyped.
        QCOMPARE(f.dialog->focusWidget(), edit);
        QCOMPARE(edit->selectedText(), edit->text());
    }
    // The measurement starts whatever the exchange said.
    QVERIFY(f.wave.IsOpen(WaveDirection::Output));
    QVERIFY(f.wave.IsOpen(WaveDirection::Input));
    QVERIFY(f.Button("IDC_STOP")->isEnabled());
    QVERIFY(!f.Button("IDC_START")->isEnabled());
}

void LcrDialogTest::StartGoesOnWithWhatTheExchangeLeft() {
    DialogFixture f;
    f.Button("IDC_MEASURE_2")->click();

    // R serial fails: the exchange stops there, so both frequencies keep their values too.
    f.Edit("IDC_RSERIAL")->setText(QStringLiteral("abc"));
    f.Edit("IDC_FREQ1")->setText(QStringLiteral("200"));
    f.Button("IDC_START")->click();
    // With R serial rejected, neither value changes from its opening default of 100.
    QCOMPARE(measurementState.seriesResistance, 100.0);
    QCOMPARE(measurementState.firstFrequency, 100.0);
    f.Button("IDC_STOP")->click();

    // An out-of-range first frequency is kept and used; the second is not reached.
    f.Edit("IDC_RSERIAL")->setText(QStringLiteral("47"));
    f.Edit("IDC_FREQ1")->setText(QStringLiteral("19.9"));
    f.Edit("IDC_FREQ2")->setText(QStringLiteral("600"));
    f.Button("IDC_START")->click();
    // 47 is taken, and 19.9 is used despite its range message. The second frequency stays at 500,
    // although 600 was typed.
    QCOMPARE(measurementState.seriesResistance, 47.0);
    QCOMPARE(measurementState.firstFrequency, 19.9);
    QCOMPARE(measurementState.secondFrequency, 500.0);
    // Two messages: "abc" from the first Start and the range message for 19.9 from the second.
    QCOMPARE(f.messages.Take().size(), 2);
}

void LcrDialogTest::StartWithoutWorkModeOpensNothingAndSaysNothing() {
    DialogFixture f;
    f.Edit("IDC_RSERIAL")->setText(QStringLiteral("33"));
    f.Button("IDC_START")->click();
    QCOMPARE(f.messages.Take().size(), 0);
    // With no mode chosen, Start makes no call to the sound card at all.
    QVERIFY(f.wave.Calls().empty());
    QVERIFY(f.Button("IDC_START")->isEnabled());
    QVERIFY(!f.Button("IDC_STOP")->isEnabled());
    QCOMPARE(measurementState.seriesResistance, 33.0);  // the parameters are taken all the same
}

void LcrDialogTest::StartAndStopSwapTheButtons() {
    DialogFixture f;
    f.Button("IDC_CAL_OPEN")->click();
    f.Button("IDC_START")->click();
    QVERIFY(!f.Button("IDC_START")->isEnabled());
    QVERIFY(f.Button("IDC_STOP")->isEnabled());
    // The engine's block size is set by Start.
    QCOMPARE(measurementState.blockSampleCount.load(), 32500);
    QVERIFY(f.wave.IsOpen(WaveDirection::Output));
    QVERIFY(f.wave.IsOpen(WaveDirection::Input));

    // The recorded calls are cleared, so what follows holds only Stop's calls.
    f.wave.ClearCalls();
    f.Button("IDC_STOP")->click();
    QVERIFY(f.Button("IDC_START")->isEnabled());
    QVERIFY(!f.Button("IDC_STOP")->isEnabled());
    QVERIFY(!f.wave.IsOpen(WaveDirection::Output));
    QVERIFY(!f.wave.IsOpen(WaveDirection::Input));
    const std::vector<std::string> calls = f.wave.Calls();
    const auto resetIn = std::find(calls.begin(), calls.end(), "reset in");
    const auto resetOut = std::find(calls.begin(), calls.end(), "reset out");
    QVERIFY(resetIn != calls.end() && resetOut != calls.end());
    // The input stream is reset before the output stream.
    QVERIFY(resetIn < resetOut);                     // input first
    QVERIFY(f.Button("IDC_CAL_OPEN")->isChecked());  // the mode survives Stop
}

void LcrDialogTest::WorkModeAndSwapReachTheEngine() {
    DialogFixture f;
    const std::pair<const char*, MeasureMode> modes[] = {{"IDC_CAL_SHORT", MODE_CAL_SHORT},
                                                         {"IDC_CAL_OPEN", MODE_CAL_OPEN},
                                                         {"IDC_MEASURE_1", MODE_MEASURE_1},
                                                         {"IDC_MEASURE_2", MODE_MEASURE_2}};
    // Each radio button sets the engine mode at once, before any Start.
    for (const auto& [id, mode] : modes) {
        f.Button(id)->click();
        QCOMPARE(measurementState.mode.load(), static_cast<int>(mode));
    }
    // Each click toggles the engine flag: 1 after the first click, 0 after the second.
    f.Button("IDC_REVERSE")->click();
    QCOMPARE(measurementState.reverseInput.load(), 1);
    f.Button("IDC_REVERSE")->click();
    QCOMPARE(measurementState.reverseInput.load(), 0);
}

void LcrDialogTest::OkSavesWhatTheUserSees_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("running");
    QTest::newRow("OK clicked") << "click" << false;
    QTest::newRow("OK clicked while running") << "click" << true;
    // An "enter:" row presses Return in the named field. Removing the six characters of "enter:"
    // leaves the field id, for example "IDC_RSERIAL".
    QTest::newRow("Enter in R serial") << "enter:IDC_RSERIAL" << false;
    QTest::newRow("Enter in a result field") << "enter:IDC_CAPACIT" << true;
}

void LcrDialogTest::OkSavesWhatTheUserSees() {
    QFETCH(QString, how);
    QFETCH(bool, running);
    DialogFixture f;
    QVERIFY(f.ShowActive());
    if (running) {
        f.Button("IDC_CAL_OPEN")->click();
        f.Button("IDC_START")->click();
    }
    // Typed just before OK and never taken by a Start: saved all the same.
    f.Edit("IDC_RSERIAL")->setText(QStringLiteral("4.7"));
    f.Edit("IDC_FREQ1")->setText(QStringLiteral("200.9"));
    f.Edit("IDC_FREQ2")->setText(QStringLiteral("700"));
    // Reverse starts off, so one click turns it on and it is saved as 1.
    f.Button("IDC_REVERSE")->click();

    if (how == QLatin1String("click")) {
        f.Button("IDOK")->click();
    } else {
        QLineEdit* edit = f.Edit(how.mid(6).toLatin1().constData());
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_Return);
    }
    QCOMPARE(f.messages.Take().size(), 0);
    QVERIFY(!f.dialog->isVisible());
    QCOMPARE(f.dialog->result(), static_cast<int>(QDialog::Accepted));
    QVERIFY(!f.wave.IsOpen(WaveDirection::Output));
    QVERIFY(!f.wave.IsOpen(WaveDirection::Input));
    // R serial is saved in milliohms (4.7 gives 4700). The first frequency 200.9 is saved as 200,
    // so the fraction is dropped rather than rounded.
    QCOMPARE(f.Stored(CRegistrySettings::NAME_R_SERIAL), 4700.0);
    QCOMPARE(f.Stored(CRegistrySettings::NAME_FIRST_FREQ), 200.0);
    QCOMPARE(f.Stored(CRegistrySettings::NAME_SECOND_FREQ), 700.0);
    QCOMPARE(f.Stored(CRegistrySettings::NAME_REVERSE_INPUT), 1.0);
}

void LcrDialogTest::OkWithABadFieldStaysOpenAndSavesNothing() {
    DialogFixture f;
    QVERIFY(f.ShowActive());
    f.Button("IDC_CAL_OPEN")->click();
    f.Button("IDC_START")->click();
    f.Edit("IDC_RSERIAL")->setText(QStringLiteral("4.7"));
    f.Edit("IDC_FREQ2")->setText(QStringLiteral("20"));
    // The second frequency of 20 is below 50, so OK must fail on it.
    f.Button("IDOK")->click();

    const QList<CaughtMessage> seen = f.messages.Take();
    QCOMPARE(seen.size(), 1);
    ExpectWarning(seen.front(), kSecondRange, f.dialog.get());
    QVERIFY(f.dialog->isVisible());
    QCOMPARE(f.dialog->focusWidget(), f.Edit("IDC_FREQ2"));
    // Stopped, back to idle, and the store untouched.
    QVERIFY(!f.wave.IsOpen(WaveDirection::Output));
    QVERIFY(f.Button("IDC_START")->isEnabled());
    // Nothing was saved, although the valid R serial of 4.7 came earlier in the exchange. The
    // store still holds 100000 milliohms and 500 Hz.
    QCOMPARE(f.Stored(CRegistrySettings::NAME_R_SERIAL), 100000.0);
    QCOMPARE(f.Stored(CRegistrySettings::NAME_SECOND_FREQ), 500.0);

    // Mended, the next OK passes and saves.
    f.Edit("IDC_FREQ2")->setText(QStringLiteral("600"));
    f.Button("IDOK")->click();
    QVERIFY(!f.dialog->isVisible());
    // With every field valid, OK closes the dialog and saves both values typed earlier.
    QCOMPARE(f.Stored(CRegistrySettings::NAME_R_SERIAL), 4700.0);
    QCOMPARE(f.Stored(CRegistrySettings::NAME_SECOND_FREQ), 600.0);
}

void LcrDialogTest::OkKeepsAnUnusableStoredRSerialOutOfTheStore_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("shown");
    // Keys with spaces appear in the file percent-encoded, as "%20".
    const QByteArray rest = "First%20Freq=100\nSecond%20Freq=500\nReverse%20Input=0\n";
    QTest::newRow("not a number") << "[General]\nR%20Serial=nan\n" + rest << "-0.001";
    QTest::newRow("missing") << "[General]\n" + rest << "-0.001";
    QTest::newRow("zero") << "[General]\nR%20Serial=0\n" + rest << "0";
}

// Shown as -0.001 (or 0), R serial used to be saved as 4294967295 milliohms, which the next
// run took for 4 294 967.295 ohm.
void LcrDialogTest::OkKeepsAnUnusableStoredRSerialOutOfTheStore() {
    QFETCH(QByteArray, file);
    QFETCH(QString, shown);
    DialogFixture f([&](CRegistrySettings& s) {
        // Writes the raw file before the dialog opens, replacing anything the settings object put
        // there.
        QFile out(QString::fromStdString(s.FilePath()));
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(file);
    });
    QVERIFY(f.ShowActive());
    QCOMPARE(f.Edit("IDC_RSERIAL")->text(), shown);
    f.Button("IDOK")->click();
    const QList<CaughtMessage> seen = f.messages.Take();
    QCOMPARE(seen.size(), 1);
    ExpectWarning(seen.front(), kRserialRange, f.dialog.get());
    QVERIFY(f.dialog->isVisible());
    QCOMPARE(f.dialog->focusWidget(), f.Edit("IDC_RSERIAL"));
    QFile stored(f.settingsPath);
    QVERIFY(stored.open(QIODevice::ReadOnly));
    // The file is unchanged byte for byte: the failed OK did not rewrite it.
    QCOMPARE(stored.readAll(), file);

    f.Edit("IDC_RSERIAL")->setText(QStringLiteral("47"));
    f.Button("IDOK")->click();
    QVERIFY(!f.dialog->isVisible());
    // Once R serial is valid, it is saved in milliohms (47 gives 47000).
    QCOMPARE(f.Stored(CRegistrySettings::NAME_R_SERIAL), 47000.0);
}

void LcrDialogTest::CancelClosesBothStreamsAndSavesNothing_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("Esc") << "esc";
    QTest::newRow("close box") << "close";
    QTest::newRow("window menu Close") << "menu";
}

void LcrDialogTest::CancelClosesBothStreamsAndSavesNothing() {
    QFETCH(QString, how);
    DialogFixture f;
    QVERIFY(f.ShowActive());
    f.Button("IDC_MEASURE_1")->click();
    f.Button("IDC_START")->click();
    QVERIFY(f.wave.IsOpen(WaveDirection::Input));
    f.Edit("IDC_RSERIAL")->setText(QStringLiteral("4.7"));
    f.Button("IDC_REVERSE")->click();

    if (how == QLatin1String("esc")) {
        QTest::keyClick(f.Edit("IDC_RSERIAL"), Qt::Key_Escape);
    } else if (how == QLatin1String("close")) {
        f.dialog->close();
    } else {
        // The "window menu Close" row goes through the dialog's system-command handler rather than
        // a close event.
        f.dialog->OnSysCommand(0xF060);
    }
    QVERIFY(!f.dialog->isVisible());
    QCOMPARE(f.dialog->result(), static_cast<int>(QDialog::Rejected));
    QVERIFY(!f.wave.IsOpen(WaveDirection::Output));
    QVERIFY(!f.wave.IsOpen(WaveDirection::Input));
    // No wave buffer memory is left allocated after the streams close.
    QCOMPARE(f.wave.LiveMemoryBlocks(), std::size_t{0});
    // The typed 4.7 and the toggled reverse are not saved; the store keeps 100000 and 0.
    QCOMPARE(f.Stored(CRegistrySettings::NAME_R_SERIAL), 100000.0);
    QCOMPARE(f.Stored(CRegistrySettings::NAME_REVERSE_INPUT), 0.0);
    QCOMPARE(f.messages.Take().size(), 0);
}

void LcrDialogTest::NoSoundDeviceIsReportedAndTheDialogKeepsWorking() {
    DialogFixture f;
    QVERIFY(f.ShowActive());
    // The next Open fails with no device. The output is opened first, so the input is never
    // opened.
    f.wave.FailNext(ScriptedWaveSystem::Step::Open, 0, WAVE_ERR_NO_DEVICE);
    f.Button("IDC_CAL_OPEN")->click();
    f.Button("IDC_START")->click();

    QList<CaughtMessage> seen = f.messages.Take();
    QCOMPARE(seen.size(), 1);
    ExpectWarning(seen.front(), QStringLiteral("Can't open WAVEMAPPER output device..."),
                  f.dialog.get());
    QVERIFY(f.Button("IDC_START")->isEnabled());
    QVERIFY(!f.Button("IDC_STOP")->isEnabled());
    QVERIFY(!f.wave.IsOpen(WaveDirection::Input));

    // Still usable: Stop's close of the failed output is harmless, and OK saves.
    f.Edit("IDC_FREQ1")->setText(QStringLiteral("300"));
    f.Button("IDOK")->click();
    // Whatever OK raises here is discarded; only the saved value is checked.
    f.messages.Take();
    QVERIFY(!f.dialog->isVisible());
    QCOMPARE(f.Stored(CRegistrySettings::NAME_FIRST_FREQ), 300.0);
}

void LcrDialogTest::RefreshWritesOnlyTheResultFields() {
    DialogFixture f;
    QVERIFY(f.ShowActive());
    f.Button("IDC_MEASURE_2")->click();
    f.Button("IDC_START")->click();
    f.Edit("IDC_RSERIAL")->setText(QStringLiteral("4.7"));
    f.Edit("IDC_FREQ1")->setText(QStringLiteral("12"));

    // The engine's side: values under the lock, then the request from its own thread.
    std::thread audio([&] {
        {
            // The values are written under the dialog's lock from another thread, as the engine
            // would. RequestRefresh is then called 100 times.
            auto& values = const_cast<DisplayValues&>(f.dialog->Values());
            std::lock_guard<std::mutex> guard(values.lock);
            values.resistance = 5.012;
            values.inductance = 10.05;
            values.capacitance = 0.0;
            values.errValue = 999999.0;
            values.seriesResistance = 77.0;  // never shown by a refresh
        }
        for (int i = 0; i < 100; ++i) {
            f.dialog->RequestRefresh();
        }
    });
    audio.join();
    // QTRY waits for the posted refresh to arrive on the UI thread.
    QTRY_COMPARE(f.Edit("IDC_RESIST")->text(), QStringLiteral("5.012"));
    QCOMPARE(f.Edit("IDC_INDUCT")->text(), QStringLiteral("10.05"));
    QCOMPARE(f.Edit("IDC_ERR")->text(), QStringLiteral("999999"));
    // Repainting and processing events lets any later refreshes arrive. However many arrive, the
    // typed R serial and first frequency must stay.
    f.dialog->repaint();
    QCoreApplication::processEvents();
    QCOMPARE(f.Edit("IDC_RSERIAL")->text(), QStringLiteral("4.7"));
    QCOMPARE(f.Edit("IDC_FREQ1")->text(), QStringLiteral("12"));
}

void LcrDialogTest::StalledDeviceIsReportedOnceAndStops() {
    DialogFixture f;
    QVERIFY(f.ShowActive());
    f.Button("IDC_CAL_SHORT")->click();
    f.Button("IDC_START")->click();
    QVERIFY(f.Button("IDC_STOP")->isEnabled());

    // No buffer ever comes back: after a few block times the stream gives up.
    QList<CaughtMessage> seen;
    // Messages are gathered until the first one appears, with a 10 s limit. The further 1.5 s wait
    // shows that no second report follows.
    QTRY_VERIFY_WITH_TIMEOUT((seen += f.messages.Take(), !seen.isEmpty()), 10000);
    QTest::qWait(1500);
    seen += f.messages.Take();
    QCOMPARE(seen.size(), 1);
    ExpectWarning(seen.front(),
                  QStringLiteral("The sound card stopped delivering sound, so the measurement "
                                 "has been stopped."),
                  f.dialog.get());
    // The stall stops the run as Stop would: both streams closed, Start enabled again, and the
    // dialog still open.
    QVERIFY(f.Button("IDC_START")->isEnabled());
    QVERIFY(!f.Button("IDC_STOP")->isEnabled());
    QVERIFY(!f.wave.IsOpen(WaveDirection::Output));
    QVERIFY(!f.wave.IsOpen(WaveDirection::Input));
    QVERIFY(f.dialog->isVisible());
}

void LcrDialogTest::ResistanceAndInductanceTakeOnlyDigits_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("kept");
    // The resistance and inductance fields drop every non-digit, so "1-2a.5" keeps "125".
    // Capacitance and Err keep everything typed.
    QTest::newRow("resistance") << "IDC_RESIST"
                                << "125";
    QTest::newRow("inductance") << "IDC_INDUCT"
                                << "125";
    QTest::newRow("capacitance") << "IDC_CAPACIT"
                                 << "1-2a.5";
    QTest::newRow("Err") << "IDC_ERR"
                         << "1-2a.5";
}

void LcrDialogTest::ResistanceAndInductanceTakeOnlyDigits() {
    QFETCH(QString, field);
    QFETCH(QString, kept);
    DialogFixture f;
    QVERIFY(f.ShowActive());
    QLineEdit* edit = f.Edit(field.toLatin1().constData());
    edit->clear();
    // The field is emptied first and clicked to take focus, so every typed key goes into it.
    QTest::mouseClick(edit, Qt::LeftButton);
    QTest::keyClicks(edit, QStringLiteral("1-2a.5"));
    QCOMPARE(edit->text(), kept);
}

// QTEST_MAIN builds the application object and runs every private slot. The moc include follows
// because Q_OBJECT is declared in this file.
QTEST_MAIN(LcrDialogTest)
#include "lcr_dialog_test.moc"
