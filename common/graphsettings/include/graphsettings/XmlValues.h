// Values of the graph configuration XML and of the spectrogram's settings
// XML: the text of each kind of value, and one attribute writer and one
// reader per kind.
//
// Numbers never pass through the process locale, so a document written under
// a Russian LC_NUMERIC still says "1.5": integers are decimal, colours
// unsigned decimal, floats "%.9g" and doubles "%.17g" as the C locale prints
// them, a NaN "nan" and an infinity "inf", each with "-" when its sign bit is
// set. Reading a float or double follows wcstod (leading blanks, a sign,
// "nan", "inf", "infinity", hexadecimal; text without digits gives 0; a value
// beyond the range gives an infinity or 0). The integer readers are pugixml's
// own (as_llong, as_int, as_ullong, as_bool), which do not use the locale.
//
// The documents are UTF-8; the block's texts are UTF-16 and are converted at
// the block's boundary. A text read into a field keeps at most 199 units,
// never half of a surrogate pair, and is always terminated.
//
// A reader finds the attribute by name and, when it is there, stores the
// value into the field and answers true; otherwise it leaves the field as it
// was and answers false.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <pugixml.hpp>

// Texts of numbers.
std::string FormatXmlInt(int64_t value);
std::string FormatXmlColor(uint32_t value);
std::string FormatXmlFloat(float value);
std::string FormatXmlDouble(double value);
double ParseXmlDouble(std::string_view text);
// As _wtoi (clamped to the 32-bit range) and _wtoll (clamped to 64 bits):
// blanks, a sign, decimal digits up to the first other character.
int32_t ParseXmlWtoi(std::string_view text);
int64_t ParseXmlWtoll(std::string_view text);

// Integer: as_llong, the low 32 bits kept.
void AddXmlIntAttribute(pugi::xml_node node, const char* name, int32_t value);
bool ReadXmlIntAttribute(pugi::xml_node node, const char* name, int32_t& field);
// Integer read with as_int, clamped to the 32-bit range (written as above).
bool ReadXmlInt32Attribute(pugi::xml_node node, const char* name, int32_t& field);
// Colour: unsigned decimal; as_ullong, the low 32 bits kept. The int32_t form
// serves fields that hold a colour or -1.
void AddXmlColorAttribute(pugi::xml_node node, const char* name, uint32_t value);
bool ReadXmlColorAttribute(pugi::xml_node node, const char* name, uint32_t& field);
bool ReadXmlColorAttribute(pugi::xml_node node, const char* name, int32_t& field);
// Flag: the digit of the byte; as_bool, stored as 0 or 1.
void AddXmlFlagAttribute(pugi::xml_node node, const char* name, uint8_t value);
bool ReadXmlFlagAttribute(pugi::xml_node node, const char* name, uint8_t& field);
void AddXmlFloatAttribute(pugi::xml_node node, const char* name, float value);
bool ReadXmlFloatAttribute(pugi::xml_node node, const char* name, float& field);
void AddXmlDoubleAttribute(pugi::xml_node node, const char* name, double value);
bool ReadXmlDoubleAttribute(pugi::xml_node node, const char* name, double& field);
// Text: the field up to its terminator (or its capacity, when it has none).
void AddXmlTextAttribute(pugi::xml_node node, const char* name, const char16_t* field, std::size_t capacity);
bool ReadXmlTextAttribute(pugi::xml_node node, const char* name, char16_t* field, std::size_t capacity);
template <std::size_t N>
void AddXmlTextAttribute(pugi::xml_node node, const char* name, const char16_t (&field)[N]) {
    AddXmlTextAttribute(node, name, field, N);
}
template <std::size_t N>
bool ReadXmlTextAttribute(pugi::xml_node node, const char* name, char16_t (&field)[N]) {
    return ReadXmlTextAttribute(node, name, field, N);
}

// A child element whose only child is a text node holding the text.
pugi::xml_node AddXmlTextElement(pugi::xml_node node, const char* name, std::string_view text);
pugi::xml_node AddXmlTextElement(pugi::xml_node node, const char* name, std::u16string_view text);
// The text of an element written by AddXmlTextElement, escapes undone.
std::u16string ReadXmlTextElement(pugi::xml_node element);

// Characters that XML 1.0 does not allow in a document, even as character
// references (the C0 controls other than tab, line feed and carriage return,
// U+FFFE and U+FFFF), are written in the escape form of Office Open XML
// (ECMA-376 ST_Xstring): "_x0001_", four hexadecimal digits between "_x"
// and "_". An underscore that begins such a form in the text itself is
// written "_x005F_", so every text reads back as it was. Every text writer
// above escapes and every text reader undoes it.
std::string EscapeXmlText(std::string_view utf8);
std::string UnescapeXmlText(std::string_view text);
// A child element holding the decimal text of value.
void AddXmlIntElement(pugi::xml_node node, const char* name, int32_t value);
// The first child node of the named child element, converted with _wtoi or
// with _wtoll (low 32 bits kept); false, with the field unchanged, when the
// element or its child node is missing.
bool ReadXmlWtoiElement(pugi::xml_node node, const char* name, int32_t& field);
bool ReadXmlWtollElement(pugi::xml_node node, const char* name, int32_t& field);

// Copies text into a UTF-16 field of capacity units: at most 199 units (and
// never more than capacity - 1), not splitting a surrogate pair; the rest of
// the field is zeroed.
void CopyTextToField(std::u16string_view text, char16_t* field, std::size_t capacity);
// The text of a field: up to its terminator, or capacity units when it has none.
std::u16string_view FieldText(const char16_t* field, std::size_t capacity);
