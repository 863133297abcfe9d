// Fuzz target of the device page lists. The input is {u16 length of the value
// list, value list, description list}. Every page found is asked for its
// name, description and fields, every field's value is read as text (with its
// choices) and set from a few texts; the values are set inside the copy of the
// value list, which is exactly the size the input gave.
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "strovik/parser_vesk.h"

namespace {

const std::u16string kTexts[] = {u"0",       u"-1",         u"65536",   u"3,5",
                                 u"1e40",    u"0x7fffffff", u"1.2.3.4", u"256.1.1.1",
                                 u"1.5,2.5", u"abc",        u"",        u"01.02.2024 10:11:12",
                                 u"Ж"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    size_t length = size_t(data[0]) | size_t(data[1]) << 8;
    data += 2;
    size -= 2;
    if (length > size) length = size;
    std::vector<uint8_t> values(data, data + length);
    const std::vector<uint8_t> descriptions(data + length, data + size);

    kytparservesk::CKytParserVesk parser;
    parser.Parse(values.empty() ? nullptr : values.data(), uint32_t(values.size()),
                 descriptions.empty() ? nullptr : descriptions.data(), uint32_t(descriptions.size()));
    parser.GetListPages();
    std::map<int32_t, unsigned> instances;
    for (int32_t type : parser.GetIdentificators()) {
        const unsigned instance = instances[type]++;
        parser.GetName(type, instance);
        parser.GetDescription(type, instance);
        const int32_t fields = parser.GetNumFields(type, instance);
        for (int32_t f = -1; f <= fields; ++f) {
            std::vector<std::u16string> choices;
            parser.GetFieldName(type, f, instance);
            parser.GetTypeOfArg(type, f, instance);
            parser.GetFieldSize(type, f, instance);
            parser.IsEditable(type, f, instance);
            parser.GetValue(type, f, choices, instance);
            for (const auto& text : kTexts) {
                parser.SetValue(type, f, text, instance);
                parser.GetValue(type, f, choices, instance);
            }
        }
    }
    return 0;
}
