/*
 * Builds the spectrogram page and joins its controls through event handlers. OnInitDialog creates
 * the controls and binds their events; after that, range and grey state are read from the controls
 * when an event arrives. Colour scale events pass through takeColourScaleRange to the spectrogram,
 * while the spectrogram's own mouse events leave through onSpectrogramEvent. An export goes from
 * the live image to text, then to a chosen name, then to disk. The window pointer saved at
 * creation is what teardown uses to leave the linked axes.
 */
#include "TabPage3.h"

#include "PageControls.h"
#include "SpectrogramControlSource.h"

#include "slices/LinkedAxes.h"
#include "text/UiTextTable.h"

#include "varnik/os/text.h"
#include "varnik/ui/controls.h"
#include "varnik/ui/resource.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/window.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>

using varnik::com::DispId;
using varnik::com::Variant;

namespace {

// Events of the controls the page listens to.
constexpr DispId kMouseWheelEvent = 1;
constexpr DispId kMouseUpEvent = -607;
constexpr DispId kMouseDownEvent = -605;
// The spectrogram's events that move its view, for the linked X axes.
constexpr std::array<DispId, 3> kSpectrogramRoutedEvents{kMouseDownEvent, kMouseUpEvent, kMouseWheelEvent};

// The spectrogram takes its palette range from the visible rows.
constexpr int32_t kPaletteFromVisibleRows = 100;

struct ExportButton {
    int item;
    SliceKind kind;
};
constexpr ExportButton kExportButtons[] = {
    {CTabPage3::kSliceXItem, SliceKind::kSliceX},
    {CTabPage3::kSliceYItem, SliceKind::kSliceY},
    {CTabPage3::kAverageXItem, SliceKind::kAverageX},
    {CTabPage3::kAverageYItem, SliceKind::kAverageY},
};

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
    // npos means that no blank has been found yet, so the first blank is taken without a
    // comparison.
    std::size_t best = std::u16string::npos;
    // Twice the index is compared with the length, which avoids halving an odd length. In "ab cd
    // ef", length 8, the blanks at 2 and 5 lie |4 - 8| = 4 and |10 - 8| = 2 away, so the break
    // goes to 5. Of two equally near blanks the first stays, because the test is strict.
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == u' ' &&
            (best == std::u16string::npos ||
             std::abs(int(2 * i) - int(text.size())) < std::abs(int(2 * best) - int(text.size()))))
            best = i;
    if (best != std::u16string::npos) text[best] = u'\n';
    return text;
}

constexpr int kScaleWidth = 80;
// One pixel less than the scale's column, which leaves a one pixel gap between the spectrogram and
// the buttons.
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
    // Inside this destructor virtual calls still reach CTabPage3's OnDestroyWindow; from the base
    // destructor they would not.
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
    // Until this runs m_greyScale is null, which is why OnSize and OnGreyScale test it. The label
    // follows below with the other texts.
    m_greyScale = new wxCheckBox(window(), kGreyScaleItem, wxString(),
                                 wxPoint(ItemRect(kGreyScaleItem).left, ItemRect(kGreyScaleItem).top),
                                 wxSize(ItemRect(kGreyScaleItem).Width(), ItemRect(kGreyScaleItem).Height()));
    for (const ItemText& t : kItemTexts)
        SetItemLabel(*this, t.item, t.twoLines ? onTwoLines(texts[t.text]) : texts[t.text]);
    m_greyScale->SetLabel(wxString::FromUTF8(varnik::os::utf16ToUtf8(texts[UiText::kBlackAndWhite])));
    if (CreatePageControl(*this, m_spectrogram, kSpectrogramItem, controlMessage_)) {
        // Saved only after a successful creation, so null later means there is nothing to
        // unregister.
        linkedWindow_ = m_spectrogram.GetSafeHwnd();
        m_spectrogram.SetEventHandler([this](DispId id, const std::string&, std::span<Variant> args) {
            onSpectrogramControlEvent(id, args);
        });
    }
    if (CreatePageControl(*this, m_colourScale, kColourScaleItem, controlMessage_))
        m_colourScale.SetEventHandler(
            [this](DispId id, const std::string&, std::span<Variant>) { onColourScaleEvent(id); });
    for (const ExportButton& b : kExportButtons)
        if (wxWindow* button = item(b.item))
            button->Bind(wxEVT_BUTTON, [this, kind = b.kind](wxCommandEvent&) { OnExport(kind); });
    m_greyScale->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnGreyScale(); });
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
    // The items below the scale are measured from the bottom edge, so extra height goes to the
    // scale. With cy = 400 the scale spans 20 to 233, the check box 236 to 261, and the first
    // button starts at 263.
    m_colourScale.MoveWindow(rect(cx - kScaleWidth, 20, kScaleWidth, cy - 187));
    const CRect box = rect(cx - kButtonWidth, cy - 164, kButtonWidth, 25);
    if (m_greyScale) m_greyScale->SetSize(box.left, box.top, box.Width(), box.Height());
    PlaceItem(*this, kSliceXItem, rect(cx - kButtonWidth, cy - 137, kButtonWidth, 25));
    PlaceItem(*this, kSliceYItem, rect(cx - kButtonWidth, cy - 110, kButtonWidth, 25));
    PlaceItem(*this, kAverageXItem, rect(cx - kButtonWidth, cy - 83, kButtonWidth, 35));
    PlaceItem(*this, kAverageYItem, rect(cx - kButtonWidth, cy - 46, kButtonWidth, 35));
}

void CTabPage3::OnDestroyWindow() {
    // The saved pointer serves as the key, since the control's own window may be gone by now.
    // Clearing it makes a repeated call skip the registry.
    if (linkedWindow_) GetLinkedAxesRegistry().Unregister(linkedWindow_);
    linkedWindow_ = nullptr;
    CDialog::OnDestroyWindow();
}

void CTabPage3::DestroyWindow() {
    m_spectrogram.DestroyWindow();
    CDialog::DestroyWindow();
}

void CTabPage3::onSpectrogramControlEvent(DispId id, std::span<Variant> args) {
    if (std::find(kSpectrogramRoutedEvents.begin(), kSpectrogramRoutedEvents.end(), id) ==
        kSpectrogramRoutedEvents.end())
        return;
    // Calling an empty std::function would throw, so a page without a subscriber drops the event.
    if (onSpectrogramEvent) onSpectrogramEvent(id, args);
}

void CTabPage3::onColourScaleEvent(DispId id) {
    if (id == kMouseWheelEvent)
        OnColourScaleWheel();
    else if (id == kMouseUpEvent)
        OnColourScaleMouseUp();
}

// Drawing is left to the two callers, which both call Display afterwards.
void CTabPage3::takeColourScaleRange() {
    m_spectrogram.SetColorWidth(static_cast<float>(m_colourScale.GetMathdy()));
    m_spectrogram.SetColorMin(static_cast<float>(m_colourScale.GetMathly()));
}

void CTabPage3::OnColourScaleWheel() {
    takeColourScaleRange();
    m_spectrogram.Display();
}

void CTabPage3::OnColourScaleMouseUp() {
    takeColourScaleRange();
    // Set after the dragged range and before Display, so the image is drawn with the automatic
    // range when that is on.
    if (m_colourScale.GetAutoColor() == 1) m_spectrogram.SetTypeXAxis(kPaletteFromVisibleRows);
    m_spectrogram.Display();
    // Read back only after Display, so the scale shows the range the spectrogram ended with, be it
    // the dragged or the automatic one.
    m_colourScale.SetMathdy(m_spectrogram.GetColorWidth());
    m_colourScale.SetMathly(m_spectrogram.GetColorMin());
    m_colourScale.Redraw();
}

void CTabPage3::OnGreyScale() {
    // A missing box counts as unticked: && binds tighter than the conditional, so null gives 0.
    const int32_t black = m_greyScale && m_greyScale->GetValue() ? 1 : 0;
    m_spectrogram.SetBlack(black);
    m_colourScale.SetBlack(black);
}

void CTabPage3::OnExport(SliceKind kind) {
    if (!m_spectrogram.IsCreated()) return;
    if (m_spectrogram.GetSize() <= 0 || m_spectrogram.GetNumber() <= 0) return;
    const UiTexts& texts = GetUiTexts();
    // The values are read before the dialog, as the image stood when the
    // button was pressed.
    const std::string text = BuildSliceText(kind, CCindralControlSource(m_spectrogram), texts);
    // Without text there is nothing to save, so the user is not asked for a name.
    if (text.empty()) return;

    // Pairs of description and pattern parted by |, with || closing the list, as CFileDialog
    // expects.
    const std::u16string filter =
        texts[UiText::kResultFile] + u" (*.dtu)|*.dtu|" + texts[UiText::kAllFiles] + u"(*.*)|*.*||";
    // The dialog starts in the results folder: it opens where the proposed
    // name's folder is.
    std::u16string name = SliceProposedName(kind, texts);
    std::u16string folder = m_directories.Durnel(u"DirResult");
    if (!folder.empty()) {
        // A folder "/data" and a name "cut" give "/data/cut"; "/data/" gets no second slash. With
        // an empty folder the bare name is proposed.
        if (folder.back() != u'/') folder += u'/';
        name = folder + name;
    }
    // The proposed names repeat from one export to the next: the dialog asks
    // before a chosen file replaces another.
    CFileDialog dialog(false, u"dtu", name, OFN_EXPLORER | OFN_ENABLESIZING | OFN_OVERWRITEPROMPT, filter,
                       window());
    const int answer = saveDialogAnswer ? saveDialogAnswer(dialog) : dialog.DoModal();
    // Both ways of answering leave the chosen path in the dialog, so it is read the same way; an
    // accepted but empty path counts as a cancel.
    if (answer != IDOK || dialog.GetPathName().empty()) return;
    // A file that cannot be written ends the export; the old file stays.
    WriteSliceFile(SliceFileName(varnik::os::utf16ToUtf8(dialog.GetPathName())), text);
}
