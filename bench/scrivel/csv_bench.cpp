// CSV of 8 channels of 1,000,000 samples at 1 kHz against numpy.savetxt with
// fmt='%f' and delimiter=';' over the same samples.
#include <random>

#include "bench_common.h"
#include "goal.h"
#include "scrivel/scrivel.h"
#include "varnik/os/text.h"

using namespace scrivel_bench;

// Times the library's writer first, then hands numpy the same samples through a raw file in the
// scratch directory, which is removed with everything in it on return. The exit status is 1 when
// numpy gives no time, otherwise whatever the goal check yields.
int main(int argc, char** argv) {
    const bool small = quick(argc, argv);
    const std::size_t channels = 8, samples = small ? 20'000 : 1'000'000;
    Scratch scratch;
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> value(-1000.0f, 1000.0f);
    std::vector<float> data(channels * samples);
    for (float& v : data)
        v = value(rng);
    std::vector<wdDataStructW> records(channels);
    for (std::size_t c = 0; c < channels; ++c) {
        wdDataStructW& r = records[c];
        r = wdDataStructW{};
        const std::u16string name = u"ch" + varnik::os::utf8ToUtf16(std::to_string(c + 1));
        // The copy adds no terminator, so the name's end relies on the record having been
        // value-initialised above.
        std::copy(name.begin(), name.end(), r.name);
        r.frequency = 1000.0f;
        r.startTime = CKytTime(1'700'000'000ull, 0);
        // Each record points into the shared block, so data must not be resized while the records
        // are in use.
        r.data = data.data() + c * samples;
        r.count = static_cast<uint32_t>(samples);
    }
    const std::u16string out = varnik::os::utf8ToUtf16((scratch.path / "ours.csv").string());
    const double ours = bestOf(small ? 1 : 3, [&] {
        // A failed write aborts, so its short time can't count as the best.
        if (wdWriteCsvW(records.data(), uint32_t(channels), out.c_str()) != 0) std::abort();
    });

    // numpy gets the same samples as rows of 8 columns.
    std::vector<float> rows(channels * samples);
    // Channel after channel becomes row after row: sample 5 of channel index 2 lands at 5 * 8 + 2
    // = 42.
    for (std::size_t c = 0; c < channels; ++c)
        for (std::size_t i = 0; i < samples; ++i)
            rows[i * channels + c] = data[c * samples + i];
    writeRaw(scratch.path / "rows.f32", rows.data(), rows.size());
    // The script's clock covers savetxt alone, leaving out interpreter start and loading.
    const auto reference =
        pythonSeconds(R"(
import sys, time, numpy as np
a = np.fromfile(sys.argv[1], '<f4').reshape(-1, 8)
t = time.perf_counter()
np.savetxt(sys.argv[2], a, fmt='%f', delimiter=';')
print(time.perf_counter() - t)
)",
                      {(scratch.path / "rows.f32").string(), (scratch.path / "numpy.csv").string()});
    if (!reference) {
        std::fprintf(stderr, "scrivel_csv_bench: %s with numpy did not run\n", kPython);
        return 1;
    }
    std::printf("CSV, %zu channels x %zu samples: scrivel %.3f s, numpy.savetxt %.3f s\n", channels, samples,
                ours, *reference);
    varnik::bench::Goals goals("scrivel_csv_bench");
    // A ratio of 0.25 means a quarter of numpy's time: 1 s against 4 s.
    goals.check("numpy.savetxt", ours / *reference, varnik::bench::Better::Lower, 0.25);
    return goals.status();
}
