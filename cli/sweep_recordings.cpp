/*
 * Names each sweep stage's recording file, reads a stage's recording back after checking its
 * length, and saves a sweep's recordings into one folder through WavSet. SweepRecordings marks
 * each stage that Add saved. Close hands the other stages' file names to the set as stale, so the
 * folder keeps one sweep. With an empty folder no set is made, and Add and Close do nothing.
 */
#include "cli/sweep_recordings.h"

#include <cstdio>

#include "cli/cli_error.h"
#include "cli/wav_file.h"
#include "cli/wav_set.h"

namespace {

// Silence allowed beyond twice the stimulus, in seconds.
constexpr double kMostExtraSeconds = 60.0;

}  // namespace

const char* SweepStageFile(SweepStage stage) {
    switch (stage) {
        case SweepStage::Open:
            return "open.wav";
        case SweepStage::Short:
            return "short.wav";
        case SweepStage::Load:
            return "load.wav";
        case SweepStage::Device:
            return "device.wav";
        case SweepStage::AddedMass:
            return "mass.wav";
        case SweepStage::AddedMass2:
            return "mass2.wav";
        case SweepStage::Box:
            return "box.wav";
        case SweepStage::Resonance:
            return "resonance.wav";
        case SweepStage::MassResonance:
            return "mass-resonance.wav";
        case SweepStage::Mass2Resonance:
            return "mass2-resonance.wav";
        case SweepStage::BoxResonance:
            return "box-resonance.wav";
    }
    // Reached only for a value outside the named stages.
    return "stage.wav";
}

std::vector<std::int16_t> ReadSweepRecording(const std::string& path, int rate,
                                             std::size_t stimulusFrames) {
    WavReader reader(path, rate);
    // At 48000 Hz with a 480000-frame (10 s) stimulus, the limit is 960000 + 2880000 = 3840000
    // frames, or 80 s.
    const double most = 2.0 * static_cast<double>(stimulusFrames) + kMostExtraSeconds * rate;
    if (static_cast<double>(reader.Frames()) > most) {
        char text[200];
        std::snprintf(text, sizeof text,
                      ": %.1f s of recording, far longer than the sweep's %.1f s (at most twice "
                      "it and %.0f s more); cut it around the sweep",
                      static_cast<double>(reader.Frames()) / rate,
                      static_cast<double>(stimulusFrames) / rate, kMostExtraSeconds);
        throw InputError(path + text);
    }
    // Two values per frame, interleaved.
    std::vector<std::int16_t> samples(static_cast<std::size_t>(reader.Frames()) * 2);
    std::size_t read = 0;
    while (read < static_cast<std::size_t>(reader.Frames())) {
        const std::size_t n = reader.Read(samples.data() + 2 * read,
                                          static_cast<std::size_t>(reader.Frames()) - read);
        // A read of zero ends the loop early, and the vector is then cut to the frames actually
        // read.
        if (n == 0) {
            break;
        }
        read += n;
    }
    samples.resize(read * 2);
    return samples;
}

SweepRecordings::SweepRecordings(const std::string& folder, int rate) : rate_(rate) {
    if (!folder.empty()) {
        set_ = std::make_unique<WavSet>(folder);
    }
}

SweepRecordings::~SweepRecordings() = default;

void SweepRecordings::Add(SweepStage stage, const SweepRun& run) {
    if (set_) {
        set_->Add(SweepStageFile(stage), rate_).Write(run.Recording().data(), run.RecordedFrames());
        // Indexed by the stage's integer value, which Close walks from 0 below SWEEP_STAGE_COUNT.
        saved_[static_cast<int>(stage)] = true;
    }
}

void SweepRecordings::Close() {
    if (!set_) {
        return;
    }
    // An earlier sweep's stages that this one has not go, so that the folder holds one sweep.
    std::vector<std::string> stale;
    for (int i = 0; i < SWEEP_STAGE_COUNT; ++i) {
        if (!saved_[i]) {
            stale.emplace_back(SweepStageFile(static_cast<SweepStage>(i)));
        }
    }
    set_->Close(stale);
}
