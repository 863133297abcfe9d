/*
 * Holds one control host per wrapper and sends property and method calls to it by dispatch number.
 * Create registers the class, builds the host, stores it and then calls OnControlCreated; from
 * then until DestroyWindow or the next Create, host_ is what the other members test before acting.
 * The typed Get and Call run the raw calls and turn the Variant answer into a C++ type. Creation
 * failures are kept in lastError_, the result of dispatch calls separately in lastCall_.
 */
#include "HostedControls.h"

#include "ControlRegistry.h"

#include "varnik/com/module.h"

#include <wx/dcscreen.h>
#include <wx/window.h>

using namespace varnik::com;

namespace {

int displayPixelsPerInch() {
    // A display that reports no resolution counts as 96 pixels per inch, which also keeps the
    // conversions below from dividing by zero.
    const int ppi = wxScreenDC().GetPPI().x;
    return ppi > 0 ? ppi : 96;
}

// Pairs a C++ type with the VarType to convert to and the reader for it. The general template has
// no body, so an unlisted type fails to compile.
template <class T> struct Kind;
template <> struct Kind<int16_t> {
    static constexpr VarType type = VarType::I2;
    static int16_t of(const Variant& v) { return static_cast<int16_t>(v.asInt()); }
};
template <> struct Kind<int32_t> {
    static constexpr VarType type = VarType::I4;
    static int32_t of(const Variant& v) { return static_cast<int32_t>(v.asInt()); }
};
template <> struct Kind<uint32_t> {
    static constexpr VarType type = VarType::UI4;
    static uint32_t of(const Variant& v) { return static_cast<uint32_t>(v.asUInt()); }
};
template <> struct Kind<float> {
    static constexpr VarType type = VarType::R4;
    static float of(const Variant& v) { return v.asR4(); }
};
template <> struct Kind<double> {
    static constexpr VarType type = VarType::R8;
    static double of(const Variant& v) { return v.asR8(); }
};
template <> struct Kind<bool> {
    static constexpr VarType type = VarType::Bool;
    static bool of(const Variant& v) { return v.asBool() != 0; }
};
template <> struct Kind<std::u16string> {
    static constexpr VarType type = VarType::Text;
    static std::u16string of(const Variant& v) { return v.asText(); }
};
template <> struct Kind<void*> {
    static constexpr VarType type = VarType::Ptr;
    static void* of(const Variant& v) { return v.asPtr(); }
};

// The answer in the member's type; a colour read back as a signed integer
// keeps its bit pattern.
template <class T> T as(const Variant& answer) {
    const Variant v = answer.value();
    if (v.isEmpty()) return T{};
    // An I4 of -1 becomes 0xFFFFFFFF here, before changeType gets to see the sign.
    if constexpr (std::is_same_v<T, uint32_t>)
        if (v.type() == VarType::I4) return static_cast<uint32_t>(static_cast<int32_t>(v.asInt()));
    Variant converted;
    // A failed conversion looks like a zero or empty answer; LastCallResult still holds the result
    // of the dispatch call itself.
    if (failed(v.changeType(Kind<T>::type, converted))) return T{};
    return Kind<T>::of(converted);
}

} // namespace

double TwipsPerPixel() {
    return 1440.0 / displayPixelsPerInch();
}

int PixelsToTwips(int pixels) {
    // The product is taken in 64 bits because 1440 times more than 1,491,308 pixels overflows a
    // 32-bit int.
    return static_cast<int>(int64_t(pixels) * 1440 / displayPixelsPerInch());
}

int TwipsToPixels(int twips) {
    // Division drops the fraction: at 96 pixels per inch 100 twips give 6 pixels, and 6 pixels
    // give back 90 twips.
    return static_cast<int>(int64_t(twips) * displayPixelsPerInch() / 1440);
}

CHostedControlWrapper::CHostedControlWrapper() = default;

CHostedControlWrapper::~CHostedControlWrapper() = default;

HRESULT CHostedControlWrapper::Create(std::string_view clsid, wxWindow* parent, const CRect& rect, UINT id) {
    // The old control goes first, so a failed second Create also leaves the wrapper empty.
    host_.reset();
    lastError_.clear();
    parent_ = parent;
    id_ = id;
    if (!parent) {
        lastError_ = lorvane::controls::CreationError(clsid, E_POINTER);
        return E_POINTER;
    }
    // The answer is ignored because the HRESULT of the creation below decides, also for a class of
    // no row.
    lorvane::controls::EnsureRegistered(clsid);
    std::unique_ptr<varnik::ui::ControlHost> host;
    const Rect r{rect.left, rect.top, rect.right, rect.bottom};
    const HRESULT h = varnik::ui::ControlHost::create(clsid, parent, r, nullptr, host, handler_);
    if (failed(h) || !host) {
        const HRESULT why = failed(h) ? h : E_FAIL;
        lastError_ = lorvane::controls::CreationError(clsid, why);
        return why;
    }
    // host_ must be set before OnControlCreated runs, since the grid's override finds its window
    // through GetSafeHwnd.
    host_ = std::move(host);
    if (wxWindow* w = host_->window()) w->SetId(static_cast<int>(id));
    OnControlCreated();
    return S_OK;
}

HRESULT CHostedControlWrapper::Create(wxWindow* parent, const CRect& rect, UINT id) {
    return Create(ClassId(), parent, rect, id);
}

bool CHostedControlWrapper::IsCreated() const {
    return host_ != nullptr;
}

wxWindow* CHostedControlWrapper::GetSafeHwnd() const {
    return host_ ? host_->window() : nullptr;
}

UINT CHostedControlWrapper::GetDlgCtrlID() const {
    return host_ ? id_ : 0;
}

void CHostedControlWrapper::MoveWindow(const CRect& r) {
    if (wxWindow* w = GetSafeHwnd()) w->SetSize(r.left, r.top, r.Width(), r.Height());
}

void CHostedControlWrapper::ShowWindow(bool show) {
    if (wxWindow* w = GetSafeHwnd()) w->Show(show);
}

void CHostedControlWrapper::DestroyWindow() {
    // parent_, id_ and handler_ stay, so GetParent still answers the old window and a later Create
    // reuses the handler.
    host_.reset();
}

const std::u16string& CHostedControlWrapper::LastError() const {
    return lastError_;
}

varnik::ui::ControlHost* CHostedControlWrapper::Host() const {
    return host_.get();
}

void CHostedControlWrapper::SetEventHandler(varnik::ui::ControlHost::EventHandler h) {
    // The kept handler lets one set before Create reach the host as it is built.
    handler_ = std::move(h);
    if (host_) host_->setEventHandler(handler_);
}

Variant CHostedControlWrapper::GetProperty(DispId id, std::vector<Variant> args) {
    Variant v;
    lastCall_ = host_ ? host_->invoke(id, DISPATCH_PROPERTYGET, args, &v) : E_UNEXPECTED;
    return v;
}

HRESULT CHostedControlWrapper::SetProperty(DispId id, Variant value, std::vector<Variant> args) {
    if (!host_) return lastCall_ = E_UNEXPECTED;
    // The new value goes last, behind the indices: SetColWidth(3, 900) on the grid passes 3, 0,
    // 900.
    args.push_back(std::move(value));
    return lastCall_ = host_->invoke(id, DISPATCH_PROPERTYPUT, args, nullptr);
}

Variant CHostedControlWrapper::InvokeMethod(DispId id, std::vector<Variant> args) {
    Variant v;
    lastCall_ = host_ ? host_->invoke(id, DISPATCH_METHOD, args, &v) : E_UNEXPECTED;
    return v;
}

template <class T> T CHostedControlWrapper::Get(DispId id, std::vector<Variant> args) {
    return as<T>(GetProperty(id, std::move(args)));
}

template <class T> T CHostedControlWrapper::Call(DispId id, std::vector<Variant> args) {
    return as<T>(InvokeMethod(id, std::move(args)));
}

// The template bodies are visible only in this source file, so wrapper members defined elsewhere
// link against these instantiations. A further type needs a Kind above and a line here for Get,
// Call or both.
template int16_t CHostedControlWrapper::Get<int16_t>(DispId, std::vector<Variant>);
template int32_t CHostedControlWrapper::Get<int32_t>(DispId, std::vector<Variant>);
template uint32_t CHostedControlWrapper::Get<uint32_t>(DispId, std::vector<Variant>);
template float CHostedControlWrapper::Get<float>(DispId, std::vector<Variant>);
template double CHostedControlWrapper::Get<double>(DispId, std::vector<Variant>);
template bool CHostedControlWrapper::Get<bool>(DispId, std::vector<Variant>);
template std::u16string CHostedControlWrapper::Get<std::u16string>(DispId, std::vector<Variant>);
template void* CHostedControlWrapper::Get<void*>(DispId, std::vector<Variant>);
template int16_t CHostedControlWrapper::Call<int16_t>(DispId, std::vector<Variant>);
template int32_t CHostedControlWrapper::Call<int32_t>(DispId, std::vector<Variant>);
template uint32_t CHostedControlWrapper::Call<uint32_t>(DispId, std::vector<Variant>);
template float CHostedControlWrapper::Call<float>(DispId, std::vector<Variant>);
template double CHostedControlWrapper::Call<double>(DispId, std::vector<Variant>);
template bool CHostedControlWrapper::Call<bool>(DispId, std::vector<Variant>);
template std::u16string CHostedControlWrapper::Call<std::u16string>(DispId, std::vector<Variant>);
template void* CHostedControlWrapper::Call<void*>(DispId, std::vector<Variant>);
