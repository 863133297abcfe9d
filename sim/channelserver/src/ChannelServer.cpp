/*
 * Turns tab-separated fixture text into channel records and answers queries about them through a
 * dispatch map. The header line selects setters from a fixed list of columns, each later line
 * fills one record with them, and the table is replaced only once the whole text has been read.
 * Each dispatch member finds its table through the `tableOf` function and converts its result to
 * the declared type, so one map can serve different host objects. The plain object at the end is
 * such a host, and its reference count decides its lifetime. The table has no lock, so loading and
 * reading must not overlap.
 */
#include "channelserver/ChannelServer.h"

#include <charconv>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include "varnik/os/text.h"

namespace varnik::sim {

namespace {

using com::Variant;
using com::VarType;

// from_chars does not take a leading plus, so one is removed. The whole text must be used up:
// "1.5" fails for an integer because reading stops at the point. Empty text fails too, so a number
// left blank between two tabs is an error, while fields missing at a line's end keep their
// defaults.
template <class T> bool parseNumber(std::string_view s, T& out) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && !s.empty();
}

// Each pair of digits becomes one byte in reading order, "0A" giving 10. Comparing the end pointer
// catches a pair such as "0G", where reading stops after one digit. A failure may leave `out`
// partly written; the caller then discards the channel.
bool parseId(std::string_view s, std::array<uint8_t, 16>& out) {
    if (s.size() != 32) return false;
    for (std::size_t i = 0; i < 16; ++i)
        if (std::from_chars(s.data() + 2 * i, s.data() + 2 * i + 2, out[i], 16).ptr != s.data() + 2 * i + 2)
            return false;
    return true;
}

// One column of the fixture: how its text lands in a channel.
struct Field {
    std::string_view name;
    std::function<bool(std::string_view, FixtureChannel&)> set;
};

// The member's type selects the parser, so "1.5" is refused for an int32_t column and accepted for
// a float one.
template <class T> Field number(std::string_view name, T FixtureChannel::*m) {
    return {name, [m](std::string_view s, FixtureChannel& c) { return parseNumber(s, c.*m); }};
}
// The setter reports success for whatever it is given, so a text column cannot make a line fail.
Field text(std::string_view name, std::u16string FixtureChannel::*m) {
    return {name, [m](std::string_view s, FixtureChannel& c) {
                c.*m = os::utf8ToUtf16(s);
                return true;
            }};
}

// Built on the first call and constant afterwards, so the parser may keep pointers to its entries.
const std::vector<Field>& fields() {
    static const std::vector<Field> table{
        {"id", [](std::string_view s, FixtureChannel& c) { return parseId(s, c.id); }},
        text("name", &FixtureChannel::name),
        text("unit", &FixtureChannel::unit),
        number("kind", &FixtureChannel::kind),
        number("L", &FixtureChannel::indexL),
        number("F", &FixtureChannel::flagF),
        number("linked", &FixtureChannel::linked),
        number("state", &FixtureChannel::state),
        text("comment", &FixtureChannel::comment),
        text("object", &FixtureChannel::object),
        number("x", &FixtureChannel::x),
        number("y", &FixtureChannel::y),
        number("z", &FixtureChannel::z),
        number("p", &FixtureChannel::p),
        text("label", &FixtureChannel::label),
        number("rate", &FixtureChannel::rate),
        number("max", &FixtureChannel::maxLevel),
        number("min", &FixtureChannel::minLevel),
        number("ref", &FixtureChannel::reference),
        number("offset", &FixtureChannel::offset),
        number("sens", &FixtureChannel::sensitivity),
        text("sensunit", &FixtureChannel::sensitivityUnit),
        number("sync", &FixtureChannel::sync),
    };
    return table;
}

// Keeps empty parts, so positions still match the columns: "a", two tabs and "b" give three parts,
// the middle one empty. The parts are views into the line and must not outlive its text.
std::vector<std::string_view> splitTabs(std::string_view line) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto tab = line.find('\t');
        parts.push_back(line.substr(0, tab));
        if (tab == std::string_view::npos) return parts;
        line.remove_prefix(tab + 1);
    }
}

} // namespace

// Collects into local vectors and moves the result to `out` only at the end, so an error on any
// line leaves the caller's channels as they were.
bool parseChannelFixture(std::string_view text, std::vector<FixtureChannel>& out, std::string& error) {
    std::vector<const Field*> columns;
    std::vector<FixtureChannel> channels;
    bool header = false;
    int lineNo = 0;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        // Without a final newline the rest of the text is the last line, and removing all of it
        // ends the loop.
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        // Blank and comment lines count too, so the number in an error matches the line in the
        // file.
        ++lineNo;
        // Accepts files with CR LF line ends; otherwise the CR would become part of the last
        // field.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        const auto parts = splitTabs(line);
        if (!header) {
            for (std::string_view name : parts) {
                const Field* found = nullptr;
                // Names must match exactly, upper and lower case included. A column named twice is
                // accepted, and the later field overwrites the earlier one.
                for (const Field& f : fields())
                    if (f.name == name) found = &f;
                if (!found) {
                    error = "line " + std::to_string(lineNo) + ": unknown column '" + std::string(name) + "'";
                    return false;
                }
                columns.push_back(found);
            }
            header = true;
            continue;
        }
        // Fewer fields are allowed, but more would index past the end of `columns` below.
        if (parts.size() > columns.size()) {
            error = "line " + std::to_string(lineNo) + ": more fields than columns";
            return false;
        }
        // A fresh record for each line, so nothing carries over from the line before.
        FixtureChannel c;
        for (std::size_t i = 0; i < parts.size(); ++i)
            if (!columns[i]->set(parts[i], c)) {
                error = "line " + std::to_string(lineNo) + ": bad " + std::string(columns[i]->name) + " '" +
                        std::string(parts[i]) + "'";
                return false;
            }
        channels.push_back(std::move(c));
    }
    // A text with no channel lines is valid and leaves an empty table.
    out = std::move(channels);
    return true;
}

// A failed parse keeps the channels loaded before.
bool ChannelTable::loadText(std::string_view text, std::string& error) {
    return parseChannelFixture(text, channels_, error);
}

bool ChannelTable::load(const std::string& path, std::string& error) {
    // Binary mode passes the bytes on unchanged; the parser deals with the line ends itself.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    std::stringstream s;
    s << in.rdbuf();
    return loadText(s.str(), error);
}

const FixtureChannel* ChannelTable::at(int64_t index) const {
    // Compared as signed 64-bit values, so a negative index is refused instead of wrapping to a
    // huge one.
    if (index < 0 || index >= static_cast<int64_t>(channels_.size())) return nullptr;
    return &channels_[static_cast<std::size_t>(index)];
}

// Searches in file order, so of several channels with the same L the first one answers.
const FixtureChannel* ChannelTable::byL(int64_t l) const {
    for (const FixtureChannel& c : channels_)
        if (c.indexL == l) return &c;
    return nullptr;
}

// The closures in the map hold `tableOf` and the member pointers by value, so the map can outlive
// this call. They hold no table: it is looked up again for each call from `self`.
com::DispatchMap channelServerDispatch(ChannelTable& (*tableOf)(void* self)) {
    using Fn = std::function<Variant(ChannelTable&, std::span<Variant>)>;
    auto method = [tableOf](com::DispId id, const char* name, com::DispType result,
                            std::vector<com::DispType> params, Fn fn) {
        com::DispatchMember m;
        m.id = id;
        m.name = name;
        m.kind = com::MemberKind::Method;
        m.type = result;
        m.params = std::move(params);
        m.call = [tableOf, fn = std::move(fn), result](void* self, std::span<Variant> args,
                                                       Variant& out) -> com::HRESULT {
            // The function may also write into `args`, which is how members with several results
            // hand them back. The returned value is then converted to the declared kind, and the
            // outcome of that conversion is the outcome of the call.
            Variant r = fn(tableOf(self), args);
            return result.kind == VarType::Empty ? (out = Variant(), com::S_OK)
                                                 : r.changeType(result.kind, out);
        };
        return m;
    };
    // A member of one channel: the value of a field, or the failure value.
    auto i4 = [&](com::DispId id, const char* name, int32_t FixtureChannel::*f) {
        return method(id, name, VarType::I4, {VarType::I4}, [f](ChannelTable& t, std::span<Variant> a) {
            const FixtureChannel* c = t.at(a[0].asInt());
            return Variant(c ? c->*f : int32_t(-101));
        });
    };
    auto r4 = [&](com::DispId id, const char* name, float FixtureChannel::*f) {
        return method(id, name, VarType::R4, {VarType::I4}, [f](ChannelTable& t, std::span<Variant> a) {
            const FixtureChannel* c = t.at(a[0].asInt());
            return Variant(c ? c->*f : -101.0f);
        });
    };
    auto bstr = [&](com::DispId id, const char* name, std::u16string FixtureChannel::*f) {
        return method(id, name, VarType::Text, {VarType::I4}, [f](ChannelTable& t, std::span<Variant> a) {
            const FixtureChannel* c = t.at(a[0].asInt());
            // An absent channel and one whose text is empty look the same here; the channel count
            // tells them apart.
            return Variant(c ? c->*f : std::u16string());
        });
    };
    com::DispatchMap map{
        method(7, "GetChannelCount", VarType::I4, {},
               [](ChannelTable& t, std::span<Variant>) { return Variant(int32_t(t.channels().size())); }),
        // The buffer's address travels in the pointer kind, never in 32 bits.
        method(115, "GetChannelId", VarType::I4, {VarType::I4, VarType::Ptr},
               [](ChannelTable& t, std::span<Variant> a) {
                   const FixtureChannel* c = t.at(a[0].asInt());
                   // Failure is -1 in this member, not -101. The caller's buffer must have room
                   // for 16 bytes, since no size is passed in.
                   if (!c || !a[1].asPtr()) return Variant(int32_t(-1));
                   std::memcpy(a[1].asPtr(), c->id.data(), c->id.size());
                   return Variant(int32_t(0));
               }),
        bstr(9, "GetChannelName", &FixtureChannel::name),
        bstr(10, "GetChannelUnit", &FixtureChannel::unit),
        i4(95, "GetChannelKind", &FixtureChannel::kind),
        i4(43, "GetChannelL", &FixtureChannel::indexL),
        method(131, "GetFlagOfL", VarType::I4, {VarType::I4, VarType::I4},
               [](ChannelTable& t, std::span<Variant> a) {
                   // The argument is an L value, not a position: 7 finds the channel whose L is 7,
                   // wherever it stands in the table.
                   const FixtureChannel* c = t.byL(a[0].asInt());
                   if (!c) return Variant(int32_t(-101));
                   // The flag goes back through the second argument, which stays untouched when no
                   // channel is found.
                   a[1] = Variant(c->flagF);
                   return Variant(int32_t(0));
               }),
        method(127, "GetStateOfL", VarType::I4, {VarType::I4},
               [](ChannelTable& t, std::span<Variant> a) {
                   const FixtureChannel* c = t.byL(a[0].asInt());
                   // Answers from `linked`, found by L, whereas member 126 answers from `state`,
                   // found by table index.
                   return Variant(c ? c->linked : int32_t(-101));
               }),
        i4(126, "GetChannelState", &FixtureChannel::state),
        bstr(165, "GetChannelComment", &FixtureChannel::comment),
        bstr(211, "GetChannelObject", &FixtureChannel::object),
        method(166, "GetChannelPosition", VarType::I4,
               {VarType::I4, VarType::R8, VarType::R8, VarType::R8, VarType::I4},
               [](ChannelTable& t, std::span<Variant> a) {
                   const FixtureChannel* c = t.at(a[0].asInt());
                   if (!c) return Variant(int32_t(-101));
                   // The position comes back through arguments 1 to 4, and the return value only
                   // tells whether the channel exists.
                   a[1] = Variant(c->x);
                   a[2] = Variant(c->y);
                   a[3] = Variant(c->z);
                   a[4] = Variant(c->p);
                   return Variant(int32_t(0));
               }),
        bstr(83, "GetChannelLabel", &FixtureChannel::label),
        r4(4, "GetSamplingRate", &FixtureChannel::rate),
        r4(11, "GetMaxLevel", &FixtureChannel::maxLevel),
        r4(12, "GetMinLevel", &FixtureChannel::minLevel),
        r4(13, "GetReference", &FixtureChannel::reference),
        r4(40, "GetOffset", &FixtureChannel::offset),
        r4(70, "GetSensitivity", &FixtureChannel::sensitivity),
        bstr(174, "GetSensitivityUnit", &FixtureChannel::sensitivityUnit),
        method(113, "GetSync", VarType::I4, {VarType::I4, VarType::I4},
               [](ChannelTable& t, std::span<Variant> a) {
                   const FixtureChannel* c = t.at(a[0].asInt());
                   if (!c) return Variant(int32_t(-101));
                   a[1] = Variant(c->sync);
                   return Variant(int32_t(0));
               }),
        method(1000, "LoadFixture", VarType::I4, {VarType::Text},
               [](ChannelTable& t, std::span<Variant> a) {
                   // The reason for a failure is dropped: an unreadable file and a malformed one
                   // both give -1, and the table keeps its previous channels.
                   std::string error;
                   return Variant(int32_t(t.load(a[0].asUtf8(), error) ? 0 : -1));
               }),
    };
    return map;
}

namespace {
// `self` must be the very ChannelServerObject pointer that invoke passes, because a cast from
// void* cannot adjust for a base class.
ChannelTable& objectTable(void* self) {
    return static_cast<ChannelServerObject*>(self)->table();
}
// All objects share one map, built on first use; this works because the map holds no state of a
// single object.
const com::DispatchMap& objectMap() {
    static const com::DispatchMap map = channelServerDispatch(&objectTable);
    return map;
}
} // namespace

// Both interfaces are answered with the same pointer, so callers can compare object identity. The
// reference added here belongs to the caller, who must release it.
com::HRESULT ChannelServerObject::queryInterface(const com::Guid& iid, void** out) {
    if (!out) return com::E_POINTER;
    if (iid == com::IID_IUnknown || iid == com::IID_IDispatch) {
        *out = static_cast<com::IDispatch*>(this);
        addRef();
        return com::S_OK;
    }
    *out = nullptr;
    return com::E_NOINTERFACE;
}

// The count is kept in a local because the object may be gone by the return. The atomic decrement
// lets only one caller see 0, and the private destructor keeps outside code from deleting the
// object directly.
uint32_t ChannelServerObject::release() {
    const uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
}

// Passes `this` as `self`, from which objectTable finds this object's own table.
com::HRESULT ChannelServerObject::invoke(com::DispId id, uint16_t flags, std::span<Variant> args,
                                         Variant* result) {
    return objectMap().invoke(this, id, flags, args, result);
}

com::HRESULT ChannelServerObject::getIdOfName(std::string_view name, com::DispId* id) {
    return objectMap().getIdOfName(name, id);
}

} // namespace varnik::sim
