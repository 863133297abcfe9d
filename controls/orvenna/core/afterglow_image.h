// The persistence picture of one channel of the oscilloscope screen. In the
// analog style every sweep is rasterised in the channel colour into an image
// that keeps everything since the last reset; in the digital style each sweep
// is rasterised alone, the picture counts per pixel how many of the last 1485
// to 1500 sweeps hit it, and colours the pixel by that frequency through a
// 50-step palette from blue through cyan, green and yellow to orange. The
// picture is kept at 400 x 300 pixels, rows from the bottom, and resampled to
// the measuring field on screen.
//
// The history keeps a running sum per pixel, updated when a sweep adds and
// when a slot is cleared, so a sweep costs one pass over the pixels and not
// one hundred; the intensities are those of the plain sum. With the built-in
// nearest resize the digital picture at field size is kept up to date pixel
// by pixel: a sweep rewrites only the screen pixels whose colour changed,
// which gives the same picture as resampling the whole of it.
#pragma once

#include "channel_trace.h"

#include <array>
#include <cstdint>
#include <vector>

namespace orvenna {

enum class ResizeKind { Nearest, Linear };

// Resamples a one-channel float picture (rows of `srcW` floats) to dstW x
// dstH with the pixel-centre rule and a replicated border; false on failure.
using ResizeFn = bool (*)(const float* src, int32_t srcW, int32_t srcH, float* dst, int32_t dstW,
                          int32_t dstH, ResizeKind kind);

// The picture resize of the signal-processing layer; false unless its status is Ok.
bool dspResize(const float* src, int32_t srcW, int32_t srcH, float* dst, int32_t dstW, int32_t dstH,
               ResizeKind kind);

struct GlowPalette {
    int32_t count = 0;
    std::vector<uint32_t> entries; // red in bits 0-7, green 8-15, blue 16-23
    void build(int32_t n);
};

class AfterglowImage final : public GlowTarget {
public:
    static constexpr int32_t kWidth = 400, kHeight = 300;
    static constexpr int32_t kSlots = 100, kSweepsPerSlot = 15;

    AfterglowImage() = default;
    std::unique_ptr<GlowTarget> clone() const override { return std::make_unique<AfterglowImage>(*this); }

    // GlowTarget: what the channel's trace tells the picture.
    void addTrace(const std::vector<double>& xy, int32_t points) override { AddTrace(xy, points); }
    void setColor(const Rgba& rgba) override { colour_ = rgba; }
    void setOffset(double y) override { offset_ = y; }
    void setDigital(bool d) override { digital_ = d ? 1 : 0; }
    void resize(int32_t w, int32_t h) override { SetScreenSize(w, h); }
    void reset() override { Reset(); }

    void SetScreenSize(int32_t w, int32_t h);
    void Reset();
    void AddTrace(const std::vector<double>& xy, int32_t points);
    // Another resize (tests put a failing one here); null refuses every resample.
    void setResize(ResizeFn fn) {
        resize_ = fn;
        screenCurrent_ = false;
    }

    // What drawing and tests read.
    bool hasScreen() const { return !screen_.empty(); }
    int32_t screenWidth() const { return w_; }
    int32_t screenHeight() const { return h_; }
    const std::vector<Rgba>& screen() const { return screen_; }
    const Rgba& screenPixel(int32_t x, int32_t y) const {
        return screen_[static_cast<std::size_t>(y) * w_ + x];
    }
    uint32_t pixelColour(int32_t x, int32_t y) const {
        return colours_[static_cast<std::size_t>(y) * kWidth + x];
    }
    const GlowPalette& palette() const { return palette_; }
    bool isDigital() const { return digital_ != 0; }
    // The sum over the slots, counted the long way (to check the running sum).
    uint32_t plainSum(std::size_t pixel) const;
    uint32_t runningSum(std::size_t pixel) const { return sum_[pixel]; }
    int32_t currentSlot() const { return slot_; }
    int32_t sweepsInSlot() const { return inSlot_; }

private:
    template <class Plot> void rasterise(const std::vector<double>& xy, int32_t points, Plot plot) const;
    void analogResample();
    void digitalResample();
    void digitalUpdate(const std::array<uint32_t, kSlots * kSweepsPerSlot + 1>& byCount);
    void paintSource(std::size_t j, uint32_t colour);
    void clearSlot(int32_t s);
    bool runResize(ResizeKind kind);

    std::vector<Rgba> accumulation_; // kWidth x kHeight
    std::vector<Rgba> screen_;       // w_ x h_
    std::vector<uint8_t> working_;   // the current sweep's hits
    GlowPalette palette_;
    std::vector<uint8_t> history_; // kSlots slots of kWidth x kHeight bytes
    std::vector<uint16_t> sum_;    // per pixel, at most 1500
    int32_t slot_ = 0, inSlot_ = 0;
    std::vector<uint32_t> colours_;
    // The nearest-neighbour map to the field: the screen columns [cols_[x],
    // cols_[x + 1]) show source column x, the rows likewise.
    std::vector<int32_t> cols_, rows_;
    bool screenCurrent_ = false; // the screen shows colours_ through that map
    std::vector<float> packedSource_, packedTarget_;
    int32_t w_ = kWidth, h_ = kHeight;
    Rgba colour_{0, 0, 0, 0};
    int32_t digital_ = 0;
    double offset_ = 0;
    int32_t levels_ = 50;
    bool paletteBuilt_ = false;
    ResizeFn resize_ = &dspResize;
};

} // namespace orvenna
