// Writers and readers of the .gru, .grx and .sgy files.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <string_view>

#include "cindral/CindralFiles.h"
#include "cindral/SpectrogramXml.h"
#include "graphsettings/XmlValues.h"
#include "holmar/holmar.h"
#include "ibm.h"
#include "varnik/os/replacement.h"
#include "varnik/os/text.h"

namespace cindral {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kConfigEnd = "</Config>";

bool endsWith(std::u16string_view text, std::u16string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// The buffer holds the longest case: a double has at most 309 digits before the point, plus sign,
// point and the 6 or 7 decimals used here. to_chars ignores the locale.
void appendFixed(std::string& out, double value, int precision) {
    char buffer[400];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
    out.append(buffer, r.ptr);
}

void appendInt(std::string& out, int64_t value) {
    char buffer[24];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, r.ptr);
}

// The whole file, or false.
bool readWholeFile(const char16_t* path, std::string& bytes) {
    if (path == nullptr) return false;
    uint32_t size = 0;
    if (kfGetFileSizeInBytes(path, &size) != 0) return false;
    try {
        bytes.assign(size, '\0');
    } catch (const std::bad_alloc&) {
        return false;
    }
    // An empty file counts as read; the format readers then refuse it for lack of content.
    if (size == 0) return true;
    return kfReadFileBinary(path, bytes.data(), size) == 0;
}

// Lines of a text head: CR LF, LF or CR end one; the end is not part of it.
class LineReader {
public:
    // The byte-order mark is skipped only at the very start; the min keeps the comparison inside
    // texts shorter than the mark.
    LineReader(const char* text, std::size_t length) : text_(text), length_(length) {
        if (std::string_view(text, std::min(length, kBom.size())) == kBom) pos_ = kBom.size();
    }
    bool next(std::string_view& line) {
        // Text after the last line end still comes out as a line, but a text that ends with a line
        // end gives no extra empty one.
        if (pos_ >= length_) return false;
        const std::size_t start = pos_;
        while (pos_ < length_ && text_[pos_] != '\n' && text_[pos_] != '\r')
            ++pos_;
        line = std::string_view(text_ + start, pos_ - start);
        // Taking an optional CR and then an optional LF makes CR LF one end, while a lone CR or LF
        // works as well.
        if (pos_ < length_ && text_[pos_] == '\r') ++pos_;
        if (pos_ < length_ && text_[pos_] == '\n') ++pos_;
        return true;
    }
    // The text after the last line taken; LoadGruBytes passes it on as the value block once the
    // head is consumed.
    const char* rest() const { return text_ + pos_; }
    std::size_t restLength() const { return length_ - pos_; }

private:
    const char* text_;
    std::size_t length_;
    std::size_t pos_ = 0;
};

// Numbers of a head line as scanf reads them: blanks skipped, then the number.
const char* skipBlanks(const char* p, const char* end) {
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    return p;
}
// Moves p past the number so that calls can be chained along a line. On failure value keeps what
// it had, which callers use as a default; text after the number is not looked at.
template <typename T> bool scanNumber(const char*& p, const char* end, T& value) {
    p = skipBlanks(p, end);
    // from_chars does not accept a leading plus sign, so it is stepped over here.
    if (p < end && *p == '+') ++p;
    const auto r = std::from_chars(p, end, value);
    if (r.ec != std::errc()) return false;
    p = r.ptr;
    return true;
}

uint16_t be16(const uint8_t* p) {
    return uint16_t(p[0] << 8 | p[1]);
}
uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// A SEG-Y sample format this import fills: its size and its conversion.
struct SegyFormat {
    // The code is matched against the file's binary header. The byte count must equal what read
    // consumes, since LoadSegyBytes derives its trace stride and its bounds from it.
    uint16_t code;
    int32_t bytes;
    float (*read)(const uint8_t*);
};
float readIbm(const uint8_t* p) {
    const uint32_t bits = scrivel::ibmToIeeeBits(be32(p));
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}
float readInt32(const uint8_t* p) {
    return float(int32_t(be32(p)));
}
float readInt16(const uint8_t* p) {
    return float(int16_t(be16(p)));
}
float readIeee(const uint8_t* p) {
    const uint32_t bits = be32(p);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}
constexpr SegyFormat kSegyFormats[] = {
    {1, 4, readIbm},
    {2, 4, readInt32},
    {3, 2, readInt16},
    {5, 4, readIeee},
};

void setText200(char16_t (&field)[200], std::u16string_view text) {
    CopyTextToField(text, field, 200);
}

} // namespace

// ---- writing ---------------------------------------------------------------------------

std::string FormatValueLines(bool wrapped, int32_t newestRow, const float* image, int32_t size,
                             int32_t number) {
    // Builds the list of image rows from oldest to newest first, then walks the points, so that
    // each text line holds one point across all rows. This is the transpose of the image's
    // row-by-row storage.
    std::string out;
    if (image == nullptr || size <= 0 || number <= 0) return out;
    std::vector<int32_t> order;
    order.reserve(std::size_t(number));
    // In a wrapped ring the oldest row follows the newest: with number 4 and newestRow 1 the order
    // is 2, 3, 0, 1. Before wrapping, storage order is already the time order, and all rows are
    // written, filled or not.
    if (wrapped) {
        for (int32_t r = newestRow + 1; r < number; ++r)
            order.push_back(r);
        for (int32_t r = 0; r <= newestRow && r < number; ++r)
            order.push_back(r);
    } else {
        for (int32_t r = 0; r < number; ++r)
            order.push_back(r);
    }
    out.reserve(std::size_t(size) * std::size_t(number) * 10);
    for (int32_t p = 0; p < size; ++p) {
        for (int32_t r : order) {
            const float v = image[std::size_t(r) * std::size_t(size) + std::size_t(p)];
            // NaN and infinities have no fixed-point digits, so they are written as words.
            if (std::isfinite(v))
                appendFixed(out, v, 6);
            else
                out += "No data";
            // The last cell needs its tab too: ScanValueCells hands over a cell only at its tab,
            // and GrxFileData::Read recognises a line end by the tab before it.
            out += '\t';
        }
        out += '\n';
    }
    return out;
}

std::string FormatGruHead(const CCindralModel& m) {
    // The line order is a contract with LoadGruBytes: nine comments, the coordinates line, Size
    // and Number, the X range, the row-axis range, then the read-out format. A line added or
    // dropped here shifts everything the loader reads after it.
    std::string out;
    for (const auto& comment : m.comments) {
        std::u16string_view text = comment;
        if (!text.empty() && (text.back() == u'\n' || text.back() == u'\r')) text.remove_suffix(1);
        out += varnik::os::utf16ToUtf8(text);
        out += '\n';
    }
    // Only mode 1 carries the coordinates, on the same line after the mode; other modes write just
    // their number.
    if (m.m_AltCoords != 1) {
        appendInt(out, m.m_AltCoords);
    } else {
        out += "1 ";
        for (std::size_t i = 0; i < std::size_t(m.allocatedSize()) && i < m.x_coords.size(); ++i) {
            appendFixed(out, m.x_coords[i], 6);
            out += ' ';
        }
    }
    out += '\n';
    appendInt(out, m.allocatedSize());
    out += '\t';
    appendInt(out, m.allocatedNumber());
    out += '\n';
    appendFixed(out, m.settings.x_first, 7);
    out += '\t';
    appendFixed(out, m.settings.x_end, 7);
    out += '\n';
    const int32_t number = m.allocatedNumber();
    if (m.ordinate_dates) {
        // The range is written in days, hence the division of the step in seconds by 86400: 100
        // rows of 864 s span one day. With no usable stamps both ends stay 0, which the loader
        // takes as a plain axis rather than dates.
        double start = 0, end = 0;
        if (number >= 2 && !m.row_times.empty()) {
            start = m.row_times[0];
            end = start + number * m.m_DeltaT / 86400;
        }
        appendFixed(out, start, 6);
        out += '\t';
        appendFixed(out, end, 6);
    } else {
        appendFixed(out, 0.0, 7);
        out += '\t';
        appendFixed(out, number * double(m.settings.delta_t), 7);
    }
    out += '\n';
    out += varnik::os::utf16ToUtf8(FieldText(m.settings.m_sfrm2, 200));
    out += '\n';
    return out;
}

int32_t WriteGrxFile(const GrxFile& file, bool wrapped, int32_t newestRow, const float* image, int32_t size,
                     int32_t number) {
    if (file.path == nullptr || file.settings == nullptr) return kfErrNullPointer;
    // A bare name is a file of the current folder, which has nothing to make.
    if (std::u16string_view(file.path).find(u'/') != std::u16string_view::npos) {
        if (const int32_t r = kfCreatePath(file.path); r != 0) return r;
    }
    // The file is written beside the target and put in its place only when
    // whole: a save that fails or is cut off keeps the old file.
    varnik::os::ReplacementFile replacement;
    if (replacement.open(varnik::os::utf16ToUtf8(file.path)) != 0) return kfErrOpen;
    const std::u16string written = varnik::os::utf8ToUtf16(replacement.descriptorPath());
    const bool grx = endsWith(file.path, u".grx");
    // The XML is saved by path before the stream below is opened, so the order matters: the append
    // mode of that stream then adds the values after the XML.
    if (grx && !SaveSpectrogramSettingsXml(written.c_str(), file.settings, file.comments, file.commentCount))
        return kfErrWrite;
    FILE* stream = nullptr;
    if (const int32_t r = kfOpenFile(written.c_str(), u"at, ccs=UTF-8", &stream); r != 0) return r;
    int32_t result = 0;
    const auto write = [&](const std::string& text) {
        // Once a write fails the later ones are skipped, so result keeps the first error.
        if (result == 0 && !text.empty()) result = kfWriteIntoFileA(stream, text.c_str());
    };
    if (grx)
        write("\n");
    else
        write(file.gruHead);
    write(FormatValueLines(wrapped, newestRow, image, size, number));
    // The stream is closed even after a failed write. Its own result counts as well, because
    // buffered text may reach the file only at closing.
    const int32_t closed = kfCloseFile(stream);
    if (result != 0) return result;
    if (closed != 0) return closed;
    // Reached only after every write and the close succeeded; each earlier return leaves without
    // the commit that puts the new file in place.
    return replacement.commit() == 0 ? 0 : kfErrWrite;
}

int32_t SaveGLDataToFile(CCindralModel& m, const char16_t* path) {
    // Held through the whole write, so writers that take this lock cannot move the ring or change
    // the record while it is being formatted.
    std::lock_guard<std::recursive_mutex> guard(moduleLock());
    if (!m.image || path == nullptr) return -1;
    const bool grx = endsWith(path, u".grx");
    GrxFile file;
    file.path = path;
    file.settings = &m.settings;
    file.comments = m.comments;
    file.commentCount = kCommentSlots;
    if (grx) {
        // The row axis the file's readers rebuild the time stamps or the step from.
        const int32_t number = m.allocatedNumber();
        // These two fields are changed in the model's own record, because the XML is written from
        // it. mathly is the start of the row axis and mathdy its end: days when the rows are
        // dated, otherwise 0 to step times rows, so 0.5 and 100 rows give 50.
        if (m.ordinate_dates) {
            const bool stamped = number >= 2 && !m.row_times.empty();
            m.settings.mathly = stamped ? m.row_times[0] : 0.0;
            m.settings.mathdy = stamped ? m.settings.mathly + number * m.m_DeltaT / 86400 : 0.0;
        } else {
            m.settings.mathly = 0;
            m.settings.mathdy = double(m.settings.delta_t) * number;
        }
    } else {
        file.gruHead = FormatGruHead(m);
    }
    const int32_t r = WriteGrxFile(file, m.ring_full, m.current_row, m.image.data(), m.allocatedSize(),
                                   m.allocatedNumber());
    // The specific error goes only to the trace hook; callers get a plain -1.
    if (r != 0 && m.hooks.trace) m.hooks.trace("SaveGLDataToFile " + std::to_string(r));
    return r == 0 ? 0 : -1;
}

// Each entry is a label and a pattern, both ended by a bar, and a second bar closes the list.
std::u16string GetSaveFormat(std::u16string_view resultFile, std::u16string_view allFiles) {
    std::u16string out;
    out += resultFile;
    out += u" (*.grx)|*.grx|";
    out += resultFile;
    out += u" (*.gru)|*.gru|";
    out += allFiles;
    out += u" (*.*)|*.*||";
    return out;
}

// ---- .gru ------------------------------------------------------------------------------

int32_t LoadGruBytes(CCindralModel& m, const char* bytes, std::size_t length) {
    if (bytes == nullptr) return -1;
    std::lock_guard<std::recursive_mutex> guard(moduleLock());
    LineReader lines(bytes, length);
    std::string_view line;
    // Collected in locals, as are the numbers below, so a head that turns out broken is refused
    // before the model is touched.
    std::u16string comments[kCommentSlots];
    for (auto& c : comments) {
        if (!lines.next(line)) return -1;
        // The limit counts UTF-8 bytes, not characters.
        c = varnik::os::utf8ToUtf16(line.substr(0, 399));
    }
    std::string_view coords;
    // Kept as a view and parsed later, because the number of coordinates to take depends on the
    // size the image ends up with.
    if (!lines.next(coords)) return -1;
    int32_t size = 0, number = 0;
    if (!lines.next(line)) return -1;
    {
        const char* p = line.data();
        const char* end = p + line.size();
        if (!scanNumber(p, end, size) || !scanNumber(p, end, number)) return -1;
    }
    double first = 0, last = 0, start = 0, stop = 0;
    std::string_view xLine, yLine, format;
    if (!lines.next(xLine) || !lines.next(yLine)) return -1;
    {
        const char* p = xLine.data();
        if (!scanNumber(p, xLine.data() + xLine.size(), first) ||
            !scanNumber(p, xLine.data() + xLine.size(), last))
            return -1;
        p = yLine.data();
        if (!scanNumber(p, yLine.data() + yLine.size(), start) ||
            !scanNumber(p, yLine.data() + yLine.size(), stop))
            return -1;
    }
    // The format line may be missing; an empty format is then used and the file is still accepted.
    if (!lines.next(format)) format = {};

    // The head's claim is held to what the value text can fill: every cell
    // takes at least its tab, so a short file with a large head makes a
    // small image, and the lines that are there still land where they belong.
    const int64_t fits = std::max<int64_t>(1, int64_t(lines.restLength()) / std::max(number, 1));
    // A head claiming 5000 points and 100 rows over 1000 bytes of values is cut to 1000 / 100 = 10
    // points. The lower bound of 1 on the divisor avoids dividing by zero, and the one on the
    // result keeps at least one point.
    if (size > fits) size = int32_t(fits);

    // The head is whole: from here on the model takes the file.
    if (!m.ResizeImage(size, number)) return -1;
    for (int i = 0; i < kCommentSlots; ++i)
        m.comments[i] = comments[i];

    int32_t alt = 0;
    {
        const char* p = coords.data();
        const char* end = p + coords.size();
        // If the line holds no number, alt stays 0. Coordinates are read only for mode 1 and stop
        // at the first thing that is not a space and a number, so a short list leaves the
        // remaining entries as they were.
        if (scanNumber(p, end, alt) && alt == 1) {
            std::size_t k = 0;
            while (k < std::size_t(m.allocatedSize()) && k < m.x_coords.size() && p < end && *p == ' ') {
                float x;
                if (!scanNumber(p, end, x)) break;
                m.x_coords[k++] = x;
            }
        }
    }
    m.SetAltCoords(alt);

    m.m_Xfirst = m.m_Mathlx = first;
    m.m_Xend = last;
    m.m_Mathdx = last - first;
    m.settings.x_first = float(first);
    m.settings.x_end = float(last);
    m.settings.math_min_x = float(first);
    m.settings.math_width_x = float(last - first);

    // Taken from the model, not from the head, because allocation may settle on fewer rows than
    // the file names.
    const int32_t rows = m.allocatedNumber();
    // The file has no flag for dated rows, so they are recognised by their range: a start above
    // 40000 days and a span under 10 days. Anything else is read as a plain axis.
    const bool dates = start > 40000.0 && stop - start < 10.0;
    if (dates) {
        try {
            m.row_times.resize(std::size_t(rows) + 1);
        } catch (const std::bad_alloc&) {
            return -31;
        }
        // Stamps are spread evenly from start, and stop itself is not reached: 45000 to 45000.5
        // over 100 rows gives steps of 0.005 days, and a DeltaT of 432 s below.
        for (int32_t i = 0; i < rows; ++i)
            m.row_times[std::size_t(i)] = start + (stop - start) / rows * i;
        m.ordinate_dates = true;
        m.SetDeltaT((stop - start) * 86400 / rows);
    } else {
        m.ordinate_dates = false;
        m.SetDeltaT(stop / rows);
    }
    m.m_Mathly = start;
    m.m_Mathdy = stop;
    m.settings.math_min_y = float(start);

    setText200(m.settings.m_sfrm2, FilterReadoutFormat(varnik::os::utf8ToUtf16(format)));
    // Must come after ResizeImage, as the limits are those of the image now allocated.
    m.ParseImageText(lines.rest(), m.allocatedSize(), m.allocatedNumber(), lines.restLength());
    return 0;
}

// ---- .grx ------------------------------------------------------------------------------

bool GrxFileData::Read(const char* bytes, std::size_t length) {
    // Null bytes become an empty view, in which the tag is not found, so the call returns false.
    const std::string_view all(bytes, bytes ? length : 0);
    const std::size_t tag = all.find(kConfigEnd);
    if (tag == std::string_view::npos) return false;
    const std::size_t headEnd = tag + kConfigEnd.size();
    // The parser is given only the part up to the closing tag; the value text behind it is not
    // XML.
    if (!document.load_buffer(bytes, headEnd)) return false;
    // The values follow the tag's line end and the empty line the writer
    // appends (LF, then CR LF); LF-only and CR LF forms are taken alike.
    std::size_t pos = headEnd;
    // Takes at most one line end per call. LF returns at once while CR may still take a following
    // LF, so the sequence LF, CR LF is consumed by exactly two calls.
    const auto skipLineEnd = [&] {
        if (pos < length && bytes[pos] == '\r')
            ++pos;
        else if (pos < length && bytes[pos] == '\n') {
            ++pos;
            return;
        } else
            return;
        if (pos < length && bytes[pos] == '\n') ++pos;
    };
    skipLineEnd();
    skipLineEnd();
    // This points into the caller's buffer and nothing is copied, so the bytes must stay alive
    // until ReadValues has run.
    values_ = bytes + pos;
    valuesLength_ = length - pos;
    // A line ends with a tab directly followed by its line end.
    lineCount = 0;
    columnCount = 0;
    bool firstLine = true;
    int32_t tabs = 0;
    for (std::size_t i = 0; i < valuesLength_; ++i) {
        // Counting sizes the arrays before any value is parsed. Two lines of two tab-ended cells
        // give lineCount 2 and columnCount 2; a line without its final tab is not counted, and
        // later lines do not change the column count.
        if (values_[i] != '\t') continue;
        const bool end = i + 1 < valuesLength_ && (values_[i + 1] == '\r' || values_[i + 1] == '\n');
        if (firstLine) ++tabs;
        if (end) {
            if (firstLine) columnCount = tabs;
            firstLine = false;
            if (lineCount < INT32_MAX) ++lineCount;
        }
    }
    return true;
}

void GrxFileData::ReadValues(int32_t maxColumns, int32_t maxLines) {
    columns.clear();
    if (lineCount == 0 || columnCount == 0) return;
    const int32_t nColumns = std::min(columnCount, maxColumns);
    const int32_t nLines = std::min(lineCount, maxLines);
    if (nColumns <= 0 || nLines <= 0) return;
    // Cells the text does not supply stay 0. The sink indexes without checks and relies on the
    // same two limits being given to the scanner.
    columns.assign(std::size_t(nColumns), std::vector<float>(std::size_t(nLines), 0.0f));
    ScanValueCells(values_, valuesLength_, nLines, nColumns, [&](int32_t column, int32_t line, float value) {
        columns[std::size_t(column)][std::size_t(line)] = value;
    });
}

int32_t LoadGrxBytes(CCindralModel& m, const char* bytes, std::size_t length) {
    if (bytes == nullptr) return -1;
    std::lock_guard<std::recursive_mutex> guard(moduleLock());
    GrxFileData data;
    if (!data.Read(bytes, length)) return -1;
    SpectrogramSettings loaded;
    if (LoadSpectrogramSettingsXml(data.document, &loaded, data.comments) != 0) return -1;
    // The format comes from the file, so it is put through the same filter as in the .gru loader
    // before the record is used.
    setText200(loaded.m_sfrm2, FilterReadoutFormat(FieldText(loaded.m_sfrm2, 200)));
    // Slots the file has no comment for are emptied, and comments beyond the nine slots are
    // ignored.
    for (int i = 0; i < kCommentSlots; ++i)
        m.comments[i] =
            std::size_t(i) < data.comments.size() ? data.comments[std::size_t(i)] : std::u16string();
    // The record has to be in the model before ApplyLoadedSettings, which takes no argument and
    // works from it. Size and Number are read back only afterwards, since the model decides what
    // it allocates. Code -31 is passed on; every other failure becomes -1.
    m.settings = loaded;
    if (const int32_t r = m.ApplyLoadedSettings(); r != 0) return r == -31 ? -31 : -1;
    const int32_t size = m.allocatedSize();
    const int32_t number = m.allocatedNumber();
    // The arguments look swapped but are not: a file column is an image row, so Number limits the
    // columns and Size the lines.
    data.ReadValues(number, size);
    // File column r becomes image row r: with Size 100, column 3 starts at cell 300. A column
    // shorter than Size leaves the end of its row untouched.
    for (std::size_t r = 0; r < data.columns.size(); ++r) {
        const auto& column = data.columns[r];
        std::copy(column.begin(), column.end(), m.image.data() + r * std::size_t(size));
    }
    return 0;
}

// ---- .sgy ------------------------------------------------------------------------------

int32_t LoadSegyBytes(CCindralModel& m, const uint8_t* bytes, std::size_t length) {
    constexpr std::size_t kMinimum = 3840, kHeaders = 3600, kTraceHeader = 240;
    if (bytes == nullptr) return -1;
    // The shortest file accepted has the 3600 bytes of file headers and one 240-byte trace header,
    // which also makes the fixed header offsets below readable.
    if (length < kMinimum) return -209;
    // SEG-Y stores these big-endian in the binary header that follows 3200 bytes of text: the
    // sample interval in microseconds, the samples per trace and the format code. A zero interval
    // or sample count would break the divisions further down.
    const uint32_t interval = be16(bytes + 3216);
    const uint32_t samples = be16(bytes + 3220);
    const uint16_t code = be16(bytes + 3224);
    if (interval == 0 || samples == 0) return -1;
    const SegyFormat* format = nullptr;
    for (const auto& f : kSegyFormats)
        if (f.code == code) format = &f;
    if (format == nullptr) return -1;
    // Taken only now, since the checks above look at nothing but the caller's bytes.
    std::lock_guard<std::recursive_mutex> guard(moduleLock());
    // Every trace is assumed to have the same length: 1000 samples of 4 bytes make 4240 bytes with
    // the header.
    const std::size_t traceBytes = std::size_t(format->bytes) * samples + kTraceHeader;
    const std::size_t traces = (length - kHeaders) / traceBytes;
    // One point more than there are whole traces, because the first trace goes to point 1: a
    // 46000-byte file with such traces holds 42400 / 4240 = 10 and gives Size 11. The minimum is
    // taken before narrowing to 32 bits.
    const int32_t size = int32_t(std::min<std::size_t>(traces + 1, std::size_t(kMaxCells)));
    if (!m.ResizeImage(size, int32_t(std::min<uint32_t>(samples, kMaxNumber)))) return -1;
    const int32_t points = m.allocatedSize();
    const int32_t rows = m.allocatedNumber();

    m.m_Xfirst = m.m_Mathlx = 0;
    m.m_Xend = m.m_Mathdx = points;
    m.settings.x_first = 0;
    m.settings.x_end = float(points);
    m.settings.math_min_x = 0;
    m.settings.math_width_x = float(points);
    // Seconds covered by one trace: 1000 samples at 2000 microseconds are 1000 / 500 = 2 s, and
    // with 1000 rows the step becomes 0.002 s.
    const double duration = samples / (1e6 / interval);
    m.m_Mathly = 0;
    m.m_Mathdy = duration;
    m.settings.math_min_y = 0;
    m.settings.math_width_y = float(duration);
    m.SetDeltaT(duration / rows);

    float* image = m.image.data();
    std::size_t offset = kHeaders;
    for (std::size_t t = 0; offset + kTraceHeader <= length; ++t, offset += traceBytes) {
        const std::size_t point = t + 1;
        // The image may have fewer points than the file has traces; the rest is left out.
        if (point >= std::size_t(points)) break;
        const std::size_t first = offset + kTraceHeader;
        const std::size_t whole =
            std::min<std::size_t>(samples, (length - first) / std::size_t(format->bytes));
        // Bounded twice: by the bytes left in the file for reading and by the image's rows for
        // writing.
        const std::size_t n = std::min<std::size_t>(whole, std::size_t(rows));
        // A trace fills a column of the image, one sample per row: with 11 points, sample 2 of the
        // first trace lands in cell 2 * 11 + 1 = 23.
        for (std::size_t i = 0; i < n; ++i)
            image[i * std::size_t(points) + point] =
                format->read(bytes + first + i * std::size_t(format->bytes));
        // Stops before the offset would step past the end of the bytes.
        if (traceBytes > length - offset) break;
    }
    return 0;
}

// ---- by path ---------------------------------------------------------------------------

int32_t LoadGruFile(CCindralModel& m, const char16_t* path) {
    std::string bytes;
    if (!readWholeFile(path, bytes)) return -1;
    return LoadGruBytes(m, bytes.data(), bytes.size());
}

int32_t LoadGrxFile(CCindralModel& m, const char16_t* path) {
    std::string bytes;
    if (!readWholeFile(path, bytes)) return -1;
    return LoadGrxBytes(m, bytes.data(), bytes.size());
}

int32_t LoadSegyFile(CCindralModel& m, const char16_t* path) {
    std::string bytes;
    if (!readWholeFile(path, bytes)) return -1;
    return LoadSegyBytes(m, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

int32_t GetGLDataFromFile(CCindralModel& m, const char16_t* path) {
    if (path == nullptr) return -1;
    // The byte readers lock again on the same thread, which works only because the lock is
    // recursive. Holding it here also covers the redraw that follows the load.
    std::lock_guard<std::recursive_mutex> guard(moduleLock());
    const std::u16string_view p(path);
    int32_t r;
    if (endsWith(p, u".gru"))
        r = LoadGruFile(m, path);
    else if (endsWith(p, u".grx"))
        r = LoadGrxFile(m, path);
    else if (endsWith(p, u".sgy"))
        r = LoadSegyFile(m, path);
    else
        return -1;
    // An unknown extension has already returned, so it causes neither a new layout nor a redraw.
    m.needs_layout = true;
    m.Display();
    m.modified = true;
    if (m.hooks.setModified) m.hooks.setModified();
    return r;
}

} // namespace cindral
