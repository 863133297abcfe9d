/*
 * Holds the plotted points in two stages and derives the cursor read-out, plot area and value
 * range from them. The host sets a count, take copies that many points aside, and publish makes
 * them the drawn set that everything else reads.
 */
#include "plot_model.h"

#include <algorithm>
#include <cmath>

namespace varnik::sim {

bool PlotModel::setPointCount(int32_t n) {
    if (n > kMaxPoints) return false;
    pointCount_ = n;
    return true;
}

// Both arrays must hold at least pointCount_ values. A refusal leaves the earlier points in place.
int32_t PlotModel::take(const float* x, const float* y) {
    if (!x || !y || pointCount_ <= 0) return -1;
    const auto n = static_cast<std::size_t>(pointCount_);
    takenX_.assign(x, x + n);
    takenY_.assign(y, y + n);
    return pointCount_;
}

int32_t PlotModel::publish() {
    drawnX_ = takenX_;
    drawnY_ = takenY_;
    // The cursor keeps its index if the new set still has it; at 4, a set of 3 points sends it to
    // 0.
    if (cursor_ >= static_cast<int32_t>(drawnX_.size())) cursor_ = 0;
    return static_cast<int32_t>(drawnX_.size());
}

int32_t PlotModel::setCursor(int32_t pos) {
    if (pos < 0 || pos >= static_cast<int32_t>(drawnX_.size())) return -1;
    cursor_ = pos;
    return pos;
}

float PlotModel::cursorX() const {
    return drawnX_.empty() ? 0.0f : drawnX_[static_cast<std::size_t>(cursor_)];
}

float PlotModel::cursorY() const {
    return drawnY_.empty() ? 0.0f : drawnY_[static_cast<std::size_t>(cursor_)];
}

std::string PlotModel::readout() const {
    if (drawnX_.empty()) return {};
    return xFormat.apply(cursorX()) + "   " + yFormat.apply(cursorY());
}

PlotRect PlotModel::plotRect(int w, int h) const {
    // With font size 10, f is 13; margin 0 and a 400 x 300 window then give 58, 34, 387, 262.
    const int f = fontPixels(), m = margin;
    return PlotRect{m + 4 * f + 6, m + 2 * f + 8, w - m - f, h - m - 2 * f - 12};
}

void PlotModel::extent(double& xmin, double& xmax, double& ymin, double& ymax) const {
    xmin = ymin = INFINITY;
    xmax = ymax = -INFINITY;
    for (std::size_t i = 0; i < drawnX_.size(); ++i) {
        // One non-finite coordinate drops the whole point from both ranges.
        if (!std::isfinite(drawnX_[i]) || !std::isfinite(drawnY_[i])) continue;
        xmin = std::min<double>(xmin, drawnX_[i]);
        xmax = std::max<double>(xmax, drawnX_[i]);
        ymin = std::min<double>(ymin, drawnY_[i]);
        ymax = std::max<double>(ymax, drawnY_[i]);
    }
    const auto widen = [](double& lo, double& hi) {
        // Without finite points lo is still +infinity and hi -infinity, so the test fails and the
        // range becomes 0 to 1. A flat range at 3 becomes 2.5 to 3.5.
        if (!(lo <= hi)) {
            lo = 0;
            hi = 1;
        } else if (lo == hi) {
            lo -= 0.5;
            hi += 0.5;
        }
    };
    widen(xmin, xmax);
    widen(ymin, ymax);
}

} // namespace varnik::sim
