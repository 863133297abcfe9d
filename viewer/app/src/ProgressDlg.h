// The one progress window of the viewer (dialog 133): a bar, a status line
// and Cancel, run modally on the user-interface thread while a document
// loads or data is imported. Workers never touch it: they post through
// Post* with the token of the run they belong to (BeginRun, taken before
// the run opens), and a post for another run is dropped. A close that
// arrives before its run's window shows ends that run as soon as it opens,
// never a later run.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

#include "varnik/ui/afx.h"
#include "varnik/ui/controls.h"
#include "varnik/ui/resource.h"

class wxDialog;
class wxStaticText;
class wxButton;
class wxWindow;

inline constexpr UINT WM_PROGRESS_CLOSE = 1058;
inline constexpr UINT WM_PROGRESS_POS = 1059;
inline constexpr UINT WM_PROGRESS_MARQUEE = 1060;
inline constexpr UINT WM_IMPORT_ERROR = 1075;
inline constexpr UINT WM_IMPORT_STATUS = 1076;
inline constexpr UINT WM_OPEN_PASSED_FILE = 1533;

inline constexpr int IDC_PROGRESS = 1016;
inline constexpr int IDC_STATUS = 1046;

// Dialog 133 in dialog units.
const DialogTemplate& ProgressTemplate133();

class CProgressDlg {
public:
    static CProgressDlg& Instance();

    // A token for the run about to open (any thread).
    uint64_t BeginRun();
    // Opens the window of the run last begun (a new run when none is
    // pending) and returns when it closes: IDOK.
    int DoModal(wxWindow* parent = nullptr);
    bool IsOpen() const { return dialog_ != nullptr; }
    uint64_t CurrentRun() const { return run_; }

    // Handlers (user-interface thread).
    void OnPosition(int p);             // WM_PROGRESS_POS
    void OnMarquee(LPARAM m);           // WM_PROGRESS_MARQUEE
    void OnClose();                     // WM_PROGRESS_CLOSE
    void OnStatus(std::u16string text); // WM_IMPORT_STATUS
    void OnCancel();                    // the Cancel button

    // Posting from any thread, for one run.
    void PostPosition(uint64_t run, int p);
    void PostMarquee(uint64_t run, LPARAM m);
    void PostClose(uint64_t run);
    void PostStatus(uint64_t run, std::u16string text);

    std::atomic<bool> cancelRequested{false};
    bool marquee = false;
    bool showStatusOnOpen = false;

    // What tests look at.
    CProgressCtrl& Bar() { return bar_; }
    const std::u16string& StatusText() const { return status_; }
    bool StatusShown() const;
    bool CancelPressed() const { return cancelPressed_; }
    CRect ItemRect(int id) const; // client coordinates, empty when closed
    CSize ClientSize() const;
    int CancelCount() const { return cancelCount_; }

private:
    CProgressDlg() = default;
    void build(wxWindow* parent);
    void applyStatus();
    void setMarqueeMode(bool on);
    template <class F> void post(uint64_t run, F f);

    wxDialog* dialog_ = nullptr;
    wxStaticText* statusLine_ = nullptr;
    wxButton* cancel_ = nullptr;
    CProgressCtrl bar_;
    std::u16string status_;
    bool cancelPressed_ = false;
    int cancelCount_ = 0;
    std::atomic<uint64_t> nextRun_{0};
    uint64_t run_ = 0;     // the run whose window is open (or last was)
    uint64_t pending_ = 0; // begun, not yet opened
    std::mutex lock_;
    std::set<uint64_t> closedEarly_;
};
