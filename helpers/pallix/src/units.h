// Inside Pallix: the prefix, group and unit tables, the parsers over them and
// the small text helpers the other modules share. The tables are built once
// per process from their texts; every reader calls ensureUnitTables() first.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pallix.h"

namespace pallix {

constexpr int kPrefixCount = 13;
constexpr int kGroupCount = 13;
constexpr int kUnitCount = 29;

constexpr uint32_t kMaskNoPrefix = 0x10000;
constexpr uint32_t kMaskAnyPrefix = 0x2;

struct Prefix {
    int16_t power = 0;
    uint32_t bit = kMaskNoPrefix;
    std::u16string international;
    std::u16string local;
    double factor = 1;
};

struct Group {
    std::u16string_view localName;
    int siUnit = 0;
    int defaultUnit = 0;
};

struct Unit {
    int16_t group = 0;
    uint32_t mask = kMaskNoPrefix;
    double factor = 1;
    double offset = 0;
    std::u16string international;
    std::u16string local;
};

// True once the tables are complete. A failed build leaves them unbuilt, and
// the next call tries again; the build runs under a mutex.
bool ensureUnitTables();

const Prefix& prefix(int index);
const Group& group(int index);
const Unit& unit(int index);

uint32_t powerToBit(int power);         // 1 for a power without a prefix
int bitToPower(uint32_t bit);           // 0 for a bit that is not a prefix's
const Prefix& prefixOfPower(int power); // record 0 for a power without a prefix

// Every "^2" becomes "²".
void replaceCaretSquare(std::u16string& text);
// The general parser: 0 or -33 (out untouched).
int32_t parseUnitName(std::u16string_view text, STRUCT_UNIT_INFO& out, bool* matchedLocal = nullptr);
// The parser of a conversion record's source: cut to 15 characters, every
// prefix tried, the flags field left alone.
bool parseSourceUnitName(std::u16string_view text, STRUCT_UNIT_INFO& out);
// Only the units of one group, every prefix tried; flags left alone.
bool parseGroupUnitName(std::u16string_view text, int group, STRUCT_UNIT_INFO& out);

// Superscript forms; false for a character that has none.
bool toSuperscript(char16_t c, char16_t& out);
bool fromSuperscript(char16_t c, char16_t& out);

// Copies text into a fixed field of `capacity` units, cut so the terminator fits.
void copyField(char16_t* field, std::size_t capacity, std::u16string_view text);
std::u16string_view fieldView(const char16_t* field, std::size_t capacity);
std::size_t textLength(const char16_t* text);

// For tests: make the next `count` table builds fail.
void failNextTableBuilds(int count);

} // namespace pallix
