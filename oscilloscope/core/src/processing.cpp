#include "quillmar/processing.h"

#include <algorithm>
#include <cmath>

#include "varnik/dsp/dsp.h"

namespace quillmar {

namespace dsp = varnik::dsp;

int FindTriggerPoint(const Sweep& s, long p, double L, int edge, long R) {
    const long c = long(s.size());
    if (c <= 0) return -1;
    p = std::clamp(p, 0L, c - 1);
    const bool rising = edge == 0;
    // "beyond" is the side the signal ends on after the crossing.
    auto beyond = [&](double x) { return rising ? x > L : x < L; };
    auto before = [&](double x) { return rising ? x < L : x > L; };
    const double v = s[std::size_t(p)];
    long k = 0, reach;
    if (beyond(v)) {
        reach = p < R ? p - 1 : R;
        k = -1;
        while (k >= -reach && beyond(s[std::size_t(p + k)]))
            --k;
    } else {
        reach = R;
        if (p + R + 1 > c - 1) reach = c - p - 1;
        if (before(v)) {
            k = 1;
            while (k <= reach && before(s[std::size_t(p + k)]))
                ++k;
        }
    }
    if (std::labs(k) < reach) return int(p + k);
    return -1;
}

double SweepCorrelation(const Sweep& a, const Sweep& b) {
    const std::size_t m = std::min(a.size(), b.size());
    if (m == 0) return std::nan("");
    dsp::AlignedBuffer<double> x, y;
    if (!x.resize(m) || !y.resize(m)) return std::nan("");
    dsp::copy(a.data(), x.data(), m);
    dsp::copy(b.data(), y.data(), m);
    double mx = 0, my = 0;
    dsp::mean(x.data(), m, &mx);
    dsp::mean(y.data(), m, &my);
    dsp::subC(x.data(), mx, m);
    dsp::subC(y.data(), my, m);
    const double nx = dsp::normL2(x.data(), m), ny = dsp::normL2(y.data(), m);
    return dsp::dotProd(x.data(), y.data(), m) / (nx * ny);
}

void AverageSweeps(const std::vector<Sweep>& store, int n, Sweep& out, long p, double L, int edge, long R) {
    if (n <= 0 || std::size_t(n) > store.size()) throw ArrayError("no sweep slots to average");
    const long count = long(out.size());
    if (n == 1) {
        const std::size_t m = std::min(out.size(), store[0].size());
        std::copy_n(store[0].begin(), m, out.begin());
        return;
    }
    const Sweep& ref = store[std::size_t(n - 1)];
    if (count > 0) p = std::clamp(p, 0L, count - 1);
    std::vector<int> kept;
    for (int i = 0; i + 1 < n; ++i)
        if (SweepCorrelation(ref, store[std::size_t(i)]) > 0.99) kept.push_back(i);
    std::vector<int> aligned;
    std::vector<long> offset(std::size_t(n), 0);
    const int t = FindTriggerPoint(ref, p, L, edge, R);
    if (t > 0) {
        offset[std::size_t(n - 1)] = t - p;
        for (int k : kept) {
            const int f = FindTriggerPoint(store[std::size_t(k)], p, L, edge, R);
            if (f > 0) {
                aligned.push_back(k);
                offset[std::size_t(k)] = f - p;
            }
        }
    }
    aligned.push_back(n - 1);
    for (int k : aligned)
        if (long(store[std::size_t(k)].size()) < count)
            throw ArrayError("sweep slot shorter than the output");
    for (long j = 0; j < count; ++j) {
        double sum = 0;
        for (int k : aligned)
            sum += store[std::size_t(k)][std::size_t(std::clamp(j + offset[std::size_t(k)], 0L, count - 1))];
        out[std::size_t(j)] = sum / double(aligned.size());
    }
}

namespace {

// The exponent of the smallest power of two not below x.
int ceilLog2(double x) {
    int e = 0;
    while (std::ldexp(1.0, e) < x)
        ++e;
    return e;
}

void linear(const Sweep& s, Sweep& dst, int F) {
    const std::size_t c = s.size();
    const std::size_t total = (c - 1) * std::size_t(F) + 1;
    std::vector<double> buf(total);
    for (std::size_t j = 0; j + 1 < c; ++j) {
        const double step = (s[j + 1] - s[j]) / double(float(F));
        for (int k = 0; k < F; ++k)
            buf[j * std::size_t(F) + std::size_t(k)] = s[j] + double(k) * step;
    }
    buf[total - 1] = s[c - 1];
    std::copy_n(buf.begin(), std::min(total, dst.size()), dst.begin());
}

void bandLimited(const Sweep& s, Sweep& dst, int F) {
    const std::size_t c = s.size();
    const std::size_t N = std::size_t(1) << ceilLog2(2.0 * double(c));
    const std::size_t M = std::size_t(1) << std::max(ceilLog2(double(N) * F), ceilLog2(double(N)));
    dsp::AlignedBuffer<dsp::Complex64> x;
    if (!x.resize(M)) return;
    for (std::size_t i = 0; i < c; ++i)
        x[i] = {s[i], 0.0};
    if (!dsp::fftForward(x.data(), x.data(), N)) return;
    // The positive half with bins 0 and N/2 halved: twice its real part is the
    // signal, so a constant keeps its level.
    x[0] *= 0.5;
    x[N / 2] *= 0.5;
    for (std::size_t k = N / 2 + 1; k < M; ++k)
        x[k] = {0.0, 0.0};
    if (!dsp::fftInverse(x.data(), x.data(), M)) return;
    const std::size_t n = std::min({M, dst.size(), N * std::size_t(F)});
    for (std::size_t i = 0; i < n; ++i)
        dst[i] = x[i].real() * 2.0 * F;
}

} // namespace

void InterpolateSweep(const Sweep& src, Sweep& dst, int F, int mode) {
    if (src.empty()) return;
    if (F < 2 || mode == kInterpNone) {
        std::copy_n(src.begin(), std::min(src.size(), dst.size()), dst.begin());
        return;
    }
    if (mode == kInterpSinc && src.size() >= 2)
        bandLimited(src, dst, F);
    else
        linear(src, dst, F);
}

int SpectrumLength(int a) {
    return a <= 0 ? 0 : 1 << ceilLog2(2.0 * a);
}

namespace {

// The spectrum's work for one sweep length and window, made once and kept:
// the window with its coherent gain folded in, the transform's real input
// (whose padding stays zero, as only the first a values are ever written)
// and its output, the bins up to the Nyquist bin. The transform's plan is
// kept by the FFT layer per length.
struct SpectrumWork {
    std::size_t a = 0, n = 0;
    int window = -1;
    dsp::AlignedBuffer<double> gain, in;
    dsp::AlignedBuffer<dsp::Complex64> out;

    bool prepare(std::size_t A, std::size_t N, int code) {
        if (A != a || N != n) {
            a = n = 0;
            window = -1;
            if (!gain.resize(A) || !in.resize(N) || !out.resize(N / 2 + 1)) return false;
            for (std::size_t i = 0; i < N; ++i)
                in[i] = 0.0;
            a = A;
            n = N;
        }
        if (code == window) return true;
        double* w = gain.data();
        dsp::set(1.0, w, A);
        switch (code) {
        case kHann:
            dsp::winHann(w, A);
            break;
        case kHamming:
            dsp::winHamming(w, A);
            break;
        case kBlackmanOpt:
            dsp::winBlackmanOpt(w, A);
            break;
        case kBartlett:
            dsp::winBartlett(w, A);
            break;
        case kBlackmanStd:
            dsp::winBlackmanStd(w, A);
            break;
        default:
            break;
        }
        double S = 0;
        dsp::sum(w, A, &S);
        dsp::mulC(w, double(A) / S, A);
        window = code;
        return true;
    }
};

} // namespace

// Mean removal, window and coherent gain are one pass into the transform's
// input; magnitude and scaling one pass out of its output. The samples are
// real, so the real-input transform gives the bins the spectrum shows (all
// below a / 2 <= N / 2) at about half the work of the complex one.
bool ComputeSpectrum(const double* samples, int a, float* out, int q, int window) {
    if (!samples || !out || a <= 1 || q <= 0) return true;
    const std::size_t N = std::size_t(SpectrumLength(a)), A = std::size_t(a);
    static thread_local SpectrumWork work;
    if (!work.prepare(A, N, window)) return false;
    double m = 0;
    dsp::mean(samples, A, &m);
    const double* w = work.gain.data();
    double* x = work.in.data();
    for (std::size_t i = 0; i < A; ++i)
        x[i] = (samples[i] - m) * w[i];
    if (!dsp::fftForwardReal(x, work.out.data(), N)) return false;
    // A sine of amplitude u gives |X| = u a / 2 after the coherent-gain step:
    // 2|X| / a is its amplitude, over the square root of 2 its RMS value.
    const double scale = 2.0 / double(a) / std::sqrt(2.0);
    const std::size_t n = std::min(std::size_t(q), A / 2);
    const dsp::Complex64* X = work.out.data();
    for (std::size_t i = 0; i < n; ++i)
        out[i] = float(std::sqrt(X[i].real() * X[i].real() + X[i].imag() * X[i].imag()) * scale);
    return true;
}

void ScaleSpectrum(float* out, float factor, int count) {
    if (!out) return;
    for (int i = 0; i < count; ++i)
        out[i] *= factor;
}

} // namespace quillmar
