/*
 * Tests an OpenGL surface placed on a wx window, and the bitmap fonts drawn on it, by reading
 * pixels and the raster position back. The fixture opens a frame and creates the surface on a
 * child control; each test hands its drawing and checks to paint(), which runs them inside the
 * surface's paint callback with the context current. Fonts are built, used and released within
 * that callback, because their GL calls need the context.
 */
#include "varnik/ui/glwindow.h"
#include "varnik/ui/test_app.h"

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/glcanvas.h>
#include <wx/image.h>

#include <GL/gl.h>

#include <chrono>
#include <functional>
#include <thread>

namespace {

class Gl : public ::testing::Test {
protected:
    wxFrame* frame = nullptr;
    wxWindow* control = nullptr;
    std::unique_ptr<varnik::ui::GlSurface> surface;
    static constexpr int W = 200, H = 120;

    void SetUp() override {
        ASSERT_TRUE(varnik::ui::startWxForTests());
        frame = new wxFrame(nullptr, wxID_ANY, "gl", wxPoint(0, 0), wxSize(300, 200));
        // A frame stretches its only child: the control sits on a panel.
        wxWindow* panel = new wxWindow(frame, wxID_ANY);
        control = new wxWindow(panel, wxID_ANY, wxPoint(0, 0), wxSize(W, H));
        frame->Show();
        varnik::ui::pumpWx();
        surface = varnik::ui::GlSurface::create(control);
        ASSERT_NE(surface, nullptr) << "no OpenGL visual";
        varnik::ui::pumpWx();
    }
    // Runs `body` inside the canvas's paint, with the context current and a
    // pixel projection, as a control's frame runs.
    void paint(std::function<void()> body) {
        bool ran = false;
        // The callback captures locals by reference, so it is cleared below before paint()
        // returns; a later paint event would otherwise use dead variables. When makeCurrent()
        // fails, ran stays false and the loop asks for another paint.
        surface->onPaint = [&] {
            if (!surface->makeCurrent()) return;
            glViewport(0, 0, W, H);
            glMatrixMode(GL_PROJECTION);
            glLoadIdentity();
            // One unit is one pixel with y growing upwards, so raster positions read back from GL
            // compare directly with drawing coordinates.
            glOrtho(0, W, 0, H, -1, 1);
            glMatrixMode(GL_MODELVIEW);
            glLoadIdentity();
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            body();
            ran = true;
        };
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!ran && std::chrono::steady_clock::now() < end) {
            surface->canvas()->Refresh(false);
            surface->canvas()->Update();
            varnik::ui::pumpWx(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        surface->onPaint = nullptr;
        ASSERT_TRUE(ran) << "the canvas never painted";
    }
    // Runs even when SetUp stopped early, hence the null check on frame. The surface goes before
    // the window it was created on, and the pump lets wx carry out the deferred destruction.
    void TearDown() override {
        surface.reset();
        if (frame) frame->Destroy();
        varnik::ui::pumpWx();
    }
    void glyphs();
    // The raster x after drawing `text` from x = 10.
    float advance(varnik::ui::GlBitmapFont& font, const std::u16string& text) {
        glRasterPos2i(10, 10);
        font.draw(text);
        GLfloat pos[4];
        glGetFloatv(GL_CURRENT_RASTER_POSITION, pos);
        return pos[0] - 10;
    }
};

TEST_F(Gl, BackBufferReadsBackWithRowsFromTheTop) {
    paint([&] {
        glColor3f(1, 0, 0);
        // GL rows 110 to 119 are image rows 0 to 9, so (5, 5) is red while (5, 115) stays black.
        glRecti(0, H - 10, 20, H); // the top-left corner in window terms
        wxImage img = surface->readPixels(W, H);
        EXPECT_EQ(img.GetRed(5, 5), 255);
        EXPECT_EQ(img.GetRed(5, H - 5), 0);
        surface->swapBuffers();
    });
}

TEST_F(Gl, GlyphListsDrawTextAndSetWidthApartFromHeight) {
    paint([&] { glyphs(); });
}

void Gl::glyphs() {
    varnik::ui::GlBitmapFont font;
    ASSERT_FALSE(varnik::ui::findBoldFontFile("DejaVu Sans").empty());
    ASSERT_TRUE(font.build("DejaVu Sans", 24, 8));
    EXPECT_EQ(font.count(), 1110u);
    glColor3f(1, 1, 1);
    const float narrow = advance(font, u"WWWW");
    EXPECT_GT(narrow, 10);
    wxImage img = surface->readPixels(W, H);
    int lit = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            lit += img.GetRed(x, y) > 128;
    EXPECT_GT(lit, 20) << "the glyphs drew";
    EXPECT_EQ(advance(font, u"\u4E2D"), 0.0f) << "a code point past the lists draws nothing";
    EXPECT_GT(advance(font, u"Ж"), 0.0f) << "Cyrillic is in the lists";
    varnik::ui::GlBitmapFont wide;
    ASSERT_TRUE(wide.build("DejaVu Sans", 24, 16));
    // Four letters at twice the width; the tolerance of 6 pixels allows 1.5 for rounding per
    // letter.
    EXPECT_NEAR(advance(wide, u"WWWW"), 2 * narrow, 4 * 1.5);
    varnik::ui::GlBitmapFont tall;
    ASSERT_TRUE(tall.build("DejaVu Sans", 48, 8));
    EXPECT_NEAR(advance(tall, u"WWWW"), narrow, 4 * 1.5) << "the height leaves the width alone";
    font.release();
    wide.release();
    tall.release();
}

TEST_F(Gl, TextFromOutsideTheWindowIsClippedNotDropped) {
    paint([&] {
        varnik::ui::GlBitmapFont font;
        ASSERT_TRUE(font.build("DejaVu Sans", 24, 10));
        const std::u16string text = u"WWWWWW";
        EXPECT_NEAR(font.advance(text), advance(font, text), 0.01) << "what drawing would move";
        // advance() above has drawn the text at x = 10; those pixels must go before the lit ones
        // are counted.
        glClear(GL_COLOR_BUFFER_BIT);
        glColor3f(1, 1, 1);
        // For a 60 pixel text, start is -30 and the end is 30. GL marks a raster position outside
        // the view as invalid and ignores bitmaps drawn from it, so setting it directly to start
        // would lose the visible half too.
        const double start = -font.advance(text) / 2; // half the text left of the window
        font.drawAt(start, 40, text);
        GLfloat pos[4];
        glGetFloatv(GL_CURRENT_RASTER_POSITION, pos);
        EXPECT_NEAR(pos[0], start + font.advance(text), 0.01);
        const wxImage img = surface->readPixels(W, H);
        int lit = 0, right = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                if (img.GetRed(x, y) > 128) {
                    ++lit;
                    right = std::max(right, x);
                }
        EXPECT_GT(lit, 40) << "the part inside the window is drawn";
        EXPECT_LE(right, static_cast<int>(start + font.advance(text)) + 1);
        font.release();
    });
}

} // namespace
