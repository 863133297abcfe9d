// The host side of controls: find a class by class id or ProgID in the
// settings store, load the library registered for it (that absolute path and
// no other: no search path is ever used), create the control through its
// class factory, give it a client site with ambient properties, place its
// window at a rectangle of a parent, start it new or from a property bag,
// call it by DISPID or by name, and hear its events through a sink.
#pragma once

#include "varnik/com/module.h"
#include "varnik/com/propbag.h"
#include "varnik/com/unknown.h"

#include <functional>
#include <memory>
#include <span>
#include <string>

class wxWindow;

namespace varnik::ui {

class ControlHost {
public:
    using EventHandler =
        std::function<void(com::DispId id, const std::string& name, std::span<com::Variant> args)>;

    ~ControlHost();
    ControlHost(const ControlHost&) = delete;
    ControlHost& operator=(const ControlHost&) = delete;

    // REGDB_E_CLASSNOTREG when the class is unknown or its library file is
    // gone; CO_E_ERRORINDLL when the library cannot be loaded or lacks its
    // exports; otherwise the control's own failure.
    static com::HRESULT create(std::string_view clsidOrProgId, wxWindow* parent, const com::Rect& rect,
                               const com::PropertyBag* bag, std::unique_ptr<ControlHost>& out,
                               EventHandler onEvent = {});

    com::HRESULT invoke(com::DispId id, uint16_t flags, std::span<com::Variant> args, com::Variant* result);
    com::HRESULT invokeByName(std::string_view name, uint16_t flags, std::span<com::Variant> args,
                              com::Variant* result);
    com::HRESULT put(com::DispId id, com::Variant value);
    com::HRESULT get(com::DispId id, com::Variant& value);
    com::HRESULT save(com::PropertyBag& bag);
    com::HRESULT load(const com::PropertyBag& bag);
    void setEventHandler(EventHandler h);
    void setUserMode(bool on) { userMode_ = on; }
    bool userMode() const { return userMode_; }

    com::IDispatch* dispatch() const { return dispatch_; }
    com::IOleControl* control() const { return control_; }
    wxWindow* window() const;
    const com::RegisteredClass& registration() const { return reg_; }
    std::string eventName(com::DispId id) const;

private:
    ControlHost() = default;
    class Site;
    com::RegisteredClass reg_;
    com::IDispatch* dispatch_ = nullptr;
    com::IOleControl* control_ = nullptr;
    com::IConnectionPoint* point_ = nullptr;
    uint32_t cookie_ = 0;
    Site* site_ = nullptr;
    bool userMode_ = true;
};

// Loads (once per process) the library registered for a class and returns
// its DllGetClassObject, or null with the reason in `hr`.
com::DllGetClassObjectFn loadClassLibrary(const std::filesystem::path& library, com::HRESULT& hr);

} // namespace varnik::ui
