#include "ui/sweep_link.h"

#include <mutex>

#include "ui/lcr_dialog.h"
#include "ui/modelled_sweep_source.h"
#include "ui/sweep_window.h"

namespace {

// The sound card's stages, until the run layer plays sweeps: it refuses every stage.
class UnavailableSweepSource : public SweepStageSource {
  public:
    QString Refusal() const override {
        return QStringLiteral(
            "Sweeps on the sound card are not available in this build; qx --demo sweeps the "
            "modelled card.");
    }
    void Start(SweepStage, const SweepStageRequest&, std::function<void(double)>,
               std::function<void(const SweepStageOutcome&)>) override {}
    void Cancel() override {}
    bool Running() const override { return false; }
};

}  // namespace

SweepLink::SweepLink(CLcrDialog& dialog, const DeviceUnderTest* demoDevice) : dialog_(dialog) {
    auto busy = [&dialog] { return dialog.Run().State() != RunState::Idle; };
    if (demoDevice != nullptr) {
        source_ = std::make_unique<ModelledSweepSource>(*demoDevice, busy);
    } else {
        source_ = std::make_unique<UnavailableSweepSource>();
    }
    connect(&dialog, &CLcrDialog::sweepRequested, this, &SweepLink::Open);
}

SweepLink::~SweepLink() {
    delete window_;  // before the source it runs on
}

void SweepLink::Open() {
    if (window_ == nullptr) {
        double seriesResistance = 0.0;
        {
            std::lock_guard<std::mutex> guard(dialog_.Values().lock);
            seriesResistance = dialog_.Values().seriesResistance;
        }
        window_ = new SweepWindow(*source_, seriesResistance, &dialog_);
        window_->setAttribute(Qt::WA_DeleteOnClose, false);
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}
