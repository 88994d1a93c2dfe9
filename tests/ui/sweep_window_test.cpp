// The impedance sweep window: curve files, a sweep of the demo's device on the modelled card,
// the cursor, a loudspeaker's parameters, refusal while the main window measures, Cancel, the
// live source on a duplex stream over the modelled card, and the same numbers as qx-cli's
// analysis of the same recordings.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QMenu>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <functional>
#include <map>
#include <numbers>
#include <sstream>

#include "audio/duplex_audio.h"
#include "audio/virtual_wave_system.h"
#include "cli/cli_error.h"
#include "cli/command_io.h"
#include "cli/sweep_commands.h"
#include "cli/sweep_output.h"
#include "cli/wav_file.h"
#include "run/engine_seat.h"
#include "sim/card_imperfections.h"
#include "sim/virtual_sound_card.h"
#include "tests/support/counting_seat_holder.h"
#include "tests/ui/screenshot.h"
#include "tests/ui/sweep_window_driver.h"
#include "tests/ui/ui_fixture.h"
#include "ui/demo_mode.h"
#include "ui/live_sweep_source.h"
#include "ui/modelled_sweep_source.h"
#include "ui/speaker_panel.h"
#include "ui/sweep_link.h"
#include "ui/sweep_plot.h"
#include "ui/sweep_window.h"
#include "writers/format_list.h"

// Registers std::string with Qt's meta-type system, which a QTest data column or QVariant of that
// type needs.
Q_DECLARE_METATYPE(std::string)

namespace {

// Parses a demo device spec the way demo mode does.
DeviceUnderTest Device(const char* spec) {
    DeviceUnderTest device;
    QString error;
    // qFatal stops the whole test binary, not just the current test, when a spec does not parse.
    if (!ParseDemoDevice(QString::fromLatin1(spec), device, error)) {
        qFatal("bad device %s: %s", spec, qPrintable(error));
    }
    return device;
}

void UsePalette(bool dark) {
    // Fusion draws with the application palette, so the colours set below take effect; its
    // standard palette is the light base.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette palette = QApplication::style()->standardPalette();
    // Dark mode replaces the window, base and button colours with dark greys and their text
    // colours with a light grey.
    if (dark) {
        palette.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
        palette.setColor(QPalette::WindowText, QColor(0xe8, 0xe8, 0xe8));
        palette.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
        palette.setColor(QPalette::Text, QColor(0xe8, 0xe8, 0xe8));
        palette.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3a));
        palette.setColor(QPalette::ButtonText, QColor(0xe8, 0xe8, 0xe8));
    }
    // The palette applies to every widget of the application, so a test that sets the dark one
    // must set the light one again before it ends.
    QApplication::setPalette(palette);
}

// The live source on a duplex stream over the modelled card, paced by the card's callbacks or,
// `realTime`, by the clock.
struct LiveBench {
    // The card has 100 ohm series resistance at 48000 Hz. Members are built in declaration order,
    // card, then wave on it, audio on wave and source on audio, so reordering the fields would
    // hand a member one not yet built.
    explicit LiveBench(const CardImperfections& imperfections = {}, bool realTime = false,
                       std::function<bool()> reverse = {},
                       std::function<StreamChoice()> choice = {})
        : card(100.0, 48000, imperfections),
          wave(card, realTime),
          audio(wave),
          source(audio, std::move(reverse), std::move(choice)) {
        audio.self = &audio;
    }
    // Reports whether the source's QTimer child runs; the tests require it stopped whenever no
    // stage is measuring.
    bool Polling() const { return source.findChild<QTimer*>()->isActive(); }

    VirtualSoundCard card;
    VirtualWaveSystem wave;
    CDuplexAudio audio;
    LiveSweepSource source;
};

// Stages from recordings made beforehand, each analysed by the window's run as `qx-cli analyze
// --sweep` analyses its files; `reverse` as the main window's channel swap.
class RecordedSweepSource : public QObject, public SweepStageSource {
  public:
    // Each recording holds interleaved left and right samples of one stage.
    RecordedSweepSource(std::map<SweepStage, std::vector<std::int16_t>> recordings, bool reverse)
        : recordings_(std::move(recordings)), reverse_(reverse) {}

    // An empty refusal lets every stage start.
    QString Refusal() const override { return {}; }
    // The run takes the request's plan, series resistance and load, with this source's fixed
    // channel swap.
    std::unique_ptr<SweepRun> MakeRun(const SweepStageRequest& request) override {
        SweepRunSetup setup;
        setup.plan = request.plan;
        setup.seriesResistance = request.seriesResistance;
        setup.loadOhms = request.loadOhms;
        setup.reverse = reverse_;
        return std::make_unique<SweepRun>(setup);
    }
    void Start(SweepRun& run, SweepStage stage, const SweepStageRequest& /*request*/,
               std::function<void(double)> /*progress*/,
               std::function<void(const SweepStageOutcome&)> done) override {
        SweepStageOutcome outcome;
        // A stage with no recording fails with "no recording", which NamesAFailedStageOnce expects
        // in the prompt.
        const auto found = recordings_.find(stage);
        if (found == recordings_.end()) {
            outcome.error = QStringLiteral("no recording");
        } else {
            const std::vector<std::int16_t>& frames = found->second;
            // The recording is analysed at once inside Start; size() / 2 is the frame count, two
            // samples per frame.
            const SweepRunResult result = run.AnalyseStage(stage, frames.data(), frames.size() / 2);
            // The run's error text is taken on success too.
            outcome.ok = result == SweepRunResult::Ok;
            outcome.error = QString::fromStdString(run.ErrorText(result));
        }
        // done is posted to the event loop rather than called inside Start, so the window sees the
        // outcome only after Start returns; with this as context the call is dropped if the source
        // is destroyed first.
        QTimer::singleShot(0, this, [done = std::move(done), outcome] { done(outcome); });
    }
    // Nothing runs in the background, so Cancel has nothing to stop and Running always reports
    // false.
    void Cancel() override {}
    bool Running() const override { return false; }

  private:
    std::map<SweepStage, std::vector<std::int16_t>> recordings_;
    bool reverse_;
};

// Records `stage` into `run` as a sound card does: `device` in the leads of the realistic
// modelled card, the inputs swapped when `reverse` (drive on the right); returns the recording.
std::vector<std::int16_t> RecordInto(SweepRun& run, SweepStage stage, const DeviceUnderTest& device,
                                     bool reverse) {
    // The card takes the run's series resistance and its plan's sample rate, with realistic
    // imperfections.
    VirtualSoundCard card(run.Setup().seriesResistance,
                          static_cast<int>(run.Setup().plan.sampleRate),
                          CardImperfections::Realistic());
    card.SetDevice(device);
    // The callback gets each block's played and captured frames and fills the captured ones
    // through the card.
    run.RecordStageOffline(
        stage, [&](const std::int16_t* played, std::int16_t* captured, std::size_t frames) {
            card.Process(played, captured, frames);
            // Swapping each frame's left and right samples models leads wired with the drive on
            // the right input.
            for (std::size_t i = 0; reverse && i < frames; ++i) {
                std::swap(captured[2 * i], captured[2 * i + 1]);
            }
        });
    // Only the recorded part is copied: RecordedFrames frames of two samples each, so 48000 frames
    // give 96000 samples.
    return {run.Recording().begin(),
            run.Recording().begin() + static_cast<std::ptrdiff_t>(2 * run.RecordedFrames())};
}

// One stage of the plan as a sound card records it.
std::vector<std::int16_t> RecordStage(const SweepPlan& plan, double seriesResistance,
                                      const DeviceUnderTest& device, bool reverse) {
    SweepRunSetup setup;
    setup.plan = plan;
    setup.seriesResistance = seriesResistance;
    SweepRun run(setup);
    // Each plain stage is recorded with the Open stage's sweep of this plan; only the device in
    // the leads differs.
    return RecordInto(run, SweepStage::Open, device, reverse);
}

// The refining sweep `refining` around the resonance of `device`, planned from the standards
// and its base stage's sweep in `recordings` as the window's run plans it.
std::vector<std::int16_t> RecordResonance(
    const SweepPlan& plan, double seriesResistance, double loadOhms,
    const std::map<SweepStage, std::vector<std::int16_t>>& recordings, SweepStage refining,
    const DeviceUnderTest& device, bool reverse) {
    SweepRunSetup setup;
    setup.plan = plan;
    setup.seriesResistance = seriesResistance;
    // The load resistance is set only when a Load recording is analysed below; otherwise it is 0.
    setup.loadOhms = recordings.contains(SweepStage::Load) ? loadOhms : 0.0;
    setup.reverse = reverse;
    SweepRun run(setup);
    // Stages missing from the recordings are skipped, so without a Load recording the run is
    // planned from the open and short stages and the base alone.
    for (const SweepStage stage :
         {SweepStage::Open, SweepStage::Short, SweepStage::Load, RefinedBaseOf(refining)}) {
        if (recordings.contains(stage)) {
            const std::vector<std::int16_t>& frames = recordings.at(stage);
            run.AnalyseStage(stage, frames.data(), frames.size() / 2);
        }
    }
    // The refining sweep is then recorded, on the same device and wiring, into this planned run.
    return RecordInto(run, refining, device, reverse);
}

}  // namespace

class SweepWindowTest : public QObject {
    Q_OBJECT

  private slots:
    void SweepsTheDemoDevice_data();
    void SweepsTheDemoDevice();
    void FitsTheModelledLoudspeaker();
    void KeepsTheLossyCoilAndHoldsRe();
    void RefusesWhileTheMainWindowMeasures_data();
    void RefusesWhileTheMainWindowMeasures();
    void CancelClosesTheStageAndKeepsNothing();
    void LiveSourceMeasuresAResistor_data();
    void LiveSourceMeasuresAResistor();
    void LiveSourceRefinesTheResonance();
    void LiveCancelClosesTheCard();
    void NamesASweepNoPartGives_data();
    void NamesASweepNoPartGives();
    void LiveSourceTakesTheChannelSwap();
    void LiveSourcePlaysOnTheChosenCard();
    void ExportIsWholeOrNothing();
    void ExportOffersEveryCurveFormat();
    void GivesQxCliNumbersForTheSameRecordings_data();
    void GivesQxCliNumbersForTheSameRecordings();
    void ShowsAFailedAddedMassAsAnError();
    void NamesAFailedStageOnce_data();
    void NamesAFailedStageOnce();
    void KeepsItsCalibration_data();
    void KeepsItsCalibration();
};

void SweepWindowTest::SweepsTheDemoDevice_data() {
    QTest::addColumn<bool>("withLoad");
    QTest::addColumn<bool>("dark");
    QTest::newRow("open, short, device; light") << false << false;
    QTest::newRow("with the load; dark") << true << true;
}

// Each row sets its palette first and restores the light one at the end.
void SweepWindowTest::SweepsTheDemoDevice() {
    QFETCH(bool, withLoad);
    QFETCH(bool, dark);
    UsePalette(dark);
    const DeviceUnderTest device = Device(kDefaultDemoDevice);  // R=5 L=10m
    ModelledSweepSource source(device);
    SweepWindow window(source, 100.0);
    SetPlan(window, 20.0, 20000.0, 3);
    if (withLoad) {
        window.findChild<QCheckBox*>()->setChecked(true);  // the load, 100 ohm
    }
    window.show();
    // SweepAllStages returns false when a stage's Measure stays disabled, times out or asks to be
    // measured again.
    QVERIFY(SweepAllStages(window));

    const std::vector<SweepPoint>& curve = window.Plot()->Curve();
    QCOMPARE(static_cast<int>(curve.size()), 31);  // 10 octaves at 3 per octave, both ends
    for (const SweepPoint& p : curve) {
        // The truth is R + jωL: at 1 kHz, 5 ohm plus j·2π·1000·0.01, about 5 + j62.8 ohm.
        const std::complex<double> truth(5.0, 2.0 * std::numbers::pi * p.frequency * 10e-3);
        // Each point must lie within 0.1 % of the true |Z| and within its own expanded
        // uncertainty.
        QVERIFY2(
            std::abs(p.z - truth) < 1e-3 * std::abs(truth),
            qPrintable(
                QStringLiteral("%1 Hz: %2 %3").arg(p.frequency).arg(p.z.real()).arg(p.z.imag())));
        QVERIFY2(std::abs(p.z - truth) <= p.expanded,
                 qPrintable(QStringLiteral("%1 Hz: U %2").arg(p.frequency).arg(p.expanded)));
    }

    // The cursor reads the point nearest 1 kHz on a log scale: 1008 Hz, 10 mH.
    window.Plot()->SetCursorFrequency(1000.0);
    const CursorReading& r = window.Plot()->Cursor();
    // On a grid of three points per octave the nearest point is at most half a step, 1/6 octave,
    // from 1 kHz.
    QVERIFY(std::abs(std::log2(r.point.frequency / 1000.0)) < 1.0 / 6.0);
    // The inductance within 0.2 % of 10 mH; an inductive point gives a capacitance of exactly 0.
    QVERIFY(std::abs(r.inductance / 10e-3 - 1.0) < 2e-3);
    QCOMPARE(r.capacitance, 0.0);
    // The cursor line may round 10 mH in any of three ways, so each spelling is accepted.
    QVERIFY2(window.CursorLine().contains(QStringLiteral("L 10 mH")) ||
                 window.CursorLine().contains(QStringLiteral("L 9.99")) ||
                 window.CursorLine().contains(QStringLiteral("L 10.0")),
             qPrintable(window.CursorLine()));
    QVERIFY(window.CursorLine().contains(QStringLiteral("R 5")));
    // |Z| with its expanded uncertainty and unit.
    QVERIFY2(window.CursorLine().contains(
                 QRegularExpression(QStringLiteral("\\|Z\\| [0-9.]+ Ω ± [0-9.]+ m?Ω   phase"))),
             qPrintable(window.CursorLine()));

    SaveScreenshots(
        window, dark ? QStringLiteral("sweep-window-dark") : QStringLiteral("sweep-window-light"));
    // Restores the light palette so that the next row and the later tests do not inherit the dark
    // one.
    UsePalette(false);
}

void SweepWindowTest::FitsTheModelledLoudspeaker() {
    // A loudspeaker given Re, Le, fs, Qms, Qes and its moving mass.
    const DeviceUnderTest device = Device("speaker Re=6 Le=0.5m fs=50 Qms=5 Qes=0.5 Mms=12g");
    ModelledSweepSource source(device);
    SweepWindow window(source, 10.0);
    SetPlan(window, 10.0, 20000.0, 12);
    // The indices follow the order in which the window creates its check boxes and spin boxes:
    // SetPlan uses spins[0] and [1] for the range, checks[1] is the loudspeaker.
    const auto checks = window.findChildren<QCheckBox*>();
    checks[1]->setChecked(true);  // loudspeaker
    auto spins = window.findChildren<QDoubleSpinBox*>();
    // The added-mass stage is what the mechanical values depend on, as
    // ShowsAFailedAddedMassAsAnError shows.
    spins[4]->setValue(10.0);   // added mass, g
    spins[5]->setValue(130.0);  // cone diameter, mm
    window.resize(1000, 700);
    window.show();
    QVERIFY(SweepAllStages(window));

    // π·d²/4 with d = 0.13 m is the cone area of the 130 mm diameter entered above, about 0.0133
    // m².
    const LoudspeakerTruth truth =
        TrueParameters(device.speaker, std::numbers::pi * 0.13 * 0.13 / 4);
    // Le, Mms, Cms and Vas are scaled by 1e3 to the units the panel shows; Le and Vas are allowed
    // 5 %, the others 2 %.
    const struct {
        const char* name;
        double expected, tolerance;
    } values[] = {{"Re", truth.re, 0.02},         {"fs", truth.fs, 0.02},
                  {"Qms", truth.qms, 0.02},       {"Qes", truth.qes, 0.02},
                  {"Qts", truth.qts, 0.02},       {"Le", truth.le * 1e3, 0.05},
                  {"Mms", truth.mms * 1e3, 0.02}, {"BL", truth.bl, 0.02},
                  {"Cms", truth.cms * 1e3, 0.02}, {"Vas", truth.vas * 1e3, 0.05}};
    for (const auto& v : values) {
        const double shown = window.Speaker()->Value(QString::fromLatin1(v.name)).toDouble();
        // The relative error shown/expected - 1 must stay inside the tolerance; the panel's note
        // is printed on failure.
        QVERIFY2(std::abs(shown / v.expected - 1.0) < v.tolerance,
                 qPrintable(QStringLiteral("%1 %2, expected %3; %4")
                                .arg(QString::fromLatin1(v.name))
                                .arg(shown)
                                .arg(v.expected)
                                .arg(window.Speaker()->Note())));
    }
    // Vas carries a standard deviation beside its value.
    QVERIFY(!window.Speaker()->Sigma(QStringLiteral("Vas")).isEmpty());
    // A driver without L2 or R2 is fitted with the plain coil model.
    QVERIFY2(window.Speaker()->Note().startsWith(QStringLiteral("Coil plain")),
             qPrintable(window.Speaker()->Note()));
    SaveScreenshots(window, QStringLiteral("sweep-window-speaker"));
}

// A driver with L2 and R2: auto keeps the LR-2 coil, and a DC reading of Re is held with the
// fitted Re beside it.
void SweepWindowTest::KeepsTheLossyCoilAndHoldsRe() {
    // L2 and R2 give the driver the lossy coil that the fit must keep.
    ModelledSweepSource source(
        Device("speaker Re=6 Le=0.3m fs=45 Qms=5 Qes=0.5 Mms=15g L2=0.8m R2=12"));
    SweepWindow window(source, 10.0);
    SetPlan(window, 10.0, 20000.0, 12);
    window.findChildren<QCheckBox*>()[1]->setChecked(true);  // loudspeaker
    // A DC reading of 6 ohm entered in reDc is held in the fit, so Re reads exactly 6.00 and the
    // note gives the fitted value beside it.
    window.findChild<QDoubleSpinBox*>(QStringLiteral("reDc"))->setValue(6.0);
    QVERIFY(SweepAllStages(window));
    const QString note = window.Speaker()->Note();
    QVERIFY2(note.startsWith(QStringLiteral("Coil lr2: L2 0.8")), qPrintable(note));
    QVERIFY2(note.contains(QStringLiteral("Re fitted alone: 6.00")), qPrintable(note));
    QCOMPARE(window.Speaker()->Value(QStringLiteral("Re")), QStringLiteral("6.00"));
    QVERIFY(std::abs(window.Speaker()->Value(QStringLiteral("fs")).toDouble() - 45.0) < 0.2);
    // The model over the points, and in an exported plot with the values beside it.
    const std::vector<PlotCurve> curves = window.Plot()->Curves();
    QCOMPARE(curves.size(), std::size_t{2});
    QCOMPARE(curves[1].label, QStringLiteral("Fitted (lr2 coil)"));
    QTemporaryDir dir;
    QString error;
    const QString path = dir.filePath(QStringLiteral("driver.png"));
    // The window exports a PNG wider than 960 pixels while still hidden, before the resize and
    // show below.
    QVERIFY2(window.ExportTo(path, error), qPrintable(error));
    QImage image;
    QVERIFY(image.load(path));
    QVERIFY(image.width() > 960);
    window.resize(1000, 700);
    window.show();
    SaveScreenshots(window, QStringLiteral("sweep-window-lossy-coil"));
}

void SweepWindowTest::RefusesWhileTheMainWindowMeasures_data() {
    QTest::addColumn<bool>("demo");
    QTest::newRow("modelled card") << true;
    QTest::newRow("sound card") << false;
}

void SweepWindowTest::RefusesWhileTheMainWindowMeasures() {
    QFETCH(bool, demo);
    DialogFixture f;
    const DeviceUnderTest device = Device(kDefaultDemoDevice);
    // With demo the link sweeps the modelled device; with null it uses the fixture's audio.
    SweepLink link(*f.dialog, *f.audio, demo ? &device : nullptr);
    f.dialog->OnSysCommand(CLcrDialog::kSweepCommand);  // the menu entry's command
    SweepWindow* window = link.Window();
    QVERIFY(window != nullptr && window->isVisible());

    f.Button("IDC_CAL_OPEN")->click();
    f.Button("IDC_START")->click();
    // The main window is measuring, so its own Start is disabled.
    QVERIFY(!f.Button("IDC_START")->isEnabled());
    // The sweep window refuses to start while the main window measures: the prompt points to Stop
    // there and Measure stays disabled.
    Button(*window, "start")->click();
    QVERIFY2(window->Prompt().contains(QStringLiteral("Press Stop there")),
             qPrintable(window->Prompt()));
    QVERIFY(!Button(*window, "measure")->isEnabled());

    // Once the main window stops, the sweep starts.
    f.Button("IDC_STOP")->click();
    Button(*window, "start")->click();
    QVERIFY(Button(*window, "measure")->isEnabled());
    // Without the load the sweep has three stages: open, short and device.
    QVERIFY(window->Prompt().startsWith(QStringLiteral("Stage 1 of 3")));

    // The entry sits in the window menu, and opens the same window again.
    const auto actions = f.dialog->findChildren<QAction*>(QStringLiteral("IDM_SWEEP"));
    QCOMPARE(actions.size(), 1);
    actions.front()->trigger();
    // Triggering the entry again shows the same window rather than a second one.
    QCOMPARE(link.Window(), window);
}

void SweepWindowTest::CancelClosesTheStageAndKeepsNothing() {
    ModelledSweepSource source(Device(kDefaultDemoDevice));
    SweepWindow window(source, 100.0);
    window.show();
    Button(window, "start")->click();
    Button(window, "measure")->click();  // the open stage, 20 Hz .. 20 kHz at 12 per octave
    QVERIFY(source.Running());
    auto* progress = window.findChild<QProgressBar*>();
    // Waits until the stage has made progress, so Cancel interrupts it while it runs.
    QTRY_VERIFY_WITH_TIMEOUT(progress->value() > 0, kStageTimeoutMs);
    Button(window, "cancel")->click();

    QVERIFY(!source.Running());
    QVERIFY(window.Prompt().startsWith(QStringLiteral("Cancelled")));
    QVERIFY(Button(window, "start")->isEnabled());
    QVERIFY(!Button(window, "measure")->isEnabled());
    QCOMPARE(progress->value(), 0);
    QTest::qWait(50);  // what the stage posted before it stopped changes nothing
    QCOMPARE(progress->value(), 0);
    QVERIFY(window.Plot()->Curve().empty());
}

void SweepWindowTest::ExportIsWholeOrNothing() {
    QTemporaryDir dir;
    // A plain 47 ohm resistor.
    ModelledSweepSource source(Device("R=47"));
    SweepWindow window(source, 100.0);
    QString error;
    // Before any sweep there is nothing to export: the call fails and creates no file.
    QVERIFY(!window.ExportTo(dir.filePath(QStringLiteral("none.csv")), error));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("none.csv"))));

    SetPlan(window, 100.0, 10000.0, 2);
    QVERIFY(SweepAllStages(window));
    // The two drawings plus one file for every format listed for a sweep curve.
    QStringList names = {QStringLiteral("curve.png"), QStringLiteral("curve.svg")};
    for (const FormatEntry* format : FormatsFor(DataKind::SweepCurve)) {
        names << QStringLiteral("curve.") + QString::fromLatin1(format->extension);
    }
    for (const QString& name : names) {
        const QString path = dir.filePath(name);
        QVERIFY2(window.ExportTo(path, error), qPrintable(error));
        QVERIFY(QFileInfo(path).size() > 0);
    }
    // Every exported curve the reader takes comes back as an overlay on the same points.
    int overlays = 0;
    // Only formats marked readsBack are loaded, each adding one overlay, so the count tracks how
    // many were loaded.
    for (const FormatEntry& format : Formats()) {
        if (!format.readsBack) {
            continue;
        }
        const QString path = dir.filePath(QStringLiteral("curve.") + format.extension);
        QVERIFY2(window.LoadOverlay(path, error), qPrintable(error));
        QCOMPARE(window.Plot()->OverlayCount(), ++overlays);
    }
    // A .dat name is refused, the error names .zma among the accepted extensions, and no file is
    // created.
    QVERIFY(!window.ExportTo(dir.filePath(QStringLiteral("curve.dat")), error));
    QVERIFY2(error.contains(QStringLiteral(".zma")), qPrintable(error));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("curve.dat"))));
    // A file that does not exist fails to load as an overlay.
    QVERIFY(!window.LoadOverlay(dir.filePath(QStringLiteral("missing.zma")), error));
}

// Every format of the list that writes a sweep curve is in the Export menu and its dialog's
// filter, beside the drawings.
void SweepWindowTest::ExportOffersEveryCurveFormat() {
    ModelledSweepSource source(Device("R=47"));
    SweepWindow window(source, 100.0);
    // The filter is one string whose entries are separated by ";;".
    const QStringList filter = SweepWindow::ExportFilter().split(QStringLiteral(";;"));
    const std::vector<const FormatEntry*> formats = FormatsFor(DataKind::SweepCurve);
    QVERIFY(formats.size() >= 3);
    for (const FormatEntry* format : formats) {
        // Each format's entry reads "caption (*.extension)", for instance "… (*.zma)" for the zma
        // extension.
        const QString line =
            QStringLiteral("%1 (*.%2)")
                .arg(QString::fromLatin1(format->caption), QString::fromLatin1(format->extension));
        QVERIFY2(filter.contains(line), qPrintable(line));
        // Each format also has an Export action named "export-" followed by its extension.
        QVERIFY2(window.findChild<QAction*>(QStringLiteral("export-") + format->extension),
                 format->name);
    }
    for (const char* drawing : {"png", "svg"}) {
        QVERIFY(window.findChild<QAction*>(QStringLiteral("export-") + drawing));
    }
    QCOMPARE(filter.size(), static_cast<qsizetype>(formats.size()) + 3);  // drawings, all files
    QCOMPARE(filter.last(), QStringLiteral("All files (*)"));
}

void SweepWindowTest::LiveSourceMeasuresAResistor_data() {
    QTest::addColumn<double>("ohms");
    QTest::addColumn<bool>("realistic");  // and with the load stage it needs
    QTest::newRow("47 ohm on the realistic card, with the load") << 47.0 << true;
    QTest::newRow("1k on the ideal card") << 1000.0 << false;
}

void SweepWindowTest::LiveSourceMeasuresAResistor() {
    QFETCH(double, ohms);
    QFETCH(bool, realistic);
    LiveBench bench(realistic ? CardImperfections::Realistic() : CardImperfections{});
    SweepWindow window(bench.source, 100.0);
    SetPlan(window, 200.0, 2000.0, 2);
    // The leads are indexed by stage number as SweepAllStages counts them: open, short, the 100
    // ohm load in the realistic row, then the resistor.
    std::vector<DeviceUnderTest> leads = {DeviceUnderTest::Open(), DeviceUnderTest::Short()};
    if (realistic) {
        window.findChild<QCheckBox*>()->setChecked(true);  // the load, 100 ohm
        leads.push_back(DeviceUnderTest::Resistor(100.0));
    }
    leads.push_back(DeviceUnderTest::Resistor(ohms));
    window.show();
    // No poll timer runs before a stage starts.
    QVERIFY(!bench.Polling());
    std::vector<double> progressSeen;
    auto* progress = window.findChild<QProgressBar*>();
    // Every progress value is kept so that the last one can be checked as the full 1000.
    connect(progress, &QProgressBar::valueChanged,
            [&progressSeen](int value) { progressSeen.push_back(value); });
    QVERIFY2(SweepAllStages(
                 window,
                 [&](int stage) { bench.card.SetDevice(leads[static_cast<std::size_t>(stage)]); }),
             qPrintable(window.Prompt()));

    const std::vector<SweepPoint>& curve = window.Plot()->Curve();
    SweepPlan plan;
    plan.from = 200.0;
    plan.to = 2000.0;
    plan.perOctave = 2;
    // One point for each frequency of the plan.
    QCOMPARE(curve.size(), SweepFrequencies(plan).size());
    for (const SweepPoint& p : curve) {
        // Each point within 0.1 % of the pure resistance, its imaginary part included.
        QVERIFY2(
            std::abs(p.z - std::complex<double>(ohms, 0.0)) < 1e-3 * ohms,
            qPrintable(
                QStringLiteral("%1 Hz: %2 %3").arg(p.frequency).arg(p.z.real()).arg(p.z.imag())));
    }
    // The card is closed and given back at its own rate; no timer runs at idle.
    QCOMPARE(bench.audio.inputClosed.load(), 1);
    QCOMPARE(bench.audio.outputClosed.load(), 1);
    // After the sweep the stream is back at the default rate.
    QCOMPARE(bench.audio.samplesPerSecond, DEFAULT_SAMPLES_PER_SECOND);
    QVERIFY(!bench.source.Running());
    QVERIFY(!bench.Polling());
    QVERIFY(!EngineSeat::Process().Taken());
    QVERIFY(!progressSeen.empty());
    // The bar ends at 1000, its full scale.
    QCOMPARE(progressSeen.back(), 1000.0);
}

// A driver swept live with its fit: after the device the window sweeps the resonance again
// without asking for Measure, shows it as a stage under way, and fits the curve with those
// points at 1/48 octave around fs.
void SweepWindowTest::LiveSourceRefinesTheResonance() {
    LiveBench bench(CardImperfections::Realistic());
    SweepWindow window(bench.source, 100.0);
    SetPlan(window, 50.0, 1000.0, 3);
    window.findChildren<QCheckBox*>()[1]->setChecked(true);  // loudspeaker
    // fs = 110 Hz lies inside the 50 Hz to 1 kHz plan, so its resonance can be refined.
    const DeviceUnderTest driver = Device("speaker Re=6 Le=0.3m fs=110 Qms=5 Qes=0.5");
    const std::vector<DeviceUnderTest> leads = {DeviceUnderTest::Open(), DeviceUnderTest::Short(),
                                                driver};
    window.show();
    QStringList prompts;
    // Collects each distinct prompt seen while the progress changes, which catches the refining
    // sweep's prompt although no Measure starts it.
    connect(window.findChild<QProgressBar*>(), &QProgressBar::valueChanged, [&](int) {
        if (!prompts.contains(window.Prompt())) {
            prompts << window.Prompt();
        }
    });
    int clicks = 0;
    QVERIFY2(SweepAllStages(window,
                            [&](int stage) {
                                ++clicks;
                                bench.card.SetDevice(leads[static_cast<std::size_t>(stage)]);
                            }),
             qPrintable(window.Prompt()));
    // Three Measure clicks, for open, short and device; the refining sweep follows without one.
    QCOMPARE(clicks, 3);
    QVERIFY2(prompts.contains(QStringLiteral("Measuring: device around its resonance...")),
             qPrintable(prompts.join(QStringLiteral(" | "))));
    QCOMPARE(window.findChild<QProgressBar*>()->value(), 1000);

    SweepPlan plan;
    plan.from = 50.0;
    plan.to = 1000.0;
    plan.perOctave = 3;
    const std::vector<SweepPoint>& points = window.Results()->points;
    // The refining points are added to the plan's, so there are more than the plan alone gives.
    QVERIFY(points.size() > SweepFrequencies(plan).size());
    for (std::size_t k = 1; k < points.size(); ++k) {
        // Between neighbours inside 100 to 120 Hz around fs the spacing is at most 1/48 octave,
        // with 1e-9 allowed for rounding.
        if (points[k - 1].frequency >= 100.0 && points[k].frequency <= 120.0) {
            QVERIFY(std::log2(points[k].frequency / points[k - 1].frequency) <= 1.0 / 48.0 + 1e-9);
        }
    }
    // fs within 1 % of 110 Hz.
    QVERIFY(std::abs(window.Speaker()->Value(QStringLiteral("fs")).toDouble() / 110.0 - 1.0) <
            0.01);
    QVERIFY(!bench.source.Running());
    QVERIFY(!EngineSeat::Process().Taken());
}

void SweepWindowTest::NamesASweepNoPartGives_data() {
    QTest::addColumn<int>("wiring");  // 0: open and short swapped, 1: the device left open
    QTest::addColumn<QString>("said");
    // The short in the open stage and the open leads in the short stage, then 47 ohm.
    QTest::newRow("open and short swapped") << 0 << "the open leads read as shorted ones";
    // Open and short as wired, then the device stage left open.
    QTest::newRow("device left open") << 1 << "the device reads as open leads";
}

// The curve stays, and the prompt names what no part gives.
void SweepWindowTest::NamesASweepNoPartGives() {
    QFETCH(int, wiring);
    QFETCH(QString, said);
    LiveBench bench(CardImperfections::Realistic());  // its crosstalk: no input quite silent
    SweepWindow window(bench.source, 100.0);
    SetPlan(window, 200.0, 2000.0, 2);
    const std::vector<DeviceUnderTest> leads =
        wiring == 0
            ? std::vector<DeviceUnderTest>{DeviceUnderTest::Short(), DeviceUnderTest::Open(),
                                           DeviceUnderTest::Resistor(47.0)}
            : std::vector<DeviceUnderTest>{DeviceUnderTest::Open(), DeviceUnderTest::Short(),
                                           DeviceUnderTest::Open()};
    window.show();
    // Every stage completes; what no part gives shows in the final prompt, not as a failed stage.
    QVERIFY2(SweepAllStages(
                 window,
                 [&](int stage) { bench.card.SetDevice(leads[static_cast<std::size_t>(stage)]); }),
             qPrintable(window.Prompt()));
    QVERIFY2(window.Prompt().contains(said), qPrintable(window.Prompt()));
    // The curve is kept despite the warning.
    QVERIFY(!window.Plot()->Curve().empty());
}

void SweepWindowTest::LiveCancelClosesTheCard() {
    // Real-time pacing makes the stage last long enough to be cancelled while it runs.
    LiveBench bench({}, true);
    SweepWindow window(bench.source, 100.0);
    window.show();
    Button(window, "start")->click();
    Button(window, "measure")->click();  // the open stage, 20 Hz .. 20 kHz at 12 per octave
    QVERIFY(bench.source.Running());
    QVERIFY(bench.Polling());
    auto* progress = window.findChild<QProgressBar*>();
    QTRY_VERIFY_WITH_TIMEOUT(progress->value() > 0, kStageTimeoutMs);
    // The input is still open before Cancel.
    QCOMPARE(bench.audio.inputClosed.load(), 0);
    Button(window, "cancel")->click();

    // Cancel stops the source and its timer, closes both directions once each and frees the engine
    // seat before the click returns.
    QVERIFY(!bench.source.Running());
    QVERIFY(!bench.Polling());
    QCOMPARE(bench.audio.inputClosed.load(), 1);
    QCOMPARE(bench.audio.outputClosed.load(), 1);
    QVERIFY(!EngineSeat::Process().Taken());
    QVERIFY(window.Prompt().startsWith(QStringLiteral("Cancelled")));
    QTest::qWait(2 * LiveSweepSource::kPollMilliseconds);  // nothing of the stage comes later
    QCOMPARE(progress->value(), 0);
    QVERIFY(window.Plot()->Curve().empty());

    // With the engine held elsewhere the stage is refused and the card stays closed.
    qx_test::CountingSeatHolder elsewhere;
    // The claim succeeds because the seat is free; the window's Start is then refused, opens
    // nothing, and the close count stays at 1.
    QVERIFY(EngineSeat::Process().Claim(&elsewhere));
    Button(window, "start")->click();
    QVERIFY2(window.Prompt().contains(QStringLiteral("Press Stop there")),
             qPrintable(window.Prompt()));
    QCOMPARE(bench.audio.outputClosed.load(), 1);
    // Released so that the later tests find the seat free, as they check.
    EngineSeat::Process().Release(&elsewhere);
}

// The main window's channel swap reaches the stage: on a card wired the usual way, the swapped
// open-leads stage finds its drive (the right input) silent and says so.
void SweepWindowTest::LiveSourceTakesTheChannelSwap() {
    // The channel swap always on, on a card wired the usual way.
    LiveBench bench({}, false, [] { return true; });
    SweepWindow window(bench.source, 100.0);
    SetPlan(window, 200.0, 2000.0, 2);
    Button(window, "start")->click();
    Button(window, "measure")->click();
    // Waits for the stage to end, then for the prompt that names the silent right input.
    QTRY_VERIFY_WITH_TIMEOUT(!bench.source.Running(), kStageTimeoutMs);
    QTRY_VERIFY2(window.Prompt().contains(QStringLiteral("right input")),
                 qPrintable(window.Prompt()));
}

void SweepWindowTest::GivesQxCliNumbersForTheSameRecordings_data() {
    QTest::addColumn<QString>("spec");
    QTest::addColumn<bool>("speaker");  // fitted, with a 10 g added mass on a 130 mm cone
    QTest::addColumn<bool>("reverse");
    QTest::addColumn<bool>("withLoad");
    QTest::addColumn<double>("mass2");  // g, with the speaker; 0: none
    QTest::addColumn<double>("box");    // litres, with the speaker; 0: none
    // The tolerances of the mass (g), the diameter (mm) and the box (% of it); 0: the defaults.
    QTest::addColumn<double>("massTolerance");
    QTest::addColumn<double>("diameterTolerance");
    QTest::addColumn<double>("boxTolerance");
    // Rows: a coil as wired and swapped with the load; a lossy driver swapped; a driver with a
    // second mass and a box, with the load or with stated tolerances.
    QTest::newRow("a coil, inputs as wired")
        << "R=5 L=10m" << false << false << false << 0.0 << 0.0 << 0.0 << 0.0 << 0.0;
    QTest::newRow("a coil, inputs swapped, with the load")
        << "R=5 L=10m" << false << true << true << 0.0 << 0.0 << 0.0 << 0.0 << 0.0;
    QTest::newRow("a driver with its added mass, inputs swapped")
        << "speaker Re=6 Le=0.3m fs=45 Qms=5 Qes=0.5 Mms=15g L2=0.8m R2=12" << true << true << false
        << 0.0 << 0.0 << 0.0 << 0.0 << 0.0;
    QTest::newRow("a driver with two masses and a box, with the load")
        << "speaker Re=6 Le=0.5m fs=50 Qms=5 Qes=0.5 Mms=12g Sd=130" << true << false << true
        << 20.0 << 10.0 << 0.0 << 0.0 << 0.0;
    QTest::newRow("a driver with two masses and a box, tolerances stated")
        << "speaker Re=6 Le=0.5m fs=50 Qms=5 Qes=0.5 Mms=12g Sd=130" << true << false << false
        << 20.0 << 10.0 << 0.4 << 3.0 << 5.0;
}

// The window and `qx-cli analyze --sweep` given the same recordings print the same points,
// parameters and standard deviations, byte for byte through qx-cli's own printer.
void SweepWindowTest::GivesQxCliNumbersForTheSameRecordings() {
    QFETCH(QString, spec);
    QFETCH(bool, speaker);
    QFETCH(bool, reverse);
    QFETCH(bool, withLoad);
    QFETCH(double, mass2);
    QFETCH(double, box);
    QFETCH(double, massTolerance);
    QFETCH(double, diameterTolerance);
    QFETCH(double, boxTolerance);
    // 10 ohm series, a 12 ohm load and a 10 g added mass in kilograms.
    constexpr double kSeries = 10.0, kLoad = 12.0, kMass = 0.010;
    SweepPlan plan;
    // 10 Hz to 20 kHz at 6 per octave, the same numbers passed to qx-cli below as strings.
    plan.from = 10.0;
    plan.to = 20000.0;
    plan.perOctave = 6;
    const DeviceUnderTest device = Device(qPrintable(spec));
    // The same driver carrying the 10 g mass, for the added-mass stage.
    DeviceUnderTest loaded = device;
    loaded.speaker.addedMass = kMass;
    // A map keyed by stage, so the loops below run in the enum's order.
    std::map<SweepStage, DeviceUnderTest> leads = {{SweepStage::Open, DeviceUnderTest::Open()},
                                                   {SweepStage::Short, DeviceUnderTest::Short()},
                                                   {SweepStage::Device, device}};
    if (withLoad) {
        leads[SweepStage::Load] = DeviceUnderTest::Resistor(kLoad);
    }
    if (speaker) {
        leads[SweepStage::AddedMass] = loaded;
    }
    if (mass2 > 0.0) {
        leads[SweepStage::AddedMass2] = device;
        // The second mass in grams becomes kilograms; the box below goes from litres to cubic
        // metres.
        leads[SweepStage::AddedMass2].speaker.addedMass = mass2 * 1e-3;
    }
    if (box > 0.0) {
        leads[SweepStage::Box] = device;
        leads[SweepStage::Box].speaker.boxVolume = box * 1e-3;
    }
    QTemporaryDir dir;
    std::map<SweepStage, std::vector<std::int16_t>> recordings;
    std::map<SweepStage, std::string> files;
    // Each plain stage is recorded from the same plan with the same wiring.
    for (const auto& [stage, dut] : leads) {
        recordings[stage] = RecordStage(plan, kSeries, dut, reverse);
    }
    // Each driver stage's refining sweep, on the same leads.
    for (const SweepStage base :
         {SweepStage::Device, SweepStage::AddedMass, SweepStage::AddedMass2, SweepStage::Box}) {
        // Each swept base stage of a driver gets its refining sweep, recorded once all plain
        // stages exist, as RecordResonance analyses them.
        if (speaker && leads.contains(base)) {
            const SweepStage refining = RefiningStageOf(base);
            recordings[refining] =
                RecordResonance(plan, kSeries, kLoad, recordings, refining, leads[base], reverse);
        }
    }
    for (const auto& [stage, frames] : recordings) {
        // One WAV file per stage, named stageN.wav with N the stage's enum value.
        files[stage] =
            dir.filePath(QStringLiteral("stage%1.wav").arg(static_cast<int>(stage))).toStdString();
        WavWriter writer(files[stage], static_cast<int>(plan.sampleRate));
        // size() / 2 stereo frames at the plan's rate; Close finishes the file before qx-cli reads
        // it.
        writer.Write(frames.data(), frames.size() / 2);
        writer.Close();
    }

    // The command line mirrors the window's settings; the device's file is the positional
    // argument.
    std::vector<std::string> args = {"--rserial",
                                     "10",
                                     "--from",
                                     "10",
                                     "--to",
                                     "20000",
                                     "--per-octave",
                                     "6",
                                     "--format",
                                     "json",
                                     "--open",
                                     files[SweepStage::Open],
                                     "--short",
                                     files[SweepStage::Short],
                                     files[SweepStage::Device]};
    if (withLoad) {
        args.insert(args.end(), {"--load", files[SweepStage::Load], "--load-ohm", "12"});
    }
    if (speaker) {
        args.insert(args.end(), {"--speaker", "--added-mass", "10", "--diameter", "130",
                                 "--mass-sweep", files[SweepStage::AddedMass], "--resonance-sweep",
                                 files[SweepStage::Resonance], "--mass-resonance-sweep",
                                 files[SweepStage::MassResonance]});
    }
    if (mass2 > 0.0) {
        args.insert(args.end(), {"--added-mass2", QString::number(mass2).toStdString(),
                                 "--mass2-sweep", files[SweepStage::AddedMass2],
                                 "--mass2-resonance-sweep", files[SweepStage::Mass2Resonance]});
    }
    if (box > 0.0) {
        args.insert(args.end(), {"--box-litres", QString::number(box).toStdString(), "--box-sweep",
                                 files[SweepStage::Box], "--box-resonance-sweep",
                                 files[SweepStage::BoxResonance]});
    }
    // The window takes the box tolerance in percent but qx-cli in litres: 5 % of a 10 L box gives
    // 0.5.
    if (massTolerance > 0.0) {
        args.insert(args.end(),
                    {"--mass-tolerance", QString::number(massTolerance).toStdString(),
                     "--diameter-tolerance", QString::number(diameterTolerance).toStdString(),
                     "--box-tolerance", QString::number(boxTolerance * 0.01 * box).toStdString()});
    }
    if (reverse) {
        args.push_back("--reverse");
    }
    // qx-cli runs in process, with string streams for its input, output and errors; a CliError
    // fails the test with its message.
    std::istringstream in;
    std::ostringstream cliOut, cliErr;
    CommandIo io{in, cliOut, cliErr};
    try {
        // qx-cli must exit with 0.
        QCOMPARE(RunAnalyzeSweep(args, io), 0);
    } catch (const CliError& e) {
        QFAIL(e.what());
    }

    // The window analyses the same recordings through RecordedSweepSource, with the same swap.
    RecordedSweepSource source(recordings, reverse);
    SweepWindow window(source, kSeries);
    SetPlan(window, plan.from, plan.to, plan.perOctave);
    // By creation order: checks[0] the load, checks[1] the loudspeaker; spins[3] the load in ohm,
    // [4] the added mass in g, [5] the diameter in mm.
    const auto checks = window.findChildren<QCheckBox*>();
    const auto spins = window.findChildren<QDoubleSpinBox*>();
    checks[0]->setChecked(withLoad);
    spins[3]->setValue(kLoad);
    checks[1]->setChecked(speaker);
    // Without the speaker the added mass is 0.
    spins[4]->setValue(speaker ? kMass * 1e3 : 0.0);
    spins[5]->setValue(130.0);
    spins[6]->setValue(mass2);  // second mass, g
    spins[7]->setValue(box);    // box, litres
    if (massTolerance > 0.0) {
        window.findChild<QDoubleSpinBox*>(QStringLiteral("massTolerance"))->setValue(massTolerance);
        window.findChild<QDoubleSpinBox*>(QStringLiteral("diameterTolerance"))
            ->setValue(diameterTolerance);
        window.findChild<QDoubleSpinBox*>(QStringLiteral("boxTolerance"))->setValue(boxTolerance);
    }
    QVERIFY2(SweepAllStages(window), qPrintable(window.Prompt()));
    QVERIFY(window.Results() != nullptr);
    QCOMPARE(window.Results()->speakerFitted, speaker);
    QCOMPARE(window.Results()->mechanicsFound, speaker);
    // Two methods with a box, one for a driver without one, none for a coil.
    QCOMPARE(window.Results()->methods.size(), std::size_t{speaker ? (box > 0.0 ? 2u : 1u) : 0u});
    if (box > 0.0) {
        QVERIFY2(window.Speaker()->Note().contains(QStringLiteral("Vas by the box: ")),
                 qPrintable(window.Speaker()->Note()));
        window.resize(1000, 760);
        window.show();
        SaveScreenshots(window, massTolerance > 0.0 ? QStringLiteral("sweep-window-tolerances")
                                                    : QStringLiteral("sweep-window-box"));
    }
    std::ostringstream windowOut, windowErr;
    // The window's results go through qx-cli's own JSON printer and must match qx-cli's output
    // byte for byte.
    PrintSweep(windowOut, windowErr, FormatId::Json, *window.Results(), Charset::Utf8);
    QCOMPARE(QString::fromStdString(windowOut.str()), QString::fromStdString(cliOut.str()));
    // The window's curve is the run's, to the last bit.
    QCOMPARE(window.Plot()->Curve().size(), window.Results()->points.size());
    // Each plotted point's impedance must equal the run's exactly.
    for (std::size_t i = 0; i < window.Results()->points.size(); ++i) {
        QCOMPARE(window.Plot()->Curve()[i].z, window.Results()->points[i].z);
    }
}

// An added-mass sweep whose resonance did not drop (the mass forgotten): the free-air values
// stay, and the window names the failure as qx-cli does, in the prompt and under the values.
void SweepWindowTest::ShowsAFailedAddedMassAsAnError() {
    SweepPlan plan;
    plan.from = 10.0;
    plan.to = 20000.0;
    plan.perOctave = 6;
    const DeviceUnderTest driver = Device("speaker Re=6 Le=0.5m fs=50 Qms=5 Qes=0.5 Mms=12g");
    // The free-air recording serves again as the added-mass stage, so the resonance does not drop.
    const std::vector<std::int16_t> free = RecordStage(plan, 10.0, driver, false);
    std::map<SweepStage, std::vector<std::int16_t>> recordings = {
        {SweepStage::Open, RecordStage(plan, 10.0, DeviceUnderTest::Open(), false)},
        {SweepStage::Short, RecordStage(plan, 10.0, DeviceUnderTest::Short(), false)},
        {SweepStage::Device, free},
        {SweepStage::AddedMass, free}};
    // Both refining sweeps are planned from these recordings, without a load, and recorded on the
    // free driver.
    recordings[SweepStage::Resonance] =
        RecordResonance(plan, 10.0, 0.0, recordings, SweepStage::Resonance, driver, false);
    recordings[SweepStage::MassResonance] =
        RecordResonance(plan, 10.0, 0.0, recordings, SweepStage::MassResonance, driver, false);
    RecordedSweepSource source(recordings, false);
    SweepWindow window(source, 10.0);
    SetPlan(window, plan.from, plan.to, plan.perOctave);
    window.findChildren<QCheckBox*>()[1]->setChecked(true);  // loudspeaker
    window.findChildren<QDoubleSpinBox*>()[4]->setValue(10.0);
    QVERIFY2(SweepAllStages(window), qPrintable(window.Prompt()));
    QVERIFY2(window.Prompt().contains(QStringLiteral("but the added mass: ")),
             qPrintable(window.Prompt()));
    QVERIFY2(window.Speaker()->Note().startsWith(QStringLiteral("No mechanical values: the added "
                                                                "mass: ")),
             qPrintable(window.Speaker()->Note()));
    // The free-air fs of 50 Hz stays, read above 49.
    QVERIFY(window.Speaker()->Value(QStringLiteral("fs")).toDouble() > 49.0);
    // Mms shows a dash in place of a value.
    QCOMPARE(window.Speaker()->Value(QStringLiteral("Mms")), QStringLiteral("–"));
}

// The "Sound card..." dialog's choice reaches the stage: its level is on the stream that plays,

void SweepWindowTest::NamesAFailedStageOnce_data() {
    QTest::addColumn<bool>("recorded");  // a silent recording, or none (as a card that failed)
    QTest::addColumn<QString>("said");
    QTest::newRow("the analysis failed") << true << QStringLiteral("Open leads: ");
    QTest::newRow("the source failed") << false << QStringLiteral("Open leads: no recording. ");
}

// A stage that fails is named once, whether the run's message names it or not.
void SweepWindowTest::NamesAFailedStageOnce() {
    QFETCH(bool, recorded);
    QFETCH(QString, said);
    std::map<SweepStage, std::vector<std::int16_t>> recordings;
    if (recorded) {
        // One second of silence at 48000 Hz: 96000 zero samples, two per frame.
        recordings[SweepStage::Open] = std::vector<std::int16_t>(2 * 48000, 0);
    }
    RecordedSweepSource source(recordings, false);
    SweepWindow window(source, 10.0);
    // 100 Hz to 1 kHz at 3 per octave.
    SetPlan(window, 100.0, 1000.0, 3);
    // The sweep stops at its first stage.
    QVERIFY(!SweepAllStages(window));
    const QString prompt = window.Prompt();
    QVERIFY2(prompt.startsWith(said), qPrintable(prompt));
    // "open leads" appears once in any case, so the stage is not named twice when the run's own
    // message names it too.
    QCOMPARE(prompt.count(QStringLiteral("open leads"), Qt::CaseInsensitive), 1);
    QVERIFY2(prompt.endsWith(QStringLiteral("Check the connection and press Measure again.")),
             qPrintable(prompt));
}

// and a rate other than the standard one becomes the sweep's.
void SweepWindowTest::LiveSourcePlaysOnTheChosenCard() {
    StreamChoice chosen;
    // Only the output level is chosen, -6 dB; the rate is left as default-constructed.
    chosen.outputLevelDb = -6.0;
    LiveBench bench({}, false, {}, [&chosen] { return chosen; });
    SweepWindow window(bench.source, 100.0);
    SetPlan(window, 200.0, 2000.0, 2);
    Button(window, "start")->click();
    Button(window, "measure")->click();
    // Waits for the first stage to end and the prompt to move on to stage 2.
    QTRY_VERIFY_WITH_TIMEOUT(!bench.source.Running(), kStageTimeoutMs);
    QTRY_VERIFY2(window.Prompt().startsWith(QStringLiteral("Stage 2")),
                 qPrintable(window.Prompt()));
    // The level reaches the duplex stream's choice and its output level.
    QCOMPARE(bench.audio.Choice().outputLevelDb, -6.0);
    QCOMPARE(bench.audio.OutputLevelDb(), -6.0);
    // With the choice's rate left as is, the sweep keeps the given 48000 Hz; a chosen 96000 Hz
    // replaces it.
    QCOMPARE(LiveSweepSource::SweepRate(chosen, 48000.0), 48000.0);
    chosen.sampleRate = 96000;
    QCOMPARE(LiveSweepSource::SweepRate(chosen, 48000.0), 96000.0);
}

void SweepWindowTest::KeepsItsCalibration_data() {
    QTest::addColumn<double>("gainDriftDb");
    QTest::addColumn<double>("seriesResistance");
    QTest::addColumn<QString>("used");  // "confirmed", "stale" or "not offered"
    QTest::newRow("the same card: confirmed") << 0.0 << 100.0 << QStringLiteral("confirmed");
    // A gain drift of only 0.01 dB makes the kept calibration stale.
    QTest::newRow("the gain drifted 0.01 dB: stale") << 0.01 << 100.0 << QStringLiteral("stale");
    // A different series resistance is another context, so the kept calibration is not offered.
    QTest::newRow("R serial changed: not offered") << 0.0 << 101.0 << QStringLiteral("not offered");
}

// A window's settled open and short are kept with their context; a later window with the same
// context offers them with their age and confirms them with a sweep of shorted leads before the
// device, or finds them stale and sweeps the standards anew; another context never uses them.
// Each way reads the resistor within its U.
void SweepWindowTest::KeepsItsCalibration() {
    QFETCH(double, gainDriftDb);
    QFETCH(double, seriesResistance);
    QFETCH(QString, used);
    QTemporaryDir dir;
    // The file lives in a fresh temporary directory, so each row starts with no calibration kept.
    const std::string path = dir.filePath(QStringLiteral("sweep-calibration.txt")).toStdString();
    const DeviceUnderTest resistor = DeviceUnderTest::Resistor(47.0);
    {
        LiveBench bench(CardImperfections::Realistic());
        SweepWindow window(bench.source, 100.0);
        window.KeepCalibrationsIn(path);
        SetPlan(window, 200.0, 2000.0, 2);
        const std::vector<DeviceUnderTest> leads = {DeviceUnderTest::Open(),
                                                    DeviceUnderTest::Short(), resistor};
        QString devicePrompt;
        QVERIFY(SweepAllStages(window, [&](int stage) {
            bench.card.SetDevice(leads[static_cast<std::size_t>(stage)]);
            if (stage == 2) {
                devicePrompt = window.Prompt();
            }
        }));
        // The prompt at the device stage says the calibration was kept.
        QVERIFY2(devicePrompt.startsWith(QStringLiteral("Calibration kept for the next sweep.")),
                 qPrintable(devicePrompt));
    }
    CardImperfections drifted = CardImperfections::Realistic();
    // The drift affects the second card only.
    drifted.gainMismatchDb += gainDriftDb;
    LiveBench bench(drifted);
    SweepWindow window(bench.source, seriesResistance);
    window.KeepCalibrationsIn(path);
    SetPlan(window, 200.0, 2000.0, 2);
    window.show();
    // Confirmed: the short, then the resistor. Stale: the short, open and short again, then the
    // resistor. Not offered: the usual three stages.
    std::vector<DeviceUnderTest> leads = {DeviceUnderTest::Short(), resistor};
    if (used == QStringLiteral("stale")) {
        leads = {DeviceUnderTest::Short(), DeviceUnderTest::Open(), DeviceUnderTest::Short(),
                 resistor};
    } else if (used == QStringLiteral("not offered")) {
        leads = {DeviceUnderTest::Open(), DeviceUnderTest::Short(), resistor};
    }
    QStringList prompts;
    QVERIFY(SweepAllStages(window, [&](int stage) {
        // Taken before the leads are rewired, so prompts[i] is what stage i asked for.
        prompts << window.Prompt();
        if (stage == 0 && used != QStringLiteral("not offered")) {
            // Screenshot of the prompt that offers the kept calibration.
            SaveScreenshots(window, QStringLiteral("sweep-window-kept-calibration"));
        }
        bench.card.SetDevice(leads[static_cast<std::size_t>(stage)]);
    }));
    // One prompt per Measure click, so the count matches the leads.
    QCOMPARE(prompts.size(), static_cast<int>(leads.size()));
    if (used == QStringLiteral("not offered")) {
        QVERIFY2(prompts[0].startsWith(QStringLiteral("Stage 1 of 3: Leave the leads open")),
                 qPrintable(prompts[0]));
    } else {
        QVERIFY2(prompts[0].startsWith(
                     QStringLiteral("Stage 1 of 2: Using the sweep calibration made ")) &&
                     prompts[0].contains(QStringLiteral(
                         " ago (open, short): connect the leads to each other to confirm it.")),
                 qPrintable(prompts[0]));
    }
    if (used == QStringLiteral("confirmed")) {
        QVERIFY2(prompts[1].startsWith(QStringLiteral("Confirmed by the shorted leads. Stage 2 of "
                                                      "2: Connect the device")),
                 qPrintable(prompts[1]));
    } else if (used == QStringLiteral("stale")) {
        // The stale verdict and the restart at stage 1 of 3 arrive in one prompt.
        QVERIFY2(prompts[1].startsWith(QStringLiteral("The kept calibration is stale: the shorted "
                                                      "leads read ")) &&
                     prompts[1].contains(QStringLiteral("Stage 1 of 3: Leave the leads open")),
                 qPrintable(prompts[1]));
        // The standards swept anew are kept in place of the stale ones.
        QVERIFY2(prompts[3].startsWith(QStringLiteral("Calibration kept for the next sweep.")),
                 qPrintable(prompts[3]));
    }
    const std::vector<SweepPoint>& curve = window.Plot()->Curve();
    QCOMPARE(static_cast<int>(curve.size()), 8);  // 200 Hz to 2 kHz at 2 per octave
    for (const SweepPoint& p : curve) {
        // The complex difference from 47 ohm must lie within each point's expanded uncertainty.
        QVERIFY2(std::abs(p.z - 47.0) <= p.expanded, qPrintable(QStringLiteral("%1 Hz: %2 %3 +- %4")
                                                                    .arg(p.frequency)
                                                                    .arg(p.z.real())
                                                                    .arg(p.z.imag())
                                                                    .arg(p.expanded)));
    }
}

QTEST_MAIN(SweepWindowTest)
#include "sweep_window_test.moc"
