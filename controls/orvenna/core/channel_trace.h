// The samples of one channel of the oscilloscope screen: a ring of traces of
// equal length; the newest takes each sweep the host pushes and the older
// ones fade as a finite afterglow. x values are fixed by the point count
// (0 to 1 by repeated addition of 1 / (n - 1)); only y values change. A sweep
// is copied into the preallocated trace and the ring advances by an index,
// so no sweep allocates.
//
// The channel's persistence picture (analog or digital afterglow) listens
// through GlowTarget; the trace tells it what the picture needs.
#pragma once

#include "colour.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace orvenna {

// What the persistence picture of a channel hears from its trace.
class GlowTarget {
public:
    virtual ~GlowTarget() = default;
    virtual std::unique_ptr<GlowTarget> clone() const = 0;
    virtual void addTrace(const std::vector<double>& xy, int32_t points) = 0;
    virtual void setColor(const Rgba& rgba) = 0;
    virtual void setOffset(double y) = 0;
    virtual void setDigital(bool digital) = 0;
    virtual void resize(int32_t width, int32_t height) = 0;
    virtual void reset() = 0;
};

enum GraphStyle : int32_t { DOTS = 0, VECTS = 1 };
enum AfterGlowStyle : int32_t { GLOW_FINITE = 0, GLOW_ANALOG = 1, GLOW_DIGITAL = 2 };

struct ClipRect {
    int32_t left = 0, bottom = 0, right = 0, top = 0;
};

// One trace to draw: which ring slot, its alpha, and the points from `first`.
struct TraceDraw {
    int32_t trace;
    float alpha;
    int32_t first;
    int32_t count;
};

class ChannelTrace {
public:
    ChannelTrace();
    ChannelTrace(const ChannelTrace& other);
    ChannelTrace& operator=(const ChannelTrace& other);
    ~ChannelTrace();

    void setGlowTarget(std::unique_ptr<GlowTarget> glow) { glow_ = std::move(glow); }

    // Takes the next sweep of `pointCount()` values. A null source, or two
    // points or fewer, still advances the ring.
    void PutPoints(const double* source);
    // Takes the next sweep from a cyclic buffer of `count` samples, starting
    // at `start` and running on around its end. A count below 1 or a
    // negative start is refused (0) and leaves the ring as it was.
    int32_t PutPointsCyc(const double* source, int32_t count, int32_t start);

    void SetPointCount(int32_t n);
    void SetTraceCount(int32_t m);
    void SetFirstVisible(int32_t i);
    void SetVisibleCount(int32_t c);
    void SetStyle(int32_t s);
    void SetOffset(double y);
    void SetColor(const Rgba& rgba);
    void SetGlowStyle(int32_t s);
    void SetFieldRect(int32_t left, int32_t bottom, int32_t right, int32_t top);
    void ResetGlow();

    // The traces in drawing order, oldest first, newest last with alpha 1.
    std::vector<TraceDraw> drawPlan() const;

    int32_t pointCount() const { return points_; }
    int32_t traceCount() const { return traceCount_; }
    int32_t current() const { return current_; }
    int32_t style() const { return style_; }
    int32_t glowStyle() const { return glowStyle_; }
    int32_t first() const { return first_; }
    int32_t visibleCount() const { return visible_; }
    double offset() const { return offset_; }
    const Rgba& color() const { return colour_; }
    float lineWidth() const { return lineWidth_; }
    const ClipRect& clip() const { return clip_; }
    const std::vector<std::vector<double>>& traces() const { return traces_; }
    const GlowTarget* glowTarget() const { return glow_.get(); }

    // The alpha the persistence picture draws with: e^-0.4.
    static constexpr float kGlowAlpha = 0.67032f;

private:
    void writeX();
    void advance();
    Rgba glowColour() const { return {colour_[0], colour_[1], colour_[2], kGlowAlpha}; }

    std::vector<std::vector<double>> traces_;
    int32_t points_ = 2;
    std::unique_ptr<GlowTarget> glow_;
    int32_t current_ = 0;
    int32_t traceCount_ = 1;
    int32_t style_ = VECTS;
    double offset_ = 0;
    int32_t first_ = 0;
    int32_t visible_ = 2;
    Rgba colour_{0, 0, 0, 0};
    float lineWidth_ = 1.0f;
    ClipRect clip_;
    int32_t glowStyle_ = GLOW_FINITE;
};

} // namespace orvenna
