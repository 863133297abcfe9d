// The image pipeline of a paint: the layout, the X and time windows, which
// points and rows are visible and on which pixel columns and rows they fall,
// the two cubic resizes onto that grid, the colour mapping through the
// palette and the cells drawn with OpenGL. The steps before the drawing work
// on the model's buffers alone, so they run without a context too.
#include "cindral.h"

#include "holmar/holmar.h"
#include "report/Report.h"
#include "varnik/ui/glwindow.h"

#include <wx/glcanvas.h>

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

using cindral::kDrawColumns;

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// v + 0.5 truncated towards zero, saturated to 32 bits (NaN gives 0).
int32_t roundHalf(double v) {
    const double r = std::trunc(v + 0.5);
    // NaN is the one value unequal to itself, and casting it to an integer would be undefined.
    // Because the truncation goes towards zero, negatives lean upwards: -1.6 + 0.5 = -1.1 gives
    // -1, while 1.6 gives 2.
    if (!(r == r)) return 0;
    return static_cast<int32_t>(std::clamp(r, -2147483648.0, 2147483647.0));
}

// k stops at 9997, so the closing boundaries k + 1 and k + 2 end at index 9999. The row limit does
// the same with 1497 and 1499.
constexpr int32_t kColumnBoundsRoom = 10000 - 3; // two closing boundaries follow the last
constexpr int32_t kRowBoundsRoom = 1500 - 3;

} // namespace

namespace cindral {

// The result has red in the lowest byte, then green and blue, which is the order DrawBitmap
// unpacks. In colour, t runs from black through blue, cyan, green and yellow to red. For t = 0.5,
// s is 2.5 and the third band gives (0, 255, 180).
uint32_t PaletteColor(double t, bool black) {
    auto pack = [](int r, int g, int b) { return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16; };
    if (black) {
        // The grey scale is inverted: t = 0 is white, t = 1 is black, and 0.25 gives int(191.25) =
        // 191.
        const int grey = std::clamp(int((1 - t) * 255), 0, 255);
        return pack(grey, grey, grey);
    }
    const double s = 5 * t;
    // The square root makes a channel rise fast near the start of its band: u = 0.25 already gives
    // 127. The lower bound keeps a negative t away from the root, so it comes out black.
    auto c = [](double u) { return std::clamp(int(255 * std::sqrt(std::max(u, 0.0))), 0, 255); };
    if (s < 1) return pack(0, 0, c(s));
    if (s < 2) return pack(0, c(s - 1), 255);
    if (s < 3) return pack(0, 255, c(3 - s));
    if (s < 4) return pack(c(s - 3), 255, 0);
    if (s < 5) return pack(255, c(5 - s), 0);
    return pack(255, 0, 0);
}

} // namespace cindral

void CCindralCtrl::RebuildPalette() {
    // The divisor 2000 is tied to DrawBitmap, which scales its clamped value by 2000 and reads
    // entries 0 to 2000. Change both together. The table also has to be rebuilt when
    // settings.black changes, since the grey scale is baked into it.
    if (!m_Model.palette) return;
    for (int i = 0; i < cindral::kPaletteEntries; ++i)
        m_Model.palette[std::size_t(i)] = cindral::PaletteColor(i / 2000.0, m_Model.settings.black != 0);
}

// ---- windows -----------------------------------------------------------------------

void CCindralCtrl::ClampTimeWindow() {
    // Rows cover -t / 2 to (n - 1) * t + t / 2. The start is limited first, then the height, and
    // last the start is moved down if the end sticks out. With t = 2 and 100 rows the end is 199,
    // so a window at 150 of height 80 moves to 119.
    SpectrogramSettings& s = m_Model.settings;
    const float t = s.delta_t;
    const float n = float(s.number);
    m_MinHeightReached = false;
    s.math_min_y = std::max(s.math_min_y, -t / 2);
    if (s.math_width_y <= 5 * t) {
        s.math_width_y = 5 * t;
        m_MinHeightReached = true;
    }
    // This limit comes after the minimum of five steps, so with fewer than five rows the height is
    // n * t and m_MinHeightReached stays set.
    s.math_width_y = std::min(s.math_width_y, n * t);
    const float top = (n - 1) * t + t / 2;
    // The height is at most n * t here, so this shift does not push the start below -t / 2, apart
    // from float rounding.
    if (s.math_min_y + s.math_width_y > top) s.math_min_y = top - s.math_width_y;
}

// Goes back to showing all rows. The height set here is half a step more than the rows cover, and
// ClampTimeWindow trims it to number * delta_t, so the clamp has to follow. The X window is only
// brought within its limits, not reset.
void CCindralCtrl::ResetTimeWindow() {
    SpectrogramSettings& s = m_Model.settings;
    const float t = s.delta_t;
    s.math_min_y = -t / 2;
    s.math_width_y = float(s.number) * t + t / 2;
    m_Model.needs_layout = true;
    ClampXWindow();
    ClampTimeWindow();
}

// Point p covers p - step / 2 .. p + step / 2, as row r covers its time
// step: the window may show every point whole, from the left edge of the
// first to the right edge of the last, and at least three steps.
void CCindralCtrl::ClampXWindow() {
    SpectrogramSettings& s = m_Model.settings;
    const int32_t size = s.size;
    m_Model.needs_layout = true;
    if (s.alt_coords == 1 && !m_Model.x_coords.empty()) {
        const std::vector<float>& xc = m_Model.x_coords;
        // The last usable coordinate is bounded by both the point count and the length of
        // x_coords, so a list shorter than size is not read past its end.
        const std::size_t last = std::min<std::size_t>(std::size_t(std::max(size, 1)), xc.size()) - 1;
        const float step = (xc[last] - xc[0]) / float(std::max(size, 1));
        s.math_width_x = std::max(s.math_width_x, 3 * step);
        s.math_width_x = std::min(s.math_width_x, xc[last] - xc[0] + step);
        s.math_min_x = std::max(s.math_min_x, xc[0] - step / 2);
        if (s.math_width_x + s.math_min_x > xc[last] + step / 2)
            s.math_min_x = xc[last] + step / 2 - s.math_width_x;
        return;
    }
    if (size <= 1) return; // one point has no step
    const float step = (s.x_end - s.x_first) / float(size - 1);
    // A step that is zero, negative or too small to move x_first leaves the window as it is.
    float e = s.x_first;
    // The loop leaves at the first addition that moves e, or gives up after 1000. At x_first = 1e9
    // neighbouring floats are 64 apart, so a step of 1 never moves it. The negated comparison
    // sends NaN the same way, to the early return.
    int additions = 0;
    do {
        e += step;
        if (++additions > 1000) return;
    } while (!(e > s.x_first));
    // The cap on the next line wins over this minimum. With two points at 0 and 1 the step is 1,
    // the minimum would be 6, and the window ends up 2 wide, which is both points whole.
    s.math_width_x = std::max(s.math_width_x, 3 * (s.x_end - s.x_first + step) / float(size - 1));
    s.math_width_x = std::min(s.math_width_x, s.x_end - s.x_first + step);
    s.math_min_x = std::max(s.math_min_x, s.x_first - step / 2);
    if (s.math_width_x + s.math_min_x > s.x_end + step / 2)
        s.math_min_x = s.x_end + step / 2 - s.math_width_x;
}

// Derives the linear maps from X and time to pixels, so it must run again after a window or plot
// size changes and before BuildPixelGrid. The time scale is negative because later rows lie
// higher. With top_y = 20, height_y = 402 and a time window 0 to 200, the scale is -2 and the
// offset 421, so time 0 falls on 421 and 200 on 21.
void CCindralCtrl::ComputeScales() {
    SpectrogramSettings& s = m_Model.settings;
    if (s.alt_coords == 1 && !m_Model.x_coords.empty()) {
        const std::size_t last =
            std::min<std::size_t>(std::size_t(std::max(s.size, 1)), m_Model.x_coords.size()) - 1;
        m_PointStep = (m_Model.x_coords[last] - m_Model.x_coords[0]) / float(std::max(s.size, 1));
    } else {
        m_PointStep = s.size > 1 ? (s.x_end - s.x_first) / float(s.size - 1) : s.x_end - s.x_first;
    }
    // BuildPixelGrid divides by this step, so zero, infinity and NaN are replaced by 1.
    if (!(m_PointStep != 0) || !std::isfinite(m_PointStep)) m_PointStep = 1;
    m_XScale = float(s.width_x - 2) / s.math_width_x;
    m_TScale = float(2 - s.height_y) / s.math_width_y;
    m_XOffset = float(s.left_x + 1) - m_XScale * s.math_min_x;
    m_TOffset = float(s.height_y + s.top_y - 1) - m_TScale * s.math_min_y;
    m_Model.x_scale = m_XScale;
    m_Model.x_offset = m_XOffset;
}

// ---- the pixel grid ------------------------------------------------------------------

void CCindralCtrl::BuildPixelGrid() {
    // Needs the scales of the current windows. Visible points and rows are also held within the
    // allocated buffer sizes, since settings may ask for more than was allocated.
    cindral::CCindralModel& m = m_Model;
    const SpectrogramSettings& s = m.settings;
    const double st = m_PointStep;
    const int32_t size = std::min(s.size, m.allocatedSize());
    const int32_t number = std::min(s.number, m.allocatedNumber());
    // edge(p) is the left border of point p and so the right border of point p - 1. That is why
    // the loops below run one index beyond the last visible point or row.
    auto edge = [&](int64_t p) { return double(p) * st + s.x_first - st / 2; };
    auto pixel = [&](double v) { return double(m_XOffset) + double(m_XScale) * v; };

    // A window far outside the image gives indexes at the ends of 32 bits.
    const int32_t first = int32_t(std::clamp<int64_t>(
        int64_t(roundHalf((s.math_min_x + st / 2 - s.x_first) / st)) - 1, 0, std::max(size - 1, 0)));
    const int32_t last = int32_t(std::clamp<int64_t>(
        int64_t(roundHalf((s.math_min_x + s.math_width_x + st / 2 - s.x_first) / st)) + 1, 0, size));
    // More points than pixels across the plot means the columns must be resized down. Otherwise
    // SetXYpix copies the points as they are.
    m_CompressX = int64_t(s.width_x) < int64_t(last) - first;
    for (int32_t p = first; p <= last + 1 && std::size_t(p) < m.column_edges.size(); ++p)
        m.column_edges[std::size_t(p)] = float(pixel(edge(p)));

    int32_t* cb = m.pixel_columns_bounds.data();
    // k is the index of the last distinct boundary and therefore the number of columns, as column
    // j lies between cb[j] and cb[j + 1].
    int32_t k = 0, p = first + 1;
    if (cb) {
        cb[0] = roundHalf(pixel(edge(first)));
        const double limit = pixel(s.x_end + st);
        for (; p <= size && k < kColumnBoundsRoom; ++p) {
            const int32_t v = roundHalf(pixel(edge(p)));
            if (v > limit || int64_t(v) >= int64_t(s.left_x) + s.width_x) break;
            // Borders that round to the same pixel are merged, so no column has zero width.
            // Borders at 51.2, 51.6, 52.3 and 52.9 round to 51, 52, 52 and 53 and leave two
            // columns.
            if (v != cb[k]) cb[++k] = v;
        }
        // These two closing entries are not counted in pixel_columns, and the drawing loop stops
        // at cb[k].
        cb[k + 1] = int32_t(std::clamp<int64_t>(int64_t(s.left_x) + s.width_x - 2, INT32_MIN, INT32_MAX));
        cb[k + 2] = roundHalf(pixel(edge(p)));
    }
    m.pixel_columns = k;
    m_FirstVisiblePoint = first;
    m_LastVisiblePoint = std::min(p - 1, size - 1);

    const double t = s.delta_t;
    auto rowEdge = [&](int64_t r) { return double(r) * t - t / 2; };
    auto rowPixel = [&](double v) { return double(m_TOffset) + double(m_TScale) * v; };
    m.first_visible_row = std::clamp(roundHalf(s.math_min_y / t), 0, number);
    m.last_visible_row =
        std::min(std::clamp(roundHalf((s.math_min_y + s.math_width_y) / t), 0, number), number - 1);
    // The clamp above can give number itself, one past the last row, so it is pulled back. With no
    // rows at all, first is 0 and last is -1, and the row loop in SetXYpix does nothing.
    m.first_visible_row = std::min(m.first_visible_row, std::max(number - 1, 0));
    for (int32_t r = m.first_visible_row; r <= m.last_visible_row + 1 && std::size_t(r) < m.row_edges.size();
         ++r)
        m.row_edges[std::size_t(r)] = float(rowPixel(rowEdge(r)));

    int32_t* rb = m.pixel_rows_bounds.data();
    int32_t n = 0, r = m.first_visible_row + 1;
    if (rb) {
        // Row boundaries start at the bottom of the plot and decrease, since the time scale is
        // negative. The loop therefore ends on reaching top_y, and rows on the same pixel merge as
        // the columns do.
        rb[0] = roundHalf(rowPixel(rowEdge(m.first_visible_row)));
        for (; r <= number && n < kRowBoundsRoom; ++r) {
            const int32_t v = roundHalf(rowPixel(rowEdge(r)));
            if (!(v > s.top_y)) break;
            if (v != rb[n]) rb[++n] = v;
        }
        rb[n + 1] = s.top_y;
        rb[n + 2] = roundHalf(rowPixel(rowEdge(r)));
    }
    m_PixelRows = n;
}

int CCindralCtrl::resizeInto(cindral::ResizeSlot& slot, varnik::dsp::ImageSize src,
                             varnik::dsp::ImageSize dst, const char* function, const char* specDetail,
                             const char* workDetail) {
    using varnik::dsp::Status;
    // Setup is kept while both sizes stay the same, so repeated paints and the second caller of a
    // slot pay nothing. A failure clears made, and the next call tries again.
    if (slot.made && slot.setup.srcSize().width == src.width && slot.setup.srcSize().height == src.height &&
        slot.setup.dstSize().width == dst.width && slot.setup.dstSize().height == dst.height)
        return 0;
    // The products are taken in 64 bits so that large sizes do not overflow before the check. An
    // empty or negative source is reported ahead of a bad destination.
    const int64_t cells = int64_t(src.width) * src.height;
    if (cells <= 0 || int64_t(dst.width) * dst.height <= 0) {
        reportResizeSize(function, specDetail, cells <= 0 ? cells : int64_t(dst.width) * dst.height);
        slot.made = false;
        return -1;
    }
    const Status st = slot.setup.init(src, dst);
    slot.made = st == Status::Ok;
    if (st == Status::NoMemory)
        DebugReport(kReportNotCreated, cindral::kReportModule, cindral::kReportSourceFile, function,
                    workDetail);
    return slot.made ? 0 : -1;
}

void CCindralCtrl::reportResizeSize(const char* function, const char* detail, int64_t count) {
    if (count == 0) {
        DebugReport(kReportZeroElements, cindral::kReportModule, cindral::kReportSourceFile, function,
                    detail);
        return;
    }
    std::string text = cindral::kReportNegativeElements;
    // The count is put in by hand at the %d of the message, and a text without that mark goes out
    // unchanged.
    if (const std::size_t at = text.find("%d"); at != std::string::npos)
        text.replace(at, 2, std::to_string(count));
    DebugReport(text, cindral::kReportModule, cindral::kReportSourceFile, function, detail);
}

// Copies or resizes the visible points of the visible rows from the ring buffer into row_order,
// oldest row first, for OptY to read. It relies on the grid from BuildPixelGrid. It returns -1 for
// a missing buffer or failed resize and -2 when the grid is empty.
int CCindralCtrl::SetXYpix(bool allRows) {
    cindral::CCindralModel& m = m_Model;
    if (!m.image || !m.row_order || !m.pixel_columns_bounds) return -1;
    const int32_t pc = m.pixel_columns;
    if (pc == 0 || m_PixelRows == 0) return -2;
    const int32_t size = m.allocatedSize(), number = m.allocatedNumber();
    const int32_t first = m_FirstVisiblePoint;
    const int32_t n = std::max(m_LastVisiblePoint - first + 1, 1);
    if (m_CompressX &&
        resizeInto(m_ResizeX, {n, 1}, {pc, 1}, "CCindralCtrl::SetXYpix", "SetXYpix 1", "SetXYpix 2") != 0) {
        cindral::TraceStatus("SetXYpix 1. stErr = %d\n", int(varnik::dsp::Status::BadSize));
        return -1;
    }
    // Bounded by the points left in the row, so the copy does not run into the next row of the
    // ring.
    const int32_t copy = std::min(pc, size - first);
    // Only the rows a paint shows are brought into time order, and of those,
    // when they are compressed, only the ones the row resize reads: the cost
    // follows the plot. The automatic colour range completes them first.
    const int32_t visible = std::max(m.last_visible_row - m.first_visible_row + 1, 1);
    // Setting up m_ResizeY here has a purpose beyond the test: sourceRowUsed below depends on it,
    // and OptY asks for the same sizes and so reuses this setup. The two calls must keep equal
    // sizes, or OptY could read rows that were skipped.
    const bool sparse = !allRows && m.settings.height_y < visible &&
                        resizeInto(m_ResizeY, {pc, visible}, {pc, m_PixelRows}, "CCindralCtrl::OptY",
                                   "OptY 1", "OptY 2") == 0;
    // While this is set, the skipped rows of row_order still hold old contents, so code that needs
    // all visible rows has to ask for them with allRows.
    m_RowOrderPartial = sparse;
    for (int32_t i = m.first_visible_row; i <= m.last_visible_row; ++i) {
        if (sparse && !m_ResizeY.setup.sourceRowUsed(i - m.first_visible_row)) continue;
        // In a full ring the row after current_row is the oldest. With 100 rows and current_row =
        // 30, i = 0 reads ring row 31, i = 69 wraps to 0 and i = 99 reads 30, the newest.
        const int32_t ring = m.ring_full ? (m.current_row + 1 + i) % number : i;
        const float* src = m.image.data() + std::size_t(ring) * std::size_t(size) + std::size_t(first);
        float* dst = m.row_order.data() + std::size_t(i) * kDrawColumns;
        if (m_CompressX) {
            const varnik::dsp::Status st = m_ResizeX.setup.apply(src, std::size_t(n) * sizeof(float), dst,
                                                                 std::size_t(pc) * sizeof(float));
            if (st != varnik::dsp::Status::Ok) {
                cindral::TraceStatus("SetXYpix 4. stErr = %d\n", int(st));
                return -1;
            }
        } else if (copy > 0) {
            std::memcpy(dst, src, std::size_t(copy) * sizeof(float));
        }
    }
    return 0;
}

int CCindralCtrl::OptY() {
    cindral::CCindralModel& m = m_Model;
    const int32_t pc = m.pixel_columns, pr = m_PixelRows;
    if (pc == 0 || pr == 0) return -1;
    if (!m.row_order || !m.column_resize) return -1;
    const int32_t n = std::max(m.last_visible_row - m.first_visible_row + 1, 1);
    // Set here and read by DrawImagePixels, so this method has to run before the cells are drawn.
    m_CompressY = m.settings.height_y < n;
    if (resizeInto(m_ResizeY, {pc, n}, {pc, pr}, "CCindralCtrl::OptY", "OptY 1", "OptY 2") != 0) {
        cindral::TraceStatus("OptY 2. stErr = %d\n", int(varnik::dsp::Status::BadSize));
        return -1;
    }
    // Both buffers keep kDrawColumns floats per row however many columns are in use, so source and
    // destination share one stride.
    const std::size_t step = std::size_t(kDrawColumns) * sizeof(float);
    const varnik::dsp::Status st =
        m_ResizeY.setup.apply(m.row_order.data() + std::size_t(m.first_visible_row) * kDrawColumns, step,
                              m.column_resize.data(), step);
    if (st != varnik::dsp::Status::Ok) {
        cindral::TraceStatus(m_CompressY ? "OptY 5. stErr = %d\n" : "OptY 4. stErr = %d\n", int(st));
        return -1;
    }
    return 0;
}

int CCindralCtrl::DrawBitmap() {
    cindral::CCindralModel& m = m_Model;
    if (!m.column_resize || !m.rgb_cells || !m.palette) return -1;
    const int32_t pc = m.pixel_columns, pr = m_PixelRows;
    if (pc == 0 || pr == 0) return -2;
    const float cw = m.settings.color_width, cmin = m.settings.color_min;
    // Maps color_min to 0 and color_min + color_width to 1. With a minimum of -100 and a width of
    // 50, the value -75 becomes -1.5 + 2 = 0.5 and picks entry 1000.
    const float scale = 1 / cw, shift = -cmin / cw;
    uint8_t* out = m.rgb_cells.data();
    const uint32_t* palette = m.palette.data();
    for (int32_t i = 0; i < pr; ++i) {
        const float* row = m.column_resize.data() + std::size_t(i) * kDrawColumns;
        for (int32_t j = 0; j < pc; ++j) {
            float v = row[j] * scale + shift;
            v = v > 1 ? 1 : v;
            v = v < 0 ? 0 : v;
            v *= 2000;
            // NaN passes through both clamps because its comparisons are false, and it would make
            // an undefined index, so it takes entry 0.
            const uint32_t c = palette[v == v ? int(v) : 0];
            *out++ = uint8_t(c & 0xFF);
            *out++ = uint8_t((c >> 8) & 0xFF);
            *out++ = uint8_t((c >> 16) & 0xFF);
        }
    }
    return 0;
}

int CCindralCtrl::DrawImagePixels() {
    cindral::CCindralModel& m = m_Model;
    if (!m.pixel_columns_bounds || !m.pixel_rows_bounds || !m.rgb_cells) return -1;
    const SpectrogramSettings& s = m.settings;
    const int32_t pc = m.pixel_columns, pr = m_PixelRows;
    // The inside of the plot's frame, in the window's own (bottom-up) rows.
    glEnable(GL_SCISSOR_TEST);
    // OpenGL counts scissor rows from the bottom. With a canvas height of 600, top_y = 20 and
    // height_y = 550, the box starts at 31 and is 548 high, which is rows 21 to 568 from the top,
    // just inside the frame.
    glScissor(s.left_x + 1, m_CanvasHeight - (s.top_y + s.height_y - 1), std::max(s.width_x - 2, 0),
              std::max(s.height_y - 2, 0));
    const uint8_t* rgb = m.rgb_cells.data();
    // With both directions compressed the cells are about a pixel in size, so they go out as one
    // image. Otherwise cells can span several pixels and are drawn as quads.
    if (m_CompressX && m_CompressY) {
        // glDrawPixels builds upwards from this bottom left corner, which suits rgb_cells, whose
        // first row is the earliest.
        glRasterPos2i(s.left_x + 1, s.top_y + s.height_y - 1);
        // The cells are packed without padding. Under the default alignment of 4, a row of 5
        // columns would be read as 16 bytes instead of 15 and the image would shear.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glDrawPixels(pc, pr, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    } else {
        const int32_t* cb = m.pixel_columns_bounds.data();
        const int32_t* rb = m.pixel_rows_bounds.data();
        glBegin(GL_QUADS);
        for (int32_t i = 0; i < pr; ++i)
            for (int32_t j = 0; j < pc; ++j, rgb += 3) {
                // rgb advances with the loops and is not indexed, so the nesting has to follow the
                // order in which DrawBitmap wrote the cells.
                glColor3ub(rgb[0], rgb[1], rgb[2]);
                glVertex2i(cb[j], rb[i]);
                glVertex2i(cb[j + 1], rb[i]);
                glVertex2i(cb[j + 1], rb[i + 1]);
                glVertex2i(cb[j], rb[i + 1]);
            }
        glEnd();
    }
    glDisable(GL_SCISSOR_TEST);
    return 0;
}

// ---- the paint ---------------------------------------------------------------------------

bool CCindralCtrl::PrepareOGL(const CRect& rect) {
    // Returning false leaves m_GlReady unset in GlPaint, so later paints try again, while
    // m_PrepareReported keeps the error from being reported again.
    if (!m_Surface) {
        if (!m_PrepareReported)
            ReportMessage({cindral::kErrPixFormat, 1, 0, 0, cindral::kReportWindowMessage});
        m_PrepareReported = true;
        return false;
    }
    if (!m_Surface->makeCurrent()) {
        // Before the canvas has its X window there is no context to make yet.
        if (m_Surface->canvas()->GetXWindow() && !m_PrepareReported) {
            m_PrepareReported = true;
            ReportError(cindral::kErrHrc, 0, 0);
        }
        return false;
    }
    const int w = rect.Width(), h = rect.Height();
    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Top and bottom are swapped, so y grows downwards as in window coordinates.
    gluOrtho2D(0, w, h, 0);
    glMatrixMode(GL_MODELVIEW);
    // Comes before the margins because it refreshes the advances and m_TextHeight they are made
    // of, and after makeCurrent because display lists need a context.
    BuildFontLists();
    SpectrogramSettings& s = m_Model.settings;
    double textWidth = 0;
    for (char16_t c : std::u16string(u"100"))
        textWidth += m_NormalAdvances.empty() ? s.font_size / 2.0 : m_NormalAdvances[std::size_t(c)];
    const int textHeight = m_TextHeight > 0 ? m_TextHeight : s.font_size;
    // The left margin fits the text "100" plus 4 pixels. Without measured advances a font size of
    // 12 counts 6 per character and gives 22.
    s.left_x = s.mouse_x = int32_t(textWidth) + 4;
    s.top_y = textHeight + 4;
    s.bottom_y = s.mouse_y = s.font_size + 4;
    s.width_x = w - s.left_x;
    s.height_y = h - textHeight - s.bottom_y - 4;
    m_Model.cursor_pixel_x = s.left_x + s.width_x / 2.0;
    m_Model.cursor_pixel_y = s.top_y + s.height_y / 2.0;
    glShadeModel(GL_SMOOTH);
    glClearColor(0, 0, 0, 0);
    glClearDepth(1);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    if (kfFileExistsW(m_Model.m_sPictureName.c_str()) == 1) LoadPicture(m_Model.m_sPictureName);
    SetModifiedFlag();
    return true;
}

void CCindralCtrl::GlPaint(int width, int height) {
    if (!m_Surface || !m_Model.image || width <= 0 || height <= 0) return;
    // Held to the end of the paint, including the m_BeforeSwap callback, so that callback must not
    // wait for a thread that needs this lock.
    Lock lock(cindral::moduleLock());
    SpectrogramSettings& s = m_Model.settings;
    const CRect rect(0, 0, width, height);
    m_CanvasHeight = height;
    ComputeScales();
    if (!m_GlReady) {
        if (!PrepareOGL(rect)) return;
        glLoadIdentity();
        ResetTimeWindow();
        m_GlReady = true;
        RebuildPalette();
    }
    // The minimum sizes keep width_x - 2 and height_y - 2 positive for the scales, even when the
    // canvas is smaller than the margins.
    s.width_x = std::max(width - s.left_x, 80);
    s.height_y = std::max(height - (s.font_size + 4) - s.top_y, 50);
    s.bottom_y = std::max(s.font_size + 4, 17);
    if (!m_Printing && !m_Surface->makeCurrent()) return;
    if (m_FontsChanged) BuildFontLists();
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluOrtho2D(0, width, height, 0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glEnable(GL_ALPHA_TEST);
    const uint32_t background = m_Printing ? 0xFFFFFF : TranslateColor(s.fon_color);
    glClearColor(GetRValue(background) / 255.0f, GetGValue(background) / 255.0f,
                 GetBValue(background) / 255.0f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    DrawAxes();
    // The picture lies under the image, which is multiplied into it; the
    // axes, the cross and the read-out keep their own colours.
    const bool picture = m_Model.m_bwithPicture && m_PictureTexture != 0;
    SetModifiedFlag();
    if (picture) DrawPictureBackground();
    // The steps from here to DrawImagePixels depend on their order: the clamps settle the windows,
    // the scales follow from them, the grid from the scales, and the values and colours from the
    // grid.
    ClampTimeWindow();
    ClampXWindow();
    ComputeScales();
    BuildPixelGrid();
    SetXYpix();
    OptY();
    DrawBitmap();
    m_Model.needs_layout = false;
    if (picture) {
        glEnable(GL_BLEND);
        // Multiplies the cell colour by what is already there: a white cell leaves the picture as
        // it is and a black one hides it.
        glBlendFunc(GL_DST_COLOR, GL_ZERO);
    }
    DrawImagePixels();
    glDisable(GL_BLEND);
    DrawCursorAndReadout();
    glFlush();
    // Read before the swap, because the contents of the back buffer are undefined afterwards.
    if (m_CopyToClipboard && !m_Printing) m_ClipboardImage = m_Surface->readPixels(width, height);
    if (m_BeforeSwap && !m_Printing) m_BeforeSwap(width, height);
    if (!m_Printing) {
        m_Surface->swapBuffers();
        CopyToClipboardIfAsked();
    }
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_ALPHA_TEST);
    // Undoes the attribute and matrix pushes made above. The early returns all come before those
    // pushes, so the stacks stay balanced.
    glPopAttrib();
    glPopMatrix();
}

void CCindralCtrl::OnDraw(CDC* pdc, const CRect& rcBounds, const CRect&) {
    // The window's picture is the OpenGL canvas over it. Without one the
    // context could not be set up: reported once, and the background shown.
    if (m_Surface) return;
    // With no surface this call only makes the report and returns false.
    if (IsWindow() && !m_PrepareReported) PrepareOGL(rcBounds);
    pdc->FillSolidRect(rcBounds, TranslateColor(m_Model.settings.fon_color) & 0xFFFFFF);
}
