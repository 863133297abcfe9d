// The control's two fonts and their glyph display lists. A font is a face
// found by fontconfig for the font name (Windows names map to DejaVu), of
// normal or bold weight, with Cyrillic coverage asked for so that a face
// without it falls back to one that has it; its glyphs are FreeType bitmaps
// compiled into one list per code point: 1,152 lists for the code points
// 0..1,151, then the 50 glyphs of kExtraCodePoints at 1,152..1,201. Code
// points outside both are not drawn.
#include "cindral.h"

#include "varnik/os/text.h"
#include "varnik/ui/gdi.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include <GL/gl.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>

namespace cindral {

const char16_t kExtraCodePoints[50] = {
    0x2070, 0x2071, 0x2072, 0x2073, 0x2074, 0x2075, 0x2076, 0x2077, 0x2078, 0x2079, 0x207A, 0x207B, 0x207C,
    0x207D, 0x207E, 0x207F, 0x2080, 0x2081, 0x2082, 0x2083, 0x2084, 0x2085, 0x2086, 0x2087, 0x2088, 0x2089,
    0x208A, 0x208B, 0x208C, 0x208D, 0x208E, 0x208F, 0x2090, 0x2091, 0x2092, 0x2093, 0x2094, 0x2095, 0x2096,
    0x2097, 0x2098, 0x2099, 0x209A, 0x209B, 0x209C, 0x209D, 0x209E, 0x209F, 0x2219, 0x2022};

} // namespace cindral

namespace {

// The list offset of a code point, or -1 when no list draws it.
int listOffset(char16_t c) {
    if (c < cindral::kDirectCodePoints) return c;
    const auto* end = std::end(cindral::kExtraCodePoints);
    const auto* at = std::find(std::begin(cindral::kExtraCodePoints), end, c);
    return at == end ? -1 : cindral::kDirectCodePoints + int(at - std::begin(cindral::kExtraCodePoints));
}

char16_t codePointOf(int offset) {
    return offset < cindral::kDirectCodePoints
               ? char16_t(offset)
               : cindral::kExtraCodePoints[offset - cindral::kDirectCodePoints];
}

std::string matchFontFile(const std::string& family, bool bold) {
    std::string file;
    FcPattern* p = FcPatternCreate();
    FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(p, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddString(p, FC_LANG, reinterpret_cast<const FcChar8*>("ru"));
    FcConfigSubstitute(nullptr, p, FcMatchPattern);
    FcDefaultSubstitute(p);
    FcResult result;
    if (FcPattern* m = FcFontMatch(nullptr, p, &result)) {
        FcChar8* f = nullptr;
        if (FcPatternGetString(m, FC_FILE, 0, &f) == FcResultMatch && f)
            file = reinterpret_cast<const char*>(f);
        FcPatternDestroy(m);
    }
    FcPatternDestroy(p);
    return file;
}

// Fonts are made again at every font change and with every control: the
// match of a family is kept for the process.
std::string fontFile(const std::string& family, bool bold) {
    static std::mutex lock;
    static std::map<std::pair<std::string, bool>, std::string> files;
    std::lock_guard<std::mutex> hold(lock);
    auto [at, fresh] = files.try_emplace({family, bold});
    if (fresh) at->second = matchFontFile(family, bold);
    return at->second;
}

// Compiles the glyph lists of one font from `base` on (or only measures
// them when base is 0); the advances and the cell height come back.
bool compileFont(const cindral::FontSpec& spec, uint32_t base, std::vector<float>& advances,
                 int& cellHeight) {
    advances.assign(cindral::kFontLists, 0.0f);
    const std::string file = fontFile(spec.face, spec.bold);
    FT_Library lib = nullptr;
    if (file.empty() || FT_Init_FreeType(&lib)) return false;
    FT_Face face = nullptr;
    if (FT_New_Face(lib, file.c_str(), 0, &face)) {
        FT_Done_FreeType(lib);
        return false;
    }
    const double units = face->units_per_EM;
    double emX = spec.height;
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2)); os2 && os2->xAvgCharWidth > 0)
        emX = spec.width / (os2->xAvgCharWidth / units);
    FT_Set_Pixel_Sizes(face, FT_UInt(std::max(emX + 0.5, 1.0)), FT_UInt(std::max(spec.height, 1)));
    cellHeight = int(std::lround((face->ascender - face->descender) / units * spec.height));
    std::vector<unsigned char> bits;
    if (base) glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (int i = 0; i < cindral::kFontLists; ++i) {
        if (base) glNewList(base + GLuint(i), GL_COMPILE);
        const FT_UInt glyph = FT_Get_Char_Index(face, codePointOf(i));
        // Measuring needs the hinted advance only, not the bitmap.
        const FT_Int32 load =
            base ? FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME : FT_LOAD_TARGET_MONO;
        if (glyph && !FT_Load_Glyph(face, glyph, load)) {
            const FT_Bitmap& b = face->glyph->bitmap;
            advances[std::size_t(i)] = float(face->glyph->advance.x / 64.0);
            if (base) {
                const int rows = int(b.rows), bytes = (int(b.width) + 7) / 8;
                bits.assign(std::size_t(rows) * std::size_t(bytes), 0);
                for (int r = 0; r < rows; ++r) // glBitmap rows run from the bottom
                    std::copy_n(b.buffer + std::ptrdiff_t(r) * b.pitch, bytes,
                                bits.data() + std::size_t(rows - 1 - r) * std::size_t(bytes));
                glBitmap(GLsizei(b.width), rows, GLfloat(-face->glyph->bitmap_left),
                         GLfloat(rows - face->glyph->bitmap_top), advances[std::size_t(i)], 0,
                         bits.empty() ? nullptr : bits.data());
            }
        }
        if (base) glEndList();
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return true;
}

} // namespace

namespace {

// What measuring a font gives, kept for the process per face, size and weight.
bool measureFont(const cindral::FontSpec& spec, std::vector<float>& advances, int& cellHeight) {
    struct Measure {
        bool ok = false;
        std::vector<float> advances;
        int cellHeight = 0;
    };
    static std::mutex lock;
    static std::map<std::tuple<std::string, int, int, bool>, Measure> measured;
    std::lock_guard<std::mutex> hold(lock);
    auto [at, fresh] = measured.try_emplace({spec.face, spec.height, spec.width, spec.bold});
    if (fresh) at->second.ok = compileFont(spec, 0, at->second.advances, at->second.cellHeight);
    advances = at->second.advances;
    cellHeight = at->second.cellHeight;
    return at->second.ok;
}

} // namespace

void CCindralCtrl::CreateFonts() {
    const int size = std::clamp(m_Model.m_FontSize, 6, 26);
    const std::string face = varnik::ui::mapFaceName(m_Model.m_FontName);
    m_NormalFont = {face, size, int(size / 2.3), false};
    m_BoldFont = {face, size + 1, size / 2, true};
    // Measured now, so that the layout knows the text before the lists exist.
    int cell = 0;
    if (measureFont(m_NormalFont, m_NormalAdvances, cell)) m_TextHeight = cell;
    m_FontsChanged = true;
}

bool CCindralCtrl::BuildFontLists() {
    if (!m_NormalListBase) {
        m_NormalListBase = glGenLists(2 * cindral::kFontLists);
        if (!m_NormalListBase) return false;
        m_BoldListBase = m_NormalListBase + cindral::kFontLists;
    }
    int cell = 0, boldCell = 0;
    const bool normal = compileFont(m_NormalFont, m_NormalListBase, m_NormalAdvances, cell);
    const bool bold = compileFont(m_BoldFont, m_BoldListBase, m_BoldAdvances, boldCell);
    if (normal) m_TextHeight = cell;
    m_FontsChanged = false;
    return normal && bold;
}

void CCindralCtrl::ReleaseFontLists() {
    if (m_NormalListBase) glDeleteLists(m_NormalListBase, 2 * cindral::kFontLists);
    m_NormalListBase = m_BoldListBase = 0;
}

std::vector<uint32_t> CCindralCtrl::FontListsOf(const std::u16string& text, bool bold) const {
    std::vector<uint32_t> lists;
    const uint32_t base = bold ? m_BoldListBase : m_NormalListBase;
    for (char16_t c : text)
        if (const int o = listOffset(c); o >= 0) lists.push_back(base + uint32_t(o));
    return lists;
}
