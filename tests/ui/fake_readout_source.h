#pragma once

#include <QStringList>
#include <complex>

#include "ui/readout_feed.h"
#include "ui/readout_source.h"

// A run the test drives by hand: Start and Stop, blocks published as the test makes them (from
// any one thread), and a note of every load-step call the readout makes.
class FakeReadoutSource : public ReadoutSource {
    Q_OBJECT

  public:
    FakeReadoutSource();

    bool TakeBlock(ReadoutRecord& record) override { return feed_.Take(record); }
    std::int64_t MissedBlocks() const override { return feed_.Lost(); }
    bool Running() const override { return running_; }
    void BeginLoad(double ohms) override { calls << QStringLiteral("BeginLoad %1").arg(ohms); }
    void EndLoad() override { calls << QStringLiteral("EndLoad"); }
    void ForgetLoad() override { calls << QStringLiteral("ForgetLoad"); }

    // Starts a run: block numbers and time start from zero.
    void Start();
    void Stop();
    // Publishes `reading` as the next block (a third of a second after the last) and delivers
    // the posted notice.
    void Publish(const VectorReading& reading, std::int64_t dropped = 0);
    // The same without delivering the notice.
    void PublishQuietly(const VectorReading& reading, std::int64_t dropped = 0);

    QStringList calls;

  private:
    ReadoutFeed feed_;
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
