#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

#include "run/sweep_run.h"
#include "ui/sweep_stage_source.h"

class CDuplexAudio;

// Sweep stages on the sound card: each stage a SweepRun on the main window's duplex stream,
// polled by a timer while it records. The stream's threads only copy blocks; the timer reads
// the progress, so nothing is posted from the audio path.
class LiveSweepSource : public QObject, public SweepStageSource {
    Q_OBJECT

  public:
    // How often a recording stage is polled and its progress shown.
    static constexpr int kPollMilliseconds = 50;

    // Stages play and record on `stream`, which the main window owns; `reverse`, when set, says
    // at each stage's start whether the main window swaps the inputs (drive on the right).
    // UI thread.
    explicit LiveSweepSource(CDuplexAudio& stream, std::function<bool()> reverse = {},
                             QObject* parent = nullptr);
    // Cancels a running stage, closing the card. UI thread.
    ~LiveSweepSource() override;

    QString Refusal() const override;
    void Start(SweepStage stage, const SweepStageRequest& request,
               std::function<void(double)> progress,
               std::function<void(const SweepStageOutcome&)> done) override;
    void Cancel() override;
    bool Running() const override { return run_ != nullptr && run_->IsRecording(); }

  private:
    // Shows the progress and ends the stage once the run has it all. UI thread (the timer).
    void Tick();
    // Hands `outcome` to the window on a later turn of the event loop. UI thread.
    void PostDone(SweepStageOutcome outcome);

    CDuplexAudio& stream_;
    std::function<bool()> reverse_;
    std::unique_ptr<SweepRun> run_;
    QTimer poll_;
    SweepStage stage_ = SweepStage::Open;
    std::function<void(double)> progress_;
    std::function<void(const SweepStageOutcome&)> done_;
    unsigned generation_ = 0;  // posts of a cancelled stage carry an older one
};
