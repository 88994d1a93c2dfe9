#include "ui/live_sweep_source.h"

#include <QMetaObject>
#include <utility>

#include "run/engine_claim.h"

LiveSweepSource::LiveSweepSource(CDuplexAudio& stream, std::function<bool()> reverse,
                                 QObject* parent)
    : QObject(parent), stream_(stream), reverse_(std::move(reverse)), poll_(this) {
    poll_.setInterval(kPollMilliseconds);
    connect(&poll_, &QTimer::timeout, this, &LiveSweepSource::Tick);
}

LiveSweepSource::~LiveSweepSource() {
    Cancel();
}

QString LiveSweepSource::Refusal() const {
    if (!Running() && EngineClaimed()) {
        return QStringLiteral(
            "The main window is measuring. Press Stop there before sweeping: both use the same "
            "sound card.");
    }
    return {};
}

void LiveSweepSource::Start(SweepStage stage, const SweepStageRequest& request,
                            std::function<void(double)> progress,
                            std::function<void(const SweepStageOutcome&)> done) {
    Cancel();
    progress_ = std::move(progress);
    done_ = std::move(done);
    stage_ = stage;
    SweepRunSetup setup;
    setup.plan = request.plan;
    setup.seriesResistance = request.seriesResistance;
    setup.loadOhms = request.loadOhms;
    setup.reverse = reverse_ ? reverse_() : false;
    // A run per stage: the window keeps each stage's ratios and corrects them itself.
    run_.reset();
    run_ = std::make_unique<SweepRun>(setup, stream_);
    const SweepRunResult started = run_->StartStage(stage);
    if (started != SweepRunResult::Recording) {
        SweepStageOutcome outcome;
        outcome.error = QString::fromStdString(run_->ErrorText(started));
        PostDone(std::move(outcome));
        return;
    }
    poll_.start();
}

void LiveSweepSource::Cancel() {
    poll_.stop();
    if (run_ != nullptr) {
        run_->Cancel();
    }
    ++generation_;  // a failure posted by Start is dropped
}

void LiveSweepSource::Tick() {
    if (run_ == nullptr) {
        poll_.stop();
        return;
    }
    const SweepRunResult result = run_->Poll();
    if (progress_) {
        progress_(run_->Progress());
    }
    if (result == SweepRunResult::Recording) {
        return;
    }
    poll_.stop();
    SweepStageOutcome outcome;
    if (result == SweepRunResult::Ok) {
        outcome.ok = true;
        outcome.steps = run_->StageRatios(stage_).steps;
    } else {
        outcome.error = QString::fromStdString(run_->ErrorText(result));
    }
    const auto done = std::move(done_);
    done_ = {};
    if (done) {
        done(outcome);
    }
}

void LiveSweepSource::PostDone(SweepStageOutcome outcome) {
    QMetaObject::invokeMethod(
        this,
        [this, generation = generation_, outcome = std::move(outcome)] {
            if (generation == generation_ && done_) {
                const auto done = std::move(done_);
                done_ = {};
                done(outcome);
            }
        },
        Qt::QueuedConnection);
}
