// `qx --demo`: the modelled bench follows the dialog's work modes and R serial, a whole
// measurement runs on it through the threaded audio stream, and bad arguments are refused.
#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>

#include "audio/duplex_audio.h"
#include "engine/measurement_state.h"
#include "settings/registry_settings.h"
#include "settings/sound_card_settings.h"
#include "tests/ui/message_catcher.h"
#include "ui/demo_mode.h"
#include "ui/lcr_dialog.h"
#include "ui/qt_message_sink.h"

namespace {

// Hands every call to the bench and counts the input buffers queued: one per captured block,
// after the ring's first ones.
class CountingWave : public WaveSystem {
  public:
    // Keeps only a reference, so the inner system must outlive this object. The fixture declares
    // the bench before the counter, so the bench is destroyed after the counter.
    explicit CountingWave(WaveSystem& inner) : inner_(inner) {}

    int Open(WaveDirection direction, WaveDevice* device, const WaveFormat& format,
             WaveCallback callback) override {
        // Only a successful input open records its device. After a failed open, or before any
        // open, input_ keeps NO_WAVE_DEVICE, and Queue counts nothing.
        const int result = inner_.Open(direction, device, format, callback);
        if (result == WAVE_OK && direction == WaveDirection::Input) {
            input_.store(*device);
        }
        return result;
    }
    int Prepare(WaveDevice d, WaveBuffer* b) override { return inner_.Prepare(d, b); }
    int Unprepare(WaveDevice d, WaveBuffer* b) override { return inner_.Unprepare(d, b); }
    int Queue(WaveDevice device, WaveBuffer* buffer) override {
        // Output buffers pass through uncounted. input_ and the count are atomics, so Capture can
        // poll them on the UI thread without a lock while the stream queues buffers.
        if (device == input_.load()) {
            ++inputQueued_;
        }
        return inner_.Queue(device, buffer);
    }
    int Start(WaveDevice d) override { return inner_.Start(d); }
    int Reset(WaveDevice d) override { return inner_.Reset(d); }
    int Close(WaveDevice d) override { return inner_.Close(d); }

    // A snapshot only. Capture compares a later value against it, so the absolute number never
    // matters.
    int InputQueued() const { return inputQueued_.load(); }

  private:
    WaveSystem& inner_;
    std::atomic<WaveDevice> input_{NO_WAVE_DEVICE};
    std::atomic<int> inputQueued_{0};
};

// The dialog on a demo bench, with its own settings file (which `prepare` may fill first).
struct DemoFixture {
    // The order matters. The message sink and measurement state are reset first, so nothing from
    // an earlier test leaks in. `prepare` writes the settings file before the dialog is built,
    // because the dialog reads it when it opens. The calls then run dialog to audio to counter to
    // bench.
    explicit DemoFixture(const DeviceUnderTest& device,
                         const std::function<void(CRegistrySettings&)>& prepare = {}) {
        InstallQtMessageSink();
        ResetMeasurementState();
        settings = std::make_unique<CRegistrySettings>(
            dir.filePath(QStringLiteral("settings.conf")).toStdString());
        if (prepare) {
            prepare(*settings);
        }
        bench = std::make_unique<DemoBench>(device, 100.0, false);
        // The counter sits between the duplex stream and the bench, so every buffer the stream
        // queues is seen before the bench handles it.
        counter = std::make_unique<CountingWave>(*bench);
        audio = std::make_unique<CDuplexAudio>(*counter);
        dialog = std::make_unique<CLcrDialog>(*audio, *settings);
        // Follow needs the finished dialog. Until a mode is clicked, the bench's leads are Open,
        // as LeadsFollowTheWorkMode checks first.
        bench->Follow(*dialog);
        // Messages raised during the test take the dialog as owner. ExpectWarning-style checks
        // compare that owner.
        SetMessageOwner(dialog.get());
    }
    // CloseAll runs first, while the dialog, counter and bench still exist. The owner is cleared
    // before the dialog is destroyed, so no message can refer to a deleted widget. The remaining
    // members then go in reverse declaration order: audio before counter before bench.
    ~DemoFixture() {
        audio->CloseAll();
        SetMessageOwner(nullptr);
        dialog.reset();
        ResetMeasurementState();
    }
    // Looks a child up by object name. The tests use the result directly, so every id must match a
    // name the dialog really sets.
    QAbstractButton* Button(const char* id) const {
        return dialog->findChild<QAbstractButton*>(QString::fromLatin1(id));
    }
    QLineEdit* Edit(const char* id) const {
        return dialog->findChild<QLineEdit*>(QString::fromLatin1(id));
    }
    // Waits until `blocks` more input blocks have been captured.
    bool Capture(int blocks) const {
        // The target counts from now, so blocks captured earlier don't count. For example, with 12
        // queued and blocks 30, it waits for 42. qWaitFor keeps processing events, so posted
        // refreshes are handled during the wait. It gives up after 120 s and returns false.
        const int target = counter->InputQueued() + blocks;
        return QTest::qWaitFor([&] { return counter->InputQueued() >= target; }, 120000);
    }

    QTemporaryDir dir;
    std::unique_ptr<CRegistrySettings> settings;
    std::unique_ptr<DemoBench> bench;
    std::unique_ptr<CountingWave> counter;
    std::unique_ptr<CDuplexAudio> audio;
    std::unique_ptr<CLcrDialog> dialog;
    MessageCatcher messages;
};

// This is a relative tolerance. With truth 10 and percent 2, shown must lie between 9.8 and 10.2.
// With truth 0, only an exact 0 passes.
bool Within(double shown, double truth, double percent) {
    return std::fabs(shown - truth) <= percent / 100.0 * std::fabs(truth);
}

}  // namespace

// This lets the Kind enum be a QTest column type, for addColumn and QFETCH.
Q_DECLARE_METATYPE(DeviceUnderTest::Kind)

class DemoModeTest : public QObject {
    Q_OBJECT

  private slots:
    void LeadsFollowTheWorkMode_data();
    void LeadsFollowTheWorkMode();
    void StartUsesTheDialogsRSerial_data();
    void StartUsesTheDialogsRSerial();
    void MeasuresTheDeviceThroughTheRunningStream_data();
    void MeasuresTheDeviceThroughTheRunningStream();
    void RefreshGoesOnBehindTheAboutBox();
    void RefusesBadArguments_data();
    void RefusesBadArguments();
    void OpensTheWindowsAskedFor_data();
    void OpensTheWindowsAskedFor();
};

void DemoModeTest::LeadsFollowTheWorkMode_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<DeviceUnderTest::Kind>("leads");
    // The two calibration rows wire the leads open or shorted. Both measuring rows connect the
    // device under test, here a series RC.
    QTest::newRow("calibrating open") << "IDC_CAL_OPEN" << DeviceUnderTest::Kind::Open;
    QTest::newRow("calibrating short") << "IDC_CAL_SHORT" << DeviceUnderTest::Kind::Short;
    QTest::newRow("method 1") << "IDC_MEASURE_1" << DeviceUnderTest::Kind::SeriesRC;
    QTest::newRow("method 2") << "IDC_MEASURE_2" << DeviceUnderTest::Kind::SeriesRC;
}

void DemoModeTest::LeadsFollowTheWorkMode() {
    QFETCH(QString, button);
    QFETCH(DeviceUnderTest::Kind, leads);
    // The device is a 2 ohm and 10 µF series RC. Before any mode is chosen, the bench reports Open
    // leads.
    DemoFixture f(DeviceUnderTest::SeriesRC(2.0, 10e-6));
    QCOMPARE(f.bench->Leads().kind, DeviceUnderTest::Kind::Open);  // before any mode
    // From another mode, so that the chosen one is a change.
    f.Button(button == QLatin1String("IDC_CAL_SHORT") ? "IDC_MEASURE_2" : "IDC_CAL_SHORT")->click();
    f.Button(button.toLatin1().constData())->click();
    QCOMPARE(f.bench->Leads().kind, leads);
}

void DemoModeTest::StartUsesTheDialogsRSerial_data() {
    QTest::addColumn<QString>("typed");
    // `card` is the series resistance the bench must end up with. A non-positive entry leaves it
    // at 100 ohm.
    QTest::addColumn<double>("card");
    QTest::newRow("47 ohm") << "47" << 47.0;
    QTest::newRow("zero falls back") << "0" << 100.0;
    QTest::newRow("negative falls back") << "-5" << 100.0;
}

void DemoModeTest::StartUsesTheDialogsRSerial() {
    QFETCH(QString, typed);
    QFETCH(double, card);
    DemoFixture f(DeviceUnderTest::Resistor(10.0));
    f.Button("IDC_MEASURE_1")->click();
    f.Edit("IDC_RSERIAL")->setText(typed);
    f.Button("IDC_START")->click();
    // For 47 the bench takes the typed value. For 0 and -5 it keeps 100, even though Start still
    // runs.
    QCOMPARE(f.bench->SeriesResistance(), card);
    QCOMPARE(f.bench->Leads().kind, DeviceUnderTest::Kind::Resistor);  // wiring kept
    // Two captured blocks show the stream really runs with the new resistance. Stop then ends it
    // before the fixture closes everything.
    QVERIFY(f.Capture(2));
    f.Button("IDC_STOP")->click();
}

void DemoModeTest::MeasuresTheDeviceThroughTheRunningStream_data() {
    QTest::addColumn<int>("rate");
    QTest::newRow("44100 Hz") << 44100;
    // A rate chosen in "Sound card..." rebuilds the modelled card at that rate.
    QTest::newRow("96000 Hz") << 96000;
}

// One whole calibrate-then-measure run on the default demo device, at the rate the row gives.
void DemoModeTest::MeasuresTheDeviceThroughTheRunningStream() {
    QFETCH(int, rate);
    DeviceUnderTest coil;
    QString error;
    QVERIFY(ParseDemoDevice(QString::fromLatin1(kDefaultDemoDevice), coil, error));
    DemoFixture f(coil, [rate](CRegistrySettings& s) {
        if (rate != 44100) {
            // Only the rate is written. The 44100 row leaves the sound card settings unwritten, so
            // the default applies.
            WriteSoundCard(s, {"", "", "", "", rate, 0.0});
        }
    });
    // Each stage gets its own count of captured blocks before the mode changes: 30 open, 40 short
    // and 20 measuring. The measurement in Measure 2 therefore runs after both calibrations have
    // seen the stream.
    f.Button("IDC_CAL_OPEN")->click();
    f.Button("IDC_START")->click();
    QVERIFY(f.Button("IDC_STOP")->isEnabled());
    QVERIFY(f.Capture(30));
    f.Button("IDC_CAL_SHORT")->click();
    QVERIFY(f.Capture(40));
    f.Button("IDC_MEASURE_2")->click();
    QVERIFY(f.Capture(20));
    // The refresh is posted from the stream's thread; let it arrive.
    QTRY_VERIFY(Within(f.Edit("IDC_INDUCT")->text().toDouble(), 10.0, 2.0));
    QVERIFY2(Within(f.Edit("IDC_RESIST")->text().toDouble(), 5.0, 3.0),
             qPrintable(f.Edit("IDC_RESIST")->text()));
    QCOMPARE(f.Edit("IDC_ERR")->text(), QStringLiteral("999999"));
    f.Button("IDC_STOP")->click();
    QVERIFY(f.Button("IDC_START")->isEnabled());
    // The whole run, from Start to Stop, raised no message box.
    QCOMPARE(f.messages.Take().size(), 0);
    // The stream ran at the row's rate, so a stored rate reaches the modelled card.
    QCOMPARE(f.audio->samplesPerSecond, rate);
}

void DemoModeTest::RefreshGoesOnBehindTheAboutBox() {
    // The about box is modal. The single-shot timer fires inside its event loop, and the test
    // relies on OnSysCommand not returning until the lambda closes the box.
    DemoFixture f(DeviceUnderTest::Resistor(10.0));
    f.Button("IDC_MEASURE_1")->click();  // every analysed block shows Err 999999
    f.Button("IDC_START")->click();
    QCOMPARE(f.Edit("IDC_ERR")->text(), QStringLiteral("0"));  // no event handled since

    // The box opens before any refresh can arrive; the results reach the fields behind it.
    QString shown;
    QTimer::singleShot(0, [&] {
        QWidget* box = QApplication::activeModalWidget();
        // Both waits process events inside the box's loop. If either fails, `shown` stays empty
        // and the comparison below fails.
        if (f.Capture(3) && QTest::qWaitFor([&] { return f.Edit("IDC_ERR")->text() != "0"; })) {
            shown = f.Edit("IDC_ERR")->text();
        }
        // Closing the box ends its loop and lets OnSysCommand return. With no modal widget found,
        // nothing is closed.
        if (box != nullptr) {
            box->close();
        }
    });
    f.dialog->OnSysCommand(CLcrDialog::kAboutCommand);
    QCOMPARE(shown, QStringLiteral("999999"));
    QVERIFY(f.Button("IDC_STOP")->isEnabled());  // still measuring after the box closed
    f.Button("IDC_STOP")->click();
}

void DemoModeTest::RefusesBadArguments_data() {
    QTest::addColumn<QStringList>("arguments");
    // The expected exit status per row is 0 for help and version, 2 for a stray word or bad
    // device, and 1 for an unknown option.
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("says");
    QTest::newRow("help") << QStringList{"--help"} << 0 << "--demo";
    QTest::newRow("help names the readout") << QStringList{"--help"} << 0 << "--readout";
    QTest::newRow("help names the sweep") << QStringList{"--help"} << 0 << "--sweep";
    // QX_VERSION is a string literal, so it joins "qx " into one expected text.
    QTest::newRow("version") << QStringList{"--version"} << 0 << "qx " QX_VERSION;
    QTest::newRow("stray word") << QStringList{"R=5"} << 2 << "unexpected argument";
    QTest::newRow("bad device") << QStringList{"--demo", "R=five"} << 2 << "bad device";
    QTest::newRow("unknown option") << QStringList{"--demon"} << 1 << "demon";
}

void DemoModeTest::RefusesBadArguments() {
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, says);
    QProcess qx;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the executable start without a display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    qx.setProcessEnvironment(environment);
    qx.start(QStringLiteral(QX_EXECUTABLE), arguments);
    QVERIFY(qx.waitForFinished(30000));
    // NormalExit rules out a crash before the exit code is compared.
    QCOMPARE(qx.exitStatus(), QProcess::NormalExit);
    QCOMPARE(qx.exitCode(), status);
    // Error and standard output are joined, so the expected text may appear on either stream.
    const QString output =
        QString::fromLocal8Bit(qx.readAllStandardError() + qx.readAllStandardOutput());
    QVERIFY2(output.contains(says), qPrintable(output));
}

// `qx --demo` with QX_QUIT_AFTER_MS closes by itself and names the windows that were open.
void DemoModeTest::OpensTheWindowsAskedFor_data() {
    QTest::addColumn<QStringList>("arguments");
    // The window titles are joined by ", " in the order the program names them. The sweep row
    // lists the sweep window first.
    QTest::addColumn<QString>("windows");
    QTest::newRow("demo alone") << QStringList{"--demo"} << "Kestrow 0.03 (demo)";
    QTest::newRow("readout") << QStringList{"--demo", "--readout"}
                             << "Kestrow 0.03 (demo), Precision readout";
    QTest::newRow("sweep") << QStringList{"--sweep", "--demo", "R=2 C=10u"}
                           << "Impedance sweep, Kestrow 0.03 (demo)";
}

void DemoModeTest::OpensTheWindowsAskedFor() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, windows);
    QTemporaryDir config;
    QVERIFY(config.isValid());
    QProcess qx;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // XDG_CONFIG_HOME points at an empty temporary directory, so the run reads and writes no
    // settings outside it. QX_QUIT_AFTER_MS makes it quit by itself after 300 ms.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    environment.insert(QStringLiteral("QX_QUIT_AFTER_MS"), QStringLiteral("300"));
    qx.setProcessEnvironment(environment);
    qx.start(QStringLiteral(QX_EXECUTABLE), arguments);
    QVERIFY(qx.waitForFinished(60000));
    QCOMPARE(qx.exitStatus(), QProcess::NormalExit);
    QCOMPARE(qx.exitCode(), 0);
    // Only the error stream is read; the closing line is expected there.
    const QString said = QString::fromLocal8Bit(qx.readAllStandardError());
    QVERIFY2(said.contains(QStringLiteral("closing after QX_QUIT_AFTER_MS: ") + windows),
             qPrintable(said));
}

// QTEST_MAIN builds the application object the widgets need and runs every private slot. The moc
// include follows because Q_OBJECT is declared in this file.
QTEST_MAIN(DemoModeTest)
#include "demo_mode_test.moc"
