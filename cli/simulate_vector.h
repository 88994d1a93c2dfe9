#pragma once

#include <string>

#include "cli/command_io.h"
#include "cli/measurement_options.h"
#include "cli/wav_file.h"
#include "sim/card_imperfections.h"
#include "sim/device_under_test.h"

// What one modelled vector run measures and how.
struct SimulatedVectorRun {
    DeviceUnderTest device;
    MeasurementParameters parameters;
    RunOptions run;
    CardImperfections card;
    double loadOhm = 0.0;  // the load step's resistor, 0 without one
    int sampleRate = 44100;
    std::string saveDir;  // empty: nothing saved
    WavSamples saveSamples = WavSamples::Pcm16;
    std::string description;  // the device, the run and the card, one line
};

// qx-cli simulate --method vector: open, short, the optional load and the device on the
// modelled card, captured as doubles at the run's rate and read through the run's vector
// analysis; prints the reading beside the device's true impedance. Throws CliError; prints
// nothing before every check passed. Main thread.
int SimulateVector(const SimulatedVectorRun& setup, CommandIo& io);
