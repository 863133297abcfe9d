// lorvane-load FILE [--json] [--summary N]
//
// Loads FILE (".dtu", ".dtx", ".dtn", ".anp" or ".ana") with the results
// viewer's readers and prints the data set: as text, or with --json as one
// JSON object holding every field (columns and dates in full; NaN as null,
// numbers in their shortest round-trip form). --summary N gives each column
// and the dates as counts, minimum, maximum and the first and last N values
// instead. Notices the readers raise go to standard error. Exit status: 0
// when the file was read, 1 when it cannot be opened, 2 for a wrong call.
#include <sys/stat.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "document/LorvaneDocCore.h"
#include "formats/AnaSamples.h"
#include "text/UiTextTable.h"
#include "varnik/os/text.h"
#include "varnik/translation.h"

namespace {

// Receives the notices the readers raise through DocFeedback. Each goes to standard error at once
// and is also kept, in order, for the "notices" list of the JSON output.
class StderrFeedback : public DocFeedback {
public:
    void Notice(const std::u16string& text, const std::u16string& caption) override {
        const std::string t = varnik::os::utf16ToUtf8(text), c = varnik::os::utf16ToUtf8(caption);
        std::fprintf(stderr, "lorvane-load: %s%s%s\n", c.c_str(), c.empty() ? "" : ": ", t.c_str());
        notices.push_back(c.empty() ? t : c + ": " + t);
    }
    std::vector<std::string> notices;
};

// JSON has no NaN or infinity, so both become null. Other values take the shortest digits that
// read back to the same double.
std::string number(double v) {
    if (!std::isfinite(v)) return "null";
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string(buffer, r.ptr);
}

std::string quoted(std::string_view s) {
    std::string out = "\"";
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04x", c);
            out += b;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // Valid UTF-8 passes; any other byte is shown as the code point of its value.
            const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data()) + i;
            // The check moves q past the sequence, so q - p is its length in bytes. The check is
            // given the end of the text, which bounds a sequence cut off there.
            const unsigned char* q = p;
            if (CLorvaneDocCore::IsUtf8Sequence(q, reinterpret_cast<const unsigned char*>(s.data()) +
                                                       s.size()) &&
                q - p <= 4) {
                out.append(s.data() + i, static_cast<std::size_t>(q - p));
                // One less than the length, because the loop adds the last step: a two-byte
                // sequence at i = 5 sets i to 6, and the loop goes on at 7.
                i += static_cast<std::size_t>(q - p) - 1;
            } else {
                char b[8];
                std::snprintf(b, sizeof b, "\\u%04x", c);
                out += b;
            }
        }
    }
    return out + "\"";
}

// Joins the items into a JSON array. The item function must return finished JSON, quoted where
// needed, as nothing is escaped here; an empty vector gives [].
template <typename T, typename F> std::string list(const std::vector<T>& v, F item) {
    std::string out = "[";
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i) out += ",";
        out += item(v[i]);
    }
    return out + "]";
}

std::string numbers(const std::vector<double>& v) {
    std::string out;
    // Twelve characters per value is only an estimate that spares repeated growth on long columns;
    // longer numbers still fit, as the string grows when needed.
    out.reserve(v.size() * 12 + 2);
    out += "[";
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i) out += ",";
        out += number(v[i]);
    }
    return out + "]";
}

// Gives the JSON object that stands in for a full column. For the values 1, NaN, 3 and n = 2 it
// has count 3, missing 1, min 1, max 3, first [1,null] and last [null,3]: count includes the
// missing values, and the two end lists show them in place.
std::string summary(const std::vector<double>& v, std::size_t n) {
    // Starting from the infinities lets the first real value replace both. When a column is empty
    // or all NaN they stay infinite, and number prints them as null.
    double lo = INFINITY, hi = -INFINITY;
    std::size_t missing = 0;
    for (double x : v) {
        if (std::isnan(x)) {
            ++missing;
            continue;
        }
        lo = std::min(lo, x);
        hi = std::max(hi, x);
    }
    // Capped at the column length so the iterators below stay in range. When the column has fewer
    // than 2n values, the first and last lists overlap.
    const std::size_t k = std::min(n, v.size());
    const std::vector<double> first(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k));
    const std::vector<double> last(v.end() - static_cast<std::ptrdiff_t>(k), v.end());
    return "{\"count\":" + std::to_string(v.size()) + ",\"missing\":" + std::to_string(missing) +
           ",\"min\":" + number(lo) + ",\"max\":" + number(hi) + ",\"first\":" + numbers(first) +
           ",\"last\":" + numbers(last) + "}";
}

// Returns a quoted JSON string, or a bare null when the date cannot be split into fields, so the
// result goes into an array as it is. The OLE date 2.25 gives "1900/01/01 06:00:00.000".
std::string dateText(double date) {
    int y, mo, d, h, mi;
    double s;
    if (!FieldsFromOleDate(date, y, mo, d, h, mi, s)) return "null";
    char buffer[64];
    // The width of 6 counts the point and the three decimals, so 6.5 seconds is padded to 06.500.
    std::snprintf(buffer, sizeof buffer, "%04d/%02d/%02d %02d:%02d:%06.3f", y, mo, d, h, mi, s);
    return quoted(buffer);
}

std::string strings(const std::vector<std::string>& v) {
    return list(v, [](const std::string& s) { return quoted(s); });
}

std::string ints(const std::vector<int32_t>& v) {
    return list(v, [](int32_t i) { return std::to_string(i); });
}

// Returns one object without a key; printJson puts the key in front, which lets the same code
// serve the file's signal and both requests.
std::string signalJson(const CLorvaneDocCore& doc, const SignalDescription& s) {
    // Descriptive texts pass through doc.SignalText before quoting, while anaPath below is quoted
    // as it is stored. A new text field should go through this lambda.
    const auto text = [&](const std::string& t) { return quoted(doc.SignalText(t)); };
    std::string o = "{";
    o += "\"anaPath\":" + quoted(s.anaPath) + ",\"anaFileSize\":" + std::to_string(s.anaFileSize);
    o += ",\"frequency\":" + number(s.frequency) + ",\"scale\":" + number(s.scale);
    o += ",\"dcOffset\":" + number(s.dcOffset) + ",\"duration\":" + number(s.duration);
    o += ",\"gain\":" + number(s.gain) + ",\"lsbWeight\":" + number(s.lsbWeight);
    o += ",\"highPassCutoff\":" + number(s.highPassCutoff) + ",\"maxLevel\":" + number(s.maxLevel);
    o += ",\"sensitivity\":" + number(s.sensitivity) + ",\"amplifierGain\":" + number(s.amplifierGain);
    o += ",\"dbThreshold\":" + number(s.dbThreshold) +
         ",\"responseCorrection\":" + number(s.responseCorrection);
    o += ",\"channelText\":" + text(s.channelText) + ",\"idText\":" + text(s.idText);
    o += ",\"startMicroseconds\":" + std::to_string(s.startMicroseconds) +
         ",\"startTime\":" + std::to_string(s.startTime);
    o += ",\"headerLine\":" + text(s.headerLine) + ",\"convertText\":" + text(s.convertText);
    o += ",\"dateText\":" + text(s.dateText) + ",\"startText\":" + text(s.startText);
    o += ",\"format\":" + text(s.format);
    // The first literal is wrapped in std::string because the conditional yields a plain character
    // pointer, and two pointers cannot be added.
    o += std::string(",\"averageMean\":") + (s.averageMean ? "true" : "false");
    o += std::string(",\"averageRms\":") + (s.averageRms ? "true" : "false");
    o += std::string(",\"averageMax\":") + (s.averageMax ? "true" : "false");
    o += std::string(",\"averageMin\":") + (s.averageMin ? "true" : "false");
    o += ",\"averagingTime\":" + number(s.averagingTime) + "}";
    return o;
}

// Writes one JSON object in pieces: the scalar fields and short lists are gathered in o and
// written first, then the columns and dates follow directly. The opening brace is in o and the
// closing one is the last write, so a new field must go between them with its own leading comma. A
// negative summaryCount asks for full data.
void printJson(const CLorvaneDocCore& doc, const StderrFeedback& feedback, long summaryCount) {
    const DocArrayStructure& d = doc.m_data;
    std::string o = "{";
    o += "\"path\":" + quoted(doc.m_loadPath);
    o +=
        ",\"dataReady\":" + std::to_string(d.dataReady) + ",\"spectrogram\":" + std::to_string(d.spectrogram);
    o += ",\"xKind\":" + std::to_string(d.xKind) + ",\"plotter\":" + std::to_string(d.plotter);
    o += ",\"TypeXAxis\":" + std::to_string(d.TypeXAxis) + ",\"TypeYAxis\":" + std::to_string(d.TypeYAxis);
    o += ",\"TypeYData\":" + std::to_string(d.TypeYData) + ",\"Spectr\":" + std::to_string(d.Spectr);
    o += ",\"TypeLine\":" + std::to_string(d.TypeLine) + ",\"ClrFon\":" + std::to_string(d.ClrFon);
    o += ",\"ClrGrd\":" + std::to_string(d.ClrGrd);
    o += ",\"MathLX\":" + number(d.MathLX) + ",\"MathDX\":" + number(d.MathDX);
    o += ",\"MathLY\":" + number(d.MathLY) + ",\"MathDY\":" + number(d.MathDY);
    o += ",\"ind\":" + std::to_string(d.ind);
    o += ",\"curveColors\":" + ints(d.curveColors) + ",\"curveWidths\":" + ints(d.curveWidths);
    o += ",\"columnIds\":" + ints(d.columnIds);
    o += ",\"columnNames\":" + strings(d.columnNames) + ",\"columnUnits\":" + strings(d.columnUnits);
    o += ",\"columnFormulas\":" + strings(d.columnFormulas);
    o += ",\"xName\":" + quoted(d.xName) + ",\"xUnit\":" + quoted(d.xUnit);
    o += ",\"textLines\":" + strings(doc.m_textLines);
    o += ",\"hasGraphSettings\":" + std::to_string(d.hasGraphSettings);
    // The key is left out when there are no settings to read, so a consumer must not expect it in
    // every object; hasGraphSettings above is written in both cases.
    if (d.graphSettings)
        o += ",\"graphSettings\":{\"alt_coords\":" + std::to_string(d.graphSettings->alt_coords) +
             ",\"number\":" + std::to_string(d.graphSettings->number) +
             ",\"size\":" + std::to_string(d.graphSettings->size) + "}";
    o += ",\"fileSignal\":" + signalJson(doc, d.fileSignal);
    o += ",\"initialRequest\":" + signalJson(doc, d.initialRequest);
    o += ",\"currentRequest\":" + signalJson(doc, d.currentRequest);
    o += ",\"sourceIndex\":" + std::to_string(d.sourceIndex) +
         ",\"channelIndex\":" + std::to_string(d.channelIndex);
    o += ",\"shownStartOffset\":" + number(d.shownStartOffset) +
         ",\"shownEndOffset\":" + number(d.shownEndOffset);
    o += ",\"stepOffset\":" + number(d.stepOffset);
    o += std::string(",\"signalTextEncoding\":") + (doc.m_signalTextsCp1251 ? "\"cp1251\"" : "\"utf-8\"");
    // Only the number of samples is given, not their values.
    o += ",\"samples\":" + std::to_string(doc.m_samples.size());
    // The notices were gathered during ReadDocument, so this function has to run after it.
    o += ",\"notices\":" + strings(feedback.notices);
    std::fputs(o.c_str(), stdout);
    o.clear();
    std::fputs(",\"columns\":[", stdout);
    // Each column is turned into text and written before the next, so the text of only one column
    // is held in memory at a time.
    for (std::size_t c = 0; c < d.columns.size(); ++c) {
        const std::string col = summaryCount >= 0
                                    ? summary(d.columns[c], static_cast<std::size_t>(summaryCount))
                                    : numbers(d.columns[c]);
        std::fputs(c ? "," : "", stdout);
        std::fputs(col.c_str(), stdout);
    }
    std::fputs("]", stdout);
    std::string dates =
        summaryCount >= 0 ? summary(d.dates, static_cast<std::size_t>(summaryCount)) : numbers(d.dates);
    std::fputs((",\"dates\":" + dates).c_str(), stdout);
    // The readable dates repeat the numbers in "dates" one for one, and are given only with the
    // full data.
    if (summaryCount < 0) {
        std::fputs(",\"dateTexts\":[", stdout);
        for (std::size_t i = 0; i < d.dates.size(); ++i) {
            std::fputs(i ? "," : "", stdout);
            std::fputs(dateText(d.dates[i]).c_str(), stdout);
        }
        std::fputs("]", stdout);
    }
    std::fputs("}\n", stdout);
}

// Columns are summarised here even without --summary; the full values come only with --json.
void printText(const CLorvaneDocCore& doc, long summaryCount) {
    const DocArrayStructure& d = doc.m_data;
    std::printf("file: %s\nready %d, spectrogram %d, X kind %d, graph settings %d\n", doc.m_loadPath.c_str(),
                d.dataReady, d.spectrogram, d.xKind, d.hasGraphSettings);
    for (const std::string& line : doc.m_textLines)
        std::printf("text: %s\n", line.c_str());
    if (d.xKind == 0)
        std::printf("X: %s [%s], %zu dates\n", d.xName.c_str(), d.xUnit.c_str(), d.dates.size());
    for (std::size_t c = 0; c < d.columns.size(); ++c) {
        // The names, units and ids are separate vectors that may be shorter than columns. A column
        // without an entry gets an empty name or unit, or the id -1, instead of a read past the
        // end.
        const std::string name = c < d.columnNames.size() ? d.columnNames[c] : "";
        const std::string unit = c < d.columnUnits.size() ? d.columnUnits[c] : "";
        // A negative count means --summary was not given, and three values from each end are
        // shown. A count of 0 is kept and gives empty first and last lists.
        std::printf("column %d: %s [%s], %s\n", c < d.columnIds.size() ? d.columnIds[c] : -1, name.c_str(),
                    unit.c_str(), summary(d.columns[c], summaryCount >= 0 ? summaryCount : 3).c_str());
    }
}

int usage() {
    std::fputs("usage: lorvane-load FILE [--json] [--summary N]\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    try {
        std::string path;
        bool json = false;
        // -1 marks that no summary was asked for; it cannot clash with a request, since negative
        // counts are refused below.
        long summaryCount = -1;
        for (int i = 1; i < argc; ++i) {
            const std::string a = argv[i];
            if (a == "--json") {
                json = true;
            } else if (a == "--summary" && i + 1 < argc) {
                char* end = nullptr;
                summaryCount = std::strtol(argv[++i], &end, 10);
                // strtol stops at the first character it cannot use, so "5k" leaves end on the k
                // and is refused.
                if (!end || *end || summaryCount < 0) return usage();
            } else if (!a.empty() && a[0] == '-') {
                // This also catches --summary as the last argument, with no count after it. A file
                // whose name starts with a dash has to be given with a directory, as in ./-a.dtu.
                return usage();
            } else if (path.empty()) {
                path = a;
            } else {
                return usage();
            }
        }
        if (path.empty()) return usage();
        InitTranslation();
        // Declared before doc, so it is destroyed after it, and the pointer given to SetFeedback
        // stays valid for the document's whole life.
        StderrFeedback feedback;
        CLorvaneDocCore doc;
        doc.SetFeedback(&feedback);
        // ReadDocument takes no argument, so the path has to be in the document before the call.
        doc.m_loadPath = path;
        struct stat st {};
        // Checked before reading so that a missing file or a directory exits 1, apart from the 2
        // given for a file kind without a reader.
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            std::fprintf(stderr, "lorvane-load: %s: %s\n", path.c_str(),
                         std::strerror(errno ? errno : ENOENT));
            return 1;
        }
        if (!doc.ReadDocument()) {
            std::fprintf(stderr, "lorvane-load: %s: not a file kind the viewer reads\n", path.c_str());
            return 2;
        }
        if (json)
            printJson(doc, feedback, summaryCount);
        else
            printText(doc, summaryCount);
        // Output is buffered, so a write error such as a full disk may show only at this flush;
        // the exit code then becomes 1.
        return std::fflush(stdout) == 0 ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lorvane-load: %s\n", e.what());
        return 1;
    }
}
