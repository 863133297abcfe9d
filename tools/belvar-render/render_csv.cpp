/*
 * Turns comma-separated text into rows of doubles that all have the same width. readCsv opens the
 * file and passes the stream to parseCsv, which checks each cell with parseNumber and stops at the
 * first bad line. On failure error holds the reason, and rows may still hold the lines accepted
 * before it.
 */
#include "render_csv.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

bool parseNumber(const std::string& text, double& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    // strtod sets errno but never clears it; a stale value would refuse a good number. With it,
    // "1e999" is refused as out of range.
    errno = 0;
    out = std::strtod(text.c_str(), &end);
    return end && *end == 0 && errno == 0;
}

bool parseCsv(std::istream& in, const std::string& path, std::vector<std::vector<double>>& rows,
              std::string& error) {
    rows.clear();
    std::string line;
    std::size_t lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        std::vector<double> row;
        std::stringstream cells(line);
        std::string cell;
        bool numbers = true;
        while (std::getline(cells, cell, ',')) {
            double v;
            if (!parseNumber(cell, v)) {
                numbers = false;
                break;
            }
            row.push_back(v);
        }
        if (!numbers) {
            // Blank lines count too, so a header below one is refused.
            if (rows.empty() && lineNo == 1) continue; // a header
            error = path + ":" + std::to_string(lineNo) + ": not a number";
            return false;
        }
        if (row.size() < 2 || (!rows.empty() && row.size() != rows.front().size())) {
            error = path + ":" + std::to_string(lineNo) +
                    ": expected X and the same number of curves on each row";
            return false;
        }
        rows.push_back(std::move(row));
    }
    if (rows.size() < 2) {
        error = path + ": fewer than two points";
        return false;
    }
    return true;
}

bool readCsv(const std::string& path, std::vector<std::vector<double>>& rows, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    return parseCsv(in, path, rows, error);
}
