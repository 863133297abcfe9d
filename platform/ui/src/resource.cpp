/*
 * Finds a module's resources by number and turns their templates into wx cursors, bitmaps and
 * icons, and dialog units into pixels. A lookup that finds nothing gives null or an empty string,
 * and the image builders fill in for missing data instead of failing. Dialog sizes rest on the
 * measured letters of the dialog's own font.
 */
#include "varnik/ui/resource.h"
#include "varnik/ui/dialog.h"
#include "varnik/ui/gdi.h"

#include "varnik/os/text.h"

#include <wx/bitmap.h>
#include <wx/cursor.h>
#include <wx/dcmemory.h>
#include <wx/graphics.h>
#include <wx/image.h>

namespace {
template <class T> const T* findId(const std::vector<T>& v, int id) {
    // The first match wins. The pointer leads into the vector, so adding to that list may leave it
    // dangling.
    for (const auto& x : v)
        if (x.id == id) return &x;
    return nullptr;
}
} // namespace

std::u16string ResourceTable::string(int id) const {
    auto it = strings.find(id);
    return it == strings.end() ? std::u16string() : it->second;
}
const DialogTemplate* ResourceTable::dialog(int id) const {
    return findId(dialogs, id);
}
const MenuTemplate* ResourceTable::menu(int id) const {
    return findId(menus, id);
}
const CursorTemplate* ResourceTable::cursor(int id) const {
    return findId(cursors, id);
}
const BitmapTemplate* ResourceTable::bitmap(int id) const {
    return findId(bitmaps, id);
}
const IconTemplate* ResourceTable::icon(int id) const {
    return findId(icons, id);
}

namespace varnik::ui {

wxCursor makeCursor(const CursorTemplate& t) {
    const int h = static_cast<int>(t.rows.size());
    // The first row sets the width: longer rows are cut and shorter ones padded with transparent
    // pixels.
    const int w = h ? static_cast<int>(t.rows[0].size()) : 0;
    if (!w || !h) return wxCursor(wxCURSOR_ARROW);
    wxImage img(w, h);
    img.InitAlpha();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            char c = x < static_cast<int>(t.rows[y].size()) ? t.rows[y][x] : ' ';
            // '#' is black, a space is transparent, and any other character is opaque white.
            unsigned char v = c == '#' ? 0 : 255;
            img.SetRGB(x, y, v, v, v);
            img.SetAlpha(x, y, c == ' ' ? 0 : 255);
        }
    // The hot spot travels as an image option, so it must be set before the cursor is made from
    // the image.
    img.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_X, t.hotX);
    img.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_Y, t.hotY);
    return wxCursor(img);
}

wxBitmap makeBitmap(const BitmapTemplate& t) {
    wxImage img(t.width, t.height);
    for (int y = 0; y < t.height; ++y)
        for (int x = 0; x < t.width; ++x) {
            // Pixels run row by row from the top: at width 16, x = 3, y = 2 is entry 35. Entries
            // past the end of the list come out black.
            std::size_t i = static_cast<std::size_t>(y) * t.width + x;
            COLORREF c = i < t.pixels.size() ? t.pixels[i] : 0;
            img.SetRGB(x, y, GetRValue(c), GetGValue(c), GetBValue(c));
        }
    return wxBitmap(img);
}

wxBitmap makeIcon(const IconTemplate& t) {
    if (!t.xpm) return wxBitmap();
    wxImage img(t.xpm);
    return img.IsOk() ? wxBitmap(img) : wxBitmap();
}

CSize dialogBaseUnits(std::u16string_view face, int pointSize) {
    wxBitmap bmp(8, 8);
    wxMemoryDC mdc(bmp);
    CDC dc(mdc);
    LOGFONT lf;
    // Points to pixels at 96 to the inch, rounded: 8 points give -(768 + 36) / 72 = -11. The minus
    // sign asks for character height rather than cell height.
    lf.lfHeight = -(pointSize * 96 + 36) / 72;
    lf.lfWeight = FW_NORMAL;
    setFaceName(lf, face);
    CFont f;
    f.CreateFontIndirect(&lf);
    dc.SelectObject(&f);
    CSize ext = dc.GetTextExtent(u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // The average width of the 52 letters, rounded: an extent of 338 gives 13, then 14 / 2 = 7.
    return CSize((ext.cx / 26 + 1) / 2, ext.cy);
}

CRect dialogToPixels(const DialogTemplate& t, int x, int y, int cx, int cy) {
    CSize base = dialogBaseUnits(t.face, t.pointSize);
    auto px = [&](int v) { return v * base.cx / 4; };
    auto py = [&](int v) { return v * base.cy / 8; };
    // Position and size are converted apart, so equal sizes stay equal wherever they stand. With a
    // base width of 6, x = 1 and cx = 1 end at 1 + 1 = 2, while converting their sum would give 3.
    return CRect(px(x), py(y), px(x) + px(cx), py(y) + py(cy));
}

DialogTemplate aboutBoxTemplate(std::u16string_view typeName, std::u16string_view version,
                                std::u16string_view secondLine) {
    DialogTemplate t;
    t.id = 1;
    t.caption = u"About " + std::u16string(typeName);
    t.cx = 260;
    t.cy = 55;
    t.style = 0x80C800C8;
    t.face = u"VARNIK";
    t.pointSize = 8;
    // Places are in dialog units: the texts run from 40 to 210, clear of the icon, which ends at
    // 30, and the button, which starts at 220.
    t.items = {
        {-1, "ICON", u"1", 10, 10, 20, 20, 0},
        {-1, "STATIC", std::u16string(typeName) + u", Version " + std::u16string(version), 40, 10, 170, 8, 0},
        {-1, "STATIC", std::u16string(secondLine), 40, 25, 170, 8, 0},
        {IDOK, "DEFPUSHBUTTON", u"OK", 220, 10, 32, 14, 0},
    };
    return t;
}

} // namespace varnik::ui
