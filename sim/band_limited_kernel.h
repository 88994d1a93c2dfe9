#pragma once

#include <complex>

// The band-limited reconstruction of a sampled signal, as a converter's interpolation filter
// makes it: u(t) = sum_k x[k] h(t - k), t in samples, with h a Kaiser-windowed sinc that is 0 at
// every non-zero integer, so u passes through the samples exactly, and rescaled between the
// integers so that the shifted copies sum to 1: a constant stays exactly constant between the
// samples. h is non-zero for |t| < M (the half-width), so the signal over the sample interval
// [n, n + 1] depends on the 2 M samples x[n - M + 1] ... x[n + M]: the taps below hold their
// weights in that order (index 0 is x[n - M + 1]).
class BandLimitedKernel {
  public:
    static constexpr int kMaxTaps = 128;

    // Half-width M in samples (at most kMaxTaps / 2) and the window's beta. Any thread.
    BandLimitedKernel(int halfWidth, double beta);

    int HalfWidth() const { return halfWidth_; }
    int Taps() const { return 2 * halfWidth_; }

    // The weights of a first-order mode dy/dt = q y + u(t) (q per sample, Re q <= 0) after
    // `span` (0 < span <= 1) samples from n:  y(n + span) = e^{q span} y(n) + sum_i taps[i]
    // x[n - M + 1 + i], the integral of e^{q (span - tau)} u(n + tau) over [0, span], exact up
    // to rounding. Writes Taps() values. Any thread.
    void ModeTaps(std::complex<double> q, double span, std::complex<double>* taps) const;

    // The weights of the interpolated value u(n + span): taps[i] = h(span - (i - M + 1)).
    // Writes Taps() values. Any thread.
    void ValueTaps(double span, double* taps) const;

  private:
    // values[i] = h(position - (i - M + 1)) for 0 <= position <= 1, the windowed sinc's values
    // scaled to sum to 1.
    void Row(double position, double* values) const;

    int halfWidth_;
    double beta_;
    double windowNorm_;  // I0(beta)
};
