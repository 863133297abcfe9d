// Weighting windows, multiplied into a block in place, by their published
// symmetric definitions over N samples (k = 0 .. N - 1):
//   Hann      0.5 - 0.5 cos(2 pi k / (N - 1))
//   Hamming   0.54 - 0.46 cos(2 pi k / (N - 1))
//   Bartlett  2k / (N - 1) up to the middle, 2 - 2k / (N - 1) after it
//   Blackman  (a + 1) / 2 - 0.5 cos(2 pi k / (N - 1)) - (a / 2) cos(4 pi k / (N - 1)),
//             a = -0.16 (standard) or a = -0.5 / (1 + cos(2 pi / (N - 1))) (optimal)
// Fewer than 3 samples have no window: the block stays and the call answers false.
#pragma once

#include <cstddef>

namespace varnik::dsp {

bool winHann(double* srcDst, std::size_t n) noexcept;
bool winHamming(double* srcDst, std::size_t n) noexcept;
bool winBartlett(double* srcDst, std::size_t n) noexcept;
bool winBlackman(double* srcDst, std::size_t n, double alpha) noexcept;
bool winBlackmanStd(double* srcDst, std::size_t n) noexcept;
bool winBlackmanOpt(double* srcDst, std::size_t n) noexcept;

} // namespace varnik::dsp
