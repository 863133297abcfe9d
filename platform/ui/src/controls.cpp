/*
 * Puts MFC-style status bar, progress bar and file dialog classes on top of wx. The two bars point
 * to a native widget that belongs to its parent window, and the progress bar keeps its range and
 * position itself so that they can be set before the widget exists. The file dialog holds both
 * request and result in m_ofn, which DoModal() reads and then updates. Text is UTF-16 on this side
 * and is converted at each wx call.
 */
#include "varnik/ui/controls.h"

#include <wx/filedlg.h>
#include <wx/frame.h>
#include <wx/gauge.h>
#include <wx/statusbr.h>
#include <wx/timer.h>

#include <algorithm>
#include <cstdlib>

#include "varnik/os/text.h"

namespace {
wxString wxs(std::u16string_view s) {
    return wxString::FromUTF8(varnik::os::utf16ToUtf8(s));
}
std::u16string u16(const wxString& s) {
    return varnik::os::utf8ToUtf16(s.utf8_string());
}
CFileDialog::Responder& responder() {
    static CFileDialog::Responder r;
    return r;
}
} // namespace

CStatusBar::~CStatusBar() = default; // the frame owns the native bar

bool CStatusBar::Create(wxFrame* parent, UINT id) {
    if (!parent || bar_) return false;
    (void)id; // wx ids stop below the standard number
    bar_ = parent->CreateStatusBar(1, wxSTB_DEFAULT_STYLE, wxID_ANY);
    return bar_ != nullptr;
}

// A width of -1 lets wx stretch the pane, the others get 80 pixels: a separator and two indicators
// give -1, 80, 80. All panes start blank.
bool CStatusBar::SetIndicators(const UINT* ids, int count) {
    if (!bar_ || !ids || count <= 0) return false;
    indicators_.assign(ids, ids + count);
    std::vector<int> widths;
    for (UINT i : indicators_)
        widths.push_back(i == ID_SEPARATOR ? -1 : 80);
    bar_->SetFieldsCount(count, widths.data());
    for (int i = 0; i < count; ++i)
        bar_->SetStatusText(wxString(), i);
    return true;
}

// The limit comes from the native bar, so pane 0 works right after Create, before any indicators
// are set.
bool CStatusBar::SetPaneText(int index, std::u16string_view text) {
    if (!bar_ || index < 0 || index >= bar_->GetFieldsCount()) return false;
    bar_->SetStatusText(wxs(text), index);
    return true;
}

std::u16string CStatusBar::GetPaneText(int index) const {
    if (!bar_ || index < 0 || index >= bar_->GetFieldsCount()) return {};
    return u16(bar_->GetStatusText(index));
}

CProgressCtrl::CProgressCtrl() = default;
CProgressCtrl::~CProgressCtrl() = default;

bool CProgressCtrl::Create(wxWindow* parent, const CRect& rect, UINT id) {
    if (!parent || gauge_) return false;
    Attach(new wxGauge(parent, id < 0x7fff ? static_cast<int>(id) : wxID_ANY, high_ - low_,
                       wxPoint(rect.left, rect.top), wxSize(rect.Width(), rect.Height())));
    return true;
}

// Accepts null to detach. The timer belongs to this object, so its callback cannot outlive the
// this it captures.
void CProgressCtrl::Attach(wxGauge* gauge) {
    gauge_ = gauge;
    timer_.reset();
    if (!gauge_) return;
    timer_ = std::make_unique<wxTimer>();
    timer_->Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
        if (gauge_ && marquee_) gauge_->Pulse();
    });
    show();
}

void CProgressCtrl::SetRange(int low, int high) {
    low_ = low;
    // Keeps the range at least 1 wide: SetRange(5, 5) gives 5 to 6.
    high_ = std::max(high, low + 1);
    show();
}

void CProgressCtrl::GetRange(int& low, int& high) const {
    low = low_;
    high = high_;
}

// The position is stored unclamped and only the display is limited: with a range of 0 to 100,
// SetPos(150) shows 100 and the next call returns 150.
int CProgressCtrl::SetPos(int pos) {
    const int old = pos_;
    pos_ = pos;
    show();
    return old;
}

bool CProgressCtrl::SetMarquee(bool on, UINT stepMs) {
    // Windows runs a marquee only on a bar that has the style.
    marquee_ = on && (style_ & PBS_MARQUEE);
    stepMs_ = stepMs ? stepMs : 30;
    if (timer_) {
        if (marquee_)
            timer_->Start(static_cast<int>(stepMs_));
        else
            timer_->Stop();
    }
    // When the marquee goes off, this puts the real position back over the last pulse.
    show();
    return true;
}

// wxGauge counts from 0, so the values are shifted: range 10 to 60 at position 35 is shown as 25
// of 50. A running marquee is left alone.
void CProgressCtrl::show() {
    if (!gauge_ || marquee_) return;
    gauge_->SetRange(high_ - low_);
    gauge_->SetValue(std::clamp(pos_, low_, high_) - low_);
}

namespace varnik::ui {

// Reads NUL-separated strings as name and pattern in turn. An empty string or the end of the text
// ends the list, and the last string may lack its NUL.
std::vector<std::pair<std::u16string, std::u16string>> filterPairs(std::u16string_view filter) {
    std::vector<std::pair<std::u16string, std::u16string>> pairs;
    std::size_t at = 0;
    auto next = [&](std::u16string& out) {
        if (at >= filter.size() || filter[at] == u'\0') return false;
        const std::size_t end = std::min(filter.find(u'\0', at), filter.size());
        out.assign(filter.substr(at, end - at));
        at = end + 1;
        return true;
    };
    std::u16string name, pattern;
    while (next(name)) {
        if (!next(pattern)) break; // a name without its pattern list ends the list
        pairs.emplace_back(name, pattern);
    }
    return pairs;
}

// The pair "A|B", "*.txt" becomes "A B|*.txt"; further pairs follow after another '|'.
std::u16string wildcardOfFilter(std::u16string_view filter) {
    std::u16string w;
    for (const auto& [name, pattern] : filterPairs(filter)) {
        if (!w.empty()) w += u'|';
        // '|' separates wx's fields: a name or pattern cannot carry it.
        for (char16_t c : name)
            w += c == u'|' ? u' ' : c;
        w += u'|';
        for (char16_t c : pattern)
            if (c != u'|') w += c;
    }
    return w;
}

} // namespace varnik::ui

CFileDialog::CFileDialog(bool openFileDialog, std::u16string_view defExt, std::u16string_view fileName,
                         DWORD flags, std::u16string_view filter, wxWindow* parent)
    : open_(openFileDialog), parent_(parent) {
    m_ofn.lpstrDefExt = defExt;
    m_ofn.lpstrFile = fileName;
    m_ofn.Flags = flags;
    // MFC's constructor takes '|' as the pair separator.
    for (char16_t c : filter)
        m_ofn.lpstrFilter += c == u'|' ? u'\0' : c;
}

// One responder serves every dialog in the process; an empty one brings the real dialog back.
void CFileDialog::SetResponder(Responder r) {
    responder() = std::move(r);
}

int CFileDialog::DoModal() {
    // Leaves room for a terminator: a limit of 260 keeps 259 characters.
    if (m_ofn.lpstrFile.size() >= m_ofn.nMaxFile)
        m_ofn.lpstrFile.resize(m_ofn.nMaxFile ? m_ofn.nMaxFile - 1 : 0);
    // The responder comes before the environment test, so it also answers in a non-interactive
    // run.
    if (responder()) {
        const int r = responder()(*this);
        if (m_ofn.lpstrFile.size() >= m_ofn.nMaxFile) return IDCANCEL; // the buffer is too small
        return r;
    }
    if (std::getenv("VARNIK_NONINTERACTIVE")) return IDCANCEL;
    long style = open_ ? wxFD_OPEN : wxFD_SAVE;
    if (!open_ && (m_ofn.Flags & OFN_OVERWRITEPROMPT)) style |= wxFD_OVERWRITE_PROMPT;
    if (open_ && (m_ofn.Flags & OFN_FILEMUSTEXIST)) style |= wxFD_FILE_MUST_EXIST;
    const std::u16string& f = m_ofn.lpstrFile;
    const std::size_t slash = f.rfind(u'/');
    const std::u16string dir = slash == std::u16string::npos ? std::u16string() : f.substr(0, slash);
    const std::u16string name = slash == std::u16string::npos ? f : f.substr(slash + 1);
    wxFileDialog dialog(parent_, wxs(m_ofn.lpstrTitle), wxs(dir), wxs(name),
                        wxs(varnik::ui::wildcardOfFilter(m_ofn.lpstrFilter)), style);
    // nFilterIndex counts from 1 and wx from 0; a 0 selects the first filter.
    dialog.SetFilterIndex(m_ofn.nFilterIndex > 0 ? static_cast<int>(m_ofn.nFilterIndex) - 1 : 0);
    if (dialog.ShowModal() != wxID_OK) return IDCANCEL;
    std::u16string path = u16(dialog.GetPath());
    // The default extension goes onto a name typed without one.
    const std::size_t base = path.rfind(u'/') == std::u16string::npos ? 0 : path.rfind(u'/') + 1;
    // Only the part after the last slash is searched for a dot: "/a.b/file" with extension "txt"
    // becomes "/a.b/file.txt".
    if (!m_ofn.lpstrDefExt.empty() && path.find(u'.', base) == std::u16string::npos)
        path += u'.' + m_ofn.lpstrDefExt;
    // Tested before m_ofn is written, so a path that is too long leaves the request as it was.
    if (path.size() >= m_ofn.nMaxFile) return IDCANCEL;
    m_ofn.lpstrFile = path;
    m_ofn.nFilterIndex = static_cast<DWORD>(dialog.GetFilterIndex() + 1);
    return IDOK;
}
