// varnik::dsp: the suite's signal-processing layer, standing where the vendor
// vector library stood on Windows. It gives the operations the libraries call
// on blocks of samples, each with one definition for every caller:
//
//   memory.h  aligned allocation and a growable aligned buffer
//   vector.h  element-wise arithmetic, conversions between sample types
//   image.h   resizing of one-channel float pictures (nearest, linear)
//   stats.h   statistics and arithmetic on doubles (mean, deviation, norms)
//   floatmath.h  arithmetic, ln, exp, roots and statistics on float blocks
//   window.h  weighting windows (Hann, Hamming, Bartlett, Blackman)
//   fft.h     complex double FFT of power-of-two lengths on FFTW3
//
// Each header has its own source file; this header includes them all. Functions take counts as std::size_t
// and never fail on a count of 0; they throw nothing.
#pragma once

#include "varnik/dsp/fft.h"
#include "varnik/dsp/floatmath.h"
#include "varnik/dsp/image.h"
#include "varnik/dsp/memory.h"
#include "varnik/dsp/stats.h"
#include "varnik/dsp/vector.h"
#include "varnik/dsp/window.h"
