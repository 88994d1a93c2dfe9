#pragma once

#include <complex>

#include "sim/band_limited_kernel.h"
#include "sim/circuit_transfer.h"

// The wired circuit driven by the band-limited reconstruction of the played drive, and sampled
// by the two inputs. The transfer is split into partial fractions, one first-order mode per
// pole; each mode is integrated exactly over every sample interval of the reconstructed drive,
// so the model's response equals the circuit's at every frequency up to the reconstruction's
// own error, which lies only in what it lets through around the sample rate's multiples. The
// look-ahead this needs delays both inputs alike by DelayFrames(). An input may sample a
// fraction of a frame late: its value then comes from the same modes, integrated over part of
// the interval.
class CircuitModel {
  public:
    static constexpr int kMaxModes = Polynomial::kMaxDegree;
    static constexpr int kMaxTaps = BandLimitedKernel::kMaxTaps;

    // The model of `transfer`, with each input sampling `leftFraction` / `rightFraction`
    // (0 <= f < 1) of a frame late; at rest. Finds poles and integrates the kernel: not for a
    // real-time thread. Any thread.
    CircuitModel(const CircuitTransfer& transfer, const BandLimitedKernel& kernel,
                 double leftFraction, double rightFraction);

    // Frames by which both inputs lag the played drive.
    int DelayFrames() const { return halfWidth_ - 1; }
    // Values of the played drive that Step reads: window[0 .. WindowFrames() - 1].
    int WindowFrames() const { return 2 * halfWidth_; }

    // The two inputs' values at frame m from the drive window[i] = x[m - M + i] (M the
    // kernel's half-width), so the newest value the window holds is x[m + DelayFrames()]. The
    // thread that plays; allocates nothing.
    void Step(const double* window, double& left, double& right);

    // The model's own response at `cyclesPerSample` (frequency / sample rate): the complex
    // amplitude at each input per unit played amplitude, the delays included. Any thread.
    InputResponse Response(double cyclesPerSample) const;

    // Number of first-order modes (a complex pair counts once).
    int Modes() const { return modeCount_; }

  private:
    struct Mode {
        std::complex<double> pole;       // per sample
        std::complex<double> decay;      // e^pole
        bool complex = false;            // a complex pair: the taps have imaginary parts
        std::complex<double> weight[2];  // each input adds Re(weight * state)
        std::complex<double> carry[2];   // a late input adds Re(carry * previous state)
    };
    struct Input {
        bool late = false;
        double direct = 0.0;
        double taps[kMaxTaps] = {};  // a late input's share of the drive window
    };

    // Complex taps of mode k against the window, at +theta and -theta.
    std::complex<double> TapSum(int k, double theta) const;
    void AddMode(std::complex<double> pole, const std::complex<double> residue[2], bool pair,
                 const BandLimitedKernel& kernel);

    int halfWidth_;
    int modeCount_ = 0;
    Mode modes_[kMaxModes];
    Input inputs_[2];
    double tapsRe_[kMaxModes][kMaxTaps] = {};
    double tapsIm_[kMaxModes][kMaxTaps] = {};
    std::complex<double> state_[kMaxModes] = {};
};
