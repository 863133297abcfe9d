// The document window's MDI child frame: it owns its own copy of menu 121,
// relabelled from the interface texts, for its whole life, and keeps the
// recent-file entries of that menu up to date when the menu opens.
#pragma once

#include "varnik/ui/docview.h"
#include "varnik/ui/resource.h"

class CChildFrame : public CMDIChildWnd {
public:
    void OnCreateFrame() override;
    const MenuTemplate& Menu() const { return menu_; }

private:
    MenuTemplate menu_;
};

// The about box (dialog 100) and its version line.
class CAboutDlg;
// "Просмотр Результатов версия a.b.c.d" for a version, the template text without one.
std::u16string AboutVersionLine(const int* version);
const DialogTemplate& AboutTemplate100();
// The program's resources: icon 120.
const ResourceTable& LorvaneResources();
int ShowAboutBox(wxWindow* parent);
