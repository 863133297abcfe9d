// The helper's state lives in this translation unit, once per deliverable.
#include "varnik/translation.h"

#include <vector>

#include "lexmar/lexmar.h"
#include "varnik/os/pathlib.h"
#include "varnik/os/text.h"

namespace {

// Counts the terminator, so a language tag kept here has at most 84 units.
constexpr std::size_t kLanguageBuffer = 85;

const std::u16string SourceLanguage = u"ru-RU";
// Empty means that no language has been found yet, and the functions below take that as the sign
// to run the set-up again.
std::u16string TargetLanguage;
std::u16string TranslationContext;

const varnik::translation::StringResource* stringTable = nullptr;
std::size_t stringCount = 0;

bool isWhite(char16_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::u16string cut(std::u16string s) {
    if (s.size() > kLanguageBuffer - 1) s.resize(kLanguageBuffer - 1);
    return s;
}

// What SetTranslationContext does with an empty argument.
void useDefaultContext() {
    // Once a tag is held the set-up is not repeated; while it is empty, each call that gets here
    // tries again.
    if (TargetLanguage.empty()) InitTranslation();
    const char16_t* name = varnik::translation::moduleName();
    if (name && *name) TranslationContext = name;
}

} // namespace

void InitTranslation() {
    kdSetLanguageSrc(SourceLanguage.c_str());
    wchar_t buffer[kLanguageBuffer] = {};
    // Zero means the path library gave a language; any other code falls back to the user's locale.
    if (kpQueryLanguage(buffer, static_cast<int32_t>(kLanguageBuffer)) == 0)
        TargetLanguage = cut(varnik::os::wideToUtf16(buffer));
    else
        TargetLanguage = cut(varnik::os::utf8ToUtf16(varnik::os::userLocaleTag()));
    // Without a tag the dictionary keeps whatever destination it already had.
    if (TargetLanguage.empty()) return;
    // When the dictionary refuses the tag, the language it really uses is read back, so a stored
    // "en-GB" can end as "en-US".
    if (kdSetLanguageDst(TargetLanguage.c_str()) != 0) {
        char16_t tag[kLanguageBuffer];
        if (kdGetLanguageDst(tag, static_cast<int32_t>(kLanguageBuffer)) == 0) TargetLanguage = tag;
    }
}

void SetTranslationContext(std::u16string_view context) {
    if (context.empty()) return useDefaultContext();
    if (TargetLanguage.empty()) InitTranslation();
    TranslationContext = context;
}

void SetTranslationContext(std::string_view context) {
    SetTranslationContext(varnik::os::utf8ToUtf16(context));
}

std::u16string TranslateText(std::u16string_view text, std::u16string_view context) {
    if (TargetLanguage.empty() || TranslationContext.empty()) useDefaultContext();
    // A view need not end in a zero, and the dictionary takes zero-terminated strings, hence the
    // copies.
    std::u16string phrase(text);
    std::u16string ctx(context.empty() ? std::u16string_view(TranslationContext) : context);
    int32_t size = 0;
    // The call without a buffer only asks for the size; code 2 means a result is waiting, which
    // the next call must fetch before another text is translated.
    if (kdTranslate(phrase.c_str(), ctx.c_str(), nullptr, &size) != 2 || size < 1) return phrase;
    std::vector<char16_t> buffer(static_cast<std::size_t>(size));
    if (kdGetResultTranslate(buffer.data(), size) != 0) return phrase;
    // The blanks are measured on the caller's text and put back around the result: "  Файл\n"
    // gives begin 2 and end 6, hence "  File\n". For a text of blanks only, the second loop stops
    // at begin, so nothing is doubled.
    std::size_t begin = 0, end = text.size();
    while (begin < end && isWhite(text[begin]))
        ++begin;
    while (end > begin && isWhite(text[end - 1]))
        --end;
    return std::u16string(text.substr(0, begin)) + buffer.data() + std::u16string(text.substr(end));
}

std::string TranslateText(std::string_view text, std::string_view context) {
    return varnik::os::utf16ToUtf8(
        TranslateText(varnik::os::utf8ToUtf16(text), varnik::os::utf8ToUtf16(context)));
}

std::u16string TranslateResourceString(uint32_t id, std::u16string_view context) {
    // The first entry with the number wins if a number occurs twice.
    for (std::size_t i = 0; i < stringCount; ++i)
        if (stringTable[i].id == id) return TranslateText(std::u16string_view(stringTable[i].text), context);
    return {};
}

std::u16string GetTargetLanguage() {
    return TargetLanguage;
}

namespace varnik::translation {

void registerStringTable(const StringResource* table, std::size_t count) {
    stringTable = table;
    // A null table counts as empty, so the lookup never reads through it.
    stringCount = table ? count : 0;
}

// The dictionary's own languages are not touched here; a test has to set those itself.
void resetForTest() {
    TargetLanguage.clear();
    TranslationContext.clear();
    stringTable = nullptr;
    stringCount = 0;
}

} // namespace varnik::translation
