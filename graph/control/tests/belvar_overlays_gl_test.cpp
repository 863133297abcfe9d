// The curves and overlays in the OpenGL picture: curve colours at their
// rows, the column reduction lighting the same pixels as every point drawn
// as one strip, the cursor line, a tooltip triangle and its zone, an
// additional window's box in the control's colours, a mark halfway. The
// picture is written as BELVAR_PICTURE (a PPM file) when that is set.
#include "belvar_window_fixture.h"

#include "varnik/ui/test_app.h"

#include <gtest/gtest.h>

#include <wx/frame.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

using namespace varnik::com;

namespace {

class Overlays : public BelvarWindow {
protected:
    static constexpr int kW = 1000, kH = 420;
    BelvarDib dib;

    void SetUp() override { openWindow(kW, kH, "belvar overlays"); }
    int64_t call(DispId id, std::vector<Variant> args) {
        Variant r;
        EXPECT_EQ(ctl->invoke(id, DISPATCH_METHOD, args, &r), S_OK) << id;
        return r.asInt();
    }
    // Curves of `points` samples from f; the Y window -2..2.
    void load(int curves, int points, const std::function<double(int, int)>& f) {
        ASSERT_EQ(put(8, Variant(int32_t(curves))), S_OK);
        ASSERT_EQ(put(7, Variant(int32_t(points))), S_OK);
        ASSERT_EQ(put(12, Variant(double(points - 1))), S_OK);
        ASSERT_EQ(put(15, Variant(-2.0)), S_OK);
        ASSERT_EQ(put(16, Variant(4.0)), S_OK);
        std::vector<double> v(static_cast<std::size_t>(points));
        for (int c = 0; c < curves; ++c) {
            for (int i = 0; i < points; ++i)
                v[std::size_t(i)] = f(c, i);
            ASSERT_EQ(put(18, Variant(int32_t(c))), S_OK);
            ASSERT_EQ(ctl->PaintDouble(v.data()), 0);
        }
        ASSERT_EQ(put(18, Variant(int32_t(0))), S_OK);
    }
    // Two frames, so that the layout settles on the legend's height.
    void render() {
        ASSERT_TRUE(ctl->RenderToDib(CRect(0, 0, kW, kH), dib));
        ctl->engine().m_RedrawFlags = 0;
        ctl->engine().m_Settings.update = 0;
        ASSERT_TRUE(ctl->RenderToDib(CRect(0, 0, kW, kH), dib));
        if (const char* path = std::getenv("BELVAR_PICTURE")) {
            if (FILE* f = std::fopen(path, "wb")) {
                std::fprintf(f, "P6\n%d %d\n255\n", dib.header.width, dib.header.height);
                for (int y = 0; y < dib.header.height; ++y)
                    for (int x = 0; x < dib.header.width; ++x) {
                        const uint32_t c = at(x, y);
                        const unsigned char rgb[3] = {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)};
                        std::fwrite(rgb, 1, 3, f);
                    }
                std::fclose(f);
            }
        }
    }
    uint32_t at(int x, int y) const {
        const uint8_t* p =
            dib.bits.data() + (std::size_t(dib.header.height - 1 - y) * dib.header.width + x) * 3;
        return uint32_t(p[2]) | uint32_t(p[1]) << 8 | uint32_t(p[0]) << 16;
    }
    // Rows of column x in colour c: the topmost and the bottommost (-1: none).
    std::pair<int, int> litRows(int x, uint32_t c, int top, int bottom) const {
        int a = -1, b = -1;
        for (int y = top; y <= bottom; ++y)
            if (at(x, y) == c) {
                if (a < 0) a = y;
                b = y;
            }
        return {a, b};
    }
};

TEST_F(Overlays, CurvesAtTheirRowsAndTheCursorLine) {
    load(2, 200, [](int c, int) { return c == 0 ? 1.0 : -1.0; });
    ctl->engine().m_Settings.graph_color[0] = 0x0000FF;
    ctl->engine().m_Settings.graph_color[1] = 0x00AA00;
    ctl->engine().m_Settings.cursor_color = 0xFF0000;
    ASSERT_EQ(put(17, Variant(int32_t(100))), S_OK);
    render();
    const Struct_belvar& s = ctl->engine().m_Settings;
    const int x = s.left_x + s.width_x / 4;
    EXPECT_EQ(at(x, ctl->SampleRow(0, 50)), 0x0000FFu);
    EXPECT_EQ(at(x, ctl->SampleRow(1, 50)), 0x00AA00u);
    const int cx = ctl->CursorLineX(s.cursor_x);
    EXPECT_EQ(s.cursor_x, ctl->engine().m_PointPx[100]);
    for (int y : {s.top_y + 3, s.top_y + s.height_y / 3, s.top_y + s.height_y - 3})
        EXPECT_EQ(at(cx, y), 0xFF0000u) << y;
}

// The reduction draws what drawing every point as one line strip draws: the
// same columns lit, and each curve's topmost and bottommost lit rows of a
// column within 2 pixels in at least 99 % of the columns.
TEST_F(Overlays, ColumnReductionLightsWhatEveryPointWould) {
    constexpr int kPoints = 200000;
    std::mt19937 rng(11);
    std::normal_distribution<double> noise(0, 0.15);
    std::vector<std::vector<double>> data(2, std::vector<double>(kPoints));
    for (int i = 0; i < kPoints; ++i) {
        data[0][std::size_t(i)] = 1.0 + noise(rng);
        data[1][std::size_t(i)] = ((i / 7919) % 3) * 0.4 - 1.6;
    }
    load(2, kPoints, [&](int c, int i) { return data[std::size_t(c)][std::size_t(i)]; });
    Struct_belvar& s = ctl->engine().m_Settings;
    s.graph_color[0] = 0x0000FF;
    s.graph_color[1] = 0x00AA00;
    s.showLegend = 0;
    s.showCursor = 0;
    s.type_abs = 0x1 | 0x4; // no grid lines under the curves
    render();
    ASSERT_FALSE(ctl->engine().m_OnePointPerColumn);
    const int top = s.top_y, bottom = s.top_y + s.height_y - 1;
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        // The reference: every segment of the strip through all points,
        // per column its smallest and largest row.
        std::vector<int> lo(std::size_t(kW), INT32_MAX), hi(std::size_t(kW), INT32_MIN);
        const auto mark = [&](int x, double y) {
            if (x < s.left_x + 1 || x >= s.left_x + s.width_x - 2) return;
            const int r = std::clamp(int(std::lround(y)), top, bottom);
            lo[std::size_t(x)] = std::min(lo[std::size_t(x)], r);
            hi[std::size_t(x)] = std::max(hi[std::size_t(x)], r);
        };
        for (int i = 0; i + 1 < kPoints; ++i) {
            const double x0 = ctl->engine().m_PointPx[i], x1 = ctl->engine().m_PointPx[i + 1];
            const double y0 = ctl->SampleRow(c, i), y1 = ctl->SampleRow(c, i + 1);
            mark(int(x0), y0);
            if (x1 == x0) {
                mark(int(x0), y1);
                continue;
            }
            // Half of the join in each column.
            const double ym = (y0 + y1) / 2;
            mark(int(x0), ym);
            mark(int(x1), ym);
        }
        mark(int(ctl->engine().m_PointPx[kPoints - 1]), ctl->SampleRow(c, kPoints - 1));
        const uint32_t colour = s.graph_color[c];
        int columns = 0, agree = 0, litBoth = 0;
        for (int x = s.left_x + 2; x < s.left_x + s.width_x - 3; ++x) {
            if (lo[std::size_t(x)] == INT32_MAX) continue;
            ++columns;
            const auto [a, b] = litRows(x, colour, top, bottom);
            if (a < 0) continue;
            ++litBoth;
            if (std::abs(a - lo[std::size_t(x)]) <= 2 && std::abs(b - hi[std::size_t(x)]) <= 2) ++agree;
        }
        ASSERT_GT(columns, s.width_x - 10);
        EXPECT_EQ(litBoth, columns);
        EXPECT_GE(agree * 100, columns * 99) << agree << " of " << columns;
    }
}

TEST_F(Overlays, ToolTipWindowAndMark) {
    load(1, 101, [](int, int i) { return std::sin(i * 0.1); });
    Struct_belvar& s = ctl->engine().m_Settings;
    s.graph_color[0] = 0x0000FF;
    s.cursor_color = 0x008000;
    EXPECT_EQ(call(63, {Variant(std::u16string(u"tip")), Variant(int32_t(30))}), -1);
    EXPECT_EQ(call(71, {Variant(50.0), Variant(std::u16string())}), 1);
    EXPECT_EQ(call(71, {Variant(0.0), Variant(std::u16string())}), 2); // at the left edge: not drawn
    EXPECT_EQ(
        call(92, {Variant(int32_t(0)), Variant(int32_t(1)), Variant(int32_t(0)), Variant(int32_t(70)),
                  Variant(int32_t(0x123456)), Variant(int32_t(0x654321)), Variant(std::u16string(u"box"))}),
        0);
    // A colour line of two spans, an additional cursor with its stem and
    // the readout of the chosen curve.
    ASSERT_EQ(ctl->SetColorLineCount(1), 0);
    const int32_t begins[] = {10, 60}, ends[] = {40, 90};
    const uint32_t colours[] = {0x00C0FF, 0xFF8000};
    ASSERT_EQ(ctl->SetColorLineSpans(0, begins, ends, colours, 2), 0);
    ctl->m_ColorLines[0].name = u"line";
    EXPECT_EQ(call(103, {Variant(int32_t(5)), Variant(int32_t(0)), Variant(int32_t(1)), Variant(int32_t(1)),
                         Variant(int32_t(0)), Variant(int32_t(0xFF00FF)), Variant(int32_t(1))}),
              0);
    EXPECT_EQ(call(104, {Variant(int32_t(5)), Variant(int32_t(80)), Variant(0.0)}), 0);
    ctl->engine().m_ChosenGraphs = {0};
    ctl->engine().m_ChosenPos = 0;
    ASSERT_EQ(put(17, Variant(int32_t(10))), S_OK);
    render();
    const int32_t x = ctl->engine().m_PointPx[30];
    EXPECT_EQ(at(x, 22), 0x0000FFu);
    const ToolTipZone& z = ctl->ToolTips().Zones()[0];
    EXPECT_EQ(z.left, x - 10);
    EXPECT_EQ(z.right, x + 10);
    EXPECT_EQ(z.top, 20);
    EXPECT_EQ(z.bottom, 30);
    // The window's box in the control's background, the host's colours kept.
    const AdditionalWindowRecord& w = s.windows[0];
    EXPECT_EQ(w.TextColor, 0x123456u);
    EXPECT_EQ(w.FonColor, 0x654321u);
    int32_t px = 0, py = 0;
    const TextExtent e = ctl->MeasureText(ctl->m_TextFont, u"box");
    const CPoint c = ctl->WindowAnchor(w, px, py, e.width, e.height);
    EXPECT_EQ(at(c.x - e.width / 2 - 8, c.y), s.fon_color);
    EXPECT_EQ(at(c.x - e.width / 2 - 11, c.y), 0u); // its black rim
    // The colour line's spans in the strip under the grid.
    const ColorLineRecord& line = ctl->m_ColorLines[0];
    const int band = (line.band.top + line.band.bottom) / 2 + 4;
    EXPECT_EQ(at(int(line.pixelSpans[0].left + line.pixelSpans[0].right) / 2, band), 0x00C0FFu);
    EXPECT_EQ(at(int(line.pixelSpans[1].left + line.pixelSpans[1].right) / 2, band), 0xFF8000u);
    EXPECT_GT(line.band.top, s.top_y + s.height_y);
    EXPECT_LE(line.band.bottom, kH);
    // The additional cursor's triangle below its point, in its colour.
    CursorPlace cp;
    ASSERT_TRUE(ctl->CursorMarker(s.cursors[5], cp));
    EXPECT_EQ(at(cp.x, cp.y + 10), 0xFF00FFu);
    EXPECT_EQ(at(cp.x, s.top_y + s.height_y - 3), 0xFF00FFu); // its stem
    // The mark halfway.
    const int mx = s.left_x + int(std::lround(s.width_x / 2.0));
    EXPECT_EQ(at(mx, s.top_y + s.height_y / 2 + 7), 0x008000u);
}

} // namespace
