// The spectra of two channels of 65,536 samples each, as the spectrum window
// asks for them on every tick (mean removal, window, coherent gain, padding
// to 131,072, FFT of the real input, magnitude, scaling), against a C loop
// calling FFTW with the same steps on the same samples in the same run (its
// window and plan made once, as a C programmer would). The same C loop with
// FFTW's complex transform of the padded samples, as the steps are often
// written, is printed beside them. Goal: at most 1.0 of the C
// reference's time. numpy.fft does the same work as the check of the values:
// equal within 1e-6 of the peak for every window.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fftw3.h>
#include <unistd.h>

#include "goal.h"
#include "quillmar/processing.h"
#include "varnik/os/process.h"

namespace {

constexpr int kSamples = 65536;
constexpr int kChannels = 2;

const char* kNumpy = R"(
import sys, time
import numpy as np
data = np.fromfile(sys.argv[1], dtype=np.float64).reshape(2, -1)
reps, out = int(sys.argv[2]), sys.argv[3]

def window(code, a):
    k = np.arange(a); m = a - 1
    if code == 1: return 0.5 - 0.5 * np.cos(2 * np.pi * k / m)
    if code == 2: return 0.54 - 0.46 * np.cos(2 * np.pi * k / m)
    if code == 3:
        al = -0.5 / (1 + np.cos(2 * np.pi / m))
        return (al + 1) / 2 - 0.5 * np.cos(2 * np.pi * k / m) - al / 2 * np.cos(4 * np.pi * k / m)
    if code == 4: return np.where(k <= m / 2, 2 * k / m, 2 - 2 * k / m)
    if code == 5: return 0.42 - 0.5 * np.cos(2 * np.pi * k / m) + 0.08 * np.cos(4 * np.pi * k / m)
    return np.ones(a)

def spectrum(x, code):
    a = len(x)
    n = 1 << (2 * a - 1).bit_length()
    w = window(code, a)
    y = np.zeros(n, dtype=np.complex128)
    y[:a] = (x - x.mean()) * w * (a / w.sum())
    return (np.abs(np.fft.fft(y)[:a // 2]) * (2 / a / np.sqrt(2))).astype(np.float32)

results = [spectrum(ch, code) for code in range(6) for ch in data]
np.concatenate(results).tofile(out)
times = []
for _ in range(reps):
    t0 = time.perf_counter()
    for ch in data:
        spectrum(ch, 1)
    times.append(time.perf_counter() - t0)
print(sorted(times)[len(times) // 2])
)";

// The C reference: the Hann window with its coherent gain computed once, a
// padded input whose tail stays zero (real, or complex with zero imaginary
// parts), an out-of-place plan of the same planner flags the program's FFT
// layer uses, magnitudes scaled to float.
struct Reference {
    int a, n;
    bool complexInput;
    std::vector<double> gain;
    double* real = nullptr;
    fftw_complex *in = nullptr, *out;
    fftw_plan plan;
    Reference(int samples, bool complexTransform) : a(samples), n(1), complexInput(complexTransform) {
        while (n < 2 * a)
            n <<= 1;
        gain.resize(std::size_t(a));
        double S = 0;
        for (int i = 0; i < a; ++i)
            S += gain[std::size_t(i)] = 0.5 - 0.5 * std::cos(2 * M_PI * i / (a - 1));
        for (double& g : gain)
            g *= a / S;
        out = static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * std::size_t(n)));
        if (complexInput) {
            in = static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * std::size_t(n)));
            std::memset(in, 0, sizeof(fftw_complex) * std::size_t(n));
            plan = fftw_plan_dft_1d(n, in, out, FFTW_FORWARD, FFTW_ESTIMATE);
        } else {
            real = static_cast<double*>(fftw_malloc(sizeof(double) * std::size_t(n)));
            std::memset(real, 0, sizeof(double) * std::size_t(n));
            plan = fftw_plan_dft_r2c_1d(n, real, out, FFTW_ESTIMATE | FFTW_PRESERVE_INPUT);
        }
    }
    ~Reference() {
        fftw_destroy_plan(plan);
        fftw_free(in);
        fftw_free(real);
        fftw_free(out);
    }
    void spectrum(const double* x, float* y) {
        double m = 0;
        for (int i = 0; i < a; ++i)
            m += x[i];
        m /= a;
        if (complexInput)
            for (int i = 0; i < a; ++i) {
                in[i][0] = (x[i] - m) * gain[std::size_t(i)];
                in[i][1] = 0;
            }
        else
            for (int i = 0; i < a; ++i)
                real[i] = (x[i] - m) * gain[std::size_t(i)];
        fftw_execute(plan);
        const double scale = 2.0 / a / std::sqrt(2.0);
        for (int i = 0; i < a / 2; ++i)
            y[i] = float(std::sqrt(out[i][0] * out[i][0] + out[i][1] * out[i][1]) * scale);
    }
};

double seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

int main(int argc, char** argv) {
    bool quick = false;
    for (int i = 1; i < argc; ++i)
        quick = quick || std::strcmp(argv[i], "--quick") == 0;
    const int reps = quick ? 5 : 41;
    varnik::bench::Goals goals("spectrum");

    // Two tones and a little deterministic noise per channel.
    std::vector<double> data(std::size_t(kChannels) * kSamples);
    uint32_t seed = 12345;
    for (int c = 0; c < kChannels; ++c)
        for (int i = 0; i < kSamples; ++i) {
            seed = seed * 1664525u + 1013904223u;
            data[std::size_t(c * kSamples + i)] = 0.3 * std::sin(2 * M_PI * (c + 1) * 1000.0 * i / 65536.0) +
                                                  0.05 * std::sin(2 * M_PI * 7777.7 * i / 65536.0) +
                                                  1e-3 * (double(seed >> 8) / double(1 << 24) - 0.5);
        }
    const auto dir = std::filesystem::temp_directory_path() / ("spectrum-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path in = dir / "samples.f64";
    const std::filesystem::path out = dir / "numpy.f32";
    std::ofstream(in, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size() * sizeof(double)));

    const int bins = kSamples / 2;
    std::vector<float> ours(std::size_t(6 * kChannels * bins));
    for (int code = 0; code < 6; ++code)
        for (int c = 0; c < kChannels; ++c)
            quillmar::ComputeSpectrum(data.data() + std::size_t(c) * kSamples, kSamples,
                                      ours.data() + std::size_t((code * kChannels + c) * bins), bins, code);
    // Ours and the C reference in turn, tick by tick, so a busy machine
    // weighs on both alike; the median of each.
    std::vector<double> times, cTimes;
    std::vector<float> spectrum(static_cast<std::size_t>(bins)), cSpectrum(static_cast<std::size_t>(bins));
    Reference reference(kSamples, false), complexReference(kSamples, true);
    std::vector<double> complexTimes;
    const auto oursOnce = [&] {
        for (int c = 0; c < kChannels; ++c)
            quillmar::ComputeSpectrum(data.data() + std::size_t(c) * kSamples, kSamples, spectrum.data(),
                                      bins, 1);
    };
    const auto referenceOnce = [&](Reference& ref) {
        for (int c = 0; c < kChannels; ++c)
            ref.spectrum(data.data() + std::size_t(c) * kSamples, cSpectrum.data());
    };
    // Each tick starts with another of the three, so none always meets the
    // caches the one before it left.
    for (int r = 0; r < reps; ++r)
        for (int k = 0; k < 3; ++k) {
            const int which = (r + k) % 3;
            const double t0 = seconds();
            if (which == 0)
                oursOnce();
            else
                referenceOnce(which == 1 ? reference : complexReference);
            (which == 0 ? times : which == 1 ? cTimes : complexTimes).push_back(seconds() - t0);
        }
    std::sort(times.begin(), times.end());
    std::sort(cTimes.begin(), cTimes.end());
    std::sort(complexTimes.begin(), complexTimes.end());
    const double mine = times[times.size() / 2], c = cTimes[cTimes.size() / 2];
    const double complexC = complexTimes[complexTimes.size() / 2];
    double apart = 0; // the reference computes the same values
    for (int i = 0; i < bins; ++i)
        apart = std::max(apart, double(std::fabs(spectrum[std::size_t(i)] - cSpectrum[std::size_t(i)])));

    const auto r = varnik::os::runProgram(
        {"/usr/bin/python3", "-c", kNumpy, in.string(), std::to_string(reps), out.string()});
    int status = 0;
    if (!r.succeeded()) {
        std::fprintf(stderr, "spectrum bench: the numpy reference did not run: %s\n", r.errorOutput.c_str());
        status = 1;
    } else {
        std::string text = r.output;
        const double numpy =
            std::strtod(text.substr(text.find_last_of('\n', text.size() - 2) + 1).c_str(), nullptr);
        std::vector<float> ref(ours.size());
        std::ifstream(out, std::ios::binary)
            .read(reinterpret_cast<char*>(ref.data()), std::streamsize(ref.size() * sizeof(float)));
        double worst = 0;
        for (int block = 0; block < 6 * kChannels; ++block) {
            const float* a = ours.data() + std::size_t(block) * bins;
            const float* b = ref.data() + std::size_t(block) * bins;
            const double peak = *std::max_element(b, b + bins);
            for (int i = 0; i < bins; ++i)
                worst = std::max(worst, std::fabs(double(a[i]) - b[i]) / peak);
        }
        std::printf("spectra of %d x %d samples: ours %.3f ms, C with FFTW's real-input transform %.3f ms "
                    "(its complex transform %.3f ms), numpy %.3f ms; largest difference %.2g of the peak "
                    "(%.2g from the C reference)\n",
                    kChannels, kSamples, mine * 1e3, c * 1e3, complexC * 1e3, numpy * 1e3, worst, apart);
        goals.check("C with FFTW time, real-input transform", mine / c, varnik::bench::Better::Lower, 1.0);
        goals.check("difference from numpy / peak", worst / 1e-6, varnik::bench::Better::Lower, 1.0);
        status = goals.status();
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return status;
}
