// The conversion record of one shown result: source and destination unit,
// the linear map between them, and the automatic choice of the destination's
// prefix as values grow and shrink.
#include <cmath>
#include <cstring>
#include <string>

#include "units.h"

using namespace pallix;

namespace {

constexpr uint32_t kTopBit = 0x400000; // tera
constexpr uint32_t kBottomBit = 0x400; // pico

// Copies everything but the flags: in a destination they hold the kvUnit* state bits, while
// elsewhere the same field carries a prefix mask that would be misread as state.
void copyUnitInfo(STRUCT_UNIT_INFO& dst, const STRUCT_UNIT_INFO& src) {
    const uint16_t flags = dst.flags;
    dst = src;
    dst.flags = flags;
}

// Describes a unit without prefix. Without its factor it counts as the group's base, 1 and 0, so
// computeLinear then yields the source's own factor and offset.
void setFromUnit(STRUCT_UNIT_INFO& info, int groupIndex, int unitIndex, bool withFactor) {
    const Unit& u = unit(unitIndex);
    info.group = static_cast<uint16_t>(groupIndex);
    info.unit = static_cast<uint16_t>(unitIndex);
    info.power = 0;
    info.factor = withFactor ? u.factor : 1;
    info.offset = withFactor ? u.offset : 0;
    copyField(info.nameInternational, 16, u.international);
    copyField(info.nameLocal, 16, u.local);
}

// Goes through the SI value: si = x * source.factor + source.offset, then y = (si -
// destination.offset) / destination.factor. From factor 0.001 to factor 1 with no offsets, k is
// 0.001 and b is 0. Must run again whenever either unit changes; a zero destination factor is
// taken as 1.
void computeLinear(STRUCT_UNIT_CONVERT& c) {
    const double inv = c.destination.factor != 0 ? 1 / c.destination.factor : 1;
    c.k = c.source.factor * inv;
    c.b = c.source.offset * inv - c.destination.offset * inv;
}

// Finds the nearest admitted prefix on each side of the current one and the magnitudes at which
// transformValue moves there. It reads d.power and d.unit, so both must be up to date before the
// call.
void computeAutoRange(STRUCT_UNIT_CONVERT& c) {
    STRUCT_UNIT_INFO& d = c.destination;
    const uint32_t mask = d.unit < kUnitCount ? unit(d.unit).mask : kMaskNoPrefix;
    if (!(mask & kMaskAnyPrefix)) {
        d.flags &= static_cast<uint16_t>(~(kvUnitHasLarger | kvUnitHasSmaller));
        return;
    }
    d.flags |= kvUnitPrefixes;
    const int p = d.power;
    const uint32_t own = powerToBit(p);

    d.flags &= static_cast<uint16_t>(~kvUnitHasLarger);
    if (own != 1 && p != 12) {
        // Each shift goes one prefix up; those missing from the unit's mask are skipped, so the
        // first hit is the nearest.
        for (uint32_t bit = own << 1; bit <= kTopBit; bit <<= 1) {
            if (!(mask & bit)) continue;
            const int next = bitToPower(bit);
            c.powerLarger = static_cast<int16_t>(next);
            // The limits leave a gap so that a value near one does not flip back and forth. Three
            // decades apart, 300 becomes 0.3, still above the 0.2 that leads back down; one decade
            // apart, 7 becomes 0.7, above 0.6.
            c.thresholdUpper = next - p >= 3 ? 300 : 7;
            d.flags |= kvUnitHasLarger;
            break;
        }
    }
    d.flags &= static_cast<uint16_t>(~kvUnitHasSmaller);
    if (own != 1 && p != -12) {
        for (uint32_t bit = own >> 1; bit >= kBottomBit; bit >>= 1) {
            if (!(mask & bit)) continue;
            const int next = bitToPower(bit);
            c.powerSmaller = static_cast<int16_t>(next);
            c.thresholdLower = p - next >= 3 ? 0.2 : 0.6;
            d.flags |= kvUnitHasSmaller;
            break;
        }
    }
}

// Builds the destination afresh from the source, so a prefix chosen by earlier values is dropped.
// When a named unit is missing or not understood, the destination falls back to the source and the
// record stays usable, though the status is an error.
int32_t applyUnitTransform(TypeTransformUnit type, const char16_t* destination, STRUCT_UNIT_CONVERT& c) {
    STRUCT_UNIT_INFO& d = c.destination;
    d.flags = 0;
    int32_t status = kvOk;
    bool autoRange = true;
    switch (type) {
    case kvUnitSource:
    case kvUnitSourceAuto:
        copyUnitInfo(d, c.source);
        c.prefixStep = 1;
        break;
    case kvUnitSi:
    case kvUnitSiAuto:
        setFromUnit(d, c.source.group, group(c.source.group).siUnit, false);
        break;
    case kvUnitDefault:
    case kvUnitDefaultAuto:
        setFromUnit(d, c.source.group, group(c.source.group).defaultUnit, true);
        break;
    case kvUnitNamed:
    case kvUnitNamedAuto:
        if (!destination) {
            copyUnitInfo(d, c.source);
            c.prefixStep = 1;
            status = kvErrorNull;
            // Without a range kvUnitPrefixes stays unset, so transformValue will not switch
            // prefixes even with kvUnitAuto on.
            autoRange = false;
        } else {
            std::u16string text(destination, textLength(destination));
            // Parsed into a copy, so whatever the parser leaves in flags cannot reach the state
            // bits.
            STRUCT_UNIT_INFO found = d;
            if (parseGroupUnitName(text, c.source.group, found)) {
                copyUnitInfo(d, found);
            } else {
                copyUnitInfo(d, c.source);
                c.prefixStep = 1;
                status = kvErrorArgument;
            }
        }
        break;
    default:
        return kvErrorArgument;
    }
    // The automatic types are the odd ones, each one above its plain twin.
    if (type & 1) {
        if (autoRange) computeAutoRange(c);
        d.flags |= kvUnitAuto;
    } else {
        d.flags &= static_cast<uint16_t>(~(kvUnitPrefixes | kvUnitHasLarger | kvUnitHasSmaller | kvUnitAuto));
    }
    computeLinear(c);
    return status;
}

} // namespace

int32_t kvInitTransformUnits(TypeTransformUnit type, const char16_t* source, const char16_t* destination,
                             STRUCT_UNIT_CONVERT* convert) {
    if (!source || !convert) return kvErrorNull;
    try {
        if (!ensureUnitTables()) return kvErrorTables;
        // 15 characters and the terminator fill the record's 16-place names.
        const std::u16string_view cut = std::u16string_view(source, textLength(source)).substr(0, 15);
        if (parseSourceUnitName(cut, convert->source)) return applyUnitTransform(type, destination, *convert);
        // An unknown source still gives a working record: k = 1, b = 0, the caller's text as both
        // names and no prefix switching. The error status tells it from a real conversion.
        STRUCT_UNIT_INFO& s = convert->source;
        s.group = 0;
        s.unit = 0;
        s.power = 0;
        s.factor = 1;
        s.offset = 0;
        copyField(s.nameLocal, 16, cut);
        copyField(s.nameInternational, 16, cut);
        convert->destination = s;
        convert->destination.flags = 0;
        convert->prefixStep = 1;
        convert->k = 1;
        convert->b = 0;
        return kvErrorArgument;
    } catch (...) {
        // An exception must not leave a C export, so it becomes a status.
        return kvErrorTables;
    }
}

int32_t kvChangeUnit(TypeTransformUnit type, const char16_t* destination, STRUCT_UNIT_CONVERT* convert) {
    if (!convert) return kvErrorNull;
    try {
        if (!ensureUnitTables()) return kvErrorTables;
        // The record is the caller's: a source that is no unit of the tables
        // would index past them.
        if (convert->source.group >= kGroupCount || convert->source.unit >= kUnitCount)
            return kvErrorArgument;
        return applyUnitTransform(type, destination, *convert);
    } catch (...) {
        return kvErrorTables;
    }
}

namespace {
int32_t transformValue(float x, float* y, uint8_t* switched, double* scale, STRUCT_UNIT_CONVERT* convert);
} // namespace

int32_t kvTransformValue(float x, float* y, uint8_t* switched, double* scale, STRUCT_UNIT_CONVERT* convert) {
    if (!y || !switched || !scale || !convert) return kvErrorNull;
    try {
        return transformValue(x, y, switched, scale, convert);
    } catch (...) {
        return kvErrorTables;
    }
}

namespace {
int32_t transformValue(float x, float* y, uint8_t* switched, double* scale, STRUCT_UNIT_CONVERT* convert) {
    if (!ensureUnitTables()) return kvErrorTables;
    *switched = 0;
    *scale = 1;
    double value = static_cast<double>(x) * convert->k + convert->b;
    *y = static_cast<float>(value);
    STRUCT_UNIT_INFO& d = convert->destination;
    if ((d.flags & (kvUnitAuto | kvUnitPrefixes)) != (kvUnitAuto | kvUnitPrefixes)) return kvOk;
    // The bit speaks of the latest value only.
    d.flags &= static_cast<uint16_t>(~kvUnitSwitched);
    if (d.unit >= kUnitCount) return kvErrorArgument; // no unit of the tables to take a prefix
    // By magnitude, so a negative value picks its prefix as its positive twin does.
    const double magnitude = std::fabs(static_cast<double>(*y));
    int newPower;
    // The flag is tested first because computeAutoRange leaves the old power and threshold in
    // place when there is no neighbour.
    if ((d.flags & kvUnitHasLarger) && magnitude >= convert->thresholdUpper)
        newPower = convert->powerLarger;
    else if ((d.flags & kvUnitHasSmaller) && magnitude <= convert->thresholdLower)
        newPower = convert->powerSmaller;
    else
        return kvOk;

    // With 450 V and kilo as the next prefix, step is 1000, y becomes 0.45 and scale 0.001, the
    // number that brings a value in the old unit into the new one. Only one switch is made per
    // call: 5000000 V comes out as 5000 kV, and the next such value moves on to mega.
    const double step = std::pow(10.0, newPower - d.power);
    convert->prefixStep = step;
    d.power = static_cast<int16_t>(newPower);
    d.flags |= kvUnitSwitched;
    *y = static_cast<float>(*y / step);
    computeAutoRange(*convert);
    const Prefix& pr = prefixOfPower(newPower);
    const Unit& u = unit(d.unit);
    // Built from the bare unit name, as the present name may already carry a prefix.
    copyField(d.nameInternational, 16, pr.international + u.international);
    copyField(d.nameLocal, 16, pr.local + u.local);
    // The destination moves into the new prefix, so later values come out in it.
    d.factor *= step;
    // Needs the new d.factor; k and b both shrink by step.
    computeLinear(*convert);
    *switched = 1;
    *scale = 1 / step;
    return kvOk;
}

} // namespace

int32_t kvRealizationUnit(const STRUCT_UNIT_CONVERT* convert, _CHANNEL_STRUCT* channel,
                          STRUCT_VIEW_RESALT* view) {
    if (!convert || !channel || !view) return kvErrorNull;
    if (convert->k == 0) return kvErrorArgument;
    if (!ensureUnitTables()) return kvErrorTables;
    char16_t local[16];
    std::memcpy(local, convert->destination.nameLocal, sizeof local);
    // The record is the caller's and its name may fill all 16 places, so the copy is terminated
    // here.
    local[15] = 0;
    // A channel the transform refuses keeps its unit and its display: its
    // levels are still in the old unit.
    const int32_t transformed =
        kvTransformChannel_I(kvChannelLinear, convert->k, convert->b, 1, nullptr, local, channel);
    if (transformed != kvOk) return transformed;
    // Runs after the transform to see the converted levels, and hands the view its own alignment
    // and point column so that they carry over.
    const int32_t init = kvInitParam(channel, 1, view->flags & kvViewAlign, view->indexPoint, view);
    // Written even when kvInitParam fails, because the levels are already in the new unit.
    copyField(channel->unit, 200, fieldView(local, 16));
    return init;
}

// Follows a single prefix switch: the channel must still be in the previous prefix, and only the
// last step is applied, not k and b. A step of 1000 multiplies by 0.001. Call it once per switch,
// as a second call would scale again.
int32_t kvRealizationPreUnit(const STRUCT_UNIT_CONVERT* convert, _CHANNEL_STRUCT* channel,
                             STRUCT_VIEW_RESALT* view) {
    if (!convert || !channel || !view) return kvErrorNull;
    if (convert->prefixStep == 0) return kvErrorArgument;
    if (!ensureUnitTables()) return kvErrorTables;
    char16_t local[16];
    std::memcpy(local, convert->destination.nameLocal, sizeof local);
    local[15] = 0;
    const int32_t transformed =
        kvTransformChannel_I(kvChannelScale, 1 / convert->prefixStep, 0, 1, nullptr, local, channel);
    if (transformed != kvOk) return transformed;
    const int32_t init = kvInitParam(channel, 1, view->flags & kvViewAlign, view->indexPoint, view);
    // Set after kvInitParam so that this column is the one that stays.
    view->column = 4;
    copyField(channel->unit, 200, fieldView(local, 16));
    return init;
}

int32_t kvCopyStringResult(char16_t* text, uint32_t size, const STRUCT_UNIT_CONVERT* convert,
                           const STRUCT_VIEW_RESALT* view) {
    if (!text || !convert || !view) return kvErrorNull;
    if (size == 0) return kvErrorSmall;
    // A buffer that proves too small is left with an empty text.
    text[0] = 0;
    const std::u16string_view unitText = fieldView(convert->destination.nameLocal, 16);
    const std::u16string_view value = fieldView(view->text, 32);
    // Lone degree, minute and second signs join the number: "12.5°" needs 6 places with the
    // terminator, "12.5 mV" needs 8. "°C" has two characters and keeps the space.
    const bool noSpace = unitText.size() == 1 &&
                         (unitText[0] == u'\u00B0' || unitText[0] == u'\u2032' || unitText[0] == u'\u2033');
    const std::size_t needed = unitText.size() + value.size() + (noSpace ? 0 : 1) + 1;
    if (size < needed) return kvErrorSmall;
    std::size_t at = 0;
    for (char16_t c : value)
        text[at++] = c;
    if (!noSpace) text[at++] = u' ';
    for (char16_t c : unitText)
        text[at++] = c;
    text[at] = 0;
    return kvOk;
}
