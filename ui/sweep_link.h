#pragma once

#include <QObject>
#include <QPointer>
#include <memory>
#include <string>

#include "sim/device_under_test.h"
#include "ui/sweep_window.h"

class CDuplexAudio;
class CLcrDialog;
class SweepStageSource;

// Opens the impedance sweep window from the main window's menu entry, once, and raises it
// again on later requests. In the demo, stages run on the modelled card with `demoDevice` in
// the leads; otherwise on the sound card through `stream`. Every source refuses while the main
// window's stream runs.
class SweepLink : public QObject {
    Q_OBJECT

  public:
    // `stream` is the main window's; `demoDevice` null: the sound card. The window keeps its
    // sweep calibrations in `keptPath` (empty: none). UI thread.
    SweepLink(CLcrDialog& dialog, CDuplexAudio& stream, const DeviceUnderTest* demoDevice,
              std::string keptPath = {});
    ~SweepLink() override;

    // Shows the window (made on first use) and raises it. UI thread.
    void Open();
    // The window once opened, else null. UI thread.
    SweepWindow* Window() const { return window_; }

  private:
    CLcrDialog& dialog_;
    std::unique_ptr<SweepStageSource> source_;
    QPointer<SweepWindow> window_;
    std::string keptPath_;
};
