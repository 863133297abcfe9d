// The exported queries over the unit tables: groups, group masks, the
// international spelling and the linear factor between two units.
#include <exception>

#include "units.h"

using namespace pallix;

namespace {

// Normalises and parses a unit text the way every query does.
int32_t parseQueryText(const char16_t* text, STRUCT_UNIT_INFO& info, bool* matchedLocal = nullptr,
                       std::u16string* normalised = nullptr) {
    std::u16string work(text);
    replaceCaretSquare(work);
    // Handed out before parsing, so the caller has the normalised text even if the unit is
    // unknown.
    if (normalised) *normalised = work;
    return parseUnitName(work, info, matchedLocal);
}

// Stops exceptions at the exported functions; a failed allocation is reported as kvErrorTables
// too.
template <typename F> int32_t guarded(F&& body) {
    try {
        return body();
    } catch (...) {
        return kvErrorTables;
    }
}

} // namespace

// The count is a constant written before the tables are checked, so it is valid even with
// kvErrorTables. The same holds for the unit count below.
int32_t kvGetNumberGroupUnit(uint32_t* count) {
    if (!count) return kvErrorNull;
    *count = kGroupCount;
    return guarded([]() -> int32_t { return ensureUnitTables() ? kvOk : kvErrorTables; });
}

int32_t kvGetNumberTypeUnit(uint32_t* count) {
    if (!count) return kvErrorNull;
    *count = kUnitCount;
    return guarded([]() -> int32_t { return ensureUnitTables() ? kvOk : kvErrorTables; });
}

// Meant for two calls: a null name stores the needed size, terminator included, and a second call
// with that capacity fetches the text.
int32_t kvGetNameGroupUnit(uint32_t index, char16_t* name, uint32_t* size) {
    if (index >= static_cast<uint32_t>(kGroupCount)) return kvErrorArgument;
    if (!size) return kvErrorNull;
    return guarded([&]() -> int32_t {
        if (!ensureUnitTables()) return kvErrorTables;
        const std::u16string_view text = group(static_cast<int>(index)).localName;
        const uint32_t needed = static_cast<uint32_t>(text.size()) + 1;
        if (!name) {
            *size = needed;
            return kvOk;
        }
        if (*size < needed) {
            // A short buffer still gets what copyField writes within *size, but *size is not
            // raised to the needed value.
            if (*size > 0) copyField(name, *size, text);
            return kvErrorSmall;
        }
        copyField(name, needed, text);
        return kvOk;
    });
}

int32_t kvGetIndexGroup(const char16_t* unitText, uint32_t* index) {
    // Set before any check, so after a failure the caller holds a value that is no group index.
    if (index) *index = 0xFFFFFFFF;
    if (!unitText || !index) return kvErrorNull;
    if (!*unitText) return kvErrorEmpty;
    return guarded([&]() -> int32_t {
        if (!ensureUnitTables()) return kvErrorTables;
        STRUCT_UNIT_INFO info{};
        const int32_t status = parseQueryText(unitText, info);
        if (status != kvOk) return status;
        *index = info.group;
        return kvOk;
    });
}

// Gives the group as a single bit, so group 5 yields 32; 0 stands for failure.
int32_t kvGetTypeGroup(const char16_t* unitText, uint64_t* mask) {
    if (mask) *mask = 0;
    if (!unitText || !mask) return kvErrorNull;
    if (!*unitText) return kvErrorEmpty;
    return guarded([&]() -> int32_t {
        if (!ensureUnitTables()) return kvErrorTables;
        STRUCT_UNIT_INFO info{};
        const int32_t status = parseQueryText(unitText, info);
        if (status != kvOk) return status;
        *mask = uint64_t{1} << info.group;
        return kvOk;
    });
}

// An index outside the table gives 0, a mask without a group.
void kvConvert_IndexGroup_TGM(uint32_t index, uint64_t* mask) {
    if (!mask) return;
    *mask = index < static_cast<uint32_t>(kGroupCount) ? uint64_t{1} << index : 0;
}

// Only a mask equal to one group's bit converts: 0x20 gives 5, while 0x30, with two bits, and 0
// both give 0xFFFFFFFF.
void kvConvert_TGM_IndexGroup(uint64_t mask, uint32_t* index) {
    if (!index) return;
    *index = 0xFFFFFFFF;
    for (uint32_t i = 0; i < static_cast<uint32_t>(kGroupCount); ++i)
        if (mask == uint64_t{1} << i) *index = i;
}

// out holds the normalised input with kvAlreadyInternational and also with kvErrorUnknownUnit, and
// the table's spelling with kvOk. Earlier errors leave it untouched.
int32_t kvGetInternationalUnit(const char16_t* unitText, std::u16string& out) {
    if (!unitText) return kvErrorNull;
    if (!*unitText) return kvErrorEmpty;
    return guarded([&]() -> int32_t {
        if (!ensureUnitTables()) return kvErrorTables;
        STRUCT_UNIT_INFO info{};
        bool local = false;
        if (parseQueryText(unitText, info, &local, &out) != kvOk) return kvErrorUnknownUnit;
        if (!local) return kvAlreadyInternational;
        out = fieldView(info.nameInternational, 16);
        return kvOk;
    });
}

// A source value x becomes k * x + b: it is brought to the group's common scale by the source's
// factor and offset, then taken back by the target's. Factors of 1 with offsets 273.15 and 0 give
// k = 1 and b = 273.15.
int32_t kvGetConversionFactorEx(const char16_t* source, const char16_t* destination, double* k, double* b) {
    if (k) *k = 1;
    if (b) *b = 0;
    if (!source || !destination || !k || !b) return kvErrorNull;
    if (!*source || !*destination) return kvErrorEmpty;
    return guarded([&]() -> int32_t {
        if (!ensureUnitTables()) return kvErrorTables;
        STRUCT_UNIT_INFO src{}, dst{};
        if (parseQueryText(source, src) != kvOk || parseQueryText(destination, dst) != kvOk)
            return kvErrorUnknownUnit;
        // Scales are comparable only within a group.
        if (src.group != dst.group) return kvErrorOtherGroup;
        // A target factor of 0 counts as 1, which avoids a division by zero.
        const double c = dst.factor != 0 ? 1 / dst.factor : 1;
        *k = src.factor * c;
        *b = (src.offset - dst.offset) * c;
        return kvOk;
    });
}

// Drops the offset, so between units whose offsets differ the factor converts differences, not
// absolute values. *k is 1 after a failure.
int32_t kvGetConversionFactor(const char16_t* source, const char16_t* destination, double* k) {
    if (!k) return kvErrorNull;
    double factor = 1, offset = 0;
    const int32_t status = kvGetConversionFactorEx(source, destination, &factor, &offset);
    if (k) *k = status == kvOk ? factor : 1;
    return status;
}
