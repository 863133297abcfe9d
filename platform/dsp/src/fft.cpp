#include "varnik/dsp/fft.h"

#include <fftw3.h>

#include <map>
#include <mutex>

namespace varnik::dsp {

namespace {

// Plans per length and direction: for blocks on FFTW's own alignment (the
// fast ones) and for any block, each in place and out of place, since a plan
// runs only on arrays of the kind it was made for.
struct Plans {
    fftw_plan plan[2][2] = {}; // [aligned][in place]
};

std::mutex& plannerMutex() {
    static std::mutex m;
    return m;
}

// Plans live as long as the process; the cache gives them back to FFTW at its end.
struct Cache : std::map<std::pair<std::size_t, int>, Plans> {
    Cache() { plannerMutex(); } // made first, so it outlives the cache
    ~Cache() {
        std::lock_guard<std::mutex> lock(plannerMutex());
        for (auto& [key, p] : *this)
            for (auto& row : p.plan)
                for (fftw_plan plan : row)
                    if (plan) fftw_destroy_plan(plan);
    }
};

// The kind of the real-input transform in the cache's key, beside the two
// complex directions.
constexpr int kRealForward = 0;

const Plans* plansFor(std::size_t n, int sign) {
    static Cache cache;
    std::lock_guard<std::mutex> lock(plannerMutex());
    auto it = cache.find({n, sign});
    if (it != cache.end()) return &it->second;
    auto* a = static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * n));
    auto* b = static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * n));
    if (!a || !b) {
        fftw_free(a);
        fftw_free(b);
        return nullptr;
    }
    Plans p;
    bool ok = true;
    for (int al = 0; al < 2; ++al) {
        const unsigned flags = FFTW_ESTIMATE | (al ? 0u : unsigned(FFTW_UNALIGNED));
        if (sign == kRealForward) {
            // Out of place only: in place would need a padded real block.
            // FFTW_PRESERVE_INPUT, as the caller's samples are const.
            p.plan[al][0] =
                fftw_plan_dft_r2c_1d(int(n), reinterpret_cast<double*>(a), b, flags | FFTW_PRESERVE_INPUT);
            ok = ok && p.plan[al][0];
            continue;
        }
        for (int inPlace = 0; inPlace < 2; ++inPlace) {
            p.plan[al][inPlace] = fftw_plan_dft_1d(int(n), a, inPlace ? a : b, sign, flags);
            ok = ok && p.plan[al][inPlace];
        }
    }
    fftw_free(a);
    fftw_free(b);
    if (!ok) return nullptr;
    return &cache.emplace(std::make_pair(n, sign), p).first->second;
}

bool run(const Complex64* src, Complex64* dst, std::size_t n, int sign) {
    if (!src || !dst || !isPowerOfTwo(n) || n > (std::size_t(1) << 30)) return false;
    const Plans* p = plansFor(n, sign);
    if (!p) return false;
    auto* in = reinterpret_cast<fftw_complex*>(const_cast<Complex64*>(src));
    auto* out = reinterpret_cast<fftw_complex*>(dst);
    const bool fast = fftw_alignment_of(reinterpret_cast<double*>(in)) == 0 &&
                      fftw_alignment_of(reinterpret_cast<double*>(out)) == 0;
    fftw_execute_dft(p->plan[fast ? 1 : 0][in == out ? 1 : 0], in, out);
    return true;
}

bool runReal(const double* src, Complex64* dst, std::size_t n) {
    if (!src || !dst || !isPowerOfTwo(n) || n > (std::size_t(1) << 30)) return false;
    const auto* first = reinterpret_cast<const unsigned char*>(src);
    const auto* out = reinterpret_cast<const unsigned char*>(dst);
    if (out < first + n * sizeof(double) && first < out + (n / 2 + 1) * sizeof(Complex64)) return false;
    const Plans* p = plansFor(n, kRealForward);
    if (!p) return false;
    auto* in = const_cast<double*>(src);
    auto* to = reinterpret_cast<fftw_complex*>(dst);
    const bool fast = fftw_alignment_of(in) == 0 && fftw_alignment_of(reinterpret_cast<double*>(to)) == 0;
    fftw_execute_dft_r2c(p->plan[fast ? 1 : 0][0], in, to);
    return true;
}

} // namespace

bool isPowerOfTwo(std::size_t n) noexcept {
    return n != 0 && (n & (n - 1)) == 0;
}

bool fftForward(const Complex64* src, Complex64* dst, std::size_t n) noexcept {
    try {
        return run(src, dst, n, FFTW_FORWARD);
    } catch (...) {
        return false;
    }
}

bool fftForwardReal(const double* src, Complex64* dst, std::size_t n) noexcept {
    try {
        return runReal(src, dst, n);
    } catch (...) {
        return false;
    }
}

bool fftInverse(const Complex64* src, Complex64* dst, std::size_t n) noexcept {
    try {
        if (!run(src, dst, n, FFTW_BACKWARD)) return false;
    } catch (...) {
        return false;
    }
    const double f = 1.0 / double(n);
    for (std::size_t i = 0; i < n; ++i)
        dst[i] *= f;
    return true;
}

void powerSpectr(const Complex64* src, double* dst, std::size_t n) noexcept {
    for (std::size_t i = 0; i < n; ++i)
        dst[i] = src[i].real() * src[i].real() + src[i].imag() * src[i].imag();
}

void realToCplx(const double* re, const double* im, Complex64* dst, std::size_t n) noexcept {
    for (std::size_t i = 0; i < n; ++i)
        dst[i] = Complex64(re[i], im ? im[i] : 0.0);
}

} // namespace varnik::dsp
