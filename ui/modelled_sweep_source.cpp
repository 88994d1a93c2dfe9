#include "ui/modelled_sweep_source.h"

#include <QMetaObject>
#include <algorithm>
#include <cstdint>

#include "engine/sweep_stimulus.h"
#include "sim/virtual_sound_card.h"

namespace {

constexpr std::size_t kChunkFrames = 4800;    // 0.1 s: progress and cancel checked per chunk
constexpr std::size_t kLeadingFrames = 9600;  // silence before the stimulus, as a card has

}  // namespace

ModelledSweepSource::ModelledSweepSource(const DeviceUnderTest& device, std::function<bool()> busy,
                                         QObject* parent)
    : QObject(parent), device_(device), busy_(std::move(busy)) {}

ModelledSweepSource::~ModelledSweepSource() {
    Cancel();
}

QString ModelledSweepSource::Refusal() const {
    if (busy_ && busy_()) {
        return QStringLiteral(
            "The main window is measuring. Press Stop there before sweeping: both use the same "
            "sound card.");
    }
    return {};
}

void ModelledSweepSource::Start(SweepStage stage, const SweepStageRequest& request,
                                std::function<void(double)> progress,
                                std::function<void(const SweepStageOutcome&)> done) {
    Cancel();
    progress_ = std::move(progress);
    done_ = std::move(done);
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
            leads = device_;
            break;
        case SweepStage::AddedMass:
            leads = device_;
            if (leads.kind == DeviceUnderTest::Kind::Speaker) {
                leads.speaker.addedMass = request.addedMass;
            }
            break;
        case SweepStage::AddedMass2:
        case SweepStage::Box:
            leads = device_;  // qx-cli's stages; the window does not sweep them
            break;
    }
    cancel_.store(false, std::memory_order_relaxed);
    worker_ = std::thread(&ModelledSweepSource::Work, this, leads, stage, request, ++generation_);
}

void ModelledSweepSource::Cancel() {
    if (worker_.joinable()) {
        cancel_.store(true, std::memory_order_relaxed);
        worker_.join();  // the worker looks at the flag every chunk
        ++generation_;   // what it posted meanwhile is dropped
    }
}

void ModelledSweepSource::Work(DeviceUnderTest leads, SweepStage stage, SweepStageRequest request,
                               unsigned generation) {
    SweepStageOutcome outcome;
    request.plan.sampleRate = kSampleRate;
    const std::vector<std::int16_t> stimulus = GenerateSweepStimulus16(request.plan);
    if (stimulus.empty()) {
        outcome.error = QString::fromUtf8(SweepPlanResultText(ValidateSweepPlan(request.plan)));
    } else {
        VirtualSoundCard card(request.seriesResistance, kSampleRate);
        card.SetDevice(leads);
        const std::size_t frames = kLeadingFrames + stimulus.size() + kChunkFrames;
        std::vector<std::int16_t> played(2 * kChunkFrames), captured(2 * kChunkFrames);
        std::vector<double> recording(2 * frames);
        for (std::size_t at = 0; at < frames; at += kChunkFrames) {
            if (cancel_.load(std::memory_order_relaxed)) {
                return;
            }
            const std::size_t count = std::min(kChunkFrames, frames - at);
            for (std::size_t n = 0; n < count; ++n) {
                const std::size_t s = at + n;
                const std::int16_t v = s >= kLeadingFrames && s - kLeadingFrames < stimulus.size()
                                           ? stimulus[s - kLeadingFrames]
                                           : std::int16_t{0};
                played[2 * n] = v;
                played[2 * n + 1] = v;
            }
            card.Process(played.data(), captured.data(), count);
            for (std::size_t n = 0; n < 2 * count; ++n) {
                recording[2 * at + n] = captured[n] / 32768.0;
            }
            const double done = static_cast<double>(at + count) / static_cast<double>(frames);
            QMetaObject::invokeMethod(
                this,
                [this, generation, done] {
                    if (generation == generation_ && progress_) {
                        progress_(done);
                    }
                },
                Qt::QueuedConnection);
        }
        SweepAnalysisOptions options;
        options.senseMayBeSilent = stage == SweepStage::Open;
        SweepRatios ratios = AnalyseSweepRecording(request.plan, recording.data(), frames, options);
        if (ratios.result == SweepAnalysisResult::Ok) {
            outcome.ok = true;
            outcome.steps = std::move(ratios.steps);
        } else {
            outcome.error = QString::fromStdString(DescribeSweepAnalysis(ratios));
        }
    }
    QMetaObject::invokeMethod(
        this,
        [this, generation, outcome = std::move(outcome)] {
            if (generation != generation_) {
                return;
            }
            worker_.join();
            if (done_) {
                done_(outcome);
            }
        },
        Qt::QueuedConnection);
}
