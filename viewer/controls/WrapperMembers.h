// Definitions of the wrappers' typed properties: a getter and a setter per
// row, by dispatch number, in the member's own type.
#pragma once

#include "HostedControls.h"

namespace lorvane::controls {

// The overload is picked by the property's declared type, so a uint32_t or a float is not turned
// into another number type before it reaches the control.
inline varnik::com::Variant value(int32_t v) {
    return varnik::com::Variant(v);
}
inline varnik::com::Variant value(uint32_t v) {
    return varnik::com::Variant(v);
}
inline varnik::com::Variant value(float v) {
    return varnik::com::Variant(v);
}
inline varnik::com::Variant value(double v) {
    return varnik::com::Variant(v);
}
// Booleans go through fromBool, so that a property such as ShowGrid is sent a boolean and not a
// number.
inline varnik::com::Variant value(bool v) {
    return varnik::com::Variant::fromBool(v);
}
inline varnik::com::Variant value(std::u16string v) {
    return varnik::com::Variant(std::move(v));
}

} // namespace lorvane::controls

// The row (CBelvarctrl1, int32_t, Size, 7) becomes GetSize(), which returns Get<int32_t>(7), and
// SetSize(int32_t), which sends to 7. The full path to value() lets rows stand outside the
// namespace.
#define LORVANE_PROPERTY(Class, Type, Name, Id)                                                              \
    Type Class::Get##Name() {                                                                                \
        return Get<Type>(Id);                                                                                \
    }                                                                                                        \
    void Class::Set##Name(Type v) {                                                                          \
        SetProperty(Id, ::lorvane::controls::value(std::move(v)));                                           \
    }
