// OpenGL in a control window: a canvas that fills the control's window and
// hands every input event to it (so the control's handlers see them as their
// own), one compatibility-profile context (display lists, glBitmap, line
// stipple, glDrawPixels), double-buffered RGBA with depth, and the picture
// read back from the back buffer before it is presented.
//
// GlBitmapFont builds one display list per code point from FreeType glyphs
// of DejaVu Sans Bold (found through fontconfig) at a cell height and an
// average character width set apart, as GDI sets them; code points the face
// lacks get an empty list and draw nothing. A text drawn at a window point
// is drawn whatever part of it lies outside the window, that part clipped:
// a raster position set outside the view would drop the whole text.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class wxWindow;
class wxGLCanvas;
class wxGLContext;
class wxImage;

namespace varnik::ui {

class GlSurface {
public:
    // Places the canvas over `controlWindow`; null when no visual is available.
    static std::unique_ptr<GlSurface> create(wxWindow* controlWindow);
    ~GlSurface();

    // Makes the context current, creating it on first use; false while the
    // canvas is not on screen or no context can be made.
    bool makeCurrent();
    void swapBuffers();
    // The back buffer as an image (rows from the top), before the swap.
    wxImage readPixels(int width, int height);
    wxGLCanvas* canvas() const { return canvas_; }
    // Runs the control's frame when the canvas is painted.
    std::function<void()> onPaint;

private:
    GlSurface() = default;
    wxGLCanvas* canvas_ = nullptr; // a child of the control window, destroyed with it
    std::unique_ptr<wxGLContext> context_;
};

class GlBitmapFont {
public:
    GlBitmapFont() = default;
    ~GlBitmapFont();
    GlBitmapFont(const GlBitmapFont&) = delete;
    GlBitmapFont& operator=(const GlBitmapFont&) = delete;

    // With a current context: lists for code points first .. first + count - 1.
    bool build(const std::string& family, int cellHeight, int averageWidth, uint32_t first = 0,
               uint32_t count = 1110);
    void release(); // with the context current
    uint32_t listBase() const { return base_; }
    uint32_t first() const { return first_; }
    uint32_t count() const { return count_; }
    int height() const { return height_; }
    int width() const { return width_; }
    bool made() const { return base_ != 0; }
    // Draws UTF-16 units at the current raster position.
    void draw(const std::u16string& text) const;
    // Draws them from a window point (pixels, rows from the bottom) in the
    // current colour, which may lie anywhere, also outside the window.
    void drawAt(double x, double y, const std::u16string& text) const;
    // How far drawing the text moves the raster position, in pixels.
    double advance(const std::u16string& text) const;

private:
    std::vector<float> advances_; // per glyph list
    uint32_t base_ = 0, first_ = 0, count_ = 0;
    int height_ = 0, width_ = 0;
};

// The file fontconfig finds for a family, bold.
std::string findBoldFontFile(const std::string& family);

} // namespace varnik::ui
