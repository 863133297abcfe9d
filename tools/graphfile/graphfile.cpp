// graphfile: writes a synthetic graph in each data file layout of the graph
// control, and reads a .dtx (or .dtu) file back into JSON, for the
// end-to-end checks of the files against outside readers.
//
//   graphfile write LAYOUT FILE [--graphs N] [--points N] [--x uniform|array|time]
//                   [--nan] [--nodata] [--spectr] [--hide G] [--range FIRST,LAST]
//                   [--comment TEXT]... [--comment-ind N] [--x-format F] [--y-format F]
//   graphfile read FILE
//
// LAYOUT is dtx, text (the .dtu layout, whatever the extension), limit-dtx,
// param (the parameter-line layout), xls, or save / save-limit (the control's
// dispatch by extension). Sample g of point i is 1.5 + g - 0.25 * i * (g + 1)
// for odd g negated; --nan puts NaN at every point i with i % 7 == 3,
// --nodata the no-data marker at i % 11 == 5. X is uniform 0.5 * i (X from
// x_first and x_end), an array 0.01 * i * i, or date-time from 1 May 2024
// 12:00:00 UTC in steps of 0.25 s. The X print format is F ("x = %7.3f s",
// or "t = %g" for date-time X), graph g's "U<g>" and F (" = %7.3f mV"),
// UTF-8. The xls layout prints
// "rows N cut 0|1". read prints {"rows", "columns", "dateTime", "times",
// "values": [column 0 (X), column 1, ...]} with null for NaN.
// Exit status 0, 1 when the write or read failed, 2 for a usage error.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "graphexport/DtxFileData.h"
#include "graphexport/GraphData.h"
#include "varnik/os/text.h"
#include "venmor/KytTime.h"

namespace {

int usage(const char* why) {
    std::fprintf(stderr,
                 "graphfile: %s\nusage: graphfile write LAYOUT FILE [options] | graphfile read FILE\n", why);
    return 2;
}

bool parseInt(std::string_view text, int32_t& value) {
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

void setText(char16_t* field, const std::u16string& text) {
    const std::size_t n = std::min<std::size_t>(text.size(), kBelvarTextUnits - 1);
    std::copy_n(text.begin(), n, field);
    field[n] = 0;
}

struct Options {
    std::string layout, file;
    int32_t graphs = 2, points = 10, commentInd = 0, first = 0, last = -1;
    std::string xMode = "uniform";
    bool nan = false, noData = false, spectr = false;
    std::vector<int32_t> hidden;
    std::vector<std::u16string> comments;
    std::u16string xFormat, yFormat = u" = %7.3f mV";
};

double sampleValue(int32_t g, int32_t i) {
    const double v = 1.5 + g - 0.25 * i * (g + 1);
    return g % 2 ? -v : v;
}

int write(const Options& o) {
    auto block = std::make_unique<Struct_belvar>();
    block->number = o.graphs;
    block->size = o.points;
    block->spectr = o.spectr ? 1 : 0;
    block->alt_coords = o.xMode == "uniform" ? 0 : o.xMode == "array" ? 1 : 2;
    block->x_first = 0;
    block->x_end = 0.5 * (o.points - 1);
    block->indexViewX_left = 0;
    block->indexViewX_rigth = o.points - 1;
    setText(block->frm1, !o.xFormat.empty()       ? o.xFormat
                         : block->alt_coords == 2 ? u"t = %g"
                                                  : u"x = %7.3f s");
    for (int32_t g = 0; g < o.graphs; ++g) {
        block->valid[g] = 1;
        setText(block->frm2[g], u"U" + varnik::os::utf8ToUtf16(std::to_string(g)) + o.yFormat);
    }
    for (int32_t g : o.hidden)
        if (g >= 0 && g < o.graphs) block->valid[g] = 0;

    std::vector<double> x(static_cast<std::size_t>(o.points));
    const double start = static_cast<double>(CKytTime(2024, 5, 1, 12, 0, 0, 0, false));
    for (int32_t i = 0; i < o.points; ++i) {
        if (block->alt_coords == 0) x[i] = 0.5 * i;
        if (block->alt_coords == 1) x[i] = 0.01 * i * i;
        if (block->alt_coords == 2) x[i] = start + i * 0.25 / 86400.0;
    }
    std::vector<float> samples(static_cast<std::size_t>(o.graphs) * o.points);
    for (int32_t g = 0; g < o.graphs; ++g)
        for (int32_t i = 0; i < o.points; ++i) {
            float v = static_cast<float>(sampleValue(g, i));
            if (o.nan && i % 7 == 3) v = std::nanf("");
            if (o.noData && i % 11 == 5) v = kGraphNoData;
            samples[static_cast<std::size_t>(g) * o.points + i] = v;
        }
    std::u16string comments[kGraphCommentLines];
    for (std::size_t k = 0; k < o.comments.size() && k < kGraphCommentLines; ++k)
        comments[k] = o.comments[k];

    GraphDataView view;
    view.block = block.get();
    view.comments = comments;
    view.CommentInd = o.commentInd;
    view.samples = samples.data();
    view.x = x.data();
    view.TypeXAxis = block->type_x_axis;
    view.TypeYAxis = block->type_y_axis;
    view.Mathlx = x.empty() ? 0 : x.front();
    view.Mathdx = x.empty() ? 0 : x.back() - x.front();
    view.Mathly = -10;
    view.Mathdy = 20;
    view.ClrFon = block->fon_color;

    const std::u16string path = varnik::os::utf8ToUtf16(o.file);
    const int32_t last = o.last < 0 ? o.graphs : o.last;
    int32_t status = 0;
    if (o.layout == "dtx") {
        status = SaveDtxData(view, path);
    } else if (o.layout == "text") {
        status = SaveTextData(view, path);
    } else if (o.layout == "limit-dtx") {
        status = SaveDtxDataLimit(view, path, o.first, last);
    } else if (o.layout == "param") {
        status = SaveParameterData(view, path, o.first, last);
    } else if (o.layout == "save") {
        XlsExportResult xls;
        status = SaveGraphDataFile(view, path, &xls);
        if (GraphDataFileKindOf(path) == GraphDataFileKind::Xls)
            std::printf("rows %d cut %d\n", xls.rows, xls.cut ? 1 : 0);
    } else if (o.layout == "save-limit") {
        status = SaveGraphDataFileLimit(view, path, o.first, last);
    } else if (o.layout == "xls") {
        const XlsExportResult xls = SaveXlsData(view, path);
        std::printf("rows %d cut %d\n", xls.rows, xls.cut ? 1 : 0);
        status = xls.status;
    } else {
        return usage("LAYOUT must be dtx, text, limit-dtx, param, xls, save or save-limit");
    }
    if (status != 0) {
        std::fprintf(stderr, "graphfile: %s could not be written (status %d)\n", o.file.c_str(), status);
        return 1;
    }
    return 0;
}

void printNumber(std::string& out, double v) {
    if (std::isnan(v)) {
        out += "null";
        return;
    }
    if (std::isinf(v)) {
        out += v > 0 ? "1e999" : "-1e999";
        return;
    }
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
    out.append(buffer, r.ptr);
}

int read(const std::string& file) {
    DtxFileData data(varnik::os::utf8ToUtf16(file));
    if (!data.Read()) {
        std::fprintf(stderr, "graphfile: %s holds no readable value table\n", file.c_str());
        return 1;
    }
    std::string out = "{\"rows\": " + std::to_string(data.rows()) +
                      ", \"columns\": " + std::to_string(data.columns()) +
                      ", \"dateTime\": " + (data.dateTime() ? "true" : "false");
    out += ", \"times\": [";
    for (int32_t r = 0; data.times() && r < data.rows(); ++r) {
        if (r) out += ", ";
        out += std::to_string(data.times()[r]);
    }
    out += "], \"values\": [";
    for (int32_t c = 0; c < data.columns(); ++c) {
        out += c ? ", [" : "[";
        const float* column = data.column(c);
        for (int32_t r = 0; r < data.rows(); ++r) {
            if (r) out += ", ";
            printNumber(out, column[r]);
        }
        out += "]";
    }
    out += "]}\n";
    std::fputs(out.c_str(), stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "read") return read(std::string(args[1]));
    if (args.size() < 3 || args[0] != "write") return usage("a command is missing");
    Options o;
    o.layout = args[1];
    o.file = args[2];
    for (std::size_t k = 3; k < args.size(); ++k) {
        const std::string_view a = args[k];
        const bool hasValue = k + 1 < args.size();
        if (a == "--nan") {
            o.nan = true;
        } else if (a == "--nodata") {
            o.noData = true;
        } else if (a == "--spectr") {
            o.spectr = true;
        } else if (a == "--graphs" && hasValue) {
            if (!parseInt(args[++k], o.graphs) || o.graphs < 1 || o.graphs > kBelvarMaxGraphs)
                return usage("--graphs takes 1 to 240");
        } else if (a == "--points" && hasValue) {
            if (!parseInt(args[++k], o.points) || o.points < 2 || o.points > kBelvarMaxPoints)
                return usage("--points takes 2 to 600000");
        } else if (a == "--x" && hasValue) {
            o.xMode = args[++k];
            if (o.xMode != "uniform" && o.xMode != "array" && o.xMode != "time")
                return usage("--x takes uniform, array or time");
        } else if (a == "--hide" && hasValue) {
            int32_t g = 0;
            if (!parseInt(args[++k], g)) return usage("--hide takes a graph index");
            o.hidden.push_back(g);
        } else if (a == "--range" && hasValue) {
            const std::string_view v = args[++k];
            const std::size_t comma = v.find(',');
            if (comma == std::string_view::npos || !parseInt(v.substr(0, comma), o.first) ||
                !parseInt(v.substr(comma + 1), o.last))
                return usage("--range takes FIRST,LAST");
        } else if (a == "--comment" && hasValue) {
            o.comments.push_back(varnik::os::utf8ToUtf16(args[++k]));
        } else if (a == "--x-format" && hasValue) {
            o.xFormat = varnik::os::utf8ToUtf16(args[++k]);
        } else if (a == "--y-format" && hasValue) {
            o.yFormat = varnik::os::utf8ToUtf16(args[++k]);
        } else if (a == "--comment-ind" && hasValue) {
            if (!parseInt(args[++k], o.commentInd)) return usage("--comment-ind takes a number");
        } else {
            return usage(("unknown option " + std::string(a)).c_str());
        }
    }
    return write(o);
}
