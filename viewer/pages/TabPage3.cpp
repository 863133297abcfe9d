#include "TabPage3.h"

#include "PageControls.h"

#include "slices/LinkedAxes.h"
#include "text/UiTextTable.h"

#include "varnik/os/text.h"
#include "varnik/ui/resource.h"

#include <wx/checkbox.h>
#include <wx/window.h>

#include <cstdlib>
#include <string>

namespace {

struct ItemText {
    int item;
    UiText text;
    bool twoLines; // the button shows its text on two lines
};
// The texts of the four export buttons.
constexpr ItemText kItemTexts[] = {
    {CTabPage3::kSliceXItem, UiText::kSliceX, false},
    {CTabPage3::kSliceYItem, UiText::kSliceY, false},
    {CTabPage3::kAverageXItem, UiText::kAverageX, true},
    {CTabPage3::kAverageYItem, UiText::kAverageY, true},
};

// The text broken at the blank nearest its middle (unchanged without a blank).
std::u16string onTwoLines(std::u16string text) {
    std::size_t best = std::u16string::npos;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == u' ' &&
            (best == std::u16string::npos ||
             std::abs(int(2 * i) - int(text.size())) < std::abs(int(2 * best) - int(text.size()))))
            best = i;
    if (best != std::u16string::npos) text[best] = u'\n';
    return text;
}

constexpr int kScaleWidth = 80;
constexpr int kButtonWidth = 79;

} // namespace

const DialogTemplate& SpectrogramPageTemplate104() {
    static const DialogTemplate t = [] {
        DialogTemplate d;
        d.id = 104;
        d.cx = 466;
        d.cy = 298;
        d.face = u"VARNIK";
        d.pointSize = 8;
        d.items = {
            {CTabPage3::kSpectrogramItem, std::string(CCindralctrl1::kClassId), u"", 0, 0, 413, 298, 0},
            {CTabPage3::kColourScaleItem, std::string(CWendractrl1::kClassId), u"", 413, 12, 53, 170, 0},
            {CTabPage3::kGreyScaleItem, "CHECKBOX", u"", 413, 190, 53, 15, 0},
            {CTabPage3::kSliceXItem, "BUTTON", u"", 413, 208, 53, 15, 0},
            {CTabPage3::kSliceYItem, "BUTTON", u"", 413, 226, 53, 15, 0},
            {CTabPage3::kAverageXItem, "BUTTON", u"", 413, 244, 53, 22, 0},
            {CTabPage3::kAverageYItem, "BUTTON", u"", 413, 270, 53, 22, 0},
        };
        return d;
    }();
    return t;
}

CTabPage3::CTabPage3(CWnd* view) : CDialog(SpectrogramPageTemplate104(), nullptr), view_(view) {}

// The window goes while the page can still take it out of the linked axes.
CTabPage3::~CTabPage3() {
    DestroyWindow();
}

bool CTabPage3::Create(wxWindow* parentTab) {
    return CDialog::Create(parentTab);
}

wxWindow* CTabPage3::ViewWindow() const {
    return PageViewWindow(view_);
}

bool CTabPage3::OnInitDialog() {
    CDialog::OnInitDialog();
    const UiTexts& texts = GetUiTexts();
    m_greyScale = new wxCheckBox(window(), kGreyScaleItem, wxString(),
                                 wxPoint(ItemRect(kGreyScaleItem).left, ItemRect(kGreyScaleItem).top),
                                 wxSize(ItemRect(kGreyScaleItem).Width(), ItemRect(kGreyScaleItem).Height()));
    for (const ItemText& t : kItemTexts)
        SetItemLabel(*this, t.item, t.twoLines ? onTwoLines(texts[t.text]) : texts[t.text]);
    m_greyScale->SetLabel(wxString::FromUTF8(varnik::os::utf16ToUtf8(texts[UiText::kBlackAndWhite])));
    if (CreatePageControl(*this, m_spectrogram, kSpectrogramItem, controlMessage_))
        linkedWindow_ = m_spectrogram.GetSafeHwnd();
    CreatePageControl(*this, m_colourScale, kColourScaleItem, controlMessage_);
    // Hidden: it only names folders.
    if (m_directories.Create(window(), CRect(0, 0, 0, 0), kDirectoriesChild) == varnik::com::S_OK)
        m_directories.ShowWindow(false);
    return true;
}

void CTabPage3::OnSize(UINT type, int cx, int cy) {
    CDialog::OnSize(type, cx, cy);
    if (!PageTakesSize(*this, type)) return;
    auto rect = [](int x, int y, int w, int h) { return CRect(x, y, x + w, y + h); };
    m_spectrogram.MoveWindow(rect(0, 0, cx - kScaleWidth, cy));
    m_colourScale.MoveWindow(rect(cx - kScaleWidth, 20, kScaleWidth, cy - 187));
    const CRect box = rect(cx - kButtonWidth, cy - 164, kButtonWidth, 25);
    if (m_greyScale) m_greyScale->SetSize(box.left, box.top, box.Width(), box.Height());
    PlaceItem(*this, kSliceXItem, rect(cx - kButtonWidth, cy - 137, kButtonWidth, 25));
    PlaceItem(*this, kSliceYItem, rect(cx - kButtonWidth, cy - 110, kButtonWidth, 25));
    PlaceItem(*this, kAverageXItem, rect(cx - kButtonWidth, cy - 83, kButtonWidth, 35));
    PlaceItem(*this, kAverageYItem, rect(cx - kButtonWidth, cy - 46, kButtonWidth, 35));
}

void CTabPage3::OnDestroyWindow() {
    if (linkedWindow_) GetLinkedAxesRegistry().Unregister(linkedWindow_);
    linkedWindow_ = nullptr;
    CDialog::OnDestroyWindow();
}

void CTabPage3::DestroyWindow() {
    m_spectrogram.DestroyWindow();
    CDialog::DestroyWindow();
}
