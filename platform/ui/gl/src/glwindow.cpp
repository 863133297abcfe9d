/*
 * Puts an OpenGL canvas over a wx window and draws bitmap text on it through display lists. A
 * surface comes from create, which wires paint, input and size events; the context follows at the
 * first makeCurrent, and drawing, readPixels and swapBuffers come after that, in this order. The
 * font's build finds a file through fontconfig, renders glyphs with FreeType and compiles them
 * into a block of lists that draw and drawAt replay. Building, drawing and releasing need the
 * context current, while advance works from widths kept in memory.
 */
#include "varnik/ui/glwindow.h"

#include <wx/dcclient.h>
#include <wx/glcanvas.h>
#include <wx/image.h>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include <GL/gl.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <vector>

namespace varnik::ui {

namespace {

// Input that lands on the canvas belongs to the control's window.
void forward(wxWindow* target, wxEvent& e) {
    // Source and id are rewritten before dispatch, so handlers bound to the parent's id match and
    // GetEventObject gives the parent. Mouse coordinates need no shift because the canvas sits at
    // the parent's client origin.
    e.SetEventObject(target);
    e.SetId(target->GetId());
    target->GetEventHandler()->ProcessEvent(e);
}

} // namespace

std::unique_ptr<GlSurface> GlSurface::create(wxWindow* parent) {
    if (!parent) return nullptr;
    wxGLAttributes attrs;
    attrs.PlatformDefaults().RGBA().DoubleBuffer().Depth(24).EndList();
    // Checked before anything is allocated, so the null return leaves no child window behind.
    if (!wxGLCanvas::IsDisplaySupported(attrs)) return nullptr;
    std::unique_ptr<GlSurface> s(new GlSurface());
    s->canvas_ =
        new wxGLCanvas(parent, attrs, wxID_ANY, wxPoint(0, 0), parent->GetClientSize(), wxWANTS_CHARS);
    wxGLCanvas* c = s->canvas_;
    GlSurface* self = s.get();
    // With the paint background style wx does not erase the canvas before a paint event, which
    // would flicker under the GL picture.
    c->SetBackgroundStyle(wxBG_STYLE_PAINT);
    c->Bind(wxEVT_PAINT, [self, c](wxPaintEvent&) {
        // The paint DC has to exist even though nothing is drawn through it: creating it in the
        // handler marks the damaged region as painted.
        wxPaintDC dc(c);
        if (self->onPaint) self->onPaint();
    });
    for (const auto& t : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_LEFT_DCLICK, wxEVT_RIGHT_DOWN, wxEVT_RIGHT_UP,
                          wxEVT_RIGHT_DCLICK, wxEVT_MIDDLE_DOWN, wxEVT_MIDDLE_UP, wxEVT_MIDDLE_DCLICK,
                          wxEVT_MOTION, wxEVT_MOUSEWHEEL})
        c->Bind(t, [parent](wxMouseEvent& e) { forward(parent, e); });
    for (const auto& t : {wxEVT_KEY_DOWN, wxEVT_KEY_UP, wxEVT_CHAR})
        c->Bind(t, [parent](wxKeyEvent& e) { forward(parent, e); });
    c->Bind(wxEVT_SET_FOCUS, [parent](wxFocusEvent& e) { forward(parent, e); });
    c->Bind(wxEVT_KILL_FOCUS, [parent](wxFocusEvent& e) { forward(parent, e); });
    // The canvas follows the parent's size here. Skip lets the parent's other size handlers run as
    // well.
    parent->Bind(wxEVT_SIZE, [c](wxSizeEvent& e) {
        c->SetSize(e.GetSize());
        c->Refresh(false);
        e.Skip();
    });
    return s;
}

GlSurface::~GlSurface() = default;

bool GlSurface::makeCurrent() {
    // No X window exists until the canvas is realised, so an early caller gets false and can try
    // again at a later paint.
    if (!canvas_ || !canvas_->GetXWindow()) return false;
    // The context is made on first use, once the canvas has its native
    // window: GLX cannot make one for a window that is not realised yet.
    // A context made without attributes is a compatibility one (GLX gives
    // the legacy profile), which display lists and glBitmap need.
    if (!context_) context_ = std::make_unique<wxGLContext>(canvas_);
    // The context is kept even when it is not OK, so later calls return false without another
    // attempt to create it.
    return context_->IsOK() && canvas_->SetCurrent(*context_);
}

void GlSurface::swapBuffers() {
    if (canvas_) canvas_->SwapBuffers();
}

wxImage GlSurface::readPixels(int width, int height) {
    wxImage img(width, height);
    if (width <= 0 || height <= 0) return img;
    std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * height * 3);
    // Rows are packed without padding to match the buffer size: at width 5 a row is 15 bytes,
    // where GL's default alignment of 4 would write 16.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    unsigned char* out = img.GetData();
    const std::size_t row = static_cast<std::size_t>(width) * 3;
    // With height 3, image row 0 is copied from GL row 2 and image row 2 from GL row 0.
    for (int y = 0; y < height; ++y) // GL rows run from the bottom
        std::copy_n(rgb.data() + static_cast<std::size_t>(height - 1 - y) * row, row,
                    out + static_cast<std::size_t>(y) * row);
    return img;
}

// Returns the closest match by fontconfig's rules, which may be a different family when the
// requested one is not installed. An empty string means no match or a match without a file.
std::string findBoldFontFile(const std::string& family) {
    std::string file;
    FcPattern* p = FcPatternCreate();
    FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(p, FC_WEIGHT, FC_WEIGHT_BOLD);
    // Both substitutions must come before FcFontMatch, which expects a pattern already completed
    // by the configuration rules and the defaults.
    FcConfigSubstitute(nullptr, p, FcMatchPattern);
    FcDefaultSubstitute(p);
    FcResult result;
    if (FcPattern* m = FcFontMatch(nullptr, p, &result)) {
        // The string stays owned by the matched pattern, so it is copied into file before that
        // pattern is destroyed.
        FcChar8* f = nullptr;
        if (FcPatternGetString(m, FC_FILE, 0, &f) == FcResultMatch && f)
            file = reinterpret_cast<const char*>(f);
        FcPatternDestroy(m);
    }
    FcPatternDestroy(p);
    return file;
}

GlBitmapFont::~GlBitmapFont() = default; // the lists go with their context

// Repeated calls do nothing more, because base_ is zero after the first. Only base_ and the
// advances are reset; the range and the sizes keep their last values, so made() is what tells
// whether lists exist.
void GlBitmapFont::release() {
    if (base_) glDeleteLists(base_, static_cast<GLsizei>(count_));
    base_ = 0;
    advances_.clear();
}

bool GlBitmapFont::build(const std::string& family, int cellHeight, int averageWidth, uint32_t first,
                         uint32_t count) {
    // The old lists go first, so a build that fails early leaves the font unmade and draw does
    // nothing.
    release();
    if (cellHeight <= 0 || count == 0) return false;
    const std::string file = findBoldFontFile(family);
    FT_Library lib = nullptr;
    if (file.empty() || FT_Init_FreeType(&lib)) return false;
    FT_Face face = nullptr;
    if (FT_New_Face(lib, file.c_str(), 0, &face)) {
        FT_Done_FreeType(lib);
        return false;
    }
    // A GDI cell spans ascent and descent; its width is the face's average.
    const double units = face->units_per_EM;
    // The descender is negative, so the difference is the full cell in em units. For example,
    // ascender 1900 and descender -500 at 2000 units per em give 1.2, and a cell height of 24 then
    // needs an em of 20 pixels.
    const double cell = (face->ascender - face->descender) / units;
    const double emY = cellHeight / cell;
    // Width falls back to the vertical em, the face's natural proportions, when no average width
    // is asked for or the OS/2 table has none. Otherwise an average of 1200 in 2000 units is 0.6
    // em, so a requested width of 9 gives a horizontal em of 15.
    double emX = emY;
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        os2 && averageWidth > 0 && os2->xAvgCharWidth > 0)
        emX = averageWidth / (os2->xAvgCharWidth / units);
    FT_Set_Pixel_Sizes(face, static_cast<FT_UInt>(emX + 0.5), static_cast<FT_UInt>(emY + 0.5));
    base_ = glGenLists(static_cast<GLsizei>(count));
    first_ = first;
    count_ = count;
    height_ = cellHeight;
    width_ = averageWidth;
    // Rows in bits are whole bytes without padding. GL unpacks each bitmap while its list is
    // compiled, so this setting matters during the loop and bits can be reused for the next glyph.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    advances_.assign(count, 0.0f);
    std::vector<unsigned char> bits;
    for (uint32_t i = 0; i < count; ++i) {
        glNewList(base_ + i, GL_COMPILE);
        const FT_UInt glyph = FT_Get_Char_Index(face, first + i);
        // Index 0 means the face has no such character, and FreeType returns nonzero on failure.
        // Either way the list stays empty and its advance zero. The mono flags give one bit per
        // pixel, as glBitmap expects.
        if (glyph && !FT_Load_Glyph(face, glyph, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME)) {
            const FT_Bitmap& b = face->glyph->bitmap;
            // Width is rounded up to whole bytes: 10 pixels take 2. The source is stepped by its
            // own pitch, which may be larger than this.
            const int rows = static_cast<int>(b.rows), bytes = (static_cast<int>(b.width) + 7) / 8;
            bits.assign(static_cast<std::size_t>(rows) * bytes, 0);
            for (int r = 0; r < rows; ++r) // glBitmap rows run from the bottom
                std::copy_n(b.buffer + static_cast<std::ptrdiff_t>(r) * b.pitch, bytes,
                            bits.data() + static_cast<std::size_t>(rows - 1 - r) * bytes);
            // FreeType advances are in 1/64 pixel, so 640 becomes 10 pixels.
            advances_[i] = static_cast<GLfloat>(face->glyph->advance.x / 64.0);
            // The origin is measured from the bitmap's lower left corner: 12 rows with a top of 10
            // put it 2 rows up, leaving 2 rows below the baseline. A blank such as the space has
            // no pixels but still moves the raster position.
            glBitmap(static_cast<GLsizei>(b.width), rows, static_cast<GLfloat>(-face->glyph->bitmap_left),
                     static_cast<GLfloat>(rows - face->glyph->bitmap_top), advances_[i], 0,
                     bits.empty() ? nullptr : bits.data());
        }
        glEndList();
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return true;
}

void GlBitmapFont::draw(const std::u16string& text) const {
    if (!base_) return;
    std::vector<GLuint> lists;
    lists.reserve(text.size());
    // Units outside the built range are dropped and take no room. With first_ at 32, the unit 65
    // becomes index 33, to which GL adds base_.
    for (char16_t c : text)
        if (c >= first_ && c < first_ + count_) lists.push_back(c - first_);
    glListBase(base_);
    glCallLists(static_cast<GLsizei>(lists.size()), GL_UNSIGNED_INT, lists.data());
}

void GlBitmapFont::drawAt(double x, double y, const std::u16string& text) const {
    if (!base_) return;
    // The viewport's centre is always a valid raster position; a bitmap of
    // no pixels then moves it to the point without the validity test.
    GLint viewport[4], mode = GL_MODELVIEW;
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // Under identity matrices the origin maps to the viewport's centre. GL also latches the
    // current colour here, so the colour has to be set before drawAt is called.
    glRasterPos2d(0, 0);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(static_cast<GLenum>(mode));
    // In an 800 by 600 viewport at 0, 0 the centre is 400, 300, so a text at -20, 10 is reached by
    // a move of -420, -290.
    const double cx = viewport[0] + viewport[2] / 2.0, cy = viewport[1] + viewport[3] / 2.0;
    glBitmap(0, 0, 0, 0, static_cast<GLfloat>(x - cx), static_cast<GLfloat>(y - cy), nullptr);
    draw(text);
}

// Applies the same range test as draw, so skipped units add nothing. After release the table is
// empty and the result is 0.
double GlBitmapFont::advance(const std::u16string& text) const {
    double sum = 0;
    for (char16_t c : text)
        if (c >= first_ && c < first_ + advances_.size()) sum += advances_[c - first_];
    return sum;
}

} // namespace varnik::ui
