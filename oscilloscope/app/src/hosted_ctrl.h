// The main window's hosted controls and its layout manager: a control
// created by its class's ProgID (registered from the install directory when
// the settings store does not know it yet) and reached by member name through
// its type library, the wrappers that name each kind, and the manager that
// moves and stretches listed controls with their parent's client area.
#pragma once

#include <memory>
#include <vector>

#include "panel_table.h"
#include "varnik/com/variant.h"
#include "varnik/ui/container.h"

class wxWindow;

namespace quillmar {

// One hosted control of the window.
class CHostedCtrl {
public:
    virtual ~CHostedCtrl() = default;
    bool Create(const char* progId, wxWindow* parent, const Box& rect, int id,
                varnik::ui::ControlHost::EventHandler onEvent);
    varnik::com::Variant Get(const char* member) const;
    void Put(const char* member, varnik::com::Variant v);
    varnik::com::Variant Call(const char* member, std::vector<varnik::com::Variant> args = {});
    wxWindow* Window() const { return m_host ? m_host->window() : nullptr; }
    int Id() const { return m_nID; }

private:
    std::unique_ptr<varnik::ui::ControlHost> m_host;
    int m_nID = 0;
};

// The class of a template kind (null for a kind the window does not host),
// registered first when the settings store does not know it.
const char* ProgIdOf(ItemKind kind);
bool EnsureRegistered(ItemKind kind);

// Creates a hosted control of a template kind.
bool CreateHostedControl(CHostedCtrl& c, ItemKind kind, wxWindow* parent, const Box& rect, int id,
                         varnik::ui::ControlHost::EventHandler onEvent);

class COrvennactrl1 : public CHostedCtrl {};
class CIbrelctrl1 : public CHostedCtrl {};
class CPalvinctrl1 : public CHostedCtrl {};
class CTressikctrl1 : public CHostedCtrl {};
class COrsketctrl1 : public CHostedCtrl {};
class CBelvar : public CHostedCtrl {};
class CDGanrel : public CHostedCtrl {};
class CDDurnel : public CHostedCtrl {};

// Moves and stretches listed controls with their parent's client area.
class CCtrlResize {
public:
    void SetParent(wxWindow* parent) { m_pParent = parent; }
    int AddControl(int id, int flags, const Box& rect = {});
    int Capture();
    void Resize();
    void ShowAll(bool show);
    void RedrawAll();
    Box RectOf(int id) const;

private:
    struct CControlInfo {
        int m_nID;
        int m_nFlags;
        Box m_rc;
        wxWindow* m_pWnd = nullptr;
    };
    wxWindow* m_pParent = nullptr;
    std::vector<CControlInfo> m_Controls;
    Box m_rcInitial;
};

} // namespace quillmar
