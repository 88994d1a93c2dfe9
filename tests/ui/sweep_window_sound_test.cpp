// The sweep window on the test's sound server: a null sink whose monitor is the capture.

#include <QProgressBar>
#include <QTest>
#include <cstdlib>
#include <cstring>

#include "audio/duplex_audio.h"
#include "audio/portaudio_wave_system.h"
#include "run/engine_seat.h"
#include "tests/ui/sweep_window_driver.h"
#include "ui/live_sweep_source.h"
#include "ui/sweep_window.h"

namespace {

bool SoundRequired() {
    const char* v = std::getenv("QX_REQUIRE_SOUND");
    return v != nullptr && *v != '\0' && std::strcmp(v, "0") != 0;
}

}  // namespace

class SweepWindowSoundTest : public QObject {
    Q_OBJECT

  private slots:
    void SweepsToTheEndAndNamesWhatTheSinkGives();
};

// The sink hands the drive back on both inputs, so every stage reads alike: the window records
// each stage to its end, however late the stimulus comes back, then says that the open leads
// read as shorted ones, its plot keeping the points of 0/0 out of the chart's log axes (they
// once sent them into endless recursion). The card is closed and the seat free afterwards.
void SweepWindowSoundTest::SweepsToTheEndAndNamesWhatTheSinkGives() {
    PortAudioWaveSystem system;
    if (system.Devices().empty()) {
        if (SoundRequired()) {
            QFAIL("no sound device although QX_REQUIRE_SOUND is set");
        }
        QSKIP("no sound server");
    }
    CDuplexAudio audio(system);
    audio.self = &audio;
    LiveSweepSource source(audio);
    SweepWindow window(source, 100.0);
    SetPlan(window, 200.0, 2000.0, 3);
    window.show();
    QVERIFY2(SweepAllStages(window), qPrintable(window.Prompt()));
    QVERIFY2(window.Prompt().contains(QStringLiteral("the open leads read as shorted ones")),
             qPrintable(window.Prompt()));
    QCOMPARE(window.findChild<QProgressBar*>()->value(), 1000);
    QCOMPARE(audio.inputClosed.load(), 1);
    QCOMPARE(audio.outputClosed.load(), 1);
    QVERIFY(!source.Running());
    QVERIFY(!EngineSeat::Process().Taken());
}

QTEST_MAIN(SweepWindowSoundTest)
#include "sweep_window_sound_test.moc"
