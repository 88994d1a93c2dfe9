// The precision readout on the dialog's run through the modelled sound card: it follows Start,
// the work modes and Stop block by block, logs one line per block, and its log survives a kill
// of the program in the middle of a run.
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <memory>

#include "audio/duplex_audio.h"
#include "engine/measurement_state.h"
#include "settings/registry_settings.h"
#include "tests/ui/scripted_bench.h"
#include "tests/ui/ui_fixture.h"
#include "ui/demo_mode.h"
#include "ui/lcr_dialog.h"
#include "ui/qt_message_sink.h"
#include "ui/readout_link.h"
#include "ui/readout_log.h"
#include "ui/readout_window.h"
#include "ui/run_readout_source.h"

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

// The program as a user runs it with the readout: the dialog on the modelled card (paced like
// a real one), measuring the default demo device, the readout logging to `path`, until killed.
int RunLoggingChild(const QString& path) {
    InstallQtMessageSink();
    QTemporaryDir dir;
    CRegistrySettings settings(dir.filePath(QStringLiteral("settings.conf")).toStdString());
    DeviceUnderTest device;
    QString error;
    ParseDemoDevice(QString::fromLatin1(kDefaultDemoDevice), device, error);
    DemoBench bench(device, 100.0, true);
    CDuplexAudio audio(bench);
    audio.self = &audio;
    CLcrDialog dialog(audio, settings);
    bench.Follow(dialog);
    RunReadoutSource source(dialog);
    ReadoutLink link(dialog, source, settings);
    link.Open();
    if (!link.Window()->StartLog(path)) {
        return 3;
    }
    dialog.findChild<QAbstractButton*>(QStringLiteral("IDC_MEASURE_2"))->click();
    dialog.findChild<QAbstractButton*>(QStringLiteral("IDC_START"))->click();
    return QApplication::exec();
}

}  // namespace

// The dialog on a scripted card through a modelled circuit, with the readout following its run.
struct FlowFixture {
    FlowFixture() : card(100.0, 44100), bench(d.wave, card) {
        source = std::make_unique<RunReadoutSource>(*d.dialog);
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
