/*
 * Decodes a descriptor made of a 40-byte header, a run of sized blocks that hold sized properties,
 * and 8 closing bytes that end in a CRC-32. ParseSchema checks the header and checksum, has
 * BuildValue type each payload, and routes it to the structure or to the block's field.
 * LayoutFields then derives offsets, indexes and sizes, on which generated field names depend. The
 * value functions turn stored properties into text or integers. The caller's schema receives
 * either the complete result or an empty schema, never a partial one.
 */
#include "kyt/schema1/schema.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include <zlib.h>

namespace kyt::schema1 {
namespace {

template <typename T> T load(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// These texts must stay non-empty, because CKytParserOrl::Parser takes an empty message as
// success.
const char kTooSmallHeader[] = "size too small for header and footer";
const char kSizeTooSmall[] = "structure size is too small";
const char kBadAlignment[] = "structure size has invalid alignment";
const char kNotSchema[] = "structure is not schema";
const char kChecksum[] = "checksum mismatch";
const char kBlockSize[] = "invalid block size";
const char kBlockTooSmall[] = "size too small for block";
const char kPropertySize[] = "invalid property size";
const char kLayoutTooLarge[] = "structure layout is too large";

constexpr uint64_t kMaxLayout = 0x7FFFFFFF;

// How a payload is typed: as text, as the block's own base type (a default of a Float32 field is
// read as floats), or as UInt32. None yields no value, though ParseSchema still stores the id as a
// key.
enum class Form { Strings, BlockType, Integers, None };

Form FormOf(uint16_t id) {
    switch (id) {
    case 0:
    case 1:
    case 2:
    case 9:
    case 11:
    case 12:
    case 15:
    case 20:
        return Form::Strings;
    case 3:
    case 6:
    case 7:
    case 8:
    case 10:
    case 18:
    case 19:
    case 21:
    case 22:
        return Form::BlockType;
    case 4:
    case 5:
    case 13:
    case 14:
    case 17:
        return Form::Integers;
    default:
        return Form::None;
    }
}

// Zero bytes separate the strings, empty pieces are dropped and the last piece needs no
// terminator: "ab", 0, 0, "cd" gives two strings. At i == n the test ends before p[i] is read.
std::vector<std::string> SplitStrings(const uint8_t* p, size_t n) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t i = 0; i <= n; ++i) {
        if (i == n || p[i] == 0) {
            if (i > start) out.emplace_back(reinterpret_cast<const char*>(p + start), i - start);
            start = i + 1;
        }
    }
    return out;
}

PropertyValue ValueOfType(BaseType type, const uint8_t* p, size_t n) {
    PropertyValue v;
    uint8_t t = static_cast<uint8_t>(type);
    // The value keeps the type StructureOnly, for which ElementCount is 0, so readers see it as
    // empty.
    if (t < 1 || t > 11) return v; // no value
    v.type = type;
    if (type == BaseType::String) {
        v.strings = SplitStrings(p, n);
    } else {
        size_t es = ElementSize(type);
        // A partial element at the end is dropped: 10 bytes of UInt32 keep 8, which is 2 elements.
        v.bytes.assign(p, p + (n / es) * es);
    }
    return v;
}

PropertyValue BuildValue(uint16_t id, BaseType blockType, const uint8_t* p, size_t n) {
    switch (FormOf(id)) {
    case Form::Strings:
        return ValueOfType(BaseType::String, p, n);
    case Form::Integers:
        return ValueOfType(BaseType::UInt32, p, n);
    case Form::BlockType:
        return ValueOfType(blockType, p, n);
    case Form::None:
        break;
    }
    return PropertyValue{};
}

uint64_t RoundUp(uint64_t v, uint64_t a) {
    // Rounds up to a multiple of a: 42 with 8 gives 48, and 48 stays 48.
    return a <= 1 ? v : (v + a - 1) / a * a;
}

std::string FormatDouble(double d) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, 6);
    return std::string(buf, r.ptr);
}

// A code point below 256 as UTF-8.
std::string CharText(uint8_t c) {
    std::string s;
    if (c < 0x80) {
        s.push_back(static_cast<char>(c));
    } else {
        // Two bytes cover 0x80 to 0xFF: 0xE9 becomes 0xC3 0xA9.
        s.push_back(static_cast<char>(0xC0 | (c >> 6)));
        s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
    return s;
}

} // namespace

// LayoutFields uses this as the alignment too, and takes 0 to mean that the field gets no room.
// Test for 0 before dividing by it.
uint32_t ElementSize(BaseType type) {
    switch (type) {
    case BaseType::String:
    case BaseType::UInt8:
    case BaseType::Int8:
        return 1;
    case BaseType::UInt16:
    case BaseType::Int16:
        return 2;
    case BaseType::UInt32:
    case BaseType::Int32:
    case BaseType::Float32:
        return 4;
    case BaseType::UInt64:
    case BaseType::Int64:
    case BaseType::Float64:
        return 8;
    default:
        return 0;
    }
}

size_t ElementCount(const PropertyValue& value) {
    if (value.type == BaseType::String) return value.strings.size();
    uint32_t es = ElementSize(value.type);
    return es == 0 ? 0 : value.bytes.size() / es;
}

std::string ElementText(const PropertyValue& value, size_t i) {
    if (i >= ElementCount(value)) return {};
    if (value.type == BaseType::String) return value.strings[i];
    const uint8_t* p = value.bytes.data() + i * ElementSize(value.type);
    switch (value.type) {
    case BaseType::UInt8:
    case BaseType::Int8:
        return CharText(p[0]);
    case BaseType::UInt16:
        return std::to_string(load<uint16_t>(p));
    case BaseType::Int16:
        return std::to_string(load<int16_t>(p));
    case BaseType::UInt32:
        return std::to_string(load<uint32_t>(p));
    case BaseType::Int32:
        return std::to_string(load<int32_t>(p));
    case BaseType::UInt64:
        return std::to_string(load<uint64_t>(p));
    case BaseType::Int64:
        return std::to_string(load<int64_t>(p));
    case BaseType::Float32:
        return FormatDouble(load<float>(p));
    case BaseType::Float64:
        return FormatDouble(load<double>(p));
    default:
        return {};
    }
}

int32_t FirstElementAsInt(const PropertyValue& value) {
    if (value.type == BaseType::String || ElementCount(value) == 0) return 0;
    const uint8_t* p = value.bytes.data();
    // Converting NaN or an out-of-range double to int32_t is undefined, so both are caught before
    // the cast: 3e9 gives 2147483647, and -2.7 gives -2.
    auto truncate = [](double d) -> int32_t {
        if (std::isnan(d)) return 0;
        d = std::trunc(d);
        if (d <= -2147483648.0) return std::numeric_limits<int32_t>::min();
        if (d >= 2147483647.0) return std::numeric_limits<int32_t>::max();
        return static_cast<int32_t>(d);
    };
    switch (value.type) {
    case BaseType::UInt8:
        return p[0];
    case BaseType::Int8:
        return static_cast<int8_t>(p[0]);
    case BaseType::UInt16:
        return load<uint16_t>(p);
    case BaseType::Int16:
        return load<int16_t>(p);
    case BaseType::UInt32:
    case BaseType::Int32:
        // A UInt32 above 2^31 - 1 comes out negative: 0xFFFFFFFF gives -1.
        return load<int32_t>(p);
    case BaseType::UInt64:
    case BaseType::Int64:
        // Keeps the low 32 bits: 0x100000005 gives 5.
        return static_cast<int32_t>(static_cast<uint32_t>(load<uint64_t>(p)));
    case BaseType::Float32:
        return truncate(load<float>(p));
    case BaseType::Float64:
        return truncate(load<double>(p));
    default:
        return 0;
    }
}

std::string FirstString(const PropertyValue& value) {
    return value.type == BaseType::String && !value.strings.empty() ? value.strings.front() : std::string{};
}

// Blocks of type StructureOnly give all their properties to the structure, typed blocks none. A
// NoData block gives ids 0, 2, 13 and 14, and also id 1 unless it has a list type, since the name
// then belongs to the list.
bool IsStructureProperty(BaseType blockType, uint16_t id, bool blockHasListType) {
    if (blockType == BaseType::StructureOnly) return true;
    if (blockType != BaseType::NoData) return false;
    if (id == 0 || id == 2 || id == 13 || id == 14) return true;
    if (id == 1) return !blockHasListType;
    return false;
}

// Starts afresh on each call, so it can be repeated as fields are added. A UInt8 followed by a
// UInt32 get offsets 40 and 44, the latter rounded up from 41.
bool LayoutFields(StructureSchema& schema) {
    uint64_t position = 40;
    uint32_t laidOut = 0;
    size_t first = schema.fields.size();
    // Sizes are computed in 64 bits; a field or structure beyond 2^31 - 1 bytes is refused.
    for (auto& f : schema.fields) {
        uint64_t es = ElementSize(f.base_type);
        // With an exponent of at most 31, the largest size is 8 << 31 = 2^34, which 64 bits hold
        // before the limit is checked.
        uint64_t size = (f.exponent < 0 || es == 0) ? 0 : es << f.exponent;
        if (size > kMaxLayout) return false;
        f.size = static_cast<uint32_t>(size);
        f.offset = 0;
        f.index = 0;
    }
    for (size_t i = 0; i < schema.fields.size(); ++i) {
        auto& f = schema.fields[i];
        uint64_t es = ElementSize(f.base_type);
        if (es == 0) continue; // sizeless fields never take room nor start the variable part
        // The first variable-length field ends the fixed part. Fixed fields listed after it keep
        // offset 0 and index 0.
        if (f.exponent < 0) {
            first = i;
            break;
        }
        uint64_t offset = RoundUp(position, es);
        if (offset + f.size > kMaxLayout) return false;
        f.offset = static_cast<uint32_t>(offset);
        f.index = laidOut++;
        position = offset + f.size;
    }
    schema.tail_count = 0;
    schema.tail_stride = 0;
    schema.tail_alignment = 1;
    if (first < schema.fields.size()) {
        // The largest element size among the variable-length fields aligns the whole record, so
        // repeated records stay aligned.
        uint64_t align = 1;
        for (size_t i = first; i < schema.fields.size(); ++i) {
            const auto& f = schema.fields[i];
            if (f.exponent < 0) align = std::max<uint64_t>(align, ElementSize(f.base_type));
        }
        auto& F = schema.fields[first];
        uint64_t fOffset = RoundUp(position, align);
        F.offset = static_cast<uint32_t>(fOffset);
        F.index = laidOut++;
        schema.tail_count = 1;
        position = fOffset;
        // One element of each variable-length field forms a record. With position 44, a UInt32 and
        // then a UInt64, the record starts at 48, the second field lies at 56 and the stride is
        // 16.
        uint64_t runningEnd = fOffset + ElementSize(F.base_type);
        for (size_t i = first + 1; i < schema.fields.size(); ++i) {
            auto& f = schema.fields[i];
            uint64_t es = ElementSize(f.base_type);
            if (es == 0 || f.exponent >= 0) continue; // sizeless, or fixed after the variable part
            uint64_t offset = RoundUp(runningEnd, es);
            f.offset = static_cast<uint32_t>(offset);
            f.index = laidOut++;
            ++schema.tail_count;
            runningEnd = offset + es;
        }
        uint64_t stride = RoundUp(runningEnd - fOffset, align);
        if (runningEnd > kMaxLayout || stride > kMaxLayout) return false;
        schema.tail_stride = static_cast<uint32_t>(stride);
        schema.tail_alignment = static_cast<uint32_t>(align);
    }
    // The 8 closing bytes follow the padded fields: position 41 gives 48 + 8 = 56, and a structure
    // without fields gives 48.
    uint64_t total = RoundUp(position, 8) + 8;
    if (total > kMaxLayout) return false;
    schema.size = static_cast<uint32_t>(total);
    return true;
}

bool ParseSchema(ParseResult& result, StructureSchema* schema, const uint8_t* data, size_t length) {
    auto fail = [&](const char* message) {
        result.message = message;
        if (schema) *schema = StructureSchema{};
        return false;
    };
    if (data == nullptr || length < 48) return fail(kTooSmallHeader);
    SchemaHeader h;
    h.size = load<uint32_t>(data + 0);
    h.type = load<uint32_t>(data + 4);
    h.device_id = load<uint64_t>(data + 8);
    h.module_id = load<uint32_t>(data + 16);
    h.process_id = load<uint16_t>(data + 20);
    h.channel_id = load<uint16_t>(data + 22);
    h.seconds = load<uint64_t>(data + 24);
    h.nanoseconds = load<uint32_t>(data + 32);
    h.ticks = load<uint32_t>(data + 36);
    if (h.size > length) return fail(kSizeTooSmall);
    if (h.size % 8 != 0) return fail(kBadAlignment);
    if ((h.type & 0x80000000u) == 0) return fail(kNotSchema);
    // Size 0 passes the checks above, but size - 4 would wrap around and send crc32 far past the
    // buffer.
    if (h.size == 0) return fail(kChecksum);
    // The checksum covers all but its own 4 bytes: for size 64, bytes 0 to 59, with the stored
    // value at 60.
    uint32_t crc = static_cast<uint32_t>(crc32(0L, data, h.size - 4));
    if (crc != load<uint32_t>(data + h.size - 4)) return fail(kChecksum);

    StructureSchema s;
    s.header = h;
    s.fields.clear();
    const size_t areaEnd = length - 8;
    size_t pos = 40;
    while (pos + 4 <= areaEnd) {
        uint16_t blockSize = load<uint16_t>(data + pos);
        if (blockSize == 0) break;
        // The size includes the 4-byte block header. A smaller one would put p beyond blockEnd,
        // and the unsigned difference in the loop below would wrap.
        if (blockSize < 4) return fail(kBlockSize);
        size_t blockEnd = pos + blockSize;
        if (blockEnd > areaEnd) return fail(kBlockTooSmall);

        SchemaField field;
        field.base_type = static_cast<BaseType>(data[pos + 2]);
        uint8_t exp = data[pos + 3];
        // 255 marks a variable-length field. Values from 32 to 254 fall back to a single element,
        // which keeps later shifts in range.
        field.exponent = exp == 255 ? int8_t{-1} : (exp > 31 ? int8_t{0} : static_cast<int8_t>(exp));
        const bool typeZero = field.base_type == BaseType::NoData;

        // The name and the raw list wait until the whole block is read, because their handling
        // depends on property 5, which may come after them.
        bool haveName = false;
        PropertyValue name;
        bool haveListType = false;
        BaseType listType = BaseType::NoData;
        std::vector<uint8_t> rawList;
        std::map<uint16_t, PropertyValue> structProps; // ids other than 1, routed as they come

        size_t p = pos + 4;
        while (blockEnd - p > 3) {
            uint16_t psize = load<uint16_t>(data + p);
            uint16_t id = load<uint16_t>(data + p + 2);
            if (psize == 0) break;
            // A minimum of 4 keeps the loop moving, and the upper bound keeps p from passing
            // blockEnd.
            if (psize < 4 || psize > blockEnd - p) return fail(kPropertySize);
            const uint8_t* payload = data + p + 4;
            size_t n = psize - 4u;
            PropertyValue value = BuildValue(id, field.base_type, payload, n);
            if (id == 1) {
                name = std::move(value);
                haveName = true;
            } else if (id == 5) {
                int32_t t = FirstElementAsInt(value);
                if (t >= 1 && t <= 11) {
                    field.properties[5] = std::move(value);
                    haveListType = true;
                    listType = static_cast<BaseType>(t);
                }
            } else if (id == 8 && typeZero) {
                // BuildValue would give this list no value, since the block's type is NoData; the
                // raw bytes wait for the list type.
                rawList.assign(payload, payload + n);
            } else if (IsStructureProperty(field.base_type, id, false)) {
                s.properties[id] = std::move(value);
            } else {
                field.properties[id] = std::move(value);
            }
            p += psize;
        }
        if (haveName) {
            // Taken before the moves below, which would leave name without its strings.
            std::string first = FirstString(name);
            if (IsStructureProperty(field.base_type, 1, haveListType)) {
                s.properties[1] = std::move(name);
                s.name = first;
            } else {
                field.properties[1] = std::move(name);
                field.name = first;
            }
        }
        // Without a valid list type the raw bytes are dropped.
        if (typeZero && haveListType && !rawList.empty())
            field.properties[8] = ValueOfType(listType, rawList.data(), rawList.size());
        if (!typeZero) {
            // A block of any type but NoData adds a field. Laying out at once stops the parse at
            // the first block that makes the structure too large.
            s.fields.push_back(std::move(field));
            if (!LayoutFields(s)) return fail(kLayoutTooLarge);
        } else if (!field.properties.empty()) {
            s.fields.push_back(std::move(field));
        }
        pos = blockEnd;
    }
    if (!LayoutFields(s)) return fail(kLayoutTooLarge);
    if (schema) *schema = std::move(s);
    return true;
}

// Accepts ASCII letters, digits and underscores, with no digit first. Other UTF-8 names fail and
// get a generated one.
bool IsIdentifier(const std::string& utf8) {
    if (utf8.empty()) return false;
    for (size_t i = 0; i < utf8.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        bool digit = c >= '0' && c <= '9';
        if (i == 0 ? !letter : !(letter || digit)) return false;
    }
    return true;
}

// The fallback uses the header type in hexadecimal: type 0x80000012 gives "_structure80000012".
std::string StructureDisplayName(const StructureSchema& schema) {
    if (IsIdentifier(schema.name)) return schema.name;
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, schema.header.type, 16);
    return "_structure" + std::string(buf, r.ptr);
}

// The index is set by LayoutFields and counts laid-out fields only, so it can differ from the
// position in the field list.
std::string FieldDisplayName(const SchemaField& field) {
    if (field.base_type == BaseType::NoData) return {};
    if (IsIdentifier(field.name)) return field.name;
    return "_field" + std::to_string(field.index);
}

} // namespace kyt::schema1
