#pragma once

#include <QObject>
#include <cstdint>
#include <string>

#include "engine/calibration_file.h"
#include "run/readout_record.h"

// The measurement run that the precision readout follows: the main dialog's Start and Stop,
// every block it analyses, and the load step, which the dialog has no mode for. The readout
// starts, stops and steers a run only through the dialog's own controls.
class ReadoutSource : public QObject {
    Q_OBJECT

  public:
    using QObject::QObject;

    // Takes the oldest block not yet taken; false when none waits. UI thread.
    virtual bool TakeBlock(ReadoutRecord& record) = 0;
    // Blocks that were lost before they could be taken (the window fell behind). UI thread.
    virtual std::int64_t MissedBlocks() const = 0;

    // Whether a run is going. UI thread.
    virtual bool Running() const = 0;

    // From the next block on, blocks teach the load correction for a known resistor of `ohms`
    // in place of the device. UI thread.
    virtual void BeginLoad(double ohms) = 0;
    // Ends the load step; what it learnt stays in force. UI thread.
    virtual void EndLoad() = 0;
    // Drops the load correction: the entered R serial counts as exact again. UI thread.
    virtual void ForgetLoad() = 0;

    // Presses the main dialog's Start or Stop, as the user would there. UI thread.
    virtual void RequestStart() = 0;
    virtual void RequestStop() = 0;
    // Chooses work mode `mode` (MODE_CAL_OPEN .. MODE_MEASURE_2) with the dialog's own button
    // for it, so that the dialog shows it and the run takes it as from the dialog. UI thread.
    virtual void RequestMode(std::int32_t mode) = 0;

    // Where the vector calibration is kept between runs; empty when nowhere (then none is kept
    // or offered). UI thread.
    virtual std::string CalibrationPath() const { return {}; }
    // What a calibration of the run now starting depends on: devices, rate, level, R serial,
    // tones and the channel swap (the known resistor is the readout's). While runStarted is
    // handled. UI thread.
    virtual CalibrationContext StartContext() const { return {}; }
    // The run now starting begins from `calibration` (an empty one: from nothing). While
    // runStarted is handled, before the first block. UI thread.
    virtual void KeepCalibration(const VectorCalibration& calibration) { (void)calibration; }
    // Reverse Input as the run has it now (it may be switched while the run goes on). UI thread.
    virtual int ReverseInput() const { return 0; }

  signals:
    // Blocks wait to be taken. UI thread.
    void blocksWaiting();
    // A run is starting: every correction, the load's too, is forgotten (a kept calibration
    // may be handed to it now). UI thread.
    void runStarted();
    // The run stopped. UI thread.
    void runStopped();
};
