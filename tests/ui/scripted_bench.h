#pragma once

#include "sim/virtual_sound_card.h"
#include "tests/support/scripted_wave_system.h"

// Plays what the dialog queues on a scripted sound card through a modelled card into the queued
// input buffers, one block at a time, and hands both buffers back, as a real card would.
class ScriptedBench {
  public:
    ScriptedBench(ScriptedWaveSystem& wave, VirtualSoundCard& card) : wave_(wave), card_(card) {}

    // Plays and captures `blocks` blocks, delivering the posted refreshes after each; false
    // as soon as output or input is not running.
    bool Run(int blocks);

  private:
    ScriptedWaveSystem& wave_;
    VirtualSoundCard& card_;
};
