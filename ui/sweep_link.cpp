/*
 * Builds the stage source once, when the link is made: a modelled source around `demoDevice` when
 * one is given, else a live source on the main window's stream. Each sweepRequested signal from
 * the dialog runs Open, which makes a single SweepWindow on that source the first time and only
 * shows and raises it afterwards. The window is deleted in the destructor, before `source_` is
 * destroyed with the other members.
 */
#include "ui/sweep_link.h"

#include <mutex>
#include <utility>

#include "ui/lcr_dialog.h"
#include "ui/live_sweep_source.h"
#include "ui/modelled_sweep_source.h"
#include "ui/sweep_window.h"

SweepLink::SweepLink(CLcrDialog& dialog, CDuplexAudio& stream, const DeviceUnderTest* demoDevice,
                     std::string keptPath)
    : dialog_(dialog), keptPath_(std::move(keptPath)) {
    // Every lambda captures the dialog by reference, so the dialog must outlive the source; `busy`
    // is true whenever the dialog's run is in any state but Idle.
    auto busy = [&dialog] { return dialog.Run().State() != RunState::Idle; };
    if (demoDevice != nullptr) {
        source_ = std::make_unique<ModelledSweepSource>(*demoDevice, busy);
    } else {
        // The channel swap as the main window's run has it, and the sound card it chose.
        source_ = std::make_unique<LiveSweepSource>(
            stream, [&dialog] { return dialog.Run().ReverseInput() != 0; },
            [&dialog] { return dialog.SoundCard(); });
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
            // The lock is held only long enough to copy the series resistance that the new window
            // starts from.
            std::lock_guard<std::mutex> guard(dialog_.Values().lock);
            seriesResistance = dialog_.Values().seriesResistance;
        }
        window_ = new SweepWindow(*source_, seriesResistance, &dialog_);
        // With delete-on-close off, closing only hides the window, so `window_` stays set and the
        // next Open brings back the same window with its state.
        window_->setAttribute(Qt::WA_DeleteOnClose, false);
        window_->KeepCalibrationsIn(keptPath_);
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}
