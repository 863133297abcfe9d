// Result codes of the component layer. Calls answer a signed 32-bit code as
// COM did, with the same values, so hosts written against those values keep
// working and tools can print them in hex.
#pragma once

#include <cstdint>

namespace varnik::com {

using HRESULT = int32_t;
using DispId = int32_t;

constexpr HRESULT hr(uint32_t v) {
    return static_cast<HRESULT>(v);
}

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = hr(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = hr(0x80004002);
inline constexpr HRESULT E_POINTER = hr(0x80004003);
inline constexpr HRESULT E_FAIL = hr(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = hr(0x8000FFFF);
inline constexpr HRESULT E_OUTOFMEMORY = hr(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = hr(0x80070057);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = hr(0x80020003);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = hr(0x80020005);
inline constexpr HRESULT DISP_E_EXCEPTION = hr(0x80020009);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = hr(0x80020006);
inline constexpr HRESULT DISP_E_OVERFLOW = hr(0x8002000A);
inline constexpr HRESULT DISP_E_BADINDEX = hr(0x8002000B);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = hr(0x8002000E);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = hr(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = hr(0x80040111);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = hr(0x80040154);
inline constexpr HRESULT SELFREG_E_TYPELIB = hr(0x80040200);
inline constexpr HRESULT SELFREG_E_CLASS = hr(0x80040201);
inline constexpr HRESULT TYPE_E_LIBNOTREGISTERED = hr(0x8002801D);
inline constexpr HRESULT CO_E_ERRORINDLL = hr(0x800401F9);

constexpr bool succeeded(HRESULT h) {
    return h >= 0;
}
constexpr bool failed(HRESULT h) {
    return h < 0;
}

// Stock dispatch identifiers.
inline constexpr DispId DISPID_UNKNOWN = -1;
inline constexpr DispId DISPID_VALUE = 0;
inline constexpr DispId DISPID_CAPTION = -518;
inline constexpr DispId DISPID_TEXT = -517;
inline constexpr DispId DISPID_ENABLED = -514;
inline constexpr DispId DISPID_ABOUTBOX = -552;
inline constexpr DispId DISPID_REFRESH = -550;
inline constexpr DispId DISPID_CLICK = -600;
inline constexpr DispId DISPID_DBLCLICK = -601;
inline constexpr DispId DISPID_KEYDOWN = -602;
inline constexpr DispId DISPID_KEYPRESS = -603;
inline constexpr DispId DISPID_KEYUP = -604;
inline constexpr DispId DISPID_MOUSEDOWN = -605;
inline constexpr DispId DISPID_MOUSEMOVE = -606;
inline constexpr DispId DISPID_MOUSEUP = -607;

// Ambient properties a client site answers.
inline constexpr DispId DISPID_AMBIENT_BACKCOLOR = -701;
inline constexpr DispId DISPID_AMBIENT_DISPLAYNAME = -702;
inline constexpr DispId DISPID_AMBIENT_FORECOLOR = -704;
inline constexpr DispId DISPID_AMBIENT_LOCALEID = -705;
inline constexpr DispId DISPID_AMBIENT_USERMODE = -709;
inline constexpr DispId DISPID_AMBIENT_UIDEAD = -710;

// Invoke kinds; a method may also be called with the get flag, as OLE allows.
inline constexpr uint16_t DISPATCH_METHOD = 1;
inline constexpr uint16_t DISPATCH_PROPERTYGET = 2;
inline constexpr uint16_t DISPATCH_PROPERTYPUT = 4;

// Miscellaneous status bits a control reports.
inline constexpr uint32_t OLEMISC_RECOMPOSEONRESIZE = 0x1;
inline constexpr uint32_t OLEMISC_CANTLINKINSIDE = 0x10;
inline constexpr uint32_t OLEMISC_INSIDEOUT = 0x80;
inline constexpr uint32_t OLEMISC_ACTIVATEWHENVISIBLE = 0x100;
inline constexpr uint32_t OLEMISC_SETCLIENTSITEFIRST = 0x20000;
inline constexpr uint32_t OLEMISC_IGNOREACTIVATEWHENVISIBLE = 0x80000;

} // namespace varnik::com
