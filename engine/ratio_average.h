#pragma once

#include <complex>

// The mean of a calibration step's ratios at one tone, each block weighted by the inverse of
// its variance, so a block with more noise counts less and a longer step gives a better mean.
// Allocates nothing; the thread that analyses the blocks.
class RatioAverage {
  public:
    // Starts anew: no block.
    void Reset();

    // Adds one block's ratio with its scatter sigma = sqrt(E|error|^2) (> 0).
    void Add(std::complex<double> ratio, double sigma);

    int Blocks() const { return blocks_; }
    std::complex<double> Mean() const { return mean_; }

    // Scatter of the mean: from the blocks' own sigmas, widened when the blocks scatter more
    // than those sigmas say (the weighted chi-square per degree of freedom, when above 1).
    double Sigma() const;

    // Settled: at least two blocks, and the last one moved the mean by no more than three of
    // its own sigmas.
    bool Settled() const;

  private:
    int blocks_ = 0;
    double weight_ = 0.0;
    std::complex<double> mean_{};
    double chiSquare_ = 0.0;  // sum of w |x - mean|^2, kept by Welford's update
    double moved_ = 0.0;      // |change of the mean| at the last Add
};
