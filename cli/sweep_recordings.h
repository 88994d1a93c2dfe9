#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "run/sweep_run.h"

class WavSet;

// The file a sweep stage's recording is saved to and read from by default: open.wav,
// short.wav, load.wav, device.wav, mass.wav, mass2.wav, box.wav, resonance.wav,
// mass-resonance.wav, mass2-resonance.wav, box-resonance.wav. Any thread.
const char* SweepStageFile(SweepStage stage);

// The whole 16-bit stereo WAV file `path` at `rate`, as interleaved frames. A recording may hold
// silence before the stimulus and after it, but not without end: one longer than twice the
// stimulus (`stimulusFrames`) and a minute more is refused before it is read. Throws
// InputError. Main thread.
std::vector<std::int16_t> ReadSweepRecording(const std::string& path, int rate,
                                             std::size_t stimulusFrames);

// The recordings of a sweep's stages, saved into one folder as a set named by SweepStageFile
// once the sweep is through; a sweep that fails leaves none of them.
class SweepRecordings {
  public:
    // Saves into `folder` (made if missing); an empty folder saves nothing. Throws InputError.
    // Main thread.
    SweepRecordings(const std::string& folder, int rate);
    // Discards the files unless Close named them. Main thread.
    ~SweepRecordings();
    SweepRecordings(const SweepRecordings&) = delete;
    SweepRecordings& operator=(const SweepRecordings&) = delete;

    // Adds the stage `run` recorded last. Throws InputError. Main thread.
    void Add(SweepStage stage, const SweepRun& run);
    // Names the files. Throws InputError. Main thread.
    void Close();

  private:
    std::unique_ptr<WavSet> set_;
    int rate_;
    bool saved_[SWEEP_STAGE_COUNT] = {};
};
