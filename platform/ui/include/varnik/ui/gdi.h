// Drawing with GDI's meanings over wxWidgets. A CDC draws through a
// wxGraphicsContext on a window or a bitmap: pens, brushes and fonts are
// selected and the previous object comes back, LineTo leaves out its end
// point, rectangles fill [left, right) x [top, bottom), text is aligned by
// TA_ flags and clipped on request, and shapes are drawn without
// antialiasing so pixels land where GDI puts them.
//
// Fonts come from a LOGFONT-like record. GDI sets a font's width apart from
// its height and Pango cannot, so text is drawn and measured through a
// horizontal scale that makes the average character width equal the
// record's width; the extent reports the scaled size. Windows face names
// ("VARNIK", "VARNIK Italic", "Arial", "Arial Cyr", "MS Shell Dlg") map to
// DejaVu Sans through one table, "VARNIK Italic" to its oblique face.
#pragma once

#include "varnik/ui/afx.h"

#include <memory>
#include <string>
#include <string_view>

class wxDC;
class wxWindowDC;
class wxMemoryDC;
class wxGraphicsContext;
class wxFont;

inline constexpr int LF_FACESIZE = 32;
inline constexpr int FW_NORMAL = 400;
inline constexpr int FW_BOLD = 700;
inline constexpr BYTE ANSI_CHARSET = 0;
inline constexpr BYTE DEFAULT_CHARSET = 1;

struct LOGFONT {
    LONG lfHeight = 0; // > 0: cell height in pixels; < 0: character height
    LONG lfWidth = 0;  // average character width; 0: the face's own
    LONG lfEscapement = 0;
    LONG lfOrientation = 0;
    LONG lfWeight = 0;
    BYTE lfItalic = 0;
    BYTE lfUnderline = 0;
    BYTE lfStrikeOut = 0;
    BYTE lfCharSet = 0;
    char16_t lfFaceName[LF_FACESIZE] = {};
};

// Copies at most 31 characters of `face` into the record, terminated.
void setFaceName(LOGFONT& lf, std::u16string_view face);

namespace varnik::ui {
// The installed family that stands for a Windows face name, and whether the
// face itself is slanted (a font of it is drawn oblique whatever its record says).
std::string mapFaceName(std::u16string_view windowsFace);
bool faceIsSlanted(std::u16string_view windowsFace);
} // namespace varnik::ui

// System colours by their Windows indices.
inline constexpr int COLOR_WINDOW = 5;
inline constexpr int COLOR_WINDOWTEXT = 8;
inline constexpr int COLOR_HIGHLIGHT = 13;
inline constexpr int COLOR_BTNFACE = 15;
inline constexpr int COLOR_BTNSHADOW = 16;
inline constexpr int COLOR_GRAYTEXT = 17;
inline constexpr int COLOR_BTNTEXT = 18;
inline constexpr int COLOR_BTNHIGHLIGHT = 20;
inline constexpr int COLOR_3DDKSHADOW = 21;
inline constexpr int COLOR_3DLIGHT = 22;
COLORREF GetSysColor(int index);

inline constexpr int PS_SOLID = 0;
inline constexpr int PS_NULL = 5;
inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;
inline constexpr UINT TA_LEFT = 0;
inline constexpr UINT TA_TOP = 0;
inline constexpr UINT TA_RIGHT = 2;
inline constexpr UINT TA_CENTER = 6;
inline constexpr UINT TA_BOTTOM = 8;
inline constexpr UINT TA_BASELINE = 24;
inline constexpr UINT ETO_OPAQUE = 2;
inline constexpr UINT ETO_CLIPPED = 4;

class CGdiObject {
public:
    virtual ~CGdiObject() = default;
    bool IsCreated() const { return created_; }
    void DeleteObject() { created_ = false; }

protected:
    bool created_ = false;
};

class CPen : public CGdiObject {
public:
    CPen() = default;
    CPen(int style, int width, COLORREF colour) { CreatePen(style, width, colour); }
    bool CreatePen(int style, int width, COLORREF colour);
    int style = PS_SOLID;
    int width = 1;
    COLORREF colour = 0;
};

class CBrush : public CGdiObject {
public:
    CBrush() = default;
    explicit CBrush(COLORREF c) { CreateSolidBrush(c); }
    bool CreateSolidBrush(COLORREF c);
    COLORREF colour = 0;
};

class CFont : public CGdiObject {
public:
    CFont();
    ~CFont() override;
    bool CreateFontIndirect(const LOGFONT* lf);
    const LOGFONT& logFont() const { return lf_; }
    // The wx font at the record's em size and the horizontal scale, fixed the
    // first time the font is measured on a context.
    const wxFont& wxfont() const;
    double scaleX(wxGraphicsContext& gc) const;

private:
    LOGFONT lf_;
    std::unique_ptr<wxFont> font_;
    mutable double scale_ = 0;
};

class CDC {
public:
    explicit CDC(wxWindowDC& dc);
    explicit CDC(wxMemoryDC& dc);
    ~CDC();
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    CPen* SelectObject(CPen* pen);
    CBrush* SelectObject(CBrush* brush);
    CFont* SelectObject(CFont* font);
    CFont* GetCurrentFont() const { return font_; }

    COLORREF SetTextColor(COLORREF c);
    COLORREF SetBkColor(COLORREF c);
    int SetBkMode(int mode);
    UINT SetTextAlign(UINT align);
    UINT GetTextAlign() const { return align_; }

    CPoint MoveTo(int x, int y);
    BOOL LineTo(int x, int y);
    void FillRect(const CRect& r, CBrush* brush);
    void FillSolidRect(const CRect& r, COLORREF c);
    void FillSolidRect(int x, int y, int cx, int cy, COLORREF c) {
        FillSolidRect(CRect(x, y, x + cx, y + cy), c);
    }

    BOOL TextOut(int x, int y, std::u16string_view text);
    BOOL ExtTextOut(int x, int y, UINT options, const CRect* rect, std::u16string_view text);
    CSize GetTextExtent(std::u16string_view text);

    wxGraphicsContext& gc() { return *gc_; }

private:
    void applyFont();
    std::unique_ptr<wxGraphicsContext> gc_;
    CPen defaultPen_{PS_SOLID, 1, 0};
    CBrush defaultBrush_{0xFFFFFF};
    CFont defaultFont_;
    CPen* pen_ = &defaultPen_;
    CBrush* brush_ = &defaultBrush_;
    CFont* font_ = &defaultFont_;
    COLORREF text_ = 0;
    COLORREF bk_ = 0xFFFFFF;
    int bkMode_ = OPAQUE;
    UINT align_ = TA_LEFT | TA_TOP;
    CPoint pos_;
};
