/*
 * Turns a block of binary data into one text per field, guided by its descriptor, and writes
 * edited texts back into its own copy of that data. Parser copies both buffers, has ParseSchema
 * build the field list and lets SetValues fill m_values, which runs parallel to m_fields. The
 * getters answer from the fields and their property maps, while GetCurrentVal returns texts
 * already made. WriteValue patches m_data and rebuilds the texts, leaving the caller's buffers
 * alone. SetMode belongs before Parser, which derives the header flag from the mode.
 */
#include "strovik/parser_orl.h"

#include <boost/lexical_cast/bad_lexical_cast.hpp>

#include <charconv>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "varnik/os/text.h"

namespace kytparserorl {

using kyt::schema1::BaseType;
using kyt::schema1::SchemaField;

namespace {

template <typename T> T load(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

std::u16string Ascii(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

// Six significant digits in the manner of %g, whatever the locale: 1234567.0 becomes 1.23457e+06.
// No result comes near 64 characters, so the error code is not checked.
std::string FormatG(double d) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, 6);
    return std::string(buf, r.ptr);
}

// The text as ASCII for number reading; false when it holds anything else.
bool Narrow(const std::u16string& text, std::string& out) {
    out.clear();
    for (char16_t c : text) {
        // The check must precede the cast, which keeps only the low byte: U+0131 would turn into
        // 0x31, the digit 1.
        if (c == 0 || c > 0x7F) return false;
        out.push_back(static_cast<char>(c));
    }
    return true;
}

// Reads the whole text as a number: optional sign, digits ("." for floats), no locale.
template <typename T> T ReadNumber(const std::u16string& text) {
    std::string s;
    if (!Narrow(text, s)) throw boost::bad_lexical_cast();
    const char* b = s.data();
    const char* e = s.data() + s.size();
    // from_chars takes no leading plus, so it is skipped here. In "+-5" the plus stays, which
    // makes the read fail instead of giving -5.
    if (b != e && *b == '+' && b + 1 != e && *(b + 1) != '-') ++b;
    T v{};
    std::from_chars_result r;
    if constexpr (std::is_floating_point_v<T>)
        r = std::from_chars(b, e, v, std::chars_format::general);
    else
        r = std::from_chars(b, e, v, 10);
    // The whole text must be used up: "12a" throws, and so do an empty text and a number outside
    // T, such as 3000000000 for int32_t.
    if (b == e || r.ec != std::errc() || r.ptr != e) throw boost::bad_lexical_cast();
    return v;
}

} // namespace

CKytParserOrl::CKytParserOrl() = default;
CKytParserOrl::CKytParserOrl(const CKytParserOrl&) = default;
CKytParserOrl& CKytParserOrl::operator=(const CKytParserOrl&) = default;
CKytParserOrl::~CKytParserOrl() = default;

// The pointer leads into m_fields, so it lasts only until Parser replaces the list. A bad index
// gives null.
const SchemaField* CKytParserOrl::Field(unsigned index) const {
    return index < m_fields.size() ? &m_fields[index] : nullptr;
}

int CKytParserOrl::Parser(const uint8_t* descriptor, size_t descriptorLength, const uint8_t* data,
                          size_t dataLength) {
    if (descriptor == nullptr || descriptorLength == 0) return -2;
    m_descriptor.assign(descriptor, descriptor + descriptorLength);
    m_parseMessage.clear();
    // A fresh result starts with an empty message and ParseSchema sets one only on failure, so an
    // empty message below means success.
    kyt::schema1::ParseResult result;
    kyt::schema1::ParseSchema(result, &m_schema, m_descriptor.data(), m_descriptor.size());
    m_parseMessage = result.message;
    if (!m_parseMessage.empty()) return -1;
    m_fields = m_schema.fields;
    if (data == nullptr || dataLength == 0) return 0;
    m_data.assign(data, data + dataLength);
    // A later SetMode does not touch this flag; data has to be parsed again before GetHeader
    // follows the new mode.
    m_headerSet = m_mode == KytParserModeStructure;
    SetValues();
    return 0;
}

void CKytParserOrl::SetMode(KytParserMode mode) {
    m_mode = mode;
    m_baseOffset = mode == KytParserModeStructure ? 0 : 604;
}

KytParserMode CKytParserOrl::GetMode() const {
    return m_mode;
}

// Drops both buffer copies, after which GetHeader returns null. The field list, the value texts
// and the mode are kept.
void CKytParserOrl::ResetParser() {
    m_descriptor.clear();
    m_data.clear();
    m_headerSet = false;
}

int CKytParserOrl::GetListPages() const {
    return 1;
}
int CKytParserOrl::GetListFields() const {
    return static_cast<int>(m_fields.size());
}
std::u16string CKytParserOrl::GetPageName() const {
    return {};
}

// The pointer leads into m_data: it shows what WriteValue changes, and it must not be used after
// Parser or ResetParser. Data parsed outside structure mode, or shorter than a header, gives null.
const KytHeader* CKytParserOrl::GetHeader() const {
    // The data copy comes from operator new, aligned for the header.
    return m_headerSet && m_data.size() >= sizeof(KytHeader)
               ? reinterpret_cast<const KytHeader*>(m_data.data())
               : nullptr;
}

std::u16string CKytParserOrl::GetStructName() const {
    return GetWstring(kyt::schema1::StructureDisplayName(m_schema));
}

std::u16string CKytParserOrl::GetStructTitle() const {
    auto it = m_schema.properties.find(0);
    return it == m_schema.properties.end() ? std::u16string{}
                                           : GetWstring(kyt::schema1::FirstString(it->second));
}

std::u16string CKytParserOrl::GetStructDescription() const {
    auto it = m_schema.properties.find(2);
    return it == m_schema.properties.end() ? std::u16string{}
                                           : GetWstring(kyt::schema1::FirstString(it->second));
}

std::u16string CKytParserOrl::GetFieldName(unsigned index) const {
    const SchemaField* f = Field(index);
    return f ? GetWstring(kyt::schema1::FieldDisplayName(*f)) : std::u16string{};
}

BaseType CKytParserOrl::GetFieldType(unsigned index) const {
    const SchemaField* f = Field(index);
    return f ? f->base_type : BaseType::NoData;
}

namespace {
const kyt::schema1::PropertyValue* Prop(const SchemaField* f, uint16_t id) {
    if (!f) return nullptr;
    auto it = f->properties.find(id);
    return it == f->properties.end() ? nullptr : &it->second;
}
} // namespace

std::u16string CKytParserOrl::GetFiledDescription(unsigned index) const {
    auto p = Prop(Field(index), 2);
    return p ? GetWstring(kyt::schema1::FirstString(*p)) : std::u16string{};
}

// A default is stored in the field's own type and may be a number, for which FirstString would
// return an empty text.
std::u16string CKytParserOrl::GetFieldDefault(unsigned index) const {
    auto p = Prop(Field(index), 3);
    return p ? GetWstring(kyt::schema1::ElementText(*p, 0)) : std::u16string{};
}

std::u16string CKytParserOrl::GetFieldGroup(unsigned index) const {
    auto p = Prop(Field(index), 15);
    return p ? GetWstring(kyt::schema1::ElementText(*p, 0)) : std::u16string{};
}

int32_t CKytParserOrl::GetFiledControl(unsigned index) const {
    auto p = Prop(Field(index), 4);
    return p ? kyt::schema1::FirstElementAsInt(*p) : -1;
}

bool CKytParserOrl::IsFieldHidden(unsigned index) const {
    auto p = Prop(Field(index), 13);
    return p && kyt::schema1::FirstElementAsInt(*p) != 0;
}

// ParseSchema keeps a NoData block as a field when it has properties of its own, such as a value
// list. Such a field has no place in the data.
bool CKytParserOrl::IsFieldMetadata(unsigned index) const {
    const SchemaField* f = Field(index);
    return f && f->base_type == BaseType::NoData;
}

// Only presence counts: BuildValue gives id 23 no value, but the parser still stores the key in
// the map.
bool CKytParserOrl::IsFieldInaccuracy(unsigned index) const {
    return Prop(Field(index), 23) != nullptr;
}

int32_t CKytParserOrl::GetListCount(unsigned index) const {
    auto p = Prop(Field(index), 8);
    return p ? static_cast<int32_t>(kyt::schema1::ElementCount(*p)) : -1;
}

int32_t CKytParserOrl::GetStringListCount(unsigned index) const {
    auto p = Prop(Field(index), 9);
    return p ? static_cast<int32_t>(kyt::schema1::ElementCount(*p)) : -1;
}

namespace {
// A semicolon follows each element, the last one included: 1, 2 and 3 become "1;2;3;". A null
// property gives an empty text.
std::string JoinList(const kyt::schema1::PropertyValue* p) {
    std::string out;
    if (!p) return out;
    size_t n = kyt::schema1::ElementCount(*p);
    for (size_t i = 0; i < n; ++i)
        out += kyt::schema1::ElementText(*p, i) + ";";
    return out;
}
} // namespace

std::u16string CKytParserOrl::GetList(unsigned index) const {
    return GetWstring(JoinList(Prop(Field(index), 8)));
}
std::u16string CKytParserOrl::GetStringList(unsigned index) const {
    return GetWstring(JoinList(Prop(Field(index), 9)));
}

// A bad index throws instead of returning 0, because 0 is the real offset of fields that
// LayoutFields gives no room.
unsigned CKytParserOrl::GetFieldOffset(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= m_fields.size())
        throw std::out_of_range("CKytParserOrl::GetFieldOffset: field index out of range");
    return m_fields[static_cast<size_t>(index)].offset;
}

int CKytParserOrl::GetFieldCountPow2(unsigned index) const {
    const SchemaField* f = Field(index);
    if (!f) return 0;
    return f->exponent < 0 ? 255 : f->exponent;
}

// Gives 0 for a single value, a String and, unless variable is set, a variable-length field. With
// variable set, that field's count comes from the space up to the next field or the end of the
// data.
int CKytParserOrl::GetFieldArraySize(unsigned index, bool variable, int size) const {
    const SchemaField* f = Field(index);
    if (!f) throw std::out_of_range("CKytParserOrl::GetFieldArraySize: field index out of range");
    if (f->exponent == 0 || f->base_type == BaseType::String) return 0;
    // Sizeless fields may carry any exponent; their count is held within int.
    int64_t count = f->exponent < 0 ? 0 : (int64_t{1} << f->exponent);
    // A fixed count is at least 1, so only a variable-length field gets past this line. The clamp
    // serves exponent 31 on a sizeless field, where 2^31 is one more than int holds.
    if (!variable || count != 0)
        return static_cast<int>(std::min<int64_t>(count, std::numeric_limits<int>::max()));
    uint32_t es = kyt::schema1::ElementSize(f->base_type);
    if (es == 0) return 0;
    int64_t span;
    if (index + 1 == m_fields.size()) {
        int64_t total = size;
        if (total == 0) {
            if (m_mode == KytParserModeStructure)
                total = m_data.size() >= 4 ? load<uint32_t>(m_data.data()) : 0;
            else
                total = static_cast<int64_t>(m_data.size());
        }
        // The closing 8 bytes are not array content. A UInt16 array at offset 40 in a total of 64
        // has 64 - 40 - 8 = 16 bytes, so 8 elements.
        span = total - f->offset - 8;
    } else {
        span = static_cast<int64_t>(m_fields[index + 1].offset) - f->offset;
    }
    if (span <= 0) return 0;
    return static_cast<int>(std::min<int64_t>(span / es, std::numeric_limits<int>::max()));
}

// For arrays only: a single value has array size 0 and gives an empty text here. ValueText checks
// the data's end again, as a declared count may exceed what m_data holds.
std::u16string CKytParserOrl::GetFieldArrayVal(unsigned index, int element, bool variable) const {
    const SchemaField* f = Field(index);
    if (!f) return {};
    int count = GetFieldArraySize(index, variable, 0);
    if (count == 0 || element < 0 || element >= count) return {};
    uint32_t es = kyt::schema1::ElementSize(f->base_type);
    if (es == 0) return {};
    return ValueText(f->offset + static_cast<size_t>(element) * es, es, f->base_type);
}

// Here a single value counts as one element, unlike in GetFieldArraySize. Element 3 of a UInt32
// field with exponent 2 at offset 48 lies at 48 + 3 * 4 = 60. Variable-length fields and elements
// out of range give 0.
unsigned CKytParserOrl::GetArrayElementOffset(unsigned index, int element) const {
    const SchemaField* f = Field(index);
    if (!f) throw std::out_of_range("CKytParserOrl::GetArrayElementOffset: field index out of range");
    if (f->exponent < 0 || element < 0 || static_cast<int64_t>(element) >= (int64_t{1} << f->exponent))
        return 0;
    uint32_t es = kyt::schema1::ElementSize(f->base_type);
    if (es == 0) return f->offset;
    return static_cast<unsigned>(f->offset + static_cast<uint64_t>(element) * es);
}

std::u16string CKytParserOrl::GetCurrentVal(unsigned index) const {
    return index < m_values.size() ? m_values[index] : std::u16string{};
}

// Sets a text field, or the first element of a numeric one. A text that is no number throws before
// any byte is stored; a number that would pass the end of the data is dropped without an error.
void CKytParserOrl::WriteValue(unsigned index, const std::u16string& text) {
    if (index >= m_fields.size())
        throw std::out_of_range("CKytParserOrl::WriteValue: field index out of range");
    const SchemaField& f = m_fields[index];
    // A structure is written where its values are read back; other data keeps
    // the packed rule after the base offset.
    uint64_t position;
    if (m_mode == KytParserModeStructure) {
        position = f.offset;
    } else {
        // The sizes of the earlier fields are added without alignment, and a name containing
        // "channel" counts as 8 whatever its size. After a one-byte field and a "channel" field, a
        // base of 604 gives 604 + 1 + 8 = 613.
        position = m_baseOffset;
        for (unsigned i = 0; i < index; ++i) {
            std::string name = kyt::schema1::FieldDisplayName(m_fields[i]);
            position += name.find("channel") != std::string::npos ? 8 : m_fields[i].size;
        }
    }
    auto fits = [&](uint64_t width) { return !m_data.empty() && position + width <= m_data.size(); };
    // Past the end, the first byte merely keeps the pointer valid; fits and the String case refuse
    // to write there.
    uint8_t* at = m_data.empty() ? nullptr : m_data.data() + (position < m_data.size() ? position : 0);
    auto store = [&](const void* p, size_t width) {
        if (fits(width)) std::memcpy(at, p, width);
    };
    switch (f.base_type) {
    case BaseType::String: {
        // Texts are stored in CP1251, as they are read back.
        std::string bytes = varnik::os::utf8ToCp1251(varnik::os::utf16ToUtf8(text));
        uint64_t width = f.size;
        if (width == 0 || m_data.empty() || position >= m_data.size()) break;
        width = std::min<uint64_t>(width, m_data.size() - position);
        // Longer text is cut and shorter text is padded, so nothing of the old one remains: 3
        // bytes in a width of 8 get 5 zeros. A text of full width has no closing zero, and
        // ValueText stops at the field size instead.
        size_t n = std::min<size_t>(bytes.size(), width);
        std::memcpy(at, bytes.data(), n);
        std::memset(at + n, 0, width - n);
        break;
    }
    case BaseType::UInt8:
    case BaseType::Int8: {
        // Reading as int32_t lets both signs share one path; the cast keeps the low byte, so -1 is
        // stored as 0xFF.
        auto v = static_cast<uint8_t>(ReadNumber<int32_t>(text));
        store(&v, 1);
        break;
    }
    case BaseType::UInt16:
    case BaseType::Int16: {
        auto v = static_cast<uint16_t>(ReadNumber<int32_t>(text));
        store(&v, 2);
        break;
    }
    case BaseType::UInt32:
    case BaseType::Int32: {
        auto v = ReadNumber<int32_t>(text);
        store(&v, 4);
        break;
    }
    case BaseType::UInt64:
    case BaseType::Int64: {
        auto v = ReadNumber<int64_t>(text);
        store(&v, 8);
        break;
    }
    case BaseType::Float32: {
        auto v = ReadNumber<float>(text);
        store(&v, 4);
        break;
    }
    case BaseType::Float64: {
        auto v = ReadNumber<double>(text);
        store(&v, 8);
        break;
    }
    default:
        break;
    }
    // Rebuilds the whole list so that GetCurrentVal shows the new bytes; it also runs when nothing
    // was stored.
    SetValues();
}

// Parses into a local schema, so the current structure and its fields stay as they are. A failure
// replaces m_parseMessage.
std::u16string CKytParserOrl::GetStructNameFromDescriptor(const uint8_t* descriptor, size_t length) {
    if (descriptor == nullptr || length == 0) return {};
    kyt::schema1::StructureSchema schema;
    kyt::schema1::ParseResult result;
    result.message = m_parseMessage;
    if (!kyt::schema1::ParseSchema(result, &schema, descriptor, length)) {
        m_parseMessage = result.message;
        return {};
    }
    return GetWstring(kyt::schema1::StructureDisplayName(schema));
}

std::u16string CKytParserOrl::GetStructDescriptionFromDescriptor(const uint8_t* descriptor, size_t length) {
    if (descriptor == nullptr || length == 0) return {};
    kyt::schema1::StructureSchema schema;
    kyt::schema1::ParseResult result;
    if (!kyt::schema1::ParseSchema(result, &schema, descriptor, length)) {
        m_parseMessage = result.message;
        return {};
    }
    auto it = schema.properties.find(2);
    return it == schema.properties.end() ? std::u16string{}
                                         : GetWstring(kyt::schema1::FirstString(it->second));
}

std::u16string CKytParserOrl::GetWstring(const std::string& utf8) {
    return varnik::os::utf8ToUtf16(utf8);
}

std::string CKytParserOrl::GetString(const std::u16string& text) {
    std::string out;
    out.reserve(text.size());
    for (char16_t c : text)
        out.push_back(static_cast<char>(c & 0xFF));
    return out;
}

// For a String, limit is the field width, 0 meaning up to the end of the data, and a width passing
// that end gives an empty text. Numbers go by element size instead, so an array shows its first
// element in m_values.
std::u16string CKytParserOrl::ValueText(size_t offset, size_t limit, BaseType type) const {
    if (m_data.empty() || offset >= m_data.size()) return {};
    size_t avail = m_data.size() - offset;
    const uint8_t* p = m_data.data() + offset;
    if (type == BaseType::String) {
        if (limit > avail) return {};
        size_t n = limit == 0 ? avail : limit;
        size_t len = 0;
        while (len < n && p[len] != 0)
            ++len;
        return varnik::os::utf8ToUtf16(
            varnik::os::cp1251ToUtf8(std::string(reinterpret_cast<const char*>(p), len)));
    }
    uint32_t es = kyt::schema1::ElementSize(type);
    if (es == 0 || es > avail) return {};
    return SetCurrentValue(p, type);
}

std::u16string CKytParserOrl::SetCurrentValue(const uint8_t* value, BaseType type) const {
    switch (type) {
    case BaseType::String: {
        // Inside the data copy the text never runs past its end.
        size_t len = 0;
        const uint8_t* begin = m_data.data();
        if (!m_data.empty() && value >= begin && value < begin + m_data.size()) {
            size_t n = static_cast<size_t>(begin + m_data.size() - value);
            while (len < n && value[len] != 0)
                ++len;
        } else {
            // No length is known for a text outside m_data, so it has to end with a zero byte.
            len = std::strlen(reinterpret_cast<const char*>(value));
        }
        return varnik::os::utf8ToUtf16(
            varnik::os::cp1251ToUtf8(std::string(reinterpret_cast<const char*>(value), len)));
    }
    case BaseType::UInt8:
        return Ascii(std::to_string(value[0]));
    case BaseType::Int8:
        // Int8 is shown as one CP1251 character, not as a number: 0xC0 gives U+0410.
        return varnik::os::utf8ToUtf16(varnik::os::cp1251ToUtf8(std::string(1, static_cast<char>(value[0]))));
    case BaseType::UInt16:
        return Ascii(std::to_string(load<uint16_t>(value)));
    case BaseType::Int16:
        return Ascii(std::to_string(load<int16_t>(value)));
    case BaseType::UInt32:
        return Ascii(std::to_string(load<uint32_t>(value)));
    case BaseType::Int32:
        return Ascii(std::to_string(load<int32_t>(value)));
    case BaseType::UInt64:
        return Ascii(std::to_string(load<uint64_t>(value)));
    case BaseType::Int64:
        return Ascii(std::to_string(load<int64_t>(value)));
    case BaseType::Float32:
        return Ascii(FormatG(load<float>(value)));
    case BaseType::Float64:
        return Ascii(FormatG(load<double>(value)));
    default:
        return {};
    }
}

void CKytParserOrl::SetValues() {
    m_values.clear();
    if (!m_data.empty()) {
        for (const auto& f : m_fields) {
            if (f.base_type == BaseType::NoData) {
                // The empty entry keeps m_values in step with m_fields, so that one index serves
                // both.
                m_values.emplace_back();
                continue;
            }
            m_values.push_back(ValueText(f.offset, f.size, f.base_type));
        }
        return;
    }
    // With no data held, the texts are the defaults, taken from property 3, which this branch
    // expects in each field.
    for (const auto& f : m_fields)
        m_values.push_back(GetWstring(kyt::schema1::ElementText(f.properties.at(3), 0)));
}

} // namespace kytparserorl
