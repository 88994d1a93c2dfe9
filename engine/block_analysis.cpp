#include "engine/block_analysis.h"

#include <cmath>
#include <limits>

#include "engine/measurement_state.h"
#include "engine/signal_math.h"

namespace {

constexpr double ONE_THIRD = 1.0 / 3.0;
constexpr double LEAK_LIMIT = 0.01;
constexpr double GAIN_LIMIT = 10.0;
constexpr double CURRENT_TEST_RATIO = 10.0;

struct Levels {
    double drive1, dut1, sense1, drive2, dut2, sense2;
};

// One resonator with its coefficients and its last two outputs held in locals; each step is
// CSignalMath's step, term for term.
struct LocalResonator {
    double a0, b1, b2, y1, y2;
    double Step(double x) {
        const double y = (a0 * x - b1 * y1) - b2 * y2;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// A history below this magnitude is the ring-down of a silent input. An input of digital zeros
// would take the histories on into subnormal numbers, which processors handle some 60 times
// slower, and keep them there; so a resonator whose two histories are both this small is set to
// zero at a chunk boundary. It takes over a minute of exact zeros to get there (some 180 blocks:
// the histories fall about threefold per block from at least a0, some 1e-8, after any non-zero
// value), and a history this small changes no result that a non-zero input forms: every such
// frame adds a term of at least a0 (16-bit values are whole numbers), and 1e-100 lies far below
// half an ulp of it.
constexpr double SILENT_HISTORY = 1e-100;

// The four resonators of the calculator, copied out for a run of frames.
struct ResonatorBank {
    LocalResonator drive1, sense1, drive2, sense2;

    explicit ResonatorBank(const CSignalMath& m)
        : drive1(Load(m, m.driveHistory, 0)),
          sense1(Load(m, m.senseHistory, 0)),
          drive2(Load(m, m.driveHistory, 1)),
          sense2(Load(m, m.senseHistory, 1)) {}

    static LocalResonator Load(const CSignalMath& m, const double (&history)[3][2], int tone) {
        return {m.a0[tone], m.b1[tone], m.b2[tone], history[1][tone], history[2][tone]};
    }

    static void Store(const LocalResonator& r, double (&history)[3][2], int tone) {
        history[0][tone] = r.y1;
        history[1][tone] = r.y1;
        history[2][tone] = r.y2;
    }

    static void ClearIfSilent(LocalResonator& r) {
        if (std::fabs(r.y1) < SILENT_HISTORY && std::fabs(r.y2) < SILENT_HISTORY) {
            r.y1 = 0.0;
            r.y2 = 0.0;
        }
    }

    void ClearSilentHistories() {
        ClearIfSilent(drive1);
        ClearIfSilent(sense1);
        ClearIfSilent(drive2);
        ClearIfSilent(sense2);
    }

    void StoreTo(CSignalMath& m) const {
        Store(drive1, m.driveHistory, 0);
        Store(sense1, m.senseHistory, 0);
        Store(drive2, m.driveHistory, 1);
        Store(sense2, m.senseHistory, 1);
    }
};

// Frames per pass of AnalyseFrames.
constexpr int CHUNK_FRAMES = 256;

// Runs the four resonators over the block and forms the six mean absolute levels. The block is
// taken in chunks, each in two passes: the four resonators first (four independent recurrences,
// which the processor overlaps), then the corrections and sums (six independent accumulations).
// Every value is formed as it would be frame by frame, and each sum adds the same values in the
// same order; only the histories of a long silence are cleared (SILENT_HISTORY).
Levels AnalyseFrames(const std::int16_t* block, int frames, int reverse) {
    const MeasurementState& s = measurementState;
    CSignalMath& m = signalMath;
    // Calibration in force when the block began: only this function's caller changes it,
    // after the frame loop.
    const double gain1 = s.gain1, gain2 = s.gain2, leak1 = s.leak1, leak2 = s.leak2;
    double sumDrive1 = 0.0, sumDut1 = 0.0, sumSense1 = 0.0;
    double sumDrive2 = 0.0, sumDut2 = 0.0, sumSense2 = 0.0;
    double d1[CHUNK_FRAMES], s1[CHUNK_FRAMES], d2[CHUNK_FRAMES], s2[CHUNK_FRAMES];
    for (int first = 0; first < frames; first += CHUNK_FRAMES) {
        const int count = frames - first < CHUNK_FRAMES ? frames - first : CHUNK_FRAMES;
        const std::int16_t* chunk = block + 2 * first;
        // The resonators' histories live in registers for the chunk; the global record sees
        // the same values, stored back afterwards.
        ResonatorBank bank(m);
        bank.ClearSilentHistories();
        for (int n = 0; n < count; ++n) {
            const double drive = chunk[2 * n + reverse];
            const double sense = chunk[2 * n + 1 - reverse];
            d1[n] = bank.drive1.Step(drive);
            s1[n] = bank.sense1.Step(sense);
            d2[n] = bank.drive2.Step(drive);
            s2[n] = bank.sense2.Step(sense);
        }
        bank.StoreTo(m);
        for (int n = 0; n < count; ++n) {
            const double c1 = gain1 * s1[n] - (d1[n] - gain1 * s1[n]) * leak1;
            const double c2 = gain2 * s2[n] - (d2[n] - gain2 * s2[n]) * leak2;
            sumDrive1 += std::fabs(d1[n]);
            sumDut1 += std::fabs(d1[n] - c1);
            sumSense1 += std::fabs(c1);
            sumDrive2 += std::fabs(d2[n]);
            sumDut2 += std::fabs(d2[n] - c2);
            sumSense2 += std::fabs(c2);
        }
    }
    const double frameCount = frames;
    return {sumDrive1 / frameCount, sumDut1 / frameCount, sumSense1 / frameCount,
            sumDrive2 / frameCount, sumDut2 / frameCount, sumSense2 / frameCount};
}

void ApplyCalOpen(MeasurementState& s, BlockResults& r) {
    ClearResults(r);
    s.leak1 = LimitTo(((s.driveLevel1 - s.dutLevel1) / s.driveLevel1 + 2.0 * s.leak1) * ONE_THIRD,
                      LEAK_LIMIT);
    s.openLevel1 = (s.openLevel1 + s.senseLevel1) * 0.5;
    s.leak2 = LimitTo(((s.driveLevel2 - s.dutLevel2) / s.driveLevel2 + 2.0 * s.leak2) * ONE_THIRD,
                      LEAK_LIMIT);
    s.openLevel2 = (s.openLevel2 + s.senseLevel2) * 0.5;
    const double w = s.senseLevel1 / s.driveLevel1 + s.senseLevel2 / s.driveLevel2;
    s.errValue = ErrFromFigure(w);
}

// A ratio that is not a number (no signal on either channel) leaves its gain alone: a gain of
// -10 could never recover its sign.
double UpdatedGain(double gain, double ratio) {
    if (std::isnan(ratio)) {
        return gain;
    }
    return LimitTo(ratio * gain, GAIN_LIMIT);
}

void ApplyCalShort(MeasurementState& s, BlockResults& r) {
    ClearResults(r);
    const double r1 = s.driveLevel1 / s.senseLevel1;
    s.gain1 = UpdatedGain(s.gain1, r1);
    const double r2 = s.driveLevel2 / s.senseLevel2;
    s.gain2 = UpdatedGain(s.gain2, r2);
    const double w = (r1 - 1.0) + (r2 - 1.0);
    s.errValue = ErrFromFigure(w);
    s.shortLevel1 = (2.0 * s.shortLevel1 + s.dutLevel1) * ONE_THIRD;
    s.shortLevel2 = (2.0 * s.shortLevel2 + s.dutLevel2) * ONE_THIRD;
}

double SubtractShortLevel(double dutLevel, double shortLevel) {
    const double reduced = dutLevel - shortLevel;
    return reduced >= 0.0 ? reduced : 0.0;
}

void ApplyMeasure1(MeasurementState& s, BlockResults& r) {
    s.dutLevel1 = SubtractShortLevel(s.dutLevel1, s.shortLevel1);
    if (s.senseLevel1 / s.openLevel1 > CURRENT_TEST_RATIO) {
        signalMath.SolveFirstMethodL(s.driveLevel1, s.dutLevel1, s.senseLevel1, s.firstFrequency,
                                     s.seriesResistance, r.resistance, r.inductance);
        signalMath.SolveFirstMethodC(s.driveLevel1, s.dutLevel1, s.senseLevel1, s.firstFrequency,
                                     s.seriesResistance, r.resistance, r.capacitance);
        r.hasResults = true;
    } else {
        ClearResults(r);
    }
    s.errValue = ERR_OVERFLOW;
}

void ApplyMeasure2(MeasurementState& s, BlockResults& r) {
    s.dutLevel1 = SubtractShortLevel(s.dutLevel1, s.shortLevel1);
    s.dutLevel2 = SubtractShortLevel(s.dutLevel2, s.shortLevel2);
    if (s.senseLevel1 / s.openLevel1 > CURRENT_TEST_RATIO &&
        s.senseLevel2 / s.openLevel2 > CURRENT_TEST_RATIO) {
        signalMath.SolveSecondMethod(s.dutLevel1, s.senseLevel1, s.dutLevel2, s.senseLevel2,
                                     s.firstFrequency, s.secondFrequency, s.seriesResistance,
                                     r.resistance, r.capacitance, r.inductance);
        r.hasResults = true;
    } else {
        ClearResults(r);
    }
    s.errValue = ERR_OVERFLOW;
}

void HandOver(const BlockResults& r) {
    DisplayValues* display = measurementState.display.load(std::memory_order_acquire);
    if (display != nullptr) {
        std::lock_guard<std::mutex> guard(display->lock);
        display->errValue = r.errValue;
        if (r.hasResults) {
            display->resistance = r.resistance;
            display->inductance = r.inductance;
            display->capacitance = r.capacitance;
        }
    }
    RefreshTarget* target = measurementState.refreshTarget.load(std::memory_order_acquire);
    if (target != nullptr) {
        target->RequestRefresh();
    }
}

}  // namespace

void ClearResults(BlockResults& results) {
    results.resistance = 0.0;
    results.inductance = 0.0;
    results.capacitance = 0.0;
    results.hasResults = true;
}

double LimitTo(double x, double limit) {
    if (x > limit) {
        return limit;
    }
    if (!(x >= -limit)) {
        return -limit;
    }
    return x;
}

double ErrFromFigure(double w) {
    if (w > 10.0 || std::isnan(w)) {
        return ERR_OVERFLOW;
    }
    // w is at least -2 for every figure the calibrations form; saturate anyway.
    const double scaled = w * 1000000.0;
    const double k = scaled > -2147483648.0 ? std::trunc(scaled) : -2147483648.0;
    return static_cast<std::int32_t>(k) * 0.01;
}

void ProcessInputBlock(std::int16_t* block) {
    MeasurementState& s = measurementState;
    const std::int32_t mode = s.mode.load();
    const int reverse = s.reverseInput.load() != 0 ? 1 : 0;
    const std::int32_t sampleCount = s.blockSampleCount.load();
    const int frames = sampleCount > 0 ? sampleCount / 2 : 0;

    const Levels levels = AnalyseFrames(block, frames, reverse);
    s.driveLevel1 = levels.drive1;
    s.dutLevel1 = levels.dut1;
    s.senseLevel1 = levels.sense1;
    s.driveLevel2 = levels.drive2;
    s.dutLevel2 = levels.dut2;
    s.senseLevel2 = levels.sense2;

    BlockResults results;
    switch (mode) {
        case MODE_CAL_OPEN:
            ApplyCalOpen(s, results);
            break;
        case MODE_CAL_SHORT:
            ApplyCalShort(s, results);
            break;
        case MODE_MEASURE_1:
            ApplyMeasure1(s, results);
            break;
        case MODE_MEASURE_2:
            ApplyMeasure2(s, results);
            break;
        default:
            break;
    }
    results.errValue = s.errValue;
    HandOver(results);
}
