// The application object: a wx application with the life of an MFC one.
// OnInit runs InitInstance (false ends the program at once with the exit
// code set), OnExit runs ExitInstance. It keeps the document manager, the
// main frame, the profile (the settings store's user root under
// "Software/<registry key>/<application name>") with its recent-file list,
// routes the commands no window took, and lets a derived application see
// every key press first (PreTranslateKeyDown) before accelerators and
// dialog keys.
#pragma once

#include "varnik/ui/afx.h"
#include "varnik/ui/docview.h"

#include <wx/app.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class wxKeyEvent;

// What a key pre-translation decides.
enum class KeyRoute {
    Usual,        // accelerators, dialog keys and the window as usual
    Untranslated, // straight to the focused window: no accelerator, no dialog key
    Consumed      // the key is not processed further
};

class CWinApp : public wxApp {
public:
    explicit CWinApp(std::u16string_view appName = {});
    ~CWinApp() override;

    virtual bool InitInstance() { return true; }
    virtual int ExitInstance();
    // The key-down of every window, first; shift is SHIFT_MASK | CTRL_MASK | ALT_MASK.
    virtual KeyRoute PreTranslateKeyDown(UINT vk, int16_t shift) {
        (void)vk;
        (void)shift;
        return KeyRoute::Usual;
    }
    // A text of the framework's own (prompts, dialog titles) by its number,
    // in the interface language; the base gives the English ones.
    virtual std::u16string FrameworkString(UINT id);
    // A command no window handled (New, Open, Exit, recent files by default).
    virtual bool OnAppCommand(UINT id);
    virtual void OnFileNew();
    virtual void OnFileOpen();
    CDocument* OpenDocumentFile(const std::u16string& path);

    void AddDocTemplate(std::unique_ptr<CDocTemplate> t);
    CDocManager* GetDocManager() const { return m_pDocManager.get(); }
    void SetRegistryKey(std::u16string_view key);
    void LoadStdProfileSettings(int maxMru);
    void AddToRecentFileList(std::u16string_view path);
    CRecentFileList* RecentFileList() const { return m_pRecentFileList.get(); }
    std::string ProfileKey() const; // settings-store key of the profile
    const std::u16string& AppName() const { return m_pszAppName; }

    // The arguments after the program name.
    std::vector<std::u16string> Arguments() const;
    int ExitCode() const { return exitCode_; }
    void SetExitCode(int code) { exitCode_ = code; }

    // Runs the key pre-translation for a key event (the event filter's step).
    int FilterKey(wxKeyEvent& e);

    bool OnInit() override;
    int OnExit() override;
    int OnRun() override;
    int FilterEvent(wxEvent& event) override;

    CMDIFrameWnd* m_pMainWnd = nullptr;

protected:
    std::unique_ptr<CDocManager> m_pDocManager;
    std::unique_ptr<CRecentFileList> m_pRecentFileList;
    std::u16string m_pszAppName;
    std::u16string m_pszRegistryKey;

private:
    int exitCode_ = 0;
};

CWinApp* AfxGetApp();

// Message box types and answers.
inline constexpr UINT MB_OK = 0x0;
inline constexpr UINT MB_YESNOCANCEL = 0x3;
inline constexpr UINT MB_YESNO = 0x4;
inline constexpr UINT MB_ICONERROR = 0x10;
inline constexpr UINT MB_ICONQUESTION = 0x20;
inline constexpr UINT MB_ICONWARNING = 0x30;
inline constexpr UINT MB_ICONINFORMATION = 0x40;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// A modal message box over the main window, captioned with the application's
// name. With VARNIK_NONINTERACTIVE set it writes "caption: text" to standard
// error and the event log's debug line and answers at once: IDOK, or IDNO
// where the box asks.
int AfxMessageBox(std::u16string_view text, UINT type = MB_OK);
namespace varnik::ui {
// What the unattended message boxes said, in order (for tests).
std::vector<std::u16string> loggedMessageBoxes();
} // namespace varnik::ui
