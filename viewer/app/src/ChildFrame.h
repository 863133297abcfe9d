// The document window's MDI child frame: it owns its own copy of menu 121,
// relabelled from the interface texts, for its whole life, and keeps the
// recent-file entries of that menu up to date when the menu opens.
#pragma once

#include "varnik/ui/docview.h"
#include "varnik/ui/resource.h"

// Where the frame stands as a Windows child frame would: its normal
// rectangle (in the main frame's client area) and whether it is shown
// maximised. wx's GTK MDI children always fill the main frame, so the frame
// keeps this placement itself; the view reads and sets it.
struct ChildPlacement {
    CRect normal;
    bool maximized = false;
};

class CChildFrame : public CMDIChildWnd {
public:
    void OnCreateFrame() override;
    const MenuTemplate& Menu() const { return menu_; }

    const ChildPlacement& Placement() const { return placement_; }
    // Moves the frame's normal rectangle (and the frame, as far as the MDI
    // lets it move); a maximised frame stays maximised.
    void SetNormalRect(const CRect& r);
    void MaximizeFrame();
    void RestoreFrame();

private:
    MenuTemplate menu_;
    ChildPlacement placement_;
};

// The about box (dialog 100) and its version line.
class CAboutDlg;
// "Просмотр Результатов версия a.b.c.d" for a version, the template text without one.
std::u16string AboutVersionLine(const int* version);
const DialogTemplate& AboutTemplate100();
// The program's resources: icon 120.
const ResourceTable& LorvaneResources();
int ShowAboutBox(wxWindow* parent);
