/*
 * Builds the cursor and data texts from a GraphDataView and crops a captured picture. The texts
 * grow line by line as UTF-8 and are converted to UTF-16 only at the end. Both text functions
 * share the cursor block, which keeps its blanks for CursorValuesText and turns them into tabs for
 * DataText. An exception caught on the way gives an empty result, not a partial one.
 */
#include "belvar_clipboard_text.h"

#include "report/Report.h"
#include "varnik/os/text.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace {

// The text may fill its array without a terminating zero, so the scan also stops at
// kBelvarTextUnits. The result points into the caller's array and must not outlive it.
std::u16string_view field(const char16_t* text) {
    std::size_t n = 0;
    while (n < kBelvarTextUnits && text[n])
        ++n;
    return {text, n};
}

std::string formatted(const char16_t* format, double value) {
    return FormatValueText(varnik::os::utf16ToUtf8(field(format)), value);
}

void appendLine(std::string& out, std::string line, bool blanksToTabs) {
    if (blanksToTabs) std::replace(line.begin(), line.end(), ' ', '\t');
    out += line;
    out += '\n';
}

int32_t graphs(const Struct_belvar& s) {
    return std::clamp(s.number, 0, kBelvarMaxGraphs);
}

int32_t points(const Struct_belvar& s) {
    return std::clamp(s.size, 0, kBelvarMaxPoints);
}

// The cursor block: caption, X line, value lines, empty line.
void appendCursorBlock(std::string& out, const GraphDataView& view, int32_t point, bool blanksToTabs) {
    const Struct_belvar& s = *view.block;
    out += varnik::os::utf16ToUtf8(field(s.caption));
    out += '\n';
    appendLine(out, formatted(s.frm1, ClipboardCursorX(view, point)), blanksToTabs);
    const int32_t size = points(s);
    if (view.samples && point >= 0 && point < size) {
        for (int32_t g = 0; g < graphs(s); ++g) {
            if (s.valid[g] == 0) continue;
            // Samples lie graph by graph, size values each: with size 100, graph 2 and point 5
            // read index 205. A graph skipped as not valid still occupies its stretch.
            const float sample = view.samples[static_cast<std::size_t>(g) * size + point];
            appendLine(out, formatted(s.frm2[g], sample), blanksToTabs);
        }
    }
    out += '\n';
}

std::u16string wide(const std::string& text) {
    try {
        return varnik::os::utf8ToUtf16(text);
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace

// An explicit X is looked up, with 0 for a point out of range. Otherwise X is spaced evenly: from
// 0 to 10 over 11 points, point 3 gives 3. The early return for one point avoids dividing by zero.
double ClipboardCursorX(const GraphDataView& view, int32_t point) {
    const Struct_belvar& s = *view.block;
    if (s.alt_coords == 1) return view.x && point >= 0 && point < points(s) ? view.x[point] : 0.0;
    if (s.size <= 1) return s.x_first;
    return s.x_first + point * (s.x_end - s.x_first) / (s.size - 1);
}

std::u16string CursorValuesText(const GraphDataView& view, int32_t point) {
    if (!view.block) return {};
    std::string out;
    try {
        appendCursorBlock(out, view, point, false);
    } catch (const std::exception&) {
        return {};
    }
    return wide(out);
}

std::u16string DataText(const GraphDataView& view, int32_t point, bool cursorMode) {
    if (!view.block) return {};
    const Struct_belvar& s = *view.block;
    std::string out;
    try {
        if (cursorMode) appendCursorBlock(out, view, point, true);
        if (view.CommentInd == 0) NamesAndUnitsText(view, out, 0, 0);
        DataToText(view, out, s.indexViewX_left, s.indexViewX_rigth + 1, 0, 0, false, true);
    } catch (const std::exception&) {
        return {};
    }
    return wide(out);
}

uint32_t ClipPicture::ColorAt(int32_t x, int32_t y) const {
    if (!Valid() || x < 0 || y < 0 || x >= width || y >= height) return 0;
    const uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
    // Red goes into the lowest byte: 255, 128, 0 gives 0x0080FF.
    return p[0] | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
}

bool CropCapture(const ClipPicture& picture, int32_t w, int32_t h, bool backgroundIsButtonFace,
                 ClipPicture& out) {
    // Clearing out first leaves it empty on every failure, so out must not be the same object as
    // picture.
    out = ClipPicture{};
    const int32_t edge = backgroundIsButtonFace ? 0 : 2;
    if (!picture.Valid() || w - edge <= 0 || h - edge <= 0 || picture.width < w || picture.height < h)
        return false;
    ClipPicture c;
    c.width = w - edge;
    c.height = h - edge;
    try {
        c.rgb.resize(static_cast<std::size_t>(c.width) * c.height * 3);
    } catch (const std::exception&) {
        return false;
    }
    // The edge is cut at the left and top only: w 100 with edge 2 copies columns 2 to 99. Source
    // rows step by the picture's own width, which may exceed w.
    for (int32_t y = 0; y < c.height; ++y)
        std::memcpy(&c.rgb[static_cast<std::size_t>(y) * c.width * 3],
                    &picture.rgb[(static_cast<std::size_t>(y + edge) * picture.width + edge) * 3],
                    static_cast<std::size_t>(c.width) * 3);
    out = std::move(c);
    return true;
}
