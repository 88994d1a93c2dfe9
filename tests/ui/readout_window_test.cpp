// The precision readout over a hand-driven run: it follows Start, Stop and the work modes,
// walks the user through open, short, load and device, shows each tone as chosen, holds,
// copies, logs every block, checks a tolerance, warns of bad levels, keeps its settings beside
// the dialog's, and works by keyboard, at both scales and in light and dark palettes.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <cmath>
#include <complex>
#include <csignal>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>

#include "engine/measure_mode.h"
#include "engine/reading_checks.h"
#include "settings/registry_settings.h"
#include "tests/ui/fake_readout_source.h"
#include "tests/ui/message_catcher.h"
#include "tests/ui/screenshot.h"
#include "tests/ui/ui_fixture.h"
#include "ui/calibration_hint.h"
#include "ui/readout_link.h"
#include "ui/readout_log.h"
#include "ui/readout_settings.h"
#include "ui/readout_window.h"
#include "ui/strip_chart.h"

namespace {

using Complex = std::complex<double>;
// Turns frequency into angular frequency for the reactances below.
constexpr double kTwoPi = 2.0 * std::numbers::pi;
// Short names for the calibration states that fill the MakeReading argument lists.
const auto kSettled = CalibrationState::Settled;
const auto kSettling = CalibrationState::Settling;
const auto kNone = CalibrationState::NotLearnt;

// Series 5 ohm plus j times omega L. At 100 Hz, X = 2 pi x 100 x 0.01 = 6.283 ohm, so Q = 1.2566.
// At 500 Hz, X = 31.42 ohm and Q = 6.283. These are the Q figures the tone rows expect.
Complex Coil(double f) {
    return {5.0, kTwoPi * f * 10e-3};  // 10 mH with 5 ohm
}
// At 100 Hz, X = -1 / (2 pi x 100 x 47e-6) = -33.863 ohm. At 500 Hz it is -6.7726 ohm. These are
// the Xs values the "read as R" row expects.
Complex Capacitor(double f) {
    return {0.2, -1.0 / (kTwoPi * f * 47e-6)};  // 47 uF with 0.2 ohm ESR
}

// A measure block of the 10 mH coil, its scatter `uncertainty` ohm.
VectorReading CoilReading(double uncertainty = 2e-3,
                          CalibrationState load = CalibrationState::NotLearnt) {
    // The open and short steps are passed as settled. The load state is the caller's, so a test
    // can show the readout with or without the known resistor learnt.
    return MakeReading(MODE_MEASURE_2, Coil(100.0), Coil(500.0), uncertainty, kSettled, kSettled,
                       load);
}

// Sets every colour role a label, button, edit or tooltip can draw with. The dark run then shows
// no light leftovers, and its screenshot shows the real contrast.
QPalette DarkPalette() {
    QPalette p;
    const QColor window(0x2b, 0x2b, 0x2b), base(0x1e, 0x1e, 0x1e), text(0xe8, 0xe8, 0xe8);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3a));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Highlight, QColor(0x2a, 0x82, 0xda));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::PlaceholderText, QColor(0x90, 0x90, 0x90));
    p.setColor(QPalette::Mid, QColor(0x50, 0x50, 0x50));
    p.setColor(QPalette::Light, QColor(0x55, 0x55, 0x55));
    p.setColor(QPalette::Dark, QColor(0x20, 0x20, 0x20));
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    return p;
}

// Texts that do not fit their widget as it is laid out now.
QStringList ClippedTexts(const QWidget& window) {
    // Collects the visible texts of labels, buttons and combo boxes that need more room than their
    // current geometry gives. An empty list means nothing is cut at this size.
    QStringList clipped;
    for (const QLabel* l : window.findChildren<QLabel*>()) {
        // Hidden labels have no laid-out size to judge, and empty ones have nothing to cut.
        if (!l->isVisibleTo(&window) || l->text().isEmpty()) {
            continue;
        }
        // A wrapping label is judged by the height it needs at its present width. Any other label
        // must fit both its preferred width and its minimum height.
        const bool fits = l->wordWrap() ? l->heightForWidth(l->width()) <= l->height()
                                        : l->sizeHint().width() <= l->width() &&
                                              l->minimumSizeHint().height() <= l->height();
        if (!fits) {
            clipped << l->text();
        }
    }
    for (const QAbstractButton* b : window.findChildren<QAbstractButton*>()) {
        // Buttons are judged by width only: their caption sits on one line.
        if (b->isVisibleTo(&window) && b->sizeHint().width() > b->width()) {
            clipped << b->text();
        }
    }
    for (const QComboBox* c : window.findChildren<QComboBox*>()) {
        // A combo box is judged by its minimum size hint, not its preferred one. A narrower box
        // than preferred is accepted as long as its minimum fits.
        if (c->isVisibleTo(&window) && c->minimumSizeHint().width() > c->width()) {
            clipped << c->currentText();
        }
    }
    return clipped;
}

}  // namespace

// The readout over a fake run, with a settings file of its own.
struct ReadoutFixture {
    // The settings file lives in the temporary directory. Every test starts from a fresh file and
    // leaves nothing behind.
    ReadoutFixture() {
        settingsPath = dir.filePath(QStringLiteral("settings.conf"));
        // Created before Open, because the window is built over these settings.
        settings = std::make_unique<CRegistrySettings>(settingsPath.toStdString());
        Open();
    }
    // Builds a new window over the same source and settings. Calling it after window.reset() shows
    // what the previous window stored.
    void Open() {
        window = std::make_unique<ReadoutWindow>(source, *settings);
        // Replaces the file dialog. The log opens at logPath, and an empty logPath acts as a
        // cancelled dialog.
        window->SetLogPathChooser([this] { return logPath; });
    }
    // A missing label yields "<no name>" rather than a null dereference, so a comparison fails
    // with a readable text.
    QString Text(const char* name) const {
        auto* label = window->findChild<QLabel*>(QString::fromLatin1(name));
        return label != nullptr ? label->text() : QStringLiteral("<no %1>").arg(name);
    }
    template <typename T>
    T* Find(const char* name) const {
        return window->findChild<T*>(QString::fromLatin1(name));
    }
    QString Hint() const { return Text("readoutHint"); }
    static QString HintOf(NextStep step) { return QString::fromUtf8(StepHint(step)); }
    // The first strip chart in the window. PointCount takes the tone index, 0 or 1.
    StripChart* Chart() const { return window->findChild<StripChart*>(); }
    // Types into a line edit and finishes the edit as Enter does.
    void Type(const char* name, const QString& text) const {
        auto* edit = Find<QLineEdit>(name);
        edit->setText(text);
        // QLineEdit::setText does not emit editingFinished, so the signal is raised here as Return
        // would raise it.
        emit edit->editingFinished();
    }

    // Members are destroyed in reverse order. The window goes before the source and settings it
    // refers to, and the directory is removed last, after the settings file is closed.
    QTemporaryDir dir;
    QString settingsPath;
    QString logPath;
    std::unique_ptr<CRegistrySettings> settings;
    FakeReadoutSource source;
    std::unique_ptr<ReadoutWindow> window;
    // Gathers the messages the window raises. Take hands them over and empties the list, as the
    // second Take in RefusesALogItCannotWrite shows.
    MessageCatcher messages;
};

// Lets NextStep be held in a QVariant, as QTest data columns require.
Q_DECLARE_METATYPE(NextStep)

class ReadoutWindowTest : public QObject {
    Q_OBJECT

  private slots:
    void OpensFromTheWindowMenuAndStaysUsableBesideTheDialog();
    void WalksTheUserThroughOpenShortLoadAndDevice();
    void ShowsEachToneAsChosen_data();
    void ShowsEachToneAsChosen();
    void ShowsNoReadingWhereABlockHoldsNone_data();
    void ShowsNoReadingWhereABlockHoldsNone();
    void HoldFreezesTheReadingButNotTheRun();
    void ANewStartForgetsTheLastRun();
    void WarnsOfLevelsAndDroppedBlocks_data();
    void WarnsOfLevelsAndDroppedBlocks();
    void ChecksTheTolerance_data();
    void ChecksTheTolerance();
    void LogsEveryBlockOnALine();
    void RefusesALogItCannotWrite();
    void LogOnAFullDiskKeepsWholeLinesAndSaysWhy();
    void KeepsItsSettingsBesideTheDialogs();
    void IgnoresAStoredPlaceNoScreenHas_data();
    void IgnoresAStoredPlaceNoScreenHas();
    void TellsWhenBlocksCameFasterThanItCouldTakeThem();
    void StatesTheUncertaintyAndItsTerms();
    void RefusesALoadThatIsNotTheResistor();
    void ShowsOnlyTheQuantitiesThatApply();
    void GuidesTheMeasurementThroughTheDialogsControls();
    void IsUsableByKeyboardAlone();
    void ShowsAllTextInLightAndDark_data();
    void ShowsAllTextInLightAndDark();
};

void ReadoutWindowTest::OpensFromTheWindowMenuAndStaysUsableBesideTheDialog() {
    DialogFixture d;
    FakeReadoutSource source;
    // The link adds the readout entry to the dialog's menu and owns the window it opens.
    // Link.Window() is null until the first trigger.
    ReadoutLink link(*d.dialog, source, *d.settings);
    auto* entry = d.dialog->findChild<QAction*>(QStringLiteral("IDM_READOUT"));
    QVERIFY(entry != nullptr);
    QCOMPARE(entry->text(), QStringLiteral("&Precision readout..."));

    // The dialog runs modally, as the program runs it; the readout opens from its menu.
    struct Seen {
        bool exposed = false;
        QWidget* parent = nullptr;
        bool modal = true;
        bool holdTookTheClick = false;
        bool reopenedTheSameWindow = false;
    } seen;
    // exec() below blocks until the dialog closes. A zero-delay timer runs this body inside the
    // dialog's own event loop, where modality is in force.
    QTimer::singleShot(0, [&] {
        entry->trigger();
        ReadoutWindow* window = link.Window();
        seen.exposed = window != nullptr && QTest::qWaitForWindowExposed(window);
        if (seen.exposed) {
            seen.parent = window->parentWidget();
            seen.modal = window->isModal();
            auto* hold = window->findChild<QPushButton*>(QStringLiteral("readoutHold"));
            // Through the window system, which drops input to a window the dialog blocks.
            QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                              hold->mapTo(window, hold->rect().center()));
            // A checked Hold shows the click passed through the window system despite the modal
            // dialog.
            seen.holdTookTheClick = hold->isChecked();
            window->close();
            // A second trigger after close must show the same window object again, not build a new
            // one.
            entry->trigger();
            seen.reopenedTheSameWindow = link.Window() == window && window->isVisible();
        }
        // Ends exec(). Without it the test would wait for ever.
        d.dialog->reject();
    });
    d.dialog->exec();
    QVERIFY(seen.exposed);
    QVERIFY(seen.holdTookTheClick);
    QCOMPARE(seen.parent, d.dialog.get());
    QVERIFY(!seen.modal);
    QVERIFY(seen.reopenedTheSameWindow);
}

void ReadoutWindowTest::WalksTheUserThroughOpenShortLoadAndDevice() {
    ReadoutFixture f;
    // Before Start the hint asks for Start, whatever the settings hold.
    QCOMPARE(f.Hint(), f.HintOf(NextStep::PressStart));
    f.source.Start();
    // An open circuit reads as about a gigaohm and a short as about a milliohm. The large
    // uncertainties passed with them below go with such blocks.
    const Complex open(1e9, 0.0), shorted(1e-3, 1e-4);
    // The open step is still settling and the short is not learnt, so the hint says the open is
    // being learnt.
    f.source.Publish(MakeReading(MODE_CAL_OPEN, open, open, 1e6, kSettling, kNone));
    QCOMPARE(f.Hint(), f.HintOf(NextStep::LearningOpen));
    QVERIFY(f.Text("readoutOpenState").contains(QStringLiteral("settling")));
    f.source.Publish(MakeReading(MODE_CAL_OPEN, open, open, 1e6, kSettled, kNone));
    QCOMPARE(f.Hint(), f.HintOf(NextStep::ShortAfterOpen));
    QVERIFY(f.Text("readoutOpenState").contains(QStringLiteral("settled")));

    // Open settled, short settling: the hint moves to learning the short.
    f.source.Publish(MakeReading(MODE_CAL_SHORT, shorted, shorted, 1e-5, kSettled, kSettling));
    QCOMPARE(f.Hint(), f.HintOf(NextStep::LearningShort));
    auto* learn = f.Find<QPushButton>("readoutLearnLoad");
    QVERIFY(!learn->isEnabled());  // not in a calibration mode: it would teach the wrong step
    f.source.Publish(MakeReading(MODE_CAL_SHORT, shorted, shorted, 1e-5, kSettled, kSettled));
    QCOMPARE(f.Hint(), f.HintOf(NextStep::LoadOrDevice));

    // The known resistor in a measure mode, then Learn load.
    const Complex resistor(100.0, 0.0);
    // A measure-mode block with the resistor: the hint turns to measuring, and Learn load becomes
    // usable.
    f.source.Publish(MakeReading(MODE_MEASURE_2, resistor, resistor, 1e-3));
    QCOMPARE(f.Hint(), f.HintOf(NextStep::Measuring));
    QVERIFY(learn->isEnabled());
    // The typed value travels with the request, so the fake run records "BeginLoad 99.5".
    f.Type("readoutLoadOhms", QStringLiteral("99.5"));
    learn->click();
    QCOMPARE(f.source.calls, QStringList{QStringLiteral("BeginLoad 99.5")});
    // The button stays off while the load step runs, so a second request cannot start mid-step.
    QVERIFY(!learn->isEnabled());
    QCOMPARE(f.Hint(), f.HintOf(NextStep::LearningLoad));
    // A load-step block still settling keeps the hint on learning the load.
    VectorReading loading =
        MakeReading(MODE_MEASURE_2, resistor, resistor, 1e-3, kSettled, kSettled, kSettling);
    loading.loadStep = true;
    loading.settling = true;
    f.source.Publish(loading);
    QCOMPARE(f.Hint(), f.HintOf(NextStep::LearningLoad));
    QVERIFY(f.Text("readoutLoadState").contains(QStringLiteral("settling")));
    // Clearing settling and marking the load settled is what makes the window end the step on its
    // own with EndLoad.
    loading.load = kSettled;
    loading.settling = false;
    f.source.Publish(loading);
    // Settled: the step ends by itself and the device is asked for.
    QCOMPARE(f.source.calls.last(), QStringLiteral("EndLoad"));
    QCOMPARE(f.Hint(), f.HintOf(NextStep::DeviceAfterLoad));
    // Another block of the same resistor does not count as the device: the hint still asks for it.
    f.source.Publish(
        MakeReading(MODE_MEASURE_2, resistor, resistor, 1e-3, kSettled, kSettled, kSettled));
    QCOMPARE(f.Hint(), f.HintOf(NextStep::DeviceAfterLoad));

    // The leads change (a settling block), then the device reads.
    VectorReading change = CoilReading(2e-3, kSettled);
    change.settling = true;
    f.source.Publish(change);
    f.source.Publish(CoilReading(2e-3, kSettled));
    QCOMPARE(f.Hint(), f.HintOf(NextStep::MeasuringWithLoad));
    QCOMPARE(f.Text("tone1MainSymbol"), QStringLiteral("Ls"));
    // With the load learnt the value carries one digit more (10.000) than without it (10.00 after
    // Forget, below).
    QCOMPARE(f.Text("tone1MainValue"), QStringLiteral("10.000"));  // the load's 0.1 % in U

    // Forget load asks the run to drop the load. The next block without a learnt load returns the
    // hint to plain measuring and disables Forget.
    f.Find<QPushButton>("readoutForgetLoad")->click();
    QCOMPARE(f.source.calls.last(), QStringLiteral("ForgetLoad"));
    f.source.Publish(CoilReading());
    QCOMPARE(f.Hint(), f.HintOf(NextStep::Measuring));
    QVERIFY(!f.Find<QPushButton>("readoutForgetLoad")->isEnabled());

    // Stop returns the hint to Start and disables Learn load, but the last reading stays on show.
    f.source.Stop();
    QCOMPARE(f.Hint(), f.HintOf(NextStep::PressStart));
    QVERIFY(!learn->isEnabled());
    QCOMPARE(f.Text("tone1MainValue"), QStringLiteral("10.00"));  // the last reading stays
    // The whole walk through raises no message box.
    QCOMPARE(f.messages.Take().size(), 0);
}

void ReadoutWindowTest::ShowsEachToneAsChosen_data() {
    // Model, main and secondary are combo indices, with 0 meaning automatic. Each tone's list
    // holds the eight label texts read back in the order of the parts list in the test body.
    QTest::addColumn<Complex>("first");
    QTest::addColumn<Complex>("second");
    QTest::addColumn<double>("uncertainty");
    QTest::addColumn<int>("model");
    QTest::addColumn<int>("main");
    QTest::addColumn<int>("secondary");
    QTest::addColumn<QStringList>("tone1");  // symbol, value, unit, uncertainty; secondary too
    QTest::addColumn<QStringList>("tone2");
    // Each value at the digits of the expanded uncertainty, which carries the unit.
    QTest::newRow("coil, all automatic")
        << Coil(100.0) << Coil(500.0) << 2e-3 << 0 << 0 << 0
        << QStringList{"Ls", "10.000", "mH", "\u00b1 0.016 mH", "Q", "1.2566", "", "\u00b1 0.0033"}
        << QStringList{"Ls", "10.000", "mH", "\u00b1 0.012 mH", "Q", "6.283", "", "\u00b1 0.047"};
    // Lp = Ls(1 + 1/Q^2) and Rp = Rs(1 + Q^2). At 100 Hz, Q^2 = 1.579: Lp = 10 x 1.633 = 16.333 mH
    // and Rp = 5 x 2.579 = 12.896 ohm. At 500 Hz, Q^2 = 39.48: Lp = 10.253 mH and Rp = 202.4 ohm.
    QTest::newRow("coil in the parallel model, Rp asked")
        << Coil(100.0) << Coil(500.0) << 2e-3 << 2 << 0 << 1
        << QStringList{"Lp", "16.333", "mH",     "\u00b1 0.027 mH",
                       "Rp", "12.896", "\u03a9", "\u00b1 0.026 \u03a9"}
        << QStringList{"Lp", "10.253", "mH",     "\u00b1 0.012 mH",
                       "Rp", "202.4",  "\u03a9", "\u00b1 1.5 \u03a9"};
    // Index 1 of the secondary list asks for the series resistance, shown as ESR: the 0.2 ohm of
    // Capacitor, as 200 mohm.
    QTest::newRow("capacitor with ESR")
        << Capacitor(100.0) << Capacitor(500.0) << 1e-3 << 0 << 0 << 1
        << QStringList{"Cs",  "47.000", "\u00b5F", "\u00b1 0.054 \u00b5F",
                       "ESR", "200",    "m\u03a9", "\u00b1 39 m\u03a9"}
        << QStringList{"Cs",  "47.000", "\u00b5F", "\u00b1 0.057 \u00b5F",
                       "ESR", "200.0",  "m\u03a9", "\u00b1 8.2 m\u03a9"};
    // Index 3 of the main list shows the capacitor as Rs and Xs, with the negative reactances
    // worked out at Capacitor.
    QTest::newRow("capacitor read as R")
        << Capacitor(100.0) << Capacitor(500.0) << 1e-3 << 0 << 3 << 0
        << QStringList{"Rs", "200",          "m\u03a9", "\u00b1 39 m\u03a9",
                       "Xs", "\u221233.863", "\u03a9",  "\u00b1 0.039 \u03a9"}
        << QStringList{"Rs", "200.0",        "m\u03a9", "\u00b1 8.2 m\u03a9",
                       "Xs", "\u22126.7726", "\u03a9",  "\u00b1 0.0082 \u03a9"};
}

void ReadoutWindowTest::ShowsEachToneAsChosen() {
    QFETCH(Complex, first);
    QFETCH(Complex, second);
    QFETCH(double, uncertainty);
    QFETCH(int, model);
    QFETCH(int, main);
    QFETCH(int, secondary);
    QFETCH(QStringList, tone1);
    QFETCH(QStringList, tone2);
    // A fresh fixture per row, so no combo choice carries over from an earlier row.
    ReadoutFixture f;
    f.source.Start();
    // With the load learnt: the known resistor's 0.1 % leaves the digits to tell the choices by.
    f.source.Publish(
        MakeReading(MODE_MEASURE_2, first, second, uncertainty, kSettled, kSettled, kSettled));
    // The combos are set after the only block. The labels must follow a changed choice without
    // waiting for another block.
    f.Find<QComboBox>("readoutModel")->setCurrentIndex(model);
    f.Find<QComboBox>("readoutMain")->setCurrentIndex(main);
    f.Find<QComboBox>("readoutSecondary")->setCurrentIndex(secondary);
    // Each part name is joined to "tone1" or "tone2" to form a label's object name, e.g.
    // "tone2SecondaryUncertainty".
    const QStringList parts = {"MainSymbol",      "MainValue",           "MainUnit",
                               "MainUncertainty", "SecondarySymbol",     "SecondaryValue",
                               "SecondaryUnit",   "SecondaryUncertainty"};
    const QStringList* expected[] = {&tone1, &tone2};
    for (int t = 0; t < 2; ++t) {
        QStringList shown;
        for (const QString& part : parts) {
            shown << f.Text(QStringLiteral("tone%1%2").arg(t + 1).arg(part).toLatin1().constData());
        }
        QCOMPARE(shown, *expected[t]);
    }
    // Each tone's title starts with its frequency.
    QVERIFY(f.Text("tone1Title").startsWith(QStringLiteral("100 Hz")));
    QVERIFY(f.Text("tone2Title").startsWith(QStringLiteral("500 Hz")));
}

void ReadoutWindowTest::ShowsNoReadingWhereABlockHoldsNone_data() {
    // The flags are set on an otherwise good coil block. The status is the word the first tone's
    // title must show.
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("settling");
    QTest::addColumn<bool>("clipped");
    QTest::addColumn<QString>("status");
    QTest::newRow("leads changing") << true << true << false << "settling";
    QTest::newRow("no signal") << false << false << false << "no signal";
    QTest::newRow("an input clips") << true << false << true << "input clips";
}

void ReadoutWindowTest::ShowsNoReadingWhereABlockHoldsNone() {
    QFETCH(bool, valid);
    QFETCH(bool, settling);
    QFETCH(bool, clipped);
    QFETCH(QString, status);
    ReadoutFixture f;
    f.source.Start();
    f.source.Publish(CoilReading());
    // A good block first, so the chart holds one point that the bad block must not add to.
    QCOMPARE(f.Chart()->PointCount(0), 1);
    VectorReading r = CoilReading();
    r.valid = valid;
    r.settling = settling;
    r.sense.clipped = clipped;
    f.source.Publish(r);
    for (const char* name : {"tone1MainValue", "tone2SecondaryValue"}) {
        // An em dash stands in both for the first tone's main value and for the second tone's
        // secondary value.
        QCOMPARE(f.Text(name), QStringLiteral("\u2014"));
    }
    QVERIFY2(f.Text("tone1Title").contains(status), qPrintable(f.Text("tone1Title")));
    // The block without a reading adds nothing to the chart and clears the verdict.
    QCOMPARE(f.Chart()->PointCount(0), 1);  // nothing plotted
    QCOMPARE(f.Text("readoutVerdict"), QString());
}

void ReadoutWindowTest::HoldFreezesTheReadingButNotTheRun() {
    ReadoutFixture f;
    f.source.Start();
    f.source.Publish(CoilReading());
    const QString held = f.Text("tone1MainValue");
    auto* hold = f.Find<QPushButton>("readoutHold");
    hold->click();
    QVERIFY(f.Text("readoutRunState").contains(QStringLiteral("HELD")));
    // The text Copy would place on the clipboard, taken at the moment of holding.
    const QString copied = f.window->ReadingText();
    // Another part arrives: the reading and the chart stay, the levels and steps go on.
    VectorReading other = MakeReading(MODE_MEASURE_2, Capacitor(100.0), Capacitor(500.0), 1e-3,
                                      kSettled, kSettled, kSettling);
    // A peak of 0.95 of full scale is 20 log10 0.95 = -0.45 dB, within 1 dB of clipping.
    other.drive.peak = 0.95;
    for (int i = 0; i < 5; ++i) {
        f.source.Publish(other);
    }
    // Held: the value, the copy text and the chart stay as at the hold. The warnings and the load
    // step still follow each new block.
    QCOMPARE(f.Text("tone1MainValue"), held);
    QCOMPARE(f.window->ReadingText(), copied);
    QCOMPARE(f.Chart()->PointCount(0), 1);
    QVERIFY(f.Text("readoutWarnings").contains(QStringLiteral("Drive input within 1 dB")));
    QVERIFY(f.Text("readoutLoadState").contains(QStringLiteral("settling")));
    f.Find<QPushButton>("readoutCopy")->click();
    QCOMPARE(QGuiApplication::clipboard()->text(), copied);
    // Two decimals and a wide U, because CoilReading leaves the load not learnt.
    QVERIFY2(copied.contains(QStringLiteral("Ls = 10.00 \u00b1 0.44 mH")), qPrintable(copied));

    // Released: the newest reading, and the chart redrawn with what came meanwhile (another
    // quantity, so only the capacitor's five blocks).
    hold->click();
    QCOMPARE(f.Text("tone1MainSymbol"), QStringLiteral("Cs"));
    QCOMPARE(f.Chart()->PointCount(0), 5);
    QCOMPARE(f.Chart()->PointCount(1), 5);
    QVERIFY(!f.Text("readoutRunState").contains(QStringLiteral("HELD")));
}

void ReadoutWindowTest::ANewStartForgetsTheLastRun() {
    ReadoutFixture f;
    f.source.Start();
    for (int i = 0; i < 4; ++i) {
        f.source.Publish(CoilReading());
    }
    // A load step left running when Stop is pressed.
    f.Find<QPushButton>("readoutLearnLoad")->click();
    QCOMPARE(f.Chart()->PointCount(0), 4);
    f.source.Stop();
    // Stopping must close the load step, or the next run would start inside it.
    QCOMPARE(f.source.calls.last(), QStringLiteral("EndLoad"));  // a stop ends the step
    f.source.Start();
    // A new Start empties the chart, the reading and the load state from the last run.
    QCOMPARE(f.Chart()->PointCount(0), 0);
    QCOMPARE(f.Text("tone1MainValue"), QStringLiteral("\u2014"));
    QVERIFY(f.Text("readoutLoadState").contains(QStringLiteral("not learnt")));
    f.source.Publish(MakeReading(MODE_CAL_OPEN, {1e9, 0.0}, {1e9, 0.0}, 1e6, kSettling, kNone));
    QCOMPARE(f.Hint(), f.HintOf(NextStep::LearningOpen));
    // The block count starts again at 1 with the new run.
    QVERIFY(f.Text("readoutRunState").contains(QStringLiteral("block 1")));
}

void ReadoutWindowTest::WarnsOfLevelsAndDroppedBlocks_data() {
    // The fault key picks which change the test body makes to a good coil block. The level is text
    // the channel's state line must contain. An empty level means both lines read "ok".
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<QString>("level");  // on the channel's line
    QTest::newRow("sense clips") << "clip"
                                 << "Sense input clips"
                                 << "CLIPS";
    QTest::newRow("drive near full scale") << "near"
                                           << "Drive input within 1 dB"
                                           << "near full";
    QTest::newRow("sense too low") << "low"
                                   << "Sense input too low"
                                   << "too low";
    QTest::newRow("dropped blocks") << "drop"
                                    << "dropped 3 blocks"
                                    << "";
    QTest::newRow("resistance below zero") << "negative"
                                           << "Resistance below zero at 100 Hz"
                                           << "";
    QTest::newRow("good levels") << ""
                                 << ""
                                 << "";
}

void ReadoutWindowTest::WarnsOfLevelsAndDroppedBlocks() {
    QFETCH(QString, fault);
    QFETCH(QString, warning);
    QFETCH(QString, level);
    ReadoutFixture f;
    f.source.Start();
    VectorReading r = CoilReading();
    std::int64_t dropped = 0;
    if (fault == QLatin1String("clip")) {
        // Sets the sense channel wholesale; its third member is the clipped flag the other test
        // sets by name.
        r.sense = {1.0, 0.6, true};
    } else if (fault == QLatin1String("near")) {
        r.drive.peak = 0.95;
    } else if (fault == QLatin1String("low")) {
        // Only the second tone's sense amplitude is lowered: one weak tone is enough to warn.
        r.tones[1].senseAmplitude = 5e-4;
    } else if (fault == QLatin1String("drop")) {
        dropped = 3;
    } else if (fault == QLatin1String("negative")) {
        // A negative resistance at the first tone, which is why the warning names 100 Hz.
        r.tones[0].z = {-4.15, r.tones[0].z.imag()};  // the inputs swapped
    }
    // The second argument is the count of dropped blocks the fake run reports with this block.
    f.source.Publish(r, dropped);
    const QString warnings = f.Text("readoutWarnings");
    if (warning.isEmpty()) {
        QCOMPARE(warnings, QString());
    } else {
        QVERIFY2(warnings.contains(warning), qPrintable(warnings));
    }
    const QString states = f.Text("readoutDriveState") + f.Text("readoutSenseState");
    // The drive and sense state labels are joined. With no level fault they read "ok" and "ok", so
    // the pair must be exactly "okok".
    QVERIFY2(level.isEmpty() ? states == QStringLiteral("okok") : states.contains(level),
             qPrintable(states));
    const QString levels = f.Text("readoutDriveLevel") + f.Text("readoutSenseLevel");
    // Four dBFS figures across the two level labels in every row, faulty or not.
    QVERIFY2(levels.count(QStringLiteral("dBFS")) == 4, qPrintable(levels));
}

void ReadoutWindowTest::ChecksTheTolerance_data() {
    // Nominal and tolerance are typed as a user would. Tone is the index of the tone the check
    // uses. nominalShown is the edit's text after the window has normalised it.
    QTest::addColumn<QString>("nominal");
    QTest::addColumn<QString>("tolerance");
    QTest::addColumn<int>("tone");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<QString>("deviation");
    QTest::addColumn<QString>("nominalShown");
    // (10 - 9.8) / 9.8 = +2.04 %, inside 5 %.
    QTest::newRow("10 mH within 5 %") << "9.8m"
                                      << "5 %" << 0 << "PASS"
                                      << "+2.04 %"
                                      << "9.8 mH";
    // The same +2.04 % fails against 1 %.
    QTest::newRow("outside 1 %") << "9.8mH"
                                 << "1 %" << 0 << "FAIL"
                                 << "+2.04 %"
                                 << "9.8 mH";
    // Tone index 1, the 500 Hz tone. A bare 0.6 is taken as 0.6 %: (10 - 10.05) / 10.05 = -0.50 %
    // passes.
    QTest::newRow("any tolerance typed") << "10.05 m"
                                         << "0.6" << 1 << "PASS"
                                         << "\u22120.50 %"
                                         << "10.05 mH";
    // A nominal without a unit takes the unit of what is measured, henries here. A 9.9 uH part
    // against 10 uH is -1.00 %.
    QTest::newRow("no unit: the part's") << "10u"
                                         << "20 %" << 0 << "PASS"
                                         << "\u22121.00 %"
                                         << "10 \u00b5H";
    // A capacitance nominal against an inductor fails with a word on the kind instead of a
    // percentage.
    QTest::newRow("reads as another kind") << "10uF"
                                           << "20 %" << 0 << "FAIL"
                                           << "reads as L"
                                           << "10 \u00b5F";
    // Text that is not a value stays as typed and gives neither verdict nor deviation.
    QTest::newRow("not a value") << "ten"
                                 << "5 %" << 0 << ""
                                 << ""
                                 << "ten";
}

void ReadoutWindowTest::ChecksTheTolerance() {
    QFETCH(QString, nominal);
    QFETCH(QString, tolerance);
    QFETCH(int, tone);
    QFETCH(QString, verdict);
    QFETCH(QString, deviation);
    QFETCH(QString, nominalShown);
    ReadoutFixture f;
    f.source.Start();
    // "no unit" reads a 9.9 uH part, the others the 10 mH coil.
    const bool small = nominal == QLatin1String("10u");
    // A 9.9 uH part with 0.01 ohm and a tiny scatter, so its uH reading is sharp enough to
    // compare.
    const VectorReading r = small ? MakeReading(MODE_MEASURE_2, {0.01, kTwoPi * 100.0 * 9.9e-6},
                                                {0.01, kTwoPi * 500.0 * 9.9e-6}, 1e-7)
                                  : CoilReading();
    f.source.Publish(r);
    f.Find<QComboBox>("readoutToleranceTone")->setCurrentIndex(tone);
    f.Find<QComboBox>("readoutTolerance")->setCurrentText(tolerance);
    // Tone and tolerance are chosen before the nominal, so finishing the nominal edit sees all
    // three.
    f.Type("readoutNominal", nominal);
    QCOMPARE(f.Find<QLineEdit>("readoutNominal")->text(), nominalShown);
    // The verdict is read from a block that arrives after the nominal is set.
    f.source.Publish(r);
    QCOMPARE(f.Text("readoutVerdict"), verdict);
    QCOMPARE(f.Text("readoutDeviation"), deviation);
    // The verdict in colour that reads on its ground.
    if (!verdict.isEmpty()) {
        const QPalette p = f.Find<QLabel>("readoutVerdict")->palette();
        const QColor ground = p.color(QPalette::Window);
        // PASS must sit on a green-dominant ground and FAIL on a red-dominant one, both with white
        // text.
        QVERIFY(verdict == QLatin1String("PASS") ? ground.green() > ground.red()
                                                 : ground.red() > ground.green());
        QCOMPARE(p.color(QPalette::WindowText), QColor(Qt::white));
    }
}

void ReadoutWindowTest::LogsEveryBlockOnALine() {
    ReadoutFixture f;
    f.logPath = f.dir.filePath(QStringLiteral("log.csv"));
    f.source.Start();
    // Block 1 arrives before the log opens, so the first logged block is number 2.
    f.source.Publish(CoilReading());  // before the log: not in it
    auto* log = f.Find<QPushButton>("readoutLog");
    // The button opens the file at logPath through the chooser set up by the fixture.
    log->click();
    QVERIFY(log->isChecked());
    f.source.Publish(MakeReading(MODE_CAL_SHORT, {1e-3, 0.0}, {1e-3, 0.0}, 1e-5));
    // A default reading with only the mode set. It is still logged, with valid 0 and empty value
    // fields.
    VectorReading silent;
    silent.mode = MODE_MEASURE_2;
    f.source.Publish(silent);
    // Hold freezes the display only; logging goes on.
    f.Find<QPushButton>("readoutHold")->click();  // held: still logged
    for (int i = 0; i < 3; ++i) {
        // Each of these blocks reports i dropped blocks, so the last line carries 2.
        f.source.Publish(CoilReading(), i);
    }
    log->click();  // stops
    QVERIFY(!log->isChecked());
    // Block 7 arrives after the log stopped and must not appear.
    f.source.Publish(CoilReading());

    QFile file(f.logPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    // Splitting on newline leaves an empty last item only when the file ends with a newline.
    QCOMPARE(lines.last(), QByteArray());  // every line ends
    QCOMPARE(lines.first(), ReadoutLog::Header());
    const int columns = static_cast<int>(lines.first().count(',')) + 1;
    // The five lines between the header and that empty item: blocks 2 to 6.
    const QList<QByteArray> body = lines.mid(1, lines.size() - 2);
    QCOMPARE(body.size(), 5);
    for (int i = 0; i < body.size(); ++i) {
        const QList<QByteArray> fields = body[i].split(',');
        QCOMPARE(fields.size(), columns);
        QCOMPARE(fields[2], QByteArray::number(i + 2));  // blocks in order, from the second
        // The first field is a UTC timestamp ending in Z.
        QVERIFY2(fields[0].startsWith("2024-06-01T10:00:") && fields[0].endsWith('Z'),
                 fields[0].constData());
    }
    const QList<QByteArray> header = lines.first().split(',');
    // Looks up a field by its header name, so the checks do not depend on column order.
    const auto field = [&](int line, const char* name) {
        return body[line].split(',').at(header.indexOf(QByteArray(name)));
    };
    QCOMPARE(field(0, "mode"), QByteArray("short"));
    QCOMPARE(field(1, "valid"), QByteArray("0"));
    QCOMPARE(field(1, "main1_value"), QByteArray());
    QCOMPARE(field(2, "main1"), QByteArray("Ls"));
    QCOMPARE(field(4, "dropped_blocks"), QByteArray("2"));
    // Full precision: the number reads back as the value itself.
    QCOMPARE(field(2, "x2_ohm").toDouble(), Coil(500.0).imag());
    QCOMPARE(field(2, "main1_value").toDouble(), 10e-3);
    // The expanded uncertainty beside the statistical one, which it exceeds.
    QVERIFY(field(2, "expanded1_ohm").toDouble() > field(2, "u1_ohm").toDouble());
    // A block without a reading leaves the expanded uncertainty empty, not zero.
    QCOMPARE(field(1, "expanded1_ohm"), QByteArray());
    QVERIFY(f.Text("readoutLogState").contains(QStringLiteral("5 lines")));
}

void ReadoutWindowTest::RefusesALogItCannotWrite() {
    ReadoutFixture f;
    // A folder that does not exist, so opening fails.
    f.logPath = f.dir.filePath(QStringLiteral("no/such/folder/log.csv"));
    auto* log = f.Find<QPushButton>("readoutLog");
    log->click();
    // A failed open leaves the button off and raises one message naming the file.
    QVERIFY(!log->isChecked());
    const QList<CaughtMessage> seen = f.messages.Take();
    QCOMPARE(seen.size(), 1);
    QVERIFY2(seen.first().text.contains(QStringLiteral("log.csv")), qPrintable(seen.first().text));
    f.logPath.clear();  // the file dialog cancelled
    log->click();
    QVERIFY(!log->isChecked());
    // A cancel raises no message.
    QCOMPARE(f.messages.Take().size(), 0);
}

// On a full disk (here a file size limit, in a child process) the log stops with the system's
// reason and holds whole lines only.
void ReadoutWindowTest::LogOnAFullDiskKeepsWholeLinesAndSaysWhy() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.csv"));
    const QString reasonPath = dir.filePath(QStringLiteral("reason.txt"));
    // The size limit leaves room for the header, its newline and 700 bytes: at least one whole
    // line and part of another.
    const qint64 limit = ReadoutLog::Header().size() + 1 + 700;  // room for a line and a part
    // The file size limit and the ignored signal apply only to the child. The test process keeps
    // writing freely.
    const pid_t child = ::fork();
    if (child == 0) {
        // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of killing the
        // process.
        std::signal(SIGXFSZ, SIG_IGN);
        // Soft and hard limits alike, so the child cannot raise its own limit again.
        const rlimit size{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
        ::setrlimit(RLIMIT_FSIZE, &size);
        ReadoutLog log;
        QString error;
        if (log.Open(path, error)) {
            ReadoutRecord record;
            record.reading = CoilReading();
            LoggedView view;
            // Writes until Write fails or 100 lines are done, numbering each record.
            for (int i = 0; i < 100 && log.Write(record, view, error); ++i) {
                ++record.block;
            }
        }
        // The exit status carries the count of lines written once the log has closed itself on the
        // error. A log still open exits with 1.
        const int exitCode = log.IsOpen() ? 1 : static_cast<int>(log.Lines());
        // The reason goes to a file the limit does not reach: it is small.
        QFile reason(reasonPath);
        if (reason.open(QIODevice::WriteOnly)) {
            reason.write(error.toUtf8());
            reason.close();
        }
        ::_exit(exitCode);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    QFile reason(reasonPath);
    QVERIFY(reason.open(QIODevice::ReadOnly));
    // The message must be the system's own text for EFBIG.
    QCOMPARE(QString::fromUtf8(reason.readAll()), QString::fromUtf8(std::strerror(EFBIG)));

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // The file ends on a newline: no cut-off line remains.
    QVERIFY(text.endsWith('\n'));
    // The header plus one newline per line the child reported.
    QCOMPARE(text.count('\n'), WEXITSTATUS(status) + 1);  // the header and the lines written
    // At least one line fitted under the limit.
    QVERIFY(WEXITSTATUS(status) >= 1);
}

void ReadoutWindowTest::KeepsItsSettingsBesideTheDialogs() {
    ReadoutFixture f;
    // Every choice is moved off its starting value, so a value not stored would show on reopening.
    f.Find<QComboBox>("readoutModel")->setCurrentIndex(2);
    f.Find<QComboBox>("readoutMain")->setCurrentIndex(2);
    f.Find<QComboBox>("readoutSecondary")->setCurrentIndex(3);
    f.Find<QComboBox>("readoutTolerance")->setCurrentText(QStringLiteral("0.25 %"));
    f.Find<QComboBox>("readoutToleranceTone")->setCurrentIndex(1);
    f.Type("readoutNominal", QStringLiteral("4.7 nF"));
    // Typed as "1k", the value comes back in the window's own form, "1 kΩ".
    f.Type("readoutLoadOhms", QStringLiteral("1k"));
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    // Move and enlarge the window, so its stored geometry differs from any default.
    f.window->setGeometry(QRect(40, 50, f.window->width() + 30, f.window->height() + 20));
    const QSize size = f.window->size();
    f.window->close();

    // Destroying the window and building another over the same settings shows what was stored.
    f.window.reset();
    f.Open();
    QCOMPARE(f.Find<QComboBox>("readoutModel")->currentIndex(), 2);
    QCOMPARE(f.Find<QComboBox>("readoutMain")->currentIndex(), 2);
    QCOMPARE(f.Find<QComboBox>("readoutSecondary")->currentIndex(), 3);
    QCOMPARE(f.Find<QComboBox>("readoutTolerance")->currentText(), QStringLiteral("0.25 %"));
    QCOMPARE(f.Find<QComboBox>("readoutToleranceTone")->currentIndex(), 1);
    QCOMPARE(f.Find<QLineEdit>("readoutNominal")->text(), QStringLiteral("4.7 nF"));
    QCOMPARE(f.Find<QLineEdit>("readoutLoadOhms")->text(), QStringLiteral("1 k\u03a9"));
    QCOMPARE(f.window->size(), size);

    // The dialog's four values are as the file was created with them.
    const auto stored = CRegistrySettings::OpenReadOnly(f.settingsPath.toStdString());
    QCOMPARE(stored.ReadValue(CRegistrySettings::NAME_R_SERIAL), 100000.0);
    QCOMPARE(stored.ReadValue(CRegistrySettings::NAME_FIRST_FREQ), 100.0);
    QCOMPARE(stored.ReadValue(CRegistrySettings::NAME_SECOND_FREQ), 500.0);
    QCOMPARE(stored.ReadValue(CRegistrySettings::NAME_REVERSE_INPUT), 0.0);
}

void ReadoutWindowTest::IgnoresAStoredPlaceNoScreenHas_data() {
    // The four numbers as written: a rectangle made of them would overflow itself.
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("taken");
    // The largest int, placed in each of the four positions in turn.
    const int most = std::numeric_limits<int>::max();
    QTest::newRow("usable") << 40 << 50 << 700 << 500 << true;
    QTest::newRow("left at the limit") << most << 50 << 700 << 500 << false;
    QTest::newRow("top at the limit") << 40 << most << 700 << 500 << false;
    QTest::newRow("width at the limit") << 40 << 50 << most << 500 << false;
    QTest::newRow("height at the limit") << 40 << 50 << 700 << most << false;
    // Neither 2^30 nor -2^30 overflows on its own, yet no screen reaches it.
    QTest::newRow("width of 2^30") << 40 << 50 << (1 << 30) << 500 << false;
    QTest::newRow("left of -2^30") << -(1 << 30) << 50 << 700 << 500 << false;
}

void ReadoutWindowTest::IgnoresAStoredPlaceNoScreenHas() {
    QFETCH(int, left);
    QFETCH(int, top);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, taken);
    ReadoutFixture f;
    const std::pair<const char*, int> values[] = {{readout_names::kLeft, left},
                                                  {readout_names::kTop, top},
                                                  {readout_names::kWidth, width},
                                                  {readout_names::kHeight, height}};
    for (const auto& [name, value] : values) {
        // The four values go straight into the settings file, as another program could leave them.
        QCOMPARE(f.settings->WriteValue(name, value), CRegistrySettings::WRITE_OK);
    }
    // A rejected stored place reads as a null geometry.
    const ReadoutSettings read = ReadReadoutSettings(*f.settings);
    QCOMPARE(!read.geometry.isNull(), taken);
    // The window places itself from what was read, within the int range.
    f.window.reset();
    f.Open();
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    // Whatever was stored, the window comes up with a positive width below 2^20.
    QVERIFY(f.window->width() > 0 && f.window->width() < (1 << 20));
}

void ReadoutWindowTest::TellsWhenBlocksCameFasterThanItCouldTakeThem() {
    ReadoutFixture f;
    f.source.Start();
    f.source.Publish(CoilReading());
    QCOMPARE(f.Text("readoutWarnings"), QString());
    // The fake run's count of blocks it could not hand over in time, reported with the next block.
    f.source.missed = 3;
    f.source.Publish(CoilReading());
    QVERIFY2(f.Text("readoutWarnings").contains(QStringLiteral("3 blocks came faster")),
             qPrintable(f.Text("readoutWarnings")));
    // One block: the message switches to the singular.
    f.source.missed = 1;
    f.source.Publish(CoilReading());
    QVERIFY2(f.Text("readoutWarnings").contains(QStringLiteral("1 block came faster")),
             qPrintable(f.Text("readoutWarnings")));
    // Blocks come in time again: after 3 s of them the message goes.
    for (int i = 0; i < 10; ++i) {
        f.source.Publish(CoilReading());
    }
    QCOMPARE(f.Text("readoutWarnings"), QString());
}

// U with its unit under each tone; the Budget button shows its terms, which follow the
// tolerances typed and whether the load is learnt.
void ReadoutWindowTest::StatesTheUncertaintyAndItsTerms() {
    ReadoutFixture f;
    f.source.Start();
    f.source.Publish(MakeReading(MODE_MEASURE_2, Coil(100.0), Coil(500.0), 2e-3));
    // R serial 100 ohm: 1 % and 100 / 5.1 kohm, added, x 2 / sqrt(3): 3.4 % of |Z| = 8.03 ohm.
    QCOMPARE(f.Text("tone1Budget"), QStringLiteral("U \u00b1 270 m\u03a9 (k = 2, 3.4 % of |Z|)"));
    auto* terms = f.Find<QLabel>("tone1BudgetTerms");
    QVERIFY(terms->isHidden());
    f.Find<QPushButton>("readoutBudget")->click();
    QVERIFY(!terms->isHidden());
    QVERIFY2(terms->text().contains(QStringLiteral("R serial 1 % 46 m\u03a9")),
             qPrintable(terms->text()));

    auto* tolerance = f.Find<QLineEdit>("readoutSeriesTolerance");
    // The series tolerance is raised to 5 %: 5 % of 8.03 / sqrt(3) = 230 mohm. The total becomes
    // (5 % + 1.96 %) x 2 / sqrt(3) = 8.0 %, or 650 mohm.
    tolerance->setText(QStringLiteral("5"));
    emit tolerance->editingFinished();
    QVERIFY2(terms->text().contains(QStringLiteral("R serial 5 % 230 m\u03a9")),
             qPrintable(terms->text()));
    QVERIFY2(f.Text("tone1Budget").contains(QStringLiteral("650 m\u03a9 (k = 2, 8 % of")),
             qPrintable(f.Text("tone1Budget")));

    // Once the load is learnt, the known resistor's 0.1 % replaces the R serial term.
    f.source.Publish(CoilReading(2e-3, kSettled));
    QVERIFY2(terms->text().contains(QStringLiteral("known resistor 0.1 %")),
             qPrintable(terms->text()));
    QVERIFY(!terms->text().contains(QStringLiteral("R serial")));
}

// The known resistor in the leads reads as a coil: the step ends and one line says what was seen.
void ReadoutWindowTest::RefusesALoadThatIsNotTheResistor() {
    ReadoutFixture f;
    f.source.Start();
    f.source.Publish(CoilReading());
    f.Find<QPushButton>("readoutLearnLoad")->click();
    // Learn load sends the value already in the load field, 100.
    QCOMPARE(f.source.calls.last(), QStringLiteral("BeginLoad 100"));
    VectorReading coil = CoilReading();
    coil.loadStep = true;
    coil.loadCheck = LoadCheck::NotPlausible;
    // The block reports a refused load, with what was seen: 66 ohm at 51 degrees.
    coil.loadSeen =
        CheckLoadStandard(std::polar(66.0, 51.0 * std::numbers::pi / 180.0), 100.0, 100.0, 100.0);
    f.source.Publish(coil);
    QCOMPARE(f.source.calls.last(), QStringLiteral("EndLoad"));
    // The refusal replaces the hint with one line giving the expected and seen values.
    QCOMPARE(f.Hint(), QStringLiteral("Load refused: the known resistor of 100 \u03a9 reads as "
                                      "66 \u03a9 at 51.0\u00b0 at 100 Hz; not a resistor: is a "
                                      "part still in the leads?."));
    // After a refusal, Learn load is enabled again.
    QVERIFY(f.Find<QPushButton>("readoutLearnLoad")->isEnabled());
    f.Find<QPushButton>("readoutLearnLoad")->click();  // tried again: the line goes
    QVERIFY(!f.Hint().startsWith(QStringLiteral("Load refused")));
}

// Start and each step press the dialog's controls (here noted by the fake run); each step shows
// its blocks and seconds and says when it is done.
void ReadoutWindowTest::GuidesTheMeasurementThroughTheDialogsControls() {
    ReadoutFixture f;
    auto* start = f.Find<QPushButton>("readoutStart");
    auto* open = f.Find<QPushButton>("readoutStepOpen");
    QVERIFY(start->isEnabled());
    QVERIFY(!open->isEnabled());
    // Start only asks the dialog for mode 1 and Start; the fake run merely records the calls. The
    // test starts the run itself on the next line, as the dialog would.
    start->click();
    QCOMPARE(f.source.calls, (QStringList{"Mode 1", "Start"}));
    f.source.Start();
    // While running, Start is off and Stop is on.
    QVERIFY(!start->isEnabled());
    QVERIFY(f.Find<QPushButton>("readoutStop")->isEnabled());
    const auto progress = [&f] { return f.Text("readoutStepProgress"); };
    // A settling open block: the progress counts it but is not yet done.
    f.source.Publish(MakeReading(MODE_CAL_OPEN, {1e9, 0.0}, {1e9, 0.0}, 1.0, kSettling,
                                 CalibrationState::NotLearnt));
    QVERIFY2(progress().startsWith(QStringLiteral("Open leads: 1 block, 0.4 s")) &&
                 !progress().contains(QStringLiteral("done")),
             qPrintable(progress()));
    f.source.Publish(MakeReading(MODE_CAL_OPEN, {1e9, 0.0}, {1e9, 0.0}, 1.0, kSettled,
                                 CalibrationState::NotLearnt));
    // A settled open block completes the step, with two blocks counted.
    QVERIFY2(progress().contains(QStringLiteral("2 blocks")) &&
                 progress().contains(QStringLiteral("done")),
             qPrintable(progress()));

    f.Find<QPushButton>("readoutStepShort")->click();
    QCOMPARE(f.source.calls.last(), QStringLiteral("Mode 2"));
    // Changing steps sends mode 2 and starts the count again from 0.
    QVERIFY2(progress().startsWith(QStringLiteral("Shorted leads: 0 blocks")),
             qPrintable(progress()));
    f.source.Publish(MakeReading(MODE_CAL_SHORT, {1e-3, 0.0}, {1e-3, 0.0}, 1e-5));
    QVERIFY(progress().contains(QStringLiteral("done")));

    // The load step sends mode 4 and then BeginLoad with the field's value.
    f.Find<QPushButton>("readoutStepLoad")->click();
    QCOMPARE(f.source.calls.mid(f.source.calls.size() - 2),
             (QStringList{"Mode 4", "BeginLoad 100"}));
    VectorReading load =
        MakeReading(MODE_MEASURE_2, 100.0, 100.0, 1e-3, kSettled, kSettled, kSettled);
    load.loadStep = true;
    f.source.Publish(load);
    QVERIFY2(progress().startsWith(QStringLiteral("Known resistor: 1 block")) &&
                 progress().contains(QStringLiteral("done")),
             qPrintable(progress()));

    // Measure sends mode 4 again and counts its own blocks from 1.
    f.Find<QPushButton>("readoutStepMeasure")->click();
    QCOMPARE(f.source.calls.last(), QStringLiteral("Mode 4"));
    f.source.Publish(CoilReading(2e-3, kSettled));
    QVERIFY2(progress().startsWith(QStringLiteral("Measure: 1 block")) &&
                 progress().contains(QStringLiteral("done")),
             qPrintable(progress()));
    f.Find<QPushButton>("readoutStop")->click();
    QCOMPARE(f.source.calls.last(), QStringLiteral("Stop"));
}

// A resistor's reactance lies within its uncertainty of 0: R and X, whatever L, C or D asked.
void ReadoutWindowTest::ShowsOnlyTheQuantitiesThatApply() {
    ReadoutFixture f;
    f.source.Start();
    f.Find<QComboBox>("readoutMain")->setCurrentIndex(2);       // C
    f.Find<QComboBox>("readoutSecondary")->setCurrentIndex(2);  // D
    // 330 ohm with 0.01 and -0.02 ohm of reactance, within its uncertainty of 0. The readout falls
    // back to Rs and Xs despite C and D being chosen.
    f.source.Publish(MakeReading(MODE_MEASURE_2, {330.0, 0.01}, {330.0, -0.02}, 1e-3));
    for (const char* tone : {"tone1", "tone2"}) {
        const QByteArray name(tone);
        QCOMPARE(f.Text((name + "MainSymbol").constData()), QStringLiteral("Rs"));
        QCOMPARE(f.Text((name + "SecondarySymbol").constData()), QStringLiteral("Xs"));
    }
    // The coil's reactance is well resolved, so the chosen C and D are shown.
    f.source.Publish(CoilReading());  // a reactance it resolves: C and D as asked
    QCOMPARE(f.Text("tone1MainSymbol"), QStringLiteral("Cs"));
    QCOMPARE(f.Text("tone1SecondarySymbol"), QStringLiteral("D"));
}

void ReadoutWindowTest::IsUsableByKeyboardAlone() {
    ReadoutFixture f;
    f.source.Start();
    f.source.Publish(CoilReading());
    f.window->show();
    f.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.window.get()));

    // Tab reaches every control.
    QStringList reached;
    // Tab starts from the load field and continues until focus returns to a control already
    // reached, at most 20 presses.
    f.Find<QLineEdit>("readoutLoadOhms")->setFocus();
    for (int i = 0; i < 20; ++i) {
        const QString name = QApplication::focusWidget()->objectName();
        if (reached.contains(name)) {
            break;
        }
        reached << name;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    for (const QWidget* w : f.window->findChildren<QWidget*>()) {
        // The line edit inside an editable combo box is not counted apart: the combo box is.
        const bool control = qobject_cast<const QAbstractButton*>(w) != nullptr ||
                             qobject_cast<const QComboBox*>(w) != nullptr ||
                             (qobject_cast<const QLineEdit*>(w) != nullptr &&
                              qobject_cast<const QComboBox*>(w->parentWidget()) == nullptr);
        // Only enabled, visible controls must be reachable.
        if (control && w->isEnabled() && w->isVisible()) {
            QVERIFY2(reached.contains(w->objectName()), qPrintable(w->objectName()));
        }
    }

    // Every mnemonic is one of a kind, and Alt with it works.
    QList<QChar> keys;
    for (const QWidget* w : f.window->findChildren<QWidget*>()) {
        QString text;
        if (const auto* b = qobject_cast<const QAbstractButton*>(w)) {
            text = b->text();
        } else if (const auto* l = qobject_cast<const QLabel*>(w)) {
            // A label's mnemonic counts only when it has a buddy to send focus to.
            text = l->buddy() != nullptr ? l->text() : QString();
        }
        const qsizetype amp = text.indexOf(QLatin1Char('&'));
        // The character after the first ampersand is the mnemonic, compared case-blind.
        if (amp >= 0 && amp + 1 < text.size()) {
            const QChar key = text.at(amp + 1).toLower();
            QVERIFY2(!keys.contains(key), qPrintable(text));
            keys << key;
        }
    }
    // QTRY_VERIFY waits, because the shortcut may act through the event loop.
    QTest::keyClick(f.window.get(), Qt::Key_H, Qt::AltModifier);
    QTRY_VERIFY(f.Find<QPushButton>("readoutHold")->isChecked());
    // Alt+N reaches the nominal edit through its label's buddy.
    QTest::keyClick(f.window.get(), Qt::Key_N, Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), f.Find<QLineEdit>("readoutNominal"));
    // Esc closes the window.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(!f.window->isVisible());
}

void ReadoutWindowTest::ShowsAllTextInLightAndDark_data() {
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("name");
    QTest::newRow("light, measuring") << false << "readout-light";
    QTest::newRow("dark, warnings") << true << "readout-dark";
}

void ReadoutWindowTest::ShowsAllTextInLightAndDark() {
    QFETCH(bool, dark);
    QFETCH(QString, name);
    // The palette is saved so it can be restored at the end, leaving later tests in the light
    // palette.
    const QPalette original = QApplication::palette();
    if (dark) {
        QApplication::setPalette(DarkPalette());
    }
    ReadoutFixture f;
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    f.source.Start();
    // A nominal, so the verdict and deviation are on show in the screenshot.
    f.Type("readoutNominal", QStringLiteral("10 mH"));
    // A minute and a half of a coil whose reading wanders a little.
    for (int i = 0; i < 250; ++i) {
        // Scales both tones by up to ±0.02 %, so the chart has a trace to draw.
        const double wander = 1.0 + 2e-4 * std::sin(i / 9.0);
        VectorReading r = MakeReading(MODE_MEASURE_2, Coil(100.0) * wander, Coil(500.0) * wander,
                                      2e-3, kSettled, kSettled, kSettled);
        // The dark row adds the near-full drive and the weak sense tone, so the warning lines are
        // filled too.
        if (dark) {
            r.drive.peak = 0.95;
            r.tones[1].senseAmplitude = 5e-4;
        }
        // Blocks are queued without being handed over one by one. TakeBlocks takes them in batches
        // of 50, and every block reports 2 dropped in the dark row.
        f.source.PublishQuietly(r, dark ? 2 : 0);
        if (i % 50 == 0) {
            f.window->TakeBlocks();
        }
    }
    f.window->TakeBlocks();
    QCoreApplication::processEvents();        // the relayout the new texts asked for
    // Of the 250 blocks, the chart keeps the 163 that fall within its last minute.
    QCOMPARE(f.Chart()->PointCount(0), 163);  // the last minute's blocks
    if (dark) {
        // The longest hint on show.
        f.Find<QPushButton>("readoutLearnLoad")->click();
        QCOMPARE(f.Hint(), f.HintOf(NextStep::LearningLoad));
    }
    // A high-density screen adds @2x to the screenshot name, so both scales keep their own files.
    const QString tag = f.window->devicePixelRatioF() > 1.0 ? QStringLiteral("@2x") : QString();
    QVERIFY(SaveScreenshots(*f.window, name + tag));
    QStringList clipped = ClippedTexts(*f.window);
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral(" | "))));

    // At its smallest, with every hint, nothing is cut either.
    f.window->resize(f.window->minimumSizeHint());
    QCoreApplication::processEvents();
    // Each hint in turn is placed in the label, and the window must still show all text after the
    // relayout.
    for (int s = 0; s <= static_cast<int>(NextStep::ShortMissing); ++s) {
        f.Find<QLabel>("readoutHint")->setText(f.HintOf(static_cast<NextStep>(s)));
        QCoreApplication::processEvents();
        clipped = ClippedTexts(*f.window);
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral(" | "))));
    }
    QVERIFY(SaveScreenshots(*f.window, name + QStringLiteral("-smallest") + tag));
    // The window goes before the palette is restored, so it does not repaint in the light palette.
    f.window.reset();
    QApplication::setPalette(original);
}

// QTEST_MAIN builds a QApplication, which the widgets, the clipboard and window exposure need.
QTEST_MAIN(ReadoutWindowTest)
#include "readout_window_test.moc"
