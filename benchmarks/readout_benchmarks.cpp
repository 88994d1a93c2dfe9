// What a block costs the precision readout on the user-interface thread: taking the block,
// the readings, the levels, the log line and the strip chart's update, and the repaint that
// follows. The window is shown on the offscreen platform with a minute of blocks in its chart.
//   build/benchmarks/qx_readout_benchmarks
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <cmath>
#include <complex>
#include <memory>
#include <numbers>

#include "engine/measure_mode.h"
#include "settings/registry_settings.h"
#include "ui/readout_source.h"
#include "ui/readout_window.h"

namespace {

constexpr double kBlockSeconds = 16250.0 / 44100.0;

// A run whose blocks the benchmark publishes itself.
class BenchSource : public ReadoutSource {
  public:
    bool TakeBlock(ReadoutRecord& record) override {
        if (!waiting_) {
            return false;
        }
        record = next_;
        waiting_ = false;
        return true;
    }
    std::int64_t MissedBlocks() const override { return 0; }
    bool Running() const override { return true; }
    void BeginLoad(double) override {}
    void EndLoad() override {}
    void ForgetLoad() override {}
    void RequestStart() override {}
    void RequestStop() override {}
    void RequestMode(std::int32_t) override {}

    // Publishes the next block of a 10 mH coil that wanders a little; with `notify`, posts the
    // notice as the dialog's refresh does.
    void PublishNext(bool notify) {
        const double wander = 1.0 + 2e-4 * std::sin(static_cast<double>(block_) / 9.0);
        ReadoutRecord record;
        record.block = block_;
        record.elapsed = static_cast<double>(block_ + 1) * kBlockSeconds;
        record.wallClockMs = 1717236000000 + static_cast<std::int64_t>(record.elapsed * 1000.0);
        VectorReading& r = record.reading;
        r.valid = true;
        r.mode = MODE_MEASURE_2;
        const double frequencies[VECTOR_TONES] = {100.0, 500.0};
        for (int t = 0; t < VECTOR_TONES; ++t) {
            const double x = 2.0 * std::numbers::pi * frequencies[t] * 10e-3;
            r.tones[t] = {
                frequencies[t], std::complex<double>(5.0, x) * wander, 2e-3, {}, 0.35, 0.2};
        }
        r.drive = {0.7, 0.35, false};
        r.sense = {0.4, 0.2, false};
        r.open = r.shortCircuit = r.load = CalibrationState::Settled;
        next_ = record;
        waiting_ = true;
        ++block_;
        if (notify) {
            QMetaObject::invokeMethod(this, &ReadoutSource::blocksWaiting, Qt::QueuedConnection);
        }
    }

  private:
    ReadoutRecord next_;
    bool waiting_ = false;
    std::int64_t block_ = 0;
};

struct Bench {
    Bench() : settings(dir.filePath(QStringLiteral("settings.conf")).toStdString()) {
        window = std::make_unique<ReadoutWindow>(source, settings);
        window->show();
        for (int i = 0; i < 200; ++i) {  // more than a minute: the chart scrolls
            source.PublishNext(false);
            window->TakeBlocks();
        }
        QCoreApplication::processEvents();
    }
    QTemporaryDir dir;
    CRegistrySettings settings;
    BenchSource source;
    std::unique_ptr<ReadoutWindow> window;
};

void BM_TakeBlock(benchmark::State& state) {
    Bench b;
    if (state.range(0) != 0) {
        b.window->StartLog(b.dir.filePath(QStringLiteral("log.csv")));
    }
    for (auto _ : state) {
        b.source.PublishNext(false);
        b.window->TakeBlocks();
    }
}
BENCHMARK(BM_TakeBlock)->ArgName("logging")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// As the application runs it: the posted notice, the refresh, the relayout and the repaint of
// what changed.
void BM_BlockThroughTheEventLoop(benchmark::State& state) {
    Bench b;
    for (auto _ : state) {
        b.source.PublishNext(true);
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_BlockThroughTheEventLoop)->Unit(benchmark::kMicrosecond);

// The whole window repainted after each block: the most a block can cost.
void BM_TakeBlockAndRepaintAll(benchmark::State& state) {
    Bench b;
    for (auto _ : state) {
        b.source.PublishNext(false);
        b.window->TakeBlocks();
        b.window->repaint();
    }
}
BENCHMARK(BM_TakeBlockAndRepaintAll)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
