// FreeType faces rendered into OpenGL textures and display lists, and the
// bitmap-list text of the window.
#include "belvar_text.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include <GL/gl.h>
#include <GL/glx.h>

#include "belvar_glhelpers.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

using namespace belvargl;

namespace {

// Both ends belong to the range here, unlike in GlyphRange, where the end is excluded.
constexpr uint32_t kSuperFirst = 8304, kSuperLast = 8351;

// The smallest power of two that is not below n: 512 stays 512, 513 gives 1024, and 0 gives 1. n
// must not exceed 2^31, the highest power that p can hold.
uint32_t powerOfTwo(uint32_t n) {
    uint32_t p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

bool contextCurrent() {
    return glXGetCurrentContext() != nullptr;
}

// Owns one FreeType glyph and frees it at the end of the scope, also when renderGlyph throws after
// the glyph was taken.
struct RenderedGlyph {
    FT_Glyph glyph = nullptr;
    ~RenderedGlyph() {
        if (glyph) FT_Done_Glyph(glyph);
    }
};

// Loads and renders code c; the bitmap glyph stays with `out`.
FT_BitmapGlyph renderGlyph(FT_Face face, uint32_t c, RenderedGlyph& out) {
    // A code the face does not map gives index 0, the face's missing-glyph shape, so it is
    // rendered like another glyph and is no error.
    const FT_UInt index = FT_Get_Char_Index(face, c);
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT)) throw std::runtime_error("FT_Load_Glyph failed");
    if (FT_Get_Glyph(face->glyph, &out.glyph)) throw std::runtime_error("FT_Get_Glyph failed");
    // The final 1 lets FreeType destroy the source glyph when it puts the bitmap in its place, so
    // the holder still has just one glyph to free.
    FT_Glyph_To_Bitmap(&out.glyph, FT_RENDER_MODE_NORMAL, nullptr, 1);
    return reinterpret_cast<FT_BitmapGlyph>(out.glyph);
}

} // namespace

const std::vector<GlyphRange>& BelvarGlyphRanges() {
    // Ends are excluded, so the ranges count 127 + 33 + 204 + 45 + 1 + 1 = 411 codes. The highest
    // end, 8349, also sets how many display lists Create reserves.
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
    // The loop also runs with from equal to the size, where it finds an empty piece and stops.
    // "a\n\nb" gives "a" and "b"; a text of line feeds alone gives no lines at all.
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
    // The face goes before its library, because ending the library also destroys the faces still
    // open in it. The null pointers make a second call harmless.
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
    // The fields are reset with or without a context, so Print draws nothing until the next
    // Create. The face and the metrics stay, and Measure goes on working.
    listBase = 0;
    listCount = 0;
    textures.clear();
    atlas_.clear();
    glyphCount = 0;
}

// Drops the old font, opens the new face, reserves the OpenGL names if a context is current, and
// leaves the rest to BuildGlyphs. If it throws while opening the library or face, charSize is 0
// and no face is held.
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
        // As ends are excluded, the highest end is also the count needed to index lists and atlas
        // entries directly by code.
        highest = std::max(highest, r.end);
    }
    if (FT_Init_FreeType(&library_)) {
        // Cleared so that a later releaseFace does not end a library that was never started.
        library_ = nullptr;
        throw std::runtime_error("FT_Init_FreeType failed");
    }
    if (FT_New_Face(library_, path.c_str(), 0, &face_)) {
        face_ = nullptr;
        releaseFace();
        throw std::runtime_error("FT_New_Face failed (there is probably a problem with your font file)");
    }
    // Without a context listBase stays 0 and textures stays empty; BuildGlyphs takes that as the
    // sign to fill the metrics alone.
    if (contextCurrent()) {
        listCount = highest;
        listBase = glGenLists(static_cast<GLsizei>(highest));
        textures.assign(1, 0);
        glGenTextures(1, textures.data());
    }
    BuildGlyphs(size);
}

// Works in passes: render and measure the glyphs, place them on shelves, copy them into one texel
// buffer, upload it, then record the atlas entries and compile the lists. Without OpenGL objects
// it ends after the metrics.
void FreeTypeFont::BuildGlyphs(uint32_t size) {
    if (!face_) return;
    charSize = size;
    // FreeType takes sizes in 64ths of a point, hence the factor 64. At 96 dots per inch, size 12
    // becomes 12 * 96 / 72 = 16 pixels.
    FT_Set_Char_Size(face_, FT_F26Dot6(size) * 64, FT_F26Dot6(size) * 64, 96, 96);
    metrics.clear();
    atlas_.clear();
    const bool gl = listBase != 0 && textures.size() == 1;
    // Every glyph's coverage first, then all of them packed into one texture:
    // a text is then one draw of one texture, however many glyphs it has.
    struct Pending {
        uint32_t code;
        int32_t cols, rows, top, advance;
        std::vector<uint8_t> coverage;
    };
    std::vector<Pending> pending;
    for (const GlyphRange& r : ranges) {
        for (uint32_t c = r.first; c < r.end; ++c) {
            RenderedGlyph held;
            const FT_BitmapGlyph bg = renderGlyph(face_, c, held);
            const FT_Bitmap& bitmap = bg->bitmap;
            // The advance comes in 64ths of a pixel, so the shift gives whole pixels: 640 becomes
            // 10. It is read from the face's slot, which still holds the glyph just loaded.
            const int32_t advance = static_cast<int32_t>(face_->glyph->advance.x >> 6);
            const int32_t rows = static_cast<int32_t>(bitmap.rows), cols = static_cast<int32_t>(bitmap.width);
            metrics[c] = {advance, rows};
            if (!gl) continue;
            Pending g{c, cols, rows, bg->top, advance, std::vector<uint8_t>(std::size_t(cols) * rows)};
            // Rows are copied one by one because the bitmap's pitch, the step between its rows,
            // can be larger than the width; the stored coverage has no padding.
            for (int32_t i = 0; i < rows; ++i)
                std::copy_n(bitmap.buffer + std::ptrdiff_t(i) * bitmap.pitch, cols,
                            g.coverage.data() + std::size_t(i) * cols);
            pending.push_back(std::move(g));
        }
    }
    // A raised or lowered glyph reaches up to a capital's height.
    if (const auto a = metrics.find(u'A'); a != metrics.end())
        for (auto& [c, m] : metrics)
            if (c >= kSuperFirst && c <= kSuperLast) m.height = m.height / 2 + a->second.height;
    if (!gl) return;

    // Shelves left to right, one texel of clear border around each glyph so
    // the linear filter never reaches a neighbour.
    int32_t widest = 1;
    for (const Pending& g : pending)
        widest = std::max(widest, g.cols + 2);
    // At least 512 and never narrower than the widest glyph with its border, so a glyph that
    // starts a new shelf is sure to fit.
    const int32_t atlasWidth = int32_t(powerOfTwo(uint32_t(std::max(widest, 512))));
    struct Placed {
        int32_t x, y;
    };
    std::vector<Placed> placed(pending.size());
    int32_t x = 0, y = 0, shelf = 0;
    for (std::size_t k = 0; k < pending.size(); ++k) {
        const Pending& g = pending[k];
        // A glyph that would pass the right edge opens a new shelf below the tallest cell of the
        // current one. At width 512 with x at 500, a glyph 12 wide needs 514 and moves down.
        if (x + g.cols + 2 > atlasWidth) {
            x = 0;
            y += shelf;
            shelf = 0;
        }
        // The glyph sits one texel inside its cell, which is two texels wider and higher than the
        // glyph itself.
        placed[k] = {x + 1, y + 1};
        x += g.cols + 2;
        shelf = std::max(shelf, g.rows + 2);
    }
    // The 1 keeps the height valid when there are no glyphs to place.
    const int32_t atlasHeight = int32_t(powerOfTwo(uint32_t(std::max(y + shelf, 1))));
    // Two bytes a texel, luminance and alpha. The zero fill is what makes the borders and the
    // unused space transparent.
    std::vector<uint8_t> texels(std::size_t(atlasWidth) * atlasHeight * 2, 0);
    for (std::size_t k = 0; k < pending.size(); ++k) {
        const Pending& g = pending[k];
        for (int32_t i = 0; i < g.rows; ++i)
            for (int32_t j = 0; j < g.cols; ++j) {
                const uint8_t v = g.coverage[std::size_t(i) * g.cols + j];
                uint8_t* t =
                    texels.data() + 2 * (std::size_t(placed[k].y + i) * atlasWidth + placed[k].x + j);
                t[0] = v;
                t[1] = v;
            }
    }
    glBindTexture(GL_TEXTURE_2D, textures[0]);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, atlasWidth, atlasHeight, 0, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE,
                 texels.data());

    // One entry per code below the highest end, so g.code is a valid index; codes in the gaps
    // between ranges keep present false and are skipped when printing.
    atlas_.assign(listCount, AtlasGlyph{});
    for (std::size_t k = 0; k < pending.size(); ++k) {
        const Pending& g = pending[k];
        AtlasGlyph& a = atlas_[g.code];
        a.present = true;
        a.cols = float(g.cols);
        a.rows = float(g.rows);
        // The lower edge of the bitmap relative to the baseline. With top 10 and 13 rows it is -3,
        // a glyph reaching three pixels below the line.
        a.bottom = float(g.top - g.rows);
        a.advance = float(g.advance);
        a.u0 = float(placed[k].x) / float(atlasWidth);
        a.u1 = float(placed[k].x + g.cols) / float(atlasWidth);
        // v0 belongs to the glyph's first bitmap row, its top, because rows are stored from the
        // top down. The quads therefore pair v0 with the upper corners.
        a.v0 = float(placed[k].y) / float(atlasHeight);
        a.v1 = float(placed[k].y + g.rows) / float(atlasHeight);
        // The code's own list draws the same quad, for callers that print
        // through the lists.
        glNewList(listBase + g.code, GL_COMPILE);
        glBindTexture(GL_TEXTURE_2D, textures[0]);
        glPushMatrix();
        glTranslatef(0, a.bottom, 0);
        glBegin(GL_QUADS);
        glTexCoord2f(a.u0, a.v0);
        glVertex2f(0, a.rows);
        glTexCoord2f(a.u0, a.v1);
        glVertex2f(0, 0);
        glTexCoord2f(a.u1, a.v1);
        glVertex2f(a.cols, 0);
        glTexCoord2f(a.u1, a.v0);
        glVertex2f(a.cols, a.rows);
        glEnd();
        glPopMatrix();
        // The move comes after glPopMatrix so that it outlasts the list: the next list called
        // starts where this glyph's advance ends.
        glTranslatef(a.advance, 0, 0);
        glEndList();
    }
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
                // A code outside the font's ranges is rendered just to be measured and is not
                // remembered. It can throw as renderGlyph does, and it adds width here although
                // Print draws nothing for it.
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

// Returns with GL_PROJECTION as the matrix mode and one matrix pushed there. The caller has to pop
// it and choose its matrix mode again, as placeQuads and drawQuads do.
void PushScreenCoordinateMatrix() {
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(viewport[0], viewport[2], viewport[1], viewport[3], -1, 1);
}

namespace {
// The batch that collects for this thread, or null when Print is to draw at once.
thread_local TextBatch* tls_batch = nullptr;
} // namespace

TextBatch::TextBatch() {
    // With a batch already active this one stays without ownership: its destructor does nothing,
    // and the quads remain with the outer batch.
    if (tls_batch) return;
    tls_batch = this;
    owner_ = true;
}

TextBatch::~TextBatch() {
    if (!owner_) return;
    // Drawing happens here, so the font last printed with must still exist and its context must be
    // current when the batch ends.
    flush();
    tls_batch = nullptr;
}

void TextBatch::flush() {
    if (font_ && !vertices_.empty()) font_->drawQuads(vertices_, coords_, colours_);
    vertices_.clear();
    coords_.clear();
    colours_.clear();
    // Forgetting the font makes the next Print choose it anew; the cleared vectors are ready for
    // its quads.
    font_ = nullptr;
}

// Applies the model-view matrix here rather than in OpenGL, so labels printed under different
// matrices can share one draw. Vertices and texture coordinates grow in step, two floats each per
// corner.
void FreeTypeFont::placeQuads(double x, double y, const std::u16string& text, std::vector<float>& vertices,
                              std::vector<float>& coords) const {
    PushScreenCoordinateMatrix();
    glMatrixMode(GL_MODELVIEW);
    // The spacing is cut to whole pixels before it is multiplied by the line number.
    const float h = static_cast<float>(static_cast<int32_t>(LineSpacing()));
    thread_local std::vector<std::u16string> lines;
    lines.clear();
    SplitLines(text, lines);
    GLfloat m[16];
    // The matrix is taken at the time of the print, so what the caller does to it before a batch
    // is flushed no longer matters. It is stored by columns: m[12] and m[13] are the translation.
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    // Line i's origin is (x, ceil((n - 1 - i) * h + y)) after the caller's
    // model-view matrix turned the line about it.
    const std::size_t n = lines.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Lines count from the bottom: with three lines, h = 20 and y = 5, the first lies at 45
        // and the last at 5.
        const float ox = float(x), oy = std::ceil(float(n - 1 - i) * h + float(y));
        float pen = 0;
        for (char16_t c : lines[i]) {
            // Codes beyond the font's block, or without a glyph, draw nothing.
            if (c >= atlas_.size() || !atlas_[c].present) continue;
            const AtlasGlyph& a = atlas_[c];
            const float corners[4][4] = {{pen, a.bottom + a.rows, a.u0, a.v0},
                                         {pen, a.bottom, a.u0, a.v1},
                                         {pen + a.cols, a.bottom, a.u1, a.v1},
                                         {pen + a.cols, a.bottom + a.rows, a.u1, a.v0}};
            for (const auto& p : corners) {
                vertices.push_back(m[0] * p[0] + m[4] * p[1] + m[12] + ox);
                vertices.push_back(m[1] * p[0] + m[5] * p[1] + m[13] + oy);
                coords.push_back(p[2]);
                coords.push_back(p[3]);
            }
            pen += a.advance;
        }
    }
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
}

void FreeTypeFont::drawQuads(const std::vector<float>& vertices, const std::vector<float>& coords,
                             const std::vector<uint8_t>& colours, uint32_t colour) const {
    if (vertices.empty() || textures.empty()) return;
    PushScreenCoordinateMatrix();
    // The saved groups cover the current colour, the enables and the texture binding changed
    // below, so the frame's drawing gets them back at glPopAttrib.
    glPushAttrib(GL_CURRENT_BIT | GL_ENABLE_BIT | GL_TRANSFORM_BIT | GL_TEXTURE_BIT);
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    glMatrixMode(GL_MODELVIEW);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if (colours.empty()) glColour(colour);
    glPushMatrix();
    // The vertices already contain the caller's model-view matrix; leaving it in place would apply
    // it twice.
    glLoadIdentity();
    glBindTexture(GL_TEXTURE_2D, textures[0]);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    if (colours.empty()) {
        glDisableClientState(GL_COLOR_ARRAY);
    } else {
        glEnableClientState(GL_COLOR_ARRAY);
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, colours.data());
    }
    // A normal array left enabled by other drawing would otherwise be read by glDrawArrays as
    // well.
    glDisableClientState(GL_NORMAL_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, vertices.data());
    glTexCoordPointer(2, GL_FLOAT, 0, coords.data());
    // Two floats make a vertex and four vertices a glyph: 3 glyphs are 24 floats and 12 vertices.
    glDrawArrays(GL_QUADS, 0, GLsizei(vertices.size() / 2));
    glPopMatrix();
    glPopClientAttrib();
    glPopAttrib();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
}

// Adds the quads to the thread's active batch if there is one, else places and draws them at once.
// A font built without a context prints nothing.
void FreeTypeFont::Print(double x, double y, uint32_t colour, const std::u16string& text) const {
    if (text.empty() || charSize == 0 || listBase == 0 || textures.empty()) return;
    if (TextBatch* batch = tls_batch) {
        // One draw uses one texture, so quads of another font are drawn before this font's are
        // collected.
        if (batch->font_ != this) {
            batch->flush();
            batch->font_ = this;
        }
        const std::size_t before = batch->vertices_.size() / 2;
        placeQuads(x, y, text, batch->vertices_, batch->coords_);
        // The colour keeps red in its lowest byte, then green, then blue: 0x0000FF is pure red.
        // Alpha is set to opaque.
        const uint8_t rgba[4] = {uint8_t(colour & 0xFF), uint8_t((colour >> 8) & 0xFF),
                                 uint8_t((colour >> 16) & 0xFF), 255};
        // Just the vertices added by this text get its colour, which keeps the colours parallel to
        // the vertices; skipped codes add neither.
        for (std::size_t v = before; v < batch->vertices_.size() / 2; ++v)
            batch->colours_.insert(batch->colours_.end(), rgba, rgba + 4);
        return;
    }
    thread_local std::vector<GLfloat> vertices, coords;
    vertices.clear();
    coords.clear();
    placeQuads(x, y, text, vertices, coords);
    drawQuads(vertices, coords, {}, colour);
}

void DrawBitmapText(uint32_t listBase, double x, double y, const std::u16string& text, uint32_t colour) {
    if (text.empty() || listBase == 0) return;
    // The colour must be set before glRasterPos2d, which takes the current colour along with the
    // position; a later change would not reach the bitmaps.
    glColour(colour);
    glRasterPos2d(x, y);
    // Saves the caller's list base, which glListBase replaces; a code c then calls list listBase +
    // c.
    glPushAttrib(GL_LIST_BIT);
    glListBase(listBase);
    glCallLists(static_cast<GLsizei>(text.size()), GL_UNSIGNED_SHORT, text.data());
    glPopAttrib();
}
