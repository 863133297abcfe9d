// The signal pair writer and the text helpers the writers share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "scrivel/scrivel.h"

namespace scrivel {

// printf conversions without the process locale ("%g", "%f", "%7.2f").
std::string formatG(double v);
std::string formatF(double v, int precision = 6);
std::string formatGuid(const wdGuid& id);
std::string ToCodePage1251(std::u16string_view text);

// The 20 keyword lines of an .anp, CR LF, in code page 1251.
std::string WriteAnpHeader(const wdDataStructW& record);

// Writes signal pairs into one directory, numbering them sig0001, sig0002...
// by the first number free of both files. Files are created exclusively, so a
// number another writer takes meanwhile is skipped, never overwritten.
class PairWriter {
public:
    explicit PairWriter(std::string directory);
    // 0, -203 (the .anp can't be made), -204 (the .ana can't be made or
    // written in full; the .anp is removed with it).
    int32_t write(const wdDataStructW& record);
    uint32_t nextNumber() const { return next_; }

private:
    std::string dir_;
    uint32_t next_ = 1;
};

// The directory that wdSgy2AnaW writes a file's traces to.
std::string sgyTargetDirectory(const std::string& path);
// Whether the user's decimal separator is a comma.
bool userDecimalIsComma();
// "%f" of a sample promoted to double, written at `out` (at most 48
// characters); gives the end of the text.
char* formatSample(char* out, float v);

// "dir" + "/" unless it ends with one.
std::string withSlash(std::string dir);

} // namespace scrivel
