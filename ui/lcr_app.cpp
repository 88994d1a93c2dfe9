/*
 * Starts the program. It sets the application's identity and message routing, then parses the
 * command line. It then builds the settings store, a wave system (a modelled bench for --demo,
 * otherwise the sound card), the duplex audio stream over it, and the main dialog with its readout
 * and sweep links. The dialog runs modally once. Objects are declared in dependency order, so at
 * scope end the links and dialog go before the stream, and the stream before the wave system it
 * uses.
 */
#include "ui/lcr_app.h"

#include <QCommandLineParser>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <optional>

#include "audio/duplex_audio.h"
#include "audio/portaudio_wave_system.h"
#include "engine/calibration_file.h"
#include "engine/sweep_calibration_file.h"
#include "settings/registry_settings.h"
#include "ui/app_icon.h"
#include "ui/demo_mode.h"
#include "ui/dialog_settings.h"
#include "ui/lcr_dialog.h"
#include "ui/qt_message_sink.h"
#include "ui/readout_link.h"
#include "ui/run_readout_source.h"
#include "ui/sweep_link.h"

namespace {

// What the command line asks for.
struct StartOptions {
    bool demo = false;
    bool readout = false;
    bool sweep = false;
    // Filled only with --demo, from the DEVICE words or the default device.
    DeviceUnderTest device;
};

// Reads the arguments; exits with usage text on --help and on anything it does not know.
StartOptions ParseArguments(const QApplication& app) {
    // process handles --help and --version itself and exits on an unknown option, so only known
    // options reach the code below.
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Impedance meter on a stereo sound card."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption demo(
        QStringLiteral("demo"),
        QStringLiteral("Run on a modelled sound card with DEVICE on its leads (default \"%1\").")
            .arg(QString::fromLatin1(kDefaultDemoDevice)));
    parser.addOption(demo);
    const QCommandLineOption readout(
        QStringLiteral("readout"),
        QStringLiteral("Open the precision readout beside the meter's window."));
    parser.addOption(readout);
    const QCommandLineOption sweep(
        QStringLiteral("sweep"),
        QStringLiteral("Open the impedance sweep window beside the meter's window."));
    parser.addOption(sweep);
    parser.addPositionalArgument(QStringLiteral("DEVICE"),
                                 QStringLiteral("With --demo: e.g. \"R=5 L=10m\", \"R=2 C=10u\"."),
                                 QStringLiteral("[DEVICE]"));
    parser.process(app);

    StartOptions options;
    options.readout = parser.isSet(readout);
    options.sweep = parser.isSet(sweep);
    const QStringList words = parser.positionalArguments();
    // Without --demo, any positional word is an error and the program exits with status 2.
    if (!parser.isSet(demo)) {
        if (!words.isEmpty()) {
            std::fprintf(stderr, "qx: unexpected argument '%s' (see qx --help)\n",
                         qPrintable(words.first()));
            std::exit(2);
        }
        return options;
    }
    options.demo = true;
    // The words are joined with spaces, so qx --demo R=5 L=10m without quotes reads as "R=5
    // L=10m".
    const QString spec =
        words.isEmpty() ? QString::fromLatin1(kDefaultDemoDevice) : words.join(QLatin1Char(' '));
    QString error;
    if (!ParseDemoDevice(spec, options.device, error)) {
        std::fprintf(stderr, "qx: bad device '%s': %s\n", qPrintable(spec), qPrintable(error));
        std::exit(2);
    }
    return options;
}

// With QX_QUIT_AFTER_MS set (for scripts that start the window where no one can close it, such
// as CI on the offscreen platform), names the open windows on stderr and closes the dialog after
// that many milliseconds.
void QuitLaterIfAsked(CLcrDialog& dialog) {
    // An unset, non-numeric or negative value leaves closing to the user; 0 closes the dialog at
    // the first turn of the event loop.
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("QX_QUIT_AFTER_MS", &ok);
    if (!ok || ms < 0) {
        return;
    }
    // The timer's context is the dialog, so the closure never runs once the dialog is destroyed,
    // and the reference capture stays valid.
    QTimer::singleShot(ms, &dialog, [&dialog] {
        QStringList titles;
        for (const QWidget* window : QApplication::topLevelWidgets()) {
            if (window->isVisible()) {
                titles << window->windowTitle();
            }
        }
        // Sorted so the logged list does not depend on the order in which the windows were
        // created.
        titles.sort();
        std::fprintf(stderr, "qx: closing after QX_QUIT_AFTER_MS: %s\n",
                     qPrintable(titles.join(QStringLiteral(", "))));
        // reject, so the dialog writes nothing to the settings store.
        dialog.reject();
    });
}

}  // namespace

// app_ is constructed first, so the calls below act on a live application object.
CLcrApp::CLcrApp(int& argc, char** argv) : app_(argc, argv) {
    QApplication::setApplicationName(QString::fromLatin1(kApplicationName));
    QApplication::setApplicationVersion(QStringLiteral(QX_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral(QX_APP_ID));
    QApplication::setWindowIcon(QxIcon());
    InstallQtMessageSink();
}

int CLcrApp::InitInstance() {
    const StartOptions options = ParseArguments(app_);

    // After the application object, so that its failure message can be shown.
    CRegistrySettings settings;

    // Exactly one of soundCard and bench is filled and wave points into it; both are declared
    // before audio, so they outlive it.
    std::optional<PortAudioWaveSystem> soundCard;
    std::unique_ptr<DemoBench> bench;
    WaveSystem* wave = nullptr;
    if (options.demo) {
        // The modelled bench starts with the stored series resistance, the same value the dialog
        // will show.
        bench = std::make_unique<DemoBench>(options.device,
                                            ReadDialogSettings(settings).seriesResistance);
        wave = bench.get();
    } else {
        wave = &soundCard.emplace();
    }

    CDuplexAudio audio(*wave);
    audio.self = &audio;
    {
        CLcrDialog dialog(audio, settings);
        if (bench) {
            bench->Follow(dialog);
            dialog.setWindowTitle(dialog.windowTitle() + QStringLiteral(" (demo)"));
        }
        // The demo's modelled card keeps no calibration beside a real card's.
        RunReadoutSource readoutSource(dialog, bench ? std::string() : DefaultCalibrationPath());
        ReadoutLink readout(dialog, readoutSource, settings);
        if (options.readout) {
            // Once the dialog shows, so that the readout opens beside it.
            QMetaObject::invokeMethod(&readout, &ReadoutLink::Open, Qt::QueuedConnection);
        }
        // A demo run passes the device model to the sweep and gives it no calibration path.
        SweepLink sweep(dialog, audio, bench ? &options.device : nullptr,
                        bench ? std::string() : DefaultSweepCalibrationPath());
        if (options.sweep) {
            // Queued like the readout, so the sweep window opens once the dialog is showing.
            QMetaObject::invokeMethod(&sweep, &SweepLink::Open, Qt::QueuedConnection);
        }
        QuitLaterIfAsked(dialog);
        // The dialog owns user messages only while it runs; ownership is cleared before the dialog
        // is destroyed at the end of the block.
        SetMessageOwner(&dialog);
        dialog.exec();
        SetMessageOwner(nullptr);
    }
    // The status is 0 whether the dialog ended with OK or Cancel.
    return 0;
}
