/*
 * Holds small helpers that the family descriptions share, the lookup of a family by its letter,
 * and family B's comparison and byte rate. The detail functions read the raw configuration block
 * or write the record one step at a time, and the plausibility tests check a value a device
 * reports against a known reference. Nothing here keeps state between calls: blocks are only read,
 * and the record belongs to the caller.
 */
#include "common.h"

#include <cstdio>

#include "varnik/os/log.h"

namespace varnik::knet {

namespace {
constexpr uint32_t kTopFour = 0xF0000000u;
constexpr uint32_t kFloatExponent = 0x7F800000u;

uint32_t bitsOf(float f) {
    return std::bit_cast<uint32_t>(f);
}
uint32_t highWord(double d) {
    return static_cast<uint32_t>(std::bit_cast<uint64_t>(d) >> 32);
}
} // namespace

// Accepts a value whose sign and top three exponent bits equal the reference's, which is a coarse
// match. Against 1.0 (0x3F800000) it lets through 2^-31 up to just under 2, while 2.0 (0x40000000)
// fails. Zero and denormals have an exponent of 0 and are refused first.
bool plausibleFloat(float value, float reference) {
    const uint32_t v = bitsOf(value);
    if ((v & kFloatExponent) == 0) return false;
    return (v & kTopFour) == (bitsOf(reference) & kTopFour);
}

// The exponent is tested on the float, since widening turns a float denormal into a normal double.
// Against 100.0 (high word 0x40590000) any finite value from 2.0 up passes, while 1.0 (0x3FF00000)
// does not.
bool plausibleDouble(float value, double reference) {
    if ((bitsOf(value) & kFloatExponent) == 0) return false;
    return (highWord(double(value)) & kTopFour) == (highWord(reference) & kTopFour);
}

const FamilyDescription* familyDescription(char letter) {
    static const FamilyDescription* const kRows[] = {&detail::kFamilyA, &detail::kFamilyB, &detail::kFamilyC,
                                                     &detail::kFamilyD, &detail::kFamilyE};
    for (const FamilyDescription* row : kRows)
        if (row->letter == letter) return row;
    return nullptr;
}

namespace detail {

// A long text is cut to fieldSize - 1 bytes, so a 16-byte field keeps 15 characters and a NUL.
// fieldSize must be at least 1, or the subtraction wraps.
void copyText(char* field, std::size_t fieldSize, const char* text) {
    std::memset(field, 0, fieldSize);
    std::size_t n = std::strlen(text);
    if (n >= fieldSize) n = fieldSize - 1;
    std::memcpy(field, text, n);
}

uint16_t descriptionRevision(const uint8_t* description) {
    const uint16_t r = get<uint16_t>(description, block::kRevision);
    return (r == 0 || r > 1000) ? 1 : r;
}

const char* reportedModelName(const uint8_t* description, uint16_t revision) {
    if (revision <= 1) return nullptr;
    const char* name = reinterpret_cast<const char*>(description + block::kModelName);
    std::size_t n = 0;
    while (n < block::kModelNameLength && name[n] != '\0')
        ++n;
    return (n >= 2 && n <= 15) ? name : nullptr;
}

void takeVersionText(_ADC_INFO_EXT& record, const uint8_t* description) {
    std::memcpy(record.VersionText, description + block::kVersionText, block::kVersionTextLength);
    record.VersionText[block::kVersionTextLength] = '\0';
}

void clearEndOfDefaults(_ADC_INFO_EXT& record) {
    record.ModifyCode = static_cast<uint16_t>(record.ModifyCode + 1);
    record.DigitalInput = 0;
    record.DigitalOutEnable = 0;
    record.DigitalOutput = 0;
    record.FlagWord = 0;
    record.FlagWordHigh = 0;
    record.ErrorCode = 0;
}

// Clamped so that the result stays positive as an int32_t: 5 gives 14, 20 stays 20 and 0x80000000
// gives 0x7FFFFFFF.
int32_t otherModel(uint32_t modelNumber) {
    return modelNumber < 14 ? 14 : static_cast<int32_t>(modelNumber > 0x7FFFFFFF ? 0x7FFFFFFF : modelNumber);
}

} // namespace detail

// ---- family B: comparison and byte rate ----

namespace {

struct ComparedField {
    const char* name;
    uint32_t offset;
    uint32_t width; // 1, 2 or 4 bytes
};
constexpr ComparedField kComparedFields[] = {
    {"SerialNumber", block::kSerialNumber, 4},
    {"ModelNumber", block::kModelNumber, 4},
    {"QuantityChannelADC", block::kQuantityChannelADC, 2},
    {"QuantityChannelDAC", block::kQuantityChannelDAC, 2},
    {"TypeDataADC", block::kTypeDataADC, 1},
    {"TypeDataDAC", block::kTypeDataDAC, 1},
    {"Channel", block::kChannel, 4},
    {"ChannelDAC", block::kChannelDAC, 4},
    {"ModaADC", block::kModaADC, 2},
    {"Rate", block::kRate, 2},
    {"RateDAC", block::kRateDAC, 2},
};

uint32_t fieldValue(const uint8_t* b, const ComparedField& f) {
    switch (f.width) {
    case 1:
        return b[f.offset];
    case 2:
        return detail::get<uint16_t>(b, f.offset);
    default:
        return detail::get<uint32_t>(b, f.offset);
    }
}

// Byte rate per Rate code; any other code has the last row's value.
struct RateRow {
    uint32_t code;
    uint32_t perUnit;
};
constexpr RateRow kRateRows[] = {{1, 4000}, {2, 2000}, {3, 1000}, {4, 400}, {5, 200}};
constexpr uint32_t kOtherRate = 10000;

} // namespace

// Stops at the first differing field in table order, so mismatch holds at most one line. Null
// blocks and wrong argument words also give false but leave the text empty, and compareB then logs
// nothing.
bool CompareDeviceConfigsB(const uint8_t* saved, const uint8_t* fresh, std::string* mismatch) {
    if (mismatch) mismatch->clear();
    if (!saved || !fresh) return false;
    for (const uint8_t* b : {saved, fresh})
        if (detail::get<uint16_t>(b, block::kFirstArg) != 1 ||
            detail::get<uint16_t>(b, block::kSecondArg) != 0)
            return false;
    for (const ComparedField& f : kComparedFields) {
        const uint32_t a = fieldValue(saved, f);
        const uint32_t b = fieldValue(fresh, f);
        if (a == b) continue;
        if (mismatch) {
            char line[160];
            std::snprintf(line, sizeof line, "MISMATCH %s %d (0x%x) != %d (0x%x)\n", f.name, int(a), a,
                          int(b), b);
            *mismatch = line;
        }
        return false;
    }
    return true;
}

namespace detail {
bool compareB(const uint8_t* saved, const uint8_t* fresh) {
    std::string line;
    const bool same = CompareDeviceConfigsB(saved, fresh, &line);
    if (!line.empty()) os::debugOut(line);
    return same;
}
} // namespace detail

// Rate 3 with NumberInput 4 gives 1000 * 4 = 4000; Rate 9 is not in the table and gives 10000 * 4
// = 40000.
uint32_t FamilyBByteRate(const _ADC_INFO_EXT& record) {
    const uint32_t k = record.NumberInput;
    uint32_t perUnit = kOtherRate;
    for (const RateRow& row : kRateRows)
        if (row.code == record.Rate) perUnit = row.perUnit;
    return perUnit * k;
}

} // namespace varnik::knet
