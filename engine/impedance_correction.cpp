/*
 * Applies the open, short and load correction to one measured ratio. CheckLoad decides whether the
 * learnt load is used, EffectiveSeriesResistance gives K from the load or from the entered R
 * serial, and Correct maps the ratio to Z and sums the squared derivative terms for its sigma. The
 * standards stay at the ideal ratios until they are set.
 */
#include "engine/impedance_correction.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A load closer than this fraction of the open-to-short distance to either end (a resistor
// above about 100 x or below 1/100 of R serial) fixes K too poorly to use.
constexpr double LOAD_MIN_FRACTION = 0.01;
// Nor may it lie within this many standard deviations of either end.
constexpr double LOAD_MIN_SIGMAS = 5.0;

}  // namespace

LoadCheck ImpedanceCorrection::CheckLoad() const {
    if (!hasLoad_) {
        return LoadCheck::NotLearnt;
    }
    // The load must lie clear of both ends by 1 % of the open-to-short span and by five of its
    // combined sigmas; hypot adds the two independent sigmas. Example: with open 0 and short 1, a
    // load of 0.005 reads as open.
    const double span = std::abs(short_.value - open_.value);
    const double toOpen = std::abs(load_.value - open_.value);
    const double toShort = std::abs(short_.value - load_.value);
    const double sigmaOpen = std::hypot(load_.sigma, open_.sigma);
    const double sigmaShort = std::hypot(load_.sigma, short_.sigma);
    // Negated so that a NaN distance also fails.
    if (!(toOpen > std::max(LOAD_MIN_FRACTION * span, LOAD_MIN_SIGMAS * sigmaOpen))) {
        return LoadCheck::ReadsAsOpen;
    }
    if (!(toShort > std::max(LOAD_MIN_FRACTION * span, LOAD_MIN_SIGMAS * sigmaShort))) {
        return LoadCheck::ReadsAsShort;
    }
    return LoadCheck::Ok;
}

std::complex<double> ImpedanceCorrection::LoadAsRead() const {
    const std::complex<double> a = load_.value - open_.value;
    // A load ratio equal to the open one reads as an infinite resistance rather than dividing by
    // zero.
    if (a == std::complex<double>(0.0, 0.0)) {
        return {std::numeric_limits<double>::infinity(), 0.0};
    }
    return seriesResistance_ * (short_.value - load_.value) / a;
}

std::complex<double> ImpedanceCorrection::EffectiveSeriesResistance() const {
    if (!UsesLoad()) {
        return {seriesResistance_, 0.0};
    }
    return loadOhms_ * (load_.value - open_.value) / (short_.value - load_.value);
}

CorrectedImpedance ImpedanceCorrection::Correct(ComplexEstimate ratio) const {
    const std::complex<double> a = ratio.value - open_.value;
    const std::complex<double> b = short_.value - ratio.value;
    if (a == std::complex<double>(0.0, 0.0)) {
        const double inf = std::numeric_limits<double>::infinity();
        return {{inf, 0.0}, inf};
    }
    const bool load = UsesLoad();
    const std::complex<double> k = EffectiveSeriesResistance();
    // Because K here depends on the standards, their derivatives gain the -Z/c, -Z/d and Z/c + Z/d
    // terms below, but only when the load is used.
    const std::complex<double> z = k * b / a;

    std::complex<double> dRatio = -k * (short_.value - open_.value) / (a * a);
    std::complex<double> dOpen = z / a;
    // K / a equals Z / b but stays finite when the ratio equals the short one.
    std::complex<double> dShort = k / a;
    std::complex<double> dLoad = 0.0;
    if (load) {
        const std::complex<double> c = load_.value - open_.value;
        const std::complex<double> d = short_.value - load_.value;
        dOpen -= z / c;
        dShort -= z / d;
        dLoad = z / c + z / d;
    }
    const double variance = std::norm(dRatio) * ratio.sigma * ratio.sigma +
                            std::norm(dOpen) * open_.sigma * open_.sigma +
                            std::norm(dShort) * short_.sigma * short_.sigma +
                            (load ? std::norm(dLoad) * load_.sigma * load_.sigma : 0.0);
    return {z, std::sqrt(variance)};
}
