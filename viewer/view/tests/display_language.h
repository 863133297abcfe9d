// The display tests read the interface texts in their source language (the
// Russian the cases are written in), whatever the machine's language.
#pragma once

#include "varnik/os/settings.h"
#include "varnik/translation.h"

namespace display_test {

// Call before the first interface text is read (the table is built once).
inline void UseSourceLanguage() {
    static const bool done = [] {
        varnik::os::settings::setString(varnik::os::Root::Machine, varnik::os::kProductKey, "Language",
                                        "ru-RU");
        varnik::translation::resetForTest();
        return true;
    }();
    (void)done;
}

} // namespace display_test
