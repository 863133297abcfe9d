// Structure descriptors: the self-describing companion structure that lists the
// fields of one kind of structure (base types, array sizes, names, defaults,
// value lists, groups, flags), and the parser that turns such a descriptor
// into a StructureSchema with the byte offset of every field.
//
// This source is compiled into more than one library (each keeps a hidden
// copy), so every library names descriptors alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace kyt::schema1 {

// Base type of a field. Among 2 to 9, even values are unsigned and odd ones
// signed; the element size is also the alignment. 12 to 254 have no size.
enum class BaseType : uint8_t {
    NoData = 0,
    String = 1,
    UInt8 = 2,
    Int8 = 3,
    UInt16 = 4,
    Int16 = 5,
    UInt32 = 6,
    Int32 = 7,
    UInt64 = 8,
    Int64 = 9,
    Float32 = 10,
    Float64 = 11,
    StructureOnly = 255, // a block of structure properties; as a value type: no value
};

// Element size of a base type; 0 for NoData and for 12..255.
uint32_t ElementSize(BaseType type);

// A property value: a base type and its elements (strings for String).
struct PropertyValue {
    BaseType type = BaseType::StructureOnly;
    std::vector<std::string> strings; // type String
    std::vector<uint8_t> bytes;       // types 2..11, whole elements, little-endian
};

// Element count: strings for String, elements for 2..11, 0 otherwise.
size_t ElementCount(const PropertyValue& value);
// Text of element i (empty beyond the end or for a value without elements).
std::string ElementText(const PropertyValue& value, size_t i);
// First element as a 32-bit integer (0 when there is none).
int32_t FirstElementAsInt(const PropertyValue& value);
// First string, or empty.
std::string FirstString(const PropertyValue& value);

// The 40-byte header copied from the descriptor, as plain fields.
struct SchemaHeader {
    uint32_t size = 48;
    uint32_t type = 0;
    uint64_t device_id = ~uint64_t{0};
    uint32_t module_id = ~uint32_t{0};
    uint16_t process_id = 0xFFFF;
    uint16_t channel_id = 0xFFFF;
    uint64_t seconds = 0;
    uint32_t nanoseconds = 0;
    uint32_t ticks = 0;
};

struct SchemaField {
    BaseType base_type = BaseType::NoData;
    int8_t exponent = 0; // 0..31, -1 for a variable-length field
    std::string name;    // UTF-8
    std::map<uint16_t, PropertyValue> properties;
    uint32_t size = 0;   // element size << exponent; 0 for variable-length and sizeless fields
    uint32_t offset = 0; // inside the described structure, header included
    uint32_t index = 0;  // running number of the laid-out fields
};

struct StructureSchema {
    SchemaHeader header; // an empty schema: size 48, type 0, identifier bits all set
    std::string name;    // UTF-8
    std::map<uint16_t, PropertyValue> properties;
    std::vector<SchemaField> fields;
    uint32_t size = 48; // without the variable-length records
    uint32_t tail_count = 0;
    uint32_t tail_stride = 0;
    uint32_t tail_alignment = 1;
};

struct ParseResult {
    std::string message; // text of the last failure; never cleared by a parse
};

// Parses a descriptor. On failure the result's message holds the error and the
// schema (when given) is an empty schema.
bool ParseSchema(ParseResult& result, StructureSchema* schema, const uint8_t* data, size_t length);
inline bool ParseSchema(ParseResult& result, StructureSchema* schema, std::span<const uint8_t> bytes) {
    return ParseSchema(result, schema, bytes.data(), bytes.size());
}

// Computes offsets, indexes, the structure size and the variable-length part.
// Returns false when the laid-out structure would not fit 2^31 - 1 bytes.
bool LayoutFields(StructureSchema& schema);

// Whether a property of this id in a block of this base type belongs to the
// structure rather than to the block's field.
bool IsStructureProperty(BaseType blockType, uint16_t id, bool blockHasListType);

bool IsIdentifier(const std::string& utf8);
std::string StructureDisplayName(const StructureSchema& schema);
std::string FieldDisplayName(const SchemaField& field);

} // namespace kyt::schema1
