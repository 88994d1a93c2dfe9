#include "sim/circuit_transfer.h"

#include <cmath>
#include <numbers>

#include "sim/coil_ladder.h"

namespace {

using Complex = std::complex<double>;

// An impedance num / den; den = 0 is an open circuit.
struct Rational {
    Polynomial num, den;
};

double FromDb(double db) {
    return std::pow(10.0, db / 20.0);
}

// a + b for two impedances in series.
Rational Series(const Rational& a, const Rational& b) {
    return {a.num * b.den + b.num * a.den, a.den * b.den};
}

// A driver's Re and voice coil in the per-sample variable: Re + s Le, then L2 with R2 across it,
// then the power-law term as its nearest RL ladder.
Rational CoilImpedance(const Loudspeaker& driver, double rate) {
    Rational coil{Polynomial::Linear(driver.re, driver.le * rate), 1.0};
    if (driver.l2 > 0.0 && driver.r2 > 0.0) {
        const double l2 = driver.l2 * rate;
        coil = Series(coil,
                      {Polynomial::Linear(0.0, driver.r2 * l2), Polynomial::Linear(driver.r2, l2)});
    }
    if (driver.HasPowerLawCoil()) {
        const CoilLadder ladder =
            FitCoilLadder(driver.krm, driver.erm, driver.kxm, driver.exm, driver.re);
        coil = Series(coil, {Polynomial::Linear(0.0, ladder.l0 * rate), 1.0});
        for (int k = 0; k < CoilLadder::kSections; ++k) {
            // Rk (s / wk) / (1 + s / wk), with s per sample.
            const double scale = rate / ladder.corner[k];
            coil = Series(coil, {Polynomial::Linear(0.0, ladder.resistance[k] * scale),
                                 Polynomial::Linear(1.0, scale)});
        }
    }
    return coil;
}

// The device's impedance with L and C scaled to the per-sample variable (s L = sigma L rate).
Rational DeviceImpedance(const DeviceUnderTest& d, double rate) {
    const double r = d.resistance;
    const double l = d.inductance * rate;
    const double c = d.capacitance * rate;
    using Kind = DeviceUnderTest::Kind;
    switch (d.kind) {
        case Kind::Open:
            return {1.0, 0.0};
        case Kind::Short:
            return {0.0, 1.0};
        case Kind::Resistor:
            return {r, 1.0};
        case Kind::SeriesRL:
            return {Polynomial::Linear(r, l), 1.0};
        case Kind::SeriesRC:
            return {Polynomial::Linear(1.0, r * c), Polynomial::Linear(0.0, c)};
        case Kind::ParallelRL:
            return {Polynomial::Linear(0.0, r * l), Polynomial::Linear(r, l)};
        case Kind::ParallelRC:
            return {r, Polynomial::Linear(1.0, r * c)};
        case Kind::Speaker: {
            // The coil plus s Lces Res / (Res + s Lces + s^2 Lces Cmes Res).
            const Loudspeaker& driver = d.speaker;
            const double res = driver.Res();
            const double lces = driver.Lces() * rate;
            const double cmes = driver.Cmes() * rate;
            const Polynomial motionalDen =
                Polynomial::Linear(res, lces) +
                Polynomial::Linear(0.0, 1.0) * Polynomial::Linear(0.0, lces * cmes * res);
            const Polynomial motionalNum = Polynomial::Linear(0.0, lces * res);
            const Rational coil = CoilImpedance(driver, rate);
            return {coil.num * motionalDen + motionalNum * coil.den, coil.den * motionalDen};
        }
    }
    return {1.0, 0.0};
}

// A resistance (+inf: none) with a capacitance across it.
Rational InputImpedance(double ohm, double farad, double rate) {
    if (!std::isfinite(ohm)) {
        return farad > 0.0 ? Rational{1.0, Polynomial::Linear(0.0, farad * rate)}
                           : Rational{1.0, 0.0};
    }
    return {ohm, Polynomial::Linear(1.0, ohm * farad * rate)};
}

// The same at s = j omega; infinite for none.
Complex InputImpedanceAt(double ohm, double farad, double omega) {
    const Complex admittance = (std::isfinite(ohm) ? 1.0 / ohm : 0.0) + Complex(0.0, omega * farad);
    return admittance == 0.0 ? Complex(INFINITY, 0.0) : 1.0 / admittance;
}

// a parallel to b, either possibly infinite.
Complex Parallel(Complex a, Complex b) {
    if (std::isinf(a.real())) {
        return b;
    }
    if (std::isinf(b.real())) {
        return a;
    }
    return a * b / (a + b);
}

}  // namespace

CircuitTransfer CircuitTransfer::Of(const DeviceUnderTest& device, double seriesResistance,
                                    const CardImperfections& card, double sampleRate) {
    const Rational z = DeviceImpedance(device, sampleRate);
    const Rational right = InputImpedance(card.rightInputOhm, card.rightInputFarad, sampleRate);
    const Rational left = InputImpedance(card.leftInputOhm, card.leftInputFarad, sampleRate);
    const Polynomial rs(seriesResistance);
    // The junction's load nb / db = R serial parallel to the right input.
    const Polynomial nb = rs * right.num;
    const Polynomial db = rs * right.den + right.num;
    // The branch from the line node: device plus junction load, p / q.
    const Polynomial p = z.num * db + nb * z.den;
    const Polynomial q = z.den * db;
    // The line node's load: the left input parallel to the branch; then the output resistance.
    CircuitTransfer t;
    t.denominator = Polynomial(card.outputOhm) * (left.num * q + left.den * p) + left.num * p;
    t.left = left.num * p;
    const Polynomial sense = left.num * nb * z.den;
    t.right = Polynomial(FromDb(card.gainMismatchDb)) *
              (sense + Polynomial(FromDb(card.crosstalkDb)) * t.left);
    return t;
}

InputResponse AnalyticInputResponse(const DeviceUnderTest& device, double seriesResistance,
                                    const CardImperfections& card, double frequency) {
    const double omega = 2.0 * std::numbers::pi * frequency;
    const Complex junction = Parallel(
        seriesResistance, InputImpedanceAt(card.rightInputOhm, card.rightInputFarad, omega));
    const Complex leftLoad = InputImpedanceAt(card.leftInputOhm, card.leftInputFarad, omega);
    InputResponse r;
    Complex lineLoad, senseShare;
    if (device.kind == DeviceUnderTest::Kind::Open) {
        lineLoad = leftLoad;
        senseShare = 0.0;
    } else {
        const Complex branch = device.Impedance(omega) + junction;
        lineLoad = Parallel(leftLoad, branch);
        senseShare = junction / branch;
    }
    r.left = std::isinf(lineLoad.real()) ? 1.0 : lineLoad / (card.outputOhm + lineLoad);
    r.right =
        FromDb(card.gainMismatchDb) * (r.left * senseShare + FromDb(card.crosstalkDb) * r.left);
    return r;
}
