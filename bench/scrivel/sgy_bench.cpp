// A SEG-Y file of about 100 MB in IBM floats (12,136 traces of 2,000 samples)
// through wdWriteSgyW against a plain C writer of the same bytes with fwrite
// (sgy_reference.c), in turns in the same run; the two files must be equal,
// and python3-segyio reads ours back against the samples. Goal: at most 0.6
// of the plain writer's time.
#include <cmath>

#include "bench_common.h"
#include "goal.h"
#include "scrivel/scrivel.h"
#include "sgy_reference.h"
#include "varnik/os/text.h"

using namespace scrivel_bench;

namespace {

bool sameBytes(const fs::path& a, const fs::path& b) {
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    std::vector<char> p(1 << 16), q(1 << 16);
    while (x && y) {
        x.read(p.data(), std::streamsize(p.size()));
        y.read(q.data(), std::streamsize(q.size()));
        if (x.gcount() != y.gcount() || std::memcmp(p.data(), q.data(), std::size_t(x.gcount())) != 0)
            return false;
    }
    return x.eof() && y.eof();
}

} // namespace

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
    const fs::path oursPath = scratch.path / "ours.sgy", plainPath = scratch.path / "plain.sgy";
    const std::u16string out = varnik::os::utf8ToUtf16(oursPath.string());
    // The best of a few rounds on each side, taken in turns, as the machine is shared.
    double ours = 1e300, plain = 1e300;
    for (int round = 0; round < (small ? 2 : 5); ++round) {
        ours = std::min(ours, bestOf(1, [&] {
                            if (wdWriteSgyW(records.data(), uint32_t(traces), out.c_str()) != 0) std::abort();
                        }));
        plain =
            std::min(plain, bestOf(1, [&] {
                         if (sgyReferenceWrite(plainPath.c_str(), data.data(), traces, samples, 1000) != 0)
                             std::abort();
                     }));
    }
    if (!sameBytes(oursPath, plainPath)) {
        std::fprintf(stderr, "scrivel_sgy_bench: the library and the plain writer wrote different bytes\n");
        return 1;
    }

    writeRaw(scratch.path / "traces.f32", data.data(), data.size());
    const auto checked = runPython(R"(
import sys, numpy as np, segyio
a = np.fromfile(sys.argv[1], '<f4').reshape(-1, 2000)
with segyio.open(sys.argv[2], ignore_geometry=True) as f:
    assert f.bin[segyio.BinField.Format] == 1 and f.tracecount == a.shape[0] and len(f.samples) == 2000
    assert f.bin[segyio.BinField.Interval] == 1000
    t = f.trace.raw[:]
# IBM floats keep 21 to 24 bits of the fraction, truncated.
assert np.allclose(t, a, rtol=2e-6, atol=0), float(np.max(np.abs(t - a)))
print("ok")
)",
                                   {(scratch.path / "traces.f32").string(), oursPath.string()});
    if (!checked) {
        std::fprintf(stderr, "scrivel_sgy_bench: %s with segyio did not read the file back as written\n",
                     kPython);
        return 1;
    }
    std::printf(
        "SEG-Y, %zu traces x %zu samples (%.1f MB): scrivel %.3f s, plain C fwrite %.3f s; segyio reads "
        "it back\n",
        traces, samples, double(3600 + traces * (240 + samples * 4)) / 1e6, ours, plain);
    varnik::bench::Goals goals("scrivel_sgy_bench");
    goals.check("plain C writer with fwrite", ours / plain, varnik::bench::Better::Lower, 0.6);
    return goals.status();
}
