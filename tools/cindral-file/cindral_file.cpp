// cindral-file: reads and writes the spectrogram's data files without the
// control, for the end-to-end checks and for looking into a file.
//
//   cindral-file load FILE [--rows OUT]
//       Loads a .grx, .gru or .sgy file and prints JSON: the reader's result,
//       Size and Number, the properties the file set, the settings record,
//       the comments and statistics of the image. --rows writes the image as
//       little-endian float32, Number rows of Size values, in ring order.
//   cindral-file write FILE --size S --number N [--rows R] [--delta-t D]
//                      [--dates START] [--alt-coords] [--comment TEXT]...
//       Pushes R rows (default N; more than N wrap the ring) of the synthetic
//       image value(row k, point p) = k + p / 1000 (every seventh cell of row
//       3 infinite), optionally stamped from the OLE date START on, and saves
//       it; the extension picks the layout.
//
// Exit status: 0; 1 when the reader or writer answered non-zero (its answer
// on standard error); 2 for a bad command line.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "cindral/CindralFiles.h"
#include "graphsettings/XmlValues.h"
#include "varnik/os/text.h"

namespace {

using cindral::CCindralModel;

// Drives a spectrogram model from the command line in two directions. Loading lets the library
// fill a model from a file, then prints its properties, settings and image statistics as JSON,
// with the raw cells going to a second file on request. Writing allocates a model of the requested
// size, pushes computed rows through the model's own calls and saves the result, so that a later
// load can be compared with known values. Both paths allocate the buffers before they use the
// model and return the exit status up to main, which also turns exceptions into status 1.
int usage(const char* why) {
    std::fprintf(stderr,
                 "cindral-file: %s\nusage: cindral-file load FILE [--rows OUT]\n"
                 "       cindral-file write FILE --size S --number N [--rows R] [--delta-t D] "
                 "[--dates START] [--alt-coords] [--comment TEXT]...\n",
                 why);
    return 2;
}

std::string jsonText(std::string_view s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04x", c);
            out += b;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// Prints the shortest digits that read back as the same double, whatever the locale, so 0.1 stays
// 0.1. Non-finite values become quoted strings because JSON has no number for them.
std::string jsonNumber(double v) {
    if (!std::isfinite(v)) return std::isnan(v) ? "\"nan\"" : (v > 0 ? "\"inf\"" : "\"-inf\"");
    char b[40];
    const auto r = std::to_chars(b, b + sizeof b, v);
    // to_chars writes no terminating zero, so the end must come from r.ptr. The 40 characters are
    // ample: the longest such double takes 24.
    return std::string(b, r.ptr);
}

// The capacity of 200 is the same for the five texts that printSettings passes, so a text of
// another length needs its own call.
std::string field16(const char16_t* f) {
    return jsonText(varnik::os::utf16ToUtf8(FieldText(f, 200)));
}

// Prints the "settings" member only, ending with a comma and line feed, so the caller must print
// another member after it.
void printSettings(const SpectrogramSettings& s) {
    const std::pair<const char*, int32_t> ints[] = {{"left_x", s.left_x},
                                                    {"top_y", s.top_y},
                                                    {"bottom_y", s.bottom_y},
                                                    {"width_x", s.width_x},
                                                    {"height_y", s.height_y},
                                                    {"number_of_strings_in_hat", s.number_of_strings_in_hat},
                                                    {"cursor_x", s.cursor_x},
                                                    {"step", s.step},
                                                    {"mouse_x", s.mouse_x},
                                                    {"mouse_y", s.mouse_y},
                                                    {"update", s.update},
                                                    {"font_size", s.font_size},
                                                    {"number", s.number},
                                                    {"px", s.px},
                                                    {"py", s.py},
                                                    {"ind", s.ind},
                                                    {"position_of_cursor", s.position_of_cursor},
                                                    {"size", s.size},
                                                    {"black", s.black},
                                                    {"type_abs", s.type_abs},
                                                    {"type_x_axis", s.type_x_axis},
                                                    {"type_y_axis", s.type_y_axis},
                                                    {"type_y_data", s.type_y_data},
                                                    {"show_scale_prop_page", s.show_scale_prop_page},
                                                    {"alt_coords", s.alt_coords}};
    const std::pair<const char*, double> reals[] = {{"math_width_x", s.math_width_x},
                                                    {"math_width_y", s.math_width_y},
                                                    {"math_min_x", s.math_min_x},
                                                    {"math_min_y", s.math_min_y},
                                                    {"x_first", s.x_first},
                                                    {"x_end", s.x_end},
                                                    {"delta_t", s.delta_t},
                                                    {"color_min", s.color_min},
                                                    {"color_width", s.color_width},
                                                    {"reference", s.reference},
                                                    {"mathly", s.mathly},
                                                    {"mathdy", s.mathdy}};
    const std::pair<const char*, uint32_t> colours[] = {
        {"graph_color", s.graph_color}, {"cursor_color", s.cursor_color}, {"digits_color", s.digits_color},
        {"fon_color", s.fon_color},     {"grid_color", s.grid_color},     {"legend_color", s.legend_color}};
    std::printf("  \"settings\": {");
    // std::exchange hands out the current separator and leaves a comma in its place. The variable
    // lives across the three loops, so only the very first entry goes without a comma and the
    // groups join correctly.
    const char* sep = "\n";
    for (const auto& [n, v] : ints)
        std::printf("%s    \"%s\": %d", std::exchange(sep, ",\n"), n, v);
    for (const auto& [n, v] : reals)
        std::printf("%s    \"%s\": %s", std::exchange(sep, ",\n"), n, jsonNumber(v).c_str());
    for (const auto& [n, v] : colours)
        std::printf("%s    \"%s\": %u", std::exchange(sep, ",\n"), n, v);
    // The strings returned by field16 are temporaries that live until the end of this statement,
    // which is long enough for printf to read their c_str pointers.
    std::printf(
        ",\n    \"m_sfrm2\": %s,\n    \"caption\": %s,\n    \"text_x_axis\": %s,\n    \"text_y_axis\": %s,\n"
        "    \"font_name\": %s\n  },\n",
        field16(s.m_sfrm2).c_str(), field16(s.caption).c_str(), field16(s.text_x_axis).c_str(),
        field16(s.text_y_axis).c_str(), field16(s.font_name).c_str());
}

// Nothing is printed to standard output until the load has succeeded, so a failure leaves only the
// message on standard error and status 1.
int load(const std::string& path, const char* rowsOut) {
    CCindralModel m;
    // A one-cell model is enough to have allocated buffers before the reader is called; the
    // dimensions reported below are asked of the model afterwards.
    m.m_Size = 1;
    m.m_Number = 1;
    if (!m.AllocateBuffers()) {
        std::fprintf(stderr, "cindral-file: no memory for the image\n");
        return 1;
    }
    const std::u16string upath = varnik::os::utf8ToUtf16(path);
    const int32_t r = cindral::GetGLDataFromFile(m, upath.c_str());
    if (r != 0) {
        std::fprintf(stderr, "cindral-file: %s could not be loaded (%d)\n", path.c_str(), r);
        return 1;
    }
    const int32_t size = m.allocatedSize(), number = m.allocatedNumber();
    std::size_t finite = 0, nans = 0, infinities = 0;
    // Starting from opposite infinities lets the first finite cell set both bounds without a
    // special case.
    double lo = std::numeric_limits<double>::infinity(), hi = -lo, sum = 0;
    for (std::size_t i = 0; i < m.image.size(); ++i) {
        const float v = m.image[i];
        // Non-finite cells are counted apart because a single one would spoil the sum. Cells 1, 2
        // and infinity give finite 2, infinite 1, min 1, max 2 and sum 3.
        if (std::isnan(v))
            ++nans;
        else if (std::isinf(v))
            ++infinities;
        else {
            ++finite;
            lo = std::min(lo, double(v));
            hi = std::max(hi, double(v));
            sum += v;
        }
    }
    std::printf("{\n  \"result\": %d,\n  \"size\": %d,\n  \"number\": %d,\n", r, size, number);
    std::printf(
        "  \"properties\": {\"Xfirst\": %s, \"Xend\": %s, \"Mathlx\": %s, \"Mathdx\": %s, \"Mathly\": %s, "
        "\"Mathdy\": %s, \"DeltaT\": %s, \"AltCoords\": %d, \"OrdinateData\": %s, \"FontSize\": %d},\n",
        jsonNumber(m.m_Xfirst).c_str(), jsonNumber(m.m_Xend).c_str(), jsonNumber(m.m_Mathlx).c_str(),
        jsonNumber(m.m_Mathdx).c_str(), jsonNumber(m.m_Mathly).c_str(), jsonNumber(m.m_Mathdy).c_str(),
        jsonNumber(m.m_DeltaT).c_str(), m.m_AltCoords, m.ordinate_dates ? "true" : "false", m.m_FontSize);
    printSettings(m.settings);
    std::printf("  \"comments\": [");
    // Each slot is printed, empty ones included, so a comment's position in the array is its slot
    // number.
    for (int i = 0; i < cindral::kCommentSlots; ++i)
        std::printf("%s%s", i ? ", " : "", jsonText(varnik::os::utf16ToUtf8(m.comments[i])).c_str());
    std::printf("],\n  \"x_coords\": [");
    // Only a sample is printed: at most 16 coordinates here and at most 4 row times below, fewer
    // if the vectors are shorter.
    for (std::size_t i = 0; i < m.x_coords.size() && i < 16; ++i)
        std::printf("%s%s", i ? ", " : "", jsonNumber(m.x_coords[i]).c_str());
    std::printf("],\n  \"row_times\": [");
    for (std::size_t i = 0; i < m.row_times.size() && i < 4; ++i)
        std::printf("%s%s", i ? ", " : "", jsonNumber(m.row_times[i]).c_str());
    // With no finite cell the bounds are still the starting infinities, so 0 is printed in their
    // place; the finite count tells this apart from a real 0.
    std::printf(
        "],\n  \"image\": {\"finite\": %zu, \"nan\": %zu, \"infinite\": %zu, \"min\": %s, \"max\": %s, "
        "\"sum\": %s}\n}\n",
        finite, nans, infinities, jsonNumber(finite ? lo : 0).c_str(), jsonNumber(finite ? hi : 0).c_str(),
        jsonNumber(sum).c_str());
    // This comes after the JSON, so a failure here returns 1 although the full JSON has already
    // been printed.
    if (rowsOut != nullptr) {
        std::ofstream out(rowsOut, std::ios::binary);
        out.write(reinterpret_cast<const char*>(m.image.data()),
                  std::streamsize(m.image.size() * sizeof(float)));
        // A failed open is caught here too, because the stream stays in its failed state through
        // the write.
        if (!out) {
            std::fprintf(stderr, "cindral-file: cannot write %s\n", rowsOut);
            return 1;
        }
    }
    return 0;
}

// The whole text must be a number: "12x" stops at the x and is refused. from_chars also takes no
// leading space or plus sign.
bool number(const char* text, double& v) {
    const char* end = text + std::strlen(text);
    const auto r = std::from_chars(text, end, v);
    return r.ec == std::errc() && r.ptr == end;
}

int write(int argc, char** argv) {
    const std::string path = argv[2];
    // A row count of -1 stands for "not given" and a start date of 0 for "no dates". number_ has
    // its underscore because a local called number would hide the function that `value` calls.
    double size = 0, rows = -1, deltaT = 1, dates = 0, number_ = 0;
    bool alt = false;
    std::vector<std::string> comments;
    for (int i = 3; i < argc; ++i) {
        const std::string a = argv[i];
        // Moves `i` only on success. If the argument is missing or not a number, the option's own
        // branch fails and control falls to the usage line at the end of the loop, so --size abc
        // is reported as a bad --size.
        const auto value = [&](double& v) {
            if (i + 1 >= argc || !number(argv[i + 1], v)) return false;
            ++i;
            return true;
        };
        if (a == "--size" && value(size)) continue;
        if (a == "--number" && value(number_)) continue;
        if (a == "--rows" && value(rows)) continue;
        if (a == "--delta-t" && value(deltaT)) continue;
        if (a == "--dates" && value(dates)) continue;
        if (a == "--alt-coords") {
            alt = true;
            continue;
        }
        if (a == "--comment" && i + 1 < argc) {
            comments.push_back(argv[++i]);
            continue;
        }
        return usage(("bad argument " + a).c_str());
    }
    // The product is taken in double before any conversion to int32_t, so two large counts cannot
    // overflow on their way to the comparison.
    if (size < 1 || number_ < 1 || size * number_ > 40000000)
        return usage("--size and --number must make 1..40,000,000 cells");
    CCindralModel m;
    m.m_Size = int32_t(size);
    m.m_Number = int32_t(number_);
    if (!m.AllocateBuffers()) {
        std::fprintf(stderr, "cindral-file: no memory for the image\n");
        return 1;
    }
    m.SetDeltaT(deltaT);
    m.SetXfirst(0);
    // Points are numbered from 0, so 100 points run from 0 to 99.
    m.SetXend(size - 1);
    // Comments beyond the model's slots are dropped without a message.
    for (std::size_t i = 0; i < comments.size() && i < cindral::kCommentSlots; ++i)
        m.comments[i] = varnik::os::utf8ToUtf16(comments[i]);
    // Gives the points a spacing of 1.5 (0, 1.5, 3 and so on), so these coordinates cannot be
    // mistaken for the plain point numbers.
    if (alt) {
        m.SetAltCoords(1);
        for (std::size_t p = 0; p < m.x_coords.size(); ++p)
            m.x_coords[p] = float(p) * 1.5f;
    }
    if (dates > 0) m.SetOrdinateData(true);
    // --rows 0 is a valid request that pushes nothing; only a negative count falls back to the
    // model's number of rows. A count above that number is not cut: with 4 rows and --rows 6, k
    // runs from 0 to 5.
    const int64_t count = rows < 0 ? m.allocatedNumber() : int64_t(rows);
    std::vector<float> row(std::size_t(m.allocatedSize()));
    for (int64_t k = 0; k < count; ++k) {
        // Row 2, point 5 holds 2.005, so a cell tells which row and point it came from. In row 3
        // the points 0, 7, 14 and so on are infinite, which makes two such cells in a row of ten;
        // with three rows or fewer there are none.
        for (std::size_t p = 0; p < row.size(); ++p)
            row[p] =
                k == 3 && p % 7 == 0 ? std::numeric_limits<float>::infinity() : float(k) + float(p) / 1000;
        m.PaintNotDraw(row.data());
        // Called once per row, after that row is pushed. OLE dates count in days, so the step in
        // seconds is divided by 86400: with a step of 3600, row 24 is stamped exactly one day
        // after the start.
        if (dates > 0) m.SetData(dates + double(k) * deltaT / 86400);
    }
    // Held in a named variable so that the pointer passed to the writer stays valid for the whole
    // call.
    const std::u16string upath = varnik::os::utf8ToUtf16(path);
    const int32_t r = cindral::SaveGLDataToFile(m, upath.c_str());
    if (r != 0) {
        std::fprintf(stderr, "cindral-file: %s could not be written (%d)\n", path.c_str(), r);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Failures thrown as exceptions, such as a vector that cannot get its memory, end with a
    // message and status 1, like a refused file.
    try {
        if (argc >= 3 && std::strcmp(argv[1], "load") == 0) {
            const char* rows = nullptr;
            // Five arguments count only if the fourth is --rows; a --rows without a file name, or
            // another word in its place, goes to usage. `rows` stays null when no cell file is
            // wanted, which is what load tests.
            if (argc == 5 && std::strcmp(argv[3], "--rows") == 0)
                rows = argv[4];
            else if (argc != 3)
                return usage("load takes FILE [--rows OUT]");
            return load(argv[2], rows);
        }
        if (argc >= 3 && std::strcmp(argv[1], "write") == 0) return write(argc, argv);
        return usage("unknown command");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cindral-file: %s\n", e.what());
        return 1;
    }
}
