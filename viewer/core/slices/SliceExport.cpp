/*
 * Turns a cut or an average of a spectrogram image into tab-separated text and saves it.
 * ExportSlice calls BuildSliceText, which turns empty images away and picks a builder from
 * kSlices; the builder writes a title, column heads parsed out of the read-out format and one line
 * per value. The average builders get their bounds from AverageWindowX or AverageWindowY and read
 * rows through RowReader. Line ends stay bare LF until WriteSliceFile converts them.
 */
#include "slices/SliceExport.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include <varnik/os/replacement.h>
#include <varnik/os/text.h>

#include "document/LorvaneDocCore.h"
#include "slices/SliceSums.h"

namespace {

using varnik::os::utf16ToUtf8;

// Window bounds beyond this many points or rows are cut here before they
// become integers: far outside any image, far inside int64.
constexpr double kBoundLimit = 1e12;

// std::to_chars ignores the locale, so the decimal sign is a point everywhere. The largest double
// has 309 digits before the point; with a sign and the six decimals used here it still fits the
// buffer.
std::string fixed(double value, int precision) {
    char buffer[400];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
    return std::string(buffer, r.ptr);
}

int64_t truncatedBound(double q) {
    if (std::isnan(q)) return 0;
    return static_cast<int64_t>(std::clamp(q, -kBoundLimit, kBoundLimit));
}

// "%Y/%m/%d %H:%M:%S" of an OLE date, to the nearest second.
std::string stampText(double date) {
    // Rounding before the split lets 59.7 s carry into the next minute instead of being cut to 59.
    const double rounded = std::round(date * 86400.0) / 86400.0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    double seconds = 0;
    if (!std::isfinite(rounded) || !FieldsFromOleDate(rounded, year, month, day, hour, minute, seconds))
        return std::string();
    char buffer[64];
    // A whole second can come back from the day fraction slightly low, such as 41.9999999; the
    // small addition keeps it from being cut to 41.
    std::snprintf(buffer, sizeof buffer, "%04d/%02d/%02d %02d:%02d:%02d", year, month, day, hour, minute,
                  std::clamp(static_cast<int>(seconds + 1e-6), 0, 59));
    return buffer;
}

// No X step to speak of: one point, or first and end X alike.
bool flatX(const SpectrogramSource& s) {
    if (s.Size() <= 1) return true;
    const double step = (s.Xend() - s.Xfirst()) / (s.Size() - 1);
    return step == 0 || !std::isfinite(step);
}

// Point 0 lies at Xfirst and the last point at Xend: five points from 0 to 100 are 25 apart.
double pointX(const SpectrogramSource& s, int64_t p) {
    if (flatX(s)) return s.Xfirst();
    return s.Xfirst() + static_cast<double>(p) * (s.Xend() - s.Xfirst()) / (s.Size() - 1);
}

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return std::string();
    const auto last = text.find_last_not_of(' ');
    return std::string(text.substr(first, last - first + 1));
}

// Reads rows of the source, whole where it can, point by point where a row
// read gives NaN (a row not filled yet) or the source has no row reads.
class RowReader {
public:
    // The source is held by reference and must outlive the reader. One buffer serves all rows, so
    // the values behind a returned pointer last only until the next read.
    explicit RowReader(const SpectrogramSource& s) : source_(s), row_(std::size_t(std::max(s.Size(), 0))) {}
    // The row's values from point lo to hi (both within the image).
    const float* read(int32_t row, int32_t lo, int32_t hi) {
        // Here only lo to hi is filled. The returned pointer still stands for point 0, so callers
        // add lo themselves.
        if (!source_.GetCindralLine(row, row_.data())) {
            for (int32_t p = lo; p <= hi; ++p)
                row_[std::size_t(p)] = source_.GetPointAt(p, row);
            return row_.data();
        }
        // Only NaN points inside the requested range are read again; one whose single read is NaN
        // too stays NaN.
        if (slicesums::AnyNaN(row_.data() + lo, hi - lo + 1))
            for (int32_t p = lo; p <= hi; ++p)
                if (std::isnan(row_[std::size_t(p)])) row_[std::size_t(p)] = source_.GetPointAt(p, row);
        return row_.data();
    }

private:
    const SpectrogramSource& source_;
    std::vector<float> row_;
};

struct Columns {
    std::string labels, units;
};

// Labels and units from fields a and b of the read-out format; for the time
// field (2) an empty unit of "Время" becomes "с".
Columns columnsOf(const SpectrogramSource& s, int a, int b, const UiTexts& texts) {
    const std::string format = utf16ToUtf8(s.GetFormatXY());
    const std::string fa = ReadoutField(format, a), fb = ReadoutField(format, b);
    std::string unitA = ReadoutUnit(fa);
    const std::string labelA = ReadoutLabel(fa);
    // ReadoutUnit gives a blank for a field such as "T %.2f" and an empty text for one without
    // "%", so both count as a missing unit.
    if (a == 2 && labelA == texts.utf8(UiText::kTime) && (unitA.empty() || unitA == " "))
        unitA = texts.utf8(UiText::kSecond);
    return {labelA + "\t" + ReadoutLabel(fb) + "\n", unitA + "\t" + ReadoutUnit(fb) + "\n"};
}

std::string sliceX(const SpectrogramSource& s, const UiTexts& t) {
    const int32_t px = s.Px();
    const double cursorX = flatX(s) ? s.Xfirst() : s.Xfirst() + (s.Xend() - s.Xfirst()) * px / (s.Size() - 1);
    std::string out =
        t.utf8(UiText::kSliceAtFrequency) + " " + fixed(cursorX, 2) + " " + t.utf8(UiText::kHertz) + "\n\n";
    const Columns c = columnsOf(s, 2, 3, t);
    out += c.labels + c.units;
    const int32_t number = s.Number();
    if (s.OrdinateData()) {
        const std::span<const double> stamps = s.GetPointerOfLineData();
        // Stops at the shorter of rows and stamps; with no stamps the text ends after the units
        // line.
        const int32_t rows = static_cast<int32_t>(std::min<std::size_t>(stamps.size(), std::size_t(number)));
        for (int32_t r = 0; r < rows; ++r)
            out += stampText(stamps[std::size_t(r)]) + "\t" + fixed(s.GetPointAt(px, r), 6) + "\n";
        return out;
    }
    for (int32_t r = 0; r < number; ++r)
        out += fixed(r * s.DeltaT(), 6) + "\t" + fixed(s.GetPointAt(px, r), 6) + "\n";
    return out;
}

std::string sliceY(const SpectrogramSource& s, const UiTexts& t) {
    const int32_t py = s.Py();
    std::string out;
    if (s.OrdinateData()) {
        const std::span<const double> stamps = s.GetPointerOfLineData();
        // The title needs a stamp for the cursor row, so the index is checked against both the
        // rows and the stamps.
        if (py >= 0 && py < s.Number() && std::size_t(py) < stamps.size())
            out = t.utf8(UiText::kSliceInTime) + " " + stampText(stamps[std::size_t(py)]) + "\n\n";
    } else {
        out = t.utf8(UiText::kSliceInTime) + " " + fixed(py * s.DeltaT(), 2) + "\n\n";
    }
    const Columns c = columnsOf(s, 1, 3, t);
    out += c.labels + c.units;
    // X is narrowed to float before printing, while averageY prints the double: 16777217 would
    // appear here as 16777216.000000.
    for (int32_t p = 0; p < s.Size(); ++p)
        out += fixed(static_cast<float>(pointX(s, p)), 6) + "\t" + fixed(s.GetPointAt(p, py), 6) + "\n";
    return out;
}

std::string averageX(const SpectrogramSource& s, const UiTexts& t) {
    const std::string hz = t.utf8(UiText::kHertz);
    std::string out = t.utf8(UiText::kAveraging) + " " + t.utf8(UiText::kFrom) + " " + fixed(s.Mathlx(), 2) +
                      " " + hz + " " + t.utf8(UiText::kTo) + " " + fixed(s.Mathlx() + s.Mathdx(), 2) + " " +
                      hz + "\n\n";
    const Columns c = columnsOf(s, 2, 3, t);
    out += c.labels + c.units;
    const std::vector<double> averages = AverageOverX(s);
    for (std::size_t r = 0; r < averages.size(); ++r)
        out += fixed(static_cast<double>(r) * s.DeltaT(), 6) + "\t" + fixed(averages[r], 6) + "\n";
    return out;
}

std::string averageY(const SpectrogramSource& s, const UiTexts& t) {
    // The title shows these whole-row bounds turned back into seconds. With DeltaT 0.5, Mathly 1.2
    // and Mathdy 2 the window is rows 2 to 6, and the title runs from 1.00 to 3.00.
    const AverageWindow w = AverageWindowY(s);
    const std::string sec = t.utf8(UiText::kSecond);
    std::string out = t.utf8(UiText::kTimeAveraging) + " " + t.utf8(UiText::kFrom) + " " +
                      fixed(static_cast<double>(w.first) * s.DeltaT(), 2) + " " + sec + " " +
                      t.utf8(UiText::kTo) + " " + fixed(static_cast<double>(w.last) * s.DeltaT(), 2) + " " +
                      sec + "\n\n";
    const Columns c = columnsOf(s, 1, 3, t);
    out += c.labels + c.units;
    const std::vector<double> averages = AverageOverY(s);
    for (std::size_t p = 0; p < averages.size(); ++p)
        out += fixed(pointX(s, int64_t(p)), 6) + "\t" + fixed(averages[p], 6) + "\n";
    return out;
}

struct SliceRow {
    SliceKind kind;
    UiText proposed; // the save dialog's proposed name, when not a literal
    const char16_t* literal;
    std::string (*build)(const SpectrogramSource&, const UiTexts&);
};

// The first two rows carry kAbout only to fill the field, since SliceProposedName looks at literal
// first. A new kind needs its own row: rowOf falls back to the first, which would export it as an
// X slice.
constexpr SliceRow kSlices[] = {
    {SliceKind::kSliceX, UiText::kAbout, u"xcut", sliceX},
    {SliceKind::kSliceY, UiText::kAbout, u"ycut", sliceY},
    {SliceKind::kAverageX, UiText::kSaveSliceX, nullptr, averageX},
    {SliceKind::kAverageY, UiText::kSaveSliceY, nullptr, averageY},
};

const SliceRow& rowOf(SliceKind kind) {
    for (const SliceRow& row : kSlices)
        if (row.kind == kind) return row;
    return kSlices[0];
}

} // namespace

// Walks one separator at a time: on "a, b, c" n = 2 gives "b", n = 9 gives "c", and n below 1
// gives the first field.
std::string ReadoutField(std::string_view format, int n) {
    std::string_view rest = format;
    std::string_view field = rest;
    for (int i = 1;; ++i) {
        const auto cut = rest.find(", ");
        field = rest.substr(0, cut);
        if (i >= n || cut == std::string_view::npos) break;
        rest = rest.substr(cut + 2);
        const auto text = rest.find_first_not_of(' ');
        rest = text == std::string_view::npos ? std::string_view() : rest.substr(text);
    }
    return std::string(field);
}

// "F = %.2f Hz" gives "F", cut at whichever mark comes first. With a mark present, leading blanks
// stay.
std::string ReadoutLabel(std::string_view field) {
    const auto mark = field.find_first_of("%=");
    if (mark == std::string_view::npos) return trimmed(field);
    std::string_view label = field.substr(0, mark);
    const auto last = label.find_last_not_of(' ');
    return std::string(last == std::string_view::npos ? std::string_view() : label.substr(0, last + 1));
}

// The blank is searched from the "%" on, so blanks in the label do not count: "F = %.2f Hz" gives
// "Hz".
std::string ReadoutUnit(std::string_view field) {
    const auto percent = field.find('%');
    if (percent == std::string_view::npos) return std::string();
    const auto blank = field.find(' ', percent);
    if (blank == std::string_view::npos || blank + 1 >= field.size()) return " ";
    return std::string(field.substr(blank + 1));
}

std::u16string SliceProposedName(SliceKind kind, const UiTexts& texts) {
    const SliceRow& row = rowOf(kind);
    return row.literal ? std::u16string(row.literal) : texts[row.proposed];
}

std::string SliceFileName(std::string_view chosen) {
    std::string name(chosen);
    if (!name.ends_with(".dtu")) name += ".dtu";
    return name;
}

AverageWindow AverageWindowX(const SpectrogramSource& s) {
    if (flatX(s)) return {0, int64_t(s.Size()) - 1};
    const double step = (s.Xend() - s.Xfirst()) / (s.Size() - 1);
    return {truncatedBound(s.Mathlx() / step), truncatedBound((s.Mathlx() + s.Mathdx()) / step)};
}

AverageWindow AverageWindowY(const SpectrogramSource& s) {
    const double dt = s.DeltaT();
    // Written as !(dt > 0) so that NaN is caught too. last is inclusive, hence Number() - 1 for
    // the whole image.
    if (!(dt > 0) || !std::isfinite(dt)) return {0, int64_t(s.Number()) - 1};
    return {truncatedBound(s.Mathly() / dt), truncatedBound((s.Mathly() + s.Mathdy()) / dt)};
}

std::vector<double> AverageOverX(const SpectrogramSource& s) {
    const int32_t size = s.Size(), number = s.Number();
    if (size <= 0 || number <= 0) return {};
    const AverageWindow w = AverageWindowX(s);
    const int32_t lo = static_cast<int32_t>(std::max<int64_t>(w.first, 0));
    const int32_t hi = static_cast<int32_t>(std::min<int64_t>(w.last, size - 1));
    // The divisor counts the whole window, even points outside the image: a window of -2 to 7 over
    // five points divides their sum by 10.
    const double width = static_cast<double>(w.last - w.first + 1);
    std::vector<double> averages(std::size_t(number), std::numeric_limits<double>::quiet_NaN());
    if (w.last < w.first) return averages;
    RowReader reader(s);
    for (int32_t r = 0; r < number; ++r) {
        double sum = 0;
        // A window just past the image, such as 10 to 12 over five points, leaves the sum and so
        // the average at 0; NaN is kept for a window whose last is below its first.
        if (lo <= hi) {
            sum = slicesums::Sum(reader.read(r, lo, hi) + lo, hi - lo + 1);
        }
        averages[std::size_t(r)] = sum / width;
    }
    return averages;
}

std::vector<double> AverageOverY(const SpectrogramSource& s) {
    const int32_t size = s.Size(), number = s.Number();
    if (size <= 0 || number <= 0) return {};
    const AverageWindow w = AverageWindowY(s);
    std::vector<double> sums(std::size_t(size), 0.0);
    if (w.last < w.first)
        return std::vector<double>(std::size_t(size), std::numeric_limits<double>::quiet_NaN());
    const int32_t lo = static_cast<int32_t>(std::max<int64_t>(w.first, 0));
    const int32_t hi = static_cast<int32_t>(std::min<int64_t>(w.last, number - 1));
    RowReader reader(s);
    // Adds row by row into one running sum per point, so each row is read once rather than once
    // per point.
    for (int32_t r = lo; r <= hi; ++r) {
        slicesums::AddTo(sums.data(), reader.read(r, 0, size - 1), size);
    }
    const double width = static_cast<double>(w.last - w.first + 1);
    for (double& v : sums)
        v /= width;
    return sums;
}

std::string BuildSliceText(SliceKind kind, const SpectrogramSource& source, const UiTexts& texts) {
    // The empty text tells ExportSlice there is nothing to save. The cut builders also rely on
    // this check, as they convert Number() to an unsigned size.
    if (source.Size() <= 0 || source.Number() <= 0) return std::string();
    return rowOf(kind).build(source, texts);
}

int WriteSliceFile(const std::string& path, std::string_view text) {
    std::string bytes = "\xEF\xBB\xBF";
    bytes.reserve(text.size() + text.size() / 8 + 3);
    // Each LF gets a CR whatever precedes it, so the text must come with bare LF; CR LF would turn
    // into CR CR LF.
    for (char c : text) {
        if (c == '\n') bytes += '\r';
        bytes += c;
    }
    varnik::os::ReplacementFile file;
    if (int e = file.open(path)) return e;
    if (int e = file.write(bytes)) return e;
    return file.commit();
}

int ExportSlice(SliceKind kind, const SpectrogramSource& source, const UiTexts& texts,
                std::string_view chosen) {
    const std::string text = BuildSliceText(kind, source, texts);
    // Checked before the write, so an empty image does not replace an existing file with a bare
    // byte-order mark.
    if (text.empty()) return 1;
    return WriteSliceFile(SliceFileName(chosen), text);
}
