/*
 * Stores sweeps as interleaved x, y pairs in a ring of vectors and turns that ring into a list of
 * traces to draw. A sweep first moves current_ on, then overwrites the y values of that slot; if
 * an afterglow style is set, the same slot goes on to the persistence picture. Changing the point
 * count or the trace count reshapes the ring and rewrites the x values. Colour, offset, style and
 * field size are kept here and also passed to the picture when there is one.
 */
#include "channel_trace.h"

#include "afterglow_image.h"

#include <algorithm>
#include <cmath>

namespace orvenna {

// Four doubles are two x, y pairs, which matches the initial points_ of 2 and traceCount_ of 1.
ChannelTrace::ChannelTrace()
    : traces_(1, std::vector<double>(4, 0.0)), glow_(std::make_unique<AfterglowImage>()) {}

ChannelTrace::ChannelTrace(const ChannelTrace& o)
    : traces_(o.traces_), points_(o.points_), glow_(o.glow_ ? o.glow_->clone() : nullptr),
      current_(o.current_), traceCount_(o.traceCount_), style_(o.style_), offset_(o.offset_),
      first_(o.first_), visible_(o.visible_), colour_(o.colour_), lineWidth_(o.lineWidth_), clip_(o.clip_),
      glowStyle_(o.glowStyle_) {}

// The copy is built first because cloning and vector copies can throw; after that come only swaps
// and plain assignments, so a failure leaves this object unchanged.
ChannelTrace& ChannelTrace::operator=(const ChannelTrace& o) {
    if (this != &o) {
        ChannelTrace copy(o);
        std::swap(traces_, copy.traces_);
        std::swap(glow_, copy.glow_);
        points_ = o.points_;
        current_ = o.current_;
        traceCount_ = o.traceCount_;
        style_ = o.style_;
        offset_ = o.offset_;
        first_ = o.first_;
        visible_ = o.visible_;
        colour_ = o.colour_;
        lineWidth_ = o.lineWidth_;
        clip_ = o.clip_;
        glowStyle_ = o.glowStyle_;
    }
    return *this;
}

ChannelTrace::~ChannelTrace() = default;

void ChannelTrace::writeX() {
    // Three points give a step of 0.5 and x values 0, 0.5, 1; a single point takes step 0 instead
    // of dividing by zero.
    const double step = points_ > 1 ? 1.0 / (points_ - 1) : 0.0;
    for (auto& t : traces_) {
        double x = 0;
        for (int32_t k = 0; k < points_; ++k) {
            t[2 * static_cast<std::size_t>(k)] = x;
            x += step;
        }
    }
}

void ChannelTrace::advance() {
    if (++current_ >= traceCount_) current_ = 0;
}

void ChannelTrace::PutPoints(const double* source) {
    // The ring moves before the checks, so a refused source makes the slot with the oldest sweep
    // the current one, its y values untouched.
    advance();
    if (!source || points_ <= 2) return;
    auto& t = traces_[static_cast<std::size_t>(current_)];
    for (int32_t k = 0; k < points_; ++k)
        t[2 * static_cast<std::size_t>(k) + 1] = source[k];
    if ((glowStyle_ == GLOW_ANALOG || glowStyle_ == GLOW_DIGITAL) && glow_) glow_->addTrace(t, points_);
}

int32_t ChannelTrace::PutPointsCyc(const double* source, int32_t count, int32_t start) {
    if (count < 1 || start < 0) return 0;
    advance();
    if (!source || points_ <= 2) return 1;
    auto& t = traces_[static_cast<std::size_t>(current_)];
    int32_t p = start;
    for (int32_t k = 0; k < points_; ++k) {
        // Wrapping before the read keeps p inside the buffer: count 4, start 3 and five points
        // read samples 3, 0, 1, 2, 3. A start at or beyond count begins at 0.
        if (p >= count) p = 0;
        t[2 * static_cast<std::size_t>(k) + 1] = source[p];
        ++p;
    }
    return 1;
}

void ChannelTrace::SetPointCount(int32_t n) {
    // The control keeps n within 2..100000; below 1 a trace could not exist.
    const int32_t points = std::max(n, 1);
    const std::size_t had = 2 * static_cast<std::size_t>(points_);
    std::size_t done = 0;
    try {
        for (; done < traces_.size(); ++done)
            traces_[done].resize(2 * static_cast<std::size_t>(points), 0.0);
    } catch (...) {
        // Shrinking back allocates nothing: the traces stay as they were.
        for (std::size_t i = 0; i < done; ++i)
            traces_[i].resize(had);
        throw;
    }
    // Set only once every trace has its new length, since writeX and the sweep loops index by
    // points_.
    points_ = points;
    writeX();
}

void ChannelTrace::SetTraceCount(int32_t m) {
    // An empty ring would leave the next sweep nowhere to go.
    m = std::max(m, 1);
    const auto size = static_cast<std::size_t>(m);
    // The new ring is made beside the old one, oldest first, so a failed
    // allocation leaves the old ring as it was.
    std::vector<std::vector<double>> ring;
    ring.reserve(size);
    const std::size_t have = traces_.size();
    // The slot after current_ is the oldest: with three traces and current_ 1 the order is 2, 0,
    // 1, and shrinking to two keeps 0, 1.
    const std::size_t oldest = have > 1 ? (static_cast<std::size_t>(current_) + 1) % have : 0;
    const std::size_t keep = std::min(size, have);
    for (std::size_t i = have - keep; i < have; ++i)
        ring.push_back(traces_[(oldest + i) % have]);
    // A growing ring is filled with copies of the newest trace, so the last slot holds the newest
    // sweep whichever way the size changed.
    while (ring.size() < size)
        ring.push_back(traces_[(oldest + have - 1) % have]);
    traces_.swap(ring);
    traceCount_ = m;
    current_ = m - 1;
    writeX();
    if (glow_) {
        glow_->setColor(glowColour());
        glow_->reset();
    }
}

void ChannelTrace::SetFirstVisible(int32_t i) {
    first_ = std::clamp(i, 0, std::max(points_ - 1, 0));
}

void ChannelTrace::SetVisibleCount(int32_t c) {
    visible_ = std::clamp(c, 0, points_);
}

void ChannelTrace::SetStyle(int32_t s) {
    if (s == DOTS || s == VECTS) style_ = s;
}

void ChannelTrace::SetOffset(double y) {
    offset_ = y;
    if (glow_) glow_->setOffset(y);
}

void ChannelTrace::SetColor(const Rgba& rgba) {
    colour_ = rgba;
    if (glow_) glow_->setColor(glowColour());
}

void ChannelTrace::SetGlowStyle(int32_t s) {
    glowStyle_ = s;
    if (glow_) {
        glow_->setDigital(s != GLOW_FINITE && s != GLOW_ANALOG);
        glow_->reset();
    }
}

void ChannelTrace::SetFieldRect(int32_t left, int32_t bottom, int32_t right, int32_t top) {
    clip_ = {left, bottom, right, top};
    if (glow_) glow_->resize(right - left, top - bottom);
}

void ChannelTrace::ResetGlow() {
    if (glow_) glow_->reset();
}

std::vector<TraceDraw> ChannelTrace::drawPlan() const {
    std::vector<TraceDraw> plan;
    const int32_t k = traceCount_;
    if (k <= 0) return plan;
    plan.reserve(static_cast<std::size_t>(k));
    const float kf = static_cast<float>(k);
    const double spread = static_cast<double>(kf / 10) * 2.5;
    int32_t count = 0;
    // Cuts the run at the last point: 100 points, first 90 and 20 visible give 10. A first_ left
    // beyond a reduced point count gives 0.
    if (first_ < points_) count = first_ + visible_ < points_ ? visible_ : points_ - first_;
    int32_t j = current_ + 1 == k ? 0 : current_ + 1;
    for (int32_t i = 0; i < k; ++i) {
        // The exponent is the age over k / 4: with ten traces the spread is 2.5, the newest gets 1
        // and the oldest e^-3.6, about 0.027.
        const float alpha = static_cast<float>(std::exp(-(k - 1 - i) / spread));
        plan.push_back({j, alpha, first_, count});
        if (++j == k) j = 0;
    }
    return plan;
}

} // namespace orvenna
