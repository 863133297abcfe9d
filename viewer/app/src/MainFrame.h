// The viewer's MDI main frame: it holds the document windows, receives what
// loading and import workers post (progress, status, errors), offers help,
// hosts the standard-directories control hidden as child 100, writes its
// post-office handle into the single-instance block, and opens a file that a
// second start handed over.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <wx/timer.h>

#include "varnik/ui/controls.h"
#include "varnik/ui/docview.h"
#include "varnik/ui/postoffice.h"

class CHelpLauncher;
struct SingleInstanceBlock;
namespace varnik::ui {
class ControlHost;
}

inline constexpr int kWatchdogTimer = 1;
inline constexpr int kWatchdogMs = 2000;
inline constexpr int kMinFrameWidth = 640;
inline constexpr int kMinFrameHeight = 360;

class CMainFrame : public CMDIFrameWnd {
public:
    explicit CMainFrame(SingleInstanceBlock* block);
    ~CMainFrame() override;

    bool OnCreateFrame() override;
    bool OnFrameCommand(UINT id) override;

    // Window messages (posted ones arrive here on the user-interface thread).
    void OnProgressPos(LPARAM percent);
    void OnImportError(std::u16string* owned, const char16_t* text);
    void OnImportStatus(std::u16string* owned, const char16_t* text);
    void OnWatchdog();
    // Posts a message to the frame from any thread; a text in wParam is a
    // new std::u16string that the frame frees.
    static bool Post(UINT message, WPARAM wParam, LPARAM lParam);
    static CMainFrame* Instance();

    // What a hand-over (1533) runs: the application's opening of the passed file.
    void SetPassedFileHandler(std::function<void()> h) { onPassedFile_ = std::move(h); }
    uint32_t Handle() const { return handle_; }
    // Forgets the block (before the block goes while the frame still exists).
    void DetachBlock() { block_ = nullptr; }
    CStatusBar& StatusBar() { return status_; }
    bool WatchdogRunning() const { return watchdog_.IsRunning(); }
    bool DirectoriesHosted() const { return durnel_ != nullptr; }
    CHelpLauncher& Help() { return *help_; }

private:
    void onMessage(varnik::ui::WindowMessageEvent& e);
    SingleInstanceBlock* block_;
    CStatusBar status_;
    std::unique_ptr<CHelpLauncher> help_;
    std::unique_ptr<varnik::ui::ControlHost> durnel_;
    wxTimer watchdog_;
    uint32_t handle_ = 0;
    std::function<void()> onPassedFile_;
};
