/*
 * Converts SpectrogramSettings to an XML document and back. Tables pair each XML name with a
 * pointer to the struct member it stands for, and the writer and the loader walk the same tables,
 * so a field added to a table is both saved and loaded. Scalars in kElements become child elements
 * of Config, while the other groups become attributes of one child node each. Comments travel
 * separately from the struct, as a list of strings under CommentsNode.
 */
#include "cindral/SpectrogramXml.h"

#include <cstdio>

#include "graphsettings/XmlValues.h"
#include "varnik/os/text.h"

namespace {

// The scalar fields written as child elements of Config, in order.
struct ElementField {
    const char* name;
    int32_t SpectrogramSettings::*field;
};
// The names are part of the saved format: renaming one means that value is no longer found in
// files already written.
constexpr ElementField kElements[] = {
    {"size", &SpectrogramSettings::size},
    {"ind", &SpectrogramSettings::ind},
    {"step", &SpectrogramSettings::step},
    {"update", &SpectrogramSettings::update},
    {"font_size", &SpectrogramSettings::font_size},
    {"number", &SpectrogramSettings::number},
    {"black", &SpectrogramSettings::black},
    {"number_of_strings_in_hat", &SpectrogramSettings::number_of_strings_in_hat},
    {"show_scale_prop_page", &SpectrogramSettings::show_scale_prop_page},
};

// Same shape as ElementField, but these entries are stored as attributes of a group node instead
// of as elements.
struct IntAttribute {
    const char* name;
    int32_t SpectrogramSettings::*field;
};
constexpr IntAttribute kGridSize[] = {
    {"left_x", &SpectrogramSettings::left_x},     {"top_y", &SpectrogramSettings::top_y},
    {"bottom_y", &SpectrogramSettings::bottom_y}, {"width_x", &SpectrogramSettings::width_x},
    {"height_y", &SpectrogramSettings::height_y},
};
constexpr IntAttribute kAxisInfo[] = {
    {"type_abs", &SpectrogramSettings::type_abs},       {"type_x_axis", &SpectrogramSettings::type_x_axis},
    {"type_y_axis", &SpectrogramSettings::type_y_axis}, {"type_y_data", &SpectrogramSettings::type_y_data},
    {"alt_coords", &SpectrogramSettings::alt_coords},
};
constexpr IntAttribute kCursorParams[] = {
    {"cursor_x", &SpectrogramSettings::cursor_x},
    {"mouse_x", &SpectrogramSettings::mouse_x},
    {"mouse_y", &SpectrogramSettings::mouse_y},
    {"px", &SpectrogramSettings::px},
    {"py", &SpectrogramSettings::py},
    {"position_of_cursor", &SpectrogramSettings::position_of_cursor},
};

struct FloatAttribute {
    const char* name;
    float SpectrogramSettings::*field;
};
constexpr FloatAttribute kMathFloats[] = {
    {"math_width_x", &SpectrogramSettings::math_width_x},
    {"math_width_y", &SpectrogramSettings::math_width_y},
    {"math_min_x", &SpectrogramSettings::math_min_x},
    {"math_min_y", &SpectrogramSettings::math_min_y},
    {"x_first", &SpectrogramSettings::x_first},
    {"x_end", &SpectrogramSettings::x_end},
    {"delta_t", &SpectrogramSettings::delta_t},
    {"reference", &SpectrogramSettings::reference},
    {"color_min", &SpectrogramSettings::color_min},
    {"color_width", &SpectrogramSettings::color_width},
};
struct DoubleAttribute {
    const char* name;
    double SpectrogramSettings::*field;
};
constexpr DoubleAttribute kMathDoubles[] = {
    {"mathly", &SpectrogramSettings::mathly},
    {"mathdy", &SpectrogramSettings::mathdy},
};

struct TextAttribute {
    const char* name;
    // A pointer to a whole 200-unit array, so the length stays in the type and a text field of
    // another size would not compile here.
    char16_t (SpectrogramSettings::*field)[200];
};
constexpr TextAttribute kGridText[] = {
    {"m_sfrm2", &SpectrogramSettings::m_sfrm2},         {"caption", &SpectrogramSettings::caption},
    {"text_x_axis", &SpectrogramSettings::text_x_axis}, {"text_y_axis", &SpectrogramSettings::text_y_axis},
    {"font_name", &SpectrogramSettings::font_name},
};

struct ColorAttribute {
    const char* name;
    uint32_t SpectrogramSettings::*field;
};
constexpr ColorAttribute kColors[] = {
    {"graph_color", &SpectrogramSettings::graph_color},
    {"cursor_color", &SpectrogramSettings::cursor_color},
    {"digits_color", &SpectrogramSettings::digits_color},
    {"fon_color", &SpectrogramSettings::fon_color},
    {"grid_color", &SpectrogramSettings::grid_color},
    {"legend_color", &SpectrogramSettings::legend_color},
};

} // namespace

// Replaces whatever the document held. `comments` may be null, which still writes an empty
// CommentsNode; otherwise it must point to at least `count` strings.
void BuildSpectrogramSettingsXml(pugi::xml_document& doc, const SpectrogramSettings& s,
                                 const std::u16string* comments, int32_t count) {
    doc.reset();
    pugi::xml_node config = doc.append_child("Config");
    config.append_attribute("version").set_value(FormatXmlDouble(1.0).c_str());
    for (const auto& e : kElements)
        AddXmlIntElement(config, e.name, s.*e.field);
    pugi::xml_node grid = config.append_child("GridSize");
    for (const auto& a : kGridSize)
        AddXmlIntAttribute(grid, a.name, s.*a.field);
    pugi::xml_node math = config.append_child("GridMathData");
    for (const auto& a : kMathFloats)
        AddXmlFloatAttribute(math, a.name, s.*a.field);
    for (const auto& a : kMathDoubles)
        AddXmlDoubleAttribute(math, a.name, s.*a.field);
    pugi::xml_node text = config.append_child("GridText");
    for (const auto& a : kGridText)
        AddXmlTextAttribute(text, a.name, s.*a.field);
    pugi::xml_node axis = config.append_child("AxisInfo");
    for (const auto& a : kAxisInfo)
        AddXmlIntAttribute(axis, a.name, s.*a.field);
    pugi::xml_node cursor = config.append_child("CursorParams");
    for (const auto& a : kCursorParams)
        AddXmlIntAttribute(cursor, a.name, s.*a.field);
    pugi::xml_node colors = config.append_child("Colors");
    for (const auto& a : kColors)
        AddXmlColorAttribute(colors, a.name, s.*a.field);
    pugi::xml_node list = config.append_child("CommentsNode");
    if (comments != nullptr) {
        for (int32_t i = 0; i < count; ++i) {
            // Large enough for any number: 8 characters of prefix, at most 10 digits and the
            // terminator make 19.
            char name[24];
            // Names count from 1, so comments[0] is written as Comment_1.
            std::snprintf(name, sizeof name, "Comment_%u", unsigned(i + 1));
            AddXmlTextElement(list, name, std::u16string_view(comments[i]));
        }
    }
}

// Reports every failure as false: a null path or settings, an exception while building the
// document or converting the path, or a file that cannot be written. No exception reaches the
// caller.
bool SaveSpectrogramSettingsXml(const char16_t* path, const SpectrogramSettings* settings,
                                const std::u16string* comments, int32_t count) {
    if (path == nullptr || settings == nullptr) return false;
    try {
        pugi::xml_document doc;
        BuildSpectrogramSettingsXml(doc, *settings, comments, count);
        // pugixml takes a narrow path here, so the UTF-16 one is converted first.
        const std::string file = varnik::os::utf16ToUtf8(path);
        return doc.save_file(file.c_str(), "\t", pugi::format_default, pugi::encoding_utf8);
    } catch (...) {
        return false;
    }
}

// Returns 0 on success and -2 for null settings or a document without Config. Values are read
// straight into *s, so the previous settings are not kept in either outcome once s is non-null.
int32_t LoadSpectrogramSettingsXml(const pugi::xml_document& doc, SpectrogramSettings* s,
                                   std::vector<std::u16string>& comments) {
    if (s == nullptr) return -2;
    // Defaults go in before anything is read, so a group missing from the document leaves its
    // fields at the default values rather than at the caller's old ones. This happens even when
    // Config turns out to be missing.
    SetDefaultSpectrogramSettings(s);
    const pugi::xml_node config = doc.child("Config");
    if (!config) return -2;
    for (const auto& e : kElements)
        ReadXmlWtollElement(config, e.name, s->*e.field);
    // A missing child gives an empty node, which tests false, so the whole group is skipped.
    if (const auto grid = config.child("GridSize"))
        for (const auto& a : kGridSize)
            ReadXmlIntAttribute(grid, a.name, s->*a.field);
    if (const auto math = config.child("GridMathData")) {
        for (const auto& a : kMathFloats)
            ReadXmlFloatAttribute(math, a.name, s->*a.field);
        for (const auto& a : kMathDoubles)
            ReadXmlDoubleAttribute(math, a.name, s->*a.field);
    }
    if (const auto text = config.child("GridText"))
        for (const auto& a : kGridText)
            ReadXmlTextAttribute(text, a.name, s->*a.field);
    if (const auto axis = config.child("AxisInfo"))
        for (const auto& a : kAxisInfo)
            ReadXmlIntAttribute(axis, a.name, s->*a.field);
    if (const auto cursor = config.child("CursorParams"))
        for (const auto& a : kCursorParams)
            ReadXmlIntAttribute(cursor, a.name, s->*a.field);
    if (const auto colors = config.child("Colors"))
        for (const auto& a : kColors)
            ReadXmlColorAttribute(colors, a.name, s->*a.field);
    // Reached only once Config is found; on the -2 returns the caller's comments stay as they
    // were. Without a CommentsNode the result is an empty list.
    comments.clear();
    // Children are taken in document order and their names are not checked, so the number in
    // Comment_1 does not decide the position: if Comment_2 comes first in the file, it becomes
    // comments[0].
    if (const auto list = config.child("CommentsNode"))
        for (auto node = list.first_child(); node; node = node.next_sibling())
            comments.push_back(ReadXmlTextElement(node));
    return 0;
}
