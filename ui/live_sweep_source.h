#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

#include "audio/stream_choice.h"

#include "run/sweep_run.h"
#include "ui/sweep_stage_source.h"

class CDuplexAudio;

// Sweep stages on the sound card: each stage recorded by the sweep's run on the main window's
// duplex stream, on the devices and at the level the "Sound card..." dialog chose, polled by a
// timer while it records. The stream's threads only copy blocks; the timer reads
// the progress, so nothing is posted from the audio path.
class LiveSweepSource : public QObject, public SweepStageSource {
    Q_OBJECT

  public:
    // How often a recording stage is polled and its progress shown.
    static constexpr int kPollMilliseconds = 50;

    // Stages play and record on `stream`, which the main window owns; `reverse`, when set, says
    // at each sweep's start whether the main window swaps the inputs (drive on the right);
    // `choice`, when set, gives the sound card chosen: its devices and level at each stage's
    // start, and a rate other than the standard one as the sweep's rate. UI thread.
    explicit LiveSweepSource(CDuplexAudio& stream, std::function<bool()> reverse = {},
                             std::function<StreamChoice()> choice = {}, QObject* parent = nullptr);
    // Cancels a running stage, closing the card. UI thread.
    ~LiveSweepSource() override;

    QString Refusal() const override;
    std::unique_ptr<SweepRun> MakeRun(const SweepStageRequest& request) override;
    void Start(SweepRun& run, SweepStage stage, const SweepStageRequest& request,
               std::function<void(double)> progress,
               std::function<void(const SweepStageOutcome&)> done) override;
    void Cancel() override;
    bool Running() const override { return run_ != nullptr && run_->IsRecording(); }
    std::pair<std::string, std::string> DeviceNames() const override;

    // The rate a sweep runs at with `choice`: the chosen one, or with the standard rate (which
    // the default plan's 20 kHz does not fit) the plan's own. Any thread.
    static double SweepRate(const StreamChoice& choice, double planRate);

  private:
    // Shows the progress and ends the stage once the run has it all. UI thread (the timer).
    void Tick();
    // Puts the chosen devices and level on the stream; false with the refusal in `why`. UI thread.
    bool TakeChoice(QString& why);
    // Hands `outcome` to the window on a later turn of the event loop. UI thread.
    void PostDone(SweepStageOutcome outcome);

    CDuplexAudio& stream_;
    std::function<bool()> reverse_;
    std::function<StreamChoice()> choice_;
    SweepRun* run_ = nullptr;  // the run of the stage under way; the window owns it
    QTimer poll_;
    std::function<void(double)> progress_;
    std::function<void(const SweepStageOutcome&)> done_;
    unsigned generation_ = 0;  // posts of a cancelled stage carry an older one
};
