// The suite's ANSI code page. Narrow texts that Windows took in the system's
// ANSI code page (a host's 8-bit text handed to a control) are read in this
// one code page, Windows-1251, named here once.
#pragma once

#include "varnik/os/text.h"

#include <string>
#include <string_view>

namespace varnik::ui {

inline constexpr int kAnsiCodePage = 1251;

// An 8-bit text of the ANSI code page as UTF-16.
inline std::u16string ansiToUtf16(std::string_view ansi) {
    static_assert(kAnsiCodePage == 1251, "the conversion below reads Windows-1251");
    return os::utf8ToUtf16(os::cp1251ToUtf8(ansi));
}

} // namespace varnik::ui
