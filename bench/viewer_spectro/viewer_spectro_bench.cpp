// The spectrogram page's averages over a whole image, beside numpy:
// AverageOverX (one average per row over every point) and AverageOverY (one
// per point over every row) of a --size x --number image (4,000 x 10,000 by
// default) in the spectrogram's model, its ring wrapped, each within 5 times
// numpy's mean along the same axis over the same values as a float32 array
// in memory. Best of --runs on both sides.
//
//   bench_viewer_spectro [--size N] [--number N] [--runs K]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CindralSource.h"
#include "goal.h"
#include "slices/SliceExport.h"
#include "varnik/os/process.h"

namespace {

constexpr const char* kPython = "/usr/bin/python3";

// The same image: row k (oldest first) holds value(k, p) = (k * 7 + p * 3) % 1000 / 10.
const char* kNumpyProgram = R"(
import sys, time
import numpy as np
size, number, runs = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
k = np.arange(number, dtype=np.int64)[:, None]
p = np.arange(size, dtype=np.int64)[None, :]
image = (((k * 7 + p * 3) % 1000) / 10).astype(np.float32)
best = [None, None]
for axis in (1, 0):
    for _ in range(runs):
        start = time.perf_counter()
        m = image.mean(axis=axis)
        spent = time.perf_counter() - start
        best[1 - axis] = spent if best[1 - axis] is None else min(best[1 - axis], spent)
print(best[0], best[1], float(image.mean(axis=1)[number // 2]), float(image.mean(axis=0)[size // 2]))
)";

double seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int fail(const std::string& why) {
    std::fprintf(stderr, "bench_viewer_spectro: %s\n", why.c_str());
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    int32_t size = 4000, number = 10000;
    int runs = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--size"))
            size = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--number"))
            number = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--runs"))
            runs = std::max(1, std::atoi(argv[i + 1]));
    }
    varnik::bench::Goals goals("viewer_spectro");

    cindral::CCindralModel m;
    m.m_Size = size;
    m.m_Number = number;
    if (!m.AllocateBuffers() || m.allocatedSize() != size || m.allocatedNumber() != number)
        return fail("no memory for the image");
    m.SetXfirst(0);
    m.SetXend(size - 1);
    m.SetDeltaT(1);
    m.m_Mathlx = 0;
    m.m_Mathdx = size - 1;
    m.m_Mathly = 0;
    m.m_Mathdy = number - 1;
    // A third of the rows pushed twice, so the ring has wrapped.
    const int32_t extra = number / 3;
    std::vector<float> row(static_cast<std::size_t>(size));
    for (int32_t k = -extra; k < number; ++k) {
        for (int32_t p = 0; p < size; ++p)
            row[std::size_t(p)] =
                k < 0 ? -1.0f : float(double((int64_t(k) * 7 + int64_t(p) * 3) % 1000) / 10);
        m.PaintNotDraw(row.data());
    }
    const CindralSource source(m);

    const varnik::os::RunResult numpy = varnik::os::runProgram(
        {kPython, "-c", kNumpyProgram, std::to_string(size), std::to_string(number), std::to_string(runs)});
    double npX = 0, npY = 0, npMidX = 0, npMidY = 0;
    if (!numpy.succeeded() ||
        std::sscanf(numpy.output.c_str(), "%lf %lf %lf %lf", &npX, &npY, &npMidX, &npMidY) != 4)
        return fail("numpy did not run: " + numpy.errorOutput);

    double ourX = 1e30, ourY = 1e30;
    std::vector<double> x, y;
    for (int r = 0; r < runs; ++r) {
        auto start = std::chrono::steady_clock::now();
        x = AverageOverX(source);
        ourX = std::min(ourX, seconds(start));
        start = std::chrono::steady_clock::now();
        y = AverageOverY(source);
        ourY = std::min(ourY, seconds(start));
    }
    if (x.size() != std::size_t(number) || y.size() != std::size_t(size) ||
        std::fabs(x[std::size_t(number / 2)] - npMidX) > 1e-3 ||
        std::fabs(y[std::size_t(size / 2)] - npMidY) > 1e-3)
        return fail("the averages differ from numpy's");

    std::printf("%d points x %d rows: X average %.4f s, numpy mean(axis=1) %.4f s (ratio %.2f); "
                "Y average %.4f s, numpy mean(axis=0) %.4f s (ratio %.2f)\n",
                size, number, ourX, npX, ourX / npX, ourY, npY, ourY / npY);
    goals.check("numpy mean(axis=1)", ourX / npX, varnik::bench::Better::Lower, 5.0);
    goals.check("numpy mean(axis=0)", ourY / npY, varnik::bench::Better::Lower, 5.0);
    return goals.status();
}
