#include "varnik/ui/gdi.h"

#include "varnik/os/text.h"

#include <wx/dcgraph.h>
#include <wx/dcmemory.h>
#include <wx/font.h>
#include <wx/graphics.h>
#include <wx/settings.h>

#include <algorithm>
#include <cmath>
#include <map>

void setFaceName(LOGFONT& lf, std::u16string_view face) {
    std::size_t n = std::min<std::size_t>(face.size(), LF_FACESIZE - 1);
    std::copy_n(face.begin(), n, lf.lfFaceName);
    lf.lfFaceName[n] = 0;
}

namespace varnik::ui {

namespace {
// The Windows faces and what stands for them: a family and whether the face
// itself is slanted (a Windows face may name a style, as "VARNIK Italic" does).
struct FaceRow {
    const char16_t* windows;
    const char* family;
    bool slanted;
};
constexpr FaceRow kFaces[] = {
    {u"VARNIK", "DejaVu Sans", false},
    {u"VARNIK Italic", "DejaVu Sans", true},
    {u"Arial", "DejaVu Sans", false},
    {u"Arial Cyr", "DejaVu Sans", false},
    {u"MS Shell Dlg", "DejaVu Sans", false},
    {u"MS Sans Serif", "DejaVu Sans", false},
    {u"", "DejaVu Sans", false},
};
const FaceRow* faceRow(std::u16string_view windowsFace) {
    for (const FaceRow& f : kFaces)
        if (os::equalsNoCase(windowsFace, f.windows)) return &f;
    return nullptr;
}
} // namespace

std::string mapFaceName(std::u16string_view windowsFace) {
    const FaceRow* f = faceRow(windowsFace);
    return f ? f->family : os::utf16ToUtf8(windowsFace);
}

bool faceIsSlanted(std::u16string_view windowsFace) {
    const FaceRow* f = faceRow(windowsFace);
    return f && f->slanted;
}

namespace {
wxColour colourOf(COLORREF c) {
    return wxColour(GetRValue(c), GetGValue(c), GetBValue(c));
}

// DejaVu Sans: (ascent + descent) / em = (1901 + 483) / 2048. A positive
// LOGFONT height is the cell, which Pango does not take directly.
constexpr double kCellPerEm = 2384.0 / 2048.0;
} // namespace

} // namespace varnik::ui

using varnik::ui::colourOf;

COLORREF GetSysColor(int index) {
    wxSystemColour c;
    switch (index) {
    case COLOR_WINDOW:
        c = wxSYS_COLOUR_WINDOW;
        break;
    case COLOR_WINDOWTEXT:
        c = wxSYS_COLOUR_WINDOWTEXT;
        break;
    case COLOR_HIGHLIGHT:
        c = wxSYS_COLOUR_HIGHLIGHT;
        break;
    case COLOR_BTNFACE:
        c = wxSYS_COLOUR_BTNFACE;
        break;
    case COLOR_BTNSHADOW:
        c = wxSYS_COLOUR_BTNSHADOW;
        break;
    case COLOR_GRAYTEXT:
        c = wxSYS_COLOUR_GRAYTEXT;
        break;
    case COLOR_BTNTEXT:
        c = wxSYS_COLOUR_BTNTEXT;
        break;
    case COLOR_BTNHIGHLIGHT:
        c = wxSYS_COLOUR_BTNHIGHLIGHT;
        break;
    case COLOR_3DDKSHADOW:
        c = wxSYS_COLOUR_3DDKSHADOW;
        break;
    case COLOR_3DLIGHT:
        c = wxSYS_COLOUR_3DLIGHT;
        break;
    default:
        return 0;
    }
    wxColour w = wxSystemSettings::GetColour(c);
    return RGB(w.Red(), w.Green(), w.Blue());
}

bool CPen::CreatePen(int s, int w, COLORREF c) {
    style = s;
    width = w < 1 ? 1 : w;
    colour = c;
    created_ = true;
    return true;
}

bool CBrush::CreateSolidBrush(COLORREF c) {
    colour = c;
    created_ = true;
    return true;
}

CFont::CFont() {
    lf_.lfHeight = 13;
    lf_.lfWeight = FW_NORMAL;
    setFaceName(lf_, u"VARNIK");
}

CFont::~CFont() = default;

bool CFont::CreateFontIndirect(const LOGFONT* lf) {
    if (!lf) return false;
    lf_ = *lf;
    lf_.lfFaceName[LF_FACESIZE - 1] = 0;
    font_.reset();
    scale_ = 0;
    created_ = true;
    return true;
}

namespace {
// wx on GTK picks a pixel-sized font by whole points whose line falls short
// of the size asked, up to a point and a half low. A GDI cell is exact, so
// the size is set in fractional points from the cell one reference size of
// the same face measures (this also keeps the screen's resolution out).
double pointsPerCellPixel(const wxFont& shape) {
    static std::map<std::string, double> cache;
    wxFont reference = shape;
    reference.SetFractionalPointSize(100.0);
    const std::string key = reference.GetNativeFontInfoDesc().utf8_string();
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    double ratio = 72.0 / 96.0 / varnik::ui::kCellPerEm;
    std::unique_ptr<wxGraphicsContext> gc(wxGraphicsRenderer::GetDefaultRenderer()->CreateMeasuringContext());
    if (gc) {
        gc->SetFont(reference, *wxBLACK);
        wxDouble w = 0, h = 0;
        gc->GetTextExtent("H", &w, &h);
        if (h > 0) ratio = 100.0 / h;
    }
    cache.emplace(key, ratio);
    return ratio;
}
} // namespace

const wxFont& CFont::wxfont() const {
    if (!font_) {
        // A positive height is the cell (ascent and descent), a negative one
        // the em; DejaVu's cell is kCellPerEm ems.
        const double cell = lf_.lfHeight > 0   ? lf_.lfHeight
                            : lf_.lfHeight < 0 ? -lf_.lfHeight * varnik::ui::kCellPerEm
                                               : 13 * varnik::ui::kCellPerEm;
        std::u16string face(lf_.lfFaceName, std::char_traits<char16_t>::length(lf_.lfFaceName));
        auto* self = const_cast<CFont*>(this);
        self->font_ =
            std::make_unique<wxFont>(wxFontInfo(12.0)
                                         .Family(wxFONTFAMILY_SWISS)
                                         .FaceName(wxString::FromUTF8(varnik::ui::mapFaceName(face)))
                                         .Bold(lf_.lfWeight >= 600)
                                         .Italic(lf_.lfItalic != 0 || varnik::ui::faceIsSlanted(face)));
        self->font_->SetFractionalPointSize(std::max(0.5, cell * pointsPerCellPixel(*font_)));
    }
    return *font_;
}

double CFont::scaleX(wxGraphicsContext& gc) const {
    if (scale_ > 0) return scale_;
    scale_ = 1.0;
    if (lf_.lfWidth > 0) {
        gc.SetFont(wxfont(), *wxBLACK);
        wxDouble w = 0, h = 0;
        static const wxString kAlphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
        gc.GetTextExtent(kAlphabet, &w, &h);
        double average = w / kAlphabet.size();
        if (average > 0) scale_ = lf_.lfWidth / average;
    }
    return scale_;
}

CDC::CDC(wxWindowDC& dc) : gc_(wxGraphicsContext::Create(dc)) {
    gc_->SetAntialiasMode(wxANTIALIAS_NONE);
}
CDC::CDC(wxMemoryDC& dc) : gc_(wxGraphicsContext::Create(dc)) {
    gc_->SetAntialiasMode(wxANTIALIAS_NONE);
}
CDC::~CDC() = default;

CPen* CDC::SelectObject(CPen* pen) {
    CPen* old = pen_;
    if (pen) pen_ = pen;
    return old;
}
CBrush* CDC::SelectObject(CBrush* brush) {
    CBrush* old = brush_;
    if (brush) brush_ = brush;
    return old;
}
CFont* CDC::SelectObject(CFont* font) {
    CFont* old = font_;
    if (font) font_ = font;
    return old;
}

COLORREF CDC::SetTextColor(COLORREF c) {
    return std::exchange(text_, c);
}
COLORREF CDC::SetBkColor(COLORREF c) {
    return std::exchange(bk_, c);
}
int CDC::SetBkMode(int mode) {
    return std::exchange(bkMode_, mode);
}
UINT CDC::SetTextAlign(UINT align) {
    return std::exchange(align_, align);
}

CPoint CDC::MoveTo(int x, int y) {
    return std::exchange(pos_, CPoint(x, y));
}

BOOL CDC::LineTo(int x, int y) {
    const CPoint from = pos_;
    pos_ = CPoint(x, y);
    if (pen_->style == PS_NULL) return TRUE;
    const int w = pen_->width;
    const int off = w / 2;
    gc_->SetPen(*wxTRANSPARENT_PEN);
    gc_->SetBrush(wxBrush(colourOf(pen_->colour)));
    // Axis-aligned lines are filled spans: the start pixel in, the end out.
    if (from.y == y) {
        if (x == from.x) return TRUE;
        const int l = x > from.x ? from.x : x + 1, r = x > from.x ? x : from.x + 1;
        gc_->DrawRectangle(l, y - off, r - l, w);
    } else if (from.x == x) {
        const int t = y > from.y ? from.y : y + 1, b = y > from.y ? y : from.y + 1;
        gc_->DrawRectangle(x - off, t, w, b - t);
    } else {
        gc_->SetPen(wxPen(colourOf(pen_->colour), w));
        gc_->StrokeLine(from.x + 0.5, from.y + 0.5, x + 0.5, y + 0.5);
    }
    return TRUE;
}

void CDC::FillRect(const CRect& r, CBrush* brush) {
    FillSolidRect(r, brush ? brush->colour : brush_->colour);
}

void CDC::FillSolidRect(const CRect& r, COLORREF c) {
    if (r.IsRectEmpty()) return;
    gc_->SetPen(*wxTRANSPARENT_PEN);
    gc_->SetBrush(wxBrush(colourOf(c)));
    gc_->DrawRectangle(r.left, r.top, r.Width(), r.Height());
}

void CDC::applyFont() {
    gc_->SetFont(font_->wxfont(), colourOf(text_));
}

CSize CDC::GetTextExtent(std::u16string_view text) {
    const double sx = font_->scaleX(*gc_);
    applyFont();
    wxDouble w = 0, h = 0;
    gc_->GetTextExtent(wxString::FromUTF8(varnik::os::utf16ToUtf8(text)), &w, &h);
    const LONG cell =
        font_->logFont().lfHeight > 0 ? font_->logFont().lfHeight : static_cast<LONG>(std::lround(h));
    return CSize(static_cast<int32_t>(std::lround(w * sx)), cell);
}

BOOL CDC::TextOut(int x, int y, std::u16string_view text) {
    return ExtTextOut(x, y, 0, nullptr, text);
}

BOOL CDC::ExtTextOut(int x, int y, UINT options, const CRect* rect, std::u16string_view text) {
    if (rect && (options & ETO_OPAQUE)) FillSolidRect(*rect, bk_);
    const CSize ext = GetTextExtent(text);
    double left = x;
    if ((align_ & TA_CENTER) == TA_CENTER)
        left = x - ext.cx / 2.0;
    else if (align_ & TA_RIGHT)
        left = x - ext.cx;
    double top = y;
    if ((align_ & TA_BASELINE) == TA_BASELINE)
        top = y - ext.cy * (1901.0 / 2384.0);
    else if (align_ & TA_BOTTOM)
        top = y - ext.cy;
    const double sx = font_->scaleX(*gc_);
    gc_->PushState();
    if (rect && (options & ETO_CLIPPED)) gc_->Clip(rect->left, rect->top, rect->Width(), rect->Height());
    if (bkMode_ == OPAQUE && !(options & ETO_OPAQUE)) {
        gc_->SetPen(*wxTRANSPARENT_PEN);
        gc_->SetBrush(wxBrush(colourOf(bk_)));
        gc_->DrawRectangle(left, top, ext.cx, ext.cy);
    }
    // Pango's cell is taller than a GDI cell of the same em; centre it.
    applyFont();
    wxDouble w = 0, h = 0;
    const wxString s = wxString::FromUTF8(varnik::os::utf16ToUtf8(text));
    gc_->GetTextExtent(s, &w, &h);
    const double baseTop = top + (ext.cy - h) / 2.0;
    gc_->SetAntialiasMode(wxANTIALIAS_DEFAULT);
    if (sx == 1.0 || s.length() < 2) {
        gc_->Translate(left, baseTop);
        gc_->Scale(sx, 1.0);
        gc_->DrawText(s, 0, 0);
    } else {
        // Under a horizontal scale Pango narrows or widens the glyphs but
        // still places them by the advances of the unscaled font, even a
        // string's offset in user space, so a word would keep its natural
        // length. Each character is moved to its scaled offset first.
        wxArrayDouble ends;
        gc_->GetPartialTextExtents(s, ends);
        double at = 0;
        std::size_t i = 0;
        for (auto it = s.begin(); it != s.end(); ++it, ++i) {
            gc_->PushState();
            gc_->Translate(left + at * sx, baseTop);
            gc_->Scale(sx, 1.0);
            gc_->DrawText(wxString(*it), 0, 0);
            gc_->PopState();
            if (i < ends.size()) at = ends[i];
        }
    }
    gc_->PopState();
    gc_->SetAntialiasMode(wxANTIALIAS_NONE);
    return TRUE;
}
