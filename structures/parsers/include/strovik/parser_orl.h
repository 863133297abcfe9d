// Descriptor-driven structure parser: an outside program hands it a structure
// descriptor and, optionally, one structure of the described kind, then asks
// about the fields (names, types, descriptions, defaults, lists, groups, flags,
// offsets, array sizes), reads each value as text and changes a value from
// text. Every text it returns is UTF-16.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kyt/schema1/schema.h"
#include "varnik/os/export.h"
#include "venmor/KytHeader.h"

namespace kytparserorl {

enum KytParserMode : int32_t {
    KytParserModeOther = 0,     // data of another layout (base offset 604 for writes)
    KytParserModeStructure = 1, // the data is a structure that begins with its header
};

class VARNIK_API CKytParserOrl {
public:
    CKytParserOrl();
    CKytParserOrl(const CKytParserOrl&);
    CKytParserOrl& operator=(const CKytParserOrl&);
    ~CKytParserOrl();

    // -2 without a descriptor, -1 when it does not parse, 0 otherwise.
    int Parser(const uint8_t* descriptor, size_t descriptorLength, const uint8_t* data, size_t dataLength);
    void SetMode(KytParserMode mode);
    KytParserMode GetMode() const;
    void ResetParser();

    int GetListPages() const;
    int GetListFields() const;
    std::u16string GetPageName() const;
    // The header of the parsed structure (mode 1), inside the parser's own copy
    // of the data; null while there is no such copy.
    const KytHeader* GetHeader() const;

    std::u16string GetStructName() const;
    std::u16string GetStructTitle() const;
    std::u16string GetStructDescription() const;
    std::u16string GetFieldName(unsigned index) const;
    kyt::schema1::BaseType GetFieldType(unsigned index) const;
    std::u16string GetFiledDescription(unsigned index) const;
    std::u16string GetFieldDefault(unsigned index) const;
    std::u16string GetFieldGroup(unsigned index) const;
    int32_t GetFiledControl(unsigned index) const;
    bool IsFieldHidden(unsigned index) const;
    bool IsFieldMetadata(unsigned index) const;
    bool IsFieldInaccuracy(unsigned index) const;
    int32_t GetListCount(unsigned index) const;
    int32_t GetStringListCount(unsigned index) const;
    std::u16string GetList(unsigned index) const;
    std::u16string GetStringList(unsigned index) const;
    // Throws std::out_of_range for an index outside the fields.
    unsigned GetFieldOffset(int index) const;
    int GetFieldCountPow2(unsigned index) const;
    // Throws std::out_of_range for an index outside the fields.
    int GetFieldArraySize(unsigned index, bool variable, int size) const;
    std::u16string GetFieldArrayVal(unsigned index, int element, bool variable) const;
    // Throws std::out_of_range for an index outside the fields.
    unsigned GetArrayElementOffset(unsigned index, int element) const;
    std::u16string GetCurrentVal(unsigned index) const;
    // Throws std::out_of_range for an index outside the fields and
    // boost::bad_lexical_cast for a text that is no number of the field's kind.
    void WriteValue(unsigned index, const std::u16string& text);

    std::u16string GetStructNameFromDescriptor(const uint8_t* descriptor, size_t length);
    std::u16string GetStructDescriptionFromDescriptor(const uint8_t* descriptor, size_t length);

protected:
    static std::u16string GetWstring(const std::string& utf8);
    static std::string GetString(const std::u16string& text);
    std::u16string SetCurrentValue(const uint8_t* value, kyt::schema1::BaseType type) const;
    void SetValues();

private:
    const kyt::schema1::SchemaField* Field(unsigned index) const;
    std::u16string ValueText(size_t offset, size_t limit, kyt::schema1::BaseType type) const;

    std::vector<kyt::schema1::SchemaField> m_fields;
    std::vector<uint8_t> m_descriptor;
    std::vector<uint8_t> m_data;
    std::string m_parseMessage;
    kyt::schema1::StructureSchema m_schema;
    KytParserMode m_mode = KytParserModeOther;
    bool m_headerSet = false; // the last data was passed in mode 1
    uint32_t m_baseOffset = 604;
    std::vector<std::u16string> m_values;
};

} // namespace kytparserorl
