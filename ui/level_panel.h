#pragma once

#include <QGroupBox>
#include <cstdint>

#include "engine/vector_reading.h"

class QLabel;

// Both inputs' levels of the latest block in dBFS (peak and each tone), a state beside each
// (ok, near full, CLIPS, too low), and below them the warnings they call for: clipping, too
// little headroom, a tone too weak to measure, blocks the sound card dropped and blocks the
// window could not take.
class LevelPanel : public QGroupBox {
    Q_OBJECT

  public:
    explicit LevelPanel(QWidget* parent = nullptr);

    // Shows `reading`'s levels (none when null) with `dropped` blocks lost by the sound card
    // since Start and `missed` by the window. UI thread.
    void Show(const VectorReading* reading, std::int64_t dropped, std::int64_t missed);

  protected:
    void changeEvent(QEvent* event) override;

  private:
    QLabel* levels_[2] = {};  // drive, sense
    QLabel* states_[2] = {};
    QLabel* warnings_ = nullptr;
};
