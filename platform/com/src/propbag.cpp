/*
 * Keeps a control's properties as named strings and converts them to and from line-based text. The
 * PX_ functions work in both directions: the exchange object says whether they load or save, so
 * one list of calls in a control serves both. When loading, a missing or unreadable value gives
 * the default and a false result, and saving returns true. A bag normally goes from the PX_ calls
 * to toText, and from fromText back to the PX_ calls.
 */
#include "varnik/com/propbag.h"

#include "varnik/os/text.h"

#include <charconv>
#include <cstdio>

namespace varnik::com {

void PropertyBag::set(std::string_view name, std::string value, bool isText) {
    for (auto& e : entries_)
        if (os::equalsNoCase(e.name, name)) {
            // A repeated name replaces the value but keeps the entry's place and its first
            // spelling, so the order of the text stays stable.
            e.value = std::move(value);
            e.isText = isText;
            return;
        }
    entries_.push_back({std::string(name), std::move(value), isText});
}

std::optional<std::string> PropertyBag::get(std::string_view name) const {
    for (const auto& e : entries_)
        if (os::equalsNoCase(e.name, name)) return e.value;
    return std::nullopt;
}

void PropertyBag::erase(std::string_view name) {
    std::erase_if(entries_, [&](const Entry& e) { return os::equalsNoCase(e.name, name); });
}

std::vector<std::string> PropertyBag::names() const {
    std::vector<std::string> n;
    for (const auto& e : entries_)
        n.push_back(e.name);
    return n;
}

namespace {
// Puts text on one line, since a raw line break would end the entry when read back. The four
// characters a, quote, b, line feed become "a\"b\n" with the outer quotes included.
std::string quote(const std::string& s) {
    std::string q = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            q += '\\', q += c;
        else if (c == '\n')
            q += "\\n";
        else if (c == '\r')
            q += "\\r";
        else
            q += c;
    }
    return q + "\"";
}

// Reverses quote and is strict about it: a bare quote inside, an unknown escape or a backslash
// with nothing after it fails. On failure out may hold part of the text.
bool unquote(std::string_view s, std::string& out) {
    if (s.size() < 2 || s.front() != '"' || s.back() != '"') return false;
    s = s.substr(1, s.size() - 2);
    out.clear();
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') {
            if (s[i] == '"') return false;
            out += s[i];
            continue;
        }
        if (++i == s.size()) return false;
        switch (s[i]) {
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case '"':
        case '\\':
            out += s[i];
            break;
        default:
            return false;
        }
    }
    return true;
}
} // namespace

std::string PropertyBag::toText() const {
    // The version has its major part in the high 16 bits and its minor part in the low 16, so
    // 0x00010002 is written as "Version=1.2".
    std::string t =
        "Version=" + std::to_string(version_ >> 16) + "." + std::to_string(version_ & 0xFFFF) + "\n";
    // Values not marked as text are written as they are, so they must not contain line breaks or
    // begin with a quote if they are to be read back unchanged.
    for (const auto& e : entries_)
        t += e.name + "=" + (e.isText ? quote(e.value) : e.value) + "\n";
    return t;
}

// Reads one entry per line and skips blank lines and those starting with ; or #. The first bad
// line ends the whole read with its number in error, if given, and no partial bag is returned.
// When a name appears twice, the later line wins.
std::optional<PropertyBag> PropertyBag::fromText(std::string_view text, std::string* error) {
    PropertyBag bag;
    int lineNo = 0;
    auto fail = [&](const char* why) -> std::optional<PropertyBag> {
        if (error) *error = "line " + std::to_string(lineNo) + ": " + why;
        return std::nullopt;
    };
    while (!text.empty()) {
        ++lineNo;
        auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        // Every CR at the end goes: one written back would be read as the line end.
        while (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        // The first = divides the line, so "a=b=c" gives the name a and the value "b=c". An = at
        // the start would mean an empty name and is refused.
        auto eq = line.find('=');
        if (eq == 0 || eq == std::string_view::npos) return fail("expected Name=value");
        std::string_view name = line.substr(0, eq), value = line.substr(eq + 1);
        if (os::equalsNoCase(name, "Version")) {
            unsigned major = 0, minor = 0;
            auto dot = value.find('.');
            if (dot == std::string_view::npos) return fail("bad version");
            auto r1 = std::from_chars(value.data(), value.data() + dot, major);
            auto r2 = std::from_chars(value.data() + dot + 1, value.data() + value.size(), minor);
            // The range test comes before the casts to 16 bits, which would otherwise turn 65536
            // into 0.
            if (r1.ec != std::errc() || r2.ec != std::errc() || r2.ptr != value.data() + value.size() ||
                major > 0xFFFF || minor > 0xFFFF)
                return fail("bad version");
            bag.version_ = makeVersion(static_cast<uint16_t>(major), static_cast<uint16_t>(minor));
            continue;
        }
        if (!value.empty() && value.front() == '"') {
            std::string s;
            if (!unquote(value, s)) return fail("bad quoted text");
            bag.set(name, std::move(s), true);
        } else {
            bag.set(name, std::string(value), false);
        }
    }
    return bag;
}

void CPropExchange::ExchangeVersion(uint32_t& versionLoaded, uint32_t versionDefault) {
    // A stored version of 0 counts as none, and the default takes its place. On saving, the
    // default is what gets stored.
    if (loading_)
        versionLoaded = bag_.version() ? bag_.version() : versionDefault;
    else {
        bag_.setVersion(versionDefault);
        versionLoaded = versionDefault;
    }
}

namespace {

// Accepts a number only if it takes up the whole string and fits T: "12px", an empty string and,
// for int16_t, "40000" all fail.
template <class T> bool parseWhole(const std::string& s, T& out) {
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Without a precision, to_chars gives the shortest text that reads back to the same value, so a
// float of 0.1 is saved as "0.1" and loses nothing.
template <class T> std::string format(T v) {
    char b[64];
    auto r = std::to_chars(b, b + sizeof b, v);
    return std::string(b, r.ptr);
}

// The value is parsed into a local first, so the caller's variable gets either a complete number
// or the default.
template <class T> bool exchangeNumber(CPropExchange* px, const char* name, T& value, T def) {
    if (!px->IsLoading()) {
        px->bag().set(name, format(value));
        return true;
    }
    auto s = px->bag().get(name);
    T v{};
    if (s && parseWhole(*s, v)) {
        value = v;
        return true;
    }
    value = def;
    return false;
}

} // namespace

bool PX_Short(CPropExchange* px, const char* name, int16_t& value, int16_t def) {
    return exchangeNumber(px, name, value, def);
}
bool PX_UShort(CPropExchange* px, const char* name, uint16_t& value, uint16_t def) {
    return exchangeNumber(px, name, value, def);
}
bool PX_Long(CPropExchange* px, const char* name, int32_t& value, int32_t def) {
    return exchangeNumber(px, name, value, def);
}
bool PX_ULong(CPropExchange* px, const char* name, uint32_t& value, uint32_t def) {
    return exchangeNumber(px, name, value, def);
}
bool PX_Float(CPropExchange* px, const char* name, float& value, float def) {
    return exchangeNumber(px, name, value, def);
}
bool PX_Double(CPropExchange* px, const char* name, double& value, double def) {
    return exchangeNumber(px, name, value, def);
}

bool PX_Bool(CPropExchange* px, const char* name, bool& value, bool def) {
    // Booleans are stored as 0 or 1, but any nonzero number loads as true, so "-1" is accepted.
    int32_t v = value ? 1 : 0;
    bool ok = exchangeNumber<int32_t>(px, name, v, def ? 1 : 0);
    value = v != 0;
    return ok;
}

bool PX_Color(CPropExchange* px, const char* name, uint32_t& value, uint32_t def) {
    if (!px->IsLoading()) {
        char b[16];
        std::snprintf(b, sizeof b, "0x%08X", value);
        px->bag().set(name, b);
        return true;
    }
    auto s = px->bag().get(name);
    uint32_t v = 0;
    // Colors are saved in hex, 255 as "0x000000FF", but plain decimal is read too. Bad digits
    // after the 0x give the default and are not tried as decimal.
    if (s && s->size() > 2 && (*s)[0] == '0' && ((*s)[1] == 'x' || (*s)[1] == 'X')) {
        auto r = std::from_chars(s->data() + 2, s->data() + s->size(), v, 16);
        if (r.ec == std::errc() && r.ptr == s->data() + s->size()) {
            value = v;
            return true;
        }
    } else if (s && parseWhole(*s, v)) {
        value = v;
        return true;
    }
    value = def;
    return false;
}

bool PX_String(CPropExchange* px, const char* name, std::u16string& value, const std::u16string& def) {
    if (!px->IsLoading()) {
        px->bag().set(name, os::utf16ToUtf8(value), true);
        return true;
    }
    auto s = px->bag().get(name);
    // Only a missing entry brings in the default; a stored empty string is a value and loads as
    // empty.
    if (!s) {
        value = def;
        return false;
    }
    value = os::utf8ToUtf16(*s);
    return true;
}

} // namespace varnik::com
