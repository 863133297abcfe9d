// Rows of Size 4,000 pushed into a ring of Number 10,000: PaintNotDraw, and
// Paint with its redraw gate on (no window to redraw), against numpy copying
// the same rows into a preallocated float32 ring of the same shape row by row
// (Debian's python3, run by this program). Goals: PaintNotDraw at least twice
// numpy's rows per second; Paint at least 0.8 of PaintNotDraw's.
// With --quick the ring has 1,000 rows and the figures only show it still runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "cindral/CindralModel.h"
#include "goal.h"
#include "varnik/os/process.h"

namespace {

constexpr int kSize = 4000;
constexpr int kDistinctRows = 64;

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

template <typename F> double bestOf(int runs, F f) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const auto t = std::chrono::steady_clock::now();
        f();
        best = std::min(best, seconds(t));
    }
    return best;
}

// numpy's rows per second for the same copies, or nothing without numpy.
std::optional<double> numpyRowsPerSecond(int number, int rows) {
    const std::string script = R"(
import sys, time
import numpy as np
size, number, rows, distinct = (int(a) for a in sys.argv[1:5])
rng = np.random.default_rng(1)
source = rng.standard_normal((distinct, size)).astype(np.float32)
ring = np.zeros((number, size), dtype=np.float32)
ring[:] = 0
best = 1e300
for run in range(5):
    t = time.perf_counter()
    for k in range(rows):
        ring[k % number] = source[k % distinct]
    best = min(best, time.perf_counter() - t)
print(rows / best)
)";
    const varnik::os::RunResult r =
        varnik::os::runProgram({"/usr/bin/python3", "-c", script, std::to_string(kSize),
                                std::to_string(number), std::to_string(rows), std::to_string(kDistinctRows)});
    if (!r.succeeded()) return std::nullopt;
    std::string out = r.output;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    const std::size_t nl = out.rfind('\n');
    return std::strtod(out.c_str() + (nl == std::string::npos ? 0 : nl + 1), nullptr);
}

} // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const int number = quick ? 1000 : 10000;
    const int rows = quick ? 3000 : 30000;

    std::mt19937 rng(1);
    std::normal_distribution<float> value;
    std::vector<float> source(std::size_t(kDistinctRows) * kSize);
    for (float& v : source)
        v = value(rng);

    cindral::CCindralModel model;
    model.m_Size = kSize;
    model.m_Number = number;
    if (!model.AllocateBuffers() || model.allocatedNumber() != number) {
        std::fprintf(stderr, "spectrogram_rows: the ring of %d rows cannot be allocated\n", number);
        return 1;
    }
    // Touch the ring once, as numpy's ring[:] = 0 does, so neither side pays first-touch faults.
    std::memset(model.image.data(), 0, model.image.size() * sizeof(float));

    const auto push = [&](bool gate) {
        for (int k = 0; k < rows; ++k) {
            const float* row = source.data() + std::size_t(k % kDistinctRows) * kSize;
            if (gate)
                model.Paint(row);
            else
                model.PaintNotDraw(row);
        }
    };
    const double notDraw = rows / bestOf(5, [&] { push(false); });
    const double paint = rows / bestOf(5, [&] { push(true); });
    std::printf("spectrogram rows of %d values into %d rows, %d rows pushed\n", kSize, number, rows);
    std::printf("  PaintNotDraw: %.0f rows/s\n  Paint (gate on): %.0f rows/s\n", notDraw, paint);

    varnik::bench::Goals goals("spectrogram_rows");
    const std::optional<double> numpy = numpyRowsPerSecond(number, rows);
    if (numpy && *numpy > 0) {
        std::printf("  numpy ring copy: %.0f rows/s\n", *numpy);
        goals.check("numpy row copy (PaintNotDraw rows/s over numpy's)", notDraw / *numpy,
                    varnik::bench::Better::Higher, 2.0);
    } else {
        std::printf("  numpy: not available (python3 or numpy missing)\n");
    }
    goals.check("PaintNotDraw (Paint rows/s over PaintNotDraw's)", paint / notDraw,
                varnik::bench::Better::Higher, 0.8);
    return goals.status();
}
