// The device selection window: a prompt and a regulator of serial numbers.
#include "devsel_dialog.h"

#include <wx/dialog.h>

#include <cstdlib>

#include "hosted_ctrl.h"
#include "varnik/os/text.h"
#include "varnik/translation.h"
#include "varnik/ui/dialog.h"

using varnik::com::Variant;

namespace quillmar {

namespace {

// A value that cannot be converted to a 32-bit integer counts as 0, so an unreadable StringCount
// makes the loop in Entries run zero times.
int integer(const Variant& v) {
    Variant o;
    return v.changeType(varnik::com::VarType::I4, o) == 0 ? int(o.asInt()) : 0;
}

} // namespace

CDevSelDlg::CDevSelDlg(wxWindow* parent) : m_pParent(parent) {}

// The hosted controls live inside m_pDialog, so they are released before their parent window is
// destroyed.
CDevSelDlg::~CDevSelDlg() {
    m_pList.reset();
    m_pPrompt.reset();
    if (m_pDialog) m_pDialog->Destroy();
}

// On failure this leaves whatever was already created in the members; DoModal does the clean-up.
bool CDevSelDlg::Build() {
    DialogTemplate t;
    t.face = u"MS Shell Dlg";
    t.pointSize = 8;
    const CRect all = varnik::ui::dialogToPixels(t, 0, 0, 186, 94);
    m_pDialog = new wxDialog(m_pParent, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                             wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxBORDER_SIMPLE);
    m_pDialog->SetClientSize(all.Width(), all.Height());
    const CRect p = varnik::ui::dialogToPixels(t, 41, 7, 94, 25);
    const CRect l = varnik::ui::dialogToPixels(t, 43, 38, 93, 25);
    m_pPrompt = std::make_unique<CHostedCtrl>();
    m_pList = std::make_unique<CHostedCtrl>();
    if (!CreateHostedControl(*m_pPrompt, ItemKind::Label, m_pDialog, {p.left, p.top, p.right, p.bottom}, 1230,
                             nullptr) ||
        !CreateHostedControl(*m_pList, ItemKind::Regulator, m_pDialog, {l.left, l.top, l.right, l.bottom},
                             1166, [this](varnik::com::DispId, const std::string& name, std::span<Variant>) {
                                 if (name == "Modify") OnModify();
                             }))
        return false;
    m_pList->Put("FontFace", Variant(u"Tahoma Cyr"));
    // The close event is not skipped, so the default handling does not run. The window stays in
    // existence for another DoModal and is destroyed in the destructor.
    m_pDialog->Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { CloseBox(); });
    return true;
}

int CDevSelDlg::DoModal(std::function<void(CDevSelDlg&)> drive) {
    // The window is built at the first call and reused later. A failed build resets the pointers
    // to null, so the next call tries again.
    if (!m_pDialog && !Build()) {
        m_pList.reset();
        m_pPrompt.reset();
        if (m_pDialog) m_pDialog->Destroy();
        m_pDialog = nullptr;
        return IDCANCEL;
    }
    // Initialisation: the prompt, the list, the first entry (not yet a choice).
    m_bActive = false;
    m_pPrompt->Call("SetText", {Variant(varnik::os::utf8ToUtf16(TranslateText(m_Prompt)))});
    m_pList->Call("Reset");
    if (m_SerialTexts.empty()) m_pList->Call("AddString", {Variant(u"-")});
    for (const std::string& s : m_SerialTexts)
        m_pList->Call("AddString", {Variant(varnik::os::utf8ToUtf16(s))});
    // This may raise Modify. m_bActive is still false here, so OnModify drops it and the
    // preselected entry does not end the window.
    m_pList->Put("ItemIndex", Variant(int32_t(0)));
    m_bActive = true;
    m_nResult = IDCANCEL;
    if (drive) {
        // The call is queued and runs once ShowModal processes events, so End finds a modal dialog
        // to close.
        m_pDialog->CallAfter([this, drive] { drive(*this); });
    } else if (std::getenv("VARNIK_NONINTERACTIVE")) {
        CloseBox();
        return m_nResult;
    }
    m_pDialog->ShowModal();
    return m_nResult;
}

std::vector<std::string> CDevSelDlg::Entries() {
    std::vector<std::string> out;
    if (!m_pList) return out;
    // Reading the entries moves the regulator: that is no choice.
    const bool active = m_bActive;
    m_bActive = false;
    // Each entry is read by selecting it and asking for Value. With three entries and the second
    // selected, ItemIndex goes 0, 1, 2 and then back to 1, before m_bActive is restored.
    const int n = integer(m_pList->Get("StringCount"));
    const int keep = integer(m_pList->Get("ItemIndex"));
    for (int i = 0; i < n; ++i) {
        m_pList->Put("ItemIndex", Variant(int32_t(i)));
        const Variant v = m_pList->Get("Value");
        out.push_back(v.type() == varnik::com::VarType::Text ? varnik::os::utf16ToUtf8(v.asText()) : "");
    }
    m_pList->Put("ItemIndex", Variant(int32_t(keep)));
    m_bActive = active;
    return out;
}

void CDevSelDlg::OnModify() {
    if (!m_bActive) return;
    // Only the first Modify counts. In Choose, setting ItemIndex may already have raised it, and
    // the explicit OnModify call then does nothing.
    m_bActive = false;
    m_nSelection = integer(m_pList->Get("ItemIndex"));
    End(IDOK);
}

void CDevSelDlg::Choose(int entry) {
    if (!m_pList) return;
    m_pList->Put("ItemIndex", Variant(int32_t(entry)));
    OnModify();
}

void CDevSelDlg::CloseBox() {
    m_bActive = false;
    End(IDCANCEL);
}

void CDevSelDlg::End(int result) {
    m_nResult = result;
    // EndModal is valid only while the modal loop runs; otherwise the stored result is enough.
    if (m_pDialog && m_pDialog->IsModal()) m_pDialog->EndModal(result);
}

} // namespace quillmar
