// The precision readout on the dialog's run through the modelled sound card: it follows Start,
// the work modes and Stop block by block, logs one line per block, and its log survives a kill
// of the program in the middle of a run.
#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

#include "audio/duplex_audio.h"
#include "engine/calibration_file.h"
#include "engine/measurement_state.h"
#include "settings/registry_settings.h"
#include "tests/ui/screenshot.h"
#include "tests/ui/scripted_bench.h"
#include "tests/ui/ui_fixture.h"
#include "ui/calibration_hint.h"
#include "ui/demo_mode.h"
#include "ui/lcr_dialog.h"
#include "ui/qt_message_sink.h"
#include "ui/readout_link.h"
#include "ui/readout_log.h"
#include "ui/readout_window.h"
#include "ui/run_readout_source.h"

Q_DECLARE_METATYPE(DeviceUnderTest)

namespace {

constexpr const char* kChildOption = "--logging-child";

// The lines of a log below its header; false when the file cannot be read or a line is cut.
bool ReadLog(const QString& path, QList<QList<QByteArray>>& rows) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray text = file.readAll();
    if (!text.endsWith('\n')) {
        return false;
    }
    QList<QByteArray> lines = text.split('\n');
    lines.removeLast();
    if (lines.isEmpty() || lines.first() != ReadoutLog::Header()) {
        return false;
    }
    const qsizetype columns = lines.first().count(',') + 1;
    rows.clear();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        rows << lines[i].split(',');
        if (rows.last().size() != columns) {
            return false;
        }
    }
    return true;
}

// Whether the rows number their blocks 1, 2, 3, ... as the log writes them.
bool Consecutive(const QList<QList<QByteArray>>& rows) {
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows[i].at(2).toLongLong() != i + 1) {
            return false;
        }
    }
    return true;
}

// The program as a user runs it with the readout: the dialog on the modelled card of
// `qx --demo`, paced like a real card so that blocks arrive on the stream's own thread, and the
// readout open beside it.
struct DemoProgram {
    DemoProgram()
        : settings(dir.filePath(QStringLiteral("settings.conf")).toStdString()),
          bench(DeviceUnderTest::SeriesRL(5.0, 10e-3), 100.0, true),
          audio(bench),
          dialog(audio, settings),
          source(dialog),
          link(dialog, source, settings) {
        audio.self = &audio;
        bench.Follow(dialog);
        link.Open();
    }
    ~DemoProgram() { audio.CloseAll(); }
    void Click(const char* id) {
        dialog.findChild<QAbstractButton*>(QString::fromLatin1(id))->click();
    }

    QTemporaryDir dir;
    CRegistrySettings settings;
    DemoBench bench;
    CDuplexAudio audio;
    CLcrDialog dialog;
    RunReadoutSource source;
    ReadoutLink link;
};

// Measures and logs to `path` until killed.
int RunLoggingChild(const QString& path) {
    InstallQtMessageSink();
    DemoProgram program;
    if (!program.link.Window()->StartLog(path)) {
        return 3;
    }
    program.Click("IDC_MEASURE_2");
    program.Click("IDC_START");
    return QApplication::exec();
}

}  // namespace

// The dialog on a scripted card through a modelled circuit, with the readout following its run.
struct FlowFixture {
    explicit FlowFixture(double seriesResistance = 100.0, CardImperfections faults = {},
                         std::string calibrationPath = {})
        : card(seriesResistance, 44100, faults), bench(d.wave, card) {
        d.Edit("IDC_RSERIAL")->setText(QString::number(seriesResistance));
        source = std::make_unique<RunReadoutSource>(*d.dialog, std::move(calibrationPath));
        link = std::make_unique<ReadoutLink>(*d.dialog, *source, *d.settings);
        link->Open();
        window = link->Window();
    }
    ~FlowFixture() {
        link.reset();
        source.reset();
    }
    QString Text(const char* name) const {
        return window->findChild<QLabel*>(QString::fromLatin1(name))->text();
    }
    void Choose(const char* mode, const DeviceUnderTest& leads) {
        card.SetDevice(leads);
        d.Button(mode)->click();
    }
    // Runs blocks until `done` holds, at most `most`; false when it never did.
    bool RunUntil(const std::function<bool()>& done, int most) {
        for (int i = 0; i < most; ++i) {
            if (!bench.Run(1)) {
                return false;
            }
            if (done()) {
                return true;
            }
        }
        return false;
    }
    // Clicks the readout's button `name`.
    void Press(const char* name) {
        window->findChild<QPushButton*>(QString::fromLatin1(name))->click();
    }
    // Runs blocks until the readout's step says it is done, at most 20; false when it never did.
    bool RunStepToDone() {
        return RunUntil(
            [this] { return Text("readoutStepProgress").contains(QStringLiteral("done")); }, 20);
    }
    bool HintIs(NextStep step) const {
        return Text("readoutHint") == QString::fromUtf8(StepHint(step));
    }
    // A shown quantity in SI units: value and uncertainty labels with their prefix.
    Measured Shown(const QString& tone, const char* part) const {
        const QString unit = Text((tone + part + QStringLiteral("Unit")).toLatin1().constData());
        double scale = 1.0;
        const QString prefixes = QStringLiteral("pn\u00b5mkMG");
        const double factors[] = {1e-12, 1e-9, 1e-6, 1e-3, 1e3, 1e6, 1e9};
        if (unit.size() > 1 && prefixes.contains(unit.front())) {
            scale = factors[prefixes.indexOf(unit.front())];
        }
        QString value = Text((tone + part + QStringLiteral("Value")).toLatin1().constData());
        QString spread = Text((tone + part + QStringLiteral("Uncertainty")).toLatin1().constData());
        value.replace(QChar(0x2212), QLatin1Char('-'));
        spread.remove(QChar(0x00b1));
        // "0.015 mH": the number, in the value's prefix.
        const QString number = spread.trimmed().section(QLatin1Char(' '), 0, 0);
        return {value.toDouble() * scale, number.toDouble() * scale};
    }

    DialogFixture d;
    VirtualSoundCard card;
    ScriptedBench bench;
    std::unique_ptr<RunReadoutSource> source;
    std::unique_ptr<ReadoutLink> link;
    ReadoutWindow* window = nullptr;
};

class ReadoutFlowTest : public QObject {
    Q_OBJECT

  private slots:
    void FollowsTheDialogsRunBlockByBlock();
    void ReadsTheModelledPartAfterOpenShortAndLoad_data();
    void ReadsTheModelledPartAfterOpenShortAndLoad();
    void DrivesTheDialogFromTheReadout();
    void KeepsTheCalibrationForTheNextStart();
    void UsesAKeptCalibrationOnlyInItsContext_data();
    void UsesAKeptCalibrationOnlyInItsContext();
    void KeepsEachStepWithTheReverseInputItWasLearntUnder();
    void WarnsOfLevelsOnTheModelledCard_data();
    void WarnsOfLevelsOnTheModelledCard();
    void TakesEveryBlockOfAStreamOnItsOwnThread();
    void LogSurvivesAKillMidRun();
};

void ReadoutFlowTest::FollowsTheDialogsRunBlockByBlock() {
    FlowFixture f;
    const QString log = f.d.dir.filePath(QStringLiteral("run.csv"));
    QVERIFY(f.window->StartLog(log));
    QVERIFY(f.Text("readoutRunState").startsWith(QStringLiteral("Stopped")));

    f.Choose("IDC_CAL_OPEN", DeviceUnderTest::Open());
    f.d.Button("IDC_START")->click();
    QVERIFY(f.Text("readoutRunState").startsWith(QStringLiteral("Running")));
    QVERIFY(f.bench.Run(3));
    QVERIFY2(f.Text("readoutRunState").contains(QStringLiteral("Calibrating open \u00b7 block 3")),
             qPrintable(f.Text("readoutRunState")));
    f.Choose("IDC_CAL_SHORT", DeviceUnderTest::Short());
    QVERIFY(f.bench.Run(2));
    QVERIFY(f.Text("readoutRunState").contains(QStringLiteral("Calibrating short \u00b7 block 5")));
    f.d.Button("IDC_STOP")->click();
    QVERIFY(f.Text("readoutRunState").startsWith(QStringLiteral("Stopped")));

    // A new Start counts from its first block again.
    f.Choose("IDC_MEASURE_2", DeviceUnderTest::SeriesRL(5.0, 10e-3));
    f.d.Button("IDC_START")->click();
    QVERIFY(f.bench.Run(4));
    QVERIFY(f.Text("readoutRunState").contains(QStringLiteral("Measure 2nd mtd \u00b7 block 4")));
    f.d.Button("IDC_STOP")->click();
    f.window->StopLog();

    QList<QList<QByteArray>> rows;
    QVERIFY(ReadLog(log, rows));
    QCOMPARE(rows.size(), 9);  // one line per block, both runs
    const QByteArray modes[] = {"open",     "open",     "open",     "short",   "short",
                                "measure2", "measure2", "measure2", "measure2"};
    const int blocks[] = {1, 2, 3, 4, 5, 1, 2, 3, 4};
    for (qsizetype i = 0; i < rows.size(); ++i) {
        QCOMPARE(rows[i].at(3), modes[i]);
        QCOMPARE(rows[i].at(2).toInt(), blocks[i]);
    }
    QCOMPARE(f.d.messages.Take().size(), 0);
}

// The whole measurement from the readout alone: Start, open, short, the known resistor and the
// coil, each step through the dialog's own controls, which follow; each step says when it is done.
void ReadoutFlowTest::DrivesTheDialogFromTheReadout() {
    FlowFixture f(100.0, CardImperfections::Realistic());
    f.window->show();
    f.card.SetDevice(DeviceUnderTest::Open());
    f.Press("readoutStart");
    QVERIFY(f.d.Button("IDC_CAL_OPEN")->isChecked());
    QVERIFY(!f.d.Button("IDC_START")->isEnabled());  // the dialog's run is going
    QVERIFY2(f.RunStepToDone(), qPrintable(f.Text("readoutStepProgress")));
    QVERIFY(f.Text("readoutStepProgress").startsWith(QStringLiteral("Open leads: ")));

    f.card.SetDevice(DeviceUnderTest::Short());
    f.Press("readoutStepShort");
    QVERIFY(f.d.Button("IDC_CAL_SHORT")->isChecked());
    QVERIFY2(f.RunStepToDone(), qPrintable(f.Text("readoutStepProgress")));

    f.card.SetDevice(DeviceUnderTest::Resistor(100.0));
    f.Press("readoutStepLoad");
    QVERIFY(f.d.Button("IDC_MEASURE_2")->isChecked());
    QVERIFY2(f.RunStepToDone(), qPrintable(f.Text("readoutStepProgress")));

    f.card.SetDevice(DeviceUnderTest::SeriesRL(5.0, 10e-3));
    f.Press("readoutStepMeasure");
    QVERIFY2(f.RunStepToDone(), qPrintable(f.Text("readoutStepProgress")));
    QVERIFY(f.bench.Run(2));
    QCOMPARE(f.Text("tone1MainSymbol"), QStringLiteral("Ls"));
    QVERIFY(f.HintIs(NextStep::MeasuringWithLoad));
    QVERIFY(SaveScreenshots(*f.window, QStringLiteral("readout-driven")));

    f.Press("readoutStop");
    QVERIFY(f.d.Button("IDC_START")->isEnabled());
    QVERIFY(f.Text("readoutRunState").startsWith(QStringLiteral("Stopped")));
}

// A settled open and short are kept with their context; the next Start in the same context
// begins from them and says so with their age, and one block of open leads confirms them, so
// the part reads within its U without calibrating again. Shorted leads that read otherwise
// (50 mOhm more) make them stale; a file that is no calibration is refused in one line.
void ReadoutFlowTest::KeepsTheCalibrationForTheNextStart() {
    QTemporaryDir data;
    const std::string path = data.filePath(QStringLiteral("calibration.txt")).toStdString();
    FlowFixture f(100.0, CardImperfections::Realistic(), path);
    f.window->show();
    f.card.SetDevice(DeviceUnderTest::Open());
    f.Press("readoutStart");
    QVERIFY(f.Text("readoutKept").isEmpty());  // nothing kept yet
    QVERIFY2(f.RunStepToDone(), qPrintable(f.Text("readoutStepProgress")));
    QCOMPARE(f.Text("readoutKept"), QStringLiteral("Calibration (open) kept for the next Start."));
    f.card.SetDevice(DeviceUnderTest::Short());
    f.Press("readoutStepShort");
    QVERIFY2(f.RunStepToDone(), qPrintable(f.Text("readoutStepProgress")));
    QCOMPARE(f.Text("readoutKept"),
             QStringLiteral("Calibration (open, short) kept for the next Start."));
    f.Press("readoutStop");

    // Two hours later.
    CalibrationRead read = LoadCalibration(path);
    QVERIFY2(read.ok, read.error.c_str());
    QVERIFY(read.calibration.values.hasOpen && read.calibration.values.hasShort);
    QCOMPARE(read.calibration.context.seriesResistance, 100.0);
    read.calibration.savedAt = QDateTime::currentSecsSinceEpoch() - 7200;
    QVERIFY(SaveCalibration(path, read.calibration).empty());
    const QString when = QDateTime::fromSecsSinceEpoch(read.calibration.savedAt)
                             .toString(QStringLiteral("d MMM HH:mm"));

    f.card.SetDevice(DeviceUnderTest::Open());
    f.Press("readoutStart");
    QCOMPARE(f.Text("readoutKept"),
             QStringLiteral("Using the calibration of %1 (open, short), 2.0 h old: a block "
                            "of shorted or open leads confirms it.")
                 .arg(when));
    QVERIFY2(f.RunStepToDone(), qPrintable(f.Text("readoutStepProgress")));
    QVERIFY(f.Text("readoutShortState").contains(QStringLiteral("settled")));
    QCOMPARE(f.Text("readoutKept"),
             QStringLiteral("Using the calibration of %1 (open, short), 2.0 h old: "
                            "confirmed by the open leads.")
                 .arg(when));
    f.card.SetDevice(DeviceUnderTest::SeriesRL(5.0, 10e-3));
    f.Press("readoutStepMeasure");
    QVERIFY2(f.RunStepToDone(), qPrintable(f.Text("readoutStepProgress")));
    QVERIFY(f.bench.Run(2));
    const Measured inductance = f.Shown(QStringLiteral("tone1"), "Main");
    QVERIFY2(std::fabs(inductance.value - 10e-3) <= inductance.uncertainty,
             qPrintable(f.window->ReadingText()));
    QVERIFY(SaveScreenshots(*f.window, QStringLiteral("readout-kept")));
    f.Press("readoutStop");

    // The leads were changed: shorted, they read 50 mOhm more than the kept short.
    f.card.SetDevice(DeviceUnderTest::Resistor(0.05));
    f.Press("readoutStart");
    f.Press("readoutStepShort");
    QVERIFY2(f.RunUntil([&] { return f.Text("readoutKept").contains(QStringLiteral("stale")); }, 5),
             qPrintable(f.Text("readoutKept")));
    QCOMPARE(f.Text("readoutKept"),
             QStringLiteral("The calibration of %1 is stale: the shorted leads read "
                            "otherwise now. Calibrate open and short anew.")
                 .arg(when));
    QVERIFY(!f.Text("readoutOpenState").contains(QStringLiteral("settled")));
    f.Press("readoutStop");

    // A file that is no calibration is named in one line and not used.
    {
        QFile file(QString::fromStdString(path));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("R Serial=100000\n");
    }
    f.card.SetDevice(DeviceUnderTest::Open());
    f.Press("readoutStart");
    QVERIFY2(f.Text("readoutKept").contains(QStringLiteral("not a calibration")),
             qPrintable(f.Text("readoutKept")));
    QVERIFY(!f.Text("readoutKept").contains(QLatin1Char('\n')));
    QVERIFY(f.bench.Run(2));
    QVERIFY(!f.Text("readoutShortState").contains(QStringLiteral("settled")));
    f.Press("readoutStop");
    QCOMPARE(f.d.messages.Take().size(), 0);
}

// Reverse Input switched while the run goes on is a new context: a step learnt after the
// switch is saved under the new setting, and the steps learnt before it are no longer saved.
void ReadoutFlowTest::KeepsEachStepWithTheReverseInputItWasLearntUnder() {
    QTemporaryDir data;
    const std::string path = data.filePath(QStringLiteral("calibration.txt")).toStdString();
    FlowFixture f(100.0, CardImperfections::Realistic(), path);
    f.window->show();
    f.card.SetDevice(DeviceUnderTest::Open());
    f.Press("readoutStart");
    QVERIFY(f.bench.Run(1));
    f.d.Button("IDC_REVERSE")->click();  // on, with the run going
    QVERIFY2(f.RunStepToDone(), qPrintable(f.Text("readoutStepProgress")));
    QCOMPARE(f.Text("readoutKept"), QStringLiteral("Calibration (open) kept for the next Start."));
    CalibrationRead read = LoadCalibration(path);
    QVERIFY2(read.ok, read.error.c_str());
    QVERIFY(read.calibration.values.hasOpen);
    QCOMPARE(read.calibration.context.reverseInput, 1);

    f.d.Button("IDC_REVERSE")->click();  // off again
    QVERIFY(f.bench.Run(1));
    QVERIFY2(f.Text("readoutKept").startsWith(QStringLiteral("Reverse Input switched")),
             qPrintable(f.Text("readoutKept")));
    f.card.SetDevice(DeviceUnderTest::Short());
    f.Press("readoutStepShort");
    QVERIFY2(f.RunStepToDone(), qPrintable(f.Text("readoutStepProgress")));
    QCOMPARE(f.Text("readoutKept"), QStringLiteral("Calibration (short) kept for the next Start."));
    f.Press("readoutStop");
    read = LoadCalibration(path);
    QVERIFY2(read.ok, read.error.c_str());
    QVERIFY(read.calibration.values.hasShort);
    QVERIFY(!read.calibration.values.hasOpen);  // learnt with Reverse Input on
    QCOMPARE(read.calibration.context.reverseInput, 0);
    QCOMPARE(f.d.messages.Take().size(), 0);
}

void ReadoutFlowTest::UsesAKeptCalibrationOnlyInItsContext_data() {
    QTest::addColumn<QString>("control");  // the dialog's control changed before the next Start
    QTest::addColumn<QString>("value");    // its new text; empty: the box is clicked
    QTest::addColumn<QString>("named");    // what the refusal names; empty: the calibration is used
    QTest::newRow("same context") << QString() << QString() << QString();
    QTest::newRow("R serial") << "IDC_RSERIAL"
                              << "99"
                              << "R serial: 100 ohm, now 99 ohm";
    QTest::newRow("first tone") << "IDC_FREQ1"
                                << "120"
                                << "the first tone: ";
    QTest::newRow("second tone") << "IDC_FREQ2"
                                 << "1000"
                                 << "the second tone: ";
    QTest::newRow("Reverse Input") << "IDC_REVERSE" << QString() << "Reverse Input: off, now on";
}

// The window's run is told apart by every field of the dialog that a calibration depends on:
// a calibration learnt before one of them changed is not used, and the line names the change.
void ReadoutFlowTest::UsesAKeptCalibrationOnlyInItsContext() {
    QFETCH(QString, control);
    QFETCH(QString, value);
    QFETCH(QString, named);
    QTemporaryDir data;
    FlowFixture f(100.0, CardImperfections::Realistic(),
                  data.filePath(QStringLiteral("calibration.txt")).toStdString());
    f.card.SetDevice(DeviceUnderTest::Open());
    f.Press("readoutStart");
    QVERIFY2(f.RunStepToDone(), qPrintable(f.Text("readoutStepProgress")));
    f.card.SetDevice(DeviceUnderTest::Short());
    f.Press("readoutStepShort");
    QVERIFY2(f.RunStepToDone(), qPrintable(f.Text("readoutStepProgress")));
    f.Press("readoutStop");

    const QByteArray name = control.toLatin1();
    if (!control.isEmpty() && value.isEmpty()) {
        f.d.Button(name.constData())->click();
    } else if (!control.isEmpty()) {
        f.d.Edit(name.constData())->setText(value);
    }
    f.Press("readoutStart");
    const QString kept = f.Text("readoutKept");
    if (named.isEmpty()) {
        QVERIFY2(kept.startsWith(QStringLiteral("Using the calibration of ")), qPrintable(kept));
    } else {
        QVERIFY2(kept.contains(QStringLiteral(" does not fit this run (") + named),
                 qPrintable(kept));
        QVERIFY(f.RunUntil(
            [&f] { return f.Text("readoutRunState").contains(QStringLiteral("block")); }, 5));
        QVERIFY(!f.Text("readoutShortState").contains(QStringLiteral("settled")));
    }
    f.Press("readoutStop");
}

void ReadoutFlowTest::ReadsTheModelledPartAfterOpenShortAndLoad_data() {
    QTest::addColumn<DeviceUnderTest>("device");
    QTest::addColumn<double>("seriesResistance");
    QTest::addColumn<QString>("symbol");     // of the main value at the first tone
    QTest::addColumn<double>("mainValue");   // its true value, SI units
    QTest::addColumn<QString>("secondary");  // the secondary's symbol
    QTest::addColumn<double>("secondaryValue");
    QTest::addColumn<QString>("screenshot");
    const double w = 2.0 * 3.14159265358979323846 * 100.0;
    QTest::newRow("coil 10 mH, 5 ohm")
        << DeviceUnderTest::SeriesRL(5.0, 10e-3) << 100.0 << "Ls" << 10e-3 << "Q" << w * 10e-3 / 5.0
        << "readout-modelled-coil";
    QTest::newRow("capacitor 10 uF, 2 ohm") << DeviceUnderTest::SeriesRC(2.0, 10e-6) << 100.0
                                            << "Cs" << 10e-6 << "D" << 2.0 * w * 10e-6 << QString();
    QTest::newRow("resistor 3.3 kohm") << DeviceUnderTest::Resistor(3300.0) << 1000.0 << "Rs"
                                       << 3300.0 << "Xs" << 0.0 << QString();
}

void ReadoutFlowTest::ReadsTheModelledPartAfterOpenShortAndLoad() {
    QFETCH(DeviceUnderTest, device);
    QFETCH(double, seriesResistance);
    QFETCH(QString, symbol);
    QFETCH(double, mainValue);
    QFETCH(QString, secondary);
    QFETCH(double, secondaryValue);
    QFETCH(QString, screenshot);
    FlowFixture f(seriesResistance, CardImperfections::Realistic());
    f.window->show();
    const auto settled = [&f](const char* label) {
        return [&f, label] { return f.Text(label).contains(QStringLiteral("settled")); };
    };
    f.Choose("IDC_CAL_OPEN", DeviceUnderTest::Open());
    f.d.Button("IDC_START")->click();
    QVERIFY(f.HintIs(NextStep::LearningOpen) || f.HintIs(NextStep::PressStart));
    QVERIFY2(f.RunUntil(settled("readoutOpenState"), 20), qPrintable(f.Text("readoutHint")));
    QVERIFY(f.HintIs(NextStep::ShortAfterOpen));
    f.Choose("IDC_CAL_SHORT", DeviceUnderTest::Short());
    QVERIFY2(f.RunUntil(settled("readoutShortState"), 20), qPrintable(f.Text("readoutHint")));
    QVERIFY(f.HintIs(NextStep::LoadOrDevice));

    // The known resistor in place of the device, in a measure mode; then Learn load.
    const double load = seriesResistance;
    f.Choose("IDC_MEASURE_2", DeviceUnderTest::Resistor(load));
    QVERIFY(f.bench.Run(2));
    auto* loadField = f.window->findChild<QLineEdit*>(QStringLiteral("readoutLoadOhms"));
    loadField->setText(QString::number(load));
    emit loadField->editingFinished();
    f.window->findChild<QPushButton*>(QStringLiteral("readoutLearnLoad"))->click();
    QVERIFY(f.HintIs(NextStep::LearningLoad));
    QVERIFY2(f.RunUntil([&f] { return f.HintIs(NextStep::DeviceAfterLoad); }, 20),
             qPrintable(f.Text("readoutHint")));
    QVERIFY(f.Text("readoutLoadState").contains(QStringLiteral("settled")));

    // The device: a reading once the leads have settled.
    f.card.SetDevice(device);
    QVERIFY2(f.RunUntil(
                 [&f] {
                     return f.HintIs(NextStep::MeasuringWithLoad) &&
                            f.Text("tone1MainValue") != QStringLiteral("\u2014");
                 },
                 10),
             qPrintable(f.Text("readoutHint")));
    QVERIFY(f.bench.Run(2));
    QCOMPARE(f.Text("tone1MainSymbol"), symbol);
    QCOMPARE(f.Text("tone1SecondarySymbol"), secondary);
    const Measured main = f.Shown(QStringLiteral("tone1"), "Main");
    const Measured second = f.Shown(QStringLiteral("tone1"), "Secondary");
    // Within the expanded uncertainty shown.
    const auto within = [](const Measured& shown, double truth) {
        return shown.uncertainty > 0.0 && std::fabs(shown.value - truth) <= shown.uncertainty;
    };
    QVERIFY2(within(main, mainValue), qPrintable(f.window->ReadingText()));
    QVERIFY2(within(second, secondaryValue), qPrintable(f.window->ReadingText()));
    if (!screenshot.isEmpty()) {
        QVERIFY(SaveScreenshots(*f.window, screenshot));
    }
    QCOMPARE(f.d.messages.Take().size(), 0);
}

void ReadoutFlowTest::WarnsOfLevelsOnTheModelledCard_data() {
    QTest::addColumn<double>("gainMismatchDb");
    QTest::addColumn<DeviceUnderTest>("device");
    QTest::addColumn<QString>("warning");
    // A right input 6 dB hotter than the left clips where the sense carries the whole drive.
    QTest::newRow("sense clips") << 6.0 << DeviceUnderTest::Resistor(10.0) << "Sense input clips";
    // 10 Mohm against 100 ohm R serial leaves the sense 100 dB below the drive.
    QTest::newRow("sense too low")
        << 0.0 << DeviceUnderTest::Resistor(10e6) << "Sense input too low";
    QTest::newRow("a good level") << 0.0 << DeviceUnderTest::SeriesRL(5.0, 10e-3) << "";
}

void ReadoutFlowTest::WarnsOfLevelsOnTheModelledCard() {
    QFETCH(double, gainMismatchDb);
    QFETCH(DeviceUnderTest, device);
    QFETCH(QString, warning);
    CardImperfections faults;
    faults.gainMismatchDb = gainMismatchDb;
    FlowFixture f(100.0, faults);
    f.Choose("IDC_MEASURE_2", device);
    f.d.Button("IDC_START")->click();
    QVERIFY(f.bench.Run(3));
    const QString warnings = f.Text("readoutWarnings");
    if (warning.isEmpty()) {
        QVERIFY2(!warnings.contains(QStringLiteral("clips")) &&
                     !warnings.contains(QStringLiteral("too low")),
                 qPrintable(warnings));
    } else {
        QVERIFY2(warnings.contains(warning), qPrintable(warnings));
    }
}

void ReadoutFlowTest::TakesEveryBlockOfAStreamOnItsOwnThread() {
    ResetMeasurementState();
    DemoProgram program;
    const QString log = program.dir.filePath(QStringLiteral("run.csv"));
    QVERIFY(program.link.Window()->StartLog(log));
    const std::uint64_t before = program.dialog.Run().Published();
    program.Click("IDC_MEASURE_2");
    program.Click("IDC_START");
    QVERIFY(QTest::qWaitFor([&] { return program.dialog.Run().Published() - before >= 6; }, 60000));
    program.Click("IDC_STOP");
    const std::uint64_t published = program.dialog.Run().Published() - before;
    program.link.Window()->StopLog();

    QList<QList<QByteArray>> rows;
    QVERIFY(ReadLog(log, rows));
    QCOMPARE(static_cast<std::uint64_t>(rows.size()), published);
    QVERIFY(Consecutive(rows));
    ResetMeasurementState();
}

void ReadoutFlowTest::LogSurvivesAKillMidRun() {
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("run.csv"));
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path());
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kChildOption), log});
    QVERIFY(child.waitForStarted());
    // Killed while it runs, after a few blocks.
    QList<QList<QByteArray>> rows;
    QVERIFY2(QTest::qWaitFor([&] { return ReadLog(log, rows) && rows.size() >= 8; }, 120000),
             qPrintable(QString::fromLocal8Bit(child.readAllStandardError())));
    child.kill();
    QVERIFY(child.waitForFinished());
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    QVERIFY(ReadLog(log, rows));  // every line whole
    QVERIFY(rows.size() >= 8);
    QVERIFY(Consecutive(rows));
    for (const QList<QByteArray>& row : rows) {
        QCOMPARE(row.at(3), QByteArray("measure2"));
    }
}

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], kChildOption) == 0) {
        QApplication app(argc, argv);
        return RunLoggingChild(QString::fromLocal8Bit(argv[2]));
    }
    QApplication app(argc, argv);
    ReadoutFlowTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "readout_flow_test.moc"
