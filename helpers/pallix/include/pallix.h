// Pallix: measurement units, value display and unit conversion for measurement
// programs. It knows 13 decimal prefixes, 13 unit groups and 29 units, each
// with an international (Latin or Greek) and a local (Cyrillic) spelling; it
// parses unit texts ("мВ", "km/s^2"), converts linearly between units of one
// group (value_dst = value_src * k + b), turns a stream of result values into
// steady display texts, describes derived channels (derivative, integral, RMS,
// decibels, spectral densities, rescaling), switches prefixes by itself (mV,
// V, kV), applies a site's substitutions from "ConvertUnits.xml" and derives
// the unit of an integral, a derivative or a square.
//
// Every export is a plain C function returning a signed 32-bit status (0 is
// success, negative codes below). Texts are zero-terminated UTF-16. Records are
// owned by the caller and have fixed little-endian layouts.
//
// Kept as the tables have always had them, because measurement programs rely
// on the numbers and texts:
//  - the "mile" is 1852 m (the nautical mile);
//  - the gram is spelled with the Cyrillic "г" in both spellings (the Latin
//    "g" is the acceleration unit, 9.80665 m/s²);
//  - the derivative and integral transforms of a channel (types 1 and 2)
//    scale `max` by πF but `min` and `res` by 2πF/500000: these are the
//    expected ranges outside displays use, not a plain derivative bound.
//
// "ConvertUnits.xml" is looked up in the corrections directory with exactly
// that case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "varnik/os/export.h"

enum : int32_t {
    kvOk = 0,
    kvAlreadyInternational = 1,
    kvErrorArgument = -2,
    kvErrorNull = -10,
    kvErrorNeedSize = -12,
    kvErrorSmall = -15,
    kvErrorEmpty = -18,
    kvErrorTables = -24,
    kvErrorScript = -25,
    kvErrorZero = -26,
    kvErrorNegative = -28,
    kvErrorUnknownUnit = -33,
    kvErrorOtherGroup = -34,
    kvErrorNoFile = -100,
    kvErrorAttributes = -105,
    kvErrorXml = -109,
    kvErrorNotInFile = -113,
};

// One unit as the parsers describe it (88 bytes).
struct STRUCT_UNIT_INFO {
    uint16_t group; // 0..12
    uint16_t unit;  // index in the unit table, 0..28
    int16_t power;  // power of ten of the prefix, 0 for none
    uint16_t flags; // low 16 bits of the admitted-prefix mask; in a conversion record the state bits
    double factor;  // to the group's SI unit, prefix included
    double offset;  // to the group's SI unit
    char16_t nameInternational[16];
    char16_t nameLocal[16];
};
static_assert(sizeof(STRUCT_UNIT_INFO) == 88);
static_assert(offsetof(STRUCT_UNIT_INFO, group) == 0);
static_assert(offsetof(STRUCT_UNIT_INFO, unit) == 2);
static_assert(offsetof(STRUCT_UNIT_INFO, power) == 4);
static_assert(offsetof(STRUCT_UNIT_INFO, flags) == 6);
static_assert(offsetof(STRUCT_UNIT_INFO, factor) == 8);
static_assert(offsetof(STRUCT_UNIT_INFO, offset) == 16);
static_assert(offsetof(STRUCT_UNIT_INFO, nameInternational) == 24);
static_assert(offsetof(STRUCT_UNIT_INFO, nameLocal) == 56);

// Display state of one shown result (152 bytes).
enum : uint8_t { kvViewRestart = 0x1, kvViewAlign = 0x2, kvViewValid = 0x4 };
struct STRUCT_VIEW_RESALT {
    uint8_t flags;
    uint8_t repeat;      // how many times in a row the text came out unchanged
    uint8_t digits;      // current number of significant digits
    int8_t column;       // decimal-point column derived from the channel's range
    uint8_t indexPoint;  // decimal-point column set by the caller, 0..31
    int8_t leadPosition; // leading-digit position of the last value shown
    uint8_t reserved[2];
    float weight;     // smoothing weight, 0.5
    float reference;  // the value at the last change of the text
    float deviation;  // smoothed squared deviation
    float resolution; // effective resolution
    char16_t text[32];
    char16_t previous[32];
};
static_assert(sizeof(STRUCT_VIEW_RESALT) == 152);
static_assert(offsetof(STRUCT_VIEW_RESALT, repeat) == 1);
static_assert(offsetof(STRUCT_VIEW_RESALT, digits) == 2);
static_assert(offsetof(STRUCT_VIEW_RESALT, column) == 3);
static_assert(offsetof(STRUCT_VIEW_RESALT, indexPoint) == 4);
static_assert(offsetof(STRUCT_VIEW_RESALT, leadPosition) == 5);
static_assert(offsetof(STRUCT_VIEW_RESALT, weight) == 8);
static_assert(offsetof(STRUCT_VIEW_RESALT, reference) == 12);
static_assert(offsetof(STRUCT_VIEW_RESALT, deviation) == 16);
static_assert(offsetof(STRUCT_VIEW_RESALT, resolution) == 20);
static_assert(offsetof(STRUCT_VIEW_RESALT, text) == 24);
static_assert(offsetof(STRUCT_VIEW_RESALT, previous) == 88);

// A channel description (1312 bytes). Only the named fields are read or
// written; every other byte is copied as it is.
struct _CHANNEL_STRUCT {
    uint32_t size; // 1312
    uint8_t reserved0[20];
    char16_t name[200];
    uint8_t reserved1[400];
    char16_t unit[200];
    double frequency;   // values per second
    double sensitivity; // per unit of the channel
    double reference;   // reference level for decibels, > 0
    double level;       // a further level in the channel's unit
    double max;
    double min;
    double resolution; // > 0
    uint8_t reserved2[32];
};
static_assert(sizeof(_CHANNEL_STRUCT) == 1312);
static_assert(offsetof(_CHANNEL_STRUCT, name) == 24);
static_assert(offsetof(_CHANNEL_STRUCT, unit) == 824);
static_assert(offsetof(_CHANNEL_STRUCT, frequency) == 1224);
static_assert(offsetof(_CHANNEL_STRUCT, sensitivity) == 1232);
static_assert(offsetof(_CHANNEL_STRUCT, reference) == 1240);
static_assert(offsetof(_CHANNEL_STRUCT, level) == 1248);
static_assert(offsetof(_CHANNEL_STRUCT, max) == 1256);
static_assert(offsetof(_CHANNEL_STRUCT, min) == 1264);
static_assert(offsetof(_CHANNEL_STRUCT, resolution) == 1272);

// Conversion of one result into a destination unit (224 bytes).
enum : uint16_t {
    kvUnitPrefixes = 0x2,  // the destination admits prefixes
    kvUnitHasLarger = 0x4, // powerLarger and thresholdUpper are valid
    kvUnitHasSmaller = 0x8,
    kvUnitAuto = 0x10,     // automatic prefix selection
    kvUnitSwitched = 0x20, // the last kvTransformValue switched the prefix
};
struct STRUCT_UNIT_CONVERT {
    double k;
    double b;
    STRUCT_UNIT_INFO source;      // flags unused
    STRUCT_UNIT_INFO destination; // flags: the kvUnit* state bits
    int16_t powerLarger;
    int16_t powerSmaller;
    uint8_t reserved[4];
    double thresholdUpper;
    double thresholdLower;
    double prefixStep; // 10^(new power - old power) of the last switch
};
static_assert(sizeof(STRUCT_UNIT_CONVERT) == 224);
static_assert(offsetof(STRUCT_UNIT_CONVERT, b) == 8);
static_assert(offsetof(STRUCT_UNIT_CONVERT, source) == 16);
static_assert(offsetof(STRUCT_UNIT_CONVERT, destination) == 104);
static_assert(offsetof(STRUCT_UNIT_CONVERT, destination) + offsetof(STRUCT_UNIT_INFO, flags) == 110);
static_assert(offsetof(STRUCT_UNIT_CONVERT, powerLarger) == 192);
static_assert(offsetof(STRUCT_UNIT_CONVERT, powerSmaller) == 194);
static_assert(offsetof(STRUCT_UNIT_CONVERT, thresholdUpper) == 200);
static_assert(offsetof(STRUCT_UNIT_CONVERT, thresholdLower) == 208);
static_assert(offsetof(STRUCT_UNIT_CONVERT, prefixStep) == 216);

enum TypeTransformChannel : int32_t {
    kvChannelCopy = 0,
    kvChannelDerivative = 1,
    kvChannelIntegral = 2,
    kvChannelMean = 3,
    kvChannelRms = 4,
    kvChannelDecibel = 5,
    kvChannelAmplitudeDensity = 6,
    kvChannelAmplitudeDensityDb = 7,
    kvChannelPowerDensity = 8,
    kvChannelPowerDensityDb = 9,
    kvChannelLinear = 10,
    kvChannelScale = 11,
};

enum TypeTransformUnit : int32_t {
    kvUnitSource = 0,
    kvUnitSourceAuto = 1,
    kvUnitSi = 2,
    kvUnitSiAuto = 3,
    kvUnitDefault = 4,
    kvUnitDefaultAuto = 5,
    kvUnitNamed = 6,
    kvUnitNamedAuto = 7,
};

VARNIK_EXTERN_C {
    // ---- unit tables and names ---------------------------------------------
    VARNIK_API int32_t kvGetNumberGroupUnit(uint32_t * count);
    VARNIK_API int32_t kvGetNumberTypeUnit(uint32_t * count);
    // name may be null: *size then receives the length needed with the terminator.
    VARNIK_API int32_t kvGetNameGroupUnit(uint32_t index, char16_t* name, uint32_t* size);
    VARNIK_API int32_t kvGetIndexGroup(const char16_t* unit, uint32_t* index);
    VARNIK_API int32_t kvGetTypeGroup(const char16_t* unit, uint64_t* mask);
    VARNIK_API void kvConvert_IndexGroup_TGM(uint32_t index, uint64_t * mask);
    VARNIK_API void kvConvert_TGM_IndexGroup(uint64_t mask, uint32_t * index);
    // 0 and the international spelling for a local text; 1 when the text
    // already was international.
    VARNIK_API int32_t kvGetInternationalUnit(const char16_t* unit, std::u16string& out);
    VARNIK_API int32_t kvGetConversionFactor(const char16_t* source, const char16_t* destination, double* k);
    VARNIK_API int32_t kvGetConversionFactorEx(const char16_t* source, const char16_t* destination, double* k,
                                               double* b);

    // ---- result value display ----------------------------------------------
    VARNIK_API int32_t kvInitParam(const _CHANNEL_STRUCT* channel, uint32_t count, uint8_t binding,
                                   uint8_t indexPoint, STRUCT_VIEW_RESALT* view);
    VARNIK_API int32_t kvNewValue(float value, STRUCT_VIEW_RESALT* view);
    VARNIK_API int32_t kvReStart(STRUCT_VIEW_RESALT * view);
    VARNIK_API int32_t kvSetIndxPoint(uint8_t point, STRUCT_VIEW_RESALT * view);
    VARNIK_API int32_t kvSetBindingPoint(uint8_t on, STRUCT_VIEW_RESALT * view);

    // ---- channel transforms ------------------------------------------------
    // Unit texts that the transforms lengthen are cut at 199 characters.
    VARNIK_API int32_t kvTransformChannel(TypeTransformChannel type, double a, double b, uint64_t count,
                                          const char16_t* name, const char16_t* unit, _CHANNEL_STRUCT* out,
                                          const _CHANNEL_STRUCT* in);
    // In place; the record changes only when the status is 0.
    VARNIK_API int32_t kvTransformChannel_I(TypeTransformChannel type, double a, double b, uint64_t count,
                                            const char16_t* name, const char16_t* unit,
                                            _CHANNEL_STRUCT* channel);

    // ---- conversion record and automatic prefixes --------------------------
    VARNIK_API int32_t kvInitTransformUnits(TypeTransformUnit type, const char16_t* source,
                                            const char16_t* destination, STRUCT_UNIT_CONVERT* convert);
    VARNIK_API int32_t kvChangeUnit(TypeTransformUnit type, const char16_t* destination,
                                    STRUCT_UNIT_CONVERT* convert);
    // A prefix switch moves the destination (names, factor, k and b) into the
    // new prefix, so later values come out in the new unit; the range test
    // uses |y|, so negative values choose their prefix by magnitude.
    VARNIK_API int32_t kvTransformValue(float x, float* y, uint8_t* switched, double* scale,
                                        STRUCT_UNIT_CONVERT* convert);
    // A channel the transform refuses (status not 0) is left as it was, unit
    // text included, and so is the display record.
    VARNIK_API int32_t kvRealizationUnit(const STRUCT_UNIT_CONVERT* convert, _CHANNEL_STRUCT* channel,
                                         STRUCT_VIEW_RESALT* view);
    VARNIK_API int32_t kvRealizationPreUnit(const STRUCT_UNIT_CONVERT* convert, _CHANNEL_STRUCT* channel,
                                            STRUCT_VIEW_RESALT* view);
    VARNIK_API int32_t kvCopyStringResult(char16_t* text, uint32_t size, const STRUCT_UNIT_CONVERT* convert,
                                          const STRUCT_VIEW_RESALT* view);

    // ---- conversion file ---------------------------------------------------
    VARNIK_API int32_t kvConvertUnitByXML(const char16_t* unit, char16_t* destination, uint32_t size,
                                          float* factor);

    // ---- derived units -----------------------------------------------------
    VARNIK_API int32_t kvGetUnitDstForInt1(const char16_t* unit, char16_t* destination, uint32_t size,
                                           double* factor);
    VARNIK_API int32_t kvGetUnitDstForInt2(const char16_t* unit, char16_t* destination, uint32_t size,
                                           double* factor);
    VARNIK_API int32_t kvGetUnitDstForDif1(const char16_t* unit, char16_t* destination, uint32_t size,
                                           double* factor);
    VARNIK_API int32_t kvGetUnitDstForDif2(const char16_t* unit, char16_t* destination, uint32_t size,
                                           double* factor);
    // -12 with *size set to the length needed (terminator included) when the
    // destination is too small.
    VARNIK_API int32_t kvSquaringUnit(const char16_t* unit, char16_t* destination, uint32_t* size);
}
