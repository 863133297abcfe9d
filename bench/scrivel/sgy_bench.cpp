// A SEG-Y file of about 100 MB in IBM floats (12,136 traces of 2,000 samples)
// against python3-segyio creating the same file from the same samples.
#include <cmath>

#include "bench_common.h"
#include "scrivel/scrivel.h"
#include "varnik/os/text.h"

using namespace scrivel_bench;

int main(int argc, char** argv) {
    const bool small = quick(argc, argv);
    const std::size_t traces = small ? 250 : 12'136, samples = 2000;
    Scratch scratch;
    std::vector<float> data(traces * samples);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = 1000.0f * std::sin(0.001f * float(i)) + float(i % 7);
    std::vector<wdDataStructW> records(traces);
    for (std::size_t k = 0; k < traces; ++k) {
        records[k] = wdDataStructW{};
        records[k].frequency = 1000.0f;
        records[k].data = data.data() + k * samples;
        records[k].count = static_cast<uint32_t>(samples);
    }
    const std::u16string out = varnik::os::utf8ToUtf16((scratch.path / "ours.sgy").string());
    const double ours = bestOf(3, [&] {
        if (wdWriteSgyW(records.data(), uint32_t(traces), out.c_str()) != 0) std::abort();
    });

    writeRaw(scratch.path / "traces.f32", data.data(), data.size());
    const auto reference =
        pythonSeconds(R"(
import sys, time, numpy as np, segyio
a = np.fromfile(sys.argv[1], '<f4').reshape(-1, 2000)
spec = segyio.spec()
spec.format, spec.samples, spec.tracecount = 1, list(range(2000)), a.shape[0]
best = 1e300
for _ in range(2):
    t = time.perf_counter()
    with segyio.create(sys.argv[2], spec) as f:
        f.bin.update({segyio.BinField.Interval: 1000, segyio.BinField.Samples: 2000})
        f.trace = a
    best = min(best, time.perf_counter() - t)
print(best)
)",
                      {(scratch.path / "traces.f32").string(), (scratch.path / "segyio.sgy").string()});
    char what[128];
    std::snprintf(what, sizeof what, "SEG-Y, %zu traces x %zu samples (%.1f MB)", traces, samples,
                  double(3600 + traces * (240 + samples * 4)) / 1e6);
    report(what, ours, reference, "segyio", 0.5);
    return 0;
}
