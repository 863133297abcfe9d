// The interface text table: order, languages, one table per process.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "fixture.h"
#include "text/UiTextTable.h"
#include "varnik/os/settings.h"
#include "varnik/translation.h"

namespace {

// Switches the language and checks the interface table built from it. The setting is stored first
// and the translation state reset after it, and BuildUiTexts must come later still, as it
// translates at the moment of the call. GetUiTexts builds once for the process, so its language is
// fixed by the first call.
void useLanguage(const char* language) {
    varnik::os::settings::setString(varnik::os::Root::Machine, varnik::os::kProductKey, "Language", language);
    varnik::translation::resetForTest();
}

TEST(UiTextTable, SourceLanguageGivesTheSources) {
    useLanguage("ru-RU");
    const UiTexts texts = BuildUiTexts();
    ASSERT_EQ(texts.size(), 139u);
    for (std::size_t k = 0; k < kUiTextCount; ++k)
        EXPECT_EQ(texts.at(k), kUiSourceTexts[k]) << k;
    EXPECT_EQ(texts[UiText::kAbout], u"О программе");
    EXPECT_EQ(texts[UiText::kExit], texts[UiText::kExitDocument]);
    EXPECT_EQ(texts[UiText::kResponseCorrection], u"файл поправок АЧХ измерительного тракта");
    EXPECT_EQ(texts[UiText::kExitPrompt], u"Закройте приложение; предлагаем сохранить документы\nВыход");
}

TEST(UiTextTable, EveryEntryTranslated) {
    for (const char* language : {"en-US", "es-ES"}) {
        useLanguage(language);
        const UiTexts texts = BuildUiTexts();
        for (std::size_t k = 0; k < kUiTextCount; ++k)
            EXPECT_NE(texts.at(k), kUiSourceTexts[k]) << language << " entry " << k;
    }
    useLanguage("en-US");
    EXPECT_EQ(BuildUiTexts()[UiText::kHertz], u"Hz");
    // Back to Russian, so that a later first call of GetUiTexts builds the table the next test
    // expects.
    useLanguage("ru-RU");
}

TEST(UiTextTable, OneTableForEveryThread) {
    // Each thread writes only its own slot and all are joined before the comparison, so no lock is
    // needed.
    std::vector<const UiTexts*> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] { seen[i] = &GetUiTexts(); });
    for (auto& t : threads)
        t.join();
    for (const UiTexts* t : seen)
        EXPECT_EQ(t, seen[0]);
    EXPECT_EQ((*seen[0])[UiText::kSecond], u"с");
}

} // namespace
