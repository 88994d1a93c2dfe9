/*
 * Runs sweep stages against a simulated sound card on a worker thread. Start chooses what the
 * virtual leads hold for each stage: open, short, a load resistor, or the device with an added
 * mass or a box volume. Work then drives the run's offline recording through a VirtualSoundCard
 * and posts progress and the outcome back to this object's thread. Cancel raises a flag, joins the
 * worker and bumps the generation, so the old worker's queued posts are dropped.
 */
#include "ui/modelled_sweep_source.h"

#include <QMetaObject>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>

#include "sim/virtual_sound_card.h"

ModelledSweepSource::ModelledSweepSource(const DeviceUnderTest& device, std::function<bool()> busy,
                                         QObject* parent)
    : QObject(parent), device_(device), busy_(std::move(busy)) {}

ModelledSweepSource::~ModelledSweepSource() {
    Cancel();
}

QString ModelledSweepSource::Refusal() const {
    // Without a busy function this source never refuses.
    if (busy_ && busy_()) {
        return QStringLiteral(
            "The main window is measuring. Press Stop there before sweeping: both use the same "
            "sound card.");
    }
    return {};
}

std::unique_ptr<SweepRun> ModelledSweepSource::MakeRun(const SweepStageRequest& request) {
    SweepRunSetup setup;
    setup.plan = request.plan;
    // The plan's rate is always replaced by kSampleRate, the rate the virtual card in Work runs
    // at.
    setup.plan.sampleRate = kSampleRate;
    setup.seriesResistance = request.seriesResistance;
    setup.loadOhms = request.loadOhms;
    return std::make_unique<SweepRun>(setup);
}

void ModelledSweepSource::Start(SweepRun& run, SweepStage stage, const SweepStageRequest& request,
                                std::function<void(double)> progress,
                                std::function<void(const SweepStageOutcome&)> done) {
    // Cancel joins any earlier worker, so worker_ is no longer joinable before it is assigned;
    // assigning to a joinable std::thread would call std::terminate.
    Cancel();
    progress_ = std::move(progress);
    done_ = std::move(done);
    // Open is the default, so the Open case leaves it unchanged.
    DeviceUnderTest leads = DeviceUnderTest::Open();
    switch (stage) {
        case SweepStage::Open:
            break;
        case SweepStage::Short:
            leads = DeviceUnderTest::Short();
            break;
        case SweepStage::Load:
            leads = DeviceUnderTest::Resistor(request.loadOhms);
            break;
        case SweepStage::Device:
        case SweepStage::Resonance:
            leads = device_;
            break;
        case SweepStage::AddedMass:
        case SweepStage::MassResonance:
            leads = device_;
            // The added mass applies only to a speaker; any other kind of device is measured as it
            // is.
            if (leads.kind == DeviceUnderTest::Kind::Speaker) {
                leads.speaker.addedMass = request.addedMass;
            }
            break;
        case SweepStage::AddedMass2:
        case SweepStage::Mass2Resonance:
            leads = device_;
            if (leads.kind == DeviceUnderTest::Kind::Speaker) {
                leads.speaker.addedMass = request.addedMass2;
            }
            break;
        case SweepStage::Box:
        case SweepStage::BoxResonance:
            leads = device_;
            if (leads.kind == DeviceUnderTest::Kind::Speaker) {
                leads.speaker.boxVolume = request.boxVolume;
            }
            break;
    }
    // The flag is cleared before the thread starts; starting the thread orders this store before
    // the worker's loads.
    cancel_.store(false, std::memory_order_relaxed);
    worker_ = std::thread(&ModelledSweepSource::Work, this, std::ref(run), leads, stage,
                          request.seriesResistance, ++generation_);
}

void ModelledSweepSource::Cancel() {
    if (worker_.joinable()) {
        cancel_.store(true, std::memory_order_relaxed);
        worker_.join();  // the worker looks at the flag every chunk
        ++generation_;   // what it posted meanwhile is dropped
    }
}

void ModelledSweepSource::Work(SweepRun& run, DeviceUnderTest leads, SweepStage stage,
                               double seriesResistance, unsigned generation) {
    // A new card is built for each stage, with that stage's series resistance.
    VirtualSoundCard card(seriesResistance, kSampleRate);
    card.SetDevice(leads);
    // Once cancelled, the rest of the stage is silence: its analysis fails fast and is dropped.
    const auto process = [&](const std::int16_t* played, std::int16_t* captured,
                             std::size_t frames) {
        if (cancel_.load(std::memory_order_relaxed)) {
            // Two interleaved channels: a chunk of 256 frames zeroes 512 samples.
            std::fill(captured, captured + 2 * frames, std::int16_t{0});
            return;
        }
        card.Process(played, captured, frames);
        // The progress is read after each chunk and captured by value in the post.
        const double done = run.Progress();
        QMetaObject::invokeMethod(
            this,
            [this, generation, done] {
                // A post from a worker that was cancelled, or from an earlier stage, carries an
                // older generation and is ignored.
                if (generation == generation_ && progress_) {
                    progress_(done);
                }
            },
            Qt::QueuedConnection);
    };
    const SweepRunResult result = run.RecordStageOffline(stage, process);
    // A cancelled stage posts no outcome; Cancel's join and generation bump take care of it.
    if (cancel_.load(std::memory_order_relaxed)) {
        return;
    }
    SweepStageOutcome outcome;
    outcome.ok = result == SweepRunResult::Ok;
    if (!outcome.ok) {
        outcome.error = QString::fromStdString(run.ErrorText(result));
    }
    QMetaObject::invokeMethod(
        this,
        [this, generation, outcome = std::move(outcome)] {
            if (generation != generation_) {
                return;
            }
            // The worker has posted this as its last step, so the join waits only for it to
            // return. Afterwards worker_ is no longer joinable, and a later Cancel does nothing.
            worker_.join();
            if (progress_) {
                progress_(1.0);  // the offline stage records a little less than a live one
            }
            if (done_) {
                done_(outcome);
            }
        },
        Qt::QueuedConnection);
}
