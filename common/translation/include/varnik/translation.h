// The translation helper that every user-interface deliverable compiles in.
//
// It picks the interface language once (source "ru-RU"; destination from the
// path library, else the user's locale), keeps a translation context (by
// default the deliverable's own name) and translates each Russian text of the
// interface through Lexmar, keeping the text's leading and trailing white
// space. Each deliverable has its own state, so link the object library
// through varnik_use_translation(target NAME deliverable) in CMake, which also
// compiles in the deliverable's name. Use from the user-interface thread only:
// the dictionary's waiting result is process-wide.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Selects the languages in the dictionary.
void InitTranslation();
// Empty: the deliverable's name.
void SetTranslationContext(std::u16string_view context);
void SetTranslationContext(std::string_view context);
// Empty context: the current one. Texts the dictionary does not hold come back unchanged.
std::u16string TranslateText(std::u16string_view text, std::u16string_view context = {});
std::string TranslateText(std::string_view text, std::string_view context = {});
inline std::string TranslateText(const char* text, const char* context = "") {
    return TranslateText(std::string_view(text ? text : ""), std::string_view(context ? context : ""));
}
// A string of the table the deliverable registered, translated; empty for an unknown number.
std::u16string TranslateResourceString(uint32_t id, std::u16string_view context = {});
std::u16string GetTargetLanguage();

namespace varnik::translation {

struct StringResource {
    uint32_t id;
    const char16_t* text;
};

// Registers the deliverable's string table (kept by pointer: a static table).
void registerStringTable(const StringResource* table, std::size_t count);
template <std::size_t N> void registerStringTable(const StringResource (&table)[N]) {
    registerStringTable(table, N);
}

// The deliverable's name, compiled in by varnik_use_translation.
const char16_t* moduleName();

// Clears the state, as at module start (for tests).
void resetForTest();

} // namespace varnik::translation
