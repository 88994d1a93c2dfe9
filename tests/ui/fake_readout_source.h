#pragma once

#include <QList>
#include <QStringList>
#include <complex>

#include "ui/readout_source.h"

// A run the test drives by hand on the UI thread: Start and Stop, blocks published as the test
// makes them, blocks it says were missed, and a note of every load-step call the readout makes.
class FakeReadoutSource : public ReadoutSource {
    Q_OBJECT

  public:
    bool TakeBlock(ReadoutRecord& record) override;
    std::int64_t MissedBlocks() const override { return missed; }
    bool Running() const override { return running_; }
    void BeginLoad(double ohms) override { calls << QStringLiteral("BeginLoad %1").arg(ohms); }
    void EndLoad() override { calls << QStringLiteral("EndLoad"); }
    void ForgetLoad() override { calls << QStringLiteral("ForgetLoad"); }
    void RequestStart() override { calls << QStringLiteral("Start"); }
    void RequestStop() override { calls << QStringLiteral("Stop"); }
    void RequestMode(std::int32_t mode) override { calls << QStringLiteral("Mode %1").arg(mode); }

    // Starts a run: block numbers and time start from zero.
    void Start();
    void Stop();
    // Publishes `reading` as the next block (a third of a second after the last) and says that
    // blocks wait.
    void Publish(const VectorReading& reading, std::int64_t dropped = 0);
    // The same without saying so: the blocks wait until the readout takes them.
    void PublishQuietly(const VectorReading& reading, std::int64_t dropped = 0);

    QStringList calls;
    std::int64_t missed = 0;

  private:
    QList<ReadoutRecord> waiting_;
    bool running_ = false;
    std::int64_t block_ = 0;
};

// A valid block of work mode `mode` with these impedances at 100 Hz and 500 Hz, a scatter of
// `uncertainty` ohm, good levels, and the calibration states given.
VectorReading MakeReading(std::int32_t mode, std::complex<double> first,
                          std::complex<double> second, double uncertainty,
                          CalibrationState open = CalibrationState::Settled,
                          CalibrationState shortCircuit = CalibrationState::Settled,
                          CalibrationState load = CalibrationState::NotLearnt);
