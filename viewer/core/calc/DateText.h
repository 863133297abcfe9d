// The date texts the table pastes, as the viewer writes them and users type
// them, read into wall-clock OLE dates (days since 1899-12-30, the time of
// day as the fraction), whatever the locale:
//   yyyy/MM/dd HH:mm:ss      the graph data files and the table page
//   yyyy/MM/dd  HH:mm:ss     the table copy (two blanks)
//   dd.MM.yyyy HH:mm:ss
//   yyyy-MM-dd HH:mm:ss
// The year has four digits, month, day, hour and minute one or two; the
// time part is optional, its seconds too, and the seconds may carry a
// fraction ("ss.mmm"); blanks around the text and between its parts are
// free. A time alone (HH:mm[:ss[.fff]]) is that time on day 0.
#pragma once

#include <string_view>

// The OLE date of a date text. A text that is no date at all (it does not
// start as one of the forms) gives 0; a text that starts as a date but fails
// (a month 13, a 30 February, a minute 60, text after it) gives -1 day.
double ParseDateText(std::string_view text);
