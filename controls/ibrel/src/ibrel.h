// Ibrel, the text display: one line of text, centred in a font fitted to the
// window, on a coloured background inside an optional sunken frame. The host
// sets the text as UTF-16 (SetText, BstrText), as a narrow text (Text) or
// through the stock Caption; the display takes no input and fires nothing.
#pragma once

#include "ibrel_state.h"
#include "varnik/com/members.h"
#include "varnik/ui/olectl.h"
#include "varnik/ui/panel_drawing.h"

class CIbrelApp : public COleControlModule {
public:
    CIbrelApp();
    bool InitInstance() override;
};

CIbrelApp& ibrelApp();
// The members of the dispatch interface, each declared once.
const std::vector<varnik::com::MemberRow>& ibrelMembers();

class CIbrelCtrl : public COleControl, public IbrelProperties {
public:
    CIbrelCtrl();
    ~CIbrelCtrl() override;

    const varnik::com::DispatchMap& GetDispatchMap() const override;
    const varnik::com::EventMap& GetEventMap() const override;
    void OnDraw(CDC* pdc, const CRect& rcBounds, const CRect& rcInvalid) override;
    void DoPropExchange(CPropExchange* pPX) override;
    void OnResetState() override;
    void OnTextChanged() override;
    void OnCreateWindow() override;

    // Notifications and methods.
    void OnLookChanged();
    void OnStyleChanged();
    std::u16string GetBstrText() { return m_Shown; }
    void SetBstrText(std::u16string text);
    // The shown text takes `text` when it differs, exactly; not modified.
    uint8_t SetText(std::u16string_view text);
    // A host's text as UTF-16 (a text, by value or by reference) or as the
    // address of a zero-terminated text of the ANSI code page; then SetText.
    varnik::com::HRESULT Text(const varnik::com::Variant& text, int32_t& result);
    void SetMinTextLength(int16_t value);
    int16_t GetMinTextLength() const { return m_MinLength; }
    void AboutBox();
    void FitText(CDC* pdc, const CRect& rc);

    std::u16string m_Shown = u"Ibrel";
    int16_t m_MinLength = -1;
    int32_t m_TextTop = 0;
    int32_t m_TextCenter = 0;
    varnik::ui::BevelPens m_Pens; // made with the window
    bool m_Refit = true;
    CRect m_LastRect;
    LOGFONT m_LogFont{};
    CFont m_Font;

private:
    void Redraw() { InvalidateControl(); }
};

class CIbrelPropPage : public COlePropertyPage {
public:
    using COlePropertyPage::COlePropertyPage;
};
