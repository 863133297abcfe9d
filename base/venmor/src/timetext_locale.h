// The built-in locale tables and the picture formatter that stand for the
// system's date and time formatting, so a given LC_TIME gives the same text
// on every machine. Reachable by the tests through the object library.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace venmor {

struct LocaleTable {
    const char* tag;
    std::u16string_view shortDate; // the short-date picture
    std::u16string_view time24;    // the time picture in 24-hour form
    std::u16string_view days[7];   // Sunday first
    std::u16string_view daysAbbr[7];
    std::u16string_view months[12];
    std::u16string_view monthsGenitive[12]; // after a day number ("5 марта")
    std::u16string_view monthsAbbr[12];
    std::u16string_view am, pm, era;
};

// LC_TIME, then LANG: ru, en and es select ru-RU, en-US and es-ES; "C",
// "POSIX", unset and anything else select en-US.
const LocaleTable& currentLocale();
const LocaleTable* findLocale(std::string_view tag);

struct CivilFields {
    int64_t year;
    unsigned month, day, dayOfWeek, hour, minute, second;
};

// Splits seconds since 1970 (negative allowed); false outside years 1601..30827.
bool civilFields(int64_t seconds, CivilFields& f);

enum class PictureMode { Date, Time };

// Appends the picture formatted with the date letters (d M y g) or the time
// letters (h H m s t); other characters, and text in single quotes, are copied.
void formatPicture(std::u16string& out, std::u16string_view picture, const CivilFields& f,
                   const LocaleTable& loc, PictureMode mode);

} // namespace venmor
