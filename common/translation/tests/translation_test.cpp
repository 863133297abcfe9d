// The helper's language set-up and the blanks it keeps, over the shipped dictionary.
#include <gtest/gtest.h>

#include <cstdlib>

#include "lexmar/lexmar.h"
#include "varnik/os/settings.h"
#include "varnik/translation.h"

namespace {

namespace settings = varnik::os::settings;
using varnik::os::Root;

struct LanguageCase {
    const char* name;
    const char* stored; // the path library's answer; null: none
    const char* lang;   // LANG; null: unset
    std::u16string target;
    std::u16string file; // what "Файл" becomes
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const LanguageCase& c, std::ostream* os) {
    *os << c.name;
}

class Helper : public ::testing::Test {
protected:
    // Puts the environment, the stored setting, the helper and the dictionary into a known state,
    // so no test depends on the one before it.
    void prepare(const char* stored, const char* lang) {
        // Both variables take precedence over LANG in the POSIX locale rules, so they must go for
        // LANG to decide.
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
        if (lang)
            setenv("LANG", lang, 1);
        else
            unsetenv("LANG");
        if (stored)
            settings::setString(Root::Machine, varnik::os::kProductKey, "Language", stored);
        else
            settings::deleteValue(Root::Machine, varnik::os::kProductKey, "Language");
        varnik::translation::resetForTest();
        // The dictionary's languages outlive the helper's reset. Starting from en-US explains why
        // a case that finds no language still shows "File".
        kdSetLanguageSrc(u"ru-RU");
        kdSetLanguageDst(u"en-US");
    }
};

class Languages : public Helper, public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(Languages, SetUpOnce) {
    const LanguageCase& c = GetParam();
    prepare(c.stored, c.lang);
    // The reset left the target empty, so an empty context runs the language set-up as well as
    // choosing the default context; GetTargetLanguage alone would not.
    SetTranslationContext(u"");
    EXPECT_EQ(GetTargetLanguage(), c.target);
    EXPECT_EQ(TranslateText(u"Файл"), c.file);
}

// The first case proves that the stored language wins over LANG. With "no-NO" the tag is kept but
// the text comes back unchanged, while "en-GB" and the German locale end as the dictionary's
// en-US. In the last case the target stays empty and the en-US from prepare does the translating.
INSTANTIATE_TEST_SUITE_P(
    Cases, Languages,
    ::testing::Values(LanguageCase{"English", "en-US", "de_DE.UTF-8", u"en-US", u"File"},
                      LanguageCase{"Spanish", "es-ES", nullptr, u"es-ES", u"Archivo"},
                      LanguageCase{"NoNoKeepsTexts", "no-NO", nullptr, u"no-NO", u"Файл"},
                      LanguageCase{"LanguagePart", "en-GB", nullptr, u"en-US", u"File"},
                      LanguageCase{"RussianStaysRussian", "ru-RU", nullptr, u"ru-RU", u"Файл"},
                      LanguageCase{"UnknownLocale", nullptr, "de_DE.UTF-8", u"en-US", u"File"},
                      LanguageCase{"CLocale", nullptr, "C", u"en-US", u"File"},
                      LanguageCase{"Nothing", nullptr, nullptr, u"", u"File"}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty target is not remembered as a final answer: the first call finds nothing, and after
// LANG is set the next call repeats the set-up and switches to Spanish.
TEST_F(Helper, NothingGivenTriesAgainLater) {
    prepare(nullptr, nullptr);
    EXPECT_EQ(TranslateText(u"Файл"), u"File");
    EXPECT_EQ(GetTargetLanguage(), u"");
    setenv("LANG", "es_ES.UTF-8", 1);
    EXPECT_EQ(TranslateText(u"Файл"), u"Archivo");
    EXPECT_EQ(GetTargetLanguage(), u"es-ES");
}

TEST_F(Helper, KeepsTheBlanks) {
    prepare("en-US", nullptr);
    struct Case {
        std::u16string text, shown;
    };
    // Covers tabs, line ends and the no-break space, a text of blanks only, the empty text, and
    // phrases that come back unchanged with their blanks.
    const Case cases[] = {
        {u"  Файл\n", u"  File\n"},
        {u"\t Открыть \u00A0", u"\t Open \u00A0"},
        {u"   ", u"   "},
        {u"", u""},
        {u" Неизвестная фраза ", u" Неизвестная фраза "},
        {u"Latin only", u"Latin only"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TranslateText(c.text), c.shown);
    // The UTF-8 overloads must keep the blanks too, through the conversion to UTF-16 and back.
    EXPECT_EQ(TranslateText(std::string_view("  Файл\n")), "  File\n");
    EXPECT_EQ(TranslateText("Справка"), "Help");
}

TEST_F(Helper, ContextDefaultsToTheDeliverable) {
    prepare("en-US", nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(varnik::translation::moduleName()),
                 reinterpret_cast<const char*>(u"TranslationTest"));
    SetTranslationContext(u"Lorvane");
    EXPECT_EQ(TranslateText(u"Файл"), u"File") << "a context without its own record takes the bare one";
}

TEST_F(Helper, ResourceStrings) {
    prepare("en-US", nullptr);
    static const varnik::translation::StringResource table[] = {{100, u"Справка"}, {101, u" Пуск "}};
    // The array overload takes the count, here 2, from the type.
    varnik::translation::registerStringTable(table);
    EXPECT_EQ(TranslateResourceString(100), u"Help");
    EXPECT_EQ(TranslateResourceString(101), u" Start ");
    EXPECT_EQ(TranslateResourceString(7), u"");
}

} // namespace
