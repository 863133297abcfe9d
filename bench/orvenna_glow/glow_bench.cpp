// The digital afterglow of one channel: what one sweep costs, from the sweep's
// points to the picture at the size of the measuring field, against a plain C
// loop doing the same from the same hits: the hits added to the current slot
// of the same history (100 slots of 400 x 300 bytes), the sum over the slots
// with a 16-bit accumulator, the palette colour of each pixel and the
// nearest-neighbour picture of RGBA floats at field size. The reference is
// handed the sweep's hits ready-made (its raster costs it nothing), and its
// pictures are checked against ours pixel for pixel. Goal: at most 1.0 at
// 640 x 480 and at 1280 x 1024.
//
//   orvenna_glow_bench [--sweeps N]
#include "afterglow_image.h"
#include "goal.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using orvenna::AfterglowImage;
using orvenna::Rgba;
constexpr int kW0 = AfterglowImage::kWidth, kH0 = AfterglowImage::kHeight;
constexpr std::size_t kPixels = static_cast<std::size_t>(kW0) * kH0;
constexpr int kSlots = AfterglowImage::kSlots, kPerSlot = AfterglowImage::kSweepsPerSlot;
constexpr int kCounts = kSlots * kPerSlot + 1;
static_assert(kSlots % 4 == 0);

// A sine sweep of 10,000 points whose phase moves with the sweep number.
std::vector<double> sweep(int s) {
    constexpr int n = 10000;
    std::vector<double> xy(2 * n);
    double x = 0;
    for (int k = 0; k < n; ++k) {
        xy[2 * k] = x;
        xy[2 * k + 1] = 0.5 + 0.4 * std::sin(6.283185307179586 * (3.0 * k / n + s * 0.01));
        x += 1.0 / (n - 1);
    }
    return xy;
}

// The pixels a sweep hits, as 0 or 1 per pixel: what the analog picture at
// the internal size lights after a reset.
std::vector<uint8_t> hitsOf(const std::vector<double>& xy) {
    AfterglowImage a;
    a.SetScreenSize(kW0, kH0);
    a.setColor({0.0f, 1.0f, 0.0f, 1.0f});
    a.Reset();
    a.AddTrace(xy, static_cast<int32_t>(xy.size() / 2));
    std::vector<uint8_t> hits(kPixels);
    for (std::size_t j = 0; j < kPixels; ++j)
        hits[j] = a.screen()[j][3] != 0.0f;
    return hits;
}

// The plain loop: a C-style picture over the same history.
struct Reference {
    std::vector<uint8_t> history = std::vector<uint8_t>(kPixels * kSlots, 0);
    std::vector<uint16_t> sum = std::vector<uint16_t>(kPixels);
    std::vector<uint32_t> colours = std::vector<uint32_t>(kPixels);
    uint32_t table[kPerSlot][kCounts];
    int slot = 0, inSlot = 0, w = 0, h = 0;
    std::vector<int> xs, ys;
    std::vector<Rgba> screen;

    Reference(int width, int height)
        : w(width), h(height), xs(width), ys(height), screen(std::size_t(width) * height) {
        orvenna::GlowPalette palette;
        palette.build(50);
        for (int in = 0; in < kPerSlot; ++in)
            for (int c = 0; c < kCounts; ++c) {
                double v = std::min(c / (1485.0 + in), 1.0) / 0.2;
                if (v >= 1.0) v = 0.99;
                table[in][c] = v > 0 ? palette.entries[static_cast<std::size_t>(50 * v)] : 0;
            }
        for (int x = 0; x < w; ++x)
            xs[x] = std::min<int>(int((2 * int64_t(x) + 1) * kW0 / (2 * int64_t(w))), kW0 - 1);
        for (int y = 0; y < h; ++y)
            ys[y] = std::min<int>(int((2 * int64_t(y) + 1) * kH0 / (2 * int64_t(h))), kH0 - 1);
    }

    // The hits into the history only (the warm-up, which is not timed).
    void record(const uint8_t* __restrict hits) {
        uint8_t* __restrict current = history.data() + std::size_t(slot) * kPixels;
        for (std::size_t j = 0; j < kPixels; ++j)
            current[j] = uint8_t(current[j] + hits[j]);
        if (++inSlot == kPerSlot) {
            inSlot = 0;
            slot = (slot + 1) % kSlots;
            std::memset(history.data() + std::size_t(slot) * kPixels, 0, kPixels);
        }
    }

    void add(const uint8_t* __restrict hits) {
        record(hits);
        // Four slots a pass, so the accumulator is read and written 25 times, not 100.
        std::memset(sum.data(), 0, kPixels * sizeof(uint16_t));
        for (int k = 0; k < kSlots; k += 4) {
            const uint8_t* __restrict s0 = history.data() + std::size_t(k) * kPixels;
            const uint8_t* __restrict s1 = s0 + kPixels;
            const uint8_t* __restrict s2 = s1 + kPixels;
            const uint8_t* __restrict s3 = s2 + kPixels;
            uint16_t* __restrict acc = sum.data();
            for (std::size_t j = 0; j < kPixels; ++j)
                acc[j] = uint16_t(acc[j] + s0[j] + s1[j] + s2[j] + s3[j]);
        }
        const uint32_t* t = table[inSlot];
        for (std::size_t j = 0; j < kPixels; ++j)
            colours[j] = t[sum[j]];
        for (int y = 0; y < h; ++y) {
            const uint32_t* row = colours.data() + std::size_t(ys[y]) * kW0;
            Rgba* out = screen.data() + std::size_t(y) * w;
            for (int x = 0; x < w; ++x) {
                const uint32_t v = row[xs[x]];
                out[x] = v ? Rgba{float((v & 0xFF) / 255.0), float(((v >> 8) & 0xFF) / 255.0),
                                  float(((v >> 16) & 0xFF) / 255.0), 1.0f}
                           : Rgba{0, 0, 0, 0};
            }
        }
    }
};

struct Timing {
    double ours, reference;
    bool same;
};

// Median seconds per sweep of ours and of the reference, sweeps interleaved.
Timing measure(int w, int h, int sweeps, const std::vector<std::vector<double>>& traces,
               const std::vector<std::vector<uint8_t>>& hits) {
    AfterglowImage img;
    img.SetScreenSize(w, h);
    img.setColor({0.0f, 1.0f, 0.0f, orvenna::ChannelTrace::kGlowAlpha});
    img.setDigital(true);
    Reference ref(w, h);
    const std::size_t n = traces.size();
    for (int s = 0; s < 1600; ++s) { // the history full, past some slot turns
        img.AddTrace(traces[std::size_t(s) % n], 10000);
        ref.record(hits[std::size_t(s) % n].data());
    }
    std::vector<double> ours, theirs;
    using Clock = std::chrono::steady_clock;
    for (int s = 0; s < sweeps; ++s) {
        const std::size_t k = std::size_t(s) % n;
        auto t0 = Clock::now();
        img.AddTrace(traces[k], 10000);
        auto t1 = Clock::now();
        ref.add(hits[k].data());
        auto t2 = Clock::now();
        ours.push_back(std::chrono::duration<double>(t1 - t0).count());
        theirs.push_back(std::chrono::duration<double>(t2 - t1).count());
    }
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    const bool same =
        std::memcmp(img.screen().data(), ref.screen.data(), ref.screen.size() * sizeof(Rgba)) == 0;
    return {ours[ours.size() / 2], theirs[theirs.size() / 2], same};
}

} // namespace

int main(int argc, char** argv) {
    int sweeps = 600;
    for (int i = 1; i < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--sweeps" && i + 1 < argc)
            sweeps = std::max(1, std::atoi(argv[i + 1]));
        else {
            std::fprintf(stderr, "usage: orvenna_glow_bench [--sweeps N]\n");
            return 2;
        }
    }
    std::vector<std::vector<double>> traces;
    std::vector<std::vector<uint8_t>> hits;
    for (int s = 0; s < 16; ++s) {
        traces.push_back(sweep(s));
        hits.push_back(hitsOf(traces.back()));
    }
    varnik::bench::Goals goals("orvenna_glow");
    bool allSame = true;
    for (const auto& f : {std::pair{640, 480}, std::pair{1280, 1024}}) {
        const Timing t = measure(f.first, f.second, sweeps, traces, hits);
        std::printf(
            "digital afterglow, one sweep of 10000 points at %d x %d: ours %.3f ms, plain C loop %.3f ms "
            "(medians of %d)%s\n",
            f.first, f.second, t.ours * 1e3, t.reference * 1e3, sweeps,
            t.same ? "" : "; the pictures DIFFER");
        allSame = allSame && t.same;
        char what[96];
        std::snprintf(what, sizeof what, "C loop, 16-bit sum over the history, %d x %d", f.first, f.second);
        goals.check(what, t.ours / t.reference, varnik::bench::Better::Lower, 1.0);
    }
    if (!allSame) {
        std::fprintf(stderr,
                     "orvenna_glow_bench: the reference's picture is not ours; nothing is measured\n");
        return 1;
    }
    return goals.status();
}
