// What the XY plotter holds apart from its window: the point count, the
// points taken from the host and the points drawn, the cursor, the
// read-out formats, the titles and the look (line width, point size, font,
// margin, the grid, axes and legend switches), and the layout that maps
// values to pixels.
//
// Points are copied when they are taken, so the host's arrays stay the
// host's; they are drawn only once the host says so (member 55), so a host
// may change its arrays between the two calls without the picture changing.
#pragma once

#include "readout_format.h"

#include <cstdint>
#include <string>
#include <vector>

namespace varnik::sim {

struct PlotRect {
    int left = 0, top = 0, right = 0, bottom = 0;
};

class PlotModel {
public:
    // A point count above this is refused, so a host cannot make the
    // plotter copy or allocate without bound.
    static constexpr int32_t kMaxPoints = 10'000'000;

    int32_t pointCount() const { return pointCount_; }
    // False (and the old count kept) above kMaxPoints; 0 and below are kept
    // and make the next take a refusal.
    bool setPointCount(int32_t n);

    // Copies pointCount() values of each array: the number taken, or -1
    // (nothing taken) for a null array or a count of 0 or less.
    int32_t take(const float* x, const float* y);
    // The points taken become the points drawn: their number.
    int32_t publish();
    const std::vector<float>& xs() const { return drawnX_; }
    const std::vector<float>& ys() const { return drawnY_; }

    // The cursor's point: -1 without points drawn.
    int32_t cursor() const { return drawnX_.empty() ? -1 : cursor_; }
    // Moves it to a drawn point: the position, or -1 (unchanged) outside them.
    int32_t setCursor(int32_t pos);
    float cursorX() const;
    float cursorY() const;

    ReadoutFormat xFormat, yFormat;
    std::string readout() const; // the cursor's X and Y in their formats

    // Texts are held as UTF-8.
    std::string xTitle, yTitle;
    std::string face = "VARNIK";
    int32_t lineWidth = 1;   // pixels (20); 0 draws the line one pixel wide
    int32_t pointSize = 0;   // diameter of each point's dot in pixels (21); 0 draws none
    int32_t fontSize = 10;   // points (23)
    int32_t margin = 0;      // pixels kept free around everything (44)
    bool showGrid = false;   // 32
    bool showAxes = true;    // 33
    bool showLegend = false; // 34

    // Font height in pixels at 96 per inch.
    int fontPixels() const { return (fontSize * 96 + 36) / 72; }
    // The plot area of a window w x h: f = fontPixels(), m = margin;
    // left m + 4f + 6, top m + 2f + 8, right w - m - f, bottom h - m - 2f - 12.
    PlotRect plotRect(int w, int h) const;
    // The extent of the drawn finite values; an empty or flat extent is widened by 1.
    void extent(double& xmin, double& xmax, double& ymin, double& ymax) const;

private:
    int32_t pointCount_ = 0;
    std::vector<float> takenX_, takenY_, drawnX_, drawnY_;
    int32_t cursor_ = 0;
};

} // namespace varnik::sim
