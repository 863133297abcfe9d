/*
 * Walks a list of value structures and a list of description structures side by side and turns
 * each pair of equal type into a page of fields. Pages are then looked up by type and instance
 * number, and the getters and SetValue hand the field found to the conversion functions. Pages
 * point into the two buffers given to Parse, so these must stay alive and in place as long as the
 * parser or a copy of it is used. SetValue changes the caller's value buffer directly.
 */
#include <cstring>

#include "strovik/parser_vesk.h"
#include "varnik/os/text.h"

namespace kytparservesk {
namespace {

template <typename T> T load(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

std::u16string FromAnsi(const uint8_t* p, size_t maxBytes) {
    size_t n = 0;
    while (n < maxBytes && p[n] != 0)
        ++n;
    return varnik::os::utf8ToUtf16(
        varnik::os::cp1251ToUtf8(std::string(reinterpret_cast<const char*>(p), n)));
}

// The bytes of [from, from + width) that lie below `end`, as a text.
std::u16string TextWithin(const uint8_t* base, size_t end, size_t from, size_t width) {
    // Must come before the subtraction, which would wrap to a huge length. A description of only
    // 30 bytes still gives its name and the first 10 bytes of its text.
    if (from >= end) return {};
    return FromAnsi(base + from, std::min(width, end - from));
}

} // namespace

// Reads four bytes without a check of its own; Parse makes sure they are there.
STRUCT_HEAD STRUCT_HEAD::Read(const uint8_t* p) {
    return STRUCT_HEAD{load<uint32_t>(p)};
}

// Moves two offsets together, one through the description entries and one through the values, so
// each field's place depends on the sizes of all fields before it. Fields read before a stop are
// kept. The sizes come from the structure heads, which Parse has already compared with the buffer
// lengths.
CPage::CPage(uint8_t* values_, const uint8_t* description_, _STRUCT_TYPE type_, int32_t section_)
    : section(section_), values(values_), descriptionStructure(description_),
      type(static_cast<int32_t>(type_)) {
    const size_t dsize = STRUCT_HEAD::Read(description_).size();
    const size_t vsize = STRUCT_HEAD::Read(values_).size();
    name = TextWithin(description_, dsize, 8, 12);
    description = TextWithin(description_, dsize, 20, 48);
    // The head takes 8 bytes, the name 12 and the description 48, so the entries begin at byte 68.
    // The values follow their own head directly.
    size_t entry = 68;
    size_t value = 8;
    // A field whose entry, list or value would pass its structure ends the page.
    while (entry < dsize && value < vsize) {
        if (entry + 48 > dsize) break;
        uint16_t word = load<uint16_t>(description_ + entry);
        int32_t ftype = word & 0x1F;
        uint32_t count = (word >> 5) & 0x3FF;
        if (count == 0) break;
        uint32_t n = 0;
        if (ftype >= 7 && ftype <= 10) {
            // The list count lies beyond the 48 bytes already checked, so its four bytes need a
            // check before they are read.
            if (entry + 52 > dsize) break;
            n = load<uint32_t>(description_ + entry + 48);
        }
        // The sum stays in 64 bits, so even the largest list count cannot wrap round and pass the
        // test below.
        uint64_t length = PageFieldEntryLength(ftype, n);
        if (entry + length > dsize) break;
        uint64_t vlen = uint64_t{PageFieldElementSize(ftype)} * count;
        if (value + vlen > vsize) break;
        fields.emplace_back(word, FromAnsi(description_ + entry + 2, 46), values_ + value,
                            description_ + entry, n);
        entry += length;
        value += vlen;
    }
}

CKytParserVesk::CKytParserVesk() = default;
// A copy shares the page objects and points at the same buffers, so a value set through one is
// seen through the other. Resetting one only drops its own list.
CKytParserVesk::CKytParserVesk(const CKytParserVesk&) = default;
CKytParserVesk& CKytParserVesk::operator=(const CKytParserVesk&) = default;
CKytParserVesk::~CKytParserVesk() = default;

int CKytParserVesk::Parse(uint8_t* values, uint32_t valuesLength, const uint8_t* descriptions,
                          uint32_t descriptionsLength) {
    // Comes before the null check so that a call with a null buffer also leaves the parser empty.
    ResetParser();
    if (values == nullptr || descriptions == nullptr) return 0;
    size_t vo = 0, d = 0;
    int32_t section = 0;
    int markers = 0;
    while (vo < valuesLength && d < descriptionsLength) {
        if (vo + 4 > valuesLength || d + 4 > descriptionsLength) break;
        STRUCT_HEAD V = STRUCT_HEAD::Read(values + vo);
        STRUCT_HEAD D = STRUCT_HEAD::Read(descriptions + d);
        if (V.type() != D.type()) {
            // Only the value side moves on, while the description waits for its type. A
            // description with no partner therefore uses up the remaining values. Size 0 marks an
            // 8-byte marker, and adding it as it stands would repeat the loop forever.
            vo += V.size() == 0 ? 8 : V.size();
        } else if (D.size() != 0) {
            // A structure whose size passes its buffer ends the walk.
            if (vo + V.size() > valuesLength || d + D.size() > descriptionsLength) break;
            AddPage(values + vo, descriptions + d, D.type(), section);
            d += D.size();
            vo += V.size();
        } else {
            // Markers count only when both lists have one of the same type at the current
            // position, and the third ends the walk.
            if (++markers == 3) break;
            vo += 8;
            d += 8;
            // Pages before the first marker are in section 0, those after it in 2 and those after
            // the second in 1.
            section = markers == 1 ? 2 : 1;
        }
    }
    return 0;
}

void CKytParserVesk::ResetParser() {
    m_pages.clear();
    m_identificators.clear();
}

int CKytParserVesk::GetListPages() const {
    return static_cast<int>(m_pages.size());
}

std::deque<int32_t> CKytParserVesk::GetIdentificators() const {
    return m_identificators;
}

void CKytParserVesk::AddPage(uint8_t* values, const uint8_t* description, _STRUCT_TYPE type,
                             int32_t section) {
    m_identificators.push_back(static_cast<int32_t>(type));
    unsigned instance = 0;
    // Searching from the back finds the newest page of this type, which has the highest instance
    // number. The first page of a type gets 0, the next 1. This must run before the new page is
    // added.
    for (auto it = m_pages.rbegin(); it != m_pages.rend(); ++it) {
        if (it->first->type == static_cast<int32_t>(type)) {
            instance = it->second + 1;
            break;
        }
    }
    m_pages.emplace_back(std::make_shared<CPage>(values, description, type, section), instance);
}

CKytParserVesk::PageList::const_iterator CKytParserVesk::GetIterator(int32_t type, unsigned instance) const {
    for (auto it = m_pages.begin(); it != m_pages.end(); ++it)
        if (it->first->type == type && it->second == instance) return it;
    return m_pages.end();
}

int32_t CKytParserVesk::GetNumFields(int32_t type, unsigned instance) const {
    auto it = GetIterator(type, instance);
    // -1 means there is no such page, while 0 is a page without readable fields.
    return it == m_pages.end() ? -1 : static_cast<int32_t>(it->first->fields.size());
}

std::u16string CKytParserVesk::GetName(int32_t type, unsigned instance) const {
    auto it = GetIterator(type, instance);
    return it == m_pages.end() ? std::u16string{} : it->first->name;
}

std::u16string CKytParserVesk::GetDescription(int32_t type, unsigned instance) const {
    auto it = GetIterator(type, instance);
    return it == m_pages.end() ? std::u16string{} : it->first->description;
}

// The single place where page, instance and field number are checked; the field accessors below
// rely on its null result. The pointer is good only while the page exists, so not beyond the next
// Parse or ResetParser.
const PageField* CKytParserVesk::FieldAt(int32_t type, int32_t field, unsigned instance) const {
    auto it = GetIterator(type, instance);
    if (it == m_pages.end() || field < 0 || static_cast<size_t>(field) >= it->first->fields.size())
        return nullptr;
    return &it->first->fields[static_cast<size_t>(field)];
}

std::u16string CKytParserVesk::GetFieldName(int32_t type, int32_t field, unsigned instance) const {
    const PageField* f = FieldAt(type, field, instance);
    return f ? f->name : std::u16string{};
}

int32_t CKytParserVesk::GetTypeOfArg(int32_t type, int32_t field, unsigned instance) const {
    const PageField* f = FieldAt(type, field, instance);
    return f ? f->type : -1;
}

unsigned CKytParserVesk::GetFieldSize(int32_t type, int32_t field, unsigned instance) const {
    const PageField* f = FieldAt(type, field, instance);
    return f ? PageFieldSize(*f) : 0;
}

bool CKytParserVesk::IsEditable(int32_t type, int32_t field, unsigned instance) const {
    const PageField* f = FieldAt(type, field, instance);
    return f && f->editable;
}

std::u16string CKytParserVesk::GetValue(int32_t type, int32_t field, std::vector<std::u16string>& choices,
                                        unsigned instance) const {
    const PageField* f = FieldAt(type, field, instance);
    return f ? FieldValueToText(*f, choices) : std::u16string{};
}

bool CKytParserVesk::SetValue(int32_t type, int32_t field, const std::u16string& text, unsigned instance) {
    const PageField* f = FieldAt(type, field, instance);
    // FieldAt returns a const pointer, but the pages are created as non-const objects, so casting
    // the const away is permitted. The result is false for a missing or read-only field; true does
    // not mean that the text was accepted.
    return f ? FieldTextToValue(const_cast<PageField&>(*f), text) : false;
}

} // namespace kytparservesk
