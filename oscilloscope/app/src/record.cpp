// The signal record's header and rows, through the file functions' UTF-8
// text mode.
#include "record.h"

#include <cstdio>

#include "holmar/holmar.h"
#include "varnik/os/text.h"
#include "varnik/translation.h"

namespace quillmar {

namespace {

// Gives null on any open failure, so callers test a single value. Whoever gets a file must close
// it with kfCloseFile.
FILE* Open(const std::string& path, const char16_t* mode) {
    FILE* f = nullptr;
    const std::u16string p = varnik::os::utf8ToUtf16(path);
    if (kfOpenFile(p.c_str(), mode, &f) != kfOk) return nullptr;
    return f;
}

std::string T(const char* s) {
    return TranslateText(s);
}

} // namespace

// The order, math first and then 1 and 2, matches the columns WriteRecordHeader writes. Passing
// another order to WriteRecordRows would put samples under the wrong names.
std::vector<int> RecordColumns(const std::array<bool, 3>& shown) {
    std::vector<int> c;
    for (int k = 0; k < 3; ++k)
        if (shown[std::size_t(k)]) c.push_back(k);
    return c;
}

// A null time still yields both lines, with zeros for the date and -1 for the clock. The result is
// false as well when closing the file fails.
bool WriteRecordHeader(const std::string& path, const std::array<bool, 3>& shown, const std::tm* when) {
    FILE* f = Open(path, u"wt, ccs=UTF-8");
    if (!f) return false;
    std::fputs(T("Временная реализация сигнала\n").c_str(), f);
    if (when)
        std::fprintf(f, "%s :   %02d-%02d-%4d\n", T("Дата").c_str(), when->tm_mday, when->tm_mon + 1,
                     when->tm_year + 1900);
    else
        std::fprintf(f, "%s :   %02d-%02d-%4d\n", T("Дата").c_str(), 0, 0, 0);
    if (when)
        std::fprintf(f, "%s:  %2d:%02d:%02d\n", T("Время").c_str(), when->tm_hour, when->tm_min,
                     when->tm_sec);
    else
        std::fprintf(f, "%s:  %2d:%02d:%02d\n", T("Время").c_str(), -1, -1, -1);
    // Two heading lines with the same tab-separated columns, names and then units. The math column
    // has the unit "1" since its values are not in millivolts.
    std::fputs(T("Время").c_str(), f);
    if (shown[0]) std::fprintf(f, "\t%s", T("Мат.канал").c_str());
    for (int c = 1; c <= 2; ++c)
        if (shown[std::size_t(c)]) std::fprintf(f, "\t%s%d", T("Канал").c_str(), c);
    std::fputs("\n", f);
    std::fputs(T("мкc").c_str(), f);
    if (shown[0]) std::fputs("\t1", f);
    for (int c = 1; c <= 2; ++c)
        if (shown[std::size_t(c)]) std::fprintf(f, "\t%s", T("мВ").c_str());
    std::fputs("\n", f);
    return kfCloseFile(f) == kfOk;
}

// Expects the header to be in the file already, as it only appends. A duration of 0.0025 s over
// 2500 points gives rows 1 microsecond apart; a length of zero or less writes no rows.
void WriteRecordRows(const std::string& path, const std::vector<int>& columns,
                     const std::array<double, 3>& factor, const std::array<Sweep, 3>& display,
                     int sweepLength, float duration) {
    FILE* f = Open(path, u"at, ccs=UTF-8");
    if (!f) return;
    const double step = sweepLength > 0 ? double(duration) / sweepLength : 0.0;
    // At can throw in the middle of a row. The file is closed before the exception goes on, and
    // what was written up to then, possibly a partial row, is left in it.
    try {
        for (int i = 0; i < sweepLength; ++i) {
            std::fprintf(f, "%g", i * step * 1000000.0);
            for (int c : columns)
                std::fprintf(f, "\t%g", factor[std::size_t(c)] * At(display[std::size_t(c)], i));
            std::fputs("\n", f);
        }
    } catch (...) {
        kfCloseFile(f);
        throw;
    }
    kfCloseFile(f);
}

} // namespace quillmar
