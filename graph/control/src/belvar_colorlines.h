// Belvar's colour lines: bands of coloured spans under the grid, 34 pixels
// a line, the spans given by point index or by time (OLE dates), each line
// with a background, a name and the colour of its name. Hosts size the set
// and fill a line by its number; a bad number or a null array answers -1
// and changes nothing. The lines own their records; each frame lays their
// spans out in pixels through the mapping it hands in, so the frame's state
// stays the frame's.
#pragma once

#include "varnik/ui/afx.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct ColorLineSpan {
    int32_t beginIndex = 0, endIndex = 0;
    double beginTime = 0, endTime = 0; // OLE dates
    COLORREF colour = 0;
};
struct ColorLinePixelSpan {
    float left = 0, right = 0;
    COLORREF colour = 0;
};
struct ColorLineRecord {
    bool byIndex = true;
    COLORREF background = 0xFFFFFF;
    COLORREF textColour = 0;
    CRect band;           // where the renderer drew it
    float x0 = 0, x1 = 0; // the band's ends
    std::u16string name;
    std::vector<ColorLinePixelSpan> pixelSpans;
    std::vector<ColorLineSpan> spans;
};

// Where a frame puts the lines: the grid's frame, and the pixel of a span's
// end. An index span is drawn only when pixelOfIndex gives a pixel; a time
// span only when the X axis is one of times (pixelAfterTime set).
struct ColorLineView {
    int32_t left = 0, width = 0, top = 0, height = 0, bottom = 0;
    std::function<bool(int32_t index, float& px)> pixelOfIndex;
    std::function<float(double time)> pixelAfterTime;
};

class BelvarColorLines {
public:
    int32_t SetCount(int32_t count);
    // The line of a number; null for a bad one.
    ColorLineRecord* Line(int32_t number);
    int32_t SetSpans(int32_t number, const int32_t* begins, const int32_t* ends, const uint32_t* colours,
                     int32_t count);
    int32_t SetSpansByTime(int32_t number, const double* begins, const double* ends, const uint32_t* colours,
                           int32_t count);

    std::size_t size() const { return m_Lines.size(); }
    bool empty() const { return m_Lines.empty(); }
    ColorLineRecord& operator[](std::size_t n) { return m_Lines[n]; }
    const ColorLineRecord& operator[](std::size_t n) const { return m_Lines[n]; }

    // The height the strips take below the grid.
    int32_t StripsHeight() const { return 34 * static_cast<int32_t>(m_Lines.size()); }
    // Each line's strip and pixel spans for a frame over `bounds`.
    void Layout(const CRect& bounds, const ColorLineView& view);
    // Draws every strip as the last Layout left it, the names with the
    // window's bitmap glyph lists (glyphHeight 0: none made).
    void Draw(uint32_t glyphListBase, int32_t glyphHeight) const;

private:
    std::vector<ColorLineRecord> m_Lines;
};
