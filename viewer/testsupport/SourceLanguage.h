// The viewer's tests read the interface texts in their source language (the
// Russian the cases are written in), whatever the machine's language.
#pragma once

#include <stdlib.h>

#include "text/UiTextTable.h"
#include "varnik/os/settings.h"
#include "varnik/translation.h"

namespace lorvane::testing {

// Call before the first interface text is read; once per binary. The
// environment's language variables go first, so the settings decide, and
// the text table is built in that language.
inline void useSourceLanguage() {
    static const bool done = [] {
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
        unsetenv("LANG");
        varnik::os::settings::setString(varnik::os::Root::Machine, varnik::os::kProductKey, "Language",
                                        "ru-RU");
        varnik::translation::resetForTest();
        GetUiTexts();
        return true;
    }();
    (void)done;
}

} // namespace lorvane::testing
