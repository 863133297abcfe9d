// The signal record: the shown channels as a tab-separated text table with
// the extension ".dtu", written in UTF-8 text mode (a byte-order mark at the
// start of the new file, CR LF line ends). A header gives the title, the
// date and time of writing, the column names and units; one line per sweep
// point follows, with the time in microseconds and each shown channel in
// millivolts (the math channel as it is), every number as "%g".
#pragma once

#include <array>
#include <ctime>
#include <string>
#include <vector>

#include "quillmar/state.h"

namespace quillmar {

// The column list: the math channel (0) when shown, then channel 1 and 2,
// each when shown.
std::vector<int> RecordColumns(const std::array<bool, 3>& shown);

// Creates (truncates) the file and writes the header for the shown channels,
// with the local time `when`; false when the file cannot be created.
bool WriteRecordHeader(const std::string& path, const std::array<bool, 3>& shown, const std::tm* when);

// Appends one line per point i = 0 .. sweepLength - 1: the time i x
// duration / sweepLength in microseconds, then each listed channel c's
// sample i of display[c] times factor[c]. Nothing is written when the file
// cannot be opened for appending; a sample index beyond a display array
// throws ArrayError.
void WriteRecordRows(const std::string& path, const std::vector<int>& columns,
                     const std::array<double, 3>& factor, const std::array<Sweep, 3>& display,
                     int sweepLength, float duration);

} // namespace quillmar
