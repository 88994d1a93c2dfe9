#pragma once

// A sound card with the faults the vector analysis must remove, rendered analytically (every
// sample from exact phasors), with the device between line out and the junction and R serial
// from the junction to ground. Test-only: the engine tests link the engine alone.

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "tests/support/gaussian_noise.h"

namespace qx_test {

using Complex = std::complex<double>;
inline constexpr double INFINITE_OHMS = std::numeric_limits<double>::infinity();

// A two-terminal part: R with L or C, in series or in parallel; or open or shorted leads.
struct Part {
    enum class Kind { Open, Short, Resistor, SeriesRC, SeriesRL, ParallelRC, ParallelRL };
    Kind kind = Kind::Open;
    double r = 0.0;  // ohm
    double l = 0.0;  // henry
    double c = 0.0;  // farad

    static Part Open() { return {}; }
    static Part Short() { return {Kind::Short}; }
    static Part Resistor(double ohms) { return {Kind::Resistor, ohms}; }
    static Part SeriesRC(double ohms, double farads) { return {Kind::SeriesRC, ohms, 0.0, farads}; }
    static Part SeriesRL(double ohms, double henries) {
        return {Kind::SeriesRL, ohms, henries, 0.0};
    }
    // A part of impedance `magnitude` with dissipation factor `d` at `frequency`: R with C or
    // L (by `capacitive`), in series or in parallel.
    static Part WithDissipation(double magnitude, double d, double frequency, bool capacitive,
                                bool parallel) {
        const double omega = 2.0 * std::numbers::pi * frequency;
        if (!parallel) {
            const double x = magnitude / std::sqrt(1.0 + d * d);
            return capacitive ? Part{Kind::SeriesRC, d * x, 0.0, 1.0 / (omega * x)}
                              : Part{Kind::SeriesRL, d * x, x / omega, 0.0};
        }
        const double b = 1.0 / magnitude / std::sqrt(1.0 + d * d);
        const double r = 1.0 / (d * b);
        return capacitive ? Part{Kind::ParallelRC, r, 0.0, b / omega}
                          : Part{Kind::ParallelRL, r, 1.0 / (omega * b), 0.0};
    }

    // Impedance at `frequency`; real infinity for open leads.
    Complex Impedance(double frequency) const {
        const Complex jw(0.0, 2.0 * std::numbers::pi * frequency);
        switch (kind) {
            case Kind::Open:
                return {INFINITE_OHMS, 0.0};
            case Kind::Short:
                return 0.0;
            case Kind::Resistor:
                return r;
            case Kind::SeriesRC:
                return r + 1.0 / (jw * c);
            case Kind::SeriesRL:
                return r + jw * l;
            case Kind::ParallelRC:
                return 1.0 / (1.0 / r + jw * c);
            case Kind::ParallelRL:
                return 1.0 / (1.0 / r + 1.0 / (jw * l));
        }
        return 0.0;
    }

    std::string Describe() const {
        const auto num = [](double v) {
            char text[32];
            std::snprintf(text, sizeof text, "%.3g", v);
            return std::string(text);
        };
        switch (kind) {
            case Kind::Open:
                return "open";
            case Kind::Short:
                return "short";
            case Kind::Resistor:
                return num(r) + " ohm";
            case Kind::SeriesRC:
                return num(r) + " ohm + " + num(c * 1e6) + " uF";
            case Kind::SeriesRL:
                return num(r) + " ohm + " + num(l * 1e3) + " mH";
            case Kind::ParallelRC:
                return num(r) + " ohm || " + num(c * 1e6) + " uF";
            case Kind::ParallelRL:
                return num(r) + " ohm || " + num(l * 1e3) + " mH";
        }
        return "";
    }
};

// The card's faults; the defaults are a perfect card that still rounds to 16 bits.
struct CardFaults {
    double toneAmplitude = 16000.0;       // each tone's peak on line out, 16-bit units
    double senseGainDb = 0.0;             // sense input against the drive input
    double senseDelayFrames = 0.0;        // sense input late by this much (fractions too)
    double crosstalkDb = -INFINITE_OHMS;  // drive into sense
    double crosstalkRadians = 0.0;
    double noiseDbfs = -INFINITE_OHMS;      // white noise on each input, RMS against 32768
    double senseInputOhms = INFINITE_OHMS;  // the card's input on the junction
    double senseInputFarads = 0.0;
    double dcOffset = 0.0;  // on both inputs, 16-bit units
    bool quantize = true;   // round to 16 bits and clip
};

// The faults named in the targets: 0.3 dB gain and 1.37 frames' delay on sense, -70 dB
// crosstalk, noise at -85 dBFS, 20 kOhm || 100 pF on the junction, a little DC; the tones a
// little below the generator's level, so the louder sense input does not clip.
inline CardFaults RealisticCard() {
    CardFaults f;
    f.toneAmplitude = 14000.0;
    f.senseGainDb = 0.3;
    f.senseDelayFrames = 1.37;
    f.crosstalkDb = -70.0;
    f.crosstalkRadians = 0.8;
    f.noiseDbfs = -85.0;
    f.senseInputOhms = 20000.0;
    f.senseInputFarads = 100e-12;
    f.dcOffset = 12.0;
    return f;
}

// Renders the stream block after block; the phases run on from block to block.
class AnalyticCard {
  public:
    AnalyticCard(double sampleRate, double f1, double f2, double seriesResistance,
                 CardFaults faults, std::uint64_t seed = 1)
        : rate_(sampleRate),
          frequencies_{f1, f2},
          seriesResistance_(seriesResistance),
          faults_(faults),
          noise_(seed) {}

    // The ratio sense / drive at `tone` the card shows for `part` (what an ideal card shows:
    // Rs / (Rs + Z) with the card's input across Rs).
    Complex TrueRatio(const Part& part, int tone) const {
        const double f = frequencies_[tone];
        const Complex z = part.Impedance(f);
        if (std::isinf(z.real())) {
            return 0.0;
        }
        Complex rs = seriesResistance_;
        if (!std::isinf(faults_.senseInputOhms)) {
            rs = 1.0 / (1.0 / rs + 1.0 / faults_.senseInputOhms);
        }
        if (faults_.senseInputFarads > 0.0) {
            rs = 1.0 /
                 (1.0 / rs + Complex(0.0, 2.0 * std::numbers::pi * f * faults_.senseInputFarads));
        }
        return rs / (rs + z);
    }

    // `frames` interleaved stereo frames (drive left unless `reverse`), with `before` on the
    // leads until frame `changeAt` and `after` from there on.
    std::vector<std::int16_t> Block(const Part& before, int frames, int reverse = 0,
                                    const Part* after = nullptr, int changeAt = 0) {
        const std::vector<double> v = Render(before, frames, reverse, after, changeAt);
        std::vector<std::int16_t> out(v.size());
        for (std::size_t i = 0; i < v.size(); ++i) {
            out[i] = static_cast<std::int16_t>(std::clamp(std::lround(v[i]), -32768L, 32767L));
        }
        return out;
    }

    // The same scaled to full scale = 1, unrounded unless `quantize` is set.
    std::vector<double> ScaledBlock(const Part& before, int frames, int reverse = 0,
                                    const Part* after = nullptr, int changeAt = 0) {
        std::vector<double> v = Render(before, frames, reverse, after, changeAt);
        for (double& x : v) {
            if (faults_.quantize) {
                x = std::clamp(std::round(x), -32768.0, 32767.0);
            }
            x /= 32768.0;
        }
        return v;
    }

    // Noise on both inputs from now on, in dBFS.
    void SetNoise(double dbfs) { faults_.noiseDbfs = dbfs; }

  private:
    // Drive and sense phasors of each tone for `part`.
    void Phasors(const Part& part, Complex (&drive)[2], Complex (&sense)[2]) const {
        for (int k = 0; k < 2; ++k) {
            const double omega = 2.0 * std::numbers::pi * frequencies_[k] / rate_;
            const Complex lineOut = std::polar(faults_.toneAmplitude, 0.3 + 1.1 * k);
            const Complex senseGain = std::pow(10.0, faults_.senseGainDb / 20.0) *
                                      std::polar(1.0, -omega * faults_.senseDelayFrames);
            const Complex crosstalk =
                std::polar(std::pow(10.0, faults_.crosstalkDb / 20.0), faults_.crosstalkRadians);
            drive[k] = lineOut;
            sense[k] = (senseGain * TrueRatio(part, k) + crosstalk) * lineOut;
        }
    }

    std::vector<double> Render(const Part& before, int frames, int reverse, const Part* after,
                               int changeAt) {
        Complex drive[2], sense[2], driveAfter[2], senseAfter[2];
        Phasors(before, drive, sense);
        if (after != nullptr) {
            Phasors(*after, driveAfter, senseAfter);
        }
        const double noise = std::isinf(faults_.noiseDbfs)
                                 ? 0.0
                                 : 32768.0 * std::pow(10.0, faults_.noiseDbfs / 20.0);
        std::vector<double> out(2 * static_cast<std::size_t>(frames));
        for (int n = 0; n < frames; ++n) {
            const bool changed = after != nullptr && n >= changeAt;
            const long long t = position_ + n;
            double d = faults_.dcOffset;
            double s = faults_.dcOffset;
            for (int k = 0; k < 2; ++k) {
                double cycles = frequencies_[k] / rate_ * static_cast<double>(t);
                cycles -= std::floor(cycles);
                const Complex e = std::polar(1.0, 2.0 * std::numbers::pi * cycles);
                d += std::real((changed ? driveAfter[k] : drive[k]) * e);
                s += std::real((changed ? senseAfter[k] : sense[k]) * e);
            }
            if (noise > 0.0) {
                d += noise * noise_.Next();
                s += noise * noise_.Next();
            }
            out[2 * static_cast<std::size_t>(n) + static_cast<std::size_t>(reverse)] = d;
            out[2 * static_cast<std::size_t>(n) + 1 - static_cast<std::size_t>(reverse)] = s;
        }
        position_ += frames;
        return out;
    }

    double rate_;
    double frequencies_[2];
    double seriesResistance_;
    CardFaults faults_;
    GaussianNoise noise_;
    long long position_ = 0;
};

}  // namespace qx_test
