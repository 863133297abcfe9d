/*
 * Builds the afterglow picture of a trace on a fixed-size field and scales it to the screen.
 * AddTrace draws a sweep in one of two modes. The analog mode keeps every hit pixel until Reset,
 * while the digital mode counts hits per pixel over a ring of slots and colours each count from a
 * palette. Buffers come into being in SetScreenSize, and before that a trace leaves no picture. In
 * digital mode sum_ must equal the total of all slots, and screenCurrent_ tells whether screen_
 * already shows colours_.
 */
#include "afterglow_image.h"

#include "varnik/dsp/image.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace orvenna {

namespace {
constexpr std::size_t kPixels = static_cast<std::size_t>(AfterglowImage::kWidth) * AfterglowImage::kHeight;

// Truncation toward zero that saturates: a sample far off the field must
// not overflow the pixel coordinate.
int32_t toPixel(double v) {
    // The negated test also catches NaN, which becomes -1 and so lies outside the field.
    // Truncation sends -0.5 to 0, so values just below zero still land on the first pixel.
    if (!(v > -1e9)) return std::isnan(v) ? -1 : -1000000000;
    if (v > 1e9) return 1000000000;
    return static_cast<int32_t>(v);
}

bool isZero(const Rgba& c) {
    return c[0] == 0 && c[1] == 0 && c[2] == 0 && c[3] == 0;
}

// byte / 255 as the unpacking computes it, once for every byte.
struct ByteFractions {
    // The analog resample reads single, the digital paths read viaDouble.
    std::array<float, 256> single{}, viaDouble{};
    ByteFractions() {
        for (int i = 0; i < 256; ++i) {
            single[i] = i / 255.0f;
            viaDouble[i] = static_cast<float>(i / 255.0);
        }
    }
};
const ByteFractions kFractions;
} // namespace

// The ramp has five parts, chosen by the whole part of t. With n = 100 and i = 25, t is 1.25: blue
// is 255, green is sqrt(0.25) * 255.9 cut to 127, and the packed entry is 0xFF7F00, red being the
// low byte.
void GlowPalette::build(int32_t n) {
    count = n;
    entries.assign(static_cast<std::size_t>(n), 0);
    for (int32_t i = 0; i < n; ++i) {
        const float a = static_cast<float>(i) / static_cast<float>(n);
        const float t = 5 * a;
        uint32_t r = 0, g = 0, b = 0;
        switch (static_cast<int>(t)) {
        case 0:
            b = static_cast<uint32_t>(std::sqrt(t) * 255.9);
            break;
        case 1:
            b = 255, g = static_cast<uint32_t>(std::sqrt(t - 1) * 255.9);
            break;
        case 2:
            g = 255, b = static_cast<uint32_t>(std::sqrt(3 - t) * 255.9);
            break;
        case 3:
            g = 255, r = static_cast<uint32_t>(std::sqrt(t - 3) * 255.9);
            break;
        default:
            // The lower limit of 0 keeps rounding in t from sending a negative number to the
            // square root.
            r = 255, g = static_cast<uint32_t>(std::sqrt(std::max(0.0f, 5 - t)) * 255.9);
            break;
        }
        entries[static_cast<std::size_t>(i)] = (r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16);
    }
}

// The field buffers are made once and keep their contents across size changes. Only the screen is
// blanked, and it stays blank until the next trace.
void AfterglowImage::SetScreenSize(int32_t w, int32_t h) {
    w_ = std::max(w, 0);
    h_ = std::max(h, 0);
    if (accumulation_.empty()) {
        accumulation_.assign(kPixels, Rgba{0, 0, 0, 0});
        working_.assign(kPixels, 0);
        colours_.assign(kPixels, 0);
        packedSource_.assign(kPixels, 0.0f);
        history_.assign(kPixels * kSlots, 0);
        sum_.assign(kPixels, 0);
    }
    const std::size_t n = static_cast<std::size_t>(w_) * static_cast<std::size_t>(h_);
    screen_.assign(n, Rgba{0, 0, 0, 0});
    packedTarget_.assign(n, 0.0f);
    screenCurrent_ = false;
    // Screen pixel d of an axis of `dst` takes source (2d + 1) * src / (2 * dst),
    // as the nearest resize does; that is monotonic, so each source pixel
    // covers one run of screen pixels (none when shrunk past it).
    auto runs = [](int32_t src, int32_t dst, std::vector<int32_t>& start) {
        // Source pixel k covers the screen run start[k] up to but not including start[k + 1]. With
        // src 4 and dst 2, the starts are 0, 0, 1, 1, 2: sources 0 and 2 get empty runs, source 1
        // fills screen pixel 0 and source 3 fills pixel 1. Entries never reached keep dst, which
        // makes their runs empty.
        start.assign(static_cast<std::size_t>(src) + 1, dst);
        int32_t k = 0;
        for (int32_t d = 0; d < dst; ++d) {
            const int64_t i = std::min<int64_t>((2 * int64_t(d) + 1) * src / (2 * int64_t(dst)), src - 1);
            for (; k <= i; ++k)
                start[static_cast<std::size_t>(k)] = d;
        }
    };
    runs(kWidth, w_, cols_);
    runs(kHeight, h_, rows_);
}

// The slot's counts leave sum_ before they are zeroed; the other way round, sum_ would keep hits
// that no slot holds.
void AfterglowImage::clearSlot(int32_t s) {
    uint8_t* slot = history_.data() + static_cast<std::size_t>(s) * kPixels;
    for (std::size_t j = 0; j < kPixels; ++j)
        sum_[j] = static_cast<uint16_t>(sum_[j] - slot[j]);
    std::memset(slot, 0, kPixels);
}

// Clears only the buffers of the current mode. In digital mode screen_ keeps the old picture and
// still matches colours_, so the next trace repaints just the differences.
void AfterglowImage::Reset() {
    if (digital_) {
        if (!history_.empty()) {
            std::fill(history_.begin(), history_.end(), uint8_t{0});
            std::fill(sum_.begin(), sum_.end(), uint16_t{0});
        }
        slot_ = 0;
    } else {
        std::fill(accumulation_.begin(), accumulation_.end(), Rgba{0, 0, 0, 0});
        std::fill(screen_.begin(), screen_.end(), Rgba{0, 0, 0, 0});
        screenCurrent_ = false;
    }
}

template <class Plot>
void AfterglowImage::rasterise(const std::vector<double>& xy, int32_t n, Plot plot) const {
    auto inside = [](int32_t x, int32_t y) { return x >= 0 && x < kWidth && y >= 0 && y < kHeight; };
    auto pixelOf = [&](int32_t k) {
        return std::pair<int32_t, int32_t>(
            toPixel(kWidth * xy[2 * static_cast<std::size_t>(k)]),
            toPixel(kHeight * (xy[2 * static_cast<std::size_t>(k) + 1] + offset_)));
    };
    // Lists shorter than the stated number of points draw nothing, which keeps pixelOf within the
    // vector.
    if (n < 1 || xy.size() < 2 * static_cast<std::size_t>(n)) return;
    auto [px, py] = pixelOf(0);
    for (int32_t k = 1; k < n; ++k) {
        auto [x1, y1] = pixelOf(k);
        if (inside(x1, y1)) plot(x1, y1);
        const int32_t x0 = px, y0 = py;
        px = x1, py = y1;
        const int64_t dx = int64_t(x1) - x0, dy = int64_t(y1) - y0;
        // Neighbouring pixels already touch, so there is no gap to fill.
        if (std::llabs(dx) < 2 && std::llabs(dy) < 2) continue;
        if (x0 == 0 && x1 == 0) continue;
        if (std::llabs(dx) > std::llabs(dy)) {
            const double s = static_cast<double>(dy) / static_cast<double>(dx);
            // Clamping both ends to the field keeps the loop short even when toPixel has saturated
            // a far point to a billion.
            for (int32_t x = std::max(x0, 0); x < x1 && x < kWidth; ++x) {
                const int32_t y = toPixel((x - x0) * s + y0);
                if (y >= 0 && y < kHeight) plot(x, y);
            }
        } else {
            // Here dy is at least 2 in size, so the division is defined.
            const double s = static_cast<double>(dx) / static_cast<double>(dy);
            // The walk goes toward larger y, so xs is the x at the smaller end. From (2, 8) to (5,
            // 2) the slope is -0.5 and xs is 5; row 4 then gives x = 4.
            const int32_t from = y0 < y1 ? y0 : y1, to = y0 < y1 ? y1 : y0, xs = y0 < y1 ? x0 : x1;
            for (int32_t y = std::max(from, 0); y < to && y < kHeight; ++y) {
                const int32_t x = toPixel((y - from) * s + xs);
                if (x >= 0 && x < kWidth) plot(x, y);
            }
        }
    }
}

void AfterglowImage::AddTrace(const std::vector<double>& xy, int32_t points) {
    if (!paletteBuilt_) {
        palette_.build(levels_);
        paletteBuilt_ = true;
    }
    if (!digital_) {
        if (accumulation_.empty()) return;
        rasterise(xy, points, [&](int32_t x, int32_t y) {
            // Later sweeps overwrite but nothing fades, so a hit stays until Reset.
            accumulation_[static_cast<std::size_t>(y) * kWidth + x] = colour_;
        });
        analogResample();
        return;
    }
    if (working_.empty()) return;
    std::fill(working_.begin(), working_.end(), uint8_t{0});
    // A pixel counts as hit when the raster left it other than (0, 0, 0, 0).
    if (!isZero(colour_))
        rasterise(xy, points,
                  [&](int32_t x, int32_t y) { working_[static_cast<std::size_t>(y) * kWidth + x] = 1; });
    uint8_t* slot = history_.data() + static_cast<std::size_t>(slot_) * kPixels;
    // Each sweep adds at most 1 to a pixel however often the line crosses it, so a slot holds at
    // most kSweepsPerSlot.
    for (std::size_t j = 0; j < kPixels; ++j) { // working_ holds 0 or 1: no branch, vectorised
        slot[j] = static_cast<uint8_t>(slot[j] + working_[j]);
        sum_[j] = static_cast<uint16_t>(sum_[j] + working_[j]);
    }
    // A full slot is kept and the oldest one is emptied for reuse, which is how old sweeps drop
    // out of the picture.
    if (++inSlot_ == kSweepsPerSlot) {
        inSlot_ = 0;
        slot_ = (slot_ + 1) % kSlots;
        clearSlot(slot_);
    }
    // The colour depends on the pixel's count only: one row per possible count.
    const double denominator = 1485.0 + inSlot_;
    // Sized for the highest count possible, every sweep of every slot, so sum_ can index it
    // unchecked.
    std::array<uint32_t, kSlots * kSweepsPerSlot + 1> byCount;
    for (std::size_t c = 0; c < byCount.size(); ++c) {
        // With inSlot_ at 0, a count of 148 gives 148 / 1485 / 0.2 = 0.498 and palette entry 24.
        // Counts from a fifth of the denominator upward all use entry 49, so the palette needs at
        // least 50 entries.
        double v = std::min(static_cast<double>(c) / denominator, 1.0) / 0.2;
        if (v >= 1.0) v = 0.99;
        byCount[c] = v > 0 ? palette_.entries[static_cast<std::size_t>(50 * v)] : 0;
    }
    // The shortcut reproduces the built-in nearest resize only; any other resize function has to
    // go through the packed buffers.
    if (resize_ == &dspResize) {
        digitalUpdate(byCount);
        return;
    }
    for (std::size_t j = 0; j < kPixels; ++j)
        colours_[j] = byCount[sum_[j]];
    digitalResample();
}

namespace {
// The screen pixel of a palette colour, unpacked as the resample does.
Rgba unpacked(uint32_t v) {
    const float r = kFractions.viaDouble[v & 0xFF], g = kFractions.viaDouble[(v >> 8) & 0xFF],
                b = kFractions.viaDouble[(v >> 16) & 0xFF];
    return (r + g + b != 0) ? Rgba{r, g, b, 1.0f} : Rgba{0, 0, 0, 0};
}
} // namespace

void AfterglowImage::paintSource(std::size_t j, uint32_t colour) {
    const std::size_t x = j % kWidth, y = j / kWidth;
    const int32_t x0 = cols_[x], x1 = cols_[x + 1];
    // A source pixel with no column of its own on a smaller screen has nothing to paint.
    if (x0 == x1) return;
    const Rgba p = unpacked(colour);
    for (int32_t row = rows_[y]; row < rows_[y + 1]; ++row) {
        Rgba* line = screen_.data() + static_cast<std::size_t>(row) * w_;
        std::fill(line + x0, line + x1, p);
    }
}

// The digital picture through the built-in nearest resize, without the
// packing round trip: the whole screen when it does not show colours_ yet,
// else only the pixels whose colour changed.
void AfterglowImage::digitalUpdate(const std::array<uint32_t, kSlots * kSweepsPerSlot + 1>& byCount) {
    // An empty screen still gets its colours_ updated, but screenCurrent_ stays false.
    if (screen_.empty()) {
        for (std::size_t j = 0; j < kPixels; ++j)
            colours_[j] = byCount[sum_[j]];
        return;
    }
    if (screenCurrent_) {
        for (std::size_t j = 0; j < kPixels; ++j) {
            const uint32_t c = byCount[sum_[j]];
            if (c != colours_[j]) {
                colours_[j] = c;
                paintSource(j, c);
            }
        }
        return;
    }
    for (std::size_t j = 0; j < kPixels; ++j)
        colours_[j] = byCount[sum_[j]];
    for (int32_t y = 0; y < kHeight; ++y) {
        const int32_t r0 = rows_[static_cast<std::size_t>(y)], r1 = rows_[static_cast<std::size_t>(y) + 1];
        if (r0 == r1) continue;
        // Only the first screen row of each run is composed; the rows below it are copies.
        Rgba* first = screen_.data() + static_cast<std::size_t>(r0) * w_;
        const uint32_t* source = colours_.data() + static_cast<std::size_t>(y) * kWidth;
        for (int32_t x = 0; x < kWidth; ++x) {
            const Rgba p = unpacked(source[x]);
            std::fill(first + cols_[static_cast<std::size_t>(x)],
                      first + cols_[static_cast<std::size_t>(x) + 1], p);
        }
        for (int32_t row = r0 + 1; row < r1; ++row)
            std::copy(first, first + w_, screen_.data() + static_cast<std::size_t>(row) * w_);
    }
    screenCurrent_ = true;
}

// Adds the slots up directly, giving the value that sum_ must hold for this pixel.
uint32_t AfterglowImage::plainSum(std::size_t pixel) const {
    uint32_t s = 0;
    for (int32_t k = 0; k < kSlots; ++k)
        s += history_[static_cast<std::size_t>(k) * kPixels + pixel];
    return s;
}

bool dspResize(const float* src, int32_t srcW, int32_t srcH, float* dst, int32_t dstW, int32_t dstH,
               ResizeKind kind) {
    using namespace varnik::dsp;
    const Interpolation how = kind == ResizeKind::Linear ? Interpolation::Linear : Interpolation::Nearest;
    return resize(src, {srcW, srcH}, static_cast<std::size_t>(srcW) * sizeof(float), dst, {dstW, dstH},
                  static_cast<std::size_t>(dstW) * sizeof(float), how) == Status::Ok;
}

bool AfterglowImage::runResize(ResizeKind kind) {
    // Equal sizes need no resize function at all; otherwise a null one counts as failure.
    if (w_ == kWidth && h_ == kHeight) {
        std::copy(packedSource_.begin(), packedSource_.end(), packedTarget_.begin());
        return true;
    }
    return resize_ && resize_(packedSource_.data(), kWidth, kHeight, packedTarget_.data(), w_, h_, kind);
}

void AfterglowImage::analogResample() {
    screenCurrent_ = false;
    for (std::size_t j = 0; j < kPixels; ++j) {
        const Rgba& c = accumulation_[j];
        // The three channels take 24 bits, which a float holds exactly, so packing loses nothing
        // before the resize.
        const uint32_t v = ((static_cast<uint32_t>(c[2] * 255.0f) & 0xFF) << 16) |
                           ((static_cast<uint32_t>(c[1] * 255.0f) & 0xFF) << 8) |
                           (static_cast<uint32_t>(c[0] * 255.0f) & 0xFF);
        packedSource_[j] = static_cast<float>(v);
    }
    // Linear blending of packed numbers gives no true colours, but below only zero or not zero is
    // used. Every pixel that is not zero is painted in the present colour_, including those from
    // earlier traces.
    const ResizeKind kind = (w_ < kWidth || h_ < kHeight) ? ResizeKind::Linear : ResizeKind::Nearest;
    if (!runResize(kind)) {
        // A failed resample shows no afterglow rather than an undefined picture.
        std::fill(screen_.begin(), screen_.end(), Rgba{0, 0, 0, 0});
        return;
    }
    for (std::size_t j = 0; j < screen_.size(); ++j) {
        const uint32_t v = static_cast<uint32_t>(packedTarget_[j]);
        const float r = kFractions.single[v & 0xFF], g = kFractions.single[(v >> 8) & 0xFF],
                    b = kFractions.single[(v >> 16) & 0xFF];
        if (r + g + b != 0)
            screen_[j] = colour_;
        else
            screen_[j] = Rgba{r, g, b, 0.0f};
    }
}

void AfterglowImage::digitalResample() {
    // The picture now comes from another path, so a later digitalUpdate must repaint the whole
    // screen.
    screenCurrent_ = false;
    for (std::size_t j = 0; j < kPixels; ++j)
        packedSource_[j] = static_cast<float>(colours_[j]);
    // Nearest keeps each packed colour whole; blending would carry bits from one channel into
    // another.
    if (!runResize(ResizeKind::Nearest)) {
        std::fill(screen_.begin(), screen_.end(), Rgba{0, 0, 0, 0});
        return;
    }
    for (std::size_t j = 0; j < screen_.size(); ++j) {
        const uint32_t v = static_cast<uint32_t>(packedTarget_[j]);
        const float r = kFractions.viaDouble[v & 0xFF], g = kFractions.viaDouble[(v >> 8) & 0xFF],
                    b = kFractions.viaDouble[(v >> 16) & 0xFF];
        screen_[j] = (r + g + b != 0) ? Rgba{r, g, b, 1.0f} : Rgba{0, 0, 0, 0};
    }
}

} // namespace orvenna
