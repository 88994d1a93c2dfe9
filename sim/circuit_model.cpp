#include "sim/circuit_model.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

using Complex = std::complex<double>;

// Roots closer than this (relative) are moved apart: a repeated pole has no first-order
// partial fractions. The move changes the denominator in second order only.
constexpr double kMinSeparation = 1e-7;
// A root whose imaginary part is below this (relative) is real.
constexpr double kRealTolerance = 1e-9;

double Dot(const double* a, const double* b, int n) {
    // Four sums: no chain of dependent additions.
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        s0 += a[i] * b[i];
        s1 += a[i + 1] * b[i + 1];
        s2 += a[i + 2] * b[i + 2];
        s3 += a[i + 3] * b[i + 3];
    }
    for (; i < n; ++i) {
        s0 += a[i] * b[i];
    }
    return (s0 + s1) + (s2 + s3);
}

// The poles of a real polynomial as real ones and one of each conjugate pair (Im > 0), with
// near-coincident ones moved apart symmetrically. Returns the count written to `poles`;
// `isPair` says which stand for a pair.
int RepresentativePoles(const Polynomial& den, Complex* poles, bool* isPair) {
    Complex roots[Polynomial::kMaxDegree];
    const int count = den.Roots(roots);
    bool used[Polynomial::kMaxDegree] = {};
    int n = 0;
    // Pairs first: each root above the axis with the root nearest its mirror image.
    for (int i = 0; i < count; ++i) {
        if (used[i] || roots[i].imag() <= kRealTolerance * std::abs(roots[i])) {
            continue;
        }
        int partner = -1;
        for (int j = 0; j < count; ++j) {
            if (j != i && !used[j] &&
                (partner < 0 || std::abs(roots[j] - std::conj(roots[i])) <
                                    std::abs(roots[partner] - std::conj(roots[i])))) {
                partner = j;
            }
        }
        used[i] = true;
        if (partner >= 0) {
            used[partner] = true;
        }
        const Complex mean = partner >= 0 ? 0.5 * (roots[i] + std::conj(roots[partner])) : roots[i];
        // Keep the pair's two members apart too.
        const double halfGap = 0.5 * kMinSeparation * std::abs(mean);
        poles[n] = {mean.real(), std::max(mean.imag(), halfGap)};
        isPair[n++] = true;
    }
    for (int i = 0; i < count; ++i) {
        if (!used[i]) {
            poles[n] = roots[i].real();
            isPair[n++] = false;
        }
    }
    // A passive circuit's poles lie in the left half-plane; rounding may put one on the axis.
    for (int i = 0; i < n; ++i) {
        poles[i] = {std::min(poles[i].real(), 0.0), poles[i].imag()};
    }
    for (int i = 0; i < n; ++i) {
        for (int j = i + 1; j < n; ++j) {
            const double scale = std::max(std::abs(poles[i]), std::abs(poles[j]));
            if (std::abs(poles[i] - poles[j]) < kMinSeparation * scale) {
                const Complex mean = 0.5 * (poles[i] + poles[j]);
                const double half = 0.5 * kMinSeparation * scale;
                poles[i] = mean + half;
                poles[j] = mean - half;
            }
        }
    }
    return n;
}

}  // namespace

CircuitModel::CircuitModel(const CircuitTransfer& transfer, const BandLimitedKernel& kernel,
                           double leftFraction, double rightFraction)
    : halfWidth_(std::min(kernel.HalfWidth(), kMaxTaps / 2)) {
    const double fraction[2] = {leftFraction, rightFraction};
    const double span[2] = {1.0 - leftFraction, 1.0 - rightFraction};
    const Polynomial* numerators[2] = {&transfer.left, &transfer.right};
    const Polynomial& den = transfer.denominator;
    const int order = den.Degree();
    for (int c = 0; c < 2; ++c) {
        inputs_[c].late = fraction[c] > 0.0;
    }
    if (order < 0) {
        return;  // no circuit: both inputs silent
    }
    const double lead = den.Coefficient(order);
    // Direct terms and the remainders over the same denominator.
    Polynomial remainder[2];
    for (int c = 0; c < 2; ++c) {
        const Polynomial& num = *numerators[c];
        if (num.Degree() > order) {
            continue;  // not a passive circuit's transfer; leave the input silent
        }
        inputs_[c].direct = num.Degree() == order ? num.Coefficient(order) / lead : 0.0;
        remainder[c] = num - Polynomial(inputs_[c].direct) * den;
        remainder[c].SetCoefficient(order, 0.0);
    }
    if (order > 0) {
        Complex poles[kMaxModes];
        bool isPair[kMaxModes];
        const int count = RepresentativePoles(den, poles, isPair);
        // Every pole of the denominator, with the pairs' mirror images, for the residues.
        Complex all[2 * kMaxModes];
        int allCount = 0;
        for (int k = 0; k < count; ++k) {
            all[allCount++] = poles[k];
            if (isPair[k]) {
                all[allCount++] = std::conj(poles[k]);
            }
        }
        for (int k = 0; k < count; ++k) {
            Complex product = lead;
            for (int i = 0; i < allCount; ++i) {
                if (all[i] != poles[k]) {
                    product *= poles[k] - all[i];
                }
            }
            Complex residue[2];
            for (int c = 0; c < 2; ++c) {
                residue[c] = remainder[c](poles[k]) / product;
                if (!isPair[k]) {
                    residue[c] = residue[c].real();
                }
            }
            AddMode(poles[k], residue, isPair[k], kernel);
        }
    }
    // A late input's direct share is the reconstructed drive between two samples.
    for (int c = 0; c < 2; ++c) {
        Input& input = inputs_[c];
        if (!input.late) {
            continue;
        }
        kernel.ValueTaps(span[c], input.taps);
        for (int i = 0; i < WindowFrames(); ++i) {
            input.taps[i] *= input.direct;
        }
        for (int k = 0; k < modeCount_; ++k) {
            Complex taps[kMaxTaps];
            kernel.ModeTaps(modes_[k].pole, span[c], taps);
            for (int i = 0; i < WindowFrames(); ++i) {
                input.taps[i] += (modes_[k].weight[c] * taps[i]).real();
            }
            modes_[k].carry[c] = modes_[k].weight[c] * std::exp(modes_[k].pole * span[c]);
        }
    }
}

void CircuitModel::AddMode(Complex pole, const Complex residue[2], bool pair,
                           const BandLimitedKernel& kernel) {
    Mode& mode = modes_[modeCount_];
    mode.pole = pole;
    mode.decay = std::exp(pole);
    mode.complex = pair;
    for (int c = 0; c < 2; ++c) {
        // A pair's two members give twice the real part of either.
        mode.weight[c] = (pair ? 2.0 : 1.0) * residue[c];
    }
    Complex taps[kMaxTaps];
    kernel.ModeTaps(pole, 1.0, taps);
    for (int i = 0; i < WindowFrames(); ++i) {
        tapsRe_[modeCount_][i] = taps[i].real();
        tapsIm_[modeCount_][i] = pair ? taps[i].imag() : 0.0;
    }
    if (!pair) {
        mode.decay = mode.decay.real();
    }
    ++modeCount_;
}

void CircuitModel::Step(const double* window, double& left, double& right) {
    const int taps = WindowFrames();
    double out[2] = {0.0, 0.0};
    // A late input takes the states at the start of the interval.
    for (int c = 0; c < 2; ++c) {
        if (inputs_[c].late) {
            double sum = Dot(inputs_[c].taps, window, taps);
            for (int k = 0; k < modeCount_; ++k) {
                sum += (modes_[k].carry[c] * state_[k]).real();
            }
            out[c] = sum;
        }
    }
    for (int k = 0; k < modeCount_; ++k) {
        const Mode& mode = modes_[k];
        const double re = Dot(tapsRe_[k], window, taps);
        const double im = mode.complex ? Dot(tapsIm_[k], window, taps) : 0.0;
        state_[k] = mode.decay * state_[k] + Complex(re, im);
    }
    for (int c = 0; c < 2; ++c) {
        if (!inputs_[c].late) {
            double sum = inputs_[c].direct * window[halfWidth_];
            for (int k = 0; k < modeCount_; ++k) {
                sum += (modes_[k].weight[c] * state_[k]).real();
            }
            out[c] = sum;
        }
    }
    left = out[0];
    right = out[1];
}

Complex CircuitModel::TapSum(int k, double theta) const {
    Complex sum = 0.0;
    for (int i = 0; i < WindowFrames(); ++i) {
        sum += Complex(tapsRe_[k][i], tapsIm_[k][i]) * std::polar(1.0, theta * (i - halfWidth_));
    }
    return sum;
}

InputResponse CircuitModel::Response(double cyclesPerSample) const {
    const double theta = 2.0 * std::numbers::pi * cyclesPerSample;
    const Complex z = std::polar(1.0, theta);
    // Each mode's state per unit drive at +theta and -theta; an input adds Re(c state), whose
    // response is (c S(theta) + conj(c S(-theta))) / 2.
    Complex up[kMaxModes], down[kMaxModes];
    for (int k = 0; k < modeCount_; ++k) {
        up[k] = TapSum(k, theta) / (1.0 - modes_[k].decay / z);
        down[k] = TapSum(k, -theta) / (1.0 - modes_[k].decay * z);
    }
    Complex result[2];
    for (int c = 0; c < 2; ++c) {
        const Input& input = inputs_[c];
        Complex sum = 0.0;
        if (input.late) {
            for (int i = 0; i < WindowFrames(); ++i) {
                sum += input.taps[i] * std::polar(1.0, theta * (i - halfWidth_));
            }
            for (int k = 0; k < modeCount_; ++k) {
                const Complex c1 = modes_[k].carry[c];
                sum += 0.5 * (c1 * up[k] / z + std::conj(c1 * down[k] * z));
            }
        } else {
            sum = input.direct;
            for (int k = 0; k < modeCount_; ++k) {
                const Complex w = modes_[k].weight[c];
                sum += 0.5 * (w * up[k] + std::conj(w * down[k]));
            }
        }
        result[c] = sum * std::polar(1.0, -theta * DelayFrames());
    }
    return {result[0], result[1]};
}
