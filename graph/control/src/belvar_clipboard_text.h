// What the graph control puts on the clipboard, built without wx so that it
// is checked headless: the values at the main cursor (key T), the cursor
// block and table of the visible points (key N, PushDataToClipBoard), and
// the crop of a captured picture. The clipboard hand-over is the control's
// (belvar_clipboard.cpp).
//
// Every line ends in a line feed. The X and value lines go through
// FormatValueText, so a print format from a file or a host (frm1, frm2)
// never hands printf more than the one value it checked: "%s" or "%n" are
// copied as the characters they are. The names and units lines and the
// value rows of the table cover the same graphs, every graph 0..number - 1,
// as the data files write them.
#pragma once

#include "graphexport/GraphData.h"

#include <cstdint>
#include <string>
#include <vector>

// The redraw reasons that ask the end of the frame for a copy or a capture:
// the picture to the clipboard, the cursor values, the data (with the table
// bit as the whole table), the capture of the picture.
inline constexpr uint32_t kUpdateCopyImage = 0x8, kUpdateCursorValues = 0x80, kUpdateCopyData = 0x100,
                          kUpdateCopyTable = 0x200, kUpdateCapture = 0x1000;

// The X value at point p: the explicit X of the point with alt_coords 1,
// else x_first + p x (x_end - x_first) / (size - 1).
double ClipboardCursorX(const GraphDataView& view, int32_t point);

// The caption, the X value at the point by frm1, the value of each visible
// graph at the point by its frm2, an empty line.
std::u16string CursorValuesText(const GraphDataView& view, int32_t point);

// With cursorMode: the caption, the X line and the value lines of the first
// min(number, 240) visible graphs at the point, blanks turned into tabs, an
// empty line. Then, only while CommentInd is 0, the names and units lines;
// then the value rows of the visible window indexViewX_left ..
// indexViewX_rigth (the first point left out in spectrum mode).
std::u16string DataText(const GraphDataView& view, int32_t point, bool cursorMode);

// A picture as rows of red, green, blue bytes from the top.
struct ClipPicture {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgb; // width x height x 3

    bool Valid() const {
        return width > 0 && height > 0 && rgb.size() == static_cast<std::size_t>(width) * height * 3;
    }
    uint32_t ColorAt(int32_t x, int32_t y) const; // as a COLORREF (0x00BBGGRR)
};

// The capture of a control of client size w x h from its rendered picture:
// the whole w x h when the background is the button-face colour, otherwise
// (w - 2) x (h - 2) from (2, 2), leaving out the frame. False, with out
// empty, when the picture is smaller than w x h or nothing would be left.
bool CropCapture(const ClipPicture& picture, int32_t w, int32_t h, bool backgroundIsButtonFace,
                 ClipPicture& out);
