#pragma once

#include <complex>

#include "engine/load_check.h"

// Open, short and load correction of one measured ratio H' = sense / drive at one frequency.
//
// The device Z sits between the line output (the drive input) and the junction (the sense
// input), R serial between the junction and ground, so the true ratio is H = Rs / (Rs + Z),
// Z = Rs (1 - H) / H: 0 for open leads, 1 for shorted ones. What the card adds on the way is
// linear in the two voltages: each input's gain and phase (a delay too), crosstalk from either
// input into the other, so H' = (a H + b) / (c H + d), a bilinear (Moebius) map of H. The
// card's input impedance on the junction turns Rs into Rs' = Rs || Zin, complex if Zin is, and
// leads and fixture are a two-port: both are bilinear maps of Z again. Their composition, Z as
// a function of H', is therefore bilinear and fixed by three known pairs (H', Z):
//     open (H'o, infinity), short (H's, 0), load (H'l, R_load):
//     Z = K (H's - H') / (H' - H'o),   K = R_load (H'l - H'o) / (H's - H'l).
// K is the effective R serial: without the load step it is the entered R serial, which is then
// exact and the map of H is taken as affine (no crosstalk from sense into drive). Before the
// open or short step their defaults are the ideal ratios, 0 and 1.
//
// Each measured ratio carries sigma = sqrt(E|error|^2). The map is holomorphic in each ratio, so
// dZ = sum of (dZ/dx) dx and, the ratios' errors being independent,
//     sigma_Z^2 = sum of |dZ/dx|^2 sigma_x^2, with, writing a = H' - H'o, b = H's - H',
//     c = H'l - H'o, d = H's - H'l (c and d terms only with the load step):
//     dZ/dH'  = -K (H's - H'o) / a^2
//     dZ/dH'o =  Z / a - Z / c
//     dZ/dH's =  Z / b - Z / d     (= K / a - Z / d, finite at Z = 0)
//     dZ/dH'l =  Z / c + Z / d

// A complex value with its scatter: sigma = sqrt(E|error|^2).
struct ComplexEstimate {
    std::complex<double> value{};
    double sigma = 0.0;
};

// The corrected impedance, ohm, and its scatter.
struct CorrectedImpedance {
    std::complex<double> z{};
    double sigma = 0.0;
};

// The standards learnt at one frequency and the correction they make. Plain data; allocates
// nothing. The thread that owns it.
class ImpedanceCorrection {
  public:
    explicit ImpedanceCorrection(double seriesResistance = 100.0)
        : seriesResistance_(seriesResistance) {}

    // R serial as entered, ohm.
    void SetSeriesResistance(double ohms) { seriesResistance_ = ohms; }
    // The ratio measured with the leads open.
    void SetOpen(ComplexEstimate ratio) { open_ = ratio; }
    void ClearOpen() { open_ = {{0.0, 0.0}, 0.0}; }
    // The ratio measured with the leads shorted.
    void SetShort(ComplexEstimate ratio) { short_ = ratio; }
    void ClearShort() { short_ = {{1.0, 0.0}, 0.0}; }
    // The ratio measured with a known resistor of `ohms` in place of the device.
    void SetLoad(ComplexEstimate ratio, double ohms) {
        load_ = ratio;
        loadOhms_ = ohms;
        hasLoad_ = true;
    }
    void ClearLoad() { hasLoad_ = false; }

    const ComplexEstimate& Open() const { return open_; }
    const ComplexEstimate& Short() const { return short_; }
    // The ratio learnt with the known resistor (meaningful after SetLoad).
    const ComplexEstimate& Load() const { return load_; }

    // Whether the load is learnt and usable; a load that is not is left out of Correct.
    LoadCheck CheckLoad() const;

    // What the open and short corrections with the entered R serial read of the learnt load,
    // ohm. Any thread that owns it.
    std::complex<double> LoadAsRead() const;
    // The known resistor's value as entered, ohm (0 before SetLoad). Any thread that owns it.
    double LoadOhms() const { return loadOhms_; }

    // K: the effective R serial the correction uses, ohm.
    std::complex<double> EffectiveSeriesResistance() const;

    // The impedance that gives the measured `ratio`, with its scatter from the ratio's and from
    // the standards'. Infinite when the ratio equals the open one.
    CorrectedImpedance Correct(ComplexEstimate ratio) const;

  private:
    bool UsesLoad() const { return CheckLoad() == LoadCheck::Ok; }

    double seriesResistance_;
    ComplexEstimate open_{{0.0, 0.0}, 0.0};
    ComplexEstimate short_{{1.0, 0.0}, 0.0};
    ComplexEstimate load_{};
    double loadOhms_ = 0.0;
    bool hasLoad_ = false;
};
