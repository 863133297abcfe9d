// Number texts and the typed attribute helpers of the settings XML.
#include "graphsettings/XmlValues.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "varnik/os/text.h"

namespace {

constexpr std::size_t kFieldTextLimit = 199;

// The range from tab to carriage return also covers line feed, vertical tab and form feed.
bool isBlank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isHexDigit(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// precision counts significant digits. NaN and infinity are spelled out first, so their text does
// not depend on the library.
std::string formatFloating(double value, int precision, bool narrow) {
    if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buffer[64];
    // The general form drops trailing zeros, so 1.0 is written as 1, while 0.1 at 17 digits
    // becomes 0.10000000000000001. The longest result stays well inside the buffer.
    const auto r =
        narrow ? std::to_chars(buffer, buffer + sizeof buffer, static_cast<float>(value),
                               std::chars_format::general, precision)
               : std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, precision);
    return std::string(buffer, r.ptr);
}

// Whether a number that from_chars found out of range lies above the range
// (an infinity) rather than below it (zero): its decimal (or, for hexadecimal,
// binary) magnitude is positive.
bool aboveRange(std::string_view number, bool hex) {
    const char expLetter = hex ? 'p' : 'e';
    std::size_t i = 0;
    long long magnitude = 0;
    bool seenDigit = false;
    long long intDigits = 0, leadingFractionZeros = 0;
    bool inFraction = false;
    const auto digit = hex ? isHexDigit : isDigit;
    for (; i < number.size(); ++i) {
        const char c = number[i];
        if (c == '.') {
            inFraction = true;
            continue;
        }
        if (!digit(c)) break;
        // Leading zeros do not count as digits of the number, but those after the point move its
        // magnitude down.
        if (!seenDigit && c == '0') {
            if (inFraction) ++leadingFractionZeros;
            continue;
        }
        seenDigit = true;
        if (!inFraction) ++intDigits;
    }
    // The power of the first significant digit: 1234 gives 3 and 0.001 gives -3. An exponent is
    // added below, so 123e400 reaches 402 and lies above the range.
    magnitude = intDigits > 0 ? intDigits - 1 : -leadingFractionZeros - 1;
    // A hexadecimal digit is worth four binary places, and the exponent after p counts powers of
    // two.
    if (hex) magnitude *= 4;
    if (i < number.size() && (number[i] | 0x20) == expLetter) {
        ++i;
        bool negative = false;
        if (i < number.size() && (number[i] == '+' || number[i] == '-')) negative = number[i++] == '-';
        long long e = 0;
        // The value stops growing past a billion so it cannot overflow, yet the remaining digits
        // are still stepped over.
        for (; i < number.size() && isDigit(number[i]); ++i)
            if (e < 1000000000) e = e * 10 + (number[i] - '0');
        magnitude += negative ? -e : e;
    }
    return magnitude > 0;
}

// Reads blanks, one optional sign and digits, and stops at the first other character: 12abc gives
// 12, and a text without digits gives 0. Too large a number ends at the limit of T.
template <typename T> T parseDecimal(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && isBlank(s[i]))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    // Accumulated towards the sign, so the most negative value fits.
    T value = 0;
    bool overflow = false;
    for (; i < s.size() && isDigit(s[i]); ++i) {
        const int d = s[i] - '0';
        if (overflow) continue;
        if (negative) {
            // Tested before multiplying, because signed overflow is undefined. For int32 with
            // -214748364 so far, a digit 8 passes and gives -2147483648, while a 9 is held at the
            // minimum.
            if (value < (std::numeric_limits<T>::min() + d) / 10) {
                overflow = true;
                value = std::numeric_limits<T>::min();
                continue;
            }
            value = value * 10 - d;
        } else {
            // The mirror of the negative case: 214748364 followed by 7 just fits, followed by 8 it
            // is held at the maximum.
            if (value > (std::numeric_limits<T>::max() - d) / 10) {
                overflow = true;
                value = std::numeric_limits<T>::max();
                continue;
            }
            value = value * 10 + d;
        }
    }
    return value;
}

std::u16string toUtf16(const char* text) {
    return varnik::os::utf8ToUtf16(text ? text : "");
}

} // namespace

std::string FormatXmlInt(int64_t value) {
    char buffer[24];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, r.ptr);
}

// Widening the unsigned value first keeps it positive: 0xFFFFFFFF is written as 4294967295, not as
// -1.
std::string FormatXmlColor(uint32_t value) {
    return FormatXmlInt(static_cast<int64_t>(value));
}

// Nine significant digits are enough to tell any two floats apart, so the value read back is the
// one written.
std::string FormatXmlFloat(float value) {
    return formatFloating(value, 9, true);
}

// Seventeen digits do the same for a double.
std::string FormatXmlDouble(double value) {
    return formatFloating(value, 17, false);
}

// Accepts leading blanks, one sign, decimal or hexadecimal digits, and infinity or NaN by name.
// Text after the number is ignored, and a text that starts with no number gives 0.
double ParseXmlDouble(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && isBlank(s[i]))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    std::string_view rest = s.substr(i);
    // from_chars takes no sign of its own here: "+-5" is no number for wcstod.
    if (rest.empty() || rest[0] == '+' || rest[0] == '-') return 0.0;
    double value = 0.0;
    bool hex = false;
    // from_chars does not take the 0x prefix, so it is removed here: 0x1p4 gives 16. Without a
    // digit or point after it, the text is left as decimal and yields the 0 before the x.
    if (rest.size() > 2 && rest[0] == '0' && (rest[1] | 0x20) == 'x' &&
        (isHexDigit(rest[2]) || rest[2] == '.')) {
        hex = true;
        rest.remove_prefix(2);
    }
    const auto r = std::from_chars(rest.data(), rest.data() + rest.size(), value,
                                   hex ? std::chars_format::hex : std::chars_format::general);
    // from_chars leaves value unchanged when the number is out of range, so the result is chosen
    // here: 1e999 becomes infinity and 1e-999 becomes 0.
    if (r.ec == std::errc::result_out_of_range)
        value = aboveRange(std::string_view(rest.data(), std::size_t(r.ptr - rest.data())), hex)
                    ? std::numeric_limits<double>::infinity()
                    : 0.0;
    else if (r.ec != std::errc())
        value = 0.0;
    return negative ? -value : value;
}

int32_t ParseXmlWtoi(std::string_view text) {
    return parseDecimal<int32_t>(text);
}

int64_t ParseXmlWtoll(std::string_view text) {
    return parseDecimal<int64_t>(text);
}

// append_attribute does not look for an existing name, so a second call with the same name adds a
// second attribute.
void AddXmlIntAttribute(pugi::xml_node node, const char* name, int32_t value) {
    node.append_attribute(name).set_value(FormatXmlInt(value).c_str());
}

bool ReadXmlIntAttribute(pugi::xml_node node, const char* name, int32_t& field) {
    const pugi::xml_attribute a = node.attribute(name);
    if (!a) return false;
    // Keeps the low 32 bits by going through unsigned types: 4294967295 gives -1.
    field = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(a.as_llong())));
    return true;
}

bool ReadXmlInt32Attribute(pugi::xml_node node, const char* name, int32_t& field) {
    const pugi::xml_attribute a = node.attribute(name);
    if (!a) return false;
    field = a.as_int();
    return true;
}

void AddXmlColorAttribute(pugi::xml_node node, const char* name, uint32_t value) {
    node.append_attribute(name).set_value(FormatXmlColor(value).c_str());
}

bool ReadXmlColorAttribute(pugi::xml_node node, const char* name, uint32_t& field) {
    const pugi::xml_attribute a = node.attribute(name);
    if (!a) return false;
    field = static_cast<uint32_t>(a.as_ullong());
    return true;
}

// For colours held in signed fields: the same 32 bits are kept, so 4294967295 comes back as -1.
bool ReadXmlColorAttribute(pugi::xml_node node, const char* name, int32_t& field) {
    uint32_t value = static_cast<uint32_t>(field);
    if (!ReadXmlColorAttribute(node, name, value)) return false;
    field = static_cast<int32_t>(value);
    return true;
}

void AddXmlFlagAttribute(pugi::xml_node node, const char* name, uint8_t value) {
    node.append_attribute(name).set_value(FormatXmlInt(value).c_str());
}

bool ReadXmlFlagAttribute(pugi::xml_node node, const char* name, uint8_t& field) {
    const pugi::xml_attribute a = node.attribute(name);
    if (!a) return false;
    // Stored as exactly 1 or 0, so words such as true are accepted as well as digits.
    field = a.as_bool() ? 1 : 0;
    return true;
}

void AddXmlFloatAttribute(pugi::xml_node node, const char* name, float value) {
    node.append_attribute(name).set_value(FormatXmlFloat(value).c_str());
}

bool ReadXmlFloatAttribute(pugi::xml_node node, const char* name, float& field) {
    const pugi::xml_attribute a = node.attribute(name);
    if (!a) return false;
    // Uses ParseXmlDouble and not pugixml's own conversion, which goes through the
    // locale-dependent strtod.
    field = static_cast<float>(ParseXmlDouble(a.value()));
    return true;
}

void AddXmlDoubleAttribute(pugi::xml_node node, const char* name, double value) {
    node.append_attribute(name).set_value(FormatXmlDouble(value).c_str());
}

bool ReadXmlDoubleAttribute(pugi::xml_node node, const char* name, double& field) {
    const pugi::xml_attribute a = node.attribute(name);
    if (!a) return false;
    field = ParseXmlDouble(a.value());
    return true;
}

namespace {

// Setting bit 0x20 folds capital letters onto small ones, so one range covers both.
bool isHex(char c) {
    return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}
// Valid only for characters isHex has accepted. Digits sort before letters, so one comparison
// separates them.
int hexValue(char c) {
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}
// An escape form "_xHHHH_" at text[at]; its character, or -1.
int32_t escapeAt(std::string_view text, std::size_t at) {
    // The length test comes first and guards the reads at offsets up to 6 that follow it.
    if (at + 7 > text.size() || text[at] != '_' || text[at + 1] != 'x' || text[at + 6] != '_') return -1;
    int32_t v = 0;
    for (std::size_t k = at + 2; k < at + 6; ++k) {
        if (!isHex(text[k])) return -1;
        v = v * 16 + hexValue(text[k]);
    }
    return v;
}
// Writes exactly four digits, the form escapeAt recognises, so c must not exceed 0xFFFF.
void appendEscape(std::string& out, uint32_t c) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    out += "_x";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += kDigits[(c >> shift) & 0xF];
    out += '_';
}
// Three bytes are enough because the caller passes values of four hexadecimal digits at most.
// U+FFFE becomes EF BF BE.
void appendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

} // namespace

// Replaces the control characters XML 1.0 does not allow, and U+FFFE and U+FFFF, with an _xHHHH_
// form. Tab, line feed and carriage return pass through as they are.
std::string EscapeXmlText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Plain char may be signed, and bytes from 0x80 up would then be negative and look like
        // control characters.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
            appendEscape(out, c);
        } else if (c == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
                   (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE) {
            // EF BF BE and EF BF BF differ in the last bit alone, which selects FFFE or FFFF. The
            // step of 2 below passes the other two bytes of the sequence.
            appendEscape(out, 0xFFFE | (static_cast<unsigned char>(text[i + 2]) & 1));
            i += 2;
        } else if (escapeAt(text, i) >= 0) {
            // The text _x0041_ is written as _x005F_x0041_. On reading, the first seven characters
            // give back the underscore and the rest is copied unchanged.
            appendEscape(out, '_'); // the text's own "_xHHHH_" stays as it was
        } else {
            out += char(c);
        }
    }
    return out;
}

// The inverse of EscapeXmlText. Decoded output is not scanned again, which is what lets an escaped
// underscore restore the original text.
std::string UnescapeXmlText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int32_t c = escapeAt(text, i);
        if (c < 0) {
            out += text[i];
            continue;
        }
        appendUtf8(out, uint32_t(c));
        // The form is seven characters long; the loop's own step takes the seventh.
        i += 6;
    }
    return out;
}

void AddXmlTextAttribute(pugi::xml_node node, const char* name, const char16_t* field, std::size_t capacity) {
    node.append_attribute(name).set_value(
        EscapeXmlText(varnik::os::utf16ToUtf8(FieldText(field, capacity))).c_str());
}

bool ReadXmlTextAttribute(pugi::xml_node node, const char* name, char16_t* field, std::size_t capacity) {
    const pugi::xml_attribute a = node.attribute(name);
    if (!a || !field || capacity == 0) return false;
    // Passed on as a C string, so a decoded zero character ends the text there, just as it would
    // end it in the field.
    CopyTextToField(toUtf16(UnescapeXmlText(a.value()).c_str()), field, capacity);
    return true;
}

pugi::xml_node AddXmlTextElement(pugi::xml_node node, const char* name, std::string_view text) {
    pugi::xml_node child = node.append_child(name);
    // The text node is appended even for an empty text. Markup characters such as < are escaped by
    // pugixml when the document is saved.
    child.append_child(pugi::node_pcdata).set_value(EscapeXmlText(text).c_str());
    return child;
}

std::u16string ReadXmlTextElement(pugi::xml_node element) {
    return varnik::os::utf8ToUtf16(UnescapeXmlText(element.child_value()));
}

pugi::xml_node AddXmlTextElement(pugi::xml_node node, const char* name, std::u16string_view text) {
    // The converted string is a temporary that lives until the call returns, long enough for the
    // view into it.
    return AddXmlTextElement(node, name, std::string_view(varnik::os::utf16ToUtf8(text)));
}

void AddXmlIntElement(pugi::xml_node node, const char* name, int32_t value) {
    AddXmlTextElement(node, name, std::string_view(FormatXmlInt(value)));
}

// pugixml lets calls be chained on an empty node, so a missing element and an element without
// content both end in the test below and leave the field alone.
bool ReadXmlWtoiElement(pugi::xml_node node, const char* name, int32_t& field) {
    const pugi::xml_node value = node.child(name).first_child();
    if (!value) return false;
    field = ParseXmlWtoi(value.value());
    return true;
}

bool ReadXmlWtollElement(pugi::xml_node node, const char* name, int32_t& field) {
    const pugi::xml_node value = node.child(name).first_child();
    if (!value) return false;
    // Keeps the low 32 bits where ReadXmlWtoiElement stops at the limit: 3000000000 gives
    // -1294967296 here and 2147483647 there.
    field = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(ParseXmlWtoll(value.value()))));
    return true;
}

void CopyTextToField(std::u16string_view text, char16_t* field, std::size_t capacity) {
    if (!field || capacity == 0) return;
    // One unit is kept for the terminator, and the fixed limit applies however large the field is:
    // capacity 20 holds 19 units, and a much larger field takes no more than 199.
    std::size_t n = std::min({text.size(), kFieldTextLimit, capacity - 1});
    // A high surrogate whose partner would be cut off goes with it.
    if (n > 0 && n < text.size() && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
    std::memcpy(field, text.data(), n * sizeof(char16_t));
    // The rest of the field too, so no earlier text stays behind the terminator.
    std::memset(field + n, 0, (capacity - n) * sizeof(char16_t));
}

// Ends at the first zero or at the capacity, so an unterminated field is fine. The view points
// into the field and is good only while the field exists unchanged; null gives an empty view.
std::u16string_view FieldText(const char16_t* field, std::size_t capacity) {
    if (!field) return {};
    std::size_t n = 0;
    while (n < capacity && field[n])
        ++n;
    return std::u16string_view(field, n);
}
