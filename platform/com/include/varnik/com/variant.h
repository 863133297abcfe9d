// The automation value that dispatch calls, events and property exchange
// carry: integers of 8 to 64 bits, single and double floats, the 16-bit OLE
// boolean (0 or -1, passed raw), the OLE date (days since 1899-12-30 as a
// double), UTF-16 text where a null text differs from an empty one, an
// object, and `Ptr`, the one kind that carries an address. No address ever
// travels in a 32-bit integer: changing any other kind into `Ptr`, or `Ptr`
// into anything else, is a type mismatch.
//
// By-reference variants point at the caller's storage of the base kind; the
// dispatcher reads through them and writes results back.
#pragma once

#include "varnik/com/result.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace varnik::com {

struct IUnknown;

enum class VarType : uint8_t {
    Empty,
    Null,
    I1,
    UI1,
    I2,
    UI2,
    I4,
    UI4,
    I8,
    UI8,
    R4,
    R8,
    Bool,
    Date,
    Text,
    Object,
    Ptr,
};

const char* varTypeName(VarType t);

using VARIANT_BOOL = int16_t;
inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

class Variant {
public:
    Variant() = default;
    Variant(int8_t v) : type_(VarType::I1) { u_.i = v; }
    Variant(uint8_t v) : type_(VarType::UI1) { u_.u = v; }
    Variant(int16_t v) : type_(VarType::I2) { u_.i = v; }
    Variant(uint16_t v) : type_(VarType::UI2) { u_.i = v; }
    Variant(int32_t v) : type_(VarType::I4) { u_.i = v; }
    Variant(uint32_t v) : type_(VarType::UI4) { u_.u = v; }
    Variant(int64_t v) : type_(VarType::I8) { u_.i = v; }
    Variant(uint64_t v) : type_(VarType::UI8) { u_.u = v; }
    Variant(float v) : type_(VarType::R4) { u_.r4 = v; }
    Variant(double v) : type_(VarType::R8) { u_.r8 = v; }
    Variant(std::u16string v) : type_(VarType::Text), text_(std::move(v)) {}
    Variant(const char16_t* v) : type_(VarType::Text), textNull_(v == nullptr) {
        if (v) text_ = v;
    }
    Variant(const void* p) : type_(VarType::Ptr) { u_.ptr = const_cast<void*>(p); }
    Variant(bool) = delete;        // say which: fromBool() or an integer
    Variant(const char*) = delete; // narrow text is never an address: use text()

    static Variant fromBool(bool b) {
        Variant v;
        v.type_ = VarType::Bool;
        v.u_.i = b ? VARIANT_TRUE : VARIANT_FALSE;
        return v;
    }
    static Variant rawBool(VARIANT_BOOL b) {
        Variant v;
        v.type_ = VarType::Bool;
        v.u_.i = b;
        return v;
    }
    static Variant date(double oleDate) {
        Variant v;
        v.type_ = VarType::Date;
        v.u_.r8 = oleDate;
        return v;
    }
    static Variant nullText() {
        Variant v;
        v.type_ = VarType::Text;
        v.textNull_ = true;
        return v;
    }
    static Variant null() {
        Variant v;
        v.type_ = VarType::Null;
        return v;
    }
    static Variant text(std::string_view utf8);
    static Variant object(IUnknown* o) {
        Variant v;
        v.type_ = VarType::Object;
        v.u_.ptr = o;
        return v;
    }
    // A by-reference variant of kind `t` over storage the caller keeps alive.
    static Variant byRef(VarType t, void* storage) {
        Variant v;
        v.type_ = t;
        v.ref_ = storage;
        return v;
    }

    VarType type() const { return type_; }
    bool isByRef() const { return ref_ != nullptr; }
    bool isEmpty() const { return type_ == VarType::Empty; }
    bool isTextNull() const { return type_ == VarType::Text && textNull_; }

    // The value this variant stands for: a by-reference variant is read through.
    Variant value() const;
    // Stores `v` (already of this variant's kind) through the reference.
    HRESULT assignThroughRef(const Variant& v);

    // Accessors of the stored value; they assume the kind matches.
    int64_t asInt() const { return u_.i; }
    uint64_t asUInt() const { return u_.u; }
    float asR4() const { return u_.r4; }
    double asR8() const { return u_.r8; }
    VARIANT_BOOL asBool() const { return static_cast<VARIANT_BOOL>(u_.i); }
    void* asPtr() const { return u_.ptr; }
    IUnknown* asObject() const { return static_cast<IUnknown*>(u_.ptr); }
    const std::u16string& asText() const { return text_; }
    std::string asUtf8() const;

    // OLE's change-type rules: integers are range-checked (DISP_E_OVERFLOW),
    // floats round half to even into integers, booleans pass raw (-1 stays -1
    // in a 32-bit integer), text parses without the locale (a failure is
    // DISP_E_TYPEMISMATCH), and only `Ptr` (or Empty, as a null address)
    // becomes `Ptr`.
    HRESULT changeType(VarType to, Variant& out) const;

    // Readable form for tools and event lines: numbers as written by
    // to_chars, text as it is, booleans as -1/0, pointers in hex.
    std::string toDisplay() const;

    bool operator==(const Variant& o) const;

private:
    VarType type_ = VarType::Empty;
    bool textNull_ = false;
    union {
        int64_t i;
        uint64_t u;
        float r4;
        double r8;
        void* ptr;
    } u_{0};
    std::u16string text_;
    void* ref_ = nullptr;
};

// Mapping of C++ member types to variant kinds, used by dispatch tables and
// property exchange.
template <class T> struct VarTypeOf;
template <> struct VarTypeOf<int8_t> { static constexpr VarType value = VarType::I1; };
template <> struct VarTypeOf<uint8_t> { static constexpr VarType value = VarType::UI1; };
template <> struct VarTypeOf<int16_t> { static constexpr VarType value = VarType::I2; };
template <> struct VarTypeOf<uint16_t> { static constexpr VarType value = VarType::UI2; };
template <> struct VarTypeOf<int32_t> { static constexpr VarType value = VarType::I4; };
template <> struct VarTypeOf<uint32_t> { static constexpr VarType value = VarType::UI4; };
template <> struct VarTypeOf<int64_t> { static constexpr VarType value = VarType::I8; };
template <> struct VarTypeOf<uint64_t> { static constexpr VarType value = VarType::UI8; };
template <> struct VarTypeOf<float> { static constexpr VarType value = VarType::R4; };
template <> struct VarTypeOf<double> { static constexpr VarType value = VarType::R8; };
template <> struct VarTypeOf<std::u16string> { static constexpr VarType value = VarType::Text; };
template <> struct VarTypeOf<void*> { static constexpr VarType value = VarType::Ptr; };

// Converts `v` to T; DISP_E_TYPEMISMATCH or DISP_E_OVERFLOW leave `out` alone.
template <class T> HRESULT fromVariant(const Variant& v, T& out) {
    Variant c;
    HRESULT h = v.changeType(VarTypeOf<T>::value, c);
    if (failed(h)) return h;
    if constexpr (std::is_same_v<T, std::u16string>)
        out = c.asText();
    else if constexpr (std::is_same_v<T, float>)
        out = c.asR4();
    else if constexpr (std::is_same_v<T, double>)
        out = c.asR8();
    else if constexpr (std::is_same_v<T, void*>)
        out = c.asPtr();
    else if constexpr (std::is_signed_v<T>)
        out = static_cast<T>(c.asInt());
    else
        out = static_cast<T>(c.asUInt());
    return S_OK;
}

template <class T> Variant toVariant(const T& v) {
    if constexpr (std::is_same_v<T, void*>)
        return Variant(static_cast<const void*>(v));
    else
        return Variant(v);
}

} // namespace varnik::com
