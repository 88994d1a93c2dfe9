#pragma once

#include <complex>
#include <cstddef>
#include <vector>

// Radix-2 complex FFT of a fixed power-of-two size with its twiddle factors computed once.
// Used for correlations over long recordings; the engine links no outside library.
class Fft {
  public:
    // Prepares transforms of `size` points; `size` must be a power of two >= 2. Allocates.
    explicit Fft(std::size_t size);

    std::size_t Size() const { return size_; }

    // In-place forward transform (e^-j), unscaled. `data` holds Size() values. Any thread; one
    // object may serve several threads at once, it holds no state that a transform changes.
    void Forward(std::complex<double>* data) const;
    // In-place inverse transform (e^+j), scaled by 1/Size(). Any thread.
    void Inverse(std::complex<double>* data) const;

  private:
    void Transform(std::complex<double>* data, bool inverse) const;

    std::size_t size_;
    std::vector<std::complex<double>> twiddles_;  // e^-j2pi k/size, k < size/2
    std::vector<std::size_t> reversed_;           // bit-reversed index of each position
};

// The smallest power of two >= n (and >= 2). Any thread.
std::size_t FftSizeFor(std::size_t n);
