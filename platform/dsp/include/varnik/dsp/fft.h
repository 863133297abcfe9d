// Complex double FFT of any power-of-two length on FFTW3: the forward
// transform is not scaled, the inverse is divided by the length. Plans are
// made once per length and kept for the life of the process (planning is
// serialised; running a plan is safe from any thread). Source and destination
// may be the same block. A length that is not a power of two, or a plan FFTW
// cannot make, answers false.
#pragma once

#include <complex>
#include <cstddef>

namespace varnik::dsp {

using Complex64 = std::complex<double>;

bool isPowerOfTwo(std::size_t n) noexcept;
bool fftForward(const Complex64* src, Complex64* dst, std::size_t n) noexcept;
bool fftInverse(const Complex64* src, Complex64* dst, std::size_t n) noexcept;
// The forward transform of n real samples: the n / 2 + 1 bins from 0 to the
// Nyquist bin (the rest are their conjugates), the same values as
// fftForward of the samples with zero imaginary parts at about half the
// work. Source and destination are separate blocks; src is not changed.
bool fftForwardReal(const double* src, Complex64* dst, std::size_t n) noexcept;
// dst[i] = re^2 + im^2
void powerSpectr(const Complex64* src, double* dst, std::size_t n) noexcept;
// dst[i] = (re[i], im ? im[i] : 0)
void realToCplx(const double* re, const double* im, Complex64* dst, std::size_t n) noexcept;

} // namespace varnik::dsp
