/*
 * Drives the vector analysis with blocks from the analytic card, step by step as a user would.
 * BenchSetup holds the rate, both tones, block length, R serial, card faults, channel swap, scaled
 * path and noise seed. VectorBench builds the card and the analysis from that one setup, so both
 * share tones and R serial, and it keeps the Configure result in configured without stopping on a
 * refusal. Each block call makes one block on the card and passes it to the same analysis, so
 * calibration and settling state carry over from call to call in order. Calibrate runs open, then
 * short, then the optional load.
 */
#pragma once

// The vector analysis fed by the analytic card: the steps a user walks through, block by block.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

#include "engine/measure_mode.h"
#include "engine/vector_analysis.h"
#include "tests/engine/analytic_card.h"

namespace qx_test {

struct BenchSetup {
    double sampleRate = 44100.0;
    double f1 = 100.0;
    double f2 = 500.0;
    int blockFrames = 16250;
    double seriesResistance = 100.0;
    CardFaults faults{};
    int reverse = 0;
    bool scaled = false;  // doubles at full scale 1 through ProcessScaled
    std::uint64_t seed = 1;
};

class VectorBench {
  public:
    explicit VectorBench(const BenchSetup& s)
        : setup_(s), card(s.sampleRate, s.f1, s.f2, s.seriesResistance, s.faults, s.seed) {
        VectorSetup v;
        v.sampleRate = s.sampleRate;
        v.frequencies[0] = s.f1;
        v.frequencies[1] = s.f2;
        v.blockFrames = s.blockFrames;
        v.seriesResistance = s.seriesResistance;
        configured = analysis.Configure(v);
    }

    // One block with `part` on the leads (or `before` until `fraction` of the block, then
    // `after`).
    VectorReading Block(const Part& part, std::int32_t mode) {
        return Analyse(part, nullptr, 0, mode);
    }
    VectorReading Change(const Part& before, const Part& after, double fraction,
                         std::int32_t mode) {
        // The leads change after `at` frames of the block: a fraction of 0.5 of 16 250 frames
        // gives 8125, and 0.97 gives 15 762.5, which lround takes to 15 763.
        const int at = static_cast<int>(std::lround(fraction * setup_.blockFrames));
        return Analyse(before, &after, at, mode);
    }
    std::vector<VectorReading> Blocks(const Part& part, std::int32_t mode, int count) {
        std::vector<VectorReading> out;
        for (int i = 0; i < count; ++i) {
            out.push_back(Block(part, mode));
        }
        return out;
    }

    // Open, short and (with `load`) a load of R serial, `blocks` blocks each.
    void Calibrate(int blocks, bool load) {
        Blocks(Part::Open(), MODE_CAL_OPEN, blocks);
        Blocks(Part::Short(), MODE_CAL_SHORT, blocks);
        if (load) {
            // ASSERT_EQ in a void method returns at once on failure, so a refused load records no
            // blocks and EndLoad is never reached; the load blocks run in a measure mode with
            // exactly R serial on the leads.
            ASSERT_EQ(analysis.BeginLoad(setup_.seriesResistance), LoadSetupResult::Ok);
            Blocks(Part::Resistor(setup_.seriesResistance), MODE_MEASURE_2, blocks);
            analysis.EndLoad();
        }
    }

    double Frequency(int tone) const { return tone == 0 ? setup_.f1 : setup_.f2; }

    // |Z_measured - Z_true| / |Z_true| at `tone`.
    double RelativeError(const VectorReading& r, const Part& part, int tone) const {
        const Complex truth = part.Impedance(Frequency(tone));
        return std::abs(r.tones[tone].z - truth) / std::abs(truth);
    }

  private:
    BenchSetup setup_;

  public:
    VectorAnalysis analysis;
    AnalyticCard card;
    VectorSetupResult configured;

  private:
    VectorReading Analyse(const Part& before, const Part* after, int at, std::int32_t mode) {
        if (setup_.scaled) {
            const std::vector<double> block =
                card.ScaledBlock(before, setup_.blockFrames, setup_.reverse, after, at);
            // Full scale 1 matches the card's scaled block, whose doubles are already at full
            // scale 1.
            return analysis.ProcessScaled(block.data(), setup_.blockFrames, mode, setup_.reverse,
                                          1.0);
        }
        const std::vector<std::int16_t> block =
            card.Block(before, setup_.blockFrames, setup_.reverse, after, at);
        // The block holds two interleaved 16-bit channels per frame; `reverse` tells the analysis
        // which one is the sense input.
        return analysis.Process(block.data(), setup_.blockFrames, mode, setup_.reverse);
    }
};

}  // namespace qx_test
