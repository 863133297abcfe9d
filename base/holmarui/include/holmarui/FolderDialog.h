// CFolderDialog: the suite's modal folder picker, on wxWidgets' folder dialog.
//
// The caller sets a title, a start folder, an optional root and an owner,
// calls DoModal (1 chosen, 2 cancelled) and reads the folder back. Only
// folders that exist are taken in. GTK's picker cannot be limited to a
// subtree, so with a root set the dialog starts inside it and a choice
// outside it is refused with a message and the dialog shown again. Texts are
// UTF-16, cut to 259 (title) and 2,599 (folders) characters. Copies are deep.
#pragma once

#include <vector>

#include "varnik/os/export.h"

class wxWindow;

class VARNIK_API CFolderDialog {
public:
    CFolderDialog(const char16_t* title = nullptr, const char16_t* curFolder = nullptr,
                  const char16_t* rootFolder = nullptr, wxWindow* owner = nullptr);

    void SetTitle(const char16_t* title);
    void SetCurFolder(const char16_t* folder);  // only an existing folder
    void SetRootFolder(const char16_t* folder); // clears the root unless the folder exists
    void SetOwner(wxWindow* owner);

    const char16_t* GetTitle() const;
    // The start folder before DoModal, the chosen one after it (not the root).
    const char16_t* GetRootFolder() const;
    // With m_bAddBackslash, a non-empty folder ends with '/'.
    const char16_t* GetSelectedFolder();
    bool IsRootSet() const { return m_bRootSet; }

    // 1 (IDOK) when a folder was chosen, else 2 (IDCANCEL) and an empty folder.
    int DoModal();

private:
    wxWindow* m_hOwner = nullptr;
    std::vector<char16_t> m_szTitle;      // 260 units
    std::vector<char16_t> m_szRootFolder; // 2,600 units
    std::vector<char16_t> m_szCurFolder;  // 2,600 units
    std::vector<char16_t> m_szWork;       // 2,600 units
    bool m_bRootSet = false;

public:
    // Options a caller may set; the dialog itself never changes them. GTK's
    // picker has no status line and lists no files, so the last three only
    // travel with copies.
    bool m_bAddBackslash = false;
    bool m_bNewDialogStyle = false;
    bool m_bStatusText = true;
    bool m_bIncludeFiles = true;
};
