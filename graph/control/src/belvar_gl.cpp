// Belvar's OpenGL side: the canvas over the control window and its context,
// the window's bitmap glyph lists and text faces, the off-screen picture (a
// framebuffer object in the window's own context, so that one set of faces
// serves both), and the passes of the first picture: the grid frame, the
// horizontal lines at the Y ticks, the vertical lines of the X grid, the X
// labels of the three X kinds, the rotated value-axis captions and the
// value labels that size the grid's borders. The geometry comes from
// belvar_axes.cpp; this file draws it and leaves the slots for hosts.
#include "belvar.h"

#include "graphsettings/TextFunctions.h"
#include "report/Report.h"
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

template <std::size_t N> void copySlotText(uint8_t (&out)[N], const std::u16string& text) {
    char16_t units[N / 2] = {};
    const std::size_t n = std::min(text.size(), std::size_t(15));
    std::copy_n(text.data(), n, units);
    std::memcpy(out, units, N);
}

// An OLE date with a strftime format, to the whole second.
std::u16string timeText(const CKytTime& t, const char16_t* format) {
    char16_t buffer[64] = {};
    if (t.ConvertToStringWithFormat(buffer, 64, 1, format, false) != 0) return {};
    return buffer;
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

void CBelvarCtrl::DrawGridFrameGl(const CRect& bounds) {
    const Struct_belvar& s = m_Engine.m_Settings;
    DrawPointsInfo& info = m_DrawPointsInfo;
    info.left = s.left_x;
    info.top = s.top_y;
    info.right = s.left_x + s.width_x - 1;
    info.bottom = s.top_y + s.height_y - 1;
    // Pixel centres: a line between integer rows and columns lands on them.
    const double l = info.left + 0.5, t = info.top + 0.5, r = info.right + 0.5, b = info.bottom + 0.5;
    glPointSize(1);
    glColour(m_ContentEnabled ? TranslateColor(s.grid_color) : GetSysColor(COLOR_GRAYTEXT));
    glLineWidth(2);
    glBegin(GL_LINE_LOOP);
    glVertex2d(l, t);
    glVertex2d(l, b);
    glVertex2d(r, b);
    glVertex2d(r, t);
    glEnd();
    glBegin(GL_POINTS);
    glVertex2d(l - 1, t);
    glVertex2d(r, t);
    glVertex2d(r, b + 1);
    glVertex2d(l - 1, b + 1);
    glEnd();
    glLineWidth(1);
    if (TranslateColor(s.fon_color) != GetSysColor(COLOR_BTNFACE)) {
        const double w = bounds.Width(), h = bounds.Height();
        const auto edge = [](int colour, double x0, double y0, double x1, double y1, double x2, double y2) {
            glColour(GetSysColor(colour));
            glBegin(GL_LINE_STRIP);
            glVertex2d(x0, y0);
            glVertex2d(x1, y1);
            glVertex2d(x2, y2);
            glEnd();
        };
        edge(COLOR_BTNSHADOW, 0.5, h - 0.5, 0.5, 0.5, w - 0.5, 0.5);
        edge(COLOR_3DDKSHADOW, 1.5, h - 1.5, 1.5, 1.5, w - 1.5, 1.5);
        edge(COLOR_BTNHIGHLIGHT, 0.5, h - 0.5, w - 0.5, h - 0.5, w - 0.5, 0.5);
        edge(COLOR_3DLIGHT, 1.5, h - 1.5, w - 1.5, h - 1.5, w - 1.5, 1.5);
    }
}

// ---- Y ticks

void CBelvarCtrl::LayoutYTicks() {
    Struct_belvar& s = m_Engine.m_Settings;
    if (!std::isfinite(s.math_min_y) || !std::isfinite(s.math_width_y)) return;
    DrawPointsAxis& y = m_DrawPointsInfo.y;
    y.farValue = s.math_min_y + s.math_width_y;
    y.nearValue = s.math_min_y;
    y.farPixel = s.top_y + s.height_y - 1;
    y.nearPixel = s.top_y;
    const CRect grid(s.left_x, s.top_y, s.left_x + s.width_x, s.top_y + s.height_y);
    if (m_HavePrevGridRect && grid != m_PrevGridRect) {
        const int32_t changeX = grid.left != m_PrevGridRect.left || grid.Width() != m_PrevGridRect.Width();
        const int32_t changeY = grid.top != m_PrevGridRect.top || grid.Height() != m_PrevGridRect.Height();
        FireEvent(kEventChangeRect, {varnik::com::Variant(changeX), varnik::com::Variant(changeY)});
    }
    m_PrevGridRect = grid;
    m_HavePrevGridRect = true;
    const int32_t th = TextHeightOf1();
    m_YLabelLimit = static_cast<int32_t>(std::floor(s.height_y / (th * 2.5)));
    YTickLayout ticks = ComputeYTicks(s, m_YLabelLimit, th);
    m_YTicks = std::move(ticks.ticks);
    m_YMajorCount = ticks.majors;
    m_YMinorCount = ticks.minors;
    for (std::size_t k = 0; k < std::size_t(kDrawSlots); ++k) {
        y.slots[k] = DrawPointsSlot{};
        if (k < m_YTicks.size()) y.slots[k].pixel = m_YTicks[k].row;
    }
    if (m_GlActive) DrawYGridLines();
}

void CBelvarCtrl::DrawYGridLines() {
    const Struct_belvar& s = m_Engine.m_Settings;
    glColour(TranslateColor(s.grid_color));
    for (int pass = 0; pass < 2; ++pass) {
        glLineWidth(pass == 0 ? 2.0f : 1.0f);
        for (const YTick& t : m_YTicks)
            if (bool(t.major) == (pass == 0))
                segment(s.left_x + 1, t.row + 0.5, s.left_x + s.width_x - 1, t.row + 0.5);
    }
    glLineWidth(1);
}

// ---- X grid and labels

void CBelvarCtrl::DrawXGrid() {
    const Struct_belvar& s = m_Engine.m_Settings;
    XGridLayout grid = ComputeXGrid(m_Engine);
    DrawPointsAxis& x = m_DrawPointsInfo.x;
    x.farValue = grid.rightValue;
    x.nearValue = grid.leftValue;
    x.farPixel = s.left_x + s.width_x - 1;
    x.nearPixel = s.left_x + 1;
    for (std::size_t k = 0; k < std::size_t(kDrawSlots); ++k)
        x.slots[k].pixel = grid.slots[k];
    m_XTicks = std::move(grid.ticks);
    if (!m_GlActive) return;
    glColour(TranslateColor(s.grid_color));
    for (const XGridLine& l : grid.lines) {
        glLineWidth(float(l.width));
        segment(l.pixel + 0.5, s.top_y + s.height_y, l.pixel + 0.5, s.top_y);
    }
    glLineWidth(1);
}

void CBelvarCtrl::DrawXLabels() {
    const Struct_belvar& s = m_Engine.m_Settings;
    if (!m_TextFont) return;
    const int32_t th = TextHeightOf1();
    const double baseline = s.bottom_y - th - std::max(2.0, 0.2 * th); // from the window bottom
    const double yDown = m_FrameHeight - baseline;
    const uint32_t colour = TranslateColor(s.digits_color);
    const int32_t right = s.left_x + s.width_x;
    const auto measure = [this](const std::u16string& t) { return MeasureText(m_TextFont, t); };
    if (s.type_x_axis == 0) {
        // Both ends of the visible range, where they leave each other room,
        // and the round ticks between them where they fit.
        const double a = *m_Engine.m_XCoords.SafeAt(m_Engine.m_LeftIndex),
                     e = *m_Engine.m_XCoords.SafeAt(m_Engine.m_RightIndex);
        const std::u16string firstText = FormatTickValue(a), lastText = FormatTickValue(e);
        const int32_t fw = measure(firstText).width, lw = measure(lastText).width;
        const int32_t firstX = s.left_x + 1, lastX = right - 1 - lw;
        int32_t freeX = s.left_x + 1, rightLimit = right - 1;
        if (firstX + fw + 10 <= lastX) {
            PrintAt(m_TextFont, firstX, yDown, colour, firstText);
            PrintAt(m_TextFont, lastX, yDown, colour, lastText);
            freeX = firstX + fw + 10;
            rightLimit = lastX - 10;
        }
        for (const XTick& t : m_XTicks) {
            if (t.pixel >= right) break;
            const std::u16string text = FormatTickValue(t.value);
            const int32_t w = measure(text).width;
            const int32_t x0 = t.pixel - w / 2;
            if (x0 + w > rightLimit) break;
            if (x0 >= freeX) {
                PrintAt(m_TextFont, x0, yDown, colour, text);
                freeX = x0 + w + 10;
            }
        }
        return;
    }
    if (s.type_x_axis != 1) return;
    // Logarithmic X: the visible ends, then the ticks' labels where they fit.
    const double a = *m_Engine.m_XCoords.SafeAt(m_Engine.m_LeftIndex),
                 e = *m_Engine.m_XCoords.SafeAt(m_Engine.m_RightIndex);
    const std::u16string firstText = FormatTickValue(a), lastText = FormatTickValue(e);
    const int32_t fw = measure(firstText).width, lw = measure(lastText).width;
    const int32_t firstX = std::max(s.left_x, m_Engine.m_PointPx.SafeAt(m_Engine.m_LeftIndex) - fw / 2);
    const int32_t lastEnd = std::min(right, m_Engine.m_PointPx.SafeAt(m_Engine.m_RightIndex) + lw / 2) - 1;
    if (m_BoundaryXValues) PrintAt(m_TextFont, lastEnd - lw, yDown, colour, lastText);
    int32_t majors = 0;
    for (const XTick& t : m_XTicks)
        majors += t.major != 0;
    int32_t freeX = s.left_x + 1;
    if (majors >= 3) {
        // The decades between the ends, from the left while they fit.
        if (m_BoundaryXValues) {
            PrintAt(m_TextFont, firstX, yDown, colour, firstText);
            freeX = firstX + fw + 10;
        }
        const int32_t rightLimit = lastEnd - lw - lw / 2 - 10;
        for (const XTick& t : m_XTicks) {
            if (!t.major) continue;
            const std::u16string text = FormatTickValue(t.value);
            const int32_t w = measure(text).width, x = t.pixel - w / 2;
            if (x < freeX || x + w > rightLimit) continue;
            PrintAt(m_TextFont, x, yDown, colour, text);
            freeX = x + w + 10;
        }
        return;
    }
    // Few decades: every tick has a slot, filled by priority (the decades,
    // then the minor classes 0, 1, 2) where it overlaps nothing.
    if (m_BoundaryXValues) freeX = firstX + fw + 10;
    const int32_t rightLimit = m_BoundaryXValues ? lastEnd - lw - 10 : right - 1;
    std::vector<LabelSlot> slots(m_XTicks.size());
    const auto place = [&](auto accept) {
        for (std::size_t k = 0; k < m_XTicks.size(); ++k)
            if (!slots[k].shown && accept(m_XTicks[k]))
                PlaceLabelSlot(slots, m_XTicks, freeX, rightLimit, 10, k, measure);
    };
    place([](const XTick& t) { return t.major != 0; });
    for (uint8_t level = 0; level < 3; ++level)
        place([level](const XTick& t) { return t.major == 0 && t.minorClass == level; });
    bool firstShown = false;
    for (const LabelSlot& slot : slots) {
        if (!slot.shown) continue;
        // The left end's label only before a larger first label.
        if (!firstShown && m_BoundaryXValues && slot.value > a)
            PrintAt(m_TextFont, firstX, yDown, colour, firstText);
        firstShown = true;
        PrintAt(m_TextFont, slot.x0, yDown, colour, slot.text);
    }
}

void CBelvarCtrl::DrawExplicitXLabels() {
    const Struct_belvar& s = m_Engine.m_Settings;
    if (!m_TextFont || !m_Engine.m_XCoords.HasData()) return;
    const int32_t th = TextHeightOf1();
    const double yDown = m_FrameHeight - (s.bottom_y - th - std::max(2.0, 0.2 * th));
    const uint32_t colour = TranslateColor(s.digits_color);
    const int32_t li = m_Engine.m_LeftIndex, ri = m_Engine.m_RightIndex;
    const std::u16string leftText = FormatExplicitXValue(*m_Engine.m_XCoords.SafeAt(li));
    const int32_t lw = MeasureText(m_TextFont, leftText).width;
    const int32_t lx = std::max(s.left_x + 1, m_Engine.m_PointPx.SafeAt(li) - lw / 2);
    PrintAt(m_TextFont, lx, yDown, colour, leftText);
    int32_t freeX = lx + lw + 10;
    const std::u16string rightText = FormatExplicitXValue(*m_Engine.m_XCoords.SafeAt(ri));
    const int32_t rw = MeasureText(m_TextFont, rightText).width;
    const int32_t rx = std::min(s.left_x + s.width_x, m_Engine.m_PointPx.SafeAt(ri) + rw / 2 - 1) - rw;
    PrintAt(m_TextFont, rx, yDown, colour, rightText);
    // Between the ends: the round values, the decades first, then 2 and 5
    // times them, each where it overlaps no label already drawn.
    const std::vector<XTick> round =
        m_Engine.m_PointPx.HasData() && m_Engine.m_XCoords.Size() > ri && m_Engine.m_PointPx.Size() > ri
            ? RoundExplicitXTicks(
                  m_Engine.m_XCoords.Data(), [this](int32_t i) { return m_Engine.m_PointPx[i]; }, li, ri)
            : std::vector<XTick>();
    if (!round.empty()) {
        std::vector<std::pair<int32_t, int32_t>> taken{{lx, lx + lw}, {rx, rx + rw}};
        for (uint8_t pass = 0; pass < 2; ++pass)
            for (const XTick& t : round) {
                if (t.minorClass != pass) continue;
                const std::u16string text = FormatExplicitXValue(t.value);
                const int32_t w = MeasureText(m_TextFont, text).width, x = t.pixel - w / 2;
                bool free = x > s.left_x && x + w < s.left_x + s.width_x;
                for (const auto& [l, r] : taken)
                    free = free && (x + w + 10 <= l || x >= r + 10);
                if (!free) continue;
                PrintAt(m_TextFont, x, yDown, colour, text);
                taken.push_back({x, x + w});
            }
        return;
    }
    for (int32_t i = li + 1; i < ri; ++i) {
        const std::u16string text = FormatExplicitXValue(*m_Engine.m_XCoords.SafeAt(i));
        const int32_t w = MeasureText(m_TextFont, text).width;
        const int32_t x = RoundToInt(m_Engine.m_PointPx.SafeAt(i) - w * 3.0 / 7.0);
        if (x + w + 10 > rx - 10) break;
        if (x >= freeX) {
            PrintAt(m_TextFont, x - 1, yDown, colour, text);
            freeX = x + w + 10;
        }
    }
}

void CBelvarCtrl::DrawTimeXLabels() {
    const Struct_belvar& s = m_Engine.m_Settings;
    if (!m_TextFont || !m_BoldFont || !m_Engine.m_XCoords.HasData() || !std::isfinite(m_Engine.m_ScaleX) ||
        !std::isfinite(m_Engine.m_OffsetX))
        return;
    const int32_t cell = MeasureText(m_BoldFont, u"  03/05/1987  ").width;
    if (cell <= 0 || s.width_x <= 0) return;
    const double a = *m_Engine.m_XCoords.SafeAt(m_Engine.m_LeftIndex),
                 b = *m_Engine.m_XCoords.SafeAt(m_Engine.m_RightIndex);
    if (!(b > a)) return;
    // Labels on the calendar's round values, one a cell at most, on grid lines.
    const double lineStep = TimeLineStep(b - a, s.width_x);
    const double step = CalendarStep((b - a) * 86400.0 * cell / s.width_x, lineStep);
    const char16_t* clock = step < 60 ? u"%H:%M:%S" : u"%H:%M";
    const uint32_t colour = TranslateColor(s.digits_color);
    constexpr int32_t kStrip = 0; // colour-line strips
    const int32_t right = s.left_x + s.width_x;
    int32_t freeX = s.left_x;
    for (double v : CalendarTicks(a, b, step, 2000)) {
        const int32_t px = m_Engine.XToPixel(v);
        if (px < s.left_x || px >= right) continue;
        const CKytTime t(v);
        const std::u16string time = timeText(t, clock), date = timeText(t, u"%d/%m/%Y");
        const int32_t w = std::max(MeasureText(m_TextFont, time).width, MeasureText(m_BoldFont, date).width);
        const int32_t x0 = std::max(px - w / 2, s.left_x);
        if (x0 < freeX || x0 + w > right) continue;
        PrintAt(m_TextFont, px - MeasureText(m_TextFont, time).width / 2,
                m_FrameHeight - ((kStrip + s.bottom_y) / 2 + 2), colour, time);
        PrintAt(m_BoldFont, px - MeasureText(m_BoldFont, date).width / 2, m_FrameHeight - (kStrip + 4),
                colour, date);
        glColour(TranslateColor(s.grid_color));
        segment(px + 0.5, s.top_y + s.height_y, px + 0.5, s.top_y + s.height_y + 5);
        freeX = x0 + w + 10;
    }
}

// ---- value axes

bool CBelvarCtrl::HasSecondaryAxis() const {
    for (const AxisRecord& a : m_Engine.m_Settings.axis)
        if (a.Side != 0 && a.UseAxis) return true;
    return false;
}

void CBelvarCtrl::DrawAxisCaptions(const CRect& bounds) {
    Struct_belvar& s = m_Engine.m_Settings;
    m_Engine.UpdateAxisUse();
    const double g = s.bottom_y + s.height_y; // the grid's top edge from the bottom
    const auto record = [&s](int side) -> AxisRecord* {
        for (AxisRecord& a : s.axis)
            if (a.Side == side) return &a;
        return nullptr;
    };
    const auto caption = [&](AxisRecord* outer, AxisRecord* inner, bool left) {
        AxisRecord* used[2] = {outer && outer->UseAxis ? outer : nullptr,
                               inner && inner->UseAxis ? inner : nullptr};
        int32_t width = 0, drawnH = 0;
        double along = g;
        for (AxisRecord* a : used) {
            if (!a) continue;
            const std::u16string text(a->Text);
            const TextExtent e = MeasureText(m_BoldFont, text);
            if (drawnH == 0) drawnH = e.height;
            const double x = left ? drawnH + 4 : s.left_x + s.width_x + s.right_x - drawnH + 4;
            along -= e.width;
            const double y = std::max(along, double(s.bottom_y));
            if (!text.empty() && m_BoldFont && m_GlActive) {
                glPushMatrix();
                glLoadIdentity();
                // Turned by 90 degrees about the text's own origin: reads upwards.
                glRotatef(90, 0, 0, 1);
                m_BoldFont->Print(x, y, a->Color, text);
                glPopMatrix();
            }
            if (width == 0) width = drawnH + 4;
        }
        for (AxisRecord* a : {outer, inner})
            if (a) a->label_width = used[0] || used[1] ? width : 0;
    };
    caption(record(0), record(3), true);
    caption(record(1), record(2), false);
    glColour(TranslateColor(s.grid_color));
    if (!(s.type_abs & 0x8)) DrawValueAxes(bounds);
    if (s.text_x_axis[0] != 0 && s.alt_coords != 2) {
        const std::u16string text(s.text_x_axis);
        const int32_t w = MeasureText(m_BoldFont, text).width;
        PrintAt(m_BoldFont, s.left_x + s.width_x - w - 1, m_FrameHeight - 2, TranslateColor(s.digits_color),
                text);
    }
}

void CBelvarCtrl::MeasureValueLabels(double v, bool boundary) {
    Struct_belvar& s = m_Engine.m_Settings;
    const int32_t staticWidth = MeasureText(m_TextFont, u"0000000").width;
    const bool log = s.type_y_axis == 1;
    for (AxisRecord& a : s.axis) {
        if (!a.UseAxis || (a.Side != 0 && a.Side != 1)) continue;
        const double value = a.Multiplicative * (log ? std::pow(10.0, v) : v) + a.Additive;
        if (!std::isfinite(value)) continue;
        const std::u16string text =
            ValueLabelText(value, true, boundary ? ValueLabelKind::Top : ValueLabelKind::Tick);
        const int32_t w = MeasureText(m_TextFont, text).width;
        if (m_StaticAxisWidth) a.band_width = a.label_width + staticWidth;
        if (a.band_width < a.label_width + w) a.band_width = a.label_width + w;
    }
}

void CBelvarCtrl::DrawValueAxes(const CRect& bounds) {
    Struct_belvar& s = m_Engine.m_Settings;
    if (!std::isfinite(s.math_min_y) || !std::isfinite(s.math_width_y) || s.math_width_y <= 0) return;
    for (AxisRecord& a : s.axis)
        a.band_width = a.label_width;
    if (m_YTicks.empty()) {
        MeasureValueLabels(s.math_min_y, true);
        MeasureValueLabels(s.math_min_y + s.math_width_y, true);
    } else {
        for (const YTick& t : m_YTicks)
            MeasureValueLabels(t.value, false);
    }
    // Without a display there are no system colours to compare with.
    const bool buttonFace = wxTheApp && TranslateColor(s.fon_color) == GetSysColor(COLOR_BTNFACE);
    if (LayoutValueAxes(s, bounds.Width(), m_LeftBorderRequest, buttonFace)) {
        MarkVisibleCurvesChanged();
        InvalidateControl();
    }
    if (m_YTicks.empty()) {
        // The boundary labels without ticks keep their texts in slots 0 and 1.
        DrawValueLabel(s.math_min_y, s.top_y + s.height_y, ValueLabelKind::Bottom);
        DrawValueLabel(s.math_min_y + s.math_width_y, s.top_y, ValueLabelKind::Top);
        return;
    }
    const bool onlyFirst = m_YMinorCount == 0 && int64_t(m_YMajorCount) > m_YLabelLimit && m_YLabelLimit <= 1;
    for (std::size_t k = 0; k < m_YTicks.size(); ++k) {
        if (!m_YTicks[k].label) continue;
        if (onlyFirst && k > 0) break;
        m_LabelSlot = int32_t(k);
        DrawValueLabel(m_YTicks[k].value, m_YTicks[k].row, ValueLabelKind::Tick);
    }
}

void CBelvarCtrl::DrawValueLabel(double v, int32_t row, ValueLabelKind kind) {
    Struct_belvar& s = m_Engine.m_Settings;
    const int32_t slot = kind == ValueLabelKind::Bottom ? 0 : kind == ValueLabelKind::Top ? 1 : m_LabelSlot;
    const auto used = [&s](int side) {
        for (const AxisRecord& a : s.axis)
            if (a.Side == side && a.UseAxis) return true;
        return false;
    };
    for (int n = 0; n < kBelvarAxisCount; ++n) {
        const AxisRecord& a = s.axis[n];
        if (!a.UseAxis) continue;
        bool inRange = true;
        const double value = AxisLabelValue(m_Engine, n, v, inRange);
        if (!std::isfinite(value)) continue;
        const std::u16string text = ValueLabelText(value, inRange, kind);
        if (slot >= 0 && slot < kDrawSlots) copySlotText(m_DrawPointsInfo.y.slots[slot].reserved, text);
        const TextExtent e = MeasureText(m_TextFont, text);
        int32_t x = 0;
        switch (a.Side) {
        case 0:
            x = s.left_x - e.width - 4;
            break;
        case 1:
            x = s.left_x + s.width_x;
            break;
        case 2:
            x = s.left_x + s.width_x - e.width - 6;
            break;
        default:
            x = s.left_x + 4;
            break;
        }
        int32_t y = row;
        if (kind == ValueLabelKind::Top) {
            y = row + e.height;
        } else if (kind == ValueLabelKind::Tick) {
            const int partner = a.Side == 0 ? 3 : a.Side == 3 ? 0 : a.Side == 1 ? 2 : 1;
            if (!used(partner))
                y = row + e.height / 2;
            else
                y = (a.Side == 0 || a.Side == 1) ? row : row + e.height;
        }
        if (!m_GlActive || !m_TextFont) continue;
        glColour(TranslateColor(s.fon_color));
        quad(x - 1, y - e.height - 1, x + e.width + 1, y + 1);
        PrintAt(m_TextFont, x, y, a.Color, text);
    }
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
