/*
 * Keeps a title and folders in fixed-size, zero-terminated UTF-16 buffers and lets the user
 * replace the current folder through a modal wxDirDialog. The setters fill the buffers through one
 * bounded copy, and the folder setters first check that the folder exists. The getters return
 * pointers into the buffers, so such a pointer shows later changes and must not outlive its
 * object. DoModal takes its start folder and root from the buffers and leaves its outcome in the
 * current folder, where both folder getters find it. It needs a running wxApp and cancels at once
 * without one.
 */
#include "holmarui/FolderDialog.h"

#include <wx/app.h>
#include <wx/dirdlg.h>
#include <wx/msgdlg.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "holmar/holmar.h"
#include "varnik/os/log.h"
#include "varnik/os/process.h"
#include "varnik/os/text.h"
#include "varnik/translation.h"

namespace {

constexpr std::size_t kTitleUnits = 260;
constexpr std::size_t kFolderUnits = 2600;
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;

// Needs a non-empty buffer and a non-null text. One unit is kept back for the terminator, so a
// buffer of 260 takes 259 units and the rest is dropped. Units behind the terminator keep their
// old content, which readers never reach.
void copyIn(std::vector<char16_t>& buffer, const char16_t* text) {
    std::size_t n = 0;
    while (text[n] && n + 1 < buffer.size())
        ++n;
    std::copy(text, text + n, buffer.begin());
    buffer[n] = u'\0';
}

// "/" is the one root of the machine, as a drive root was; the checks refuse
// it only for being a single character.
bool exists(const char16_t* folder) {
    // Null gives false before either check runs, which lets the folder setters accept null as no
    // folder.
    return folder && (kfDirectoryExists(folder) == 1 || std::u16string_view(folder) == u"/");
}

std::u16string text(const std::vector<char16_t>& buffer) {
    return std::u16string(buffer.data());
}

wxString toWx(const std::u16string& s) {
    return wxString::FromUTF8(varnik::os::utf16ToUtf8(s));
}
std::u16string fromWx(const wxString& s) {
    return varnik::os::utf8ToUtf16(std::string(s.utf8_str()));
}

// The root itself or a folder below it.
bool inside(const std::u16string& folder, const std::u16string& root) {
    // Links and ".." are resolved before comparing, so "/a/root/../data" counts as "/a/data" and
    // lies outside "/a/root". The error codes are tested before the equality because two failed
    // conversions would both give an empty path and look equal.
    std::error_code ec1, ec2;
    auto f = std::filesystem::weakly_canonical(varnik::os::utf16ToUtf8(folder), ec1);
    auto r = std::filesystem::weakly_canonical(varnik::os::utf16ToUtf8(root), ec2);
    if (!ec1 && !ec2 && f == r) return true;
    return varnik::os::isInside(f, r);
}

void refuse(wxWindow* owner) {
    std::string message = TranslateText("Выбранная папка находится вне корневой папки");
    // Any value of the variable, even an empty one, sends the message to the event log, so an
    // unattended run does not wait on a message box.
    if (std::getenv("VARNIK_NONINTERACTIVE")) {
        varnik::os::eventLog(varnik::os::Severity::Warning, "HolmarUi", message);
        return;
    }
    wxMessageBox(wxString::FromUTF8(message), wxString::FromUTF8(TranslateText("Выбор папки")),
                 wxOK | wxICON_WARNING, owner);
}

} // namespace

CFolderDialog::CFolderDialog(const char16_t* title, const char16_t* curFolder, const char16_t* rootFolder,
                             wxWindow* owner)
    : m_hOwner(owner), m_szTitle(kTitleUnits, u'\0'), m_szRootFolder(kFolderUnits, u'\0'),
      m_szCurFolder(kFolderUnits, u'\0'), m_szWork(kFolderUnits, u'\0') {
    // The setters rely on the buffers already having their full size, which the initializer list
    // gives them. A null argument leaves its buffer empty.
    SetTitle(title);
    SetCurFolder(curFolder);
    SetRootFolder(rootFolder);
}

void CFolderDialog::SetTitle(const char16_t* title) {
    if (title) copyIn(m_szTitle, title);
}

void CFolderDialog::SetCurFolder(const char16_t* folder) {
    if (exists(folder)) copyIn(m_szCurFolder, folder);
}

void CFolderDialog::SetRootFolder(const char16_t* folder) {
    // Only the flag is cleared: the old path stays in the buffer, so code must test m_bRootSet
    // before using m_szRootFolder.
    m_bRootSet = false;
    if (exists(folder)) {
        copyIn(m_szRootFolder, folder);
        m_bRootSet = true;
    }
}

void CFolderDialog::SetOwner(wxWindow* owner) {
    m_hOwner = owner;
}

const char16_t* CFolderDialog::GetTitle() const {
    return m_szTitle.data();
}

const char16_t* CFolderDialog::GetRootFolder() const {
    return m_szCurFolder.data();
}

const char16_t* CFolderDialog::GetSelectedFolder() {
    // The empty check also makes back() below valid. The slash goes onto a copy in m_szWork, so
    // the current folder stays as it was set, and the next such call overwrites the text returned
    // here.
    if (!m_bAddBackslash || m_szCurFolder[0] == u'\0') return m_szCurFolder.data();
    std::u16string folder = text(m_szCurFolder);
    if (folder.back() != u'/') folder += u'/';
    copyIn(m_szWork, folder.c_str());
    return m_szWork.data();
}

int CFolderDialog::DoModal() {
    int result = kIdCancel;
    try {
        if (wxTheApp) {
            std::u16string start = text(m_szCurFolder);
            const std::u16string root = text(m_szRootFolder);
            if (m_bRootSet && (start.empty() || !inside(start, root))) start = root;
            // Each pass builds a new dialog at the same start folder, so after a refusal the user
            // does not begin from the refused one.
            for (;;) {
                wxDirDialog dialog(m_hOwner, toWx(text(m_szTitle)), toWx(start),
                                   wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
                if (dialog.ShowModal() != wxID_OK) break;
                std::u16string chosen = fromWx(dialog.GetPath());
                if (chosen.empty()) break;
                if (m_bRootSet && !inside(chosen, root)) {
                    refuse(m_hOwner);
                    continue;
                }
                copyIn(m_szWork, chosen.c_str());
                copyIn(m_szCurFolder, m_szWork.data());
                result = kIdOk;
                break;
            }
        }
    } catch (...) {
        result = kIdCancel;
    }
    // Cancelling, a missing application and an exception all end here and also erase the start
    // folder. To start there again, call SetCurFolder before the next DoModal.
    if (result != kIdOk) m_szCurFolder[0] = u'\0';
    return result;
}
