// The common controls the results viewer's windows use, each on its wx
// widget with the Windows members the viewer calls: the status bar with its
// panes, the progress bar with its marquee mode, and the open and save file
// dialog with its zero-separated filter list.
#pragma once

#include "varnik/ui/afx.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class wxFrame;
class wxGauge;
class wxStatusBar;
class wxTimer;
class wxWindow;

// Progress bar style bit that makes the bar a marquee (PBS_MARQUEE).
inline constexpr DWORD PBS_MARQUEE = 0x08;
// The standard status-bar child number (AFX_IDW_STATUS_BAR).
inline constexpr UINT AFX_IDW_STATUS_BAR = 0xE801;
// A pane with no indicator number (ID_SEPARATOR).
inline constexpr UINT ID_SEPARATOR = 0;

// The frame's status bar: panes by indicator number; a pane numbered 0
// stretches over the width.
class CStatusBar {
public:
    CStatusBar() = default;
    ~CStatusBar();
    CStatusBar(const CStatusBar&) = delete;
    CStatusBar& operator=(const CStatusBar&) = delete;

    bool Create(wxFrame* parent, UINT id = AFX_IDW_STATUS_BAR);
    bool SetIndicators(const UINT* ids, int count);
    bool SetPaneText(int index, std::u16string_view text);
    std::u16string GetPaneText(int index) const;
    int GetCount() const { return static_cast<int>(indicators_.size()); }
    wxStatusBar* wxbar() const { return bar_; }

private:
    wxStatusBar* bar_ = nullptr;
    std::vector<UINT> indicators_;
};

// A progress bar. In marquee mode (style PBS_MARQUEE and SetMarquee(true))
// the bar runs on its own at the step it was given and the position is kept
// but not shown.
class CProgressCtrl {
public:
    CProgressCtrl();
    ~CProgressCtrl();
    CProgressCtrl(const CProgressCtrl&) = delete;
    CProgressCtrl& operator=(const CProgressCtrl&) = delete;

    bool Create(wxWindow* parent, const CRect& rect, UINT id);
    // Takes over a gauge a dialog built.
    void Attach(wxGauge* gauge);
    void SetRange(int low, int high);
    void GetRange(int& low, int& high) const;
    int SetPos(int pos); // the previous position
    int GetPos() const { return pos_; }
    bool SetMarquee(bool on, UINT stepMs);
    bool IsMarqueeRunning() const { return marquee_; }
    UINT MarqueeStep() const { return stepMs_; }
    DWORD GetStyle() const { return style_; }
    void ModifyStyle(DWORD remove, DWORD add) { style_ = (style_ & ~remove) | add; }
    wxGauge* wxgauge() const { return gauge_; }

private:
    void show();
    wxGauge* gauge_ = nullptr;
    std::unique_ptr<wxTimer> timer_;
    int low_ = 0, high_ = 100, pos_ = 0;
    bool marquee_ = false;
    UINT stepMs_ = 0;
    DWORD style_ = 0;
};

// File dialog flags.
inline constexpr DWORD OFN_READONLY = 0x1;
inline constexpr DWORD OFN_OVERWRITEPROMPT = 0x2;
inline constexpr DWORD OFN_HIDEREADONLY = 0x4;
inline constexpr DWORD OFN_FILEMUSTEXIST = 0x1000;
inline constexpr DWORD OFN_EXPLORER = 0x80000;
inline constexpr DWORD OFN_ENABLESIZING = 0x800000;

namespace varnik::ui {
// A Windows filter list ("name\0pattern;pattern\0...\0\0", the pair count
// not needed) as pairs, and as a wx wildcard ("name|pattern;pattern|...").
std::vector<std::pair<std::u16string, std::u16string>> filterPairs(std::u16string_view filter);
std::u16string wildcardOfFilter(std::u16string_view filter);
} // namespace varnik::ui

// The open or save dialog. m_ofn keeps the members the system code fills:
// the zero-separated filter, the selected pair (counted from 1, 0 meaning
// the first), the default extension, the title and the name, edited in a
// buffer of nMaxFile characters. With VARNIK_NONINTERACTIVE set, DoModal
// shows nothing and answers IDCANCEL, unless a responder is set: then the
// responder sees the dialog as it would be shown, may set the name, and its
// answer is DoModal's.
class CFileDialog {
public:
    struct OpenFileName {
        std::u16string lpstrFilter;
        DWORD nFilterIndex = 0;
        DWORD nMaxCustFilter = 0; // the pairs counted so far
        std::u16string lpstrDefExt;
        std::u16string lpstrTitle;
        std::u16string lpstrFile;
        DWORD nMaxFile = 260;
        DWORD Flags = 0;
    };

    CFileDialog(bool openFileDialog, std::u16string_view defExt = {}, std::u16string_view fileName = {},
                DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, std::u16string_view filter = {},
                wxWindow* parent = nullptr);
    virtual ~CFileDialog() = default;

    int DoModal();
    std::u16string GetPathName() const { return m_ofn.lpstrFile; }
    bool IsOpenDialog() const { return open_; }

    using Responder = std::function<int(CFileDialog&)>;
    static void SetResponder(Responder responder);

    OpenFileName m_ofn;

private:
    bool open_;
    wxWindow* parent_;
};
