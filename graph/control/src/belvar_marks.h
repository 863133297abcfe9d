// Belvar's text marks: a vertical line in the cursor colour at an X value of
// a linear X axis, with its text at the grid's top. Hosts add, edit, move,
// read and remove them by index; an index out of range answers -1 and
// changes nothing. The marks own only their records: where one goes is
// worked out from the view they are handed, so the frame's state stays the
// frame's.
#pragma once

#include "graphsettings/Struct_belvar.h"
#include "report/SmartArray.h"

#include <cstdint>
#include <string>
#include <vector>

// A text mark at an X value.
struct TextMark {
    double x = 0;
    std::u16string text;
};

class BelvarMarks {
public:
    // The count after adding.
    int32_t Add(double x, const std::u16string& text);
    // The count after removing; -1 for a bad index.
    int32_t Remove(int32_t index);
    // The mark at an index; null for a bad one.
    TextMark* At(int32_t index);
    const std::vector<TextMark>& All() const { return m_Marks; }
    bool Empty() const { return m_Marks.empty(); }

    // The column of a mark at X value m strictly inside the visible points
    // of a linear X axis; false when it is not drawn.
    static bool Column(const Struct_belvar& s, const SmartArray<double>& xs, double m, int32_t& px);
    // Draws the marks with the window's bitmap glyph lists (glyphHeight 0:
    // none made), in the frame's OpenGL context.
    void Draw(const Struct_belvar& s, const SmartArray<double>& xs, uint32_t glyphListBase,
              int32_t glyphHeight) const;

private:
    std::vector<TextMark> m_Marks;
};
