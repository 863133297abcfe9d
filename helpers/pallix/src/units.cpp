/*
 * Turns compact text rows into prefix, group and unit tables, and resolves unit names against
 * them. ensureUnitTables() has to succeed before an accessor or parser is used, because these read
 * gPrefixes, gGroups and gUnits without checking that they are built. The build cuts each row into
 * fields from its end and translates the admitted prefixes into a bit mask. parseUnitName() obeys
 * that mask, while the source and group parsers ignore it and refuse prefixes only to units with
 * an offset. A match from any of the parsers goes through fillInfo() into the caller's record.
 */
#include "units.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <mutex>

namespace pallix {
namespace {

// power;international;local. The micro prefix is the Greek mu (U+03BC).
constexpr const char16_t* kPrefixTexts[kPrefixCount - 1] = {
    u"3;k;к",  u"-3;m;м",  u"6;M;М",   u"-6;μ;мк", u"9;G;Г", u"-9;n;н",
    u"12;T;Т", u"-12;p;п", u"1;da;да", u"-1;d;д",  u"2;h;г", u"-2;c;с",
};

// international;local;above one (da h k M G T);below one (d c m μ n p);factor;
// offset;marks (s: the group's SI unit, d: its default unit);group.
constexpr const char16_t* kUnitTexts[kUnitCount] = {
    u"m;м;001111;111111;1;0;sd;0",          u"mile;миля;000000;000000;1852;0;;0",
    u"kg;кг;000000;000000;1;0;sd;1",        u"г;г;000000;001111;0.001;0;;1",
    u"t;т;001111;000000;1000;0;;1",         u"s;с;000000;001111;1;0;sd;2",
    u"min;мин;000000;000000;60;0;;2",       u"h;ч;000000;000000;3600;0;;2",
    u"d;сут;000000;000000;86400;0;;2",      u"K;К;000000;000000;1;0;s;3",
    u"°C;°С;000000;000000;1;273.15;d;3",    u"°F;°Ф;000000;000000;0.55555555555555558;255.3722222222222;;3",
    u"m/s;м/с;001111;111111;1;0;sd;4",      u"m/s²;м/с²;001111;111111;1;0;sd;5",
    u"g;g;000000;000000;9.80665;0;;5",      u"Hz;Гц;001111;001111;1;0;sd;6",
    u"Pa;Па;001111;001111;1;0;s;7",         u"atm;атм;000000;000000;98066.5;0;d;7",
    u"bar;бар;000000;000000;100000;0;;7",   u"mm Hg;мм рт.ст.;000000;000000;133.322;0;;7",
    u"A;А;001111;001111;1;0;sd;8",          u"V;В;001111;001111;1;0;sd;9",
    u"Ω;Ом;001111;001111;1;0;sd;10",        u"kgf/cm²;кгс/см²;000000;000000;98066.5;0;;7",
    u"N;Н;001100;001100;1;0;sd;11",         u"kgf;кгс;000000;000000;9.80665;0;;11",
    u"dyn;дин;001111;001111;1e-5;0;;11",    u"rad;рад;000000;000000;1;0;s;12",
    u"°;°;000000;000000;0.01745329;0;d;12",
};

// Digit i of a unit's "above one" column switches on entry i. The values must agree with
// kPowerBits, since parseUnitName() compares a mask built from here with a prefix bit taken from
// there.
constexpr uint32_t kAboveBits[6] = {0x20000, 0x40000, 0x80000, 0x100000, 0x200000, 0x400000};
constexpr uint32_t kBelowBits[6] = {0x8000, 0x4000, 0x2000, 0x1000, 0x800, 0x400};

struct PowerBit {
    int power;
    uint32_t bit;
};
// Power 0 has the bit kMaskNoPrefix, so the bare unit can be looked up in both directions like a
// prefix.
constexpr PowerBit kPowerBits[] = {
    {3, 0x80000}, {-3, 0x2000}, {6, 0x100000}, {-6, 0x1000}, {9, 0x200000}, {-9, 0x800},  {12, 0x400000},
    {-12, 0x400}, {1, 0x20000}, {-1, 0x8000},  {2, 0x40000}, {-2, 0x4000},  {0, 0x10000},
};

// The position is the group number in the last field of a unit row, so reordering these entries
// means renumbering the rows. The two unit indices are filled in by buildUnit().
Group gGroups[kGroupCount] = {
    {u"Длина"},
    {u"Масса"},
    {u"Время"},
    {u"Температура"},
    {u"Скорость"},
    {u"Ускорение"},
    {u"Частота"},
    {u"Давление"},
    {u"Электрический ток"},
    {u"Электрическое напряжение"},
    {u"Электрическое сопротивление"},
    {u"Сила"},
    {u"Угол"},
};
// Record 0 stands for "no prefix", with power 0 and factor 1. The loops over real prefixes
// therefore start at 1.
Prefix gPrefixes[kPrefixCount];
Unit gUnits[kUnitCount];

std::mutex gBuildMutex;
std::atomic<bool> gBuilt{false};
std::atomic<int> gFailBuilds{0};

// Takes the field behind the last ';' and cuts the text there; false when the
// text holds no ';'.
bool takeLast(std::u16string& text, std::u16string& field) {
    // Searching from the end makes the fields come out in reverse: "3;k;к" gives "к", then "k",
    // and leaves "3" with no separator.
    const std::size_t at = text.rfind(u';');
    if (at == std::u16string::npos) return false;
    field = text.substr(at + 1);
    text.resize(at);
    return true;
}

// A character outside ASCII becomes '?', which no number contains, so the parsers below refuse the
// field instead of misreading it.
std::string ascii(std::u16string_view s) {
    std::string out;
    for (char16_t c : s)
        out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

bool parseInt(std::u16string_view s, int& value) {
    const std::string a = ascii(s);
    auto [end, ec] = std::from_chars(a.data(), a.data() + a.size(), value);
    // The whole field has to be consumed: "12x" is refused, and so is an empty field, for which
    // from_chars reports an error.
    return ec == std::errc() && end == a.data() + a.size();
}

bool parseDouble(std::u16string_view s, double& value) {
    const std::string a = ascii(s);
    auto [end, ec] = std::from_chars(a.data(), a.data() + a.size(), value);
    return ec == std::errc() && end == a.data() + a.size();
}

bool buildPrefix(std::u16string text, Prefix& p) {
    std::u16string local, international, power;
    if (!takeLast(text, local) || !takeLast(text, international)) return false;
    power = text;
    int value = 0;
    if (local.size() > 3 || international.size() > 3 || !parseInt(power, value)) return false;
    p.power = static_cast<int16_t>(value);
    // A power missing from kPowerBits would get bit 1. No unit mask sets that bit, so
    // parseUnitName() would not accept such a prefix.
    p.bit = powerToBit(value);
    p.international = international;
    p.local = local;
    p.factor = std::pow(10.0, value);
    return true;
}

// The fields must be taken in the reverse of their order in the row: group, marks, offset, factor,
// below, above, local name. What remains is the international name. A false return can leave u and
// the group's indices partly written, which is why gBuilt is set only after a complete build.
bool buildUnit(int index, std::u16string text, Unit& u) {
    std::u16string field;
    int groupIndex = 0;
    if (!takeLast(text, field) || !parseInt(field, groupIndex) || groupIndex < 0 || groupIndex >= kGroupCount)
        return false;
    u.group = static_cast<int16_t>(groupIndex);
    if (!takeLast(text, field)) return false;
    // The marks are independent. "sd" makes one unit both, while temperature has K as its SI unit
    // and °C as its default.
    if (field.find(u's') != std::u16string::npos) gGroups[groupIndex].siUnit = index;
    if (field.find(u'd') != std::u16string::npos) gGroups[groupIndex].defaultUnit = index;
    std::u16string offset, factor;
    if (!takeLast(text, offset) || !takeLast(text, factor)) return false;
    if (!parseDouble(offset, u.offset) || !parseDouble(factor, u.factor)) return false;
    std::u16string below, above;
    if (!takeLast(text, below) || !takeLast(text, above) || below.size() != 6 || above.size() != 6)
        return false;
    // The bare unit is always admitted. For N, with "001100" in both columns, k and M add
    // 0x180000, m and μ add 0x3000, and together with the two general bits the mask is 0x193002.
    uint32_t mask = kMaskNoPrefix;
    for (int i = 0; i < 6; ++i) {
        if (below[i] == u'1') mask |= kBelowBits[i] | kMaskAnyPrefix;
        if (above[i] == u'1') mask |= kAboveBits[i] | kMaskAnyPrefix;
    }
    u.mask = mask;
    if (!takeLast(text, u.local)) return false;
    u.international = text;
    return true;
}

bool buildTables() {
    // The counter is read first so that it does not fall below zero when no failure has been
    // requested.
    const bool sabotage = gFailBuilds.load() > 0 && gFailBuilds.fetch_sub(1) > 0;
    gPrefixes[0] = Prefix{};
    for (int i = 1; i < kPrefixCount; ++i) {
        std::u16string text = kPrefixTexts[i - 1];
        // This text has no ';', so buildPrefix() refuses it. Using the last row makes the build
        // stop with the tables half filled.
        if (sabotage && i == kPrefixCount - 1) text = u"-2";
        if (!buildPrefix(text, gPrefixes[i])) return false;
    }
    for (Group& g : gGroups)
        g.siUnit = g.defaultUnit = 0;
    for (int i = 0; i < kUnitCount; ++i) {
        gUnits[i] = Unit{};
        if (!buildUnit(i, kUnitTexts[i], gUnits[i])) return false;
    }
    return true;
}

// Leaves out.flags alone, because only parseUnitName() reports flags. Names longer than 15
// characters are cut to fit the 16-unit fields.
void fillInfo(STRUCT_UNIT_INFO& out, int unitIndex, int power, double factor, double offset,
              std::u16string_view international, std::u16string_view local) {
    out.group = static_cast<uint16_t>(gUnits[unitIndex].group);
    out.unit = static_cast<uint16_t>(unitIndex);
    out.power = static_cast<int16_t>(power);
    out.factor = factor;
    out.offset = offset;
    copyField(out.nameInternational, 16, international);
    copyField(out.nameLocal, 16, local);
}

} // namespace

bool ensureUnitTables() {
    // The acquire pairs with the release store below: a thread that sees true here also sees the
    // finished tables, without taking the mutex.
    if (gBuilt.load(std::memory_order_acquire)) return true;
    std::lock_guard<std::mutex> lock(gBuildMutex);
    // Another thread may have finished the build while this one waited for the mutex.
    if (gBuilt.load(std::memory_order_relaxed)) return true;
    if (!buildTables()) return false;
    gBuilt.store(true, std::memory_order_release);
    return true;
}

// Clearing gBuilt forces a rebuild even if the tables were complete. With a count of 1 the next
// ensureUnitTables() fails and the one after it succeeds.
void failNextTableBuilds(int count) {
    std::lock_guard<std::mutex> lock(gBuildMutex);
    gBuilt.store(false);
    gFailBuilds.store(count);
}

// The index is not checked here or in the two accessors below; the caller keeps it from 0 to the
// table's count minus one.
const Prefix& prefix(int index) {
    return gPrefixes[index];
}
const Group& group(int index) {
    return gGroups[index];
}
const Unit& unit(int index) {
    return gUnits[index];
}

uint32_t powerToBit(int power) {
    for (const PowerBit& pb : kPowerBits)
        if (pb.power == power) return pb.bit;
    return 1;
}

int bitToPower(uint32_t bit) {
    for (const PowerBit& pb : kPowerBits)
        if (pb.bit == bit) return pb.power;
    return 0;
}

const Prefix& prefixOfPower(int power) {
    // Power 0 needs no search, as record 0 is also the answer when nothing matches.
    for (int i = 1; i < kPrefixCount; ++i)
        if (gPrefixes[i].power == power) return gPrefixes[i];
    return gPrefixes[0];
}

void replaceCaretSquare(std::u16string& text) {
    std::size_t at = 0;
    while ((at = text.find(u"^2", at)) != std::u16string::npos)
        text.replace(at, 2, u"²");
}

// Compares exact names of all units before trying any prefixed name. The text is taken as it is,
// so a caller that wants "^2" understood runs replaceCaretSquare() first.
int32_t parseUnitName(std::u16string_view text, STRUCT_UNIT_INFO& out, bool* matchedLocal) {
    for (int i = 0; i < kUnitCount; ++i) {
        const Unit& u = gUnits[i];
        // The local name is tested first, so a unit whose two names are equal, such as "°",
        // reports a local match.
        const bool local = text == u.local;
        if (local || text == u.international) {
            fillInfo(out, i, 0, u.factor, u.offset, u.international, u.local);
            // Only the low half of the mask fits: the bits for prefixes below one and
            // kMaskAnyPrefix. For V the mask 0x793C02 becomes 0x3C02.
            out.flags = static_cast<uint16_t>(u.mask & 0xFFFF);
            if (matchedLocal) *matchedLocal = local;
            return kvOk;
        }
    }
    for (int i = 0; i < kUnitCount; ++i) {
        const Unit& u = gUnits[i];
        for (int p = 1; p < kPrefixCount; ++p) {
            const Prefix& pr = gPrefixes[p];
            // This is where "ks" is refused, as seconds admit no prefix above one;
            // parseSourceUnitName() accepts it.
            if (!(u.mask & pr.bit)) continue;
            const std::u16string local = pr.local + u.local;
            const std::u16string international = pr.international + u.international;
            const bool isLocal = text == local;
            if (isLocal || text == international) {
                // The factor leads to the SI unit: "kt" gives 1000 * 1000 = 1e6, in kilograms.
                fillInfo(out, i, pr.power, pr.factor * u.factor, u.offset, international, local);
                out.flags = static_cast<uint16_t>(u.mask & 0xFFFF);
                if (matchedLocal) *matchedLocal = isLocal;
                return kvOk;
            }
        }
    }
    return kvErrorUnknownUnit;
}

namespace {

// The shared search of the source and group parsers: exact names first
// (international before local), then every prefix with every unit. A unit with
// an offset takes no prefix: its prefixed factor would have no meaning.
bool parseAnyPrefix(std::u16string_view text, int onlyGroup, STRUCT_UNIT_INFO& out) {
    for (int i = 0; i < kUnitCount; ++i) {
        const Unit& u = gUnits[i];
        if (onlyGroup >= 0 && u.group != onlyGroup) continue;
        if (text == u.international || text == u.local) {
            fillInfo(out, i, 0, u.factor, u.offset, u.international, u.local);
            return true;
        }
        // With no group given, prefixed names wait for the second pass, so that an exact name of a
        // later unit wins over a prefixed name of an earlier one.
        if (onlyGroup < 0) continue;
        // The group parser tries the prefixed names of a unit right after its exact names.
        for (int p = 1; p < kPrefixCount && u.offset == 0; ++p) {
            const Prefix& pr = gPrefixes[p];
            const std::u16string international = pr.international + u.international;
            const std::u16string local = pr.local + u.local;
            if (text == international || text == local) {
                fillInfo(out, i, pr.power, pr.factor * u.factor, 0, international, local);
                return true;
            }
        }
    }
    if (onlyGroup >= 0) return false;
    for (int i = 0; i < kUnitCount; ++i) {
        const Unit& u = gUnits[i];
        if (u.offset != 0) continue;
        for (int p = 1; p < kPrefixCount; ++p) {
            const Prefix& pr = gPrefixes[p];
            const std::u16string international = pr.international + u.international;
            const std::u16string local = pr.local + u.local;
            if (text == international || text == local) {
                fillInfo(out, i, pr.power, pr.factor * u.factor, 0, international, local);
                return true;
            }
        }
    }
    return false;
}

} // namespace

bool parseSourceUnitName(std::u16string_view text, STRUCT_UNIT_INFO& out) {
    // The cut comes before the replacement, so a "^2" counts as two of the 15 characters.
    std::u16string cut(text.substr(0, 15));
    replaceCaretSquare(cut);
    return parseAnyPrefix(cut, -1, out);
}

// The group can change the meaning of a name. In group 5 "kg" is k with the unit g, factor
// 9806.65, while parseSourceUnitName() finds the mass unit by its exact name.
bool parseGroupUnitName(std::u16string_view text, int groupIndex, STRUCT_UNIT_INFO& out) {
    return parseAnyPrefix(text, groupIndex, out);
}

namespace {
struct SuperPair {
    char16_t plain;
    char16_t super;
};
constexpr SuperPair kSuper[] = {
    {u'-', u'\u207B'}, {u'.', u'\u00B7'}, {u'0', u'\u2070'}, {u'1', u'\u00B9'},
    {u'2', u'\u00B2'}, {u'3', u'\u00B3'}, {u'4', u'\u2074'}, {u'5', u'\u2075'},
    {u'6', u'\u2076'}, {u'7', u'\u2077'}, {u'8', u'\u2078'}, {u'9', u'\u2079'},
};
} // namespace

bool toSuperscript(char16_t c, char16_t& out) {
    for (const SuperPair& p : kSuper)
        if (p.plain == c) {
            out = p.super;
            return true;
        }
    return false;
}

bool fromSuperscript(char16_t c, char16_t& out) {
    // The plus sign is converted in this direction only; toSuperscript() returns false for '+'.
    if (c == u'\u207A') {
        out = u'+';
        return true;
    }
    for (const SuperPair& p : kSuper)
        if (p.super == c) {
            out = p.plain;
            return true;
        }
    return false;
}

void copyField(char16_t* field, std::size_t capacity, std::u16string_view text) {
    // The capacity must be at least 1, since 0 would wrap around in the subtraction.
    const std::size_t n = std::min(text.size(), capacity - 1);
    std::memcpy(field, text.data(), n * sizeof(char16_t));
    field[n] = 0;
}

// Stops at the capacity if the field has no terminator. The view points into the field and is
// valid only as long as the field is.
std::u16string_view fieldView(const char16_t* field, std::size_t capacity) {
    std::size_t n = 0;
    while (n < capacity && field[n])
        ++n;
    return {field, n};
}

std::size_t textLength(const char16_t* text) {
    std::size_t n = 0;
    if (text)
        while (text[n])
            ++n;
    return n;
}

} // namespace pallix
