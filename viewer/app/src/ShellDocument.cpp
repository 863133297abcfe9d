/*
 * Supplies a plain document and view for the templates. Opening checks that the file exists,
 * stores its path, connects message boxes as the reader's feedback and then reads; the view paints
 * a one-line summary of the resulting columns. RegisterShellClasses offers these classes as
 * factories for the class table.
 */
#include "ShellDocument.h"

#include <wx/dcclient.h>

#include <filesystem>

#include "ChildFrame.h"
#include "DocTemplates.h"
#include "text/UiTextTable.h"
#include "varnik/os/text.h"
#include "varnik/ui/app.h"

namespace {
// The file, or one of the same name but for case in its folder (Windows
// matched names without case; the signal pair is found that way).
bool existsWithoutCase(const std::filesystem::path& p) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(p, ec)) return true;
    auto lower = [](std::string s) {
        // Only A to Z are folded, so "X.ANP" matches "x.anp" while letters outside ASCII must
        // match exactly.
        for (char& c : s)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        return s;
    };
    const std::string name = lower(p.filename().string());
    // A bare file name has an empty parent, which cannot be listed, so the current folder is used.
    const std::filesystem::path folder = p.has_parent_path() ? p.parent_path() : std::filesystem::path(".");
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        if (lower(e.path().filename().string()) == name && e.is_regular_file(ec)) return true;
    return false;
}

class MessageFeedback : public DocFeedback {
public:
    void Notice(const std::u16string& text, const std::u16string& caption) override {
        (void)caption;
        AfxMessageBox(text, MB_OK | MB_ICONERROR);
    }
};
MessageFeedback gFeedback;
} // namespace

bool CShellDocument::OnNewDocument() {
    m_data.columns.clear();
    m_textLines.clear();
    return CDocument::OnNewDocument();
}

bool CShellDocument::OnOpenDocument(const std::u16string& path) {
    const std::string p = varnik::os::utf16ToUtf8(path);
    if (!existsWithoutCase(p)) {
        AfxMessageBox(GetUiTexts()[UiText::kCannotOpenFile] + u" " + path, MB_OK | MB_ICONERROR);
        return false;
    }
    m_loadPath = p;
    // The feedback must be in place before reading, or notices raised by the reader would have no
    // message box to go to.
    SetFeedback(&gFeedback);
    // The result goes into opened and not into the return value: once the file exists, the
    // document opens even if reading fails.
    opened = ReadDocument();
    SetModifiedFlag(false);
    return true;
}

std::u16string CShellView::Summary() const {
    // Any document of the viewer: the shell's own or the full one.
    const auto* doc = dynamic_cast<const CLorvaneDocCore*>(GetDocument());
    if (!doc) return {};
    const std::size_t columns = doc->m_data.columns.size();
    // The row count is that of the first column; with no columns it is 0.
    const std::size_t rows = columns ? doc->m_data.columns.front().size() : 0;
    return GetDocument()->GetTitle() + u": " + varnik::os::utf8ToUtf16(std::to_string(columns)) + u" × " +
           varnik::os::utf8ToUtf16(std::to_string(rows));
}

void CShellView::OnPaintWindow() {
    wxPaintDC dc(GetSafeHwnd());
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    dc.SetTextForeground(*wxBLACK);
    dc.DrawText(wxString::FromUTF8(varnik::os::utf16ToUtf8(Summary())), 12, 12);
}

void RegisterShellClasses() {
    LorvaneClassTable& t = LorvaneClasses();
    // Only empty slots are filled, so factories registered earlier stay in force.
    if (!t.document) t.document = [] { return new CShellDocument; };
    if (!t.frame) t.frame = [] { return new CChildFrame; };
    if (!t.view) t.view = [] { return new CShellView; };
}
