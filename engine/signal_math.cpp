/*
 * Tunes the tone resonators and solves a device's impedance from measured levels, all on the
 * single global signalMath. SetupResonators clears the histories and sets each tone's a0, b1 and
 * b2, which the header's Step methods then apply once per sample. The solvers find the current
 * from the sense level and the series resistance, derive the device's resistance and reactance,
 * and report each value in thousandths of its unit through TruncateToThousandths.
 */
#include "engine/signal_math.h"

#include <cmath>

#include "engine/safe_convert.h"

CSignalMath signalMath;

CSignalMath::CSignalMath() : pi(3.141592653589793) {}

CSignalMath::~CSignalMath() = default;

void CSignalMath::SetupResonators(std::int32_t firstFrequency, std::int32_t secondFrequency,
                                  std::int32_t sampleRate) {
    // Clearing the histories keeps the previous tuning's output from ringing into the new one;
    // Step reads ages 1 and 2 as its last two outputs.
    for (int age = 0; age < 3; ++age) {
        for (int tone = 0; tone < 2; ++tone) {
            driveHistory[age][tone] = 0.0;
            senseHistory[age][tone] = 0.0;
        }
    }
    const double rate = sampleRate;
    // Pole factor for a fixed 1 Hz bandwidth.
    const double r = std::exp(-2.0 * pi / rate);
    const double k = -4.0 * r / (1.0 + r);
    const double frequencies[2] = {static_cast<double>(firstFrequency),
                                   static_cast<double>(secondFrequency)};
    for (int tone = 0; tone < 2; ++tone) {
        // w is in radians per sample: 1000 Hz at 48000 Hz gives w of about 0.131, and with r about
        // 0.99987, b1 of about -1.983.
        const double w = 2.0 * pi * frequencies[tone] / rate;
        b1[tone] = k * std::cos(w);
        a0[tone] = (1.0 - r) * std::sqrt(1.0 - b1[tone] * b1[tone] / (4.0 * r));
        b2[tone] = r;
    }
}

double TruncateToThousandths(double v, double scale) {
    const double scaled = v * scale;
    if (!std::isfinite(scaled) || !FitsInt32AfterTruncation(scaled)) {
        return 0.0;
    }
    // The cast runs only on a finite value within 32 bits, so it is defined. For example, 8.1237
    // ohm times 1000 is 8123.7, which truncates to 8123 and returns as 8.123.
    const std::int32_t n = static_cast<std::int32_t>(scaled);
    return n * 0.001;
}

namespace {

constexpr double OHM_SCALE = 1000.0;
constexpr double HENRY_SCALE = 1000000.0;
constexpr double FARAD_SCALE = 1000000000.0;

// Law of cosines on R serial, the device and their sum: the device's series resistance.
struct FirstMethodTriangle {
    double zd;  // device impedance magnitude
    double r;   // device series resistance, full precision
};

FirstMethodTriangle SolveTriangle(double driveLevel, double dutLevel, double senseLevel,
                                  double rs) {
    const double current = senseLevel / rs;
    const double zt = driveLevel / current;
    const double zd = dutLevel / current;
    // Law of cosines, with rs + r as the total's real part. For rs 10 and a device of 8 ohm plus 6
    // ohm reactance, zd is 10 and zt^2 is 360, so r = (360 - 100 - 100) / 20 = 8.
    const double r = (zt * zt - rs * rs - zd * zd) / (2.0 * rs);
    return {zd, r};
}

}  // namespace

void CSignalMath::SolveFirstMethodL(double driveLevel1, double dutLevel1, double senseLevel1,
                                    double firstFrequency, double seriesResistance,
                                    double& resistance, double& inductance) const {
    const FirstMethodTriangle t =
        SolveTriangle(driveLevel1, dutLevel1, senseLevel1, seriesResistance);
    resistance = TruncateToThousandths(t.r, OHM_SCALE);
    const double omega = firstFrequency * pi * 2.0;
    // The reactance is sqrt(zd^2 - r^2), 6 ohm in that example; fabs keeps the root defined when
    // rounding puts r above zd.
    const double l = std::sqrt(std::fabs(t.zd * t.zd - t.r * t.r)) / omega;
    inductance = TruncateToThousandths(l, HENRY_SCALE);
}

void CSignalMath::SolveFirstMethodC(double driveLevel1, double dutLevel1, double senseLevel1,
                                    double firstFrequency, double seriesResistance,
                                    double& resistance, double& capacitance) const {
    const FirstMethodTriangle t =
        SolveTriangle(driveLevel1, dutLevel1, senseLevel1, seriesResistance);
    resistance = TruncateToThousandths(t.r, OHM_SCALE);
    const double omega = firstFrequency * pi * 2.0;
    // C = 1 / (omega X); a zero reactance gives infinity, which TruncateToThousandths returns as
    // 0.
    const double c = std::sqrt(std::fabs(1.0 / ((t.zd * t.zd - t.r * t.r) * omega * omega)));
    capacitance = TruncateToThousandths(c, FARAD_SCALE);
}

void CSignalMath::SolveSecondMethod(double dutLevel1, double senseLevel1, double dutLevel2,
                                    double senseLevel2, double firstFrequency,
                                    double secondFrequency, double seriesResistance,
                                    double& resistance, double& capacitance,
                                    double& inductance) const {
    // Only magnitudes are used. For series R and C, z^2 = R^2 + 1/(w^2 C^2); for R and L, z^2 =
    // R^2 + w^2 L^2. So z1^2 - z2^2 cancels R and yields C or L, and R then follows from z1.
    const double z1 = dutLevel1 / (senseLevel1 / seriesResistance);
    const double z2 = dutLevel2 / (senseLevel2 / seriesResistance);
    const double w1 = firstFrequency * pi * 2.0;
    const double w2 = secondFrequency * pi * 2.0;
    // Capacitive when the magnitude falls with frequency; ties and NaN choose inductive.
    const bool capacitive = firstFrequency < secondFrequency ? z1 > z2 : z2 > z1;
    if (capacitive) {
        const double c = std::sqrt((w2 * w2 - w1 * w1) / ((z1 * z1 - z2 * z2) * w2 * w2 * w1 * w1));
        const double r = std::sqrt(z1 * z1 - 1.0 / (c * c * w1 * w1));
        capacitance = TruncateToThousandths(c, FARAD_SCALE);
        inductance = 0.0;
        resistance = TruncateToThousandths(r, OHM_SCALE);
    } else {
        const double l = std::sqrt((z1 * z1 - z2 * z2) / (w1 * w1 - w2 * w2));
        const double r = std::sqrt(z1 * z1 - l * l * w1 * w1);
        inductance = TruncateToThousandths(l, HENRY_SCALE);
        capacitance = 0.0;
        resistance = TruncateToThousandths(r, OHM_SCALE);
    }
}
