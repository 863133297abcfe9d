// The graph control's text in its OpenGL picture. FreeTypeFont renders the
// glyphs of a few code ranges of one face at one size into one
// luminance-alpha texture, one display list per code, and measures and
// prints texts of several lines with them (a text is one draw of that
// texture, whatever its length); DrawBitmapText draws with the window's bitmap
// glyph lists. A font keeps its glyph metrics apart from its OpenGL objects:
// those are made only while a context is current, so measuring works
// without a display; printing needs the context the font was built in.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct FT_LibraryRec_;
struct FT_FaceRec_;

// Codes first <= c < end.
struct GlyphRange {
    uint32_t first = 0, end = 0;
};

// The ranges the control's faces cover: ASCII without DEL, the Latin-1 signs
// up to À, Greek and Cyrillic, superscripts and subscripts, the bullet and
// the multiplication sign (411 glyphs).
const std::vector<GlyphRange>& BelvarGlyphRanges();

struct TextExtent {
    int32_t width = 0, height = 0;
    bool operator==(const TextExtent&) const = default;
};

// A text without a line feed is one line, even an empty one; otherwise the
// pieces between line feeds, the empty ones dropped.
void SplitLines(const std::u16string& text, std::vector<std::u16string>& lines);

class FreeTypeFont {
public:
    FreeTypeFont() = default;
    ~FreeTypeFont();
    FreeTypeFont(const FreeTypeFont&) = delete;
    FreeTypeFont& operator=(const FreeTypeFont&) = delete;

    // Throws std::runtime_error "FT_Init_FreeType failed" or "FT_New_Face
    // failed (there is probably a problem with your font file)", and what
    // BuildGlyphs throws.
    void Create(const std::string& path, uint32_t size, const std::vector<GlyphRange>& ranges);
    // Throws "FT_Load_Glyph failed" or "FT_Get_Glyph failed".
    void BuildGlyphs(uint32_t size);
    void ReleaseGlyphs();
    // Width of the widest line; height the sum of the line heights with the
    // line spacing's share between them. {0, 0} without a face.
    TextExtent Measure(const std::u16string& text) const;
    // (x, y): the baseline origin of the last line, pixels from the left and
    // the bottom of the viewport; the caller's model-view matrix turns every
    // line about its own origin.
    void Print(double x, double y, uint32_t colour, const std::u16string& text) const;
    float LineSpacing() const { return static_cast<float>(charSize) / 0.63f; }
    bool HasGlLists() const { return listBase != 0; }

    struct GlyphMetric {
        int32_t advance = 0, height = 0;
    };
    uint32_t charSize = 0;          // 0: not created
    std::vector<uint32_t> textures; // the one texture of every glyph
    uint32_t listBase = 0;
    uint32_t listCount = 0;
    int32_t glyphCount = 0;
    std::vector<GlyphRange> ranges;
    std::map<uint32_t, GlyphMetric> metrics;

private:
    friend class TextBatch;
    // Appends the quads of text at (x, y) as Print places them.
    void placeQuads(double x, double y, const std::u16string& text, std::vector<float>& vertices,
                    std::vector<float>& coords) const;
    // Draws quads of this font's texture in the viewport's coordinates, in
    // the colours given per vertex (RGBA), or else all in `colour`.
    void drawQuads(const std::vector<float>& vertices, const std::vector<float>& coords,
                   const std::vector<uint8_t>& colours, uint32_t colour = 0) const;
    // Where a code's glyph lies in the font's one texture, and its quad.
    struct AtlasGlyph {
        bool present = false;
        float cols = 0, rows = 0, bottom = 0, advance = 0;
        float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
    };
    std::vector<AtlasGlyph> atlas_;
    void releaseFace();
    FT_LibraryRec_* library_ = nullptr;
    FT_FaceRec_* face_ = nullptr;
};

// While one lives on a thread, the Print calls of that thread only collect
// their quads, and they are drawn as one when it ends (or when a print of
// another font comes): a pass that prints several labels with nothing drawn
// over them in between then turns the text's state on and off once, not
// once a label. The quads are placed as Print places them, each in its own
// colour. Batches do not nest: an inner one collects into the outer.
class TextBatch {
public:
    TextBatch();
    ~TextBatch();
    TextBatch(const TextBatch&) = delete;
    TextBatch& operator=(const TextBatch&) = delete;

private:
    friend class FreeTypeFont;
    void flush();
    bool owner_ = false;
    const FreeTypeFont* font_ = nullptr;
    std::vector<float> vertices_, coords_;
    std::vector<uint8_t> colours_;
};

// Pushes the projection and replaces it with a 2-D one of the viewport, y
// upwards from its bottom.
void PushScreenCoordinateMatrix();

// Draws UTF-16 codes with the bitmap glyph lists from listBase at the raster
// position (x, y) of the frame's projection (the baseline origin), in the
// COLORREF colour. Nothing for an empty text.
void DrawBitmapText(uint32_t listBase, double x, double y, const std::u16string& text, uint32_t colour);
