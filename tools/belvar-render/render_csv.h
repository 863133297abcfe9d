// The CSV that belvar-render draws: one row per point, the X value and then
// one column per curve, all numbers; a first row that is not numbers is a
// header and skipped. Every row has the same number of columns, at least
// two, and there are at least two rows.
#pragma once

#include <istream>
#include <string>
#include <vector>

// A whole number text as strtod reads it; false for anything else.
bool parseNumber(const std::string& text, double& out);
// False with the reason (naming `path` and the line) for a file that breaks
// the rules above; rows holds what was read.
bool parseCsv(std::istream& in, const std::string& path, std::vector<std::vector<double>>& rows,
              std::string& error);
bool readCsv(const std::string& path, std::vector<std::vector<double>>& rows, std::string& error);
