// The interfaces a host and a component meet through. A component library is
// loaded with dlopen and shares the process's one copy of these layers, yet
// no type of its own crosses the boundary: every meeting goes through the
// pure virtual interfaces below and interface identifiers.
#pragma once

#include "varnik/com/guid.h"
#include "varnik/com/result.h"
#include "varnik/com/variant.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace varnik::com {

class TypeLibrary;
class PropertyBag;

struct IUnknown {
    virtual HRESULT queryInterface(const Guid& iid, void** out) = 0;
    virtual uint32_t addRef() = 0;
    virtual uint32_t release() = 0;

protected:
    ~IUnknown() = default;
};

// Arguments are in their natural order (first argument first), unlike
// DISPPARAMS. A by-reference argument is written back through.
struct IDispatch : IUnknown {
    virtual HRESULT invoke(DispId id, uint16_t flags, std::span<Variant> args, Variant* result) = 0;
    virtual HRESULT getIdOfName(std::string_view name, DispId* id) = 0;
    // The type library that describes this object, or null.
    virtual const TypeLibrary* typeLibrary() = 0;

protected:
    ~IDispatch() = default;
};

struct IConnectionPoint : IUnknown {
    virtual HRESULT advise(IDispatch* sink, uint32_t* cookie) = 0;
    virtual HRESULT unadvise(uint32_t cookie) = 0;

protected:
    ~IConnectionPoint() = default;
};

struct IClassFactory : IUnknown {
    virtual HRESULT createInstance(IUnknown* outer, const Guid& iid, void** out) = 0;
    virtual HRESULT lockServer(bool lock) = 0;

protected:
    ~IClassFactory() = default;
};

struct Rect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    int32_t width() const { return right - left; }
    int32_t height() const { return bottom - top; }
};

// What the host offers a control: ambient properties and a way to hear that
// the control's look or state changed.
struct IClientSite : IUnknown {
    virtual HRESULT getAmbient(DispId id, Variant* value) = 0;

protected:
    ~IClientSite() = default;
};

// The control side of hosting: placing, persisting, and the window. The
// parent is the host's native window object (a wxWindow* in the UI layer)
// passed as an opaque pointer so this layer stays free of any GUI.
struct IOleControl : IUnknown {
    virtual HRESULT setClientSite(IClientSite* site) = 0;
    virtual HRESULT createWindow(void* parent, const Rect& rect) = 0;
    virtual HRESULT setRect(const Rect& rect) = 0;
    virtual void* window() = 0;
    virtual HRESULT initNew() = 0;
    virtual HRESULT load(const PropertyBag& bag) = 0;
    virtual HRESULT save(PropertyBag& bag, bool clearDirty) = 0;
    virtual bool isDirty() = 0;
    virtual uint32_t miscStatus() = 0;
    virtual HRESULT close() = 0; // destroys the window; the object lives until released
    // The name an event has in the control's event map (S_FALSE when none).
    virtual HRESULT getEventName(DispId id, std::string* name) = 0;

protected:
    ~IOleControl() = default;
};

// Interface identifiers of this layer.
inline constexpr Guid IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr Guid IID_IDispatch{0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr Guid IID_IClassFactory{0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr Guid IID_IConnectionPoint{
    0xB196B286, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr Guid IID_IClientSite{0x00000118, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr Guid IID_IOleControl{
    0xB196B288, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

} // namespace varnik::com
