// Resources as C++ tables: strings, dialog templates in dialog units, menus,
// cursors with hot spots, bitmaps and icons (XPM pictures kept as source). A module keeps one ResourceTable;
// code asks it by the numeric identifiers the Windows resources had.
#pragma once

#include "varnik/ui/afx.h"

#include <map>
#include <string>
#include <vector>

class wxCursor;
class wxBitmap;

struct DialogItem {
    int id = 0;
    std::string kind;                 // "EDIT", "STATIC", "BUTTON", "DEFPUSHBUTTON", "ICON"
    std::u16string text;              // an ICON's text is the number of its icon resource
    int x = 0, y = 0, cx = 0, cy = 0; // dialog units
    DWORD style = 0;
};

struct DialogTemplate {
    int id = 0;
    std::u16string caption;
    int x = 0, y = 0, cx = 0, cy = 0; // dialog units
    DWORD style = 0;
    std::u16string face;
    int pointSize = 8;
    std::vector<DialogItem> items;
};

struct MenuItemTemplate {
    UINT id = 0;
    std::u16string text;
    bool separator = false;
    std::vector<MenuItemTemplate> popup; // non-empty, or named: a submenu
    bool isPopup = false;
};

struct MenuTemplate {
    int id = 0;
    std::vector<MenuItemTemplate> items;
};

struct CursorTemplate {
    int id = 0;
    int hotX = 0, hotY = 0;
    std::vector<std::string> rows; // '#' black, '.' white, ' ' transparent
};

struct BitmapTemplate {
    int id = 0;
    int width = 0, height = 0;
    std::vector<COLORREF> pixels; // row by row
};

struct IconTemplate {
    int id = 0;
    const char* const* xpm = nullptr; // an XPM picture, transparent where its colour is None
};

struct ResourceTable {
    std::map<int, std::u16string> strings;
    std::vector<DialogTemplate> dialogs;
    std::vector<MenuTemplate> menus;
    std::vector<CursorTemplate> cursors;
    std::vector<BitmapTemplate> bitmaps;
    std::vector<IconTemplate> icons;

    std::u16string string(int id) const; // empty when absent
    const DialogTemplate* dialog(int id) const;
    const MenuTemplate* menu(int id) const;
    const CursorTemplate* cursor(int id) const;
    const BitmapTemplate* bitmap(int id) const;
    const IconTemplate* icon(int id) const;
};

namespace varnik::ui {
wxCursor makeCursor(const CursorTemplate& t);
wxBitmap makeBitmap(const BitmapTemplate& t);
wxBitmap makeIcon(const IconTemplate& t); // an invalid bitmap when there is no picture
// Dialog-unit conversion for a template's font: x by a quarter of the average
// character width, y by an eighth of the character height.
CSize dialogBaseUnits(std::u16string_view face, int pointSize);
CRect dialogToPixels(const DialogTemplate& t, int x, int y, int cx, int cy);
} // namespace varnik::ui
