/*
 * Runs the scripted card loop: each block, the modelled card turns the first queued output buffer
 * into the first queued input buffer, both are handed back, and posted events are delivered before
 * the next block.
 */
#include "tests/ui/scripted_bench.h"

#include <QCoreApplication>

bool ScriptedBench::Run(int blocks) {
    for (int i = 0; i < blocks; ++i) {
        const auto played = wave_.Queued(WaveDirection::Output);
        const auto captured = wave_.Queued(WaveDirection::Input);
        if (played.empty() || captured.empty()) {
            return false;
        }
        const std::size_t frames = played.front()->bufferBytes / 4;
        card_.Process(played.front()->data, captured.front()->data, frames);
        if (wave_.GiveBack(WaveDirection::Output) == nullptr ||
            wave_.GiveBack(WaveDirection::Input) == nullptr) {
            return false;
        }
        QCoreApplication::processEvents();
    }
    return true;
}
