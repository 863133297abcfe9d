// The processing stages between the raw sweeps and the screen: the trigger
// search, the similarity of two sweeps and the trigger-aligned averaging of a
// channel's sweep store, the stretching of a raw sweep by the interpolation
// factor, and the amplitude spectrum of a displayed channel. Samples are in
// the loop's scaled units (times ten volts per division they give volts).
// A caller's error (a slot shorter than the output, no slots) throws
// ArrayError (state.h); nothing else throws.
#pragma once

#include <vector>

#include "quillmar/state.h"

namespace quillmar {

// The index of the sample at the crossing of level L on the edge (0 rising,
// else falling) nearest to p within R samples, or -1. p is clamped into the
// sweep, and the backward search never reads before index 0.
int FindTriggerPoint(const Sweep& sweep, long p, double L, int edge, long R);

// The signed sum of the products of the two mean-free sweeps over the product
// of their norms: 1 for equal shapes, -1 for a negated one; NaN when either
// is constant.
double SweepCorrelation(const Sweep& a, const Sweep& b);

// Averages the slots that resemble the last one (similarity above 0.99),
// each shifted so that its trigger crossing falls on the reference's.
void AverageSweeps(const std::vector<Sweep>& store, int n, Sweep& out, long p, double L, int edge, long R);

// Interpolation modes.
enum Interpolation { kInterpNone = 0, kInterpLinear = 1, kInterpSinc = 2 };
void InterpolateSweep(const Sweep& src, Sweep& dst, int F, int mode);

// Weighting windows of the spectrum.
enum SpectrumWindow {
    kRectangular = 0,
    kHann = 1,
    kHamming = 2,
    kBlackmanOpt = 3,
    kBartlett = 4,
    kBlackmanStd = 5
};

// The RMS amplitude spectrum of a samples into min(q, a / 2) floats; false
// when its work memory cannot be had.
bool ComputeSpectrum(const double* samples, int a, float* out, int q, int window);
void ScaleSpectrum(float* out, float factor, int count);

// The padded transform length of a samples: the smallest power of two not below 2a.
int SpectrumLength(int a);

} // namespace quillmar
