// For GUI test binaries: an event sink that records each event a control
// fires as one line, "Name arg arg", the name taken from the control's own
// event map, so tests compare what a host connected to the control would see.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "varnik/ui/olectl.h"

namespace varnik::ui {

struct EventLines final : varnik::com::IDispatch {
    std::vector<std::string> lines;
    const COleControl* ctl = nullptr; // the control whose events are named

    varnik::com::HRESULT queryInterface(const varnik::com::Guid&, void**) override {
        return varnik::com::E_NOINTERFACE;
    }
    uint32_t addRef() override { return 2; }
    uint32_t release() override { return 1; }
    varnik::com::HRESULT invoke(varnik::com::DispId id, uint16_t, std::span<varnik::com::Variant> args,
                                varnik::com::Variant*) override {
        std::string s = ctl ? ctl->eventName(id) : std::to_string(id);
        for (auto& a : args)
            s += " " + a.toDisplay();
        lines.push_back(s);
        return varnik::com::S_OK;
    }
    varnik::com::HRESULT getIdOfName(std::string_view, varnik::com::DispId*) override {
        return varnik::com::DISP_E_UNKNOWNNAME;
    }
    const varnik::com::TypeLibrary* typeLibrary() override { return nullptr; }
};

} // namespace varnik::ui
