// Fuzz target of the descriptor parser and the structure parser over it. The
// input is {u8 flags, u16 descriptor length, descriptor, structure}: bit 0 of
// the flags parses in structure mode, bit 1 has the descriptor's checksum
// made right first (else almost every input would stop at the checksum), bit 2
// passes no structure. Every question a caller can ask about each field is
// asked, each element of its array read and each field written from a few
// texts, as a caller of the parser would.
#include <boost/lexical_cast/bad_lexical_cast.hpp>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <zlib.h>

#include "strovik/parser_orl.h"

namespace {

const std::u16string kTexts[] = {u"0",   u"-1", u"+7", u"3.5", u"1e40", u"99999999999999999999",
                                 u"abc", u"",   u"Ж"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const uint8_t flags = data[0];
    size_t length = size_t(data[1]) | size_t(data[2]) << 8;
    data += 3;
    size -= 3;
    if (length > size) length = size;
    std::vector<uint8_t> descriptor(data, data + length);
    const std::vector<uint8_t> structure(data + length, data + size);
    if ((flags & 2) && descriptor.size() >= 48) {
        uint32_t declared;
        std::memcpy(&declared, descriptor.data(), 4);
        if (declared >= 8 && declared <= descriptor.size()) {
            const uint32_t crc = uint32_t(crc32(0L, descriptor.data(), uInt(declared - 4)));
            std::memcpy(descriptor.data() + declared - 4, &crc, 4);
        }
    }

    kytparserorl::CKytParserOrl parser;
    parser.SetMode((flags & 1) ? kytparserorl::KytParserModeStructure : kytparserorl::KytParserModeOther);
    const bool withData = !(flags & 4) && !structure.empty();
    if (parser.Parser(descriptor.data(), descriptor.size(), withData ? structure.data() : nullptr,
                      withData ? structure.size() : 0) != 0)
        return 0;
    parser.GetStructNameFromDescriptor(descriptor.data(), descriptor.size());
    parser.GetStructDescriptionFromDescriptor(descriptor.data(), descriptor.size());
    parser.GetStructName();
    parser.GetStructTitle();
    parser.GetStructDescription();
    parser.GetHeader();
    const int fields = parser.GetListFields();
    for (int i = 0; i < fields; ++i) {
        const unsigned f = unsigned(i);
        parser.GetFieldName(f);
        parser.GetFieldType(f);
        parser.GetFiledDescription(f);
        parser.GetFieldDefault(f);
        parser.GetFieldGroup(f);
        parser.GetFiledControl(f);
        parser.IsFieldHidden(f);
        parser.IsFieldMetadata(f);
        parser.IsFieldInaccuracy(f);
        parser.GetListCount(f);
        parser.GetStringListCount(f);
        parser.GetList(f);
        parser.GetStringList(f);
        parser.GetFieldOffset(i);
        parser.GetFieldCountPow2(f);
        parser.GetCurrentVal(f);
        for (bool variable : {false, true}) {
            const int count = parser.GetFieldArraySize(f, variable, 0);
            parser.GetFieldArraySize(f, variable, int(structure.size()));
            // The first and last elements and a few between: an array may be 2^31 long.
            for (int e : {0, 1, count / 2, count - 1, count})
                parser.GetFieldArrayVal(f, e, variable);
        }
        for (int e : {0, 1, 1 << 30})
            parser.GetArrayElementOffset(f, e);
    }
    for (int i = 0; i < fields; ++i) {
        for (const auto& text : kTexts) {
            try {
                parser.WriteValue(unsigned(i), text);
            } catch (const boost::bad_lexical_cast&) {
                // A text that is no number of the field's kind: refused, as documented.
            } catch (const std::out_of_range&) {
                // Without a structure the value texts are the defaults, and a
                // field without one raises this, as the parser's design says.
                if (withData) throw;
            }
        }
        parser.GetCurrentVal(unsigned(i));
    }
    return 0;
}
