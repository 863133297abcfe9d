// Writing and reading the graph configuration XML. What the document holds,
// and in which order, is the tables below; the code walks them.
#include "graphsettings/GridSettingsXml.h"

#include <algorithm>
#include <cstring>

#include "graphsettings/XmlValues.h"
#include "varnik/os/text.h"

namespace {

// Turns a Struct_belvar settings block and a list of comment strings into a pugixml document under
// a Config root, and back again. Table rows tie an XML name to a byte offset in the block, so the
// same rows drive both writeValue and readValue. Saving builds the document and then writes it to
// a path; loading parses a file or a buffer and hands the document to ReadGridSettingsXml. Reading
// starts from a block reset to defaults, so a missing element or attribute leaves its default in
// place, and it ends with CheckGridSettings, whose refusal brings the defaults back.
enum class Kind { Int, Int32, Color, Flag, Float, Double, Text };

// One attribute: the field of entry i lies at offset + i * stride.
struct Attr {
    const char* name;
    Kind kind;
    std::size_t offset;
    // Zero for a field that exists once. For type_grf it is 4, so graph 3 lies 12 bytes after
    // graph 0.
    std::size_t stride;
    std::size_t capacity; // text fields: units
};

// A row holds a distance from the start of the block and no pointer, so the constexpr tables serve
// whatever block is passed in.
#define BLOCK(field) offsetof(Struct_belvar, field)

// Unchecked cast: the Kind in the table row decides T, so a row whose Kind does not match its
// field would compile and still read or write the wrong width.
template <typename T> T& at(void* p) {
    return *static_cast<T*>(p);
}
template <typename T> const T& at(const void* p) {
    return *static_cast<const T*>(p);
}

// Appends to the node, so the order of the rows in a table is the order of the attributes in the
// saved text.
void writeValue(pugi::xml_node node, const Attr& a, const void* field) {
    switch (a.kind) {
    case Kind::Int:
    case Kind::Int32:
        AddXmlIntAttribute(node, a.name, at<int32_t>(field));
        break;
    case Kind::Color:
        // Taken as unsigned whatever the sign of the field: the default Color of a cursor, -1, is
        // written as 4294967295.
        AddXmlColorAttribute(node, a.name, at<uint32_t>(field));
        break;
    case Kind::Flag:
        AddXmlFlagAttribute(node, a.name, at<uint8_t>(field));
        break;
    case Kind::Float:
        AddXmlFloatAttribute(node, a.name, at<float>(field));
        break;
    case Kind::Double:
        AddXmlDoubleAttribute(node, a.name, at<double>(field));
        break;
    case Kind::Text:
        // The capacity bounds the search for the terminator, so a field filled to its last unit is
        // not read past its end.
        AddXmlTextAttribute(node, a.name, static_cast<const char16_t*>(field), a.capacity);
        break;
    }
}

// The results of the Read helpers are dropped on purpose of the scheme: a missing attribute leaves
// the field as it was, which is why the block must hold its defaults before this runs.
void readValue(pugi::xml_node node, const Attr& a, void* field) {
    switch (a.kind) {
    case Kind::Int:
        ReadXmlIntAttribute(node, a.name, at<int32_t>(field));
        break;
    // The two integer kinds are written alike and differ here: Int keeps the low 32 bits of a
    // 64-bit number, so 4294967295 becomes -1, while Int32 uses pugixml's own int conversion.
    case Kind::Int32:
        ReadXmlInt32Attribute(node, a.name, at<int32_t>(field));
        break;
    case Kind::Color:
        ReadXmlColorAttribute(node, a.name, at<uint32_t>(field));
        break;
    case Kind::Flag:
        ReadXmlFlagAttribute(node, a.name, at<uint8_t>(field));
        break;
    case Kind::Float:
        ReadXmlFloatAttribute(node, a.name, at<float>(field));
        break;
    case Kind::Double:
        ReadXmlDoubleAttribute(node, a.name, at<double>(field));
        break;
    case Kind::Text:
        // A text too long for the field is cut, and the rest of the field is zeroed.
        ReadXmlTextAttribute(node, a.name, static_cast<char16_t*>(field), a.capacity);
        break;
    }
}

// Children of Config, in the order written. A constant is written and never
// read; the graph count is written as the number of Graph elements.
enum class Role { Field, Constant, GraphCount };
struct Child {
    const char* name;
    Role role;
    // Zero and unused for Role::Constant rows, which have no field in the block.
    std::size_t offset;
    int32_t constant;
    bool wtoi; // read as _wtoi, else as _wtoll with the low 32 bits kept
};

// The order matters for writing alone; reading looks each child up by name. A new row needs an
// int32 field, because both directions move exactly four bytes.
constexpr Child kChildren[] = {
    {"MaxNumber", Role::Constant, 0, kBelvarMaxGraphs, false},
    {"MaxTextLengthInByte", Role::Constant, 0, kBelvarTextUnits, false},
    {"sizeofgrid", Role::Field, BLOCK(sizeofgrid), 0, false},
    {"number_of_strings_in_hat", Role::Field, BLOCK(number_of_strings_in_hat), 0, true},
    {"cursor_x", Role::Field, BLOCK(cursor_x), 0, true},
    {"step", Role::Field, BLOCK(step), 0, true},
    {"mouse_x", Role::Field, BLOCK(mouse_x), 0, true},
    {"mouse_y", Role::Field, BLOCK(mouse_y), 0, true},
    {"timer", Role::Field, BLOCK(timer), 0, true},
    {"update", Role::Field, BLOCK(update), 0, true},
    {"spectr", Role::Field, BLOCK(spectr), 0, true},
    {"font_size", Role::Field, BLOCK(font_size), 0, false},
    {"fontSizeLegend", Role::Field, BLOCK(fontSizeLegend), 0, false},
    {"make_upor", Role::Field, BLOCK(make_upor), 0, false},
    {"number", Role::GraphCount, BLOCK(number), 0, false},
    {"ind", Role::Field, BLOCK(ind), 0, false},
    {"position_of_cursor", Role::Field, BLOCK(position_of_cursor), 0, false},
    {"size", Role::Field, BLOCK(size), 0, false},
    {"alt_coords", Role::Field, BLOCK(alt_coords), 0, false},
    {"showLegend", Role::Field, BLOCK(showLegend), 0, false},
    {"showCursor", Role::Field, BLOCK(showCursor), 0, false},
    {"flagUsingAddCursors", Role::Field, BLOCK(flagUsingAddCursors), 0, false},
    {"type_struct", Role::Field, BLOCK(type_struct), 0, false},
};

constexpr std::size_t kText = kBelvarTextUnits;

constexpr Attr kGridDimensions[] = {
    {"left_x", Kind::Int32, BLOCK(left_x), 0, 0},   {"right_x", Kind::Int32, BLOCK(right_x), 0, 0},
    {"top_y", Kind::Int32, BLOCK(top_y), 0, 0},     {"bottom_y", Kind::Int32, BLOCK(bottom_y), 0, 0},
    {"width_x", Kind::Int32, BLOCK(width_x), 0, 0}, {"height_y", Kind::Int32, BLOCK(height_y), 0, 0},
};
// alt_coords stands here and in kChildren too. The attributes are read after the child elements,
// so when a document holds both, this one wins.
constexpr Attr kGridSetup[] = {
    {"type_abs", Kind::Int, BLOCK(type_abs), 0, 0},
    {"type_y_axis", Kind::Int, BLOCK(type_y_axis), 0, 0},
    {"type_x_axis", Kind::Int, BLOCK(type_x_axis), 0, 0},
    {"show_scale_prop_page", Kind::Int, BLOCK(show_scale_prop_page), 0, 0},
    {"alt_coords", Kind::Int, BLOCK(alt_coords), 0, 0},
};
// countViewX has no row in the tables, since CheckGridSettings works it out from the two view
// indices after a read.
constexpr Attr kGridMathData[] = {
    {"indexViewX_left", Kind::Int, BLOCK(indexViewX_left), 0, 0},
    {"indexViewX_rigth", Kind::Int, BLOCK(indexViewX_rigth), 0, 0},
    {"math_min_y", Kind::Double, BLOCK(math_min_y), 0, 0},
    {"math_width_y", Kind::Double, BLOCK(math_width_y), 0, 0},
    {"upor_delta", Kind::Double, BLOCK(upor_delta), 0, 0},
    {"upor_down", Kind::Double, BLOCK(upor_down), 0, 0},
    {"upor_up", Kind::Double, BLOCK(upor_up), 0, 0},
    {"x_first", Kind::Double, BLOCK(x_first), 0, 0},
    {"x_end", Kind::Double, BLOCK(x_end), 0, 0},
};
constexpr Attr kGridColors[] = {
    {"cursor_color", Kind::Color, BLOCK(cursor_color), 0, 0},
    {"digits_color", Kind::Color, BLOCK(digits_color), 0, 0},
    {"fon_color", Kind::Color, BLOCK(fon_color), 0, 0},
    {"grid_color", Kind::Color, BLOCK(grid_color), 0, 0},
    {"legend_color", Kind::Color, BLOCK(legend_color), 0, 0},
};
// Capacities count char16_t units, not bytes.
constexpr Attr kGridText[] = {
    {"frm1", Kind::Text, BLOCK(frm1), 0, kText},
    {"caption", Kind::Text, BLOCK(caption), 0, kText},
    {"text_x_axis", Kind::Text, BLOCK(text_x_axis), 0, kText},
    {"font_name", Kind::Text, BLOCK(font_name), 0, kText},
};

struct Single {
    const char* name;
    const Attr* attrs;
    std::size_t count;
};
// N is deduced from the array, so a row added to an attribute table is picked up with no count to
// adjust.
template <std::size_t N> constexpr Single single(const char* name, const Attr (&attrs)[N]) {
    return {name, attrs, N};
}
constexpr Single kSingles[] = {
    single("GridDimensions", kGridDimensions),
    single("GridSetup", kGridSetup),
    single("GridMathData", kGridMathData),
    single("GridColors", kGridColors),
    single("GridText", kGridText),
};

constexpr std::size_t kInt = sizeof(int32_t);
// Bytes from the text of one graph to that of the next. It must match the row length of frm2 and
// graph_text, or texts after the first would land in the wrong place.
constexpr std::size_t kTextRow = sizeof(char16_t) * kBelvarTextUnits;
// The graph settings are parallel arrays, one per attribute, so each row has its own base and
// steps by the size of one array element. The records below are arrays of structs and step by the
// whole record instead.
constexpr Attr kGraph[] = {
    {"type_grf", Kind::Int, BLOCK(type_grf), kInt, 0},
    {"type_fill", Kind::Int, BLOCK(type_fill), kInt, 0},
    {"valid", Kind::Int, BLOCK(valid), kInt, 0},
    {"line_width", Kind::Int, BLOCK(line_width), kInt, 0},
    {"graph_axis", Kind::Int, BLOCK(graph_axis), kInt, 0},
    {"frm2", Kind::Text, BLOCK(frm2), kTextRow, kText},
    {"graph_text", Kind::Text, BLOCK(graph_text), kTextRow, kText},
    {"graph_color", Kind::Color, BLOCK(graph_color), kInt, 0},
    {"type_line", Kind::Int, BLOCK(type_line), kInt, 0},
    {"graph_type_info", Kind::Int, BLOCK(graph_type_info), kInt, 0},
};

// Expands to two initialisers, offset and stride, so a row that uses it supplies the capacity
// alone after it. In kRecords the same pair fills shown and shownStride.
#define AXIS(field) BLOCK(axis) + offsetof(AxisRecord, field), sizeof(AxisRecord)
constexpr Attr kAxis[] = {
    {"Side", Kind::Int32, AXIS(Side), 0},
    {"UseAxis", Kind::Flag, AXIS(UseAxis), 0},
    {"Multiplicative", Kind::Float, AXIS(Multiplicative), 0},
    {"Additive", Kind::Float, AXIS(Additive), 0},
    {"Color", Kind::Color, AXIS(Color), 0},
    {"Text", Kind::Text, AXIS(Text), kText},
};
#define WINDOW(field) BLOCK(windows) + offsetof(AdditionalWindowRecord, field), sizeof(AdditionalWindowRecord)
constexpr Attr kWindow[] = {
    {"Visible", Kind::Flag, WINDOW(Visible), 0},
    {"GraphIndex", Kind::Int, WINDOW(GraphIndex), 0},
    {"PointIndex", Kind::Int, WINDOW(PointIndex), 0},
    {"WindowPointX", Kind::Int, WINDOW(WindowPointX), 0},
    {"WindowPointY", Kind::Int, WINDOW(WindowPointY), 0},
    {"TextColor", Kind::Color, WINDOW(TextColor), 0},
    {"FonColor", Kind::Color, WINDOW(FonColor), 0},
    {"Text", Kind::Text, WINDOW(Text), kBelvarWindowTextUnits},
};
#define CURSOR(field) BLOCK(cursors) + offsetof(CursorRecord, field), sizeof(CursorRecord)
// Visible is a whole int32 here, unlike the byte flags of axes and windows. That is why the cursor
// row in kRecords sets shownWide.
constexpr Attr kCursor[] = {
    {"Visible", Kind::Int, CURSOR(Visible), 0},        {"ViewLine", Kind::Int, CURSOR(ViewLine), 0},
    {"Shape", Kind::Int32, CURSOR(Shape), 0},          {"PositionX", Kind::Int, CURSOR(PositionX), 0},
    {"PositionY", Kind::Double, CURSOR(PositionY), 0}, {"IndexGraph", Kind::Int, CURSOR(IndexGraph), 0},
    {"Color", Kind::Color, CURSOR(Color), 0},          {"BindGraph", Kind::Int, CURSOR(BindGraph), 0},
};

// A group of numbered elements. Graphs are written by range; the records
// are written when the field at shown (a byte, or an int32 when shownWide)
// is not 0.
struct Repeated {
    const char* group;
    const char* element;
    // Entries in the block: the loop bound when writing records and the limit for a number read
    // from the document.
    int count;
    const Attr* attrs;
    std::size_t attrCount;
    std::size_t shown;
    std::size_t shownStride;
    bool shownWide;
};
// The visibility fields stay zero because graphs are picked by range and shown is not asked about
// them.
constexpr Repeated kGraphs = {
    "GraphSettings", "Graph", kBelvarMaxGraphs, kGraph, std::size(kGraph), 0, 0, false};
// BuildGridSettingsXml takes these by position, with the comments written between the second and
// the third, so a change of order here changes the document.
constexpr Repeated kRecords[] = {
    {"AxisInfo", "Axis", kBelvarAxisCount, kAxis, std::size(kAxis), AXIS(UseAxis), false},
    {"AdditionalWindows", "Window", kBelvarWindowCount, kWindow, std::size(kWindow), WINDOW(Visible), false},
    {"AddCursors", "Cursor", kBelvarCursorCount, kCursor, std::size(kCursor), CURSOR(Visible), true},
};
constexpr const char* kComments = "Comments";
constexpr std::size_t kCommentsAlwaysWritten = 6;

// Offsets are in bytes, so the block is viewed as char before one is added.
const char* bytes(const Struct_belvar* b) {
    return reinterpret_cast<const char*>(b);
}
char* bytes(Struct_belvar* b) {
    return reinterpret_cast<char*>(b);
}

// Copies the bytes, so the offset may name whatever 32-bit field the table points to without a
// typed pointer.
int32_t intAt(const Struct_belvar* b, std::size_t offset) {
    int32_t v;
    std::memcpy(&v, bytes(b) + offset, sizeof v);
    return v;
}

// index chooses the entry in the block and number is what the element says. They differ when a
// range of graphs is saved: with a range starting at 2, graph 2 is written as number 0.
void writeEntry(pugi::xml_node parent, const Repeated& r, const Struct_belvar* b, int index, int32_t number) {
    pugi::xml_node e = parent.append_child(r.element);
    AddXmlIntAttribute(e, "number", number);
    for (std::size_t k = 0; k < r.attrCount; ++k) {
        const Attr& a = r.attrs[k];
        writeValue(e, a, bytes(b) + a.offset + std::size_t(index) * a.stride);
    }
}

// Decides whether a record is written. Reading a byte flag as an int32 would take in three
// neighbouring bytes, hence the two widths.
bool shown(const Repeated& r, const Struct_belvar* b, int index) {
    const char* p = bytes(b) + r.shown + std::size_t(index) * r.shownStride;
    return r.shownWide ? at<int32_t>(p) != 0 : at<uint8_t>(p) != 0;
}

// Fills entries by their number attribute, not by their position, so gaps and reordered elements
// land where they belong. An absent group leaves its entries at their defaults.
void readEntries(pugi::xml_node config, const Repeated& r, Struct_belvar* b) {
    const pugi::xml_node group = config.child(r.group);
    if (!group) return;
    // A missing number keeps the last one, so such elements overwrite one entry.
    int32_t index = 0;
    for (pugi::xml_node e = group.child(r.element); e; e = e.next_sibling()) {
        ReadXmlIntAttribute(e, "number", index);
        // The index comes from the document and is about to be multiplied into a write address, so
        // it must be checked first. The element is passed over whole, and the loop goes on with
        // the next.
        if (index < 0 || index >= r.count) continue;
        for (std::size_t k = 0; k < r.attrCount; ++k) {
            const Attr& a = r.attrs[k];
            readValue(e, a, bytes(b) + a.offset + std::size_t(index) * a.stride);
        }
    }
}

// The memset has to come first: SetDefaultGridSettings does not touch type_line or the cursor
// records, which therefore come out as zeros.
void resetBlock(Struct_belvar* b) {
    std::memset(static_cast<void*>(b), 0, sizeof *b);
    SetDefaultGridSettings(b);
}

} // namespace

// Fills doc from the block. A null block gives false and an empty document; comments may be null,
// otherwise it must point to count strings.
bool GraphRange::BuildGridSettingsXml(pugi::xml_document& doc, const Struct_belvar* b,
                                      const std::u16string* comments, std::size_t count) const {
    doc.reset();
    if (!b) return false;
    // Never beyond the arrays, whatever number a block says.
    const int32_t number = std::clamp(b->number, 0, kBelvarMaxGraphs);
    int32_t first = 0, last = number;
    if (m_limited) {
        // The range is half open and cut to the graphs in use. With 5 graphs, limits 3 and 9 give
        // graphs 3 and 4; limits 7 and 9 give 5 and 5, an empty range.
        first = std::clamp(m_first, 0, number);
        last = std::clamp(m_last, first, number);
    }

    pugi::xml_node config = doc.append_child("Config");
    config.append_attribute("version").set_value(FormatXmlDouble(1.0).c_str());
    for (const Child& c : kChildren) {
        // The count describes the graphs in this document, not in the block: limits 3 and 9 of 5
        // graphs write 2. An empty range writes 0, which CheckGridSettings raises to 1 on reading.
        const int32_t value = c.role == Role::Constant     ? c.constant
                              : c.role == Role::GraphCount ? last - first
                                                           : intAt(b, c.offset);
        AddXmlIntElement(config, c.name, value);
    }
    for (const Single& s : kSingles) {
        pugi::xml_node e = config.append_child(s.name);
        for (std::size_t k = 0; k < s.count; ++k)
            writeValue(e, s.attrs[k], bytes(b) + s.attrs[k].offset);
    }
    pugi::xml_node graphs = config.append_child(kGraphs.group);
    // Numbers restart at 0, so a saved range reads back as the first graphs of the new block.
    for (int32_t i = first; i < last; ++i)
        writeEntry(graphs, kGraphs, b, i, i - first);
    // The group element is appended even if no record is shown. Shown records keep their own
    // index: cursors 0 and 2 are written as 0 and 2, and the gap survives.
    auto writeRecords = [&](const Repeated& r) {
        pugi::xml_node group = config.append_child(r.group);
        for (int i = 0; i < r.count; ++i)
            if (shown(r, b, i)) writeEntry(group, r, b, i, i);
    };
    writeRecords(kRecords[0]);
    writeRecords(kRecords[1]);
    pugi::xml_node notes = config.append_child(kComments);
    if (comments) {
        // Counts from 1 because k is also the number in the element name; the string itself is at
        // k - 1.
        for (std::size_t k = 1; k <= count; ++k) {
            const std::u16string& text = comments[k - 1];
            if (!text.empty() || k <= kCommentsAlwaysWritten)
                AddXmlTextElement(notes, ("Comment_" + std::to_string(k)).c_str(), std::u16string_view(text));
        }
    }
    writeRecords(kRecords[2]);
    return true;
}

// Gives false for a null block, a failed write or an exception, so callers have a single result to
// test and nothing is thrown at them.
bool GraphRange::SaveGridSettingsXml(const std::string& path, const Struct_belvar* block,
                                     const std::u16string* comments, std::size_t count) const {
    try {
        pugi::xml_document doc;
        if (!BuildGridSettingsXml(doc, block, comments, count)) return false;
        // Written to the path as given: the data files pass their replacement
        // file's descriptor path here, and a settings file of its own is saved
        // through a replacement file by its caller.
        return doc.save_file(path.c_str(), "\t", pugi::format_indent, pugi::encoding_utf8);
    } catch (...) {
        return false;
    }
}

// Returns 0 on success, -1 without a block, -2 without a Config element and -3 when the check
// refuses the values. In the last two cases the block holds defaults.
int32_t ReadGridSettingsXml(const pugi::xml_document& doc, Struct_belvar* b,
                            std::vector<std::u16string>& comments) {
    if (!b) return -1;
    resetBlock(b);
    const pugi::xml_node config = doc.child("Config");
    if (!config) return -2;
    for (const Child& c : kChildren) {
        // The limits recorded in a document are ignored; the array bounds come from this program's
        // own constants.
        if (c.role == Role::Constant) continue;
        int32_t value = intAt(b, c.offset);
        // The two parsers part on large numbers: 4294967296 becomes 2147483647 through the first
        // and 0 through the second.
        if (c.wtoi ? ReadXmlWtoiElement(config, c.name, value) : ReadXmlWtollElement(config, c.name, value))
            std::memcpy(bytes(b) + c.offset, &value, sizeof value);
    }
    for (const Single& s : kSingles) {
        const pugi::xml_node e = config.child(s.name);
        if (!e) continue;
        for (std::size_t k = 0; k < s.count; ++k)
            readValue(e, s.attrs[k], bytes(b) + s.attrs[k].offset);
    }
    // Graph elements are accepted up to the array limit, whatever the number element said; that
    // count is clamped later by the check.
    readEntries(config, kGraphs, b);
    for (const Repeated& r : kRecords)
        readEntries(config, r, b);

    // Cleared after Config is found, so result -2 leaves the caller's comments as they were.
    comments.clear();
    if (const pugi::xml_node notes = config.child(kComments))
        for (pugi::xml_node n = notes.first_child(); n; n = n.next_sibling())
            comments.push_back(ReadXmlTextElement(n));

    // A block that fails the check would reach the control's arrays unchecked.
    if (!CheckGridSettings(b)) {
        // By now the fields have been overwritten from the document, so the defaults are put back
        // as a whole.
        resetBlock(b);
        return -3;
    }
    return 0;
}

// Result -1 covers a null block, a file that cannot be loaded or parsed, and an exception; other
// codes come from ReadGridSettingsXml.
int32_t LoadGridSettingsXml(const std::string& path, Struct_belvar* block,
                            std::vector<std::u16string>& comments) {
    if (!block) return -1;
    try {
        // Done before loading, so a caller that goes on after a failure still has usable defaults.
        resetBlock(block);
        pugi::xml_document doc;
        if (!doc.load_file(path.c_str(), pugi::parse_default, pugi::encoding_utf8)) return -1;
        return ReadGridSettingsXml(doc, block, comments);
    } catch (...) {
        // An exception can come midway through the reading, with the block partly filled.
        resetBlock(block);
        return -1;
    }
}

// Same results as the path version. load_buffer works on its own copy, so the caller's data is
// left unchanged.
int32_t LoadGridSettingsXmlBuffer(const void* data, std::size_t size, Struct_belvar* block,
                                  std::vector<std::u16string>& comments) {
    if (!block) return -1;
    try {
        resetBlock(block);
        // An empty text is no document (and pugixml is never handed a null buffer).
        if (!data || size == 0) return -1;
        pugi::xml_document doc;
        if (!doc.load_buffer(data, size, pugi::parse_default, pugi::encoding_utf8)) return -1;
        return ReadGridSettingsXml(doc, block, comments);
    } catch (...) {
        resetBlock(block);
        return -1;
    }
}
