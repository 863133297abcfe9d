// belvar-xml: builds, edits, writes and reads graph settings blocks, for the
// end-to-end checks of the block's layout and of its XML form.
//
//   belvar-xml [--in FILE | --in-raw FILE] [--range FIRST,LAST] [--comment TEXT]...
//              [EDIT]... [--xml FILE] [--raw FILE] [--json]
//
// The block is a default one, or the one read from the graph configuration
// XML (--in, with its comments) or from a raw 294,816-byte image (--in-raw).
// An EDIT sets one field: NAME=VALUE, NAME[I]=VALUE for the per-graph arrays
// and texts, axis[I].NAME=VALUE, window[I].NAME=VALUE, cursor[I].NAME=VALUE.
// Texts are UTF-8; numbers are decimal (colours also 0x hexadecimal; doubles
// also nan and inf). The block is then written as XML (--range limits the
// graphs written), as raw bytes, or printed as JSON, in that order. A reader
// that answers non-zero ends the program with that answer's magnitude.
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "graphsettings/GridSettingsXml.h"
#include "graphsettings/XmlValues.h"
#include "varnik/os/replacement.h"
#include "varnik/os/text.h"

namespace {

// Treats the settings block as raw bytes described by two tables: one gives a named field its type
// and position, the other places the axis, window and cursor records inside the block. Edits and
// JSON output both find a field through these tables and fieldAddress, so neither has code for a
// particular field. main gathers the options first, then fills one block, applies the edits and
// only then writes the outputs, so an edit acts the same wherever it stands on the command line.
// Errors end the process through fail or usage instead of returning to the caller.
enum class Type { I32, U32, U8, F32, F64, Text };

// One editable and printable value. For a record field the offset is relative to the record, so it
// means nothing without the Group that `group` names.
struct Field {
    const char* group; // null: the block itself
    // Compared exactly, case included, with the name in an edit, and printed unchanged as the JSON
    // key.
    const char* name;
    Type type;
    std::size_t offset; // in the block, or in the record
    int count;          // entries of a per-graph array (1: a scalar); records take the group's count
    // Bytes from one entry to the next. Zero for scalars, whose index is 0, and for record fields,
    // which step by the group's size instead.
    std::size_t stride;
    // Counted in UTF-16 units, not bytes; zero for the numeric types, which never read it.
    std::size_t units; // text capacity
};

// An array of equal records inside the block: record i starts at offset + i * size.
struct Group {
    const char* name;
    std::size_t offset;
    std::size_t size;
    int count;
};

// The names here must match the group strings in kFields, because findGroup joins the two tables
// by text and fieldAddress uses its answer without a null test.
constexpr Group kGroups[] = {
    {"axis", offsetof(Struct_belvar, axis), sizeof(AxisRecord), kBelvarAxisCount},
    {"window", offsetof(Struct_belvar, windows), sizeof(AdditionalWindowRecord), kBelvarWindowCount},
    {"cursor", offsetof(Struct_belvar, cursors), sizeof(CursorRecord), kBelvarCursorCount},
};

// A scalar of the block. `#name` and offsetof come from the same token, so the text name cannot
// drift from the member it addresses.
#define S(name, type)                                                                                        \
    { nullptr, #name, Type::type, offsetof(Struct_belvar, name), 1, 0, 0 }
// An array with one entry per graph. The stride is fixed at 4, so this fits only arrays of 32-bit
// elements; a wider element would need a stride of its own.
#define A(name, type)                                                                                        \
    { nullptr, #name, Type::type, offsetof(Struct_belvar, name), kBelvarMaxGraphs, 4, 0 }
#define T(name)                                                                                              \
    { nullptr, #name, Type::Text, offsetof(Struct_belvar, name), 1, 0, kBelvarTextUnits }
// One text per graph, laid end to end. The stride is twice the capacity because a UTF-16 unit
// takes two bytes.
#define TA(name)                                                                                             \
    {                                                                                                        \
        nullptr, #name, Type::Text, offsetof(Struct_belvar, name), kBelvarMaxGraphs, 2 * kBelvarTextUnits,   \
            kBelvarTextUnits                                                                                 \
    }
// A field of a record. The count of 1 is a filler: applyEdit and printJson take the number of
// records from the group.
#define R(group, record, name, type, units)                                                                  \
    { group, #name, Type::type, offsetof(record, name), 1, 0, units }

// The order here is the order of the JSON keys, both in the block and within a record. The type
// decides how many bytes setField and jsonValue copy, so it must have the width of the real
// member: a 4-byte type on a 1-byte member would also overwrite its neighbours.
const Field kFields[] = {
    S(sizeofgrid, U32),
    S(left_x, I32),
    S(right_x, I32),
    S(top_y, I32),
    S(bottom_y, I32),
    S(width_x, I32),
    S(height_y, I32),
    S(number_of_strings_in_hat, I32),
    S(cursor_x, I32),
    S(step, I32),
    S(mouse_x, I32),
    S(mouse_y, I32),
    S(timer, I32),
    S(update, I32),
    S(spectr, I32),
    S(reserved1, I32),
    S(font_size, I32),
    S(make_upor, I32),
    S(number, I32),
    S(ind, I32),
    S(countViewX, I32),
    S(position_of_cursor, I32),
    S(size, I32),
    A(type_grf, I32),
    A(type_line, I32),
    A(type_fill, I32),
    A(valid, I32),
    S(type_abs, I32),
    S(type_x_axis, I32),
    S(type_y_axis, I32),
    S(type_struct, I32),
    S(indexViewX_left, I32),
    S(indexViewX_rigth, I32),
    A(line_width, I32),
    A(graph_axis, I32),
    S(reserved2, F64),
    S(math_width_y, F64),
    S(reserved3, F64),
    S(math_min_y, F64),
    S(upor_delta, F64),
    S(upor_down, F64),
    S(upor_up, F64),
    S(x_first, F64),
    S(x_end, F64),
    S(reserved4, F64),
    T(frm1),
    TA(frm2),
    TA(graph_text),
    T(caption),
    T(text_x_axis),
    T(font_name),
    A(graph_color, U32),
    S(cursor_color, U32),
    S(digits_color, U32),
    S(fon_color, U32),
    S(grid_color, U32),
    S(legend_color, U32),
    S(show_scale_prop_page, I32),
    S(alt_coords, I32),
    S(draw_header, I32),
    S(fontSizeLegend, I32),
    A(graph_type_info, I32),
    S(showLegend, I32),
    S(showCursor, I32),
    S(flagUsingAddCursors, I32),
    R("axis", AxisRecord, Side, I32, 0),
    R("axis", AxisRecord, UseAxis, U8, 0),
    R("axis", AxisRecord, Multiplicative, F32, 0),
    R("axis", AxisRecord, Additive, F32, 0),
    R("axis", AxisRecord, band_width, I32, 0),
    R("axis", AxisRecord, label_width, I32, 0),
    R("axis", AxisRecord, Color, U32, 0),
    R("axis", AxisRecord, Text, Text, kBelvarTextUnits),
    R("window", AdditionalWindowRecord, Visible, U8, 0),
    R("window", AdditionalWindowRecord, GraphIndex, I32, 0),
    R("window", AdditionalWindowRecord, PointIndex, I32, 0),
    R("window", AdditionalWindowRecord, WindowPointX, I32, 0),
    R("window", AdditionalWindowRecord, WindowPointY, I32, 0),
    R("window", AdditionalWindowRecord, TextColor, U32, 0),
    R("window", AdditionalWindowRecord, FonColor, U32, 0),
    R("window", AdditionalWindowRecord, Text, Text, kBelvarWindowTextUnits),
    R("cursor", CursorRecord, Visible, I32, 0),
    R("cursor", CursorRecord, ViewLine, I32, 0),
    R("cursor", CursorRecord, Shape, I32, 0),
    R("cursor", CursorRecord, PositionX, I32, 0),
    R("cursor", CursorRecord, PositionY, F64, 0),
    R("cursor", CursorRecord, IndexGraph, I32, 0),
    R("cursor", CursorRecord, Color, I32, 0),
    R("cursor", CursorRecord, BindGraph, I32, 0),
};

// Being noreturn, it lets callers test a condition and carry on below without a return of their
// own. The code is 1 unless the caller passes another, as main does with the XML reader's answer.
[[noreturn]] void fail(const std::string& message, int code = 1) {
    std::cerr << "belvar-xml: " << message << "\n";
    std::exit(code);
}

const Group* findGroup(const std::string& name) {
    for (const Group& g : kGroups)
        if (name == g.name) return &g;
    return nullptr;
}

// Turns a field and an index into an address. For a per-graph array of 4-byte entries, index 3
// lies 12 bytes past the field's offset; for a record field the index selects the record and the
// field's offset is added inside it. The index is not tested here, so callers must pass one below
// the field's or group's count.
char* fieldAddress(Struct_belvar& block, const Field& f, int index) {
    char* base = reinterpret_cast<char*>(&block);
    if (!f.group) return base + f.offset + std::size_t(index) * f.stride;
    const Group* g = findGroup(f.group);
    return base + g->offset + std::size_t(index) * g->size + f.offset;
}

// Accepts -2147483648 to 4294967295, so that one parser serves signed fields and full 32-bit
// colours. The sign is taken off by hand because the digits are read as unsigned, which also makes
// a second minus an error. Hexadecimal may be negative too: -0x10 gives -16.
bool parseInteger(const std::string& text, long long& out) {
    const char* p = text.c_str();
    const char* end = p + text.size();
    bool negative = false;
    if (p < end && *p == '-') {
        negative = true;
        ++p;
    }
    int base = 10;
    // More than two characters are required, so a bare "0x" stays decimal and fails at the x.
    // Setting bit 0x20 turns X into x.
    if (end - p > 2 && p[0] == '0' && (p[1] | 0x20) == 'x') {
        base = 16;
        p += 2;
    }
    unsigned long long v = 0;
    const auto r = std::from_chars(p, end, v, base);
    // An empty text gives an error code, and trailing characters leave r.ptr short of the end, so
    // "12a" is refused, not read as 12. The limit on v also keeps the negation below within long
    // long.
    if (r.ec != std::errc() || r.ptr != end || v > 0xFFFFFFFFull) return false;
    out = negative ? -static_cast<long long>(v) : static_cast<long long>(v);
    return out >= INT32_MIN;
}

// Parses the value by the field's type and copies it into the block with memcpy, which needs
// neither an aligned address nor a typed pointer.
void setField(Struct_belvar& block, const Field& f, int index, const std::string& value) {
    char* p = fieldAddress(block, f, index);
    long long n = 0;
    switch (f.type) {
    case Type::I32:
    case Type::U32:
    case Type::U8: {
        if (!parseInteger(value, n)) fail("not an integer: " + value);
        if (f.type == Type::U8 && (n < 0 || n > 255)) fail("not a byte: " + value);
        if (f.type == Type::U8) {
            const uint8_t b = static_cast<uint8_t>(n);
            std::memcpy(p, &b, 1);
        } else {
            // Signed and unsigned fields share this path, since the cast keeps the low 32 bits: -1
            // is stored as FFFFFFFF, which an I32 field reads back as -1.
            const uint32_t w = static_cast<uint32_t>(n);
            std::memcpy(p, &w, 4);
        }
        break;
    }
    case Type::F32: {
        // The text is read as a double and then narrowed, so a float field keeps only the nearest
        // float to that double.
        const float v = static_cast<float>(ParseXmlDouble(value));
        std::memcpy(p, &v, sizeof v);
        break;
    }
    case Type::F64: {
        const double v = ParseXmlDouble(value);
        std::memcpy(p, &v, sizeof v);
        break;
    }
    case Type::Text:
        CopyTextToField(varnik::os::utf8ToUtf16(value), reinterpret_cast<char16_t*>(p), f.units);
        break;
    }
}

// NAME=VALUE, NAME[I]=VALUE, GROUP[I].NAME=VALUE.
void applyEdit(Struct_belvar& block, const std::string& edit) {
    // Only the first equals sign separates name from value, so caption=a=b stores the text a=b.
    const std::size_t eq = edit.find('=');
    if (eq == std::string::npos || eq == 0) fail("an edit is NAME=VALUE: " + edit);
    std::string key = edit.substr(0, eq);
    const std::string value = edit.substr(eq + 1);
    std::string group, name = key;
    int index = 0;
    bool indexed = false;
    // Searched in the key alone, so brackets inside a text value do no harm. For axis[2].Text=Hz
    // the key splits into group axis, index 2 and name Text; for line_width[2]=3 nothing follows
    // the bracket, so the group stays empty.
    const std::size_t open = key.find('[');
    if (open != std::string::npos) {
        const std::size_t close = key.find(']', open);
        if (close == std::string::npos) fail("unclosed index: " + edit);
        long long i = 0;
        if (!parseInteger(key.substr(open + 1, close - open - 1), i) || i < 0) fail("bad index: " + edit);
        index = static_cast<int>(i);
        indexed = true;
        const std::string rest = key.substr(close + 1);
        if (rest.empty()) {
            name = key.substr(0, open);
        } else if (rest[0] == '.') {
            group = key.substr(0, open);
            name = rest.substr(1);
        } else {
            fail("bad field name: " + edit);
        }
    }
    for (const Field& f : kFields) {
        // The group has to match as well as the name, because names such as Text, Visible and
        // Color occur in more than one group. A field of the block itself matches only an empty
        // group.
        if (name != f.name || group != (f.group ? f.group : "")) continue;
        const int count = f.group ? findGroup(f.group)->count : f.count;
        // An index is required exactly when there is more than one entry, so a scalar written as
        // step[0] is refused, just as an array named without an index is.
        if (indexed != (count > 1))
            fail(std::string(f.name) + (indexed ? " takes no index" : " needs an index"));
        if (index >= count) fail("index out of range: " + edit);
        setField(block, f, index, value);
        return;
    }
    fail("no such field: " + key);
}

std::string jsonString(std::u16string_view text) {
    const std::string utf8 = varnik::os::utf16ToUtf8(text);
    std::string out = "\"";
    for (const char c : utf8) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned char>(c));
            out += buffer;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// JSON has no literal for nan or infinity, so these are written as quoted strings, and a consumer
// must accept either form.
std::string jsonNumber(std::string text, double value) {
    return std::isfinite(value) ? text : "\"" + text + "\"";
}

std::string jsonValue(const Struct_belvar& block, const Field& f, int index) {
    // The const_cast only lets the const block share fieldAddress, which computes an address and
    // writes nothing.
    const char* p = fieldAddress(const_cast<Struct_belvar&>(block), f, index);
    switch (f.type) {
    case Type::I32: {
        int32_t v;
        std::memcpy(&v, p, 4);
        return FormatXmlInt(v);
    }
    case Type::U32: {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return FormatXmlColor(v);
    }
    case Type::U8:
        // Without the cast a byte of 200 would print as -56 where char is signed.
        return FormatXmlInt(static_cast<uint8_t>(*p));
    case Type::F32: {
        float v;
        std::memcpy(&v, p, 4);
        return jsonNumber(FormatXmlFloat(v), v);
    }
    case Type::F64: {
        double v;
        std::memcpy(&v, p, 8);
        return jsonNumber(FormatXmlDouble(v), v);
    }
    case Type::Text:
        return jsonString(FieldText(reinterpret_cast<const char16_t*>(p), f.units));
    }
    // Reached only if the type is none of the enumerators.
    return "null";
}

// Builds the whole document in memory and writes it at once. Plain fields come first, then one
// array of objects per group. A null `comments` leaves the key out, whereas an empty list prints
// as [].
void printJson(const Struct_belvar& block, const std::vector<std::u16string>* comments) {
    std::string out = "{";
    const char* sep = "\n";
    for (const Field& f : kFields) {
        if (f.group) continue;
        out += sep;
        out += "  \"" + std::string(f.name) + "\": ";
        if (f.count == 1) {
            out += jsonValue(block, f, 0);
        } else {
            out += "[";
            for (int i = 0; i < f.count; ++i)
                out += (i ? ", " : "") + jsonValue(block, f, i);
            out += "]";
        }
        sep = ",\n";
    }
    for (const Group& g : kGroups) {
        out += ",\n  \"" + std::string(g.name) + "\": [";
        for (int i = 0; i < g.count; ++i) {
            out += i ? ",\n    {" : "\n    {";
            const char* fs = "";
            // The full table is scanned for each record, and fields of other groups are skipped;
            // `fs` starts empty again for each object, so its first key has no comma before it.
            for (const Field& f : kFields) {
                if (!f.group || std::strcmp(f.group, g.name) != 0) continue;
                out += fs + ("\"" + std::string(f.name) + "\": ") + jsonValue(block, f, i);
                fs = ", ";
            }
            out += "}";
        }
        out += "]";
    }
    if (comments) {
        out += ",\n  \"comments\": [";
        for (std::size_t i = 0; i < comments->size(); ++i)
            out += (i ? ", " : "") + jsonString((*comments)[i]);
        out += "]";
    }
    out += "\n}\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
}

[[noreturn]] void usage() {
    std::cerr << "usage: belvar-xml [--in FILE | --in-raw FILE] [--range FIRST,LAST] [--comment TEXT]...\n"
                 "                  [EDIT]... [--xml FILE] [--raw FILE] [--json]\n"
                 "EDIT: NAME=VALUE, NAME[I]=VALUE, axis[I].NAME=VALUE, window[I].NAME=VALUE, "
                 "cursor[I].NAME=VALUE\n";
    std::exit(2);
}

} // namespace

int main(int argc, char** argv) {
    std::string in, inRaw, xmlOut, rawOut;
    bool json = false;
    std::optional<GraphRange> range;
    std::vector<std::string> edits;
    std::vector<std::u16string> comments;
    bool commentsGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the option's argument and moves `i` past it, so the loop does not see that
        // argument as an option. A missing one ends in usage.
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) usage();
            return argv[++i];
        };
        if (a == "--in") {
            in = next();
        } else if (a == "--in-raw") {
            inRaw = next();
        } else if (a == "--xml") {
            xmlOut = next();
        } else if (a == "--raw") {
            rawOut = next();
        } else if (a == "--json") {
            json = true;
        } else if (a == "--comment") {
            comments.push_back(varnik::os::utf8ToUtf16(next()));
            commentsGiven = true;
        } else if (a == "--range") {
            const std::string r = next();
            const std::size_t comma = r.find(',');
            long long first = 0, last = 0;
            if (comma == std::string::npos || !parseInteger(r.substr(0, comma), first) ||
                !parseInteger(r.substr(comma + 1), last))
                fail("--range takes FIRST,LAST: " + r);
            range = GraphRange(static_cast<int32_t>(first), static_cast<int32_t>(last));
        } else if (a == "-h" || a == "--help") {
            // Anything starting with a dash that was not recognised must not count as an edit, so
            // --xml=out.xml ends in usage.
            usage();
        } else if (a.find('=') != std::string::npos && a[0] != '-') {
            edits.push_back(a);
        } else {
            usage();
        }
    }
    if (!in.empty() && !inRaw.empty()) fail("--in and --in-raw exclude each other");
    if (xmlOut.empty() && rawOut.empty() && !json) usage();

    // Kept on the heap because the block is almost 300 KB, large for a stack frame.
    auto block = std::make_unique<Struct_belvar>();
    if (!in.empty()) {
        std::vector<std::u16string> read;
        const int32_t result = LoadGridSettingsXml(in, block.get(), read);
        if (result != 0) {
            // The answers are negative, so -result is both the index into this table and the exit
            // status: -2 picks the missing root element and exits with 2. Entry 0 is empty because
            // zero means success.
            static const char* const kWhy[] = {"", "cannot be read or is not well-formed XML",
                                               "has no Config root element",
                                               "holds a block that fails the check"};
            fail(in + ": " + kWhy[-result] + " (" + std::to_string(result) + ")", -result);
        }
        // Comments from the command line replace those of the file as a whole; the two lists are
        // not merged.
        if (!commentsGiven) comments = std::move(read);
    } else if (!inRaw.empty()) {
        std::ifstream f(inRaw, std::ios::binary);
        if (!f) fail(inRaw + ": " + std::strerror(errno));
        f.read(reinterpret_cast<char*>(block.get()), sizeof(Struct_belvar));
        // A short file fails the gcount test and a longer one still has a byte to peek at. The
        // count has to be tested first, since peek is itself an input call and resets gcount.
        if (f.gcount() != static_cast<std::streamsize>(sizeof(Struct_belvar)) || f.peek() != EOF)
            fail(inRaw + ": not a block of " + std::to_string(sizeof(Struct_belvar)) + " bytes");
    }
    // Applied in command-line order, so the last of several edits to one field wins.
    for (const std::string& e : edits)
        applyEdit(*block, e);

    if (!xmlOut.empty()) {
        // Through the suite's replacement file: a failed write keeps the old file.
        const GraphRange r = range.value_or(GraphRange());
        // The tests run left to right and stop at the first failure, so commit is reached only
        // after the XML has been saved completely. The range limits this output alone; the raw and
        // JSON forms hold the whole block.
        varnik::os::ReplacementFile file;
        if (file.open(xmlOut) != 0 ||
            !r.SaveGridSettingsXml(file.descriptorPath(), block.get(), comments.data(), comments.size()) ||
            file.commit() != 0)
            fail(xmlOut + ": cannot be written");
    }
    if (!rawOut.empty()) {
        // The length is given explicitly because the block contains zero bytes, which would end a
        // plain C string.
        const std::string_view bytes(reinterpret_cast<const char*>(block.get()), sizeof(Struct_belvar));
        if (varnik::os::replaceFileContents(rawOut, bytes) != 0) fail(rawOut + ": cannot be written");
    }
    // The comments key appears if an XML file was read, even one without comments, or if --comment
    // was given; a default or raw block alone has none.
    if (json) printJson(*block, in.empty() && !commentsGiven ? nullptr : &comments);
    return 0;
}
