// strovik-cli: shows a structure descriptor (and optionally one structure of
// its kind) or a pair of device page lists as JSON. The JSON is always valid
// UTF-8: a descriptor text that is not shows each bad byte as U+FFFD, and the
// tool says so on standard error and in the object's "not_utf8_bytes".
//
//   strovik-cli schema DESC.bin [DATA.bin] --json
//   strovik-cli pages VALUES.bin DESCS.bin --json
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "kyt/schema1/schema.h"
#include "strovik/parser_orl.h"
#include "strovik/parser_vesk.h"
#include "varnik/os/text.h"

namespace {

using Bytes = std::vector<uint8_t>;

// False means that the file could not be opened. An empty file is a success that leaves out empty,
// so Schema treats an empty DATA.bin just like an omitted one.
bool ReadFile(const std::string& path, Bytes& out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return true;
}

// Bytes of descriptor text that were not UTF-8, shown as U+FFFD.
size_t g_badBytes = 0;

// The length of the well-formed UTF-8 sequence at s[i], or 0 (overlong
// forms, surrogates and code points past U+10FFFF are not well formed).
size_t Utf8SequenceAt(const std::string& s, size_t i) {
    // Reads through unsigned char: a plain char may be signed, and bytes from 0x80 up would then
    // compare as negative.
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    if (c < 0x80) return 1;
    size_t n;
    // lo and hi bound the second byte alone, and some lead bytes narrow them: after E0 it starts
    // at A0 and after F0 at 90 (lower values would be overlong), after ED it ends at 9F
    // (surrogates follow) and after F4 at 8F (U+10FFFF is the last code point). So E0 80 AF yields
    // 0, because 80 is below A0. Leads 80 to C1 and F5 to FF match no case.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF)
        n = 2;
    else if (c == 0xE0)
        n = 3, lo = 0xA0;
    else if (c == 0xED)
        n = 3, hi = 0x9F;
    else if (c >= 0xE1 && c <= 0xEF)
        n = 3;
    else if (c == 0xF0)
        n = 4, lo = 0x90;
    else if (c == 0xF4)
        n = 4, hi = 0x8F;
    else if (c >= 0xF1 && c <= 0xF3)
        n = 4;
    else
        return 0;
    // Has to come before the reads from i + 1 on. A C3 that ends a text of 3 bytes has i = 2 and n
    // = 2, and 4 > 3 stops it here.
    if (i + n > s.size()) return 0;
    if (b(i + 1) < lo || b(i + 1) > hi) return 0;
    for (size_t k = 2; k < n; ++k)
        if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
    return n;
}

// Adds the surrounding quotes too, and copies well-formed multi-byte sequences unchanged.
// Malformed bytes add to g_badBytes, so text meant for the JSON has to be quoted before Close
// reads that count.
std::string Quote(const std::string& s) {
    std::string o = "\"";
    for (size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            size_t n = Utf8SequenceAt(s, i);
            // Gives up one byte and examines the next one afresh: E2 82 41 becomes two U+FFFD,
            // counts 2 and keeps the letter A.
            if (n == 0) {
                o += "\xEF\xBF\xBD"; // U+FFFD for this byte
                ++g_badBytes;
            } else {
                o.append(s, i, n);
                // The loop's own ++i steps past the last byte of the sequence.
                i += n - 1;
            }
            continue;
        }
        switch (c) {
        case '"':
            o += "\\\"";
            break;
        case '\\':
            o += "\\\\";
            break;
        case '\n':
            o += "\\n";
            break;
        case '\t':
            o += "\\t";
            break;
        default:
            if (c < 0x20) {
                char b[8];
                std::snprintf(b, sizeof b, "\\u%04x", c);
                o += b;
            } else {
                o += char(c);
            }
        }
    }
    return o + "\"";
}

// Closes the top-level object, telling of text that was not UTF-8.
std::string Close() {
    // Reads the count for the whole run, so the call belongs after the last Quote whose text goes
    // into the object.
    if (g_badBytes == 0) return "}\n";
    std::cerr << "strovik-cli: " << g_badBytes << " bytes of text were not UTF-8; each is shown as U+FFFD\n";
    return ",\"not_utf8_bytes\":" + std::to_string(g_badBytes) + "}\n";
}

// Converts first, so UTF-16 text gets the same escapes and the same count of bad bytes.
std::string Quote(const std::u16string& s) {
    return Quote(varnik::os::utf16ToUtf8(s));
}

// The ids become quoted decimal keys, as JSON keys must be strings. The map keeps them unique and
// ascending, so the object has no duplicate key and a stable order.
std::string Properties(const std::map<uint16_t, kyt::schema1::PropertyValue>& props) {
    std::string o = "{";
    bool first = true;
    for (const auto& [id, v] : props) {
        if (!first) o += ",";
        first = false;
        o += "\"" + std::to_string(id) + "\":{\"type\":" + std::to_string(int(v.type)) + ",\"elements\":[";
        size_t n = kyt::schema1::ElementCount(v);
        for (size_t i = 0; i < n; ++i)
            o += (i ? "," : "") + Quote(kyt::schema1::ElementText(v, i));
        o += "]}";
    }
    return o + "}";
}

// Returns 2 when a file cannot be read, 1 when the bytes are no descriptor and 0 on success. Only
// a read failure leaves standard output without a JSON object.
int Schema(const std::string& descPath, const std::string& dataPath) {
    Bytes desc, data;
    if (!ReadFile(descPath, desc)) {
        std::cerr << "strovik-cli: cannot read " << descPath << "\n";
        return 2;
    }
    if (!dataPath.empty() && !ReadFile(dataPath, data)) {
        std::cerr << "strovik-cli: cannot read " << dataPath << "\n";
        return 2;
    }
    kyt::schema1::ParseResult result;
    kyt::schema1::StructureSchema schema;
    if (!kyt::schema1::ParseSchema(result, &schema, desc.data(), desc.size())) {
        // Since C++17 the operands of << are evaluated left to right, so Close sees what this
        // Quote counted. The Quote for standard error runs after the count is printed and cannot
        // change it.
        std::cout << "{\"ok\":false,\"error\":" << Quote(result.message) << Close();
        std::cerr << "strovik-cli: " << descPath << " is not a descriptor: " << Quote(result.message) << "\n";
        return 1;
    }
    kytparserorl::CKytParserOrl parser;
    parser.SetMode(kytparserorl::KytParserModeStructure);
    // The descriptor is parsed a second time here: schema supplies names and layout, this parser
    // the value texts. Without data it gets a null pointer and size 0.
    parser.Parser(desc.data(), desc.size(), data.empty() ? nullptr : data.data(), data.size());
    std::cout << "{\"ok\":true,\"name\":" << Quote(kyt::schema1::StructureDisplayName(schema))
              << ",\"type\":" << schema.header.type << ",\"size\":" << schema.size
              << ",\"tail_count\":" << schema.tail_count << ",\"tail_stride\":" << schema.tail_stride
              << ",\"tail_alignment\":" << schema.tail_alignment
              << ",\"properties\":" << Properties(schema.properties) << ",\"fields\":[";
    for (size_t i = 0; i < schema.fields.size(); ++i) {
        const auto& f = schema.fields[i];
        // The int casts make base_type and exponent print as numbers even if their types are as
        // small as a char.
        std::cout << (i ? "," : "") << "{\"name\":" << Quote(kyt::schema1::FieldDisplayName(f))
                  << ",\"type\":" << int(f.base_type) << ",\"exponent\":" << int(f.exponent)
                  << ",\"offset\":" << f.offset << ",\"size\":" << f.size << ",\"index\":" << f.index
                  << ",\"properties\":" << Properties(f.properties);
        // Without data the "value" key is left out, not printed empty. The index i addresses both
        // schema.fields and the parser, so the two must number the fields alike.
        if (!data.empty()) std::cout << ",\"value\":" << Quote(parser.GetCurrentVal(unsigned(i)));
        std::cout << "}";
    }
    std::cout << "]" << Close();
    return 0;
}

int Pages(const std::string& valuesPath, const std::string& descsPath) {
    Bytes values, descs;
    if (!ReadFile(valuesPath, values) || !ReadFile(descsPath, descs)) {
        std::cerr << "strovik-cli: cannot read the page lists\n";
        return 2;
    }
    kytparservesk::CKytParserVesk parser;
    parser.Parse(values.data(), uint32_t(values.size()), descs.data(), uint32_t(descs.size()));
    std::map<int32_t, unsigned> instances;
    std::cout << "{\"pages\":[";
    bool firstPage = true;
    for (int32_t type : parser.GetIdentificators()) {
        // Numbers the repeats of a type from 0, as operator[] starts a new entry at zero: types 5,
        // 7, 5 get instances 0, 0, 1.
        unsigned instance = instances[type]++;
        std::cout << (firstPage ? "" : ",") << "{\"type\":" << type << ",\"instance\":" << instance
                  << ",\"name\":" << Quote(parser.GetName(type, instance))
                  << ",\"description\":" << Quote(parser.GetDescription(type, instance)) << ",\"fields\":[";
        firstPage = false;
        for (int32_t f = 0; f < parser.GetNumFields(type, instance); ++f) {
            // A fresh list for each field, so that no choices carry over from the field before.
            std::vector<std::u16string> choices;
            std::u16string value = parser.GetValue(type, f, choices, instance);
            std::cout << (f ? "," : "") << "{\"name\":" << Quote(parser.GetFieldName(type, f, instance))
                      << ",\"type\":" << parser.GetTypeOfArg(type, f, instance)
                      << ",\"size\":" << parser.GetFieldSize(type, f, instance)
                      << ",\"editable\":" << (parser.IsEditable(type, f, instance) ? "true" : "false")
                      << ",\"value\":" << Quote(value) << ",\"choices\":[";
            for (size_t c = 0; c < choices.size(); ++c)
                std::cout << (c ? "," : "") << Quote(choices[c]);
            std::cout << "]}";
        }
        std::cout << "]}";
    }
    std::cout << "]" << Close();
    return 0;
}

int Usage() {
    std::cerr << "usage: strovik-cli schema DESC.bin [DATA.bin] --json\n"
                 "       strovik-cli pages VALUES.bin DESCS.bin --json\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args;
    // "--json" may stand anywhere and is dropped before the arguments are counted; the output is
    // JSON without it too.
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) != "--json") args.emplace_back(argv[i]);
    // An empty data path tells Schema that there is no data file to read.
    if (args.size() >= 2 && args[0] == "schema" && args.size() <= 3)
        return Schema(args[1], args.size() == 3 ? args[2] : "");
    if (args.size() == 3 && args[0] == "pages") return Pages(args[1], args[2]);
    return Usage();
}
