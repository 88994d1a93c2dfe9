/*
 * Synthesises the interleaved stereo recording a card would capture while the sweep stimulus
 * drives a device in series with R serial. The sense channel is worked out in closed form rather
 * than by filtering. Decompose uses the polynomial helpers and a root finder to split the divider
 * into a direct term and one partial fraction per pole. RecordSweep then walks the layout's steps,
 * passing each pole's complex state from one step to the next so transients carry across
 * boundaries. The marker is copied onto the drive channel only, and noise, quantisation and
 * channel swap are applied last, in one pass over the frames.
 */
#include "tests/engine/sweep_recording.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#include "engine/sweep_stimulus.h"

namespace qx_test {

namespace {

using Complex = std::complex<double>;
using Poly = std::vector<double>;

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Horner's rule from the highest power down, with coefficients in ascending order. An empty
// polynomial evaluates to 0.
Complex Evaluate(const Poly& p, Complex s) {
    Complex v = 0.0;
    for (std::size_t k = p.size(); k-- > 0;) {
        v = v * s + p[k];
    }
    return v;
}

// A constant or empty polynomial gives an empty derivative.
Poly Derivative(const Poly& p) {
    Poly d;
    for (std::size_t k = 1; k < p.size(); ++k) {
        d.push_back(static_cast<double>(k) * p[k]);
    }
    return d;
}

// The shorter operand is padded with zeros, so the result is as long as the longer one.
Poly Add(Poly a, const Poly& b) {
    a.resize(std::max(a.size(), b.size()), 0.0);
    for (std::size_t k = 0; k < b.size(); ++k) {
        a[k] += b[k];
    }
    return a;
}

Poly Scale(Poly a, double k) {
    for (double& v : a) {
        v *= k;
    }
    return a;
}

Poly Multiply(const Poly& a, const Poly& b) {
    // Both operands must be non-empty. The lengths add less one: degree 1 times degree 2 gives
    // four coefficients.
    Poly c(a.size() + b.size() - 1, 0.0);
    for (std::size_t i = 0; i < a.size(); ++i) {
        for (std::size_t j = 0; j < b.size(); ++j) {
            c[i + j] += a[i] * b[j];
        }
    }
    return c;
}

// Drops the highest coefficients that are negligible at audio frequencies (s ~ 2 pi 1 kHz).
Poly Trim(Poly p) {
    const double scale = kTwoPi * 1000.0;
    double largest = 0.0;
    for (std::size_t k = 0; k < p.size(); ++k) {
        // Weighting coefficient k by (2 pi 1 kHz)^k compares the size of each term at |s| = 2 pi 1
        // kHz rather than the raw coefficients.
        largest = std::max(largest, std::abs(p[k]) * std::pow(scale, static_cast<double>(k)));
    }
    // When every coefficient is zero, `largest` is 0 and the test 0 <= 0 empties the polynomial.
    // Decompose relies on this to recognise open leads.
    while (!p.empty() && std::abs(p.back()) * std::pow(scale, static_cast<double>(p.size() - 1)) <=
                             1e-15 * largest) {
        p.pop_back();
    }
    return p;
}

// The roots of p by Durand-Kerner on the polynomial in u = s / (2 pi 1 kHz), then Newton.
std::vector<Complex> Roots(const Poly& p) {
    // p must have at least two coefficients and a nonzero last one, which Trim and Decompose
    // ensure.
    const std::size_t n = p.size() - 1;
    const double scale = kTwoPi * 1000.0;
    std::vector<Complex> monic(n + 1);
    for (std::size_t k = 0; k <= n; ++k) {
        // Dividing by the leading term in the scaled variable makes the polynomial monic, with
        // audio-range roots of order 1.
        monic[k] = p[k] * std::pow(scale, static_cast<double>(k)) /
                   (p[n] * std::pow(scale, static_cast<double>(n)));
    }
    auto value = [&](Complex u) {
        Complex v = 0.0;
        for (std::size_t k = monic.size(); k-- > 0;) {
            v = v * u + monic[k];
        }
        return v;
    };
    std::vector<Complex> roots(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The starting points are distinct and non-real, each the previous one turned by about 66
        // degrees and shrunk by a factor of 0.985.
        roots[i] = std::pow(Complex(0.4, 0.9), static_cast<double>(i)) * 10.0;
    }
    // A fixed 2000 passes with no convergence test. Roots are updated in place, so each update
    // already uses the new values of the earlier roots.
    for (int iteration = 0; iteration < 2000; ++iteration) {
        for (std::size_t i = 0; i < n; ++i) {
            Complex denominator = 1.0;
            for (std::size_t j = 0; j < n; ++j) {
                if (j != i) {
                    denominator *= roots[i] - roots[j];
                }
            }
            // For a single root the product is empty and the denominator stays 1, so one step
            // lands exactly on the root.
            roots[i] -= value(roots[i]) / denominator;
        }
    }
    // Five Newton steps on the unscaled p refine each root in s. A zero slope skips the step
    // instead of dividing by it.
    const Poly derivative = Derivative(p);
    for (Complex& u : roots) {
        Complex s = u * scale;
        for (int iteration = 0; iteration < 5; ++iteration) {
            const Complex slope = Evaluate(derivative, s);
            if (std::abs(slope) > 0.0) {
                s -= Evaluate(p, s) / slope;
            }
        }
        // From here on, `roots` holds values of s, not u.
        u = s;
    }
    return roots;
}

// -infinity dB gives 0, which is how the card's noise and crosstalk are switched off.
double FromDb(double db) {
    return std::pow(10.0, db / 20.0);
}

// The transfer function sense / drive = Rp D / (Rp D + N) as a direct term and partial
// fractions sum r_i / (s - p_i).
struct PartialFractions {
    // Nonzero only when the numerator and denominator have the same degree.
    double direct = 0.0;
    std::vector<Complex> poles, residues;
};

PartialFractions Decompose(const RationalImpedance& z, double rp) {
    // b is Rp D, the numerator of the divider, and a is Rp D + N, its denominator.
    const Poly b = Trim(Scale(z.denominator, rp));
    const Poly a = Trim(Add(Scale(z.denominator, rp), z.numerator));
    PartialFractions h;
    if (b.empty()) {
        return h;  // open leads: no sense signal at all
    }
    // When the lengths are equal, the direct term is the ratio of the leading coefficients. A
    // shorter b is strictly proper and leaves the direct term at 0.
    if (b.size() == a.size()) {
        h.direct = b.back() / a.back();
    }
    // A constant a has no poles. For example, a resistor r gives b = {rp} and a = {rp + r}, a pure
    // direct term rp / (rp + r), and a short gives 1.
    if (a.size() < 2) {
        return h;
    }
    h.poles = Roots(a);
    const Poly slope = Derivative(a);
    for (const Complex& p : h.poles) {
        // For simple poles, the residue of b / a is b(p) / a'(p). This also holds when there is a
        // direct term, because subtracting direct * a leaves b(p) unchanged. The poles must be
        // distinct.
        h.residues.push_back(Evaluate(b, p) / Evaluate(slope, p));
    }
    return h;
}

// The state y' = p y + A sin(theta) that one partial fraction integrates: its steady state
// for a sine of angular frequency w and phase theta.
Complex SteadyState(Complex p, double amplitude, double w, double theta) {
    const Complex j(0.0, 1.0);
    // Writing sin(theta) as (e^{j theta} - e^{-j theta}) / 2j, each exponential's forced response
    // is divided by (+-j w - p). For a stable pole this is the part that remains once the
    // transient has died away.
    return amplitude / (2.0 * j) *
           (std::exp(j * theta) / (j * w - p) - std::exp(-j * theta) / (-j * w - p));
}

double Quantise(double v) {
    // Rounds to the 16-bit grid and clips, so +1.0 becomes 32767 / 32768 and -1.0 stays exact.
    return std::clamp(std::nearbyint(v * 32768.0), -32768.0, 32767.0) / 32768.0;
}

}  // namespace

std::complex<double> RationalImpedance::At(double frequency) const {
    // An `exact` function takes precedence over the coefficients.
    if (exact) {
        return exact(frequency);
    }
    const Complex s(0.0, kTwoPi * frequency);
    const Complex d = Evaluate(denominator, s);
    if (d == 0.0) {
        // A zero denominator gives +infinity in the real part, which callers test with isinf.
        return {std::numeric_limits<double>::infinity(), 0.0};
    }
    return Evaluate(numerator, s) / d;
}

RationalImpedance Open() {
    // N = 1 and D = 0, so At reports infinity and Decompose sees an empty b.
    return {{1.0}, {0.0}, {}};
}
RationalImpedance Short() {
    return {{0.0}, {1.0}, {}};
}
RationalImpedance Resistor(double r) {
    return {{r}, {1.0}, {}};
}
RationalImpedance SeriesRL(double r, double l) {
    return {{r, l}, {1.0}, {}};
}
RationalImpedance SeriesRC(double r, double c) {
    // (1 + s r c) / (s c) equals r + 1/(s c).
    return {{1.0, r * c}, {0.0, c}, {}};
}
RationalImpedance ParallelRC(double r, double c) {
    // r / (1 + s r c).
    return {{r}, {1.0, r * c}, {}};
}
RationalImpedance ParallelRL(double r, double l) {
    // s r l / (r + s l).
    return {{0.0, r * l}, {r, l}, {}};
}
RationalImpedance Speaker(const SpeakerParameters& p) {
    // Motional: s Lces Res / (Res + s Lces + s^2 Lces Cmes Res).
    const Poly motionalDen = {p.res, p.lces, p.lces * p.cmes * p.res};
    const Poly motionalNum = {0.0, p.lces * p.res};
    // The LR-2 coil is fully rational, so `exact` is left empty.
    if (p.coil == CoilModel::Lr2) {
        // Re + s Le + s L2 R2 / (R2 + s L2) over the common denominator (R2 + s L2).
        const Poly coilDen = {p.r2, p.l2};
        const Poly coilNum = Add(Multiply({p.re, p.le}, coilDen), {0.0, p.l2 * p.r2});
        return {Add(Multiply(coilNum, motionalDen), Multiply(motionalNum, coilDen)),
                Multiply(coilDen, motionalDen),
                {}};
    }
    // A plain coil uses its own Le. Other coils get the inductance that matches CoilImpedance's
    // reactance at 1 kHz, and SpeakerImpedance for the exact steady state.
    double le = p.le;
    RationalImpedance z;
    if (p.coil != CoilModel::Plain) {
        le = CoilImpedance(p, 1000.0).imag() / (kTwoPi * 1000.0);
        z.exact = [p](double frequency) { return SpeakerImpedance(p, frequency); };
    }
    // Z = Re + s le + motionalNum / motionalDen, put over the motional denominator.
    z.numerator = Add(Multiply({p.re, le}, motionalDen), motionalNum);
    z.denominator = motionalDen;
    return z;
}

CardModel RealisticSweepCard() {
    CardModel card;
    card.outputGain = 0.9;
    card.gainMismatchDb = 0.5;
    card.senseDelayFrames = 0.37;
    card.crosstalkDb = -70.0;
    card.noiseDbfs = -85.0;
    card.inputOhms = 20000.0;
    card.quantise = true;
    return card;
}

std::vector<double> RecordSweep(const SweepPlan& plan, const RationalImpedance& device,
                                const Capture& capture) {
    const SweepLayout layout = LayoutSweep(plan);
    const std::vector<double> stimulus = GenerateSweepStimulus(plan);
    const CardModel& card = capture.card;
    const double rate = layout.sampleRate;
    // The sense input's resistance loads R serial in parallel. For example, 100 ohm and 20 kohm
    // give about 99.50 ohm, and an infinite input leaves R serial alone.
    const double rp = std::isinf(card.inputOhms) ? capture.seriesOhms
                                                 : capture.seriesOhms * card.inputOhms /
                                                       (capture.seriesOhms + card.inputOhms);
    const PartialFractions h = Decompose(device, rp);
    // The level at the card's output, which already includes outputGain. The marker loop below
    // applies outputGain to the stimulus separately.
    const double amplitude = layout.amplitude * card.outputGain;
    const double senseGain = FromDb(card.gainMismatchDb);
    const double crosstalk = FromDb(card.crosstalkDb);

    // Input frames per output frame: frame m of the recording samples the output at m / q.
    const double q = 1.0 + 1e-6 * card.clockPpm;
    const auto lead = static_cast<std::size_t>(capture.leadingFrames);
    // The stimulus spans this many recorded frames, rounded up. The leading and trailing frames
    // stay zero until noise is added.
    const auto total =
        static_cast<std::size_t>(std::ceil(static_cast<double>(layout.totalFrames) * q));
    std::vector<double> drive(lead + total + static_cast<std::size_t>(capture.trailingFrames), 0.0);
    std::vector<double> sense(drive.size(), 0.0);
    const double firstStep = layout.steps.front().start;
    // Covers recorded frames up to the first step's start. Only drive is written, so sense stays
    // zero throughout the marker.
    for (std::int64_t m = 0; static_cast<double>(m) / q < firstStep; ++m) {
        // The marker between output frames, linearly (exact when the clocks agree).
        const double at = static_cast<double>(m) / q;
        const auto n = static_cast<std::size_t>(at);
        const double f = at - static_cast<double>(n);
        // Past the stimulus' last sample, the interpolation uses 0.
        const double next = n + 1 < stimulus.size() ? stimulus[n + 1] : 0.0;
        drive[lead + static_cast<std::size_t>(m)] =
            card.outputGain * (f == 0.0 ? stimulus[n] : (1.0 - f) * stimulus[n] + f * next);
    }

    // One state per pole, starting at zero: the device is at rest when the first step begins.
    std::vector<Complex> state(h.poles.size(), 0.0);
    for (std::size_t k = 0; k < layout.steps.size(); ++k) {
        const SweepStep& step = layout.steps[k];
        // A step runs until the next one starts. The last step runs to the layout's total frame
        // count.
        const double end = k + 1 < layout.steps.size() ? layout.steps[k + 1].start
                                                       : static_cast<double>(layout.totalFrames);
        const double w = kTwoPi * step.frequency;
        const double theta0 = step.startPhase;
        // The exact device's steady state less the rational one's, as a sense phasor.
        Complex correction = 0.0;
        if (device.exact) {
            const Complex zr = Evaluate(device.numerator, Complex(0.0, w)) /
                               Evaluate(device.denominator, Complex(0.0, w));
            // The difference between the exact divider and the rational one at this step's
            // frequency. Adding it as a phasor makes the steady state follow the exact device,
            // while the transients still come from the rational poles.
            correction = rp / (rp + device.exact(step.frequency)) - rp / (rp + zr);
        }
        std::vector<Complex> offset(state.size());
        for (std::size_t i = 0; i < state.size(); ++i) {
            // The state minus the new steady state at t = 0. This homogeneous part then decays as
            // e^{p t}.
            offset[i] = state[i] - SteadyState(h.poles[i], amplitude, w, theta0);
        }
        auto senseAt = [&](double t, bool keepState) {
            const double theta = theta0 + w * t;
            double v = h.direct * amplitude * std::sin(theta);
            for (std::size_t i = 0; i < state.size(); ++i) {
                const Complex y = SteadyState(h.poles[i], amplitude, w, theta) +
                                  offset[i] * std::exp(h.poles[i] * t);
                v += (h.residues[i] * y).real();
                if (keepState) {
                    // Only the final call at the step's end stores the state, so the next step's
                    // offsets continue from there.
                    state[i] = y;
                }
            }
            return v;
        };
        // The recorded frames whose output time falls in [start, end), starting from ceil(start
        // q).
        for (auto n = static_cast<std::int64_t>(std::ceil(step.start * q));
             static_cast<double>(n) / q < end; ++n) {
            const double t = (static_cast<double>(n) / q - step.start) / rate;
            // Drive is evaluated senseDelayFrames ahead of sense, which makes sense lag drive by
            // that many frames, fractions included.
            const double d = amplitude * std::sin(theta0 + w * (t + card.senseDelayFrames / rate));
            // Crosstalk adds the undelayed drive. Im(c e^{j theta}) is |c| sin(theta + arg c).
            const double s =
                senseAt(t, false) + crosstalk * amplitude * std::sin(theta0 + w * t) +
                amplitude * (correction * std::exp(Complex(0.0, theta0 + w * t))).imag();
            drive[lead + static_cast<std::size_t>(n)] = d;
            // The mismatch gain scales the whole sense signal, crosstalk and correction included.
            sense[lead + static_cast<std::size_t>(n)] = senseGain * s;
        }
        // Advances the state to the exact step boundary, not just to the last frame recorded
        // within the step.
        senseAt((end - step.start) / rate, true);
    }

    // The card's seed makes the noise repeatable. Each frame draws left then right, leading noise
    // before the floor.
    std::mt19937 random(card.seed);
    std::normal_distribution<double> gauss(0.0, 1.0);
    const double noise = FromDb(card.noiseDbfs);
    const double leadingNoise = FromDb(capture.leadingNoiseDbfs);
    std::vector<double> frames(2 * drive.size());
    for (std::size_t n = 0; n < drive.size(); ++n) {
        double left = drive[n];
        double right = sense[n];
        // Leading noise falls only on the frames before the marker, and on both inputs.
        if (n < lead && leadingNoise > 0.0) {
            left += leadingNoise * gauss(random);
            right += leadingNoise * gauss(random);
        }
        if (noise > 0.0) {
            left += noise * gauss(random);
            right += noise * gauss(random);
        }
        // Quantised after the noise is added, so the noise is captured at 16 bits as well.
        if (card.quantise) {
            left = Quantise(left);
            right = Quantise(right);
        }
        frames[2 * n] = capture.swapInputs ? right : left;
        frames[2 * n + 1] = capture.swapInputs ? left : right;
    }
    return frames;
}

}  // namespace qx_test
