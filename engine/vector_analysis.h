#pragma once

#include <atomic>
#include <cstdint>

#include "engine/impedance_correction.h"
#include "engine/vector_reading.h"

// Why a configuration was refused.
enum class VectorSetupResult : std::int32_t {
    Ok = 0,
    BadSampleRate,   // outside 8 000 .. 192 000 Hz
    BadFrequency,    // a tone below 10 Hz or above 0.45 x the sample rate
    TonesTooClose,   // the block cannot tell the two tones apart
    BadBlockLength,  // too few frames for the lowest tone
    BadSeriesResistance,
};

// Why a load step was refused.
enum class LoadSetupResult : std::int32_t {
    Ok = 0,
    BadResistance,  // not a finite value above 0 ohm
};

// What the vector analysis measures with.
struct VectorSetup {
    double sampleRate = 44100.0;                        // Hz
    double frequencies[VECTOR_TONES] = {100.0, 500.0};  // Hz
    int blockFrames = 16250;                            // frames per block
    double seriesResistance = 100.0;                    // ohm, as entered
};

// Complex impedance at the two tones from each block: a least-squares phasor fit per channel,
// the ratio sense/drive, and open, short and load corrections in complex form, learnt in the
// work modes the specified path already walks through (plus the load step, which has no mode).
// One object per run, held by the run's owner; no globals.
class VectorAnalysis {
  public:
    VectorAnalysis();
    ~VectorAnalysis();
    VectorAnalysis(const VectorAnalysis&) = delete;
    VectorAnalysis& operator=(const VectorAnalysis&) = delete;

    // Prepares for blocks of `setup` and forgets every correction; allocates. Control thread,
    // no stream open.
    VectorSetupResult Configure(const VectorSetup& setup);

    // Forgets the open, short and load corrections (a new Start). Control thread, no stream.
    void ResetCalibration();

    // The open, short and load steps that have settled, and a load only while it is in use.
    // Control thread, while no block is being analysed (the stream stopped, or offline).
    VectorCalibration Calibration() const;
    // Every Configure and ResetCalibration from now on starts from `calibration`: its steps
    // count as settled until the same step is learnt anew. A steady block of open or shorted
    // leads in its step's mode checks that step: a ratio within 6 sigma (of the block and the
    // kept step together) plus the drift floor of the kept one confirms the calibration, any
    // other drops every kept step (stale) and the step learns anew from the block. An empty
    // VectorCalibration drops it. Takes effect at once when configured. Control thread, no
    // stream open.
    void KeepCalibration(const VectorCalibration& calibration);

    // From the next block on, blocks teach the load correction for a known resistor of `ohms`
    // in place of the device, whatever the work mode; a load learnt before stays in force until
    // the first of them. Any thread.
    LoadSetupResult BeginLoad(double ohms);
    // Ends the load step; what it learnt stays in force. Any thread.
    void EndLoad();
    // Drops the load correction: the entered R serial is taken as exact again. Any thread.
    void ForgetLoad();

    // Analyses one block of 16-bit interleaved stereo frames under work mode `mode`, channels
    // swapped when `reverse` is set. Allocates nothing, never waits. Input audio thread (or the
    // offline caller).
    VectorReading Process(const std::int16_t* block, int frames, std::int32_t mode, int reverse);

    // The same for interleaved stereo frames already scaled to full scale = 1 (files of any
    // sample format). `clipLevel` is the magnitude that counts as clipped. Offline callers.
    VectorReading ProcessScaled(const double* frames, int frameCount, std::int32_t mode,
                                int reverse, double clipLevel);

  private:
    struct Impl;
    Impl* impl_;
};
