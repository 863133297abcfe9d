// The device selection window, CDevSelDlg (dialog 154): the serial numbers
// of the oscilloscopes found, one entry each in slot order (or "-" when none
// was found), and a prompt; the first choice ends it with OK and that
// entry's index, the close box with cancel and -1. The program constructs it
// and fills its list at every enumeration but never shows it; it is a
// component for a caller that lets the user pick among several devices.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

class wxDialog;
class wxWindow;

namespace quillmar {

class CHostedCtrl;

class CDevSelDlg {
public:
    explicit CDevSelDlg(wxWindow* parent);
    ~CDevSelDlg();

    // The device list: decimal serial numbers in slot order.
    std::vector<std::string> m_SerialTexts;

    // Shows the window modally: IDOK after a choice, IDCANCEL after the
    // close box (or when it cannot be created). `drive`, when given, runs
    // inside the modal loop once the window is up.
    int DoModal(std::function<void(CDevSelDlg&)> drive = nullptr);
    // The chosen entry; -1 when nothing was chosen.
    int Selection() const { return m_nSelection; }

    // The regulator's entries as it shows them.
    std::vector<std::string> Entries();
    // As the user does: a regulator entry chosen, the close box.
    void Choose(int entry);
    void CloseBox();

private:
    bool Build();
    void OnModify();
    void End(int result);

    wxWindow* m_pParent;
    wxDialog* m_pDialog = nullptr;
    std::unique_ptr<CHostedCtrl> m_pList, m_pPrompt;
    bool m_bActive = false;
    int m_nSelection = -1;
    int m_nResult = 0;
    std::string m_Prompt = "Выберите устройство";
};

} // namespace quillmar
