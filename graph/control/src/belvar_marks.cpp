// Belvar's text marks.
#include "belvar_marks.h"

#include "belvar_text.h"
#include "graphsettings/TextFunctions.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>

#include "belvar_glhelpers.h"

using namespace belvargl;

int32_t BelvarMarks::Add(double x, const std::u16string& text) {
    m_Marks.push_back({x, text});
    // The result is the new count, so the index of the added mark is one less.
    return static_cast<int32_t>(m_Marks.size());
}

int32_t BelvarMarks::Remove(int32_t index) {
    if (index < 0 || index >= static_cast<int32_t>(m_Marks.size())) return -1;
    // Later marks move down by one, so indexes a host holds beyond this one change.
    m_Marks.erase(m_Marks.begin() + index);
    return static_cast<int32_t>(m_Marks.size());
}

TextMark* BelvarMarks::At(int32_t index) {
    if (index < 0 || index >= static_cast<int32_t>(m_Marks.size())) return nullptr;
    // The pointer goes into the vector and may dangle after the next Add or Remove.
    return &m_Marks[static_cast<std::size_t>(index)];
}

bool BelvarMarks::Column(const Struct_belvar& s, const SmartArray<double>& xs, double m, int32_t& px) {
    if (s.type_x_axis != 0) return false;
    const int32_t l = s.indexViewX_left, r = s.indexViewX_rigth;
    if (l < 0 || r >= xs.Size() || r <= l) return false;
    const double a = xs[l], e = xs[r];
    // Written as a negation so that a NaN is refused too; passing it also means e > a, so the
    // division below is sound. With points from 10 to 20, left_x 60 and width_x 500, a mark at
    // 12.5 lands on column 185.
    if (!(m > a && m < e)) return false;
    px = s.left_x + RoundToInt((m - a) * s.width_x / (e - a));
    return true;
}

void BelvarMarks::Draw(const Struct_belvar& s, const SmartArray<double>& xs, uint32_t glyphListBase,
                       int32_t glyphHeight) const {
    const uint32_t c = s.cursor_color;
    for (const TextMark& mark : m_Marks) {
        int32_t px = 0;
        if (!Column(s, xs, mark.x, px)) continue;
        glColour(c);
        segment(px + 0.5, s.top_y + s.height_y, px + 0.5, s.top_y);
        if (!mark.text.empty())
            DrawBitmapText(glyphListBase, px + 2, s.top_y + glyphHeight + 2, mark.text.substr(0, 1000), c);
    }
}
