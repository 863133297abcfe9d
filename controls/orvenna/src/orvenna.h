// Orvenna, the oscilloscope screen control: the ActiveX object over the
// screen model, with its dispatch interface, events, registration and the
// pointer handling that reaches the markers.
#pragma once

#include "screen_model.h"

#include "varnik/com/members.h"
#include "varnik/ui/olectl.h"

#include <wx/cursor.h>

#include <memory>

namespace varnik::ui {
class GlSurface;
class GlBitmapFont;
} // namespace varnik::ui

class COrvennaApp : public COleControlModule {
public:
    COrvennaApp();
};

COrvennaApp& orvennaApp();
// The members of the dispatch interface, each declared once.
const std::vector<varnik::com::MemberRow>& orvennaMembers();

class COrvennaCtrl : public COleControl, private orvenna::MarkerHost {
public:
    COrvennaCtrl();
    ~COrvennaCtrl() override;

    const varnik::com::DispatchMap& GetDispatchMap() const override;
    const varnik::com::EventMap& GetEventMap() const override;
    void OnDraw(CDC* pdc, const CRect& rcBounds, const CRect& rcInvalid) override;
    void DoPropExchange(CPropExchange* pPX) override;
    void OnCreateWindow() override;

    void OnLButtonDown(UINT nFlags, CPoint point) override;
    void OnLButtonUp(UINT nFlags, CPoint point) override;
    void OnMouseMove(UINT nFlags, CPoint point) override;
    BOOL OnMouseWheel(UINT nFlags, short zDelta, CPoint pt) override;
    void OnRButtonDown(UINT nFlags, CPoint point) override;
    void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags) override;
    void OnTimer(UINT id) override;
    void OnDestroyWindow() override;

    // Draws one frame into the window's OpenGL canvas.
    void GlFrame();
    // Shows one of the error boxes of the context set-up or the copy in the
    // user's language (logged, not shown, in unattended runs).
    static void ShowErrorBox(const char* text, bool errorIcon);
    void Redraw();

    orvenna::ScreenModel m_Model;
    std::unique_ptr<varnik::ui::GlSurface> m_Surface;
    std::unique_ptr<varnik::ui::GlBitmapFont> m_Font;
    bool m_GlReady = false;
    bool m_InitReported = false; // the set-up's error box is shown once per window
    double m_PixPerUnitX = 1.0, m_PixPerUnitY = 1.0;
    int32_t m_LastWidth = 0, m_LastHeight = 0;
    wxCursor m_CursorH, m_CursorV;

    // World and window pixels (rows from the top), by the last frame's scale.
    double PixelToWorldX(int32_t px) const override;
    double PixelToWorldY(int32_t py) const override;
    int32_t WorldToPixelX(double x) const override;
    int32_t WorldToPixelY(double y) const override;

private:
    void setCursor(int cursorId) override;
    void invalidate() override { Redraw(); }
    struct Frame;
    void armParametersTimer() override;
    void warpPointer(int32_t px, int32_t py) override { WarpPointer(px, py); }
    void fireRClickField(int32_t index) override { FireEvent(2, {varnik::com::Variant(index)}); }
};

class COrvennaPropPage : public COlePropertyPage {
public:
    using COlePropertyPage::COlePropertyPage;
};

namespace orvenna {
// The boxes of the context set-up, as keys of the dictionary (its English
// block holds the texts users know). No pixel format is chosen or set here
// (the canvas attributes stand for it) and no palette exists, so only the
// first and the third can be shown.
inline constexpr char kErrPixFormat[] = "Ошибка! InitOpenOGL: iPixFormat";
inline constexpr char kErrSetPixelFormat[] = "Ошибка! InitOpenOGL: SetPixelFormat";
inline constexpr char kNeedPalette[] = "Нужна палитра";
inline constexpr char kErrCreateContext[] = "Ошибка! InitOpenOGL: не удаётся создать контекст";
// The boxes of the copy to the clipboard.
inline constexpr char kErrSetClipboard[] = "Не удаётся передать данные в буфер обмена";
inline constexpr char kErrOpenClipboard[] = "Не удаётся открыть буфер обмена";
} // namespace orvenna
