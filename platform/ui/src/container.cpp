/*
 * Hosts one registered control inside a wx window. create() finds the class, instantiates it,
 * connects an event sink, gives it a site and a state, and has it make its window; later calls are
 * forwarded to the control's dispatch and control interfaces. Events come the other way: the
 * control calls the nested site's invoke, which looks up a name and passes the event to the
 * handler. The host owns the site and the interface references, and its destructor gives them back
 * in a fixed order.
 */
#include "varnik/ui/container.h"

#include "varnik/com/instance.h"
#include "varnik/com/typelib.h"

#include <wx/window.h>

namespace varnik::ui {

using namespace varnik::com;

// The com:: qualifier is needed: an unqualified call would find this function first and recurse.
DllGetClassObjectFn loadClassLibrary(const std::filesystem::path& library, HRESULT& hr) {
    return com::loadClassLibrary(library, hr);
}

// The client site and the event sink of one hosted control.
class ControlHost::Site final : public IClientSite, public IDispatch {
public:
    explicit Site(ControlHost& host) : host_(host) {}
    // IUnknown is answered through the IClientSite base, so the object has one identity although
    // it has two bases. The casts matter because each base has its own address.
    HRESULT queryInterface(const Guid& iid, void** out) override {
        if (!out) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IClientSite)
            *out = static_cast<IClientSite*>(this);
        else if (iid == IID_IDispatch)
            *out = static_cast<IDispatch*>(this);
        else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        return S_OK;
    }
    // Constant counts: no release by the control can destroy the site, which ~ControlHost deletes.
    uint32_t addRef() override { return 2; } // owned by the host
    uint32_t release() override { return 1; }
    // The user mode is read from the host at each call. An id without a case leaves *value
    // untouched.
    HRESULT getAmbient(DispId id, Variant* value) override {
        if (!value) return E_POINTER;
        switch (id) {
        case DISPID_AMBIENT_USERMODE:
            *value = Variant::fromBool(host_.userMode_);
            return S_OK;
        case DISPID_AMBIENT_UIDEAD:
            *value = Variant::fromBool(false);
            return S_OK;
        case DISPID_AMBIENT_BACKCOLOR:
            *value = Variant(uint32_t(0x80000000 | 15));
            return S_OK;
        case DISPID_AMBIENT_FORECOLOR:
            *value = Variant(uint32_t(0x80000000 | 18));
            return S_OK;
        case DISPID_AMBIENT_LOCALEID:
            *value = Variant(int32_t(0x0419));
            return S_OK;
        case DISPID_AMBIENT_DISPLAYNAME:
            *value = Variant::text(host_.reg_.progId);
            return S_OK;
        default:
            return DISP_E_MEMBERNOTFOUND;
        }
    }
    // The arguments are passed on as the control's own span, so a handler works on the originals.
    // With no handler the event still succeeds.
    HRESULT invoke(DispId id, uint16_t, std::span<Variant> args, Variant*) override {
        if (handler) handler(id, host_.eventName(id), args);
        return S_OK;
    }
    HRESULT getIdOfName(std::string_view, DispId*) override { return DISP_E_UNKNOWNNAME; }
    const TypeLibrary* typeLibrary() override { return nullptr; }
    EventHandler handler;

private:
    ControlHost& host_;
};

// Also runs for a host that create() abandoned halfway, hence the null tests. The sink is
// disconnected before close(), and the site is deleted last because the control holds a pointer to
// it until then.
ControlHost::~ControlHost() {
    if (point_) {
        point_->unadvise(cookie_);
        point_->release();
    }
    if (control_) {
        control_->close();
        control_->setClientSite(nullptr);
        control_->release();
    }
    if (dispatch_) dispatch_->release();
    delete site_;
}

HRESULT ControlHost::create(std::string_view clsidOrProgId, wxWindow* parent, const Rect& rect,
                            const PropertyBag* bag, std::unique_ptr<ControlHost>& out, EventHandler onEvent) {
    // out is filled only after the last step: a failure leaves it null, and an event fired during
    // load or createWindow reaches the handler while out is still empty.
    out.reset();
    std::unique_ptr<ControlHost> host(new ControlHost());
    HRESULT h = findRegisteredClass(clsidOrProgId, host->reg_);
    if (failed(h)) return h;
    h = com::createInstance(host->reg_, IID_IDispatch, reinterpret_cast<void**>(&host->dispatch_));
    if (failed(h)) return h;
    h = host->dispatch_->queryInterface(IID_IOleControl, reinterpret_cast<void**>(&host->control_));
    if (failed(h)) return h;
    host->site_ = new Site(*host);
    host->site_->handler = std::move(onEvent);
    // Events are optional: a control without a connection point is hosted all the same.
    if (succeeded(
            host->dispatch_->queryInterface(IID_IConnectionPoint, reinterpret_cast<void**>(&host->point_))))
        host->point_->advise(static_cast<IDispatch*>(host->site_), &host->cookie_);
    // The site first (OLEMISC_SETCLIENTSITEFIRST), then the state, then the window.
    host->control_->setClientSite(host->site_);
    h = bag ? host->control_->load(*bag) : host->control_->initNew();
    if (failed(h)) return h;
    h = host->control_->createWindow(parent, rect);
    if (failed(h)) return h;
    out = std::move(host);
    return S_OK;
}

// create() hands out a host only with dispatch_ and control_ set, so the forwarding methods use
// them untested.
HRESULT ControlHost::invoke(DispId id, uint16_t flags, std::span<Variant> args, Variant* result) {
    return dispatch_->invoke(id, flags, args, result);
}

HRESULT ControlHost::invokeByName(std::string_view name, uint16_t flags, std::span<Variant> args,
                                  Variant* result) {
    DispId id = 0;
    HRESULT h = dispatch_->getIdOfName(name, &id);
    if (failed(h)) return h;
    return dispatch_->invoke(id, flags, args, result);
}

HRESULT ControlHost::put(DispId id, Variant value) {
    return dispatch_->invoke(id, DISPATCH_PROPERTYPUT, {&value, 1}, nullptr);
}

HRESULT ControlHost::get(DispId id, Variant& value) {
    return dispatch_->invoke(id, DISPATCH_PROPERTYGET, {}, &value);
}

HRESULT ControlHost::save(PropertyBag& bag) {
    return control_->save(bag, true);
}

HRESULT ControlHost::load(const PropertyBag& bag) {
    return control_->load(bag);
}

// An empty handler silences the events, since Site::invoke tests it.
void ControlHost::setEventHandler(EventHandler h) {
    site_->handler = std::move(h);
}

wxWindow* ControlHost::window() const {
    return static_cast<wxWindow*>(control_->window());
}

// Tries the control, then the event interfaces of its type library, then the standard ids. An id 7
// that none of them names becomes "Event7".
std::string ControlHost::eventName(DispId id) const {
    std::string name;
    if (control_ && control_->getEventName(id, &name) == S_OK) return name;
    if (const TypeLibrary* lib = dispatch_ ? dispatch_->typeLibrary() : nullptr)
        for (const auto& i : lib->interfaces)
            if (i.events)
                if (const TypeMember* m = i.find(id)) return m->name;
    switch (id) {
    case DISPID_CLICK:
        return "Click";
    case DISPID_DBLCLICK:
        return "DblClick";
    case DISPID_KEYDOWN:
        return "KeyDown";
    case DISPID_MOUSEDOWN:
        return "MouseDown";
    case DISPID_MOUSEMOVE:
        return "MouseMove";
    case DISPID_MOUSEUP:
        return "MouseUp";
    default:
        return "Event" + std::to_string(id);
    }
}

} // namespace varnik::ui
