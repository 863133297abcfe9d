// The save's kind table, the text and .dtx forms, the signal pair and the
// companion .xml copy.
#include "document/DocumentSave.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <sstream>
#include <system_error>

#include <pugixml.hpp>

#include "document/DocumentExport.h"
#include "document/LorvaneDocCore.h"
#include "graphsettings/GridSettingsXml.h"
#include "text/UiTextTable.h"
#include "varnik/os/replacement.h"
#include "varnik/os/text.h"
#include "varnik/translation.h"
#include "venmor/KytTime.h"

namespace {

using varnik::os::ReplacementFile;

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kLineEnd = "\r\n";

struct KindRow {
    std::string_view mark;
    SaveTargetKind kind;
};
// ".xls" and ".csv" are looked for before ".dtx", which comes before ".anp".
constexpr KindRow kKinds[] = {
    {".xls", SaveTargetKind::Xls},
    {".csv", SaveTargetKind::Csv},
    {".dtx", SaveTargetKind::Dtx},
    {".anp", SaveTargetKind::Anp},
};

std::string_view fileNamePart(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The document's text lines, each without its last carriage return.
void appendTextLines(std::string& out, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        std::string_view text = line;
        if (const std::size_t cr = text.rfind('\r'); cr != std::string_view::npos)
            out.append(text.substr(0, cr)).append(text.substr(cr + 1));
        else
            out.append(text);
        out.append(kLineEnd);
    }
}

const std::string& entryOr(const std::vector<std::string>& list, std::size_t i) {
    static const std::string kEmpty;
    return i < list.size() ? list[i] : kEmpty;
}

// The names line and the units line: on a date axis the X name and unit
// first, then each column's in write order, tab-separated.
void appendNamesAndUnits(std::string& out, const DocArrayStructure& d,
                         const std::vector<std::size_t>& order) {
    const auto line = [&](const std::string& x, const std::vector<std::string>& list) {
        if (d.xKind == 0) out.append(x).append("\t");
        for (std::size_t k = 0; k < order.size(); ++k) {
            out.append(entryOr(list, order[k]));
            if (k + 1 < order.size()) out.append("\t");
        }
        out.append(kLineEnd);
    };
    line(d.xName, d.columnNames);
    line(d.xUnit, d.columnUnits);
}

// printf's "%g" and "%f" in the C locale.
void appendGeneral(std::string& out, double v) {
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general, 6);
    out.append(buffer, r.ptr);
}

void appendFixed(std::string& out, double v) {
    char buffer[512];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 6);
    out.append(buffer, r.ptr);
}

// The OLE date of 1970-01-01 00:00:00, where the time type's seconds start.
constexpr double kOleEpoch = 25569.0;

// A wall-clock OLE date as "yyy/MM/dd HH:mm:ss" (the formatter writes four
// digits for "yyy"). The time type counts seconds from 1970 and would show
// an earlier date as 1970/01/01, so such a date is written from its own
// fields, rounded to the second as the formatter rounds. Empty for a date
// outside the years 1 to 9999.
void appendDate(std::string& out, double date) {
    if (!std::isfinite(date)) return;
    if (date >= kOleEpoch) {
        char16_t text[40];
        const CKytTime time(date);
        if (time.ConvertToString(text, 40, 1.0, u"yyy/MM/dd HH:mm:ss", false) != 0) return;
        for (const char16_t* p = text; *p; ++p)
            out.push_back(static_cast<char>(*p));
        return;
    }
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    double second = 0;
    if (!FieldsFromOleDate(date, year, month, day, hour, minute, second)) return;
    if (std::floor(second + 0.5) >= 60.0) {
        // Carried into the next minute: the fields of that minute's start.
        const double next = OleDateFromFields(year, month, day, hour, minute, 60.0);
        if (!FieldsFromOleDate(next, year, month, day, hour, minute, second)) return;
        second = 0;
    }
    char text[40];
    const int n = std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d", year, month, day, hour,
                                minute, static_cast<int>(std::floor(second + 0.5)));
    if (n > 0) out.append(text, static_cast<std::size_t>(n));
}

// Text handed to the replacement file in pieces of at most kSaveTextPiece bytes.
class PieceWriter {
public:
    explicit PieceWriter(ReplacementFile& file) : file_(file) { text_.reserve(kSaveTextPiece); }
    std::string& text() { return text_; }
    // Before a row: hands the collected text over when the row might not fit.
    void roomFor(std::size_t bytes) {
        if (text_.size() + bytes > kSaveTextPiece) flush();
    }
    void flush() {
        if (!text_.empty()) file_.write(text_);
        text_.clear();
    }

private:
    ReplacementFile& file_;
    std::string text_;
};

// The longest row text a value may take: "%f" of the largest double.
constexpr std::size_t kLongestCell = 330;

int64_t appendRows(PieceWriter& out, const DocArrayStructure& d, const std::vector<std::size_t>& order) {
    const std::size_t rowBound = 40 + order.size() * (kLongestCell + 1);
    if (d.xKind == 0) {
        for (std::size_t i = 0; i < d.dates.size(); ++i) {
            out.roomFor(rowBound);
            std::string& text = out.text();
            appendDate(text, d.dates[i]);
            for (const std::size_t c : order) {
                text.push_back('\t');
                if (c < d.columns.size() && i < d.columns[c].size()) appendFixed(text, d.columns[c][i]);
            }
            text.append(kLineEnd);
        }
        return static_cast<int64_t>(d.dates.size());
    }
    if (order.empty() || order[0] >= d.columns.size()) return 0;
    const std::size_t rows = d.columns[order[0]].size();
    for (std::size_t i = 0; i < rows; ++i) {
        out.roomFor(rowBound);
        std::string& text = out.text();
        for (std::size_t k = 0; k < order.size(); ++k) {
            if (k > 0) text.push_back('\t');
            const std::size_t c = order[k];
            if (c < d.columns.size() && i < d.columns[c].size()) appendGeneral(text, d.columns[c][i]);
        }
        text.append(kLineEnd);
    }
    return static_cast<int64_t>(rows);
}

std::vector<std::size_t> writeOrder(const DocArrayStructure& d) {
    std::vector<int32_t> ids = d.columnIds;
    // A column without an id goes after those with one, in its place.
    for (std::size_t c = ids.size(); c < d.columns.size(); ++c)
        ids.push_back(INT32_MAX);
    ids.resize(d.columns.size());
    return ColumnWriteOrder(ids);
}

// The settings XML of the document's block with the text lines as its
// comments, line ends CR LF; false when there is no block to write.
bool settingsXml(const CLorvaneDocCore& doc, std::string& out) {
    const Struct_belvar* block = doc.m_data.graphSettings.get();
    if (!block) return false;
    std::vector<std::u16string> comments;
    comments.reserve(doc.m_textLines.size());
    for (const std::string& line : doc.m_textLines)
        comments.push_back(varnik::os::utf8ToUtf16(line));
    pugi::xml_document xml;
    if (!GraphRange().BuildGridSettingsXml(xml, block, comments.data(), comments.size())) return false;
    std::ostringstream text;
    xml.save(text, "\t", pugi::format_default, pugi::encoding_utf8);
    const std::string lf = text.str();
    out.reserve(out.size() + lf.size() + lf.size() / 16);
    for (const char c : lf) {
        if (c == '\n') out.push_back('\r');
        out.push_back(c);
    }
    return true;
}

// The text kinds: opened (the test that the target can be written) by the
// caller, written and put in place here.
void writeTextForm(CLorvaneDocCore& doc, ReplacementFile& file, bool dtx, SaveOutcome& outcome) {
    const DocArrayStructure& d = doc.m_data;
    const std::vector<std::size_t> order = writeOrder(d);
    PieceWriter out(file);
    bool xml = false;
    if (dtx) {
        xml = settingsXml(doc, out.text());
    } else {
        out.text().append(kUtf8Bom);
    }
    // The text lines stand in the XML as its comments when it was written.
    if (!xml) appendTextLines(out.text(), doc.m_textLines);
    appendNamesAndUnits(out.text(), d, order);
    outcome.rows = appendRows(out, d, order);
    out.flush();
    outcome.error = file.commit();
}

std::string companionXmlName(const std::string& path) {
    if (path.size() < 3) return {};
    return path.substr(0, path.size() - 3) + "xml";
}

// The companion ".xml" of the previous name copied to the new name's; skipped
// when there is none, or when both name one file (the copy would empty it).
void copyCompanionXml(const std::string& previousPath, const std::string& path) {
    const std::string from = companionXmlName(previousPath), to = companionXmlName(path);
    if (from.empty() || to.empty()) return;
    std::error_code ec;
    if (std::filesystem::equivalent(from, to, ec) || from == to) return;
    std::ifstream in(from, std::ios::binary);
    if (!in) return;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) return;
    varnik::os::replaceFileContents(to, bytes.str());
}

void writeSignalPair(CLorvaneDocCore& doc, const SaveRequest& request, SaveOutcome& outcome) {
    // The samples are held as floats (codes already scaled to physical
    // values), so the header names the float format they are written in;
    // a header that kept "i2" would have the floats read back as codes.
    SignalDescription header = doc.m_data.fileSignal;
    header.format = "f2";
    errno = 0;
    if (!header.SaveAnp(request.path)) {
        outcome.error = errno != 0 ? errno : EIO;
        return;
    }
    outcome.error = WriteAnaFile(request.path, doc.m_samples);
    if (outcome.error == 0) {
        copyCompanionXml(request.previousPath, request.path);
        outcome.rows = static_cast<int64_t>(doc.m_samples.size());
    }
}

} // namespace

SaveTargetKind SaveTargetKindOf(std::string_view path) {
    const std::string_view name = fileNamePart(path);
    for (const KindRow& row : kKinds)
        if (name.find(row.mark) != std::string_view::npos) return row.kind;
    return SaveTargetKind::Text;
}

std::vector<std::size_t> ColumnWriteOrder(const std::vector<int32_t>& ids) {
    const std::size_t n = ids.size();
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i)
        order[i] = i;
    for (std::size_t gap = n / 2; gap > 0; gap /= 2)
        for (std::size_t i = gap; i < n; ++i)
            for (std::size_t j = i; j >= gap && ids[order[j - gap]] > ids[order[j]]; j -= gap)
                std::swap(order[j - gap], order[j]);
    return order;
}

std::u16string SaveFailureText(const std::string& path, int error) {
    std::u16string text = GetUiTexts()[UiText::kCannotOpenFile];
    text += u' ';
    text += varnik::os::utf8ToUtf16(path);
    if (error != 0) {
        char buffer[256];
        const char* reason = ::strerror_r(error, buffer, sizeof buffer);
        if (reason && *reason) {
            text += u'\n';
            text += varnik::os::utf8ToUtf16(reason);
        }
    }
    return text;
}

std::u16string SaveCutText() {
    return TranslateText(std::u16string_view(
        u"Лист книги вместил не все строки и столбцы документа; сохранено то, что поместилось"));
}

std::string AnaSaveName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    if (!hasExtension) return path + ".ana";
    const std::string_view extension = std::string_view(path).substr(dot);
    if (extension == ".anp") return path.substr(0, dot) + ".ana";
    if (extension == ".ana") return path;
    return path + ".ana";
}

int WriteAnaFile(const std::string& path, const SampleVector& samples) {
    try {
        static_assert(sizeof(float) == 4 && std::endian::native == std::endian::little);
        ReplacementFile file;
        if (const int e = file.open(AnaSaveName(path)); e != 0) return e;
        // Pieces keep each write call within what one write(2) moves.
        constexpr std::size_t kPiece = std::size_t(1) << 28;
        const auto* bytes = reinterpret_cast<const char*>(samples.data());
        const std::size_t total = samples.size() * sizeof(float);
        for (std::size_t at = 0; at < total; at += kPiece)
            if (const int e = file.write(bytes + at, std::min(kPiece, total - at)); e != 0) return e;
        return file.commit();
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    } catch (const std::exception&) {
        return EIO;
    }
}

SaveOutcome SaveDocumentData(CLorvaneDocCore& doc, const SaveRequest& request) {
    SaveOutcome outcome;
    outcome.kind = SaveTargetKindOf(request.path);
    if (doc.m_data.spectrogram != 0) {
        outcome.spectrogram = true;
        return outcome;
    }
    try {
        // The target must be writable before anything is made: the replacement
        // file's own test, which leaves an existing target untouched.
        ReplacementFile file;
        if (const int e = file.open(request.path); e != 0) {
            outcome.error = e;
            outcome.message = SaveFailureText(request.path, e);
            return outcome;
        }
        DocArrayStructure& d = doc.m_data;
        switch (outcome.kind) {
        case SaveTargetKind::Xls:
        case SaveTargetKind::Csv: {
            file.discard();
            DocSaveSettings none;
            DocExportResult r = ExportDocumentData(doc, request.path, outcome.kind,
                                                   request.settings ? *request.settings : none);
            outcome.error = r.error;
            outcome.cut = r.cut;
            outcome.rows = r.rows;
            break;
        }
        case SaveTargetKind::Dtx:
            if (request.settings && d.graphSettings) request.settings->FetchGraphSettings(*d.graphSettings);
            writeTextForm(doc, file, true, outcome);
            break;
        case SaveTargetKind::Anp:
            file.discard();
            writeSignalPair(doc, request, outcome);
            break;
        case SaveTargetKind::Text:
            writeTextForm(doc, file, false, outcome);
            break;
        }
    } catch (const std::bad_alloc&) {
        outcome.error = ENOMEM;
    } catch (...) {
        outcome.error = EIO;
    }
    outcome.saved = outcome.error == 0;
    if (!outcome.saved) outcome.message = SaveFailureText(request.path, outcome.error);
    return outcome;
}
