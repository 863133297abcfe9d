// The UI text table over the shipped dictionary: languages, unknown texts,
// the one table of the process and the file-dialog filter.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "graphui/UiTexts.h"
#include "lexmar/lexmar.h"
#include "varnik/os/settings.h"
#include "varnik/translation.h"

namespace {

namespace settings = varnik::os::settings;

// Removes the locale variables so that the environment of the machine running the tests cannot
// influence the language, stores the wanted one in the settings, and resets the translation state
// so that the next lookup reads it.
void useLanguage(const char* language) {
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    unsetenv("LANG");
    settings::setString(varnik::os::Root::Machine, varnik::os::kProductKey, "Language", language);
    varnik::translation::resetForTest();
}

TEST(UiTexts, EqualLanguagesGiveTheSources) {
    useLanguage("ru-RU");
    const UiTexts texts = BuildUiTexts();
    ASSERT_EQ(texts.size(), kUiTextCount);
    for (std::size_t k = 0; k < kUiTextCount; ++k)
        EXPECT_EQ(texts.at(k), kUiSourceTexts[k]) << k;
    EXPECT_EQ(texts[UiText::kGridSettingsFile], u"Параметры сетки");
    EXPECT_EQ(texts[UiText::kGridPageTitle], u"Параметры сетки");
    // Two entries share one source text, so a lookup by text could not tell them apart; only the
    // position does.
    EXPECT_EQ(std::u16string(kUiSourceTexts[6]), std::u16string(kUiSourceTexts[30]));
}

// Every entry has its translation in both other languages, at its own position.
TEST(UiTexts, EveryEntryTranslated) {
    struct Case {
        const char* language;
        std::u16string noData, parameters, signal, cancel, dashDotted;
    } cases[] = {
        {"en-US", u"no data", u"Properties", u"signal", u"Cancel", u"Dash-dotted"},
        {"es-ES", u"sin datos", u"Propiedades", u"señal", u"Cancelar", u"Trazo y punto"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        useLanguage(c.language);
        const UiTexts texts = BuildUiTexts();
        // Any entry equal to its source fails, which also catches a text added to the table
        // without a dictionary entry. The index in the message points to it.
        for (std::size_t k = 0; k < kUiTextCount; ++k)
            EXPECT_NE(texts.at(k), kUiSourceTexts[k]) << "entry " << k << " is not translated";
        EXPECT_EQ(texts[UiText::kNoData], c.noData);
        EXPECT_EQ(texts[UiText::kParameters], c.parameters);
        EXPECT_EQ(texts[UiText::kSignal], c.signal);
        EXPECT_EQ(texts[UiText::kCancel], c.cancel);
        EXPECT_EQ(texts[UiText::kDashDotted], c.dashDotted);
        // Equal sources must give equal translations, because the dictionary is asked by text and
        // knows nothing of the position.
        EXPECT_EQ(texts[UiText::kGridSettingsFile], texts[UiText::kGridPageTitle]);
    }
}

TEST(UiTexts, UnknownTextStaysTheSource) {
    useLanguage("en-US");
    // The third source shows that surrounding spaces do not hinder the lookup and are kept: two
    // before and one after, around the translated word.
    const char16_t* sources[] = {u"Такого текста в словаре нет", u"Применить", u"  Применить "};
    const UiTexts texts = BuildUiTexts(sources);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts.at(0), u"Такого текста в словаре нет");
    EXPECT_EQ(texts.at(1), u"Apply");
    EXPECT_EQ(texts.at(2), u"  Apply ");
}

TEST(UiTexts, FileDialogFilter) {
    useLanguage("ru-RU");
    EXPECT_EQ(BuildFileDialogFilter(BuildUiTexts()),
              u"Параметры сетки (*.dtx)|*.dtx|Файл результатов (*.dtu)|*.dtu|Файл значений (*.csv)|*.csv|"
              u"Электронная таблица (*.xls)|*.xls|Изображение (*.png)|*.png|Все файлы (*.*)|*.*||");
    // BuildUiTexts makes a fresh table on each call, so this test can switch languages within one
    // process, which GetFileDialogFilter could not do.
    useLanguage("en-US");
    EXPECT_EQ(BuildFileDialogFilter(BuildUiTexts()),
              u"Grid settings (*.dtx)|*.dtx|Result file (*.dtu)|*.dtu|Value file (*.csv)|*.csv|"
              u"Spreadsheet (*.xls)|*.xls|Image (*.png)|*.png|All files (*.*)|*.*||");
}

TEST(UiTexts, OneTableBuiltOnceAndNeverChanged) {
    // The language has to be set before the first GetUiTexts call of the process, since that call
    // fixes the table. The other tests here build their own tables and leave it untouched.
    useLanguage("en-US");
    // Several threads asking first get one table.
    std::vector<const UiTexts*> got(8, nullptr);
    std::vector<std::thread> threads;
    // Each thread writes only its own element of a vector that is not resized, so no lock is
    // needed; the results are read after the joins.
    for (std::size_t i = 0; i < got.size(); ++i)
        threads.emplace_back([&got, i] { got[i] = &GetUiTexts(); });
    for (std::thread& t : threads)
        t.join();
    const UiTexts* table = got[0];
    for (const UiTexts* t : got)
        EXPECT_EQ(t, table);
    // A copy, not a reference, so that the later comparison would notice a text changed in place.
    const std::u16string apply = (*table)[UiText::kApply];
    EXPECT_EQ(apply, u"Apply");
    const std::u16string filter = GetFileDialogFilter();

    useLanguage("es-ES");
    kdSetLanguageDst(u"es-ES");
    // Shows that the switch really took effect: a direct translation is now Spanish, while the
    // table and the filter built from it stay English.
    EXPECT_EQ(TranslateText(u"Применить"), u"Aplicar");
    EXPECT_EQ(&GetUiTexts(), table);
    EXPECT_EQ(GetUiTexts()[UiText::kApply], apply);
    EXPECT_EQ(GetFileDialogFilter(), filter);
}

} // namespace
