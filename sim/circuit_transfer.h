#pragma once

#include <complex>

#include "sim/card_imperfections.h"
#include "sim/device_under_test.h"
#include "sim/polynomial.h"

// What reaches each input's converter from the line output's open-circuit voltage: through the
// output resistance to the line node, which feeds the left input and the device; the device in
// series with R serial to ground, whose junction feeds the right input. Each input loads its
// node with its own impedance; the right input's gain mismatch and the drive's crosstalk into it
// are part of its transfer.
struct CircuitTransfer {
    // Numerators over a common denominator, in the per-sample Laplace variable s / sampleRate.
    Polynomial left, right, denominator;

    // Builds the transfer of `device` in series with `seriesResistance` (ohm, > 0). Any thread.
    static CircuitTransfer Of(const DeviceUnderTest& device, double seriesResistance,
                              const CardImperfections& card, double sampleRate);
};

// The transfer to each input at a frequency (Hz), computed from the impedances directly rather
// than from the polynomials: the reference the modelled circuit is held to.
struct InputResponse {
    std::complex<double> left, right;
};
InputResponse AnalyticInputResponse(const DeviceUnderTest& device, double seriesResistance,
                                    const CardImperfections& card, double frequency);
