// Durnel, the standard-directories control: invisible at run time, it
// answers the suite's directories by name, changes them and names numbered
// files and signal sub-folders (DurnelDirs does the work; the control is its
// dispatch face). It keeps nothing between calls, has no persistent
// properties, no property page and no events; in design mode it shows a
// white face with its name.
#pragma once

#include "durnel_dirs.h"
#include "varnik/com/members.h"
#include "varnik/ui/olectl.h"

class CDurnelApp : public COleControlModule {
public:
    CDurnelApp();
};

CDurnelApp& durnelApp();
// The members of the dispatch interface, each declared once.
const std::vector<varnik::com::MemberRow>& durnelMembers();

class CDurnelCtrl : public COleControl {
public:
    CDurnelCtrl();

    const varnik::com::DispatchMap& GetDispatchMap() const override;
    const varnik::com::EventMap& GetEventMap() const override;
    void OnDraw(CDC* pdc, const CRect& rcBounds, const CRect& rcInvalid) override;
    void DoPropExchange(CPropExchange* pPX) override;
    std::vector<varnik::com::Guid> GetPropPageIDs() override { return {}; }

    durnel::DurnelDirs& dirs() { return m_Dirs; }

private:
    durnel::DurnelDirs m_Dirs;
};
