// The text layouts of the graph data files and the row formatter they share.
#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "ExportInternal.h"
#include "graphexport/GraphData.h"
#include "graphsettings/GridSettingsXml.h"
#include "graphsettings/TextFunctions.h"
#include "holmar/holmar.h"
#include "varnik/os/text.h"

namespace graphexport {

// The result is a view into the block, not a copy, so the block must outlive it. The bound is
// tested before the unit is read, so a field that fills all its units with no terminator is not
// read past its end.
std::u16string_view fieldText(const char16_t* field) {
    std::size_t n = 0;
    while (n < kBelvarTextUnits && field[n])
        ++n;
    return {field, n};
}

// Loops over graphs use this count to index the block's per-graph arrays, so a negative number
// means no graphs.
int32_t graphCount(const Struct_belvar& block) {
    return std::clamp(block.number, 0, kBelvarMaxGraphs);
}

int32_t pointCount(const Struct_belvar& block) {
    return std::clamp(block.size, 0, kBelvarMaxPoints);
}

// A pointer is demanded only where rows would read it: with no points both x and samples may be
// null, and with points but no graphs only x is needed. The comments are not checked here, as
// appendComments accepts a null pointer itself.
int32_t checkView(const GraphDataView& view) {
    if (!view.block) return kfErrNullPointer;
    const int32_t points = pointCount(*view.block);
    if (points > 0 && !view.x) return kfErrNullPointer;
    if (points > 0 && graphCount(*view.block) > 0 && !view.samples) return kfErrNullPointer;
    return kfOk;
}

// The marker is matched exactly; NaN and both infinities count as missing too, so none of them
// reaches the number formatter as a sample.
bool isNoData(float sample) {
    return sample == kGraphNoData || !std::isfinite(sample);
}

std::string pathUtf8(const std::u16string& path) {
    return varnik::os::utf16ToUtf8(path);
}

void appendAscii(std::string& out, const char16_t* text) {
    out += varnik::os::utf16ToUtf8(text ? std::u16string_view(text) : std::u16string_view());
}

// The formatter keeps a reference, so the view must outlive it. separator_ is declared before
// replace_ and would be initialised first; moving the argument in the body lets replace_ compare
// it while it still holds its text.
RowFormatter::RowFormatter(const GraphDataView& view, std::string separator)
    : view_(view), replace_(separator != ".") {
    separator_ = std::move(separator);
}

// Six significant digits in the shorter of fixed and exponent form: 0.1234567 gives 0.123457 and
// 1234567 gives 1.23457e+06. to_chars ignores the locale and writes a '.', which appendReplaced
// then exchanges. Text of this precision is far shorter than the buffer, so the error code is not
// looked at.
void RowFormatter::appendNumber(std::string& out, double value) const {
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    appendReplaced(out, std::string_view(buffer, static_cast<std::size_t>(r.ptr - buffer)));
}

// With "," as separator, 1.5 becomes 1,5. The separator is a string because it may take several
// UTF-8 bytes.
void RowFormatter::appendReplaced(std::string& out, std::string_view text) const {
    if (!replace_) {
        out += text;
        return;
    }
    for (char c : text) {
        if (c == '.')
            out += separator_;
        else
            out += c;
    }
}

void RowFormatter::appendRow(std::string& out, int32_t point, int32_t firstGraph, int32_t endGraph,
                             bool xOnly) const {
    const Struct_belvar& block = *view_.block;
    const double x = view_.x[point];
    // Here X is a time, written as a calendar text. It goes through the same replacement as
    // numbers, so a '.' in it also becomes the separator.
    if (block.alt_coords == 2) {
        std::string time;
        appendAscii(time, FormatTimeText(CKytTime(x), u"yyyy/MM/dd HH:mm:ss", 0.001, false));
        appendReplaced(out, time);
    } else {
        appendNumber(out, x);
    }
    if (!xOnly) {
        // Samples lie graph by graph, each graph taking as many values as there are points: with
        // 1000 points, point 5 of graph 2 is at 2 * 1000 + 5 = 2005. The stride is the clamped
        // count, the same one that bounds the rows.
        const std::size_t size = static_cast<std::size_t>(pointCount(block));
        for (int32_t g = firstGraph; g < endGraph; ++g) {
            const float sample =
                view_.samples[static_cast<std::size_t>(g) * size + static_cast<std::size_t>(point)];
            // A missing sample still fills its cell, so the columns after it stay under their
            // names.
            if (isNoData(sample)) {
                out += "\tNo data";
            } else {
                out += '\t';
                appendNumber(out, static_cast<double>(sample));
            }
        }
    }
    out += '\n';
}

// Limits a request to what the block holds. The result may be empty or have its end below its
// start; the loops over it then simply do nothing, so callers need no test of their own.
RowRange rowRange(const GraphDataView& view, int32_t firstPoint, int32_t endPoint, int32_t firstGraph,
                  int32_t endGraph, bool skipFirst) {
    const Struct_belvar& block = *view.block;
    RowRange r;
    r.firstPoint = std::max(firstPoint, 0);
    // Leaves out the points before spectr, but only when alt_coords is 0. Taking the maximum means
    // this can only raise the start: a request from 0 with spectr 3 starts at 3, one from 10 stays
    // at 10.
    if (skipFirst && block.alt_coords == 0) r.firstPoint = std::max(r.firstPoint, block.spectr);
    r.endPoint = std::min(endPoint, pointCount(block));
    r.firstGraph = std::max(firstGraph, 0);
    const int32_t number = graphCount(block);
    // An end of 0 stands for all graphs, and a negative end gives an empty range. With 5 graphs, 0
    // gives 5, 3 gives 3, 9 gives 5 and -1 stays -1, which leaves just the X column.
    r.endGraph = (endGraph == 0) ? number : std::min(endGraph, number);
    return r;
}

// ---- the open file the pieces stream through --------------------------------------

TextSink::TextSink(const std::u16string& path) : path_(path) {
    // The flush comes after the row that crosses kChunk, so the extra 64 KiB lets that row fit
    // without the buffer growing.
    buffer_.reserve(kChunk + 64 * 1024);
}

// After an explicit close this finds nothing left to do. When an exception unwinds the writer, it
// still releases the file, and the status is dropped.
TextSink::~TextSink() {
    close();
}

bool TextSink::open() {
    if (status_ != kfOk) return false;
    if (file_) return true;
    // Append mode keeps what the file already holds, which the saves with an XML part rely on:
    // that part is written to the same path before the sink opens it.
    status_ = kfOpenFile(path_.c_str(), u"at, ccs=UTF-8", &file_);
    if (status_ != kfOk) file_ = nullptr;
    return status_ == kfOk;
}

void TextSink::maybeFlush() {
    if (buffer_.size() >= kChunk) flush();
}

void TextSink::flush() {
    // After a failure the text is thrown away, not kept, so the buffer does not grow while a
    // caller goes on producing rows.
    if (buffer_.empty() || status_ != kfOk) {
        buffer_.clear();
        return;
    }
    if (!open()) {
        buffer_.clear();
        return;
    }
    if (std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) status_ = kfErrWrite;
    buffer_.clear();
}

// Small texts gather in the buffer. One that would reach kChunk makes the buffer go out first,
// which keeps the order, and is then written without a copy: 600 KiB held plus 500 KiB new passes
// 1024 KiB, so both are written now.
void TextSink::append(std::string_view text) {
    if (buffer_.size() + text.size() < kChunk) {
        buffer_ += text;
        return;
    }
    flush();
    // flush returns before opening when the buffer is empty, so the file may still be closed here.
    if (status_ != kfOk || !open()) return;
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) status_ = kfErrWrite;
}

// Can be called twice: the second call finds an empty buffer and no file and returns the same
// status. The stream is flushed before closing so that a late write error, such as a full disk, is
// reported as kfErrWrite; the close's own code counts only when nothing failed earlier.
int32_t TextSink::close() {
    flush();
    if (file_) {
        if (std::fflush(file_) != 0 && status_ == kfOk) status_ = kfErrWrite;
        const int32_t closed = kfCloseFile(file_);
        file_ = nullptr;
        if (status_ == kfOk && closed != kfOk) status_ = closed;
    }
    return status_;
}

// ---- the pieces --------------------------------------------------------------------

void appendComments(std::string& out, const GraphDataView& view) {
    if (!view.comments) return;
    for (int i = 0; i < kGraphCommentLines; ++i) {
        // Empty comments leave no blank line, so a comment's line in the file does not tell its
        // index.
        if (view.comments[i].empty()) continue;
        out += varnik::os::utf16ToUtf8(view.comments[i]);
        out += '\n';
    }
}

// Builds both header lines in one pass over the graphs, the X column from frm1 and the others from
// frm2. Every header cell ends with a tab, the last one too, while appendRow puts tabs only
// between cells: X and two graphs give three tabs in the header and two in a row.
void appendNamesAndUnits(std::string& out, const GraphDataView& view, int32_t firstGraph, int32_t endGraph) {
    const Struct_belvar& block = *view.block;
    std::u16string label, unit;
    std::string names, units;
    SplitFormatLabelUnit(fieldText(block.frm1), label, unit);
    names = varnik::os::utf16ToUtf8(label) + '\t';
    units = varnik::os::utf16ToUtf8(unit) + '\t';
    for (int32_t g = firstGraph; g < endGraph; ++g) {
        SplitFormatLabelUnit(fieldText(block.frm2[g]), label, unit);
        names += varnik::os::utf16ToUtf8(label);
        names += '\t';
        units += varnik::os::utf16ToUtf8(unit);
        units += '\t';
    }
    out += names;
    out += '\n';
    out += units;
    out += '\n';
}

// Formats the rows on one thread or in parallel waves; in both cases only the calling thread
// touches the sink. Write errors stay in the sink's status, while a formatting failure on a worker
// comes out as std::bad_alloc.
void streamRows(TextSink& sink, const GraphDataView& view, const RowRange& range) {
    const RowFormatter formatter(view, UserDecimalSeparator());
    // Blocks of about 1 MiB of text (a value takes about 12 bytes).
    const int32_t columns = std::max(range.endGraph - range.firstGraph, 0) + 1;
    // With 9 graphs there are 10 columns, so a block is 1048576 / 120 = 8738 rows; with 240 graphs
    // it is 1048576 / 2892 = 362 rows.
    const int32_t perBlock =
        std::max<int32_t>(256, static_cast<int32_t>(TextSink::kBlockBytes / (12 * columns)));
    const int32_t rows = range.endPoint - range.firstPoint;
    const unsigned workers = std::min(std::max(1u, std::thread::hardware_concurrency()), 8u);
    // Date-time X goes through the time formatter's one static buffer: one thread.
    if (workers < 2 || rows < 2 * perBlock || view.block->alt_coords == 2) {
        // Rows are formatted straight into the sink's buffer, and the loop ends at the first
        // failed write.
        for (int32_t i = range.firstPoint; i < range.endPoint && sink.ok(); ++i) {
            formatter.appendRow(sink.buffer(), i, range.firstGraph, range.endGraph, false);
            sink.maybeFlush();
        }
        return;
    }
    // Waves of one block per worker: the blocks of a wave are formatted on
    // their own threads while the blocks of the wave before are written, so
    // the file gets the rows in order and at most two waves are in memory.
    std::atomic<bool> failed{false};
    // An exception that left a thread's function would end the process, so it is caught here and
    // passed on through the atomic flag. Each call writes only to its own string, so the strings
    // need no lock.
    const auto format = [&](std::string& out, int32_t from) {
        try {
            out.clear();
            const int32_t to = std::min(range.endPoint, from + perBlock);
            for (int32_t i = from; i < to; ++i)
                formatter.appendRow(out, i, range.firstGraph, range.endGraph, false);
        } catch (const std::exception&) {
            failed = true;
        }
    };
    const auto wave = [&](std::vector<std::string>& out, int32_t from, std::vector<std::thread>& threads) {
        for (unsigned k = 0; k < workers; ++k) {
            const int32_t start = from + static_cast<int32_t>(k) * perBlock;
            if (start >= range.endPoint) {
                // The strings are reused from wave to wave. Past the last row they must be
                // emptied, or the text of an earlier wave would be written again.
                out[k].clear();
                continue;
            }
            try {
                threads.emplace_back(format, std::ref(out[k]), start);
            } catch (const std::system_error&) {
                format(out[k], start); // no more threads: this block runs here
            }
        }
    };
    const int32_t waveRows = static_cast<int32_t>(workers) * perBlock;
    std::vector<std::string> current(workers), next(workers);
    std::vector<std::thread> threads;
    threads.reserve(workers); // no growth, so no throw, while threads run
    wave(current, range.firstPoint, threads);
    // Each turn waits for the wave being formatted, swaps it into next, starts the following wave
    // into current and writes next meanwhile. The join has to come before the swap, since the text
    // to be written must be complete. After the swap, next holds the older, finished wave.
    for (int32_t from = range.firstPoint; from < range.endPoint; from += waveRows) {
        for (std::thread& t : threads)
            t.join();
        threads.clear();
        if (failed || !sink.ok()) break;
        std::swap(current, next);
        if (from + waveRows < range.endPoint) wave(current, from + waveRows, threads);
        for (const std::string& block : next)
            if (sink.ok()) sink.append(block);
    }
    for (std::thread& t : threads)
        t.join();
    // Raised only after the threads are joined; writePieces turns it into kfErrNoMemory, and the
    // unfinished file is then discarded.
    if (failed) throw std::bad_alloc();
}

} // namespace graphexport

using namespace graphexport;

// Splits at the last '%': the text before it is the label, and the text after the first letter
// behind it is the unit. "Temp = %6.2f C" gives the label "Temp"; of "6.2f C" everything up to the
// f is dropped, which leaves the unit "C". Without a '%' the whole text is the label. Both outputs
// are overwritten, so callers can reuse their strings.
void SplitFormatLabelUnit(std::u16string_view format, std::u16string& label, std::u16string& unit) {
    const auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
    const auto trim = [&](std::u16string_view s) {
        while (!s.empty() && blank(s.front()))
            s.remove_prefix(1);
        while (!s.empty() && blank(s.back()))
            s.remove_suffix(1);
        return s;
    };
    // Accented Latin, Greek and Cyrillic letters count as well; the signs U+00D7 and U+00F7 lie
    // inside the Latin range but are no letters.
    const auto letter = [](char16_t c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
               (c >= 0x00C0 && c <= 0x024F && c != 0x00D7 && c != 0x00F7) || (c >= 0x0370 && c <= 0x052F);
    };
    const std::size_t percent = format.rfind(u'%');
    if (percent == std::u16string_view::npos) {
        label.assign(trim(format));
        unit.clear();
        return;
    }
    std::u16string_view l = trim(format.substr(0, percent));
    // Blanks and equals signs are taken off in any mixture, so the sign between a label and its
    // value does not stay in the label.
    while (!l.empty() && (blank(l.back()) || l.back() == u'='))
        l.remove_suffix(1);
    label.assign(l);

    std::u16string_view u = trim(format.substr(percent + 1));
    std::size_t first = 0;
    while (first < u.size() && !letter(u[first]))
        ++first;
    // When no letter follows the '%' there is no unit. A letter at the very end is fine too:
    // substr at the length gives an empty view.
    u = first < u.size() ? u.substr(first + 1) : std::u16string_view();
    unit.assign(trim(u));
}

// Reads the numeric locale from the environment through a locale object of its own, so the
// process's global locale stays as it is. Where none can be made or it names no separator, "." is
// used.
std::string UserDecimalSeparator() {
    locale_t locale = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
    if (locale == static_cast<locale_t>(0)) return ".";
    std::string separator;
    if (const char* radix = nl_langinfo_l(RADIXCHAR, locale); radix && *radix) {
        // Its first character: a lead byte and the continuation bytes after it.
        std::size_t n = 1;
        // Bytes of the form 10xxxxxx continue a UTF-8 character. For U+066B, the bytes D9 AB, n
        // becomes 2 and both are kept.
        while (radix[n] && (static_cast<unsigned char>(radix[n]) & 0xC0) == 0x80)
            ++n;
        // The copy is made before freelocale, as radix points to memory of the locale.
        separator.assign(radix, n);
    }
    freelocale(locale);
    return separator.empty() ? "." : separator;
}

// Needs the block but neither x nor samples, so checkView is not called. The point range is passed
// as 0 and 0 because only the graph range is used.
void NamesAndUnitsText(const GraphDataView& view, std::string& out, int32_t firstGraph, int32_t endGraph) {
    if (!view.block) return;
    const RowRange r = rowRange(view, 0, 0, firstGraph, endGraph, false);
    appendNamesAndUnits(out, view, r.firstGraph, r.endGraph);
}

// Adds to what out already holds; a view that fails checkView leaves it unchanged. No status is
// returned, so a caller cannot tell a shortened text from a full one.
void DataToText(const GraphDataView& view, std::string& out, int32_t firstPoint, int32_t endPoint,
                int32_t firstGraph, int32_t endGraph, bool xOnly, bool skipFirst) {
    if (checkView(view) != kfOk) return;
    try {
        const RowRange r = rowRange(view, firstPoint, endPoint, firstGraph, endGraph, skipFirst);
        const RowFormatter formatter(view, UserDecimalSeparator());
        for (int32_t i = r.firstPoint; i < r.endPoint; ++i)
            formatter.appendRow(out, i, r.firstGraph, r.endGraph, xOnly);
    } catch (const std::exception&) {
        // Out of memory: what was formatted stays.
    }
}

// Formats everything in UTF-8 first and converts once at the end; if the conversion fails, out
// keeps its old text.
void DataToText(const GraphDataView& view, std::u16string& out, int32_t firstPoint, int32_t endPoint,
                int32_t firstGraph, int32_t endGraph, bool xOnly, bool skipFirst) {
    std::string text;
    DataToText(view, text, firstPoint, endPoint, firstGraph, endGraph, xOnly, skipFirst);
    try {
        out += varnik::os::utf8ToUtf16(text);
    } catch (const std::exception&) {
    }
}

namespace {

// The pieces after the XML (or the whole file): each layout's order in one place.
struct TextPieces {
    bool xmlSeparator = false; // the line feed after the XML part
    bool parameterLines = false;
    bool comments = false;
    bool namesAndUnits = true;
    bool skipFirst = false;
};

// Expects a view that passed checkView, as the block is used at once. The header pieces are
// collected in the sink's own buffer, so they precede the rows in the file. The graph range
// follows rowRange: an end of 0 means all graphs.
int32_t writePieces(const GraphDataView& view, const std::u16string& path, const TextPieces& pieces,
                    int32_t firstGraph, int32_t endGraph) {
    try {
        TextSink sink(path);
        std::string& out = sink.buffer();
        if (pieces.xmlSeparator) out += '\n';
        if (pieces.parameterLines) appendParameterLines(out, view);
        if (pieces.comments) appendComments(out, view);
        const RowRange range =
            rowRange(view, 0, pointCount(*view.block), firstGraph, endGraph, pieces.skipFirst);
        if (pieces.namesAndUnits) appendNamesAndUnits(out, view, range.firstGraph, range.endGraph);
        streamRows(sink, view, range);
        // The last rows may still be in the buffer, so the result is known only after close;
        // leaving it to the destructor would lose a final write error.
        return sink.close();
    } catch (const std::exception&) {
        return kfErrNoMemory;
    }
}

// The range of the limited save: first raised to 0, last lowered to number;
// an empty range names no graph.
std::pair<int32_t, int32_t> limitedRange(const GraphDataView& view, int32_t firstGraph, int32_t lastGraph) {
    // The last graph is exclusive. With 5 graphs, 2 and 9 give 2 to 5, while 4 and 2 give the
    // empty 4 to 4.
    const int32_t first = std::max(firstGraph, 0);
    const int32_t last = std::min(lastGraph, graphCount(*view.block));
    return {first, std::max(first, last)};
}

// Exceptions become a plain false, which the callers report as kfErrWrite. Without comments the
// count passed is 0, to match the null pointer.
bool writeXml(const GraphDataView& view, const std::u16string& path, const GraphRange& range) {
    try {
        return range.SaveGridSettingsXml(pathUtf8(path), view.block, view.comments,
                                         view.comments ? kGraphCommentLines : 0);
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

namespace graphexport {

// The numbers here keep '.' whatever the user's separator is, unlike those in the rows: 0.5 is
// written as 5.000000e-01. The graph lines cover the whole block, not just the range being saved.
void appendParameterLines(std::string& out, const GraphDataView& view) {
    const auto e = [](double v) {
        char buffer[64];
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::scientific, 6);
        return std::string(buffer, r.ptr);
    };
    out += "#TypeXAxis " + std::to_string(view.TypeXAxis) + " #TypeYAxis " + std::to_string(view.TypeYAxis) +
           " #MathLX " + e(view.Mathlx) + " #MathDX " + e(view.Mathdx) + " #MathLY " + e(view.Mathly) +
           " #MathDY " + e(view.Mathdy) + " #ClrFon " + std::to_string(view.ClrFon) + "\n";
    const Struct_belvar& block = *view.block;
    for (int32_t g = 0; g < graphCount(block); ++g) {
        // Graphs marked 0 get no line; the others keep their index in the block, so the #ind
        // numbers can have gaps.
        if (block.valid[g] == 0) continue;
        out += "#ind " + std::to_string(g) + " #ClrGrf " + std::to_string(block.graph_color[g]) +
               " #LineWidth " + std::to_string(block.line_width[g]) + "\n";
    }
}

} // namespace graphexport

// The view is checked before a temporary file is prepared, so a null pointer leaves the target
// untouched. The XML part must be written first, since the pieces are appended to it. A nonzero
// status from either step makes the commit discard the temporary file, and the old target stays.
int32_t SaveDtxData(const GraphDataView& view, const std::u16string& path) {
    if (int32_t r = checkView(view); r != kfOk) return r;
    return writeReplacing(path, [&](const std::u16string& file) {
        // The cast gives both returns of the lambda the same type, which its deduced return type
        // requires.
        if (!writeXml(view, file, GraphRange())) return int32_t(kfErrWrite);
        return writePieces(view, file, TextPieces{.xmlSeparator = true}, 0, 0);
    });
}

int32_t SaveTextData(const GraphDataView& view, const std::u16string& path) {
    if (int32_t r = checkView(view); r != kfOk) return r;
    return writeReplacing(path, [&](const std::u16string& file) {
        return writePieces(view, file, TextPieces{.comments = true}, 0, 0);
    });
}

int32_t SaveDtxDataLimit(const GraphDataView& view, const std::u16string& path, int32_t firstGraph,
                         int32_t lastGraph, bool* xmlWritten) {
    // Cleared before any check, so an early return also reports that no XML was written.
    if (xmlWritten) *xmlWritten = false;
    if (int32_t r = checkView(view); r != kfOk) return r;
    return writeReplacing(path, [&](const std::u16string& file) {
        if (!writeXml(view, file, GraphRange(firstGraph, lastGraph))) return int32_t(kfErrWrite);
        // Set as soon as the XML part is in the temporary file, even if the rows fail later;
        // SaveGraphDataFileLimit decides on its fallback by it.
        if (xmlWritten) *xmlWritten = true;
        const auto [first, last] = limitedRange(view, firstGraph, lastGraph);
        // An empty range is passed as -1, because an end of 0 would select all graphs: limits of 0
        // and 0 must save the X column alone.
        return writePieces(view, file, TextPieces{.xmlSeparator = true}, first, first == last ? -1 : last);
    });
}

int32_t SaveParameterData(const GraphDataView& view, const std::u16string& path, int32_t firstGraph,
                          int32_t lastGraph) {
    if (int32_t r = checkView(view); r != kfOk) return r;
    // Named apart: a lambda cannot capture a structured binding in every compiler we build with.
    const auto range = limitedRange(view, firstGraph, lastGraph);
    const int32_t first = range.first, last = range.second;
    // The names and units are written only when CommentInd is 0, and the points before spectr are
    // left out when alt_coords is 0.
    const TextPieces pieces{
        .parameterLines = true, .comments = true, .namesAndUnits = view.CommentInd == 0, .skipFirst = true};
    return writeReplacing(path, [&](const std::u16string& file) {
        return writePieces(view, file, pieces, first, first == last ? -1 : last);
    });
}

// Only the part after the last slash is searched for a dot, so "run.csv/out" has no extension and
// is Text. The comparison is exact, so "a.DTX" is Text as well.
GraphDataFileKind GraphDataFileKindOf(std::u16string_view path) {
    struct Row {
        std::u16string_view extension;
        GraphDataFileKind kind;
    };
    static constexpr Row kKinds[] = {
        {u"dtx", GraphDataFileKind::Dtx},
        {u"png", GraphDataFileKind::Picture},
        {u"xls", GraphDataFileKind::Xls},
        {u"csv", GraphDataFileKind::Csv},
    };
    const std::size_t slash = path.rfind(u'/');
    const std::u16string_view name = slash == std::u16string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind(u'.');
    const std::u16string_view extension =
        dot == std::u16string_view::npos ? std::u16string_view() : name.substr(dot + 1);
    for (const Row& row : kKinds)
        if (row.extension == extension) return row.kind;
    return GraphDataFileKind::Text;
}

// The xls result is optional and is filled only for an xls path; for other kinds it stays as the
// caller left it.
int32_t SaveGraphDataFile(const GraphDataView& view, const std::u16string& path, XlsExportResult* xls) {
    switch (GraphDataFileKindOf(path)) {
    case GraphDataFileKind::Dtx:
        return SaveDtxData(view, path);
    case GraphDataFileKind::Picture:
        // No file is written for a picture; the code tells the caller so.
        return kGraphExportPicture;
    case GraphDataFileKind::Xls: {
        const XlsExportResult result = SaveXlsData(view, path);
        if (xls) *xls = result;
        return result.status;
    }
    case GraphDataFileKind::Csv:
        return SaveCsvData(view, path);
    case GraphDataFileKind::Text:
        break;
    }
    return SaveTextData(view, path);
}

// A dtx path tries the dtx layout first; every other extension, csv and xls included, gets the
// parameter text.
int32_t SaveGraphDataFileLimit(const GraphDataView& view, const std::u16string& path, int32_t firstGraph,
                               int32_t lastGraph) {
    if (GraphDataFileKindOf(path) == GraphDataFileKind::Dtx) {
        bool xmlWritten = false;
        const int32_t r = SaveDtxDataLimit(view, path, firstGraph, lastGraph, &xmlWritten);
        // Falls back only when the XML part could not be written. After that point an error is
        // returned as it is, and a null pointer would fail the second save in the same way.
        if (xmlWritten || r == kfErrNullPointer) return r;
    }
    return SaveParameterData(view, path, firstGraph, lastGraph);
}
