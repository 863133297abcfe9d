/*
 * Converts, copies, compares and prints variants that hold a value themselves or refer to a
 * variable elsewhere. The conversion, display and comparison methods first turn a reference into a
 * held value, so the code after that step sees plain values. A conversion walks an ordered table
 * of rules and runs the first that matches; integer results are range-checked where needed and
 * then built in one shared helper. Writing through a reference goes the other way: the source is
 * converted to the referenced kind first and stored only if that succeeds. A conversion that fails
 * returns an error code and leaves the output variant as it was.
 */
#include "varnik/com/variant.h"

#include "varnik/os/text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace varnik::com {

// The kind's number is the index into the table, so the names must stand in the order of the
// VarType enumerators. There is no bounds check: a new kind needs a name here too.
const char* varTypeName(VarType t) {
    static const char* const names[] = {"empty", "null", "i1", "ui1",  "i2",   "ui2",  "i4",     "ui4", "i8",
                                        "ui8",   "r4",   "r8", "bool", "date", "text", "object", "ptr"};
    return names[static_cast<int>(t)];
}

// Text is kept as UTF-16 inside a variant; UTF-8 is converted on the way in here and on the way
// out in asUtf8.
Variant Variant::text(std::string_view utf8) {
    return Variant(os::utf8ToUtf16(utf8));
}

// Reads the variant's own text and does not follow a reference, which is why toDisplay resolves
// the reference before it calls this.
std::string Variant::asUtf8() const {
    return os::utf16ToUtf8(text_);
}

namespace {

bool isSignedInt(VarType t) {
    return t == VarType::I1 || t == VarType::I2 || t == VarType::I4 || t == VarType::I8;
}
bool isUnsignedInt(VarType t) {
    return t == VarType::UI1 || t == VarType::UI2 || t == VarType::UI4 || t == VarType::UI8;
}
// A date counts as a float because it is held as a double. R4 counts too but is read through asR4,
// so callers that fetch the number must tell it apart from the other two.
bool isFloat(VarType t) {
    return t == VarType::R4 || t == VarType::R8 || t == VarType::Date;
}

// Range of each integer kind, as signed bounds where they fit.
bool fitsSigned(VarType t, int64_t v) {
    switch (t) {
    case VarType::I1:
        return v >= INT8_MIN && v <= INT8_MAX;
    case VarType::I2:
        return v >= INT16_MIN && v <= INT16_MAX;
    case VarType::I4:
        return v >= INT32_MIN && v <= INT32_MAX;
    case VarType::I8:
        return true;
    case VarType::UI1:
        return v >= 0 && v <= UINT8_MAX;
    case VarType::UI2:
        return v >= 0 && v <= UINT16_MAX;
    case VarType::UI4:
        return v >= 0 && v <= UINT32_MAX;
    case VarType::UI8:
        return v >= 0;
    default:
        return false;
    }
}
// Values up to INT64_MAX share the signed range check. Above that UI8 alone has room, so 2^63 fits
// UI8 and is refused for I8.
bool fitsUnsigned(VarType t, uint64_t v) {
    if (v <= static_cast<uint64_t>(INT64_MAX)) return fitsSigned(t, static_cast<int64_t>(v));
    return t == VarType::UI8;
}

// Bytes that a referenced variable of this kind occupies, used to limit how much assignThroughRef
// writes. A boolean takes two bytes, not one; the default covers the 8-byte kinds.
std::size_t storageSize(VarType t) {
    switch (t) {
    case VarType::I1:
    case VarType::UI1:
        return 1;
    case VarType::I2:
    case VarType::UI2:
    case VarType::Bool:
        return 2;
    case VarType::I4:
    case VarType::UI4:
    case VarType::R4:
        return 4;
    default:
        return 8;
    }
}

// Builds the integer variant of the kind asked for and cuts the value to its width without a
// check. Callers test the range first, except boolAsInt, which wants the cut. UI8 travels through
// int64_t as its bit pattern and is restored by the cast in the default case.
Variant makeInt(VarType t, int64_t v) {
    switch (t) {
    case VarType::I1:
        return Variant(static_cast<int8_t>(v));
    case VarType::UI1:
        return Variant(static_cast<uint8_t>(v));
    case VarType::I2:
        return Variant(static_cast<int16_t>(v));
    case VarType::UI2:
        return Variant(static_cast<uint16_t>(v));
    case VarType::I4:
        return Variant(static_cast<int32_t>(v));
    case VarType::UI4:
        return Variant(static_cast<uint32_t>(v));
    case VarType::I8:
        return Variant(v);
    default:
        return Variant(static_cast<uint64_t>(v));
    }
}

// Without a precision, to_chars writes the shortest text that reads back as the same double, so
// 0.1 gives "0.1" and 2.0 gives "2". That form fits well within the buffer.
std::string numberText(double d) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, r.ptr);
}

// Parses a whole text as a number; blanks around it are allowed.
bool parseNumber(std::string_view s, double& out, bool& integral, int64_t& asInt, bool& neg,
                 uint64_t& asUInt) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    if (s.empty()) return false;
    // from_chars does not accept a leading plus, so it is taken off first.
    std::string_view body = s;
    if (body.front() == '+') body.remove_prefix(1);
    neg = !body.empty() && body.front() == '-';
    // The integer reading is tried first because a double cannot hold all 64-bit integers exactly.
    // The minus sign is skipped since an unsigned parse refuses it, and is put back below. Text
    // such as "1.5" stops at the point, and 30 digits run out of range; both go on to the floating
    // parse.
    auto ir = std::from_chars(body.data() + (neg ? 1 : 0), body.data() + body.size(), asUInt);
    if (ir.ec == std::errc() && ir.ptr == body.data() + body.size()) {
        integral = true;
        out = neg ? -static_cast<double>(asUInt) : static_cast<double>(asUInt);
        asInt = neg ? -static_cast<int64_t>(asUInt) : static_cast<int64_t>(asUInt);
        // A negative number with a magnitude above 2^63 has no int64_t form, so the caller is told
        // to use the double instead.
        if (neg && asUInt > static_cast<uint64_t>(INT64_MAX) + 1) integral = false;
        return true;
    }
    integral = false;
    auto fr = std::from_chars(body.data(), body.data() + body.size(), out);
    // The parse must reach the end of the text, so "12abc" is refused rather than read as 12.
    return fr.ec == std::errc() && fr.ptr == body.data() + body.size();
}

HRESULT floatToInt(VarType to, double d, Variant& out) {
    // NaN and the infinities have no integer, and casting them would be undefined behaviour, so
    // they count as overflow.
    if (!std::isfinite(d)) return DISP_E_OVERFLOW;
    double r = std::nearbyint(d); // the default rounding mode is half to even, as OLE rounds
    // A distance of exactly one half is a tie, settled by halving, rounding and doubling, which
    // gives an even number: 2.5 becomes 1.25, then 1, then 2, while 3.5 becomes 1.75, then 2, then
    // 4.
    if (std::fabs(r - d) == 0.5) r = 2.0 * std::nearbyint(d / 2.0);
    if (r < -9.3e18 || r > 1.85e19) return DISP_E_OVERFLOW;
    // Large values go through uint64_t, since a cast to int64_t could not hold those above
    // INT64_MAX that UI8 still takes. The switch comes a little below that limit, and fitsUnsigned
    // still lets I8 accept what lies in between.
    if (r >= 0 && r >= 9.2e18) {
        auto u = static_cast<uint64_t>(r);
        if (!fitsUnsigned(to, u)) return DISP_E_OVERFLOW;
        out = makeInt(to, static_cast<int64_t>(u));
        return S_OK;
    }
    auto i = static_cast<int64_t>(r);
    if (!fitsSigned(to, i)) return DISP_E_OVERFLOW;
    out = makeInt(to, i);
    return S_OK;
}

} // namespace

// Gives a variant that holds its value: a copy of itself, or the current content of the variable
// it refers to. The result is no longer a reference, so callers can recurse on it once without
// looping. A referenced kind with no case here yields an empty variant.
Variant Variant::value() const {
    if (!ref_) return *this;
    Variant v;
    switch (type_) {
    case VarType::I1: {
        // ref_ is an untyped address, so the bytes are copied into a local of the right type; this
        // asks no alignment of the referenced variable. The other fixed-size numbers are read the
        // same way.
        int8_t x;
        std::memcpy(&x, ref_, 1);
        return Variant(x);
    }
    case VarType::UI1: {
        uint8_t x;
        std::memcpy(&x, ref_, 1);
        return Variant(x);
    }
    case VarType::I2: {
        int16_t x;
        std::memcpy(&x, ref_, 2);
        return Variant(x);
    }
    case VarType::UI2: {
        uint16_t x;
        std::memcpy(&x, ref_, 2);
        return Variant(x);
    }
    case VarType::I4: {
        int32_t x;
        std::memcpy(&x, ref_, 4);
        return Variant(x);
    }
    case VarType::UI4: {
        uint32_t x;
        std::memcpy(&x, ref_, 4);
        return Variant(x);
    }
    case VarType::I8: {
        int64_t x;
        std::memcpy(&x, ref_, 8);
        return Variant(x);
    }
    case VarType::UI8: {
        uint64_t x;
        std::memcpy(&x, ref_, 8);
        return Variant(x);
    }
    case VarType::R4: {
        float x;
        std::memcpy(&x, ref_, 4);
        return Variant(x);
    }
    case VarType::R8: {
        double x;
        std::memcpy(&x, ref_, 8);
        return Variant(x);
    }
    case VarType::Date: {
        double x;
        std::memcpy(&x, ref_, 8);
        return date(x);
    }
    case VarType::Bool: {
        int16_t x;
        std::memcpy(&x, ref_, 2);
        // The 16 bits are kept as they are, not reduced to true or false, so a later change to an
        // integer still sees the original number.
        return rawBool(x);
    }
    case VarType::Text:
        return Variant(*static_cast<std::u16string*>(ref_));
    case VarType::Ptr:
        return Variant(*static_cast<void**>(ref_));
    case VarType::Object:
        return object(*static_cast<IUnknown**>(ref_));
    default:
        return v;
    }
}

// Stores a value in the referenced variable, converted to the kind of that variable. The variant
// itself keeps pointing at the same place.
HRESULT Variant::assignThroughRef(const Variant& v) {
    if (!ref_) return E_POINTER;
    Variant c;
    HRESULT h = v.value().changeType(type_, c);
    // Leaving before the switch keeps the target untouched when the conversion fails.
    if (failed(h)) return h;
    switch (type_) {
    case VarType::Text:
        *static_cast<std::u16string*>(ref_) = c.text_;
        return S_OK;
    case VarType::Ptr:
    case VarType::Object:
        *static_cast<void**>(ref_) = c.u_.ptr;
        return S_OK;
    case VarType::R4:
        std::memcpy(ref_, &c.u_.r4, 4);
        return S_OK;
    case VarType::R8:
    case VarType::Date:
        std::memcpy(ref_, &c.u_.r8, 8);
        return S_OK;
    default: {
        // Little-endian: the low bytes of the 64-bit slot are the value.
        std::memcpy(ref_, &c.u_.i, storageSize(type_));
        return S_OK;
    }
    }
}

namespace {

// The conversions of changeType, each over a variant that holds its value.

HRESULT mismatch(const Variant&, VarType, Variant&) {
    return DISP_E_TYPEMISMATCH;
}

HRESULT sameKind(const Variant& v, VarType, Variant& out) {
    out = v;
    return S_OK;
}

// An empty variant is the one other kind that may become an address; it turns into the null
// address.
HRESULT nullAddress(const Variant&, VarType, Variant& out) {
    out = Variant(static_cast<const void*>(nullptr));
    return S_OK;
}

HRESULT asEmpty(const Variant&, VarType, Variant& out) {
    out = Variant();
    return S_OK;
}

HRESULT asNull(const Variant&, VarType, Variant& out) {
    out = Variant::null();
    return S_OK;
}

// Empty becomes the zero of the kind asked for.
HRESULT emptyAs(const Variant&, VarType to, Variant& out) {
    constexpr struct {
        VarType kind;
        Variant (*zero)();
    } kZeros[] = {
        {VarType::Text, [] { return Variant(std::u16string()); }},
        {VarType::Bool, [] { return Variant::rawBool(0); }},
        {VarType::R4, [] { return Variant(0.0f); }},
        {VarType::R8, [] { return Variant(0.0); }},
        {VarType::Date, [] { return Variant::date(0.0); }},
    };
    // Kinds not listed fall through to makeInt. Address, object, empty and null targets are caught
    // by earlier rows of kConversions, so what remains there is an integer kind.
    for (const auto& z : kZeros)
        if (z.kind == to) {
            out = z.zero();
            return S_OK;
        }
    out = makeInt(to, 0);
    return S_OK;
}

HRESULT numberAsText(const Variant& v, VarType, Variant& out) {
    const VarType from = v.type();
    std::string s;
    if (isSignedInt(from))
        s = std::to_string(v.asInt());
    else if (isUnsignedInt(from))
        s = std::to_string(v.asUInt());
    else if (from == VarType::Bool)
        s = v.asInt() ? "True" : "False";
    else if (from == VarType::R4) {
        // A float is printed at its own precision. Widened to double first, 0.1f would come out as
        // "0.10000000149011612" instead of "0.1".
        char b[32];
        auto r = std::to_chars(b, b + 32, v.asR4());
        s.assign(b, r.ptr);
    } else
        s = numberText(v.asR8());
    out = Variant(os::utf8ToUtf16(s));
    return S_OK;
}

// "true" and "false" (any case) as booleans; else the number the text spells,
// changed on to the kind asked for.
HRESULT textAs(const Variant& v, VarType to, Variant& out) {
    std::string s = os::utf16ToUtf8(v.asText());
    // The words count only when a boolean is asked for; "true" changed to I4 goes on to the number
    // parse and is a type mismatch.
    if (to == VarType::Bool) {
        if (os::equalsNoCase(s, "true")) {
            out = Variant::rawBool(VARIANT_TRUE);
            return S_OK;
        }
        if (os::equalsNoCase(s, "false")) {
            out = Variant::rawBool(VARIANT_FALSE);
            return S_OK;
        }
    }
    double d = 0;
    bool integral = false, neg = false;
    int64_t i = 0;
    uint64_t u = 0;
    if (!parseNumber(s, d, integral, i, neg, u)) return DISP_E_TYPEMISMATCH;
    // The number takes the widest fitting kind and goes through the table again, so text obeys the
    // same range and rounding rules as numbers. "300" to UI1 becomes UI8 300 and overflows; "2.5"
    // to I4 becomes R8 2.5 and rounds to 2. The recursion ends because parsed is not text.
    Variant parsed = integral ? (neg ? Variant(i) : Variant(u)) : Variant(d);
    return parsed.changeType(to, out);
}

HRESULT numberAsBool(const Variant& v, VarType, Variant& out) {
    const VarType from = v.type();
    bool nz = isFloat(from) ? (from == VarType::R4 ? v.asR4() != 0 : v.asR8() != 0) : v.asInt() != 0;
    out = Variant::rawBool(nz ? VARIANT_TRUE : VARIANT_FALSE);
    return S_OK;
}

// A boolean takes the signed path and gives its raw number, so VARIANT_TRUE becomes -1.0.
HRESULT numberAsFloat(const Variant& v, VarType to, Variant& out) {
    const VarType from = v.type();
    double d = from == VarType::R4 ? v.asR4()
                                   : (isFloat(from) ? v.asR8()
                                                    : (isUnsignedInt(from) ? static_cast<double>(v.asUInt())
                                                                           : static_cast<double>(v.asInt())));
    if (to == VarType::R4) {
        // Only finite values can overflow a float here; infinities and NaN pass through as they
        // are.
        if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max()) return DISP_E_OVERFLOW;
        out = Variant(static_cast<float>(d));
    } else if (to == VarType::Date)
        out = Variant::date(d);
    else
        out = Variant(d);
    return S_OK;
}

// The raw 16-bit value, sign-extended and cut to the target, as OLE does.
HRESULT boolAsInt(const Variant& v, VarType to, Variant& out) {
    // No range check: a raw -1 becomes 255 as UI1 and 0xFFFFFFFF as UI4, where a signed integer of
    // -1 would be refused.
    out = makeInt(to, static_cast<int16_t>(v.asInt()));
    return S_OK;
}

HRESULT floatAsInt(const Variant& v, VarType to, Variant& out) {
    return floatToInt(to, v.type() == VarType::R4 ? v.asR4() : v.asR8(), out);
}

HRESULT signedAsInt(const Variant& v, VarType to, Variant& out) {
    if (!fitsSigned(to, v.asInt())) return DISP_E_OVERFLOW;
    out = makeInt(to, v.asInt());
    return S_OK;
}

HRESULT unsignedAsInt(const Variant& v, VarType to, Variant& out) {
    if (!fitsUnsigned(to, v.asUInt())) return DISP_E_OVERFLOW;
    out = makeInt(to, static_cast<int64_t>(v.asUInt()));
    return S_OK;
}

// OLE's change-type rules as rows over (from, to), tried in order: the first
// row whose test holds converts. Addresses and objects change into nothing
// else; text parses; numbers and booleans convert among themselves.
struct Conversion {
    bool (*applies)(VarType from, VarType to);
    HRESULT (*convert)(const Variant& v, VarType to, Variant& out);
};

// The order of rows matters. Equal kinds come first, so an address or object can be copied before
// the rows that refuse them. Empty to address precedes the refusal of other sources. The null row
// precedes the text and number rows, so null to text is a mismatch. Text as target precedes text
// as source, and the last rows rely on all non-numeric kinds being gone.
constexpr Conversion kConversions[] = {
    {[](VarType from, VarType to) { return from == to; }, sameKind},
    {[](VarType from, VarType to) { return to == VarType::Ptr && from == VarType::Empty; }, nullAddress},
    {[](VarType, VarType to) { return to == VarType::Ptr; }, mismatch},
    {[](VarType from, VarType to) {
         return from == VarType::Ptr || from == VarType::Object || to == VarType::Object;
     },
     mismatch},
    {[](VarType, VarType to) { return to == VarType::Empty; }, asEmpty},
    {[](VarType, VarType to) { return to == VarType::Null; }, asNull},
    {[](VarType from, VarType) { return from == VarType::Null; }, mismatch},
    {[](VarType from, VarType) { return from == VarType::Empty; }, emptyAs},
    {[](VarType, VarType to) { return to == VarType::Text; }, numberAsText},
    {[](VarType from, VarType) { return from == VarType::Text; }, textAs},
    // Numbers and booleans among themselves.
    {[](VarType, VarType to) { return to == VarType::Bool; }, numberAsBool},
    {[](VarType, VarType to) { return isFloat(to); }, numberAsFloat},
    // The rest become integer kinds.
    {[](VarType from, VarType) { return from == VarType::Bool; }, boolAsInt},
    {[](VarType from, VarType) { return isFloat(from); }, floatAsInt},
    {[](VarType from, VarType) { return isSignedInt(from); }, signedAsInt},
    {[](VarType, VarType) { return true; }, unsignedAsInt},
};

} // namespace

HRESULT Variant::changeType(VarType to, Variant& out) const {
    // The rows look at the kind and the value together, so the reference is resolved before the
    // table is searched.
    if (ref_) return value().changeType(to, out);
    for (const Conversion& c : kConversions)
        if (c.applies(type_, to)) return c.convert(*this, to, out);
    return DISP_E_TYPEMISMATCH; // not reached: the last row takes every pair
}

std::string Variant::toDisplay() const {
    if (ref_) return value().toDisplay();
    switch (type_) {
    case VarType::Empty:
        return "";
    case VarType::Null:
        return "null";
    case VarType::Ptr:
    case VarType::Object: {
        char b[32];
        std::snprintf(b, sizeof b, "0x%llx",
                      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(u_.ptr)));
        return b;
    }
    // Shows the raw number, such as -1, whereas changeType to text gives "True" or "False".
    case VarType::Bool:
        return std::to_string(u_.i);
    case VarType::Text:
        return asUtf8();
    default: {
        Variant t;
        // The result code can be ignored, since the kinds left here are numbers and numberAsText
        // does not fail.
        changeType(VarType::Text, t);
        return t.asUtf8();
    }
    }
}

// Compares what the variants hold, following references on both sides. Nothing is converted: an I4
// of 1 and a UI4 of 1 are unequal.
bool Variant::operator==(const Variant& o) const {
    Variant a = value(), b = o.value();
    if (a.type_ != b.type_) return false;
    switch (a.type_) {
    case VarType::Empty:
    case VarType::Null:
        return true;
    case VarType::Text:
        // A null text and an empty one are kept apart even though both have no characters.
        return a.textNull_ == b.textNull_ && a.text_ == b.text_;
    case VarType::R4:
        return a.u_.r4 == b.u_.r4;
    case VarType::R8:
    case VarType::Date:
        return a.u_.r8 == b.u_.r8;
    default:
        return a.u_.i == b.u_.i;
    }
}

} // namespace varnik::com
