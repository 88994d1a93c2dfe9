#pragma once

#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <functional>

#include "ui/sweep_window.h"

// Drives the sweep window as a user does: its plan fields, Start and each stage's Measure.

// How long one stage may take before a test gives up on it.
inline constexpr int kStageTimeoutMs = 120000;

inline QPushButton* Button(SweepWindow& window, const char* name) {
    return window.findChild<QPushButton*>(QString::fromLatin1(name));
}

// Starts a sweep and measures every stage it prompts for, calling `beforeStage` with each
// stage's index first (to rewire the card); false when a stage failed.
inline bool SweepAllStages(SweepWindow& window, const std::function<void(int)>& beforeStage = {}) {
    QSignalSpy finished(&window, &SweepWindow::sweepFinished);
    Button(window, "start")->click();
    for (int stage = 0; finished.isEmpty(); ++stage) {
        if (!Button(window, "measure")->isEnabled()) {
            return false;
        }
        if (beforeStage) {
            beforeStage(stage);
        }
        Button(window, "measure")->click();
        if (!QTest::qWaitFor(
                [&] { return Button(window, "measure")->isEnabled() || !finished.isEmpty(); },
                kStageTimeoutMs)) {
            return false;
        }
        if (window.Prompt().contains(QStringLiteral("again"))) {
            return false;
        }
    }
    return true;
}

inline void SetPlan(SweepWindow& window, double from, double to, int perOctave) {
    auto spins = window.findChildren<QDoubleSpinBox*>();
    spins[0]->setValue(from);
    spins[1]->setValue(to);
    window.findChild<QSpinBox*>()->setValue(perOctave);
}
