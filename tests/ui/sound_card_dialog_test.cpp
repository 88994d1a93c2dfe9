// "Sound card...": its menu entry, the devices and rates it offers, the input level meters, and
// how its choice reaches the settings file and the next Start.
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <functional>

#include "engine/measurement_state.h"
#include "settings/sound_card_settings.h"
#include "tests/support/sound_devices.h"
#include "tests/ui/screenshot.h"
#include "tests/ui/ui_fixture.h"
#include "ui/level_meter.h"
#include "ui/sound_card_dialog.h"

namespace {

using qx_test::Device;

// Every rate the scripted devices can offer; a device given this list for a direction takes all
// five there.
const std::vector<int> kAllRates = {44100, 48000, 88200, 96000, 192000};
// The USB card's id, used to check what the meters and Start opened.
const SoundDeviceId kUsb{"ALSA", "USB Audio CODEC: Audio (hw:1,0)"};

// A desktop's devices: the default, a USB card that takes two rates, a capture-only monitor, a
// playback-only device, and a capture device at 48 000 Hz only.
std::vector<SoundDevice> Host() {
    // The third list of each Device is its capture rates and the fourth its playback rates: the
    // monitor and the JACK device have an empty fourth list and appear only among the inputs
    // below, and /dev/dsp, with an empty third list, only among the outputs. The trailing true
    // marks the default device.
    return {Device("ALSA", "default", kAllRates, kAllRates, true),
            Device("ALSA", "USB Audio CODEC: Audio (hw:1,0)", {44100, 48000}, {44100, 48000}),
            Device("ALSA", "qx_aux_monitor", kAllRates, {}), Device("OSS", "/dev/dsp", {}, {44100}),
            Device("JACK", "system", {48000}, {})};
}

// Returns the item texts in index order, so the comparisons also check the order in which the
// dialog lists devices and rates.
QStringList Items(const QComboBox* combo) {
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) {
        items << combo->itemText(i);
    }
    return items;
}

template <typename T>
T* Child(QWidget* parent, const char* name) {
    // Finds a descendant by object name; the result is null when no child of that type has the
    // name, and callers use it without a check.
    return parent->findChild<T*>(QString::fromLatin1(name));
}

// Fills the oldest queued input buffer with a wave of the given amplitudes on each side: a
// square, or a sine of 32 frames a period.
void FillInput(ScriptedWaveSystem& wave, int left, int right, bool sine = false) {
    // QVERIFY returns from this helper on failure and records the failure for the running test; an
    // empty queue means no input was opened for the meters.
    const std::vector<WaveBuffer*> queued = wave.Queued(WaveDirection::Input);
    QVERIFY(!queued.empty());
    WaveBuffer& b = *queued.front();
    // bufferBytes / 4 is the frame count: two 16-bit samples, left then right, per frame, so a
    // 4096-byte buffer holds 1024 frames written at data[2i] and data[2i+1].
    for (std::uint32_t i = 0; i < b.bufferBytes / 4; ++i) {
        // The square alternates +1 and -1 every frame, so its RMS equals its peak; the sine's RMS
        // is its peak over the square root of two, about 3 dB lower.
        const double shape = sine ? std::sin(2.0 * M_PI * i / 32.0) : (i % 2 == 0 ? 1.0 : -1.0);
        // An amplitude of 32767 is full scale, 0 dBFS, and 3277 is a tenth of it:
        // 20·log10(3277/32767) is about -20.0 dBFS, the reading the meter test expects on the
        // right.
        b.data[2 * i] = static_cast<std::int16_t>(std::lround(shape * left));
        b.data[2 * i + 1] = static_cast<std::int16_t>(std::lround(shape * right));
    }
}

// Opens the dialog from its menu entry and runs `act` on it while it is open; closes it with
// Cancel should `act` leave it open. False when no Sound card dialog opened.
bool WithSoundCardDialog(DialogFixture& f, const std::function<void(SoundCardDialog&)>& act) {
    // Set only inside the timer callback, so it stays false when the active modal widget is not a
    // Sound card dialog.
    bool opened = false;
    // The zero-delay timer is posted before the entry is triggered; it first runs inside the
    // dialog's modal event loop, when the dialog is the active modal widget.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<SoundCardDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            return;
        }
        opened = true;
        act(*dialog);
        // Tests that accept, reject or press Escape inside act have closed the dialog already;
        // otherwise Cancel here ends the modal loop so that trigger can return.
        if (dialog->isVisible()) {
            dialog->reject();
        }
    });
    // The entry is found by object name among the main window's actions.
    auto* entry = f.dialog->findChild<QAction*>(QStringLiteral("IDM_SOUNDCARD"));
    if (entry == nullptr) {
        return false;
    }
    entry->trigger();  // returns when the dialog has closed
    return opened;
}

void Choose(SoundCardDialog& d, const char* combo, const QString& text) {
    QComboBox* box = Child<QComboBox>(&d, combo);
    // findText needs the exact label the dialog shows, such as "48000 Hz" rather than the bare
    // number.
    const int index = box->findText(text);
    QVERIFY2(index >= 0, qPrintable(text));
    // Changing the current index emits the combo's change signal, so the dialog updates its rate
    // list and meters as for a user's pick.
    box->setCurrentIndex(index);
}

}  // namespace

class SoundCardDialogTest : public QObject {
    Q_OBJECT

  private slots:
    void WindowMenuOffersTheEntryBesideAbout();
    void OffersTheDevicesOfEachDirectionAndTheRatesBothTake_data();
    void OffersTheDevicesOfEachDirectionAndTheRatesBothTake();
    void MetersShowBothInputsOfTheChosenDeviceWhileOpen();
    void MetersStayOffWhileTheMeasurementRuns();
    void OkStoresTheChoiceAndTheNextStartUsesIt();
    void CancelChangesNothing();
    void AStoredDeviceThatIsGoneFallsBackWithOneMessage();
    void ARefusedRateOpensNothing();
    void HostileDeviceNamesAreEscapedAndElided();
    void Screenshots();
};

void SoundCardDialogTest::WindowMenuOffersTheEntryBesideAbout() {
    DialogFixture f;
    QVERIFY(f.ShowActive());
    // A mouse context-menu event near the window's top-left corner opens the window menu, which is
    // then found as the window's QMenu child.
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(2, 2),
                            f.dialog->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(f.dialog.get(), &click);
    QMenu* menu = f.dialog->findChild<QMenu*>();
    QVERIFY(menu != nullptr);
    QTRY_VERIFY(menu->isVisible());
    const QStringList entries = MenuEntries(*menu);
    // The "-" entries are separators: Sound card, Precision readout and Impedance sweep form one
    // group between Close and About.
    QCOMPARE(entries, (QStringList{"&Close", "-", "&Sound card...", "&Precision readout...",
                                   "&Impedance sweep...", "-", "&About qx..."}));
    menu->close();
    QTRY_VERIFY(!menu->isVisible());
    // Alt+Space must open the same menu object from the keyboard.
    QTest::keyClick(f.dialog.get(), Qt::Key_Space, Qt::AltModifier);
    QTRY_VERIFY(menu->isVisible());
    menu->close();

    QWidget* owner = nullptr;
    QString title;
    QVERIFY(WithSoundCardDialog(f, [&](SoundCardDialog& d) {
        owner = d.parentWidget();
        title = d.windowTitle();
        // Escape closes the dialog from inside act, so the helper's own Cancel is not reached.
        QTest::keyClick(&d, Qt::Key_Escape);
    }));
    // The dialog is parented to the main window, carries the title "Sound card", and leaves the
    // main window visible.
    QCOMPARE(owner, f.dialog.get());
    QCOMPARE(title, QStringLiteral("Sound card"));
    QVERIFY(f.dialog->isVisible());
    // Opening and closing the dialog raises no message box.
    QCOMPARE(f.messages.Take().size(), 0);
}

void SoundCardDialogTest::OffersTheDevicesOfEachDirectionAndTheRatesBothTake_data() {
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QStringList>("rates");
    QTest::addColumn<bool>("okEnabled");
    // The default entry on both sides: its device takes all five rates both ways, so every rate is
    // offered and OK is enabled.
    QTest::newRow("defaults") << "Default (ALSA: default)"
                              << "Default (ALSA: default)"
                              << QStringList{"44100 Hz", "48000 Hz", "88200 Hz", "96000 Hz",
                                             "192000 Hz"}
                              << true;
    // The USB card takes 44100 and 48000 Hz in each direction, so only those two are offered.
    QTest::newRow("USB card") << "ALSA: USB Audio CODEC: Audio (hw:1,0)"
                              << "ALSA: USB Audio CODEC: Audio (hw:1,0)"
                              << QStringList{"44100 Hz", "48000 Hz"} << true;
    // /dev/dsp plays only at 44100 Hz and the monitor records at all five rates, so the shared
    // list is the single 44100 Hz.
    QTest::newRow("playback-only and monitor")
        << "OSS: /dev/dsp"
        << "ALSA: qx_aux_monitor" << QStringList{"44100 Hz"} << true;
    // /dev/dsp plays only at 44100 Hz and the JACK device records only at 48000 Hz: no shared
    // rate, an empty list and OK disabled.
    QTest::newRow("no common rate") << "OSS: /dev/dsp"
                                    << "JACK: system" << QStringList{} << false;
}

void SoundCardDialogTest::OffersTheDevicesOfEachDirectionAndTheRatesBothTake() {
    QFETCH(QString, output);
    QFETCH(QString, input);
    QFETCH(QStringList, rates);
    QFETCH(bool, okEnabled);
    DialogFixture f;
    f.wave.SetDevices(Host());
    QStringList outputs, inputs, shownRates;
    bool ok = false;
    QString status;
    QVERIFY(WithSoundCardDialog(f, [&](SoundCardDialog& d) {
        outputs = Items(Child<QComboBox>(&d, "outputDevice"));
        inputs = Items(Child<QComboBox>(&d, "inputDevice"));
        Choose(d, "outputDevice", output);
        Choose(d, "inputDevice", input);
        // Read after both choices, so the list holds the rates the chosen pair has in common.
        shownRates = Items(Child<QComboBox>(&d, "sampleRate"));
        ok = d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->isEnabled();
        status = Child<QLabel>(&d, "meterStatus")->text();
    }));
    // Each list starts with the default entry and then names the default device again on its own;
    // capture-only devices are absent from the outputs and the playback-only one from the inputs.
    QCOMPARE(outputs, (QStringList{"Default (ALSA: default)", "ALSA: default",
                                   "ALSA: USB Audio CODEC: Audio (hw:1,0)", "OSS: /dev/dsp"}));
    QCOMPARE(inputs, (QStringList{"Default (ALSA: default)", "ALSA: default",
                                  "ALSA: USB Audio CODEC: Audio (hw:1,0)", "ALSA: qx_aux_monitor",
                                  "JACK: system"}));
    QCOMPARE(shownRates, rates);
    QCOMPARE(ok, okEnabled);
    if (!okEnabled) {
        QCOMPARE(status, QStringLiteral("These two devices share no sample rate."));
    }
    QVERIFY(!f.wave.IsOpen(WaveDirection::Input));  // the meters' input closed with the dialog
}

void SoundCardDialogTest::MetersShowBothInputsOfTheChosenDeviceWhileOpen() {
    DialogFixture f;
    f.wave.SetDevices(Host());
    ScriptedWaveSystem::OpenedAs opened;
    QString left, right;
    bool showing = false;
    QVERIFY(WithSoundCardDialog(f, [&](SoundCardDialog& d) {
        // Choosing the input and rate makes the dialog open that device for its meters; Opened
        // reports the device and rate it was opened with.
        Choose(d, "inputDevice", QStringLiteral("ALSA: USB Audio CODEC: Audio (hw:1,0)"));
        Choose(d, "sampleRate", QStringLiteral("48000 Hz"));
        opened = f.wave.Opened(WaveDirection::Input);
        // Full scale on the left, a tenth of it on the right; GiveBack returns the filled buffer
        // as a card would after recording it.
        FillInput(f.wave, 32767, 3277);
        QVERIFY(f.wave.GiveBack(WaveDirection::Input) != nullptr);
        // The labels update from the event loop after the buffer comes back, so the test waits
        // until the left one has text.
        QTRY_VERIFY(!Child<QLabel>(&d, "leftLevels")->text().isEmpty());
        left = Child<QLabel>(&d, "leftLevels")->text();
        right = Child<QLabel>(&d, "rightLevels")->text();
        showing = Child<LevelMeter>(&d, "leftMeter")->Showing();
    }));
    QCOMPARE(opened.device, kUsb);
    QCOMPARE(opened.sampleRate, 48000u);
    // A square wave's RMS equals its peak, so both readings match on each side: 0 dBFS on the
    // left, shown as -0.0, and -20.0 dBFS on the right.
    QCOMPARE(left, QStringLiteral("peak -0.0 dBFS, RMS -0.0 dBFS"));
    QCOMPARE(right, QStringLiteral("peak -20.0 dBFS, RMS -20.0 dBFS"));
    QVERIFY(showing);
    // Closing the dialog closes the meters' input and leaves none of the scripted system's memory
    // blocks in use.
    QVERIFY(!f.wave.IsOpen(WaveDirection::Input));
    QCOMPARE(f.wave.LiveMemoryBlocks(), std::size_t{0});
}

void SoundCardDialogTest::MetersStayOffWhileTheMeasurementRuns() {
    DialogFixture f;
    // Open calibration and Start make the main window's measurement hold the input before the
    // dialog opens.
    f.Button("IDC_CAL_OPEN")->click();
    f.Button("IDC_START")->click();
    QVERIFY(f.wave.IsOpen(WaveDirection::Input));
    // Clearing the call log leaves only the dialog's calls for the loop below.
    f.wave.ClearCalls();
    QString status;
    QVERIFY(WithSoundCardDialog(
        f, [&](SoundCardDialog& d) { status = Child<QLabel>(&d, "meterStatus")->text(); }));
    QCOMPARE(status,
             QStringLiteral("The measurement is running: the level meters are off until it is "
                            "stopped."));
    for (const std::string& call : f.wave.Calls()) {
        // rfind with position 0 tests for a prefix: no call may begin with "open".
        QVERIFY2(call.rfind("open", 0) != 0, call.c_str());
    }
    QVERIFY(f.wave.IsOpen(WaveDirection::Input));  // the measurement's, untouched
    // The measurement is still running, as Stop stays enabled.
    QVERIFY(f.Button("IDC_STOP")->isEnabled());
}

void SoundCardDialogTest::OkStoresTheChoiceAndTheNextStartUsesIt() {
    DialogFixture f;
    f.wave.SetDevices(Host());
    QVERIFY(WithSoundCardDialog(f, [&](SoundCardDialog& d) {
        Choose(d, "outputDevice", QStringLiteral("ALSA: USB Audio CODEC: Audio (hw:1,0)"));
        Choose(d, "inputDevice", QStringLiteral("ALSA: qx_aux_monitor"));
        Choose(d, "sampleRate", QStringLiteral("48000 Hz"));
        // An output level of -20 dB, later read back from the file and from the stream at Start.
        Child<QDoubleSpinBox>(&d, "outputLevel")->setValue(-20.0);
        d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    }));
    // A fresh read-only handle on the fixture's settings file, so the values come from disk and
    // not from the dialog.
    const StoredSoundCard stored =
        ReadSoundCard(CRegistrySettings::OpenReadOnly(f.settingsPath.toStdString()));
    // Output system and name, input system and name, rate and level.
    QCOMPARE(stored, (StoredSoundCard{"ALSA", "USB Audio CODEC: Audio (hw:1,0)", "ALSA",
                                      "qx_aux_monitor", 48000, -20.0}));
    // The dialog's four values are left as they were.
    QCOMPARE(f.Stored(CRegistrySettings::NAME_R_SERIAL), 100000.0);
    QVERIFY(!f.wave.IsOpen(WaveDirection::Output));  // nothing runs before Start

    // Start after OK opens the output on the USB card and the input on the monitor at 48000 Hz
    // with the chosen level, and raises no message.
    f.Button("IDC_CAL_OPEN")->click();
    f.Button("IDC_START")->click();
    QCOMPARE(f.messages.Take().size(), 0);
    QCOMPARE(f.wave.Opened(WaveDirection::Output).device, kUsb);
    QCOMPARE(f.wave.Opened(WaveDirection::Output).sampleRate, 48000u);
    QCOMPARE(f.wave.Opened(WaveDirection::Input).device, (SoundDeviceId{"ALSA", "qx_aux_monitor"}));
    QCOMPARE(f.audio->OutputLevelDb(), -20.0);
    // 16 250 frames of two samples each make 32 500 samples per block.
    QCOMPARE(measurementState.blockSampleCount.load(), 32500);  // 16 250 frames at any rate
}

void SoundCardDialogTest::CancelChangesNothing() {
    DialogFixture f;
    f.wave.SetDevices(Host());
    QVERIFY(WithSoundCardDialog(f, [&](SoundCardDialog& d) {
        // A device and level changed before Escape must reach neither the main window nor the
        // file.
        Choose(d, "outputDevice", QStringLiteral("OSS: /dev/dsp"));
        Child<QDoubleSpinBox>(&d, "outputLevel")->setValue(-3.0);
        QTest::keyClick(&d, Qt::Key_Escape);
    }));
    // The window's choice stays default-constructed and the rate and attenuation entries read
    // -1.0.
    QCOMPARE(f.dialog->SoundCard(), StreamChoice{});
    QCOMPARE(f.Stored(CRegistrySettings::NAME_SAMPLE_RATE), -1.0);
    QCOMPARE(f.Stored(CRegistrySettings::NAME_OUTPUT_ATTENUATION), -1.0);
}

void SoundCardDialogTest::AStoredDeviceThatIsGoneFallsBackWithOneMessage() {
    DialogFixture f([](CRegistrySettings& s) {
        // The stored output device is not among Host()'s devices; the input fields are empty.
        WriteSoundCard(s, {"ALSA", "Scarlett 2i2 USB", "", "", 44100, 0.0});
    });
    QVERIFY(f.ShowActive());
    f.wave.SetDevices(Host());
    f.Button("IDC_CAL_OPEN")->click();
    f.Button("IDC_START")->click();
    QList<CaughtMessage> seen = f.messages.Take();
    // Exactly one warning: the missing device is named, and the default output, an empty
    // SoundDeviceId, is opened in its place.
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen.front().text,
             QStringLiteral("The output device \"ALSA: Scarlett 2i2 USB\" is not available; the "
                            "default output device is used instead."));
    QCOMPARE(seen.front().icon, QMessageBox::Warning);
    QVERIFY(f.wave.IsOpen(WaveDirection::Output));
    QCOMPARE(f.wave.Opened(WaveDirection::Output).device, SoundDeviceId{});
    f.Button("IDC_STOP")->click();
    // A second Start after Stop opens the default output again without a further message.
    f.Button("IDC_START")->click();
    QCOMPARE(f.messages.Take().size(), 0);  // told once
    QVERIFY(f.wave.IsOpen(WaveDirection::Output));

    // The dialog says so too, and keeps the device chosen, so that OK does not forget it.
    f.Button("IDC_STOP")->click();
    QString notes, output;
    QVERIFY(WithSoundCardDialog(f, [&](SoundCardDialog& d) {
        notes = Child<QLabel>(&d, "deviceNotes")->text();
        output = Child<QComboBox>(&d, "outputDevice")->currentText();
        // Waits until the dialog is shown and laid out before it is rendered.
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QVERIFY(SaveScreenshots(d, QStringLiteral("sound-card-device-gone")));
        // OK with the missing device still selected must keep its name in the settings, as checked
        // below.
        d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    }));
    QVERIFY2(notes.contains(QStringLiteral("\"ALSA: Scarlett 2i2 USB\" is not available")),
             qPrintable(notes));
    // The missing device is listed under its stored name with " (not available)" appended and
    // stays the current entry.
    QCOMPARE(output, QStringLiteral("ALSA: Scarlett 2i2 USB (not available)"));
    QCOMPARE(
        ReadSoundCard(CRegistrySettings::OpenReadOnly(f.settingsPath.toStdString())).outputDevice,
        std::string("Scarlett 2i2 USB"));
}

// A name with line breaks and escape sequences, as long as a sound system may report: shown on
// one line, without its control characters, elided, in a dialog that fits the screen.
void SoundCardDialogTest::HostileDeviceNamesAreEscapedAndElided() {
    // A name with a line break, an escape sequence and 900 000 letters; the stored record adds
    // "gone" to it, so the stored device is missing while the name without it is listed.
    const std::string hostile = "Evil\nqx: forged line\x1b[31m" + std::string(900000, 'x');
    DialogFixture f([&hostile](CRegistrySettings& s) {
        WriteSoundCard(s, {"ALSA", hostile + "gone", "", "", 44100, 0.0});
    });
    QVERIFY(f.ShowActive());
    std::vector<SoundDevice> devices = Host();
    // The listed device takes all five rates both ways.
    devices.push_back(Device("ALSA", hostile.c_str(), kAllRates, kAllRates));
    f.wave.SetDevices(devices);
    f.Button("IDC_CAL_OPEN")->click();
    f.Button("IDC_START")->click();
    const QList<CaughtMessage> seen = f.messages.Take();
    QCOMPARE(seen.size(), 1);
    // The single message about the missing device stays on one line, carries no escape character
    // and is cut below 400 characters, though the name alone is over 900 000.
    QVERIFY(!seen.front().text.contains(QLatin1Char('\n')));
    QVERIFY(!seen.front().text.contains(QChar(0x1b)));
    QVERIFY2(seen.front().text.size() < 400, qPrintable(seen.front().text.left(400)));
    f.Button("IDC_STOP")->click();

    QStringList texts;
    int width = 0;
    QVERIFY(WithSoundCardDialog(f, [&](SoundCardDialog& d) {
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        texts << Items(Child<QComboBox>(&d, "outputDevice"))
              << Items(Child<QComboBox>(&d, "inputDevice"))
              << Child<QLabel>(&d, "deviceNotes")->text();
        width = d.width();
    }));
    // The dialog, widened by the long names, must still fit the primary screen's available width.
    QVERIFY2(width <= QGuiApplication::primaryScreen()->availableGeometry().width(),
             qPrintable(QString::number(width)));
    int escaped = 0;
    // texts holds every item of both device lists plus the note; each must pass the same checks.
    for (const QString& text : texts) {
        QVERIFY2(!text.contains(QLatin1Char('\n')) && !text.contains(QChar(0x1b)),
                 qPrintable(text.left(200)));
        QVERIFY2(text.size() < 400, qPrintable(text.left(200)));
        // The line break appears as the four characters \x0a, so the start of the name stays
        // readable.
        escaped += text.contains(QStringLiteral("Evil\\x0aqx: forged")) ? 1 : 0;
    }
    QVERIFY(escaped >= 3);  // both lists and the note
}

void SoundCardDialogTest::ARefusedRateOpensNothing() {
    DialogFixture f([](CRegistrySettings& s) {
        // The USB card takes only 44100 and 48000 Hz, so a stored 96000 Hz is refused at Start.
        WriteSoundCard(s, {"ALSA", "USB Audio CODEC: Audio (hw:1,0)", "", "", 96000, 0.0});
    });
    QVERIFY(f.ShowActive());
    f.wave.SetDevices(Host());
    f.Button("IDC_CAL_OPEN")->click();
    f.Button("IDC_START")->click();
    QList<CaughtMessage> seen = f.messages.Take();
    QCOMPARE(seen.size(), 1);
    // The message names the device, the refused rate and the rates it takes, and points to the
    // dialog.
    QCOMPARE(seen.front().text,
             QStringLiteral("The output device \"ALSA: USB Audio CODEC: Audio (hw:1,0)\" does "
                            "not play at 96000 Hz; it takes 44100, 48000 Hz. Choose another rate "
                            "or device in \"Sound card...\"."));
    // Neither direction opens, and the buttons stay as before Start: Start enabled, Stop disabled.
    QVERIFY(!f.wave.IsOpen(WaveDirection::Output));
    QVERIFY(!f.wave.IsOpen(WaveDirection::Input));
    QVERIFY(f.Button("IDC_START")->isEnabled());
    QVERIFY(!f.Button("IDC_STOP")->isEnabled());
}

void SoundCardDialogTest::Screenshots() {
    DialogFixture f;
    f.wave.SetDevices(Host());
    bool saved = false;
    QVERIFY(WithSoundCardDialog(f, [&](SoundCardDialog& d) {
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        // A sine of 16000 on the left, about -6.2 dBFS peak, and 1600 on the right, 20 dB lower;
        // each RMS reads about 3 dB below its peak.
        FillInput(f.wave, 16000, 1600, true);
        QVERIFY(f.wave.GiveBack(WaveDirection::Input) != nullptr);
        // Rendering waits until the right meter shows a level.
        QTRY_VERIFY(Child<LevelMeter>(&d, "rightMeter")->Showing());
        saved = SaveScreenshots(d, QStringLiteral("sound-card"));
    }));
    // Checked after the dialog closes: any PNG that failed to write fails the test.
    QVERIFY(saved);
}

QTEST_MAIN(SoundCardDialogTest)
#include "sound_card_dialog_test.moc"
