// The text a user sees for a source text of the oscilloscope: the
// dictionary's translation of the whole text, or, for a value with its unit
// ("250 мкс", "1.00 кГц"), the number with the unit's translation, so values
// read in the language of the captions around them.
#pragma once

#include <string>

#include "varnik/translation.h"

namespace quillmar {

inline std::string ShownText(const std::string& source) {
    std::string whole = TranslateText(source);
    if (whole != source) return whole;
    const std::size_t blank = source.rfind(' ');
    if (blank == std::string::npos || blank == 0 || blank + 1 >= source.size()) return whole;
    const std::string unit = source.substr(blank + 1);
    const std::string shown = TranslateText(unit);
    if (shown == unit) return whole;
    return source.substr(0, blank + 1) + shown;
}

} // namespace quillmar
