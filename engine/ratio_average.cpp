/*
 * Keeps an inverse-variance weighted running mean of complex ratios, with a weighted chi-square
 * that widens the mean's sigma when the blocks disagree.
 */
#include "engine/ratio_average.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double SETTLED_SIGMAS = 3.0;

}  // namespace

void RatioAverage::Reset() {
    *this = RatioAverage{};
}

void RatioAverage::Add(std::complex<double> ratio, double sigma) {
    const double w = 1.0 / (sigma * sigma);
    ++blocks_;
    if (blocks_ == 1) {
        weight_ = w;
        mean_ = ratio;
        chiSquare_ = 0.0;
        moved_ = 0.0;
        return;
    }
    weight_ += w;
    const std::complex<double> before = ratio - mean_;
    // The mean moves by the residual times w over the total weight. Chi-square then gains w times
    // the old residual by the conjugate of the new one.
    const std::complex<double> step = before * (w / weight_);
    mean_ += step;
    chiSquare_ += w * std::real(before * std::conj(ratio - mean_));
    moved_ = std::abs(step);
}

double RatioAverage::Sigma() const {
    if (blocks_ == 0) {
        return 0.0;
    }
    // One block, or blocks scattering within their sigmas, leaves sigma at 1 / sqrt(total weight).
    const double reduced = blocks_ > 1 ? chiSquare_ / (blocks_ - 1) : 1.0;
    return std::sqrt(std::max(1.0, reduced) / weight_);
}

bool RatioAverage::Settled() const {
    return blocks_ >= 2 && moved_ <= SETTLED_SIGMAS * Sigma();
}
