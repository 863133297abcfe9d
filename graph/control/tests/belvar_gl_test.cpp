// The graph control's OpenGL picture in a window under a display: the
// off-screen picture and its framebuffer, what a disabled control and one
// without fonts draw, the frame of a negative Ind, and where the text faces
// put their lines.
#include "belvar_axes.h"
#include "belvar_window_fixture.h"

#include "varnik/os/settings.h"
#include "varnik/ui/test_app.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <wx/frame.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>

using namespace varnik::com;

namespace {

class Gl : public BelvarWindow {
protected:
    static constexpr int kW = 400, kH = 300;

    void SetUp() override { openWindow(kW, kH, "belvar gl"); }
    // Pixel (x, y from the top) of a picture as COLORREF.
    static uint32_t at(const BelvarDib& d, int x, int y) {
        const uint8_t* p = d.bits.data() + (std::size_t(d.header.height - 1 - y) * d.header.width + x) * 3;
        return uint32_t(p[2]) | uint32_t(p[1]) << 8 | uint32_t(p[0]) << 16;
    }
    // Pixels of the rows [top, bottom) across the whole picture that are not white.
    static int inked(const BelvarDib& d, int top, int bottom, int left = 0, int right = -1) {
        if (right < 0) right = d.header.width;
        int n = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                n += at(d, x, y) != 0xFFFFFF;
        return n;
    }
};

} // namespace

TEST_F(Gl, OffscreenPictureAndItsFramebuffer) {
    BelvarDib dib;
    ASSERT_TRUE(ctl->RenderToDib(CRect(0, 0, 101, 50), dib));
    EXPECT_EQ(dib.header.size, 40u);
    EXPECT_EQ(dib.header.width, 100);
    EXPECT_EQ(dib.header.height, 50);
    EXPECT_EQ(dib.header.bitCount, 24);
    EXPECT_EQ(dib.header.planes, 1);
    EXPECT_EQ(dib.header.sizeImage, 15000u);
    EXPECT_EQ(dib.header.xPelsPerMeter, 2834);
    EXPECT_EQ(dib.header.yPelsPerMeter, 2834);
    EXPECT_EQ(dib.bits.size(), 15000u);
    // The same rectangle keeps the framebuffer; another one makes a new one.
    const uint32_t fbo = ctl->m_Offscreen.fbo;
    ASSERT_NE(fbo, 0u);
    ASSERT_TRUE(ctl->RenderToDib(CRect(0, 0, 101, 50), dib));
    EXPECT_EQ(ctl->m_Offscreen.fbo, fbo);
    ASSERT_TRUE(ctl->RenderToDib(CRect(0, 0, 200, 120), dib));
    EXPECT_EQ(ctl->m_Offscreen.width, 200);
    EXPECT_EQ(dib.header.width, 200);
    EXPECT_EQ(dib.bits.size(), 200u * 120u * 3u);
    // An empty rectangle is the client area.
    ASSERT_TRUE(ctl->RenderToDib(CRect(), dib));
    EXPECT_EQ(dib.header.width, kW);
    EXPECT_EQ(dib.header.height, kH);
}

TEST_F(Gl, TheGridItsLinesAndTheRecordAgree) {
    BelvarDib dib;
    ASSERT_TRUE(ctl->RenderToDib(CRect(0, 0, kW, kH), dib));
    const DrawPointsInfo& info = ctl->m_DrawPointsInfo;
    const uint32_t grid = ctl->TranslateColor(ctl->engine().m_Settings.grid_color);
    EXPECT_EQ(at(dib, info.left, (info.top + info.bottom) / 2), grid);
    EXPECT_EQ(at(dib, (info.left + info.right) / 2, info.bottom), grid);
    int rows = 0, columns = 0;
    for (const DrawPointsSlot& s : info.y.slots)
        if (s.pixel > info.top + 2 && s.pixel < info.bottom - 2) {
            EXPECT_EQ(at(dib, (info.left + info.right) / 2 + 3, s.pixel), grid) << "row " << s.pixel;
            ++rows;
        }
    for (const DrawPointsSlot& s : info.x.slots)
        if (s.pixel >= 0) {
            EXPECT_EQ(at(dib, s.pixel, (info.top + info.bottom) / 2 + 3), grid) << "column " << s.pixel;
            ++columns;
        }
    EXPECT_GT(rows, 2);
    EXPECT_GT(columns, 2);
    // Labels below the grid and left of it.
    EXPECT_GT(inked(dib, info.bottom + 3, kH - 2, info.left + 4, info.right - 4), 0);
    EXPECT_GT(inked(dib, info.top + 4, info.bottom - 4, 3, info.left - 2), 0);
}

TEST_F(Gl, ADisabledControlDrawsTheGreyFrameOnly) {
    ctl->OnEnable(false);
    BelvarDib dib;
    ASSERT_TRUE(ctl->RenderToDib(CRect(0, 0, kW, kH), dib));
    const DrawPointsInfo& info = ctl->m_DrawPointsInfo;
    EXPECT_EQ(at(dib, info.left, (info.top + info.bottom) / 2), GetSysColor(COLOR_GRAYTEXT));
    // No grid lines, no labels: inside the frame and below it all is white.
    EXPECT_EQ(inked(dib, info.top + 2, info.bottom - 1, info.left + 2, info.right - 1), 0);
    EXPECT_EQ(inked(dib, info.bottom + 2, kH - 3, 3, kW - 3), 0);
    ctl->OnEnable(true);
    ASSERT_TRUE(ctl->RenderToDib(CRect(0, 0, kW, kH), dib));
    EXPECT_GT(inked(dib, info.top + 2, info.bottom - 1, info.left + 2, info.right - 1), 0);
}

TEST_F(Gl, WithoutFontsThereIsNoText) {
    const std::filesystem::path empty = std::filesystem::temp_directory_path() / "belvar_no_fonts";
    std::filesystem::create_directories(empty);
    using varnik::os::Root;
    namespace settings = varnik::os::settings;
    ASSERT_TRUE(
        settings::setString(Root::Machine, "SOFTWARE/KYT/Varnik/Belvar", "FontFolder", empty.string()));
    resetBelvarFontFiles();
    ctl->engine().m_FontChanged = true;
    BelvarDib dib;
    const bool rendered = ctl->RenderToDib(CRect(0, 0, kW, kH), dib);
    settings::deleteValue(Root::Machine, "SOFTWARE/KYT/Varnik/Belvar", "FontFolder");
    resetBelvarFontFiles();
    ASSERT_TRUE(rendered);
    EXPECT_EQ(ctl->m_TextFont, nullptr);
    const DrawPointsInfo& info = ctl->m_DrawPointsInfo;
    // The grid is there, its labels are not.
    EXPECT_EQ(at(dib, info.left, (info.top + info.bottom) / 2),
              ctl->TranslateColor(ctl->engine().m_Settings.grid_color));
    EXPECT_EQ(inked(dib, info.bottom + 3, kH - 3, info.left + 4, info.right - 4), 0);
    EXPECT_EQ(inked(dib, info.top + 4, info.bottom - 4, 3, info.left - 2), 0);
    std::filesystem::remove(empty);
}

TEST_F(Gl, ANegativeIndLeavesTheContentOutAndKeepsTheBlock) {
    ctl->engine().m_Settings.grid_color = 0x123456;
    ctl->engine().m_Settings.font_size = 14;
    ASSERT_EQ(put(18, Variant(int32_t(-5))), S_OK);
    ASSERT_TRUE(ctl->m_NegativeIndFlag);
    BelvarDib dib;
    ASSERT_TRUE(ctl->RenderToDib(CRect(0, 0, kW, kH), dib));
    EXPECT_EQ(ctl->engine().m_Settings.grid_color, 0x123456u) << "the host's block is kept";
    EXPECT_EQ(ctl->engine().m_Settings.font_size, 14);
    const DrawPointsInfo& info = ctl->m_DrawPointsInfo;
    EXPECT_EQ(at(dib, info.left, (info.top + info.bottom) / 2), 0x123456u);
    EXPECT_EQ(inked(dib, info.top + 2, info.bottom - 1, info.left + 2, info.right - 1), 0);
    ASSERT_EQ(put(18, Variant(int32_t(0))), S_OK);
    ASSERT_TRUE(ctl->RenderToDib(CRect(0, 0, kW, kH), dib));
    EXPECT_GT(inked(dib, info.top + 2, info.bottom - 1, info.left + 2, info.right - 1), 0);
}

TEST_F(Gl, TheWindowFrameMakesItsContext) {
    ctl->engine().m_Settings.showLegend = 0;
    ctl->GlPaint(kW, kH);
    EXPECT_FALSE(ctl->m_GlContextPending);
    EXPECT_FALSE(ctl->m_ContextPending);
    EXPECT_NE(ctl->m_GlyphListBase, 0u);
    EXPECT_EQ(ctl->engine().m_Settings.top_y, 16);
    ASSERT_NE(ctl->m_TextFont, nullptr);
    EXPECT_TRUE(ctl->m_TextFont->HasGlLists());
    // The capture reads the drawn buffer.
    ctl->engine().m_Settings.update |= int32_t(kUpdateCapture);
    ctl->GlPaint(kW, kH);
    EXPECT_TRUE(ctl->m_CapturedBitmap.Valid());
}

TEST_F(Gl, PrintedLinesStandOneSpacingApart) {
    ASSERT_TRUE(ctl->m_Surface->makeCurrent());
    FreeTypeFont font;
    font.Create(belvarFontFiles().regular, 20, BelvarGlyphRanges());
    ASSERT_TRUE(font.HasGlLists());
    glViewport(0, 0, kW, kH);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    font.Print(10, 100, 0xFFFFFF, u"H\nH");
    glFinish();
    std::vector<uint8_t> grey(std::size_t(kW) * kH);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, kW, kH, GL_RED, GL_UNSIGNED_BYTE, grey.data());
    // Rows (from the bottom) that hold ink in the first 40 columns.
    std::vector<int> inkRows;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < 40; ++x)
            if (grey[std::size_t(y) * kW + x] > 128) {
                inkRows.push_back(y);
                break;
            }
    ASSERT_FALSE(inkRows.empty());
    // The last line's baseline at 100; the first line's one spacing higher.
    EXPECT_NEAR(inkRows.front(), 100, 1);
    int secondBottom = -1;
    for (std::size_t i = 1; i < inkRows.size(); ++i)
        if (inkRows[i] != inkRows[i - 1] + 1) {
            secondBottom = inkRows[i];
            break;
        }
    EXPECT_NEAR(secondBottom, 100 + int(font.LineSpacing()), 1);
    font.ReleaseGlyphs();
}

// Texts printed while a batch lives are drawn when it ends, and give the
// pixels they give one by one: several colours and lines, a turned text,
// and a second font in between (which draws what the batch holds first).
TEST_F(Gl, BatchedPrintsDrawWhatSeparatePrintsDraw) {
    ASSERT_TRUE(ctl->m_Surface->makeCurrent());
    FreeTypeFont regular, medium;
    regular.Create(belvarFontFiles().regular, 14, BelvarGlyphRanges());
    medium.Create(belvarFontFiles().medium, 16, BelvarGlyphRanges());
    ASSERT_TRUE(regular.HasGlLists() && medium.HasGlLists());
    const auto draw = [&](bool batched) {
        glViewport(0, 0, kW, kH);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glColor4ub(10, 20, 30, 255);
        {
            std::optional<TextBatch> batch;
            if (batched) batch.emplace();
            regular.Print(10, 250, 0x0000FF, u"12.5\nмс");
            regular.Print(120, 250, 0x00A000, u"−3.75e-4");
            medium.Print(10, 150, 0x202020, u"Время, с");
            glPushMatrix();
            glRotatef(90, 0, 0, 1);
            regular.Print(40, -300, 0xC02020, u"U, В");
            glPopMatrix();
            regular.Print(200, 40, 0x808080, u"0");
        }
        // The caller's colour is left as it was.
        GLfloat current[4] = {};
        glGetFloatv(GL_CURRENT_COLOR, current);
        EXPECT_NEAR(current[0] * 255, 10, 0.5) << (batched ? "batched" : "one by one");
        EXPECT_NEAR(current[2] * 255, 30, 0.5) << (batched ? "batched" : "one by one");
        glFinish();
        std::vector<uint8_t> rgb(std::size_t(kW) * kH * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, kW, kH, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        return rgb;
    };
    const std::vector<uint8_t> single = draw(false), batched = draw(true);
    EXPECT_GT(std::count_if(single.begin(), single.end(), [](uint8_t v) { return v < 128; }), 300)
        << "the texts were drawn";
    EXPECT_TRUE(single == batched);
    regular.ReleaseGlyphs();
    medium.ReleaseGlyphs();
}

TEST_F(Gl, TimeLabelsOnRoundTimesAtMostOneACell) {
    ASSERT_EQ(put(7, Variant(int32_t(100))), S_OK);
    ASSERT_EQ(put(48, Variant(int32_t(2))), S_OK); // AltCoords: time
    std::vector<double> t(100);
    for (std::size_t i = 0; i < t.size(); ++i)
        t[i] = 46000.0 + (7 * 60 + 13.5) / 1440.0 + double(i) / 1440; // a minute apart from 07:13:30
    Variant a(static_cast<const void*>(t.data()));
    ASSERT_EQ(ctl->invoke(52, DISPATCH_METHOD, {&a, 1}, nullptr), S_OK);
    ASSERT_TRUE(ctl->m_ContentEnabled);
    BelvarDib dib;
    ASSERT_TRUE(ctl->RenderToDib(CRect(0, 0, kW, kH), dib));
    ASSERT_NE(ctl->m_BoldFont, nullptr);
    const int32_t cell = ctl->m_BoldFont->Measure(u"  03/05/1987  ").width;
    ASSERT_GT(cell, 0);
    const Struct_belvar& s = ctl->engine().m_Settings;
    // The label step: a round number of minutes for this span.
    const double step = CalendarStep((t.back() - t.front()) * 86400.0 * cell / s.width_x,
                                     TimeLineStep(t.back() - t.front(), s.width_x));
    EXPECT_EQ(std::fmod(step, 60.0), 0.0);
    // A tick below the grid, in the grid colour, at each labelled round time.
    const int row = s.top_y + s.height_y + 2;
    const uint32_t grid = ctl->TranslateColor(s.grid_color);
    int ticks = 0;
    for (int x = s.left_x; x < s.left_x + s.width_x; ++x)
        ticks += at(dib, x, row) == grid;
    int expected = 0;
    for (double v : CalendarTicks(t.front(), t.back(), step)) {
        const int32_t px = ctl->engine().XToPixel(v);
        if (px < s.left_x || px >= s.left_x + s.width_x) continue;
        EXPECT_EQ(at(dib, px, row), grid) << "a tick at " << px;
        ++expected;
    }
    EXPECT_GE(ticks, 2);
    EXPECT_LE(ticks, expected);
    EXPECT_LE(ticks, s.width_x / cell + 1) << "at most one label a cell";
    // Two lines of text in the band: the time, then the date.
    EXPECT_GT(inked(dib, s.top_y + s.height_y + 6, kH - s.bottom_y / 2, s.left_x, s.left_x + s.width_x), 0);
    EXPECT_GT(inked(dib, kH - s.bottom_y / 2, kH - 3, s.left_x, s.left_x + s.width_x), 0);
}

TEST_F(Gl, BitmapTextAtItsBaseline) {
    ctl->GlPaint(kW, kH); // makes the window's glyph lists
    ASSERT_NE(ctl->m_GlyphListBase, 0u);
    ASSERT_TRUE(ctl->m_Surface->makeCurrent());
    glViewport(0, 0, kW, kH);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, kW, kH, 0, -1, 1); // the frame's projection, y down
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_TEXTURE_2D);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    DrawBitmapText(ctl->m_GlyphListBase, 20, 100, u"", 0xFFFFFF); // nothing
    DrawBitmapText(ctl->m_GlyphListBase, 20, 100, u"HH", 0xFFFFFF);
    glFinish();
    std::vector<uint8_t> red(std::size_t(kW) * kH);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, kW, kH, GL_RED, GL_UNSIGNED_BYTE, red.data());
    int lowest = -1, highest = -1, leftmost = kW;
    for (int y = 0; y < kH; ++y) // GL rows from the bottom: y from the top is kH - 1 - row
        for (int x = 0; x < kW; ++x)
            if (red[std::size_t(kH - 1 - y) * kW + x] > 128) {
                if (highest < 0) highest = y;
                lowest = y;
                leftmost = std::min(leftmost, x);
            }
    ASSERT_GE(lowest, 0) << "nothing drawn";
    // An H stands on the baseline and begins at the raster position.
    EXPECT_NEAR(lowest, 99, 1);
    EXPECT_LT(highest, 99);
    EXPECT_NEAR(leftmost, 20, 2);
}

// New values whose labels are much wider move the grid's left border: one
// picture asked for right after them already shows the grid where its
// labels put it, as a second picture does.
TEST_F(Gl, APictureAfterNewDataIsOfTheSettledLayout) {
    ASSERT_EQ(put(7, Variant(int32_t(100))), S_OK);
    std::vector<float> y(100);
    for (std::size_t i = 0; i < y.size(); ++i)
        y[i] = float(i % 10);
    Variant a(static_cast<const void*>(y.data()));
    ASSERT_EQ(ctl->invoke(28, DISPATCH_METHOD, {&a, 1}, nullptr), S_OK);
    BelvarDib first, second;
    ASSERT_TRUE(ctl->RenderToDib(CRect(), first));
    const int32_t narrowLeft = ctl->engine().m_Settings.left_x;
    for (std::size_t i = 0; i < y.size(); ++i)
        y[i] = -123456.789f * float(1 + i % 10);
    ASSERT_EQ(ctl->invoke(28, DISPATCH_METHOD, {&a, 1}, nullptr), S_OK);
    ASSERT_EQ(ctl->invoke(58, DISPATCH_METHOD, {}, nullptr), S_OK); // AutoScaleY
    ASSERT_TRUE(ctl->RenderToDib(CRect(), first));
    ASSERT_GT(ctl->engine().m_Settings.left_x, narrowLeft) << "the wide labels did not widen the border";
    ASSERT_TRUE(ctl->RenderToDib(CRect(), second));
    EXPECT_TRUE(first.bits == second.bits);
}
