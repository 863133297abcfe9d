/*
 * Turns the bytes of one page field into text for display and turns edited text back into bytes,
 * choosing the conversion by the field's type number. A PageField holds pointers into the value
 * and description buffers, so reading and writing act directly on that memory. The conversions do
 * no bounds checks of their own: whoever builds a field must first have checked its extent with
 * PageFieldElementSize and PageFieldEntryLength. Apart from the plain texts, input is parsed
 * completely before anything is stored, so a refused text leaves the old value in place.
 */
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>

#include "strovik/parser_vesk.h"
#include "varnik/os/text.h"

namespace kytparservesk {
namespace {

// Copies through memcpy because a value may start at any byte offset, for example right after a
// 6-byte field, where a cast pointer could be misaligned. Bytes are taken in the order of the
// host.
template <typename T> T load(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <typename T> void store(uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

// Widens byte by byte, which is right only for ASCII. It serves generated number and date texts;
// field bytes go through FromAnsi.
std::u16string Ascii(std::string_view s) {
    return std::u16string(s.begin(), s.end());
}

// Stops at the first zero or after maxBytes, so a text that fills its slot needs no terminator and
// one that ends early hides what follows: 'a', 'b', 0, 'z' gives "ab". The bytes are Windows-1251
// and pass through UTF-8 on the way to UTF-16.
std::u16string FromAnsi(const uint8_t* p, size_t maxBytes) {
    size_t n = 0;
    while (n < maxBytes && p[n] != 0)
        ++n;
    return varnik::os::utf8ToUtf16(
        varnik::os::cp1251ToUtf8(std::string(reinterpret_cast<const char*>(p), n)));
}

std::string G(double d) {
    char buf[64];
    // Six significant digits without trailing zeros hide the rounding of a float: 0.1f shows as
    // 0.1 and -2.0f as -2. Unlike printf, to_chars ignores the locale, so the separator is a point
    // on every system.
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, 6);
    return std::string(buf, r.ptr);
}

std::string ListFloat(float f) {
    // The sign is taken from the sign bit because no comparison with zero can tell the sign of a
    // NaN.
    bool neg = std::signbit(f);
    if (std::isnan(f)) return neg ? "-nan" : "nan";
    if (std::isinf(f)) return neg ? "-inf" : "inf";
    char buf[64];
    // Nine significant digits are enough to tell any two floats apart, which six are not, so 0.1f
    // appears as 0.100000001.
    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(f), std::chars_format::general, 9);
    return std::string(buf, r.ptr);
}

std::string Hex(uint64_t v) {
    char buf[32];
    // Gives lower-case digits without prefix or padding, so 0x1A becomes "1a". A 64-bit value
    // needs at most 16 of the 32 characters.
    auto r = std::to_chars(buf, buf + sizeof buf, v, 16);
    return std::string(buf, r.ptr);
}

bool Narrow(const std::u16string& text, std::string& out) {
    out.clear();
    for (char16_t c : text) {
        // A zero character is refused as well as non-ASCII. TextToTime passes the result on as a C
        // string, where an embedded zero would hide the rest of the text from its end check.
        if (c == 0 || c > 0x7F) return false;
        out.push_back(static_cast<char>(c));
    }
    return true;
}

// The whole text as a decimal integer of T's range (optional leading sign).
template <typename T> bool ReadDecimal(const std::u16string& text, T& out) {
    std::string s;
    if (!Narrow(text, s) || s.empty()) return false;
    const char* b = s.data();
    const char* e = b + s.size();
    // from_chars does not accept a leading plus, so it is skipped here; "+5" then reads as 5.
    if (*b == '+') ++b;
    if (b == e || *b == '+') return false;
    if constexpr (std::is_unsigned_v<T>) {
        if (*b == '-') return false;
    }
    auto r = std::from_chars(b, e, out, 10);
    // Both conditions are needed. 40000 for an int16_t fails on the error code, while "12x"
    // converts without error but stops before the x.
    return r.ec == std::errc() && r.ptr == e;
}

// Takes its own copy of the text so that commas can become points, since from_chars knows only the
// point: "1,5" gives 1.5. Callers that use a comma as separator must split the text first.
bool ReadFloat(std::u16string text, float& out) {
    for (auto& c : text)
        if (c == u',') c = u'.';
    std::string s;
    if (!Narrow(text, s) || s.empty()) return false;
    const char* b = s.data();
    const char* e = b + s.size();
    if (*b == '+') ++b;
    auto r = std::from_chars(b, e, out, std::chars_format::general);
    return b != e && r.ec == std::errc() && r.ptr == e;
}

// Unsigned hexadecimal: an optional "0x", reading stops at the first other
// character, no digit gives 0; false when the value passes 64 bits.
bool ReadHex(const std::u16string& text, uint64_t& out) {
    size_t i = 0;
    if (text.size() >= 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) i = 2;
    uint64_t v = 0;
    for (; i < text.size(); ++i) {
        char16_t c = text[i];
        int d;
        if (c >= u'0' && c <= u'9')
            d = c - u'0';
        else if (c >= u'a' && c <= u'f')
            d = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            d = c - u'A' + 10;
        else
            break;
        // The top four bits must be free before the shift or they would be lost. Sixteen
        // significant digits fit, a further one fails, and leading zeros cost nothing. On failure
        // the output is left unset, so callers test the result before using it.
        if (v > (std::numeric_limits<uint64_t>::max() >> 4)) return false;
        v = (v << 4) | static_cast<uint64_t>(d);
    }
    out = v;
    return true;
}

void StoreText(PageField& f, const std::u16string& text) {
    if (f.count <= 0) return;
    std::string bytes = varnik::os::utf8ToCp1251(varnik::os::utf16ToUtf8(text));
    // One byte stays reserved for the terminator: with a count of 8, "0123456789" is stored as
    // seven characters and a zero. Cutting at a byte is harmless because Windows-1251 uses one
    // byte per character. Bytes after the terminator keep their old content.
    size_t n = std::min<size_t>(bytes.size(), static_cast<size_t>(f.count - 1));
    std::memcpy(f.value, bytes.data(), n);
    f.value[n] = 0;
}

// An entry has a 2-byte word, a 46-byte name and a 4-byte list count, so the list starts at byte
// 52. This holds only for types 7 to 10; other entries end at byte 48.
const uint8_t* ListEntries(const PageField& f) {
    return f.entry + 52;
}

} // namespace

// Unpacks the word that starts an entry: 0x8023 gives type 3, count 1 and editable. Both pointers
// are kept as they are, so the buffers behind them must outlive the field.
PageField::PageField(uint16_t word, std::u16string name_, uint8_t* value_, const uint8_t* entry_,
                     uint32_t listCount_)
    : name(std::move(name_)), type(word & 0x1F), value(value_), entry(entry_), count((word >> 5) & 0x3FF),
      editable((word & 0x8000) != 0), listCount(listCount_) {}

uint32_t PageFieldElementSize(int32_t type) {
    switch (type) {
    case 1:
    case 9:
        return 1;
    case 2:
    case 4:
        return 2;
    case 3:
    case 5:
    case 6:
    case 7:
    case 8:
    case 10:
    case 11:
    case 12:
    case 15:
    case 17:
        return 4;
    case 19:
    case 20:
    case 21:
    case 22:
    case 23:
        return 4;
    case 13:
    case 14:
    case 18:
        return 8;
    case 16:
        return 6;
    // A type without a size takes no value bytes, so the field after it starts at the same value
    // offset.
    default:
        return 0;
    }
}

// Computed in 64 bits because n comes straight from the description bytes, and 16 times a large
// count would wrap in 32 bits and pass a bounds check. Two texts of type 9 give 52 + 32 = 84.
uint64_t PageFieldEntryLength(int32_t type, uint32_t n) {
    if (type == 7 || type == 8) return 48 + 4 + 4ull * n;
    if (type == 9 || type == 10) return 48 + 4 + 16ull * n;
    return 48;
}

uint32_t PageFieldSize(const PageField& field) {
    return PageFieldElementSize(field.type) * static_cast<uint32_t>(field.count);
}

// Works in UTC, so the text does not depend on the time zone of the machine. Seconds before 1970
// are valid: -1 gives 31.12.1969 23:59:59.
std::u16string TimeToText(int32_t seconds) {
    time_t t = seconds;
    struct tm tm {};
    if (!gmtime_r(&t, &tm)) return {};
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d %02d:%02d:%02d", tm.tm_mday, tm.tm_mon + 1,
                  tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return Ascii(buf);
}

// Returns 0 both for a text that does not parse and for the first second of 1970, so only ok tells
// them apart. The ok pointer may be null.
int64_t TextToTime(const std::u16string& text, bool* ok) {
    if (ok) *ok = false;
    std::string s;
    if (!Narrow(text, s)) return 0;
    struct tm tm {};
    const char* end = strptime(s.c_str(), "%d.%m.%Y %H:%M:%S", &tm);
    // strptime succeeds as soon as the format is satisfied, so the end is compared too; otherwise
    // text after the seconds would be accepted.
    if (end == nullptr || *end != 0) return 0;
    tm.tm_isdst = 0;
    // timegm reads the fields as UTC, the counterpart of gmtime_r in TimeToText. mktime would
    // shift the result by the local offset.
    time_t t = timegm(&tm);
    if (ok) *ok = true;
    return static_cast<int64_t>(t);
}

// Clears choices first, so types without a list leave it empty. The count sets the width of the
// texts only; a number type shows its first element whatever the count is.
std::u16string FieldValueToText(const PageField& f, std::vector<std::u16string>& choices) {
    choices.clear();
    const uint8_t* v = f.value;
    if (v == nullptr || f.count <= 0) return {};
    switch (f.type) {
    case 1:
        return FromAnsi(v, static_cast<size_t>(f.count));
    case 2:
        return Ascii(std::to_string(load<int16_t>(v)));
    case 3:
        return Ascii(std::to_string(load<int32_t>(v)));
    case 4:
        return Ascii(std::to_string(load<uint16_t>(v)));
    case 5:
        return Ascii(std::to_string(load<uint32_t>(v)));
    case 6:
        return Ascii(G(load<float>(v)));
    case 7:
        for (uint32_t i = 0; i < f.listCount; ++i)
            choices.push_back(Ascii(ListFloat(load<float>(ListEntries(f) + 4 * i))));
        return Ascii(ListFloat(load<float>(v)));
    case 8:
        for (uint32_t i = 0; i < f.listCount; ++i)
            choices.push_back(Ascii(std::to_string(load<int32_t>(ListEntries(f) + 4 * i))));
        return Ascii(std::to_string(load<int32_t>(v)));
    case 9:
        for (uint32_t i = 0; i < f.listCount; ++i)
            choices.push_back(FromAnsi(ListEntries(f) + 16 * i, 16));
        return FromAnsi(v, static_cast<size_t>(f.count));
    case 10: {
        for (uint32_t i = 0; i < f.listCount; ++i)
            choices.push_back(FromAnsi(ListEntries(f) + 16 * i, 16));
        int32_t n = load<int32_t>(v);
        // The negative test comes before the cast, which would otherwise turn -1 into a huge
        // index. With the choices "off" and "on", 1 shows "on".
        if (n >= 0 && static_cast<uint32_t>(n) < f.listCount) return choices[static_cast<size_t>(n)];
        return Ascii(std::to_string(n)); // outside the list: its number
    }
    case 11:
        return TimeToText(load<int32_t>(v));
    case 12:
        return Ascii(Hex(load<uint32_t>(v)));
    case 13:
        return Ascii(std::to_string(load<int64_t>(v)));
    case 14:
        return Ascii(Hex(load<uint64_t>(v)));
    case 15: {
        // The most significant byte comes first in the text. On a little-endian host the bytes 1,
        // 0, 168, 192 load as 0xC0A80001 and show as 192.168.0.1.
        uint32_t w = load<uint32_t>(v);
        char buf[32];
        std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", (w >> 24) & 0xFF, (w >> 16) & 0xFF, (w >> 8) & 0xFF,
                      w & 0xFF);
        return Ascii(buf);
    }
    case 16: {
        char buf[32];
        // Unlike type 15, the bytes are shown in the order they are stored.
        std::snprintf(buf, sizeof buf, "%02X-%02X-%02X-%02X-%02X-%02X", v[0], v[1], v[2], v[3], v[4], v[5]);
        return Ascii(buf);
    }
    case 17: {
        uint32_t t = load<uint32_t>(v);
        // Loading the number as unsigned lets one comparison cover negative values too. 114 is the
        // last index of the name table and has to follow its size.
        if (t <= 114) return std::u16string(DeviceTypeNames()[t]);
        return Ascii(std::to_string(static_cast<int32_t>(t)));
    }
    case 18: {
        std::u16string a = Ascii(G(load<float>(v)));
        std::u16string b = Ascii(G(load<float>(v + 4)));
        choices.push_back(a);
        choices.push_back(b);
        return a + u"," + b;
    }
    case 19:
    case 20:
    case 21:
    case 22:
    case 23:
        return Ascii(std::to_string(load<uint32_t>(v)));
    default:
        return {};
    }
}

// The result tells whether the field may be edited, not whether the text was accepted: a text that
// does not parse leaves the bytes alone and still gives true. A number type writes its first
// element only.
bool FieldTextToValue(PageField& f, const std::u16string& text) {
    if (!f.editable) return false;
    if (f.value == nullptr || f.count <= 0) return true;
    uint8_t* v = f.value;
    switch (f.type) {
    case 1:
    case 9:
        StoreText(f, text);
        break;
    case 2: {
        int16_t x;
        if (ReadDecimal(text, x)) store(v, x);
        break;
    }
    case 3:
    case 8:
    // For type 10 the text is the number of the choice and not its label: "0" selects the first
    // one, while "off" is no decimal and changes nothing.
    case 10: {
        int32_t x;
        if (ReadDecimal(text, x)) store(v, x);
        break;
    }
    case 4: {
        uint16_t x;
        if (ReadDecimal(text, x)) store(v, x);
        break;
    }
    case 5:
    case 19:
    case 20:
    case 21:
    case 22:
    case 23: {
        uint32_t x;
        if (ReadDecimal(text, x)) store(v, x);
        break;
    }
    case 6:
    case 7: {
        // Type 7 is not tied to its list of choices: 2 is stored even when the list has no such
        // number.
        float x;
        if (ReadFloat(text, x)) store(v, x);
        break;
    }
    case 11: {
        bool ok = false;
        int64_t s = TextToTime(text, &ok);
        if (ok) store(v, static_cast<int32_t>(static_cast<uint32_t>(s)));
        break;
    }
    case 12: {
        uint64_t x;
        // The bound keeps x within int32_t, so "ff" stores 255 and "80000000" changes nothing.
        // ReadHex must come first in the condition, because x has no value when it fails.
        if (ReadHex(text, x) && x < (uint64_t{1} << 31)) store(v, static_cast<int32_t>(x));
        break;
    }
    case 13: {
        int64_t x;
        if (ReadDecimal(text, x)) store(v, x);
        break;
    }
    case 14: {
        uint64_t x;
        if (ReadHex(text, x) && x < (uint64_t{1} << 63)) store(v, static_cast<int64_t>(x));
        break;
    }
    case 15: {
        // "a.b.c.d", four decimals 0..255, the first the most significant byte.
        uint32_t w = 0;
        size_t start = 0;
        int parts = 0;
        bool good = true;
        while (good && parts < 4) {
            size_t dot = text.find(u'.', start);
            // The first three numbers must be followed by a dot and the fourth must not, so both
            // "1.2.3" and "1.2.3.4.5" are refused.
            if ((parts < 3) != (dot != std::u16string::npos)) {
                good = false;
                break;
            }
            std::u16string piece =
                text.substr(start, dot == std::u16string::npos ? std::u16string::npos : dot - start);
            uint16_t b;
            // Reading into 16 bits lets 256 parse and then fail the range test. ReadDecimal would
            // accept a leading plus, so that is ruled out here.
            if (piece.empty() || piece[0] == u'+' || !ReadDecimal(piece, b) || b > 255) {
                good = false;
                break;
            }
            w = (w << 8) | b;
            ++parts;
            // After the fourth number dot is npos and this wraps to 0, which does no harm because
            // the loop ends at four parts.
            start = dot + 1;
        }
        if (good && parts == 4) store(v, w);
        break;
    }
    case 18: {
        // Splits at the first comma, before ReadFloat can take it for a decimal point. "1,5" is
        // therefore the pair 1 and 5, and "1,5,2" gives 1 and 5.2. Both halves must parse before
        // either is stored.
        size_t comma = text.find(u',');
        float a, b;
        if (comma != std::u16string::npos && ReadFloat(text.substr(0, comma), a) &&
            ReadFloat(text.substr(comma + 1), b)) {
            store(v, a);
            store(v + 4, b);
        }
        break;
    }
    default:
        break; // 16, 17, 0 and above 23 are not settable
    }
    return true;
}

// The position in the table is the number stored in a type 17 field, so inserting or reordering a
// line would rename every device after it. New names belong at the end, together with the array
// size in both declarations and the limit in FieldValueToText.
const std::array<std::u16string_view, 115>& DeviceTypeNames() {
    static const std::array<std::u16string_view, 115> names = {
        u"UNKNOWN",
        u"LOADER",
        u"Kyt Wend",
        u"Kyt Vesk-JR3",
        u"Kyt Vesk-JN6",
        u"Kyt Vesk-YQ3",
        u"Kyt Vesk-YR5",
        u"Kyt Vesk-YQ9-T",
        u"Kyt Vesk-JR2",
        u"Kyt Vesk-YQ6-F",
        u"Kyt Vesk-JQ3",
        u"Kyt Vesk-JW8-L",
        u"Kyt Vesk-YQ6-V",
        u"Kyt Vesk-JR4",
        u"Kyt Vesk-JT2",
        u"Kyt Vesk-JT2-V",
        u"Kyt Vesk-JT2-J",
        u"Kyt Vesk-JW5",
        u"Kyt Vesk-JT4",
        u"Kyt SIMPLE_UART",
        u"Kyt Vesk-YR3",
        u"Kyt Vesk-YR4",
        u"Kyt Vesk-YN5",
        u"Kyt Vesk-YU3",
        u"Kyt Vesk-YR8-V",
        u"Kyt Vesk-YW3",
        u"Kyt Vesk-YQ6-E",
        u"RN 529",
        u"Kyt Vesk-JT2-F",
        u"Kyt Vesk-YT2-F",
        u"Kyt Vesk-YT2-J",
        u"Kyt Vesk-YR6",
        u"Kyt Vesk-YT4",
        u"Kyt Vesk-YW5",
        u"Kyt Vesk-YW5-E",
        u"Kyt Vesk-YT2",
        u"Kyt Vesk-JN4-L",
        u"Kyt Vesk-JN4-S",
        u"Kyt VUM",
        u"Kyt Vesk-YN4-S",
        u"Kyt Vesk-YN4-L",
        u"Kyt Vesk-YN6",
        u"Kyt Vesk-YW8-L",
        u"Kyt Vesk-YQ9-V",
        u"Kyt Vesk-YQ8",
        u"Kyt Vesk-JQ8",
        u"Kyt Vesk-JW3",
        u"Kyt Vesk-JW8-W",
        u"Kyt Vesk-YW8-W",
        u"Kyt Vesk-JW4",
        u"Kyt Vesk-YT8",
        u"Kyt Vesk-YT2-V",
        u"Kyt Vesk-YW4",
        u"Kyt Vesk-YT5",
        u"Kyt Vesk-YN2",
        u"Kyt Vesk-YN5-R",
        u"Kyt Vesk-YN8",
        u"Kyt Vesk-YT6",
        u"Kyt Vesk-JN8",
        u"Kyt Vesk-YW2",
        u"Kyt Vesk-YR4-X",
        u"Kyt Vesk-YR4-VB",
        u"Kyt Vesk-YR4-VX",
        u"Kyt Vesk-YN9",
        u"Kyt Vesk-JR3-QV",
        u"Kyt Vesk-YR3-QV",
        u"Kyt Vesk-YT9",
        u"Kyt Vesk-YR8-T",
        u"Kyt Vesk-JT9",
        u"Kyt Vesk-JR4-VB",
        u"Kyt Vesk-JR4-P",
        u"Kyt Vesk-YR4-P",
        u"Kyt Vesk-YR4-F",
        u"Kyt Vesk-YW9",
        u"Kyt Vesk-YN8-J",
        u"Kyt Vesk-YT3",
        u"Kyt Vesk-JW8NG36Mw",
        u"Kyt Vesk-JW8NG36Ml",
        u"Kyt Vesk-JW8HG38w",
        u"Kyt Vesk-JW8HG38l",
        u"Kyt Vesk-YN3",
        u"Kyt Vesk-JN3",
        u"Kyt Vesk-YN9-M",
        u"Kyt Vesk-YQ5",
        u"Kyt Vesk-JR3-VG",
        u"Kyt Vesk-YR3-VG",
        u"Kyt Vesk-YR2",
        u"Kyt Vesk-YR3-QB",
        u"Kyt Vesk-JR3-QB",
        u"Kyt Vesk-YW6",
        u"Kyt Vesk-JR9",
        u"Kyt NXF",
        u"Kyt VUM",
        u"Kyt Vesk-JT3",
        u"Kyt Vesk-YR9",
        u"Kyt Vesk-JR9-MX59",
        u"УСПД Kyt Vesk",
        u"Kyt Vesk-YR4-P_",
        u"Kyt Vesk-JR3-MX34",
        u"Kyt Vesk-JQ3-F38",
        u"Kyt Vesk-JR9-MX34",
        u"Kyt PWS",
        u"Kyt Vesk-YR4-P__",
        u"Kyt Vesk-YW4-V",
        u"Kyt PWSW",
        u"Kyt PWSY",
        u"Kyt PWSQ",
        u"Kyt PWSN",
        u"Kyt Vesk-YW3-V",
        u"Kyt Vesk-YW3-VE",
        u"Kyt Vesk-YN9-F",
        u"Kyt Vesk-JR4-PV",
        u"Kyt PWSM",
        u"Kyt PRF",
        u"Kyt Vesk-JQ2",
    };
    return names;
}

} // namespace kytparservesk
