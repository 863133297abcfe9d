// Every test of the statistics runs in the source language, so the labels and
// report texts are the Russian ones the cases name.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "text/UiTextTable.h"
#include "varnik/os/settings.h"
#include "varnik/translation.h"

namespace {

class RussianInterface : public ::testing::Environment {
public:
    void SetUp() override {
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
        unsetenv("LANG");
        varnik::os::settings::setString(varnik::os::Root::Machine, varnik::os::kProductKey, "Language",
                                        "ru-RU");
        varnik::translation::resetForTest();
        GetUiTexts();
    }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new RussianInterface);

} // namespace
