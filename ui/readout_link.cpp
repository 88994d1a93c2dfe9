/*
 * Makes the readout window on the dialog's first readoutRequested signal and keeps it until the
 * link is destroyed.
 */
#include "ui/readout_link.h"

#include "ui/lcr_dialog.h"
#include "ui/readout_window.h"

ReadoutLink::ReadoutLink(CLcrDialog& dialog, ReadoutSource& source, CRegistrySettings& settings)
    : dialog_(dialog), source_(source), settings_(settings) {
    connect(&dialog, &CLcrDialog::readoutRequested, this, &ReadoutLink::Open);
}

ReadoutLink::~ReadoutLink() {
    // The QPointer is null if the dialog already destroyed its child window, and deleting null
    // does nothing.
    delete window_;
}

ReadoutWindow* ReadoutLink::Window() const {
    return window_;
}

void ReadoutLink::Open() {
    if (window_ == nullptr) {
        window_ = new ReadoutWindow(source_, settings_, &dialog_);
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}
