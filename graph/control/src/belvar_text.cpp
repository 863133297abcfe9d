// FreeType faces rendered into OpenGL textures and display lists, and the
// bitmap-list text of the window.
#include "belvar_text.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include <GL/gl.h>
#include <GL/glx.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

constexpr uint32_t kSuperFirst = 8304, kSuperLast = 8351;

uint32_t powerOfTwo(uint32_t n) {
    uint32_t p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

bool contextCurrent() {
    return glXGetCurrentContext() != nullptr;
}

struct RenderedGlyph {
    FT_Glyph glyph = nullptr;
    ~RenderedGlyph() {
        if (glyph) FT_Done_Glyph(glyph);
    }
};

// Loads and renders code c; the bitmap glyph stays with `out`.
FT_BitmapGlyph renderGlyph(FT_Face face, uint32_t c, RenderedGlyph& out) {
    const FT_UInt index = FT_Get_Char_Index(face, c);
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT)) throw std::runtime_error("FT_Load_Glyph failed");
    if (FT_Get_Glyph(face->glyph, &out.glyph)) throw std::runtime_error("FT_Get_Glyph failed");
    FT_Glyph_To_Bitmap(&out.glyph, FT_RENDER_MODE_NORMAL, nullptr, 1);
    return reinterpret_cast<FT_BitmapGlyph>(out.glyph);
}

} // namespace

const std::vector<GlyphRange>& BelvarGlyphRanges() {
    static const std::vector<GlyphRange> ranges{{0, 127},     {160, 193},   {902, 1106},
                                                {8304, 8349}, {8226, 8227}, {215, 216}};
    return ranges;
}

void SplitLines(const std::u16string& text, std::vector<std::u16string>& lines) {
    lines.clear();
    if (text.find(u'\n') == std::u16string::npos) {
        lines.push_back(text);
        return;
    }
    std::size_t from = 0;
    while (from <= text.size()) {
        std::size_t at = text.find(u'\n', from);
        if (at == std::u16string::npos) at = text.size();
        if (at > from) lines.push_back(text.substr(from, at - from));
        from = at + 1;
    }
}

FreeTypeFont::~FreeTypeFont() {
    releaseFace();
    ReleaseGlyphs();
}

void FreeTypeFont::releaseFace() {
    if (face_) FT_Done_Face(face_);
    if (library_) FT_Done_FreeType(library_);
    face_ = nullptr;
    library_ = nullptr;
}

void FreeTypeFont::ReleaseGlyphs() {
    // The lists and textures belong to the context the font was built in;
    // without a current context there is nothing to delete them from.
    if (contextCurrent()) {
        if (listBase) glDeleteLists(listBase, static_cast<GLsizei>(listCount));
        if (!textures.empty()) glDeleteTextures(static_cast<GLsizei>(textures.size()), textures.data());
    }
    listBase = 0;
    listCount = 0;
    textures.clear();
    glyphCount = 0;
}

void FreeTypeFont::Create(const std::string& path, uint32_t size, const std::vector<GlyphRange>& wanted) {
    ReleaseGlyphs();
    releaseFace();
    charSize = 0;
    metrics.clear();
    ranges = wanted;
    glyphCount = 0;
    uint32_t highest = 0;
    for (const GlyphRange& r : ranges) {
        if (r.end > r.first) glyphCount += static_cast<int32_t>(r.end - r.first);
        highest = std::max(highest, r.end);
    }
    if (FT_Init_FreeType(&library_)) {
        library_ = nullptr;
        throw std::runtime_error("FT_Init_FreeType failed");
    }
    if (FT_New_Face(library_, path.c_str(), 0, &face_)) {
        face_ = nullptr;
        releaseFace();
        throw std::runtime_error("FT_New_Face failed (there is probably a problem with your font file)");
    }
    if (contextCurrent()) {
        listCount = highest;
        listBase = glGenLists(static_cast<GLsizei>(highest));
        textures.assign(static_cast<std::size_t>(glyphCount), 0);
        glGenTextures(glyphCount, textures.data());
    }
    BuildGlyphs(size);
}

void FreeTypeFont::BuildGlyphs(uint32_t size) {
    if (!face_) return;
    charSize = size;
    FT_Set_Char_Size(face_, FT_F26Dot6(size) * 64, FT_F26Dot6(size) * 64, 96, 96);
    metrics.clear();
    const bool gl = listBase != 0 && textures.size() == static_cast<std::size_t>(glyphCount);
    std::vector<uint8_t> texels;
    std::size_t texture = 0;
    for (const GlyphRange& r : ranges) {
        for (uint32_t c = r.first; c < r.end; ++c, ++texture) {
            RenderedGlyph held;
            const FT_BitmapGlyph bg = renderGlyph(face_, c, held);
            const FT_Bitmap& bitmap = bg->bitmap;
            const int32_t advance = static_cast<int32_t>(face_->glyph->advance.x >> 6);
            const int32_t rows = static_cast<int32_t>(bitmap.rows), cols = static_cast<int32_t>(bitmap.width);
            if (gl) {
                const uint32_t w = powerOfTwo(bitmap.width), h = powerOfTwo(bitmap.rows);
                texels.assign(std::size_t(w) * h * 2, 0);
                for (int32_t i = 0; i < rows; ++i)
                    for (int32_t j = 0; j < cols; ++j) {
                        const uint8_t v = bitmap.buffer[i * bitmap.pitch + j];
                        texels[2 * (std::size_t(i) * w + j)] = v;
                        texels[2 * (std::size_t(i) * w + j) + 1] = v;
                    }
                glBindTexture(GL_TEXTURE_2D, textures[texture]);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
                glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, GLsizei(w), GLsizei(h), 0, GL_LUMINANCE_ALPHA,
                             GL_UNSIGNED_BYTE, texels.data());
                const double x = double(cols) / w, y = double(rows) / h;
                glNewList(listBase + c, GL_COMPILE);
                glBindTexture(GL_TEXTURE_2D, textures[texture]);
                glPushMatrix();
                glTranslatef(0, float(bg->top - rows), 0);
                glBegin(GL_QUADS);
                glTexCoord2d(0, 0);
                glVertex2f(0, float(rows));
                glTexCoord2d(0, y);
                glVertex2f(0, 0);
                glTexCoord2d(x, y);
                glVertex2f(float(cols), 0);
                glTexCoord2d(x, 0);
                glVertex2f(float(cols), float(rows));
                glEnd();
                glPopMatrix();
                glTranslatef(float(advance), 0, 0);
                glEndList();
            }
            metrics[c] = {advance, rows};
        }
    }
    // A raised or lowered glyph reaches up to a capital's height.
    if (const auto a = metrics.find(u'A'); a != metrics.end())
        for (auto& [c, m] : metrics)
            if (c >= kSuperFirst && c <= kSuperLast) m.height = m.height / 2 + a->second.height;
}

TextExtent FreeTypeFont::Measure(const std::u16string& text) const {
    if (!face_) return {};
    std::vector<std::u16string> lines;
    SplitLines(text, lines);
    std::vector<int32_t> heights;
    int32_t width = 0;
    for (const std::u16string& line : lines) {
        int32_t w = 0, h = 0;
        for (char16_t c : line) {
            GlyphMetric m;
            if (const auto at = metrics.find(c); at != metrics.end()) {
                m = at->second;
            } else {
                RenderedGlyph held;
                const FT_BitmapGlyph bg = renderGlyph(face_, c, held);
                m = {static_cast<int32_t>(face_->glyph->advance.x >> 6),
                     static_cast<int32_t>(bg->bitmap.rows)};
            }
            w += m.advance;
            h = std::max(h, m.height);
        }
        width = std::max(width, w);
        heights.push_back(h);
    }
    int32_t height = 0;
    const float spacing = LineSpacing();
    for (std::size_t i = 0; i < heights.size(); ++i) {
        height += heights[i];
        if (heights.size() < 2 || i == 0) continue;
        if (i + 1 < heights.size())
            height += static_cast<int32_t>(spacing - float(heights[i]));
        else
            height += static_cast<int32_t>((spacing - float(heights[i])) * 0.5f);
    }
    return {width, height};
}

void PushScreenCoordinateMatrix() {
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(viewport[0], viewport[2], viewport[1], viewport[3], -1, 1);
}

void FreeTypeFont::Print(double x, double y, uint32_t colour, const std::u16string& text) const {
    if (text.empty() || charSize == 0 || listBase == 0) return;
    PushScreenCoordinateMatrix();
    const float h = static_cast<float>(static_cast<int32_t>(LineSpacing()));
    std::vector<std::u16string> lines;
    SplitLines(text, lines);
    glPushAttrib(GL_LIST_BIT | GL_CURRENT_BIT | GL_ENABLE_BIT | GL_TRANSFORM_BIT);
    glMatrixMode(GL_MODELVIEW);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glListBase(listBase);
    GLfloat m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    glColor3ub(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
    const std::size_t n = lines.size();
    for (std::size_t i = 0; i < n; ++i) {
        glPushMatrix();
        glLoadIdentity();
        glTranslatef(float(x), std::ceil(float(n - 1 - i) * h + float(y)), 0);
        glMultMatrixf(m);
        // Codes beyond the font's block would call another font's lists.
        std::u16string line = lines[i];
        std::erase_if(line, [this](char16_t c) { return c >= listCount; });
        glCallLists(static_cast<GLsizei>(line.size()), GL_UNSIGNED_SHORT, line.data());
        glPopMatrix();
    }
    glPopAttrib();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
}

void DrawBitmapText(uint32_t listBase, double x, double y, const std::u16string& text, uint32_t colour) {
    if (text.empty() || listBase == 0) return;
    glColor3ub(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
    glRasterPos2d(x, y);
    glPushAttrib(GL_LIST_BIT);
    glListBase(listBase);
    glCallLists(static_cast<GLsizei>(text.size()), GL_UNSIGNED_SHORT, text.data());
    glPopAttrib();
}
