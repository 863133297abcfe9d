// The text table readers: ".dtu", ".dtx" and ".dtn" into the data set.
//
// One design for the three kinds, their differences rows of TextTraits: an
// estimate pass for the progress step, then a pass that classifies each
// header line (text, display settings or the first data line) by the N, T
// and S flags, splits the data lines into cells, and at last takes the
// column names and units from the last two text lines.
#include <langinfo.h>
#include <locale.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string_view>

#include "document/LorvaneDocCore.h"
#include "graphexport/CellScanner.h"
#include "graphsettings/GridSettingsXml.h"
#include "holmar/holmar.h"
#include "report/Report.h"
#include "text/UiTextTable.h"
#include "varnik/os/text.h"

struct CLorvaneDocCore::TextTraits {
    const char16_t* mode;      // the base file layer's text mode
    bool settingsXml;          // a graph settings XML part before the text (".dtx")
    bool numberWithoutTab;     // N counts without a tab in the line
    bool noDataCells;          // "No data", "No_data" and the locale separator recognised
    bool commaInDateRows;      // "," becomes "." in the data rows of a date-axis file
    bool lineWithoutTabIsCell; // else such a data line is skipped
    bool privateTextLines;     // text lines kept apart (the document's are the XML comments)
    bool heapEstimateBuffer;   // the estimate's buffer comes from the heap
    double stepTolerance;      // X kind 2 beyond d x (1 +- this)
    int fileBytesPerUnit;      // file bytes per stream byte, for the estimates
    const char* function;      // for the debug report
};

namespace {

// A line is read at most this many characters (UTF-16 units) at a time.
constexpr std::size_t kLineCharacters = 1999;
constexpr std::size_t kChunk = std::size_t(1) << 20;
// The settings XML part of a ".dtx" is held in memory; beyond this it is no settings part.
constexpr std::size_t kXmlLimit = std::size_t(64) << 20;

// The characters (UTF-16 units) of UTF-8 bytes, and where the first n end.
std::size_t cutAfterCharacters(std::string_view s, std::size_t n) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if ((b & 0xC0) == 0x80) continue;
        const std::size_t u = b >= 0xF0 ? 2 : 1;
        if (units + u > n) return i;
        units += u;
    }
    return s.size();
}

// The lines of a text stream, each with its LF, at most 1999 characters.
class LineReader {
public:
    explicit LineReader(FILE* f) : f_(f), buffer_(kChunk) {}

    // The next line (valid until the next call); false at the end.
    bool next(std::string_view& line) {
        for (;;) {
            const char* from = buffer_.data() + pos_;
            const std::size_t have = len_ - pos_;
            const void* lf = std::memchr(from, '\n', have);
            if (lf || eof_) {
                std::size_t n = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - from) + 1 : have;
                if (!carry_.empty()) {
                    carry_.append(from, n);
                    pos_ += n;
                    return emit(carry_, line);
                }
                if (n == 0) return false;
                if (n > kLineCharacters)
                    n = std::max<std::size_t>(1, cutAfterCharacters({from, n}, kLineCharacters));
                line = {from, n};
                pos_ += n;
                consumed_ += n;
                return true;
            }
            carry_.append(from, have);
            pos_ = len_ = 0;
            if (carry_.size() > kLineCharacters) {
                // A long line: its first part is a line of its own.
                return emit(carry_, line);
            }
            len_ = std::fread(buffer_.data(), 1, buffer_.size(), f_);
            if (len_ == 0) eof_ = true;
        }
    }

    std::size_t consumed() const { return consumed_; }

private:
    bool emit(std::string& text, std::string_view& line) {
        if (text.empty()) return false;
        std::size_t n = text.size();
        if (n > kLineCharacters) n = std::max<std::size_t>(1, cutAfterCharacters(text, kLineCharacters));
        out_.assign(text, 0, n);
        text.erase(0, n);
        consumed_ += n;
        line = out_;
        return true;
    }

    FILE* f_;
    std::vector<char> buffer_;
    std::size_t pos_ = 0, len_ = 0;
    bool eof_ = false;
    std::string carry_, out_;
    std::size_t consumed_ = 0;
};

class Stream {
public:
    Stream(const std::string& path, const char16_t* mode) {
        const std::u16string wide = varnik::os::utf8ToUtf16(path);
        if (kfOpenFile(wide.c_str(), mode, &f_) != kfOk) f_ = nullptr;
    }
    ~Stream() {
        if (f_) kfCloseFile(f_);
    }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    FILE* get() const { return f_; }

private:
    FILE* f_ = nullptr;
};

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// A text line as the document keeps it: blanks gone at both ends, except a
// leading tab, which keeps an empty first field of a names or units line in
// its place (the graph writes the date axis's unit so).
std::string_view textLine(std::string_view s) {
    while (!s.empty() && s.front() != '\t' && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

std::string_view withoutLineEnd(std::string_view s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// The decimal separator of the environment's LC_NUMERIC (not the process's).
const std::string& localeSeparator() {
    static const std::string separator = [] {
        std::string s = ".";
        if (locale_t l = ::newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0))) {
            if (const char* r = ::nl_langinfo_l(RADIXCHAR, l); r && *r) s = r;
            ::freelocale(l);
        }
        return s;
    }();
    return separator;
}

void replaceAll(std::string& s, std::string_view from, std::string_view to) {
    if (from.empty() || from == to) return;
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

// The header line decision by the flags N (a number with a tab), T (a date
// separator) and S (a settings mark), indexed N * 4 + T * 2 + S.
enum class HeaderLine { Text, Settings, NumericData, DateData };
constexpr HeaderLine kHeaderDecision[8] = {
    HeaderLine::Text,        HeaderLine::Settings, // N 0, T 0
    HeaderLine::NumericData, HeaderLine::Settings, // N 0, T 1
    HeaderLine::NumericData, HeaderLine::Settings, // N 1, T 0
    HeaderLine::DateData,    HeaderLine::DateData, // N 1, T 1
};

struct Flags {
    bool n = false, t = false, s = false;
};

// Scans a header line; true when a character made it a text line (flags
// cleared). Commas of the line become points once a comma is met.
bool scanHeader(std::string& line, Flags& f) {
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if ((c >= '0' && c <= '9') || c == '.' || c == '-') {
            f.n = true;
        } else if (c == ',') {
            f.n = true;
            std::replace(line.begin(), line.end(), ',', '.');
        } else if (c == '/' || c == ':') {
            f.t = true;
        } else if (c == '\t' || c == '\n' ||
                   (c == 'e' && i + 1 < line.size() && (line[i + 1] == '-' || line[i + 1] == '+'))) {
            return false;
        } else if (c == '#') {
            f.s = true;
            return false;
        } else if (c != ' ') {
            f = {};
            return true;
        }
    }
    return false;
}

double cellValue(std::string_view cell, bool noData) {
    if (noData && withoutLineEnd(cell) == "No_data") return std::numeric_limits<double>::quiet_NaN();
    float v = 0;
    graphexport::scanNumberPrefix(reinterpret_cast<const uint8_t*>(cell.data()),
                                  reinterpret_cast<const uint8_t*>(cell.data() + cell.size()), v);
    return static_cast<double>(v);
}

double dateValue(std::string_view cell) {
    const auto* begin = reinterpret_cast<const uint8_t*>(cell.data());
    graphexport::Cell c;
    const uint8_t* stop = graphexport::scanDateCell(begin, begin + cell.size(), c);
    if (!c.valid || stop - begin < 19) return 0.0;
    const int64_t year = c.fields[0], month = c.fields[1], day = c.fields[2], hour = c.fields[3],
                  minute = c.fields[4];
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 ||
        minute > 59 || c.integer > 59)
        return 0.0;
    const double seconds =
        static_cast<double>(c.integer) + static_cast<double>(c.fraction) / static_cast<double>(c.divisor);
    return OleDateFromFields(year, static_cast<int>(month), static_cast<int>(day), static_cast<int>(hour),
                             static_cast<int>(minute), seconds);
}

// Takes the next tab-separated field of rest; once no tab is left, the whole
// rest is the field and every later one is empty.
std::string takeField(std::string& rest, bool& exhausted) {
    if (exhausted) return {};
    const std::size_t tab = rest.find('\t');
    std::string field;
    if (tab == std::string::npos) {
        field = std::move(rest);
        rest.clear();
        exhausted = true;
    } else {
        field = rest.substr(0, tab);
        rest.erase(0, tab + 1);
    }
    return field;
}

int64_t fileSize(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

} // namespace

// The three readers: rows of their differences.
namespace {
const CLorvaneDocCore::TextTraits kDtu{
    u"rt, ccs=UTF-8", false, false, true, true, false, false, false, 0.15, 1, "CLorvaneDoc::ReadDTUDocument"};
const CLorvaneDocCore::TextTraits kDtx{
    u"rt, ccs=UTF-8", true, true, true, true, true, true, false, 0.05, 1, "CLorvaneDoc::ReadDTXDocument"};
const CLorvaneDocCore::TextTraits kDtn{u"rt, ccs=UNICODE",
                                       false,
                                       true,
                                       false,
                                       false,
                                       true,
                                       false,
                                       true,
                                       0.05,
                                       2,
                                       "CLorvaneDoc::ReadDTNDocument"};
} // namespace

void CLorvaneDocCore::ReadDTUDocument() {
    readTextDocument(kDtu);
}
void CLorvaneDocCore::ReadDTXDocument() {
    readTextDocument(kDtx);
}
void CLorvaneDocCore::ReadDTNDocument() {
    readTextDocument(kDtn);
}

namespace {

// The first pass: the file size, and from the length of the last of the first
// 100 lines the number of lines the progress steps over. False when the file
// has no size: the notice is given, the load path cleared and the progress
// closed.
bool estimateLines(std::string& path, const CLorvaneDocCore::TextTraits& traits, DocFeedback& feedback,
                   std::size_t& estimate, int64_t& size) {
    const Stream s(path, traits.mode);
    if (!s.get()) return true;
    std::unique_ptr<char[]> heap;
    bool estimating = true;
    if (traits.heapEstimateBuffer) {
        heap.reset(new (std::nothrow) char[2000]);
        if (!heap) {
            DebugReport(kReportNotCreated, "Lorvane.exe", "LorvaneDoc", traits.function, "Point 4009_EXIT");
            estimating = false;
        }
    }
    size = fileSize(path);
    if (size < 0) {
        feedback.Notice(GetUiTexts()[UiText::kCannotOpenEncoding], u"");
        path.clear();
        feedback.ProgressClose();
        return false;
    }
    if (estimating) {
        LineReader lines(s.get());
        std::string_view line;
        std::size_t last = 0;
        for (int k = 0; k < 100 && lines.next(line); ++k)
            last = line.size() * static_cast<std::size_t>(traits.fileBytesPerUnit);
        estimate = last == 0 ? 1 : static_cast<std::size_t>(size) / last;
    }
    return true;
}

// The second pass over a text table: the settings XML part of a ".dtx", the
// header lines up to the first data line, the data lines into the columns,
// and at the end the names, units and X kind of the columns.
class TableReader {
public:
    TableReader(DocArrayStructure& d, const CLorvaneDocCore::TextTraits& traits, FILE* f, int64_t size,
                std::vector<std::string>& documentLines)
        : d_(d), traits_(traits), lines_(f), size_(size), documentLines_(documentLines),
          textLines_(traits.privateTextLines ? privateLines_ : documentLines) {}

    // The settings XML: every line up to and including "</Config>". False
    // when it is no settings part; the data set is then one without settings.
    bool readSettingsXml() {
        std::string xml;
        bool closed = false;
        while (!closed && xml.size() <= kXmlLimit && lines_.next(line_)) {
            xml.append(line_);
            closed = line_ == "</Config>\n";
        }
        std::unique_ptr<Struct_belvar> spare;
        Struct_belvar* block = d_.graphSettings.get();
        if (!block) {
            spare.reset(new (std::nothrow) Struct_belvar());
            block = spare.get();
        }
        std::vector<std::u16string> comments;
        const int32_t loaded = block && xml.size() <= kXmlLimit
                                   ? LoadGridSettingsXmlBuffer(xml.data(), xml.size(), block, comments)
                                   : -1;
        if (loaded < 0) {
            d_.hasGraphSettings = 0;
            d_.spectrogram = 1;
            return false;
        }
        d_.hasGraphSettings = 1;
        documentLines_.clear();
        for (const std::u16string& c : comments)
            documentLines_.push_back(varnik::os::utf16ToUtf8(c));
        d_.xKind = block->alt_coords == 2 ? 0 : 1;
        return true;
    }

    // Every line left: header lines, then data lines; the progress moves a
    // position each step lines.
    void readLines(std::size_t step, DocFeedback& feedback) {
        separator_ = &localeSeparator();
        replaceSeparator_ = traits_.noDataCells && *separator_ != "." && *separator_ != ",";
        std::size_t k = 0;
        int position = 0;
        while (lines_.next(line_)) {
            ++k;
            if (k % step == 0) feedback.ProgressPosition(std::min(++position, 100));
            if (!header_) {
                dataLine(line_, false);
                continue;
            }
            headerLine();
        }
    }

    // The columns' names, units, ids and X kind; the data set is ready.
    void finish() {
        const std::size_t n = d_.columns.size();
        nameColumns(n);
        judgeXKind(n);
        d_.dataReady = 1;
        d_.columnFormulas.resize(n);
    }

private:
    void keepTextLine(const std::string& text) {
        textLines_.emplace_back(traits_.privateTextLines ? withoutLineEnd(text) : textLine(text));
    }

    // A line before the first data line: a text line, display settings, or
    // the first data line, which also decides whether X is a date axis.
    void headerLine() {
        std::string text(line_);
        if (scanHeader(text, flags_)) {
            keepTextLine(text);
            return;
        }
        if (flags_.n && !traits_.numberWithoutTab && text.find('\t') == std::string::npos) flags_.n = false;
        const HeaderLine kind = kHeaderDecision[flags_.n * 4 + flags_.t * 2 + flags_.s];
        switch (kind) {
        case HeaderLine::Text:
            keepTextLine(text);
            break;
        case HeaderLine::Settings:
            d_.ParseDisplaySettings(text);
            break;
        case HeaderLine::NumericData:
        case HeaderLine::DateData:
            header_ = false;
            dateAxis_ = kind == HeaderLine::DateData;
            d_.xKind = dateAxis_ ? 0 : 1;
            dataLine(text, true);
            break;
        }
    }

    std::vector<double>& column(std::size_t i) {
        if (i >= d_.columns.size()) {
            const std::size_t had = d_.columns.size();
            d_.columns.resize(i + 1);
            // Reserved once from the rows the rest of the file may hold.
            const std::size_t used = lines_.consumed() * static_cast<std::size_t>(traits_.fileBytesPerUnit);
            const std::size_t left = size_ > 0 && static_cast<std::size_t>(size_) > used
                                         ? static_cast<std::size_t>(size_) - used
                                         : 0;
            const std::size_t rows =
                std::min(left / std::max<std::size_t>(1, line_.size()) + left / 20 + 16, left / 2 + 16);
            for (std::size_t c = had; c <= i; ++c) {
                // An estimate memory cannot hold is no reason to stop: the column grows instead.
                try {
                    d_.columns[c].reserve(rows);
                    AdviseHugePages(d_.columns[c].data(), rows * sizeof(double));
                } catch (const std::bad_alloc&) {
                }
            }
        }
        return d_.columns[i];
    }

    // The line as its cells are read: commas, "No data" and the locale's
    // separator made plain and, without a date axis, runs of blanks as one
    // tab. work_ holds it where it changed.
    std::string_view normalised(std::string_view raw, bool first) {
        bool changed = false;
        const bool commas = traits_.commaInDateRows || !dateAxis_ || first;
        if ((commas && raw.find(',') != std::string_view::npos) ||
            (traits_.noDataCells && raw.find("No data") != std::string_view::npos) ||
            (replaceSeparator_ && raw.find(*separator_) != std::string_view::npos) ||
            (!dateAxis_ && raw.find(' ') != std::string_view::npos)) {
            work_.assign(raw);
            if (replaceSeparator_) replaceAll(work_, *separator_, ".");
            if (commas) std::replace(work_.begin(), work_.end(), ',', '.');
            if (traits_.noDataCells) replaceAll(work_, "No data", "No_data");
            changed = true;
        }
        std::string_view v = changed ? std::string_view(work_) : raw;
        if (!dateAxis_) {
            v = trimmed(v);
            if (v.find(' ') != std::string_view::npos) {
                std::string collapsed;
                collapsed.reserve(v.size());
                for (std::size_t i = 0; i < v.size(); ++i) {
                    if (v[i] == ' ' && i > 0 && v[i - 1] == ' ') continue;
                    collapsed += v[i] == ' ' ? '\t' : v[i];
                }
                work_ = std::move(collapsed);
                v = work_;
            }
        }
        return v;
    }

    // A data line into the columns; on a date axis its first cell is the date.
    void dataLine(std::string_view raw, bool first) {
        if (raw.empty() || raw == "\n") return;
        const std::string_view v = normalised(raw, first);
        const std::size_t firstTab = v.find('\t');
        if (firstTab == std::string_view::npos) {
            if (!traits_.lineWithoutTabIsCell) return;
            if (dateAxis_)
                d_.dates.push_back(dateValue(v));
            else
                column(0).push_back(cellValue(v, traits_.noDataCells));
            return;
        }
        std::size_t pos = 0, index = 0;
        for (;;) {
            const std::size_t tab = v.find('\t', pos);
            if (tab == std::string_view::npos && pos >= v.size()) break; // nothing after the last tab
            const std::string_view cell = v.substr(pos, tab == std::string_view::npos ? v.npos : tab - pos);
            if (dateAxis_ && index == 0)
                d_.dates.push_back(dateValue(cell));
            else
                column(dateAxis_ ? index - 1 : index).push_back(cellValue(cell, traits_.noDataCells));
            if (tab == std::string_view::npos) break;
            pos = tab + 1;
            ++index;
        }
    }

    // Names and units from the last two text lines, which then leave the text.
    void nameColumns(std::size_t n) {
        d_.columnNames.clear();
        d_.columnUnits.clear();
        if (textLines_.size() >= 2) {
            std::string names = textLines_[textLines_.size() - 2], units = textLines_.back();
            textLines_.resize(textLines_.size() - 2);
            if (n > 0) {
                bool namesDone = false, unitsDone = false;
                if (dateAxis_) {
                    d_.xName = takeField(names, namesDone);
                    d_.xUnit = takeField(units, unitsDone);
                }
                for (std::size_t c = 0; c < n; ++c) {
                    d_.columnNames.push_back(takeField(names, namesDone));
                    d_.columnUnits.push_back(takeField(units, unitsDone));
                }
            }
        }
        d_.columnIds.resize(n);
        for (std::size_t c = 0; c < n; ++c)
            d_.columnIds[c] = static_cast<int32_t>(dateAxis_ ? c + 1 : c);
        d_.columnNames.resize(std::max(d_.columnNames.size(), n));
        d_.columnUnits.resize(std::max(d_.columnUnits.size(), n));
    }

    // X kind 2 (explicit X) where one of the first ten steps of X strays from
    // the first step by more than the tolerance.
    void judgeXKind(std::size_t n) {
        if (dateAxis_ || n == 0 || d_.columns[0].size() <= 10) return;
        const std::vector<double>& x = d_.columns[0];
        const double step0 = static_cast<double>(static_cast<float>(x[1] - x[0]));
        for (std::size_t i = 0; i < 10; ++i) {
            const double diff = x[i + 1] - x[i];
            if (diff < (1 - traits_.stepTolerance) * step0 || diff > (1 + traits_.stepTolerance) * step0) {
                d_.xKind = 2;
                break;
            }
        }
    }

    DocArrayStructure& d_;
    const CLorvaneDocCore::TextTraits& traits_;
    LineReader lines_;
    std::string_view line_;
    const int64_t size_;
    std::vector<std::string> privateLines_;
    std::vector<std::string>& documentLines_;
    std::vector<std::string>& textLines_;
    const std::string* separator_ = nullptr;
    bool replaceSeparator_ = false;
    Flags flags_;
    bool header_ = true, dateAxis_ = false;
    std::string work_;
};

} // namespace

void CLorvaneDocCore::readTextDocument(const TextTraits& traits) {
    DocArrayStructure& d = m_data;
    try {
        d.spectrogram = 0;
        d.ind = -1;
        d.ClrFon = -1;

        std::size_t estimate = 0;
        int64_t size = 0;
        if (!estimateLines(m_loadPath, traits, Feedback(), estimate, size)) return;
        const std::size_t step = std::max<std::size_t>(1, estimate / 100);

        const Stream s(m_loadPath, traits.mode);
        if (!s.get()) {
            Feedback().ProgressClose();
            return;
        }
        TableReader table(d, traits, s.get(), size, m_textLines);
        if (traits.settingsXml && !table.readSettingsXml()) {
            Feedback().ProgressClose();
            return;
        }
        table.readLines(step, Feedback());
        table.finish();
    } catch (const std::exception&) {
        // What was read stays; the progress closes all the same.
    }
    Feedback().ProgressClose();
}
