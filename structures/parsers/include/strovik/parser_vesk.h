// Device page lists: some devices show their settings and readings as pages,
// each a value structure (current values) paired with a description structure
// (page name, field names, types, editability, choice lists). The parser pairs
// two lists of such structures into pages, names each page by its structure
// type and an instance number, and reads and sets every field's value as text.
//
// The parser keeps pointers into both caller buffers: they stay alive and
// unchanged while the parser is used, and a value set from text is written
// straight into the caller's value buffer. No read or write ever leaves them.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "varnik/os/export.h"

namespace kytparservesk {

using _STRUCT_TYPE = uint32_t;

// First word of every value and description structure.
struct VARNIK_API STRUCT_HEAD {
    uint32_t word = 0;
    static STRUCT_HEAD Read(const uint8_t* p);
    uint32_t size() const { return word & 0xFFFu; } // bits 0-11, this word included; 0 = section marker
    _STRUCT_TYPE type() const { return (word >> 12) & 0x3FFu; } // bits 12-21
};
static_assert(sizeof(STRUCT_HEAD) == 4);

// One typed field of a page: the value lives in the caller's value buffer, the
// entry in the caller's description buffer.
class VARNIK_API PageField {
public:
    // `entry` is the whole entry (list included, already checked to fit),
    // `value` the first of PageFieldSize bytes that fit the value structure.
    PageField(uint16_t word, std::u16string name, uint8_t* value, const uint8_t* entry, uint32_t listCount);

    std::u16string name;
    int32_t type = 0;         // bits 0-4
    uint8_t* value = nullptr; // first byte of the value
    const uint8_t* entry = nullptr;
    int32_t count = 0;      // bits 5-14
    bool editable = false;  // bit 15
    uint32_t listCount = 0; // entries of the list (types 7 to 10)
};

VARNIK_API uint32_t PageFieldSize(const PageField& field);
// Element size of a field type (0 for 0 and above 23).
VARNIK_API uint32_t PageFieldElementSize(int32_t type);
// Length of an entry of this type with n list entries.
VARNIK_API uint64_t PageFieldEntryLength(int32_t type, uint32_t n);
VARNIK_API std::u16string FieldValueToText(const PageField& field, std::vector<std::u16string>& choices);
VARNIK_API bool FieldTextToValue(PageField& field, const std::u16string& text);
// "%d.%m.%Y %H:%M:%S" of signed 32-bit seconds since 1970, no time zone.
VARNIK_API std::u16string TimeToText(int32_t seconds);
// Reads that form back; a text of another form sets *ok false (when given) and returns 0.
VARNIK_API int64_t TextToTime(const std::u16string& text, bool* ok = nullptr);
// The 115 device type names, indexed by device type.
VARNIK_API const std::array<std::u16string_view, 115>& DeviceTypeNames();

class VARNIK_API CPage {
public:
    // Both structures are whole inside their buffers (their head sizes checked).
    CPage(uint8_t* values, const uint8_t* description, _STRUCT_TYPE type, int32_t section);

    int32_t section = 0;
    std::u16string name;
    std::u16string description;
    uint8_t* values = nullptr;
    const uint8_t* descriptionStructure = nullptr;
    int32_t type = 0;
    std::vector<PageField> fields;
};

class VARNIK_API CKytParserVesk {
public:
    CKytParserVesk();
    CKytParserVesk(const CKytParserVesk&);
    CKytParserVesk& operator=(const CKytParserVesk&);
    ~CKytParserVesk();

    int Parse(uint8_t* values, uint32_t valuesLength, const uint8_t* descriptions,
              uint32_t descriptionsLength);
    void ResetParser();
    int GetListPages() const;
    std::deque<int32_t> GetIdentificators() const;
    int32_t GetNumFields(int32_t type, unsigned instance) const;
    std::u16string GetName(int32_t type, unsigned instance) const;
    std::u16string GetDescription(int32_t type, unsigned instance) const;
    std::u16string GetFieldName(int32_t type, int32_t field, unsigned instance) const;
    int32_t GetTypeOfArg(int32_t type, int32_t field, unsigned instance) const;
    unsigned GetFieldSize(int32_t type, int32_t field, unsigned instance) const;
    bool IsEditable(int32_t type, int32_t field, unsigned instance) const;
    std::u16string GetValue(int32_t type, int32_t field, std::vector<std::u16string>& choices,
                            unsigned instance) const;
    bool SetValue(int32_t type, int32_t field, const std::u16string& text, unsigned instance);

protected:
    using PageList = std::list<std::pair<std::shared_ptr<CPage>, unsigned>>;
    PageList::const_iterator GetIterator(int32_t type, unsigned instance) const;
    void AddPage(uint8_t* values, const uint8_t* description, _STRUCT_TYPE type, int32_t section);

private:
    const PageField* FieldAt(int32_t type, int32_t field, unsigned instance) const;

    PageList m_pages; // pages are shared by copies and released with the last one
    std::deque<int32_t> m_identificators;
};

} // namespace kytparservesk
