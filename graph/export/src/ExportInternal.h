// What the layouts of the graph data files share: the view checks, the row
// formatter and the open file the pieces stream through.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "graphexport/GraphData.h"
#include "graphexport/ReplacementFile.h"

namespace graphexport {

// A text field of the block, up to its terminator or its 200 units.
std::u16string_view fieldText(const char16_t* field);
int32_t graphCount(const Struct_belvar& block); // number, within 0..240
int32_t pointCount(const Struct_belvar& block); // size, within 0..600,000
int32_t checkView(const GraphDataView& view);
bool isNoData(float sample);
std::string pathUtf8(const std::u16string& path);
void appendAscii(std::string& out, const char16_t* text);

struct RowRange {
    int32_t firstPoint = 0, endPoint = 0, firstGraph = 0, endGraph = 0;
};
RowRange rowRange(const GraphDataView& view, int32_t firstPoint, int32_t endPoint, int32_t firstGraph,
                  int32_t endGraph, bool skipFirst);

class RowFormatter {
public:
    RowFormatter(const GraphDataView& view, std::string separator);
    void appendRow(std::string& out, int32_t point, int32_t firstGraph, int32_t endGraph, bool xOnly) const;

private:
    void appendNumber(std::string& out, double value) const;
    void appendReplaced(std::string& out, std::string_view text) const;

    const GraphDataView& view_;
    std::string separator_;
    bool replace_;
};

// Text appended to one file in UTF-8 text mode, in chunks of about 1 MiB.
// The file opens at the first flush; the first failure is kept and every
// later write is skipped.
class TextSink {
public:
    static constexpr std::size_t kChunk = 1 << 20;
    static constexpr std::size_t kBlockBytes = 1 << 20; // rows formatted on one thread at a time
    explicit TextSink(const std::u16string& path);
    ~TextSink();
    TextSink(const TextSink&) = delete;
    TextSink& operator=(const TextSink&) = delete;

    std::string& buffer() { return buffer_; }
    bool ok() const { return status_ == kfOkStatus; }
    void maybeFlush();
    void flush();
    // Text after what the buffer holds; a large text goes to the file directly.
    void append(std::string_view text);
    int32_t close(); // the file's status: 0 or the first error

private:
    static constexpr int32_t kfOkStatus = 0;
    bool open();

    std::u16string path_;
    FILE* file_ = nullptr;
    std::string buffer_;
    int32_t status_ = 0;
};

// Runs write(temporary path) and puts its file in place when it answers 0.
template <class Write> int32_t writeReplacing(const std::u16string& target, Write&& write) {
    ReplacementFile file(target);
    if (const int32_t r = file.prepare(); r != 0) return r;
    return file.commit(write(file.path()));
}

void appendComments(std::string& out, const GraphDataView& view);
void appendNamesAndUnits(std::string& out, const GraphDataView& view, int32_t firstGraph, int32_t endGraph);
void appendParameterLines(std::string& out, const GraphDataView& view);

} // namespace graphexport
