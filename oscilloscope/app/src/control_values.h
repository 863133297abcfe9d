// The conversions between the window's values and the Variants its hosted
// controls take and answer, in one place for every file of the window.
#pragma once

#include <string>

#include "shown_text.h"
#include "varnik/com/variant.h"
#include "varnik/os/text.h"

namespace quillmar {

inline std::u16string u16(const std::string& s) {
    return varnik::os::utf8ToUtf16(s);
}
// A Russian source text as the user's language shows it.
inline varnik::com::Variant text(const std::string& s) {
    return varnik::com::Variant(u16(ShownText(s)));
}
inline varnik::com::Variant num(int v) {
    return varnik::com::Variant(int32_t(v));
}
// A control's numeric answer in the kind the caller needs (0 when it has none).
inline double dbl(const varnik::com::Variant& v) {
    varnik::com::Variant o;
    return v.changeType(varnik::com::VarType::R8, o) == 0 ? o.asR8() : 0.0;
}
inline int integer(const varnik::com::Variant& v) {
    varnik::com::Variant o;
    return v.changeType(varnik::com::VarType::I4, o) == 0 ? int(o.asInt()) : 0;
}
// A text answer (empty when the control gave none).
inline std::string utf8(const varnik::com::Variant& v) {
    return v.type() == varnik::com::VarType::Text ? varnik::os::utf16ToUtf8(v.asText()) : std::string();
}

} // namespace quillmar
