/*
 * Resizes float pictures, one value per pixel, whose rows lie a given number of bytes apart. Once
 * the arguments pass, each axis gets a table naming, for each target pixel, the source indexes to
 * read and their weights, so the pixel loops do no coordinate arithmetic. Nearest and linear build
 * their tables on every call. Cubic goes through CubicResize: init must succeed first, and apply
 * can then run on many pictures of those sizes.
 */
#include "varnik/dsp/image.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace varnik::dsp {

namespace {

// Where target pixel d of an axis of `dst` pixels takes its value from in an
// axis of `src` pixels: two source indexes and the weight of the second.
struct Tap {
    // Both indexes are clamped to 0 .. src - 1, so the pixel loops use them unchecked; past a
    // border they coincide and the blend yields the edge sample.
    int32_t i0, i1;
    double w1;
};

// Source coordinates as fractions (2d + 1) * src / (2 * dst) in integers, so
// a centre that falls exactly on a cell edge always goes the same way.
void nearestTaps(int32_t src, int32_t dst, std::vector<Tap>& taps) {
    for (int32_t d = 0; d < dst; ++d) {
        // Halving 4 pixels gives 1 * 4 / 4 = 1 and 3 * 4 / 4 = 3. The product needs 64 bits, since
        // (2d + 1) * src can pass the int32 range.
        const int64_t i = (2 * int64_t(d) + 1) * src / (2 * int64_t(dst));
        const auto c = static_cast<int32_t>(std::min<int64_t>(i, src - 1));
        taps[static_cast<std::size_t>(d)] = {c, c, 0.0};
    }
}

void linearTaps(int32_t src, int32_t dst, std::vector<Tap>& taps) {
    const int64_t den = 2 * int64_t(dst);
    for (int32_t d = 0; d < dst; ++d) {
        // (d + 0.5) * src / dst - 0.5, as numerator over den; floor division.
        const int64_t num = (2 * int64_t(d) + 1) * src - dst;
        // Plain division rounds toward zero and would put a negative num in cell 0 instead of -1.
        // For 4 to 8 pixels, d = 0 gives num = -4, den = 16, i = -1 and w = 0.75, and clamping
        // makes both indexes 0; d = 1 gives num = 4, i = 0, w = 0.25.
        const int64_t i = num >= 0 ? num / den : -((-num + den - 1) / den);
        const double w = static_cast<double>(num - i * den) / static_cast<double>(den);
        taps[static_cast<std::size_t>(d)] = {static_cast<int32_t>(std::clamp<int64_t>(i, 0, src - 1)),
                                             static_cast<int32_t>(std::clamp<int64_t>(i + 1, 0, src - 1)), w};
    }
}

// Steps count bytes, not floats, hence the detour through unsigned char.
const float* row(const float* base, std::size_t step, int32_t y) {
    return reinterpret_cast<const float*>(reinterpret_cast<const unsigned char*>(base) +
                                          static_cast<std::size_t>(y) * step);
}
float* row(float* base, std::size_t step, int32_t y) {
    return reinterpret_cast<float*>(reinterpret_cast<unsigned char*>(base) +
                                    static_cast<std::size_t>(y) * step);
}

// Whole floats keep each row as well aligned as the first, and a step of at least width floats
// keeps rows from overlapping. Padding is allowed: width 2 accepts 12 bytes.
bool stepFits(std::size_t step, int32_t width) {
    return step % sizeof(float) == 0 && step / sizeof(float) >= static_cast<std::size_t>(width);
}

} // namespace

Status resize(const float* src, ImageSize srcSize, std::size_t srcStep, float* dst, ImageSize dstSize,
              std::size_t dstStep, Interpolation interpolation) noexcept {
    if (!src || !dst) return Status::NullPointer;
    if (srcSize.width < 1 || srcSize.height < 1 || dstSize.width < 1 || dstSize.height < 1)
        return Status::BadSize;
    if (!stepFits(srcStep, srcSize.width) || !stepFits(dstStep, dstSize.width)) return Status::BadStep;
    // This set-up is built and dropped within the call; a caller with many pictures of one size
    // can hold a CubicResize instead.
    if (interpolation == Interpolation::Cubic) {
        CubicResize cubic;
        const Status s = cubic.init(srcSize, dstSize);
        return s == Status::Ok ? cubic.apply(src, srcStep, dst, dstStep) : s;
    }
    if (interpolation != Interpolation::Nearest && interpolation != Interpolation::Linear)
        return Status::BadInterpolation;

    std::vector<Tap> xs, ys;
    // The function is noexcept, so an escaping bad_alloc would terminate the program.
    try {
        xs.resize(static_cast<std::size_t>(dstSize.width));
        ys.resize(static_cast<std::size_t>(dstSize.height));
    } catch (const std::bad_alloc&) {
        return Status::NoMemory;
    }
    if (interpolation == Interpolation::Nearest) {
        nearestTaps(srcSize.width, dstSize.width, xs);
        nearestTaps(srcSize.height, dstSize.height, ys);
        for (int32_t y = 0; y < dstSize.height; ++y) {
            float* d = row(dst, dstStep, y);
            // An enlarged picture repeats rows: copy the one just made.
            if (y > 0 && ys[static_cast<std::size_t>(y)].i0 == ys[static_cast<std::size_t>(y) - 1].i0) {
                // Taps never decrease with y, so equal source rows are consecutive and looking one
                // row back finds every repeat. Padding between target rows stays untouched.
                std::memcpy(d, row(dst, dstStep, y - 1),
                            static_cast<std::size_t>(dstSize.width) * sizeof(float));
                continue;
            }
            const float* s = row(src, srcStep, ys[static_cast<std::size_t>(y)].i0);
            for (int32_t x = 0; x < dstSize.width; ++x)
                d[x] = s[xs[static_cast<std::size_t>(x)].i0];
        }
        return Status::Ok;
    }
    linearTaps(srcSize.width, dstSize.width, xs);
    linearTaps(srcSize.height, dstSize.height, ys);
    for (int32_t y = 0; y < dstSize.height; ++y) {
        const Tap& ty = ys[static_cast<std::size_t>(y)];
        const float* s0 = row(src, srcStep, ty.i0);
        const float* s1 = row(src, srcStep, ty.i1);
        float* d = row(dst, dstStep, y);
        for (int32_t x = 0; x < dstSize.width; ++x) {
            const Tap& tx = xs[static_cast<std::size_t>(x)];
            // Blend along x in both source rows, then along y between the results; rounding to
            // float happens once, at the store.
            const double top = s0[tx.i0] + (double(s0[tx.i1]) - s0[tx.i0]) * tx.w1;
            const double bottom = s1[tx.i0] + (double(s1[tx.i1]) - s1[tx.i0]) * tx.w1;
            d[x] = static_cast<float>(top + (bottom - top) * ty.w1);
        }
    }
    return Status::Ok;
}

// Catmull-Rom weights of the four neighbours i - 1 .. i + 2 of a point t past i.
void CubicResize::makeTaps(int32_t src, int32_t dst, Taps& taps) {
    taps.index.resize(std::size_t(dst) * 4);
    taps.weight.resize(std::size_t(dst) * 4);
    const double scale = double(src) / double(dst);
    for (int32_t d = 0; d < dst; ++d) {
        // Halving 8 pixels, d = 1 gives x = 1.5 * 2 - 0.5 = 2.5, so t = 0.5, the taps are 1 .. 4
        // and the weights -0.0625, 0.5625, 0.5625, -0.0625.
        const double x = (d + 0.5) * scale - 0.5;
        const double f = std::floor(x);
        const double t = x - f, t2 = t * t, t3 = t2 * t;
        const double w[4] = {(-t3 + 2 * t2 - t) / 2, (3 * t3 - 5 * t2 + 2) / 2, (-3 * t3 + 4 * t2 + t) / 2,
                             (t3 - t2) / 2};
        for (int k = 0; k < 4; ++k) {
            // A neighbour beyond an edge becomes the edge sample but keeps its weight, so the four
            // still sum to 1 and a flat picture stays flat.
            const int64_t i = static_cast<int64_t>(f) - 1 + k;
            taps.index[std::size_t(d) * 4 + std::size_t(k)] =
                static_cast<int32_t>(std::clamp<int64_t>(i, 0, src - 1));
            taps.weight[std::size_t(d) * 4 + std::size_t(k)] = static_cast<float>(w[k]);
        }
    }
}

// May be called again for other sizes. The status is stored as well as returned: after a failure
// apply answers with it and leaves the tables alone.
Status CubicResize::init(ImageSize src, ImageSize dst) noexcept {
    src_ = src;
    dst_ = dst;
    if (src.width < 1 || src.height < 1 || dst.width < 1 || dst.height < 1) return status_ = Status::BadSize;
    try {
        makeTaps(src.width, dst.width, xs_);
        makeTaps(src.height, dst.height, ys_);
        // Only a resize of both axes keeps its horizontal pass apart.
        const bool both = src.width != dst.width && src.height != dst.height;
        // Going from 8 x 6 to 4 x 3 needs 6 rows of 4 floats here. With one axis unchanged, a
        // single pass goes straight from source to target.
        work_.assign(both ? std::size_t(src.height) * std::size_t(dst.width) : 0, 0.0f);
        rowUsed_.assign(std::size_t(src.height), 0);
    } catch (const std::bad_alloc&) {
        xs_ = {};
        ys_ = {};
        work_ = {};
        return status_ = Status::NoMemory;
    }
    // Marks the source rows the vertical taps name. Shrinking 16 rows to 2 reads only rows 2 .. 5
    // and 10 .. 13, so the horizontal pass can skip the other eight.
    for (int32_t i : ys_.index)
        rowUsed_[std::size_t(i)] = 1;
    return status_ = Status::Ok;
}

// Allocates nothing, but writes work_ when both axes change, so one object must not serve two such
// calls at once.
Status CubicResize::apply(const float* src, std::size_t srcStep, float* dst, std::size_t dstStep) noexcept {
    if (status_ != Status::Ok) return status_;
    if (!src || !dst) return Status::NullPointer;
    if (!stepFits(srcStep, src_.width) || !stepFits(dstStep, dst_.width)) return Status::BadStep;
    const std::size_t dw = std::size_t(dst_.width);
    // An axis of the same size keeps its samples: the kernel is 1 at 0.
    const bool sameWidth = src_.width == dst_.width, sameHeight = src_.height == dst_.height;
    const int32_t* xi = xs_.index.data();
    const float* xw = xs_.weight.data();
    // Skipping an unchanged axis also keeps a NaN in its place: 0 * NaN is NaN, so zero weights
    // would spread it to neighbours.
    for (int32_t y = 0; y < src_.height && !sameWidth; ++y) {
        // With equal heights every row is marked, because the taps of row y include y itself, so
        // writing directly to dst leaves no gaps.
        if (!rowUsed_[std::size_t(y)]) continue;
        const float* s = row(src, srcStep, y);
        float* w = sameHeight ? row(dst, dstStep, y) : work_.data() + std::size_t(y) * dw;
        for (std::size_t x = 0; x < dw; ++x) {
            const int32_t* i = xi + x * 4;
            const float* k = xw + x * 4;
            w[x] = k[0] * s[i[0]] + k[1] * s[i[1]] + k[2] * s[i[2]] + k[3] * s[i[3]];
        }
    }
    if (sameHeight) {
        if (sameWidth)
            for (int32_t y = 0; y < src_.height; ++y)
                std::memcpy(row(dst, dstStep, y), row(src, srcStep, y), dw * sizeof(float));
        return Status::Ok;
    }
    // The vertical pass reads the horizontal pass's rows, or the source's own
    // when the width stays.
    auto rowOf = [&](int32_t i) {
        // Rows of work_ skipped above hold nothing of this picture, but ys_.index names only
        // marked rows.
        return sameWidth ? row(src, srcStep, i) : work_.data() + std::size_t(i) * dw;
    };
    for (int32_t y = 0; y < dst_.height; ++y) {
        const int32_t* i = ys_.index.data() + std::size_t(y) * 4;
        const float* k = ys_.weight.data() + std::size_t(y) * 4;
        const float* r0 = rowOf(i[0]);
        const float* r1 = rowOf(i[1]);
        const float* r2 = rowOf(i[2]);
        const float* r3 = rowOf(i[3]);
        float* d = row(dst, dstStep, y);
        for (std::size_t x = 0; x < dw; ++x)
            d[x] = k[0] * r0[x] + k[1] * r1[x] + k[2] * r2[x] + k[3] * r3[x];
    }
    return Status::Ok;
}

const char* statusText(Status status) noexcept {
    // A value cast from outside the enum falls through to the last return.
    switch (status) {
    case Status::Ok:
        return "ok";
    case Status::NullPointer:
        return "null picture";
    case Status::BadSize:
        return "width or height below 1";
    case Status::BadStep:
        return "row step shorter than the row or not whole floats";
    case Status::BadInterpolation:
        return "unknown interpolation";
    case Status::NoMemory:
        return "out of memory";
    }
    return "unknown status";
}

} // namespace varnik::dsp
