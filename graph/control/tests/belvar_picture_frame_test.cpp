// The pictures for hosts are drawn by the window's own frame: the picture
// rendered off-screen equals the frame the window draws of the same size,
// pixel for pixel, and a line curve of any number of points leaves no grid
// column inside its X range without a pixel, in either.
#include "belvar_window_fixture.h"

#include <wx/image.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace varnik::com;

namespace {

constexpr int kW = 800, kH = 500;
constexpr uint32_t kCurveColours[] = {0x0000C8, 0xC80000, 0x00A000, 0xA000A0, 0x00A0A0};

class PictureFrames : public BelvarWindow {
public:
    using BelvarWindow::ctl;
    void SetUp() override {
        openWindow(kW, kH, "belvar picture frames");
        if (HasFatalFailure()) return;
        // No legend: its readouts follow the cursor, and both pictures
        // must be of one state.
        ctl->engine().m_Settings.showLegend = 0;
    }
    HRESULT call(DispId id, std::vector<Variant> args) {
        Variant r;
        return ctl->invoke(id, DISPATCH_METHOD, args, &r);
    }
    void curves(int32_t points, const std::vector<std::function<double(int32_t, int32_t)>>& f) {
        ASSERT_EQ(put(7, Variant(points)), S_OK);
        ASSERT_EQ(put(8, Variant(int32_t(f.size()))), S_OK);
        ASSERT_EQ(put(11, Variant(0.0)), S_OK);
        ASSERT_EQ(put(12, Variant(double(points - 1))), S_OK);
        std::vector<double> y(static_cast<std::size_t>(points));
        for (std::size_t k = 0; k < f.size(); ++k) {
            for (int32_t i = 0; i < points; ++i)
                y[std::size_t(i)] = f[k](i, points);
            ASSERT_EQ(put(18, Variant(int32_t(k))), S_OK);
            Variant a(static_cast<const void*>(y.data()));
            ASSERT_EQ(ctl->invoke(76, DISPATCH_METHOD, {&a, 1}, nullptr), S_OK); // PaintDouble
            ctl->engine().m_Settings.graph_color[k] = kCurveColours[k % 5];
        }
    }
    // The window's frame as the capture reads it (cropped by its 2-pixel
    // frame), once two captures in a row agree: the first frames may still
    // lay the labels out, and a window just mapped may not have its buffer.
    ClipPicture windowFrame() {
        ClipPicture last;
        for (int i = 0; i < 40; ++i) {
            varnik::ui::pumpWx(2);
            ctl->engine().m_Settings.update |= int32_t(graphengine::kUpdateView | kUpdateCapture);
            ctl->GlPaint(kW, kH);
            const ClipPicture& now = ctl->m_CapturedBitmap;
            if (i >= 3 && now.Valid() && now.rgb == last.rgb) return now;
            last = now;
        }
        ADD_FAILURE() << "the window's frame does not settle";
        return last;
    }
    BelvarDib picture() {
        BelvarDib dib;
        ctl->engine().m_Settings.update |= int32_t(graphengine::kUpdateView);
        EXPECT_TRUE(ctl->RenderToDib(CRect(), dib));
        return dib;
    }
    static uint32_t at(const BelvarDib& d, int x, int y) {
        const uint8_t* p = d.bits.data() + (std::size_t(d.header.height - 1 - y) * d.header.width + x) * 3;
        return uint32_t(p[2]) | uint32_t(p[1]) << 8 | uint32_t(p[0]) << 16;
    }
    // Grid columns strictly inside [first, last] that hold no pixel of the colour.
    template <class Pixel> static int emptyColumns(int width, int height, uint32_t colour, Pixel pixel) {
        int first = -1, last = -1;
        std::vector<bool> hit(static_cast<std::size_t>(width));
        for (int x = 0; x < width; ++x)
            for (int y = 0; y < height && !hit[std::size_t(x)]; ++y)
                if (pixel(x, y) == colour) hit[std::size_t(x)] = true;
        for (int x = 0; x < width; ++x)
            if (hit[std::size_t(x)]) {
                if (first < 0) first = x;
                last = x;
            }
        if (first < 0) return width; // no curve at all
        int empty = 0;
        for (int x = first; x <= last; ++x)
            empty += hit[std::size_t(x)] ? 0 : 1;
        return empty;
    }
};

struct PictureCase {
    const char* name;
    int32_t points;
    std::vector<std::function<double(int32_t, int32_t)>> curves;
    std::function<void(PictureFrames&)> extra;
    bool straight; // one line curve: check its columns
};

double rising(int32_t i, int32_t n) {
    return double(i) / (n - 1);
}
double falling(int32_t i, int32_t n) {
    return 1 - double(i) / (n - 1);
}

} // namespace

TEST_F(PictureFrames, PictureEqualsTheWindowFrameAndLinesKeepEveryColumn) {
    const auto none = [](PictureFrames&) {};
    const auto styled = [](PictureFrames& t) {
        Struct_belvar& s = t.ctl->engine().m_Settings;
        for (int k = 0; k < 5; ++k)
            s.type_line[k] = k;
        s.type_fill[1] = 1; // a filled broken line
        s.line_width[2] = 2;
        // Two additional cursors and an additional window.
        ASSERT_EQ(
            t.call(103, {Variant(int32_t(0)), Variant(int32_t(1)), Variant(int32_t(1)), Variant(int32_t(1)),
                         Variant(int32_t(0)), Variant(int32_t(0x008000)), Variant(int32_t(1))}),
            S_OK);
        ASSERT_EQ(t.call(104, {Variant(int32_t(0)), Variant(int32_t(300)), Variant(0.5)}), S_OK);
        ASSERT_EQ(
            t.call(103, {Variant(int32_t(1)), Variant(int32_t(3)), Variant(int32_t(0)), Variant(int32_t(1)),
                         Variant(int32_t(2)), Variant(int32_t(0x800000)), Variant(int32_t(0))}),
            S_OK);
        ASSERT_EQ(t.call(104, {Variant(int32_t(1)), Variant(int32_t(1500)), Variant(0.2)}), S_OK);
        ASSERT_EQ(
            t.call(92, {Variant(int32_t(0)), Variant(int32_t(1)), Variant(int32_t(3)), Variant(int32_t(900)),
                        Variant(int32_t(0)), Variant(int32_t(0xFFFFFF)), Variant(std::u16string(u"<Name>"))}),
            S_OK);
        // A window of a part of the points.
        ASSERT_EQ(t.call(137, {Variant(int32_t(100)), Variant(int32_t(2700))}), S_OK);
    };
    const std::vector<PictureCase> cases{
        {"rising, 200 points", 200, {rising}, none, true},
        {"falling, 200 points", 200, {falling}, none, true},
        {"rising, 1001 points", 1001, {rising}, none, true},
        {"falling, 1001 points", 1001, {falling}, none, true},
        {"rising, 50000 points", 50000, {rising}, none, true},
        {"falling, 50000 points", 50000, {falling}, none, true},
        {"five styled curves with cursors and a window",
         3000,
         {[](int32_t i, int32_t) { return 0.5 + 0.4 * std::sin(i / 90.0); },
          [](int32_t i, int32_t) { return 0.3 + 0.2 * std::cos(i / 40.0); },
          [](int32_t i, int32_t) { return 0.6 + 0.3 * std::sin(i / 7.0); },
          [](int32_t i, int32_t n) { return double(i) / n; },
          [](int32_t i, int32_t) { return (i / 250) % 2 ? 0.8 : 0.1; }},
         styled,
         false},
    };
    for (const PictureCase& c : cases) {
        SCOPED_TRACE(c.name);
        curves(c.points, c.curves);
        if (HasFatalFailure()) return;
        ctl->engine().m_Settings.type_line[0] = 1;
        ctl->engine().m_Settings.math_min_y = -0.1;
        ctl->engine().m_Settings.math_width_y = 1.2;
        ctl->engine().ScaleToMathY();
        c.extra(*this);
        if (HasFatalFailure()) return;
        const ClipPicture frame = windowFrame();
        ASSERT_TRUE(frame.Valid());
        const BelvarDib dib = picture();
        ASSERT_EQ(dib.header.width, kW);
        ASSERT_EQ(dib.header.height, kH);
        // The capture leaves out the 2-pixel frame round the window.
        ASSERT_EQ(frame.width, kW - 2);
        ASSERT_EQ(frame.height, kH - 2);
        int differing = 0, firstX = -1, firstY = -1;
        for (int y = 0; y < frame.height; ++y)
            for (int x = 0; x < frame.width; ++x)
                if (frame.ColorAt(x, y) != at(dib, x + 2, y + 2)) {
                    if (differing++ == 0) {
                        firstX = x;
                        firstY = y;
                    }
                }
        EXPECT_EQ(differing, 0) << "first at " << firstX << "," << firstY;
        if (differing && std::getenv("PICTURE_DUMP")) {
            wxImage a(frame.width, frame.height, false), b(frame.width, frame.height, false);
            for (int y = 0; y < frame.height; ++y)
                for (int x = 0; x < frame.width; ++x) {
                    const uint32_t u = frame.ColorAt(x, y), v = at(dib, x + 2, y + 2);
                    a.SetRGB(x, y, u & 0xFF, (u >> 8) & 0xFF, u >> 16);
                    b.SetRGB(x, y, v & 0xFF, (v >> 8) & 0xFF, v >> 16);
                }
            if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
            a.SaveFile("/tmp/pf_window.png", wxBITMAP_TYPE_PNG);
            b.SaveFile("/tmp/pf_picture.png", wxBITMAP_TYPE_PNG);
        }
        if (c.straight) {
            EXPECT_EQ(emptyColumns(frame.width, frame.height, kCurveColours[0],
                                   [&](int x, int y) { return frame.ColorAt(x, y); }),
                      0)
                << "window";
            EXPECT_EQ(emptyColumns(kW, kH, kCurveColours[0], [&](int x, int y) { return at(dib, x, y); }), 0)
                << "picture";
            // A picture larger than the window is drawn in a framebuffer
            // object: its lines keep every column too.
            BelvarDib large;
            ctl->engine().m_Settings.update |= int32_t(graphengine::kUpdateView);
            ASSERT_TRUE(ctl->RenderToDib(CRect(0, 0, kW + 400, kH + 300), large));
            EXPECT_EQ(emptyColumns(kW + 400, kH + 300, kCurveColours[0],
                                   [&](int x, int y) { return at(large, x, y); }),
                      0)
                << "larger picture";
        }
    }
}

namespace {

// Value labels drawn ahead of the curves make the picture the order of
// curves, then labels makes, where the frame draws them ahead: curves that
// run beyond the Y window into the rows of the labels, a second value axis
// on the right, a wider chosen curve.
TEST_F(PictureFrames, ValueLabelsAheadOfTheCurvesDrawTheSamePicture) {
    struct Case {
        const char* name;
        bool rightAxis;
        int chosen;
    } const cases[] = {
        {"labels on the left", false, -1},
        {"labels on both sides", true, -1},
        {"a chosen curve over the labels' rows", true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        curves(20000,
               {[](int32_t i, int32_t) { return 0.5 + 0.9 * std::sin(i / 300.0) + 0.05 * std::sin(i * 1.7); },
                [](int32_t i, int32_t) { return (i / 1000) % 2 ? 1.4 : -0.3; }});
        if (HasFatalFailure()) return;
        Struct_belvar& s = ctl->engine().m_Settings;
        s.type_line[0] = s.type_line[1] = 1;
        s.line_width[0] = 3;
        s.math_min_y = -0.1;
        s.math_width_y = 1.2;
        ctl->engine().ScaleToMathY();
        s.graph_axis[1] = c.rightAxis ? 1 : 0;
        s.axis[1].Side = 1;
        s.axis[1].Multiplicative = 2;
        if (c.chosen >= 0) {
            ctl->engine().m_ChosenGraphs = {c.chosen};
            ctl->engine().m_ChosenPos = 0;
        }
        ctl->m_CaptionsBeforeCurves = false;
        picture(); // the borders settle on the labels' widths
        const BelvarDib after = picture();
        ctl->m_CaptionsBeforeCurves = true;
        ASSERT_TRUE(ctl->CaptionsClearOfCurves());
        const BelvarDib ahead = picture();
        ASSERT_EQ(after.bits.size(), ahead.bits.size());
        std::size_t differing = 0;
        for (std::size_t k = 0; k < after.bits.size(); ++k)
            differing += after.bits[k] != ahead.bits[k];
        EXPECT_EQ(differing, 0u);
        ctl->engine().m_ChosenGraphs.clear();
    }
    // Labels inside the grid keep their place after the curves.
    ctl->engine().m_Settings.axis[2].Side = 2;
    ctl->engine().m_Settings.graph_axis[1] = 2;
    EXPECT_FALSE(ctl->CaptionsClearOfCurves());
}

} // namespace
