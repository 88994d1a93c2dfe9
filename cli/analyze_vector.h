#pragma once

#include <string>

#include "cli/command_io.h"
#include "cli/measurement_options.h"

// The recordings of one vector analysis: open, short, the optional load step, the device.
struct VectorRecordings {
    std::string open;
    std::string shortCircuit;
    std::string load;      // empty without a load step
    double loadOhm = 0.0;  // the load step's resistor, ohm
    std::string device;
    std::string calibration;  // a calibration file in place of open, short and load; or empty
};

// qx-cli analyze --method vector: reads the recordings (with a calibration file, the device's
// alone) (any format libsndfile reads, 16-, 24-
// or 32-bit integer or float, one sample rate from 8 to 192 kHz) through the run's vector
// analysis and prints the reading. Throws CliError; prints nothing before every check passed.
// Main thread.
int AnalyzeVector(const VectorRecordings& files, const MeasurementParameters& parameters,
                  const RunOptions& run, CommandIo& io);
