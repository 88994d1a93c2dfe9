/*
 * Records sweep stages on the real duplex stream. MakeRun builds a SweepRun with the chosen rate
 * and input swap. Start settles the chosen devices onto the stream when the engine seat is free,
 * starts the stage, and then a timer polls the run every kPollMilliseconds. Tick reports progress
 * and hands the outcome to done once the run stops recording. Failures before recording are posted
 * through PostDone, and Cancel bumps a generation counter so that such posts are dropped.
 */
#include "ui/live_sweep_source.h"

#include <QMetaObject>
#include <utility>

#include "audio/duplex_audio.h"
#include "audio/sound_device.h"
#include "run/engine_seat.h"

LiveSweepSource::LiveSweepSource(CDuplexAudio& stream, std::function<bool()> reverse,
                                 std::function<StreamChoice()> choice, QObject* parent)
    : QObject(parent),
      stream_(stream),
      reverse_(std::move(reverse)),
      choice_(std::move(choice)),
      poll_(this) {
    poll_.setInterval(kPollMilliseconds);
    connect(&poll_, &QTimer::timeout, this, &LiveSweepSource::Tick);
}

LiveSweepSource::~LiveSweepSource() {
    Cancel();
}

QString LiveSweepSource::Refusal() const {
    // This refuses only while this source is not recording and the engine seat is taken.
    if (!Running() && EngineSeat::Process().Taken()) {
        return QStringLiteral(
            "The main window is measuring. Press Stop there before sweeping: both use the same "
            "sound card.");
    }
    return {};
}

double LiveSweepSource::SweepRate(const StreamChoice& choice, double planRate) {
    // Any rate other than the standard one wins: a choice of 96000 gives 96000 whatever the plan
    // says.
    return choice.sampleRate == STANDARD_SAMPLE_RATE ? planRate
                                                     : static_cast<double>(choice.sampleRate);
}

std::unique_ptr<SweepRun> LiveSweepSource::MakeRun(const SweepStageRequest& request) {
    SweepRunSetup setup;
    setup.plan = request.plan;
    if (choice_) {
        // Without a choice function the plan's rate stands.
        setup.plan.sampleRate = SweepRate(choice_(), setup.plan.sampleRate);
    }
    setup.seriesResistance = request.seriesResistance;
    setup.loadOhms = request.loadOhms;
    setup.reverse = reverse_ ? reverse_() : false;
    return std::make_unique<SweepRun>(setup, stream_);
}

std::pair<std::string, std::string> LiveSweepSource::DeviceNames() const {
    // Without a choice function a default StreamChoice is named against the host's device list,
    // and its input and output labels are returned in that order.
    const StreamChoice named =
        WithDefaultDevicesNamed(choice_ ? choice_() : StreamChoice{}, stream_.System().Devices());
    return {DeviceLabel(named.input), DeviceLabel(named.output)};
}

bool LiveSweepSource::TakeChoice(QString& why) {
    if (!choice_) {
        return true;
    }
    const StreamChoice wanted = choice_();
    // Only a choice of devices or rate needs the host's list, whose probing takes a while.
    const SettledChoice settled = SettleChoice(
        wanted.DefaultDevicesAndRate() ? std::vector<SoundDevice>{} : stream_.System().Devices(),
        wanted);
    if (settled.status != ChoiceStatus::Ready) {
        why = QString::fromStdString(settled.refusal);
        return false;
    }
    // The stream is reconfigured only when the settled choice differs from its current one.
    if (!(stream_.Choice() == settled.choice)) {
        stream_.SetStreamChoice(settled.choice);
    }
    return true;
}

void LiveSweepSource::Start(SweepRun& run, SweepStage stage, const SweepStageRequest& /*request*/,
                            std::function<void(double)> progress,
                            std::function<void(const SweepStageOutcome&)> done) {
    Cancel();
    progress_ = std::move(progress);
    done_ = std::move(done);
    SweepStageOutcome refused;
    // The choice is taken only when the run is not already recording and nothing holds the engine
    // seat. A refusal is posted, so done never runs before Start returns.
    if (!run.IsRecording() && !EngineSeat::Process().Taken() && !TakeChoice(refused.error)) {
        PostDone(std::move(refused));
        return;
    }
    const SweepRunResult started = run.StartStage(stage);
    // Any result other than Recording ends the stage with that result's error text.
    if (started != SweepRunResult::Recording) {
        SweepStageOutcome outcome;
        outcome.error = QString::fromStdString(run.ErrorText(started));
        PostDone(std::move(outcome));
        return;
    }
    // run_ is set only once recording has begun, so Running and Tick see only a live stage.
    run_ = &run;
    poll_.start();
}

void LiveSweepSource::Cancel() {
    // The timer stops first, so no Tick runs on a run that is being cancelled.
    poll_.stop();
    if (run_ != nullptr) {
        run_->Cancel();
        run_ = nullptr;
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
    } else {
        outcome.error = QString::fromStdString(run_->ErrorText(result));
    }
    run_ = nullptr;
    // done_ is moved out and cleared before the call, so a callback that starts the next stage can
    // set a new done_ without it being wiped.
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
            // Cancel, which Start also calls, bumps generation_, so a post from an earlier stage
            // fails this check and is dropped.
            if (generation == generation_ && done_) {
                const auto done = std::move(done_);
                done_ = {};
                done(outcome);
            }
        },
        Qt::QueuedConnection);
}
