// Belvar's OpenGL side: the canvas over the control window and its context,
// the window's bitmap glyph lists and text faces, and the off-screen
// picture (a framebuffer object in the window's own context, so that one
// set of faces serves both). The passes of the grid and its axes are in
// belvar_gl_grid.cpp.
#include "belvar.h"

#include "varnik/os/settings.h"
#include "varnik/os/text.h"
#include "varnik/ui/glwindow.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>

#include "belvar_glhelpers.h"

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/dcscreen.h>
#include <wx/glcanvas.h>
#include <wx/image.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <stdexcept>

using namespace belvargl;

namespace {

constexpr const char* kFontKey = "SOFTWARE/KYT/Varnik/Belvar";
constexpr const char* kDefaultFontFolder = "/usr/share/fonts/truetype/dejavu";

struct FontLookup {
    std::mutex lock;
    bool done = false;
    BelvarFontFiles files;
};
FontLookup& fontLookup() {
    static FontLookup lookup;
    return lookup;
}

std::string firstExisting(const std::filesystem::path& folder, std::initializer_list<const char*> names) {
    std::error_code ec;
    for (const char* n : names)
        if (std::filesystem::is_regular_file(folder / n, ec)) return (folder / n).string();
    return {};
}

} // namespace

const BelvarFontFiles& belvarFontFiles() {
    FontLookup& l = fontLookup();
    std::lock_guard<std::mutex> hold(l.lock);
    if (!l.done) {
        const std::string folder =
            varnik::os::settings::getString(varnik::os::Root::Machine, kFontKey, "FontFolder")
                .value_or(kDefaultFontFolder);
        l.files.regular = firstExisting(folder, {"VARNIK-Regular.ttf", "DejaVuSans.ttf"});
        l.files.medium = firstExisting(folder, {"VARNIK-Medium.ttf", "DejaVuSans-Bold.ttf"});
        l.done = true;
    }
    return l.files;
}

void resetBelvarFontFiles() {
    FontLookup& l = fontLookup();
    std::lock_guard<std::mutex> hold(l.lock);
    l.done = false;
    l.files = {};
}

// ---- window lifecycle

void CBelvarCtrl::OnCreateWindow() {
    SetClearColor(m_Engine.m_Settings.fon_color);
    m_Engine.m_FontChanged = true;
    m_Surface = varnik::ui::GlSurface::create(GetSafeHwnd());
    if (m_Surface)
        m_Surface->onPaint = [this] {
            const wxSize size = m_Surface->canvas()->GetClientSize();
            GlPaint(size.x, size.y);
        };
}

void CBelvarCtrl::OnPaintWindow() {
    // The canvas over the window draws the frame; a paint of the window
    // under it only passes the request on.
    if (!m_Surface || !m_Surface->canvas()) {
        COleControl::OnPaintWindow();
        return;
    }
    wxPaintDC dc(GetSafeHwnd());
    m_Surface->canvas()->Refresh(false);
}

void CBelvarCtrl::OnDestroyWindow() {
    std::lock_guard<std::recursive_mutex> hold(m_Lock);
    KillTimer(kRepaintTimer);
    if (m_Surface && m_Surface->makeCurrent()) {
        ReleaseOffscreen();
        ReleaseTextFaces();
        if (m_GlyphFont) m_GlyphFont->release();
        m_Windows.Release(true);
        m_Readouts.Release(true);
    }
    m_Windows.Release(false);
    m_Readouts.Release(false);
    m_GlyphFont.reset();
    m_GlyphListBase = 0;
    m_Surface.reset();
    m_GlContextPending = true;
}

void CBelvarCtrl::OnEnable(bool enabled) {
    m_ContentEnabled = enabled;
    InvalidateControl();
}

void CBelvarCtrl::GlPaint(int w, int h) {
    if (!m_Surface || w <= 0 || h <= 0 || !m_Surface->makeCurrent()) return;
    std::lock_guard<std::recursive_mutex> hold(m_Lock);
    glViewport(0, 0, w, h);
    m_GlActive = true;
    RunFrame(nullptr, CRect(0, 0, w, h));
    m_GlActive = false;
}

// ---- the window's context

bool CBelvarCtrl::BuildGlyphLists() {
    if (m_GlyphListBase) return true;
    // The lists of code point c is the base + c: 0 .. m_GlyphCount - 2 and
    // the extra signs up to 8729 all at their own numbers.
    if (!m_GlyphFont) m_GlyphFont = std::make_unique<varnik::ui::GlBitmapFont>();
    const int cell = MulDiv(m_Engine.m_Settings.font_size, m_Dpi, 72);
    if (!m_GlyphFont->build("DejaVu Sans", std::max(cell, 8), 0, 0, 8730)) return false;
    m_GlyphListBase = m_GlyphFont->listBase();
    return true;
}

bool CBelvarCtrl::CreateWindowContext(int w, int h) {
    bool ok = BuildGlyphLists();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluOrtho2D(0, w, h, 0);
    glMatrixMode(GL_MODELVIEW);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // The first grid estimate from the extent of "100" in the window's font.
    const int32_t cx = m_GlyphFont ? static_cast<int32_t>(m_GlyphFont->advance(u"100")) : 0;
    const int32_t cy = m_GlyphFont && m_GlyphFont->made() ? m_GlyphFont->height() : 0;
    Struct_belvar& s = m_Engine.m_Settings;
    s.left_x = cx + 4;
    s.top_y = cy + 4;
    s.right_x = 2;
    s.width_x = w - cx - 6;
    s.height_y = h - cy - s.bottom_y - 4;
    s.mouse_x = cx + 4;
    s.mouse_y = s.bottom_y;
    glEnable(GL_NORMALIZE);
    glPolygonMode(GL_FRONT, GL_FILL);
    return ok && glGetError() == GL_NO_ERROR;
}

// ---- text faces

void CBelvarCtrl::ReleaseTextFaces() {
    for (FreeTypeFont& f : m_Faces)
        f.ReleaseGlyphs();
    m_FacesMade = false;
}

void CBelvarCtrl::SetupTextMetrics() {
    if (wxTheApp) {
        const wxSize ppi = wxScreenDC().GetPPI();
        m_Dpi = ppi.y > 0 ? ppi.y : 96;
    }
    const Struct_belvar& s = m_Engine.m_Settings;
    m_TextSize = MulDiv(s.font_size, m_Dpi, 96);
    m_TextSizeBold = MulDiv(s.font_size + 1, m_Dpi, 96);
    m_LegendSize = MulDiv(s.fontSizeLegend, m_Dpi, 96);
    m_LegendSizeBold = MulDiv(s.fontSizeLegend + 1, m_Dpi, 96);
    ReleaseTextFaces();
    m_TextFont = m_BoldFont = m_LegendFont = m_LegendBoldFont = nullptr;
    const BelvarFontFiles& files = belvarFontFiles();
    if (!files.regular.empty()) {
        const std::string& medium = files.medium.empty() ? files.regular : files.medium;
        const struct {
            const std::string* path;
            int32_t size;
        } faces[4] = {{&files.regular, m_TextSize},
                      {&medium, m_TextSizeBold},
                      {&files.regular, m_LegendSize},
                      {&medium, m_LegendSizeBold}};
        for (std::size_t i = 0; i < 4; ++i) {
            try {
                m_Faces[i].Create(*faces[i].path, uint32_t(std::max(faces[i].size, 1)), BelvarGlyphRanges());
            } catch (const std::exception& e) {
                // A face that cannot be read draws no text; the others stay.
                DebugTrace(std::string("Belvar font: ") + e.what() + "\n");
            }
        }
        m_TextFont = &m_Faces[0];
        m_BoldFont = &m_Faces[1];
        m_LegendFont = &m_Faces[2];
        m_LegendBoldFont = &m_Faces[3];
    }
    m_FacesMade = true;
    // Each curve's readout offset: the X readout's width and the widths of
    // the curve readouts before it.
    int32_t sum = MeasureText(m_LegendFont, s.frm1).width;
    for (int k = 0; k < kBelvarMaxGraphs; ++k) {
        m_ReadoutOffsets[std::size_t(k)] = uint32_t(sum);
        sum += MeasureText(m_LegendFont, s.frm2[k]).width;
    }
}

TextExtent CBelvarCtrl::MeasureText(const FreeTypeFont* font, const std::u16string& text) const {
    if (!font) return {};
    try {
        return font->Measure(text);
    } catch (const std::exception&) {
        return {};
    }
}

int32_t CBelvarCtrl::TextHeightOf1() const {
    const int32_t h = MeasureText(m_TextFont, u"1").height;
    return h > 0 ? h : m_TextSize;
}

void CBelvarCtrl::PrintAt(const FreeTypeFont* font, double x, double yDown, uint32_t colour,
                          const std::u16string& text) {
    if (!font || !m_GlActive) return;
    font->Print(x, m_FrameHeight - yDown, colour, text);
}

// ---- frame steps

void CBelvarCtrl::BeginFrameGl(const CRect& bounds) {
    glViewport(0, 0, bounds.Width(), bounds.Height());
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluOrtho2D(0, bounds.Width(), bounds.Height(), 0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glClearColor(m_ClearColor[0], m_ClearColor[1], m_ClearColor[2], m_ClearColor[3]);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}
// ---- pictures

void CBelvarCtrl::ReleaseOffscreen() {
    if (m_Offscreen.fbo) {
        glDeleteRenderbuffers(1, &m_Offscreen.depth);
        glDeleteRenderbuffers(1, &m_Offscreen.colour);
        glDeleteFramebuffers(1, &m_Offscreen.fbo);
    }
    m_Offscreen = {};
}

bool CBelvarCtrl::RenderToDib(const CRect& requested, BelvarDib& out) {
    std::lock_guard<std::recursive_mutex> hold(m_Lock);
    CRect rect = requested;
    if (rect.Width() <= 0 || rect.Height() <= 0) GetClientRect(&rect);
    const int32_t width = rect.Width() / 4 * 4, height = rect.Height();
    if (width <= 0 || height <= 0 || !m_Surface || !m_Surface->makeCurrent()) return false;
    // The picture goes to a framebuffer object. Its rows run the other way
    // from the window's, so the curves are drawn clear of the rasteriser's
    // ties (and with dashes cut before it), where both draw the same pixels.
    wxGLCanvas* canvas = m_Surface->canvas();
    if (m_Offscreen.width != width || m_Offscreen.height != height) {
        ReleaseOffscreen();
        glGenFramebuffers(1, &m_Offscreen.fbo);
        glGenRenderbuffers(1, &m_Offscreen.colour);
        glGenRenderbuffers(1, &m_Offscreen.depth);
        glBindFramebuffer(GL_FRAMEBUFFER, m_Offscreen.fbo);
        glBindRenderbuffer(GL_RENDERBUFFER, m_Offscreen.colour);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_Offscreen.colour);
        glBindRenderbuffer(GL_RENDERBUFFER, m_Offscreen.depth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                  m_Offscreen.depth);
        m_Offscreen.width = width;
        m_Offscreen.height = height;
    } else {
        glBindFramebuffer(GL_FRAMEBUFFER, m_Offscreen.fbo);
    }
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (complete) {
        glDrawBuffer(GL_COLOR_ATTACHMENT0);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
    }
    if (complete) {
        const uint32_t reasons = m_Engine.m_RedrawFlags;
        const bool wasActive = m_GlActive, wasOffscreen = m_OffscreenFrame;
        m_GlActive = true;
        m_OffscreenFrame = true;
        m_UseSecondSet = true;
        // The borders follow the labels the frame measured: a frame that
        // moved them drew with the old ones, so the picture is drawn again
        // until the grid stays where the frame before left it.
        const auto gridOf = [this] {
            const Struct_belvar& g = m_Engine.m_Settings;
            return std::array<int32_t, 4>{g.left_x, g.top_y, g.width_x, g.height_y};
        };
        const int32_t update = m_Engine.m_Settings.update;
        for (int pass = 0; pass < 3; ++pass) {
            const auto before = gridOf();
            // Every pass draws what the first was asked to.
            m_Engine.m_Settings.update = update;
            RunFrame(nullptr, CRect(0, 0, width, height));
            if (gridOf() == before) break;
        }
        // What was asked of the window's next frame is still asked.
        m_Engine.m_Settings.update = update;
        m_UseSecondSet = false;
        m_OffscreenFrame = wasOffscreen;
        m_GlActive = wasActive;
        m_Engine.m_RedrawFlags = reasons;
        glFinish();
        out.header = BelvarDibHeader{};
        out.header.width = width;
        out.header.height = height;
        out.header.sizeImage = uint32_t(width) * uint32_t(height) * 3;
        out.bits.assign(out.header.sizeImage, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // OpenGL's rows run from the bottom, as a DIB's do.
        glReadPixels(0, 0, width, height, GL_BGR, GL_UNSIGNED_BYTE, out.bits.data());
    } else {
        ReleaseOffscreen();
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDrawBuffer(GL_BACK);
    glReadBuffer(GL_BACK);
    // The window's next frame lays the grid out for its own size again.
    m_Engine.m_NewData.fill(1);
    if (canvas) canvas->Refresh(false);
    return complete;
}

void CBelvarCtrl::CaptureDrawnBuffer() {
    m_CapturedBitmap = ClipPicture{};
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    const wxImage image = m_Surface->readPixels(viewport[2], viewport[3]);
    if (!image.IsOk()) return;
    ClipPicture picture;
    picture.width = image.GetWidth();
    picture.height = image.GetHeight();
    picture.rgb.assign(image.GetData(), image.GetData() + std::size_t(picture.width) * picture.height * 3);
    const bool buttonFace = TranslateColor(m_Engine.m_Settings.fon_color) == GetSysColor(COLOR_BTNFACE);
    CropCapture(picture, picture.width, picture.height, buttonFace, m_CapturedBitmap);
}
