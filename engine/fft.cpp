/*
 * An iterative radix-2 transform. The constructor precomputes the twiddle factors and the
 * bit-reversal permutation for one size, and Forward and Inverse share Transform, which reorders
 * the data and then runs the butterfly stages in place. Inverse conjugates the twiddles and scales
 * by 1/N, so Inverse after Forward returns the input.
 */
#include "engine/fft.h"

#include <cmath>
#include <numbers>
#include <utility>

std::size_t FftSizeFor(std::size_t n) {
    // Starting at 2 makes n of 0 or 1 give 2; n = 1000 gives 1024.
    std::size_t size = 2;
    while (size < n) {
        size *= 2;
    }
    return size;
}

Fft::Fft(std::size_t size) : size_(size), twiddles_(size / 2), reversed_(size) {
    for (std::size_t k = 0; k < size / 2; ++k) {
        const double angle =
            -2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(size);
        twiddles_[k] = {std::cos(angle), std::sin(angle)};
    }
    std::size_t bits = 0;
    // bits is log2 of size, for example 3 for 8.
    while ((std::size_t{1} << bits) < size) {
        ++bits;
    }
    for (std::size_t i = 0; i < size; ++i) {
        std::size_t r = 0;
        for (std::size_t b = 0; b < bits; ++b) {
            // Mirrors the low `bits` bits: for size 8, index 1 (001) maps to 4 (100) and index 6
            // (110) maps to 3 (011).
            r |= ((i >> b) & 1u) << (bits - 1 - b);
        }
        reversed_[i] = r;
    }
}

void Fft::Forward(std::complex<double>* data) const {
    Transform(data, false);
}

void Fft::Inverse(std::complex<double>* data) const {
    Transform(data, true);
    const double scale = 1.0 / static_cast<double>(size_);
    for (std::size_t i = 0; i < size_; ++i) {
        data[i] *= scale;
    }
}

void Fft::Transform(std::complex<double>* data, bool inverse) const {
    for (std::size_t i = 0; i < size_; ++i) {
        // Swapping only when i is below its partner swaps each pair once; otherwise the second
        // visit would undo the first.
        if (i < reversed_[i]) {
            std::swap(data[i], data[reversed_[i]]);
        }
    }
    for (std::size_t half = 1; half < size_; half *= 2) {
        // Each stage combines blocks of 2 half points; stride picks the twiddle e^-j2pi k / (2
        // half) out of the table built for the full size.
        const std::size_t stride = size_ / (2 * half);
        for (std::size_t start = 0; start < size_; start += 2 * half) {
            for (std::size_t k = 0; k < half; ++k) {
                std::complex<double> w = twiddles_[k * stride];
                if (inverse) {
                    w = std::conj(w);
                }
                const std::complex<double> odd = w * data[start + k + half];
                data[start + k + half] = data[start + k] - odd;
                data[start + k] += odd;
            }
        }
    }
}
