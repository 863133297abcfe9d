// The dialog templates of the property sheet's pages and of the line-and-fill
// dialog, and the UI text each of their items shows.
#include "propsheet/PropSheet.h"

#include <map>
#include <stdexcept>

namespace propsheet {

namespace {

// Takes the item list by value and moves it into the template, so the braced list of a caller is
// not copied a second time here. Style, face and point size are the same for the templates built
// here; only id, size and items vary.
DialogTemplate make(int id, int cx, int cy, std::vector<DialogItem> items) {
    DialogTemplate t;
    t.id = id;
    t.cx = cx;
    t.cy = cy;
    t.style = 0x40000000; // a child page
    t.face = u"VARNIK";
    t.pointSize = 8;
    t.items = std::move(items);
    return t;
}

// The map is built by the lambda on the first call and kept for the life of the program, so
// references into it stay valid. Key and id are written twice per entry and must agree, because
// pageTemplate searches by the key alone. An item reads as id, kind, text, x, y, width, height and
// a final 0 or 1. Texts stay empty here; pageTexts holds them under the same ids.
const std::map<int, DialogTemplate>& templates() {
    static const std::map<int, DialogTemplate> all = [] {
        std::map<int, DialogTemplate> m;
        // Item ids are unique only within one template: 347 is a radio here and another radio in
        // 106. An id must therefore be looked up together with its page.
        m[509] = make(509, 211, 199,
                      {{320, "CHECK", u"", 7, 6, 85, 10, 0},
                       {336, "CHECK", u"", 106, 6, 84, 10, 0},
                       {359, "RADIO", u"", 19, 18, 110, 10, 0},
                       {347, "RADIO", u"", 20, 29, 110, 10, 0},
                       {510, "TREE", u"", 7, 43, 197, 127, 0},
                       {507, "BUTTON", u"", 29, 175, 50, 14, 0},
                       {508, "BUTTON", u"", 137, 175, 50, 14, 0}});
        // Groups 303 and 304 tile the inside of 302: 303 runs from 11 to 36, 304 from 36 to 60,
        // and 302 also ends at 3 + 57 = 60. A change to one height has to be carried through the
        // other two.
        m[212] = make(212, 205, 186,
                      {{302, "GROUP", u"", 7, 3, 188, 57, 0},
                       {303, "GROUP", u"", 7, 11, 188, 25, 0},
                       {241, "CHECK", u"", 24, 22, 64, 10, 0},
                       {242, "CHECK", u"", 111, 22, 71, 10, 0},
                       {304, "GROUP", u"", 7, 36, 188, 24, 0},
                       {243, "CHECK", u"", 24, 47, 77, 10, 0},
                       {244, "CHECK", u"", 112, 47, 66, 10, 0},
                       {305, "GROUP", u"", 7, 69, 188, 50, 0},
                       {251, "EDIT", u"", 19, 82, 51, 14, 0},
                       {306, "STATIC", u"", 75, 85, 30, 8, 0},
                       {249, "EDIT", u"", 19, 101, 51, 14, 0},
                       {223, "STATIC", u"", 75, 104, 30, 8, 0},
                       {252, "EDIT", u"", 108, 82, 51, 14, 0},
                       {307, "STATIC", u"", 164, 85, 30, 8, 0},
                       {253, "EDIT", u"", 108, 101, 51, 14, 0},
                       {308, "STATIC", u"", 164, 104, 30, 8, 0},
                       {279, "BUTTON", u"", 24, 151, 50, 14, 0},
                       {280, "BUTTON", u"", 135, 151, 50, 14, 0}});
        // The colour boxes stand 10 units below their labels and the rows are 27 apart: labels at
        // 70, 97 and 124, boxes at 80, 107 and 134. The right column repeats the first two rows 90
        // units further right.
        m[213] = make(213, 205, 189,
                      {{309, "GROUP", u"", 7, 7, 188, 176, 0},
                       {269, "EDIT", u"", 16, 17, 40, 14, 1},
                       {310, "STATIC", u"", 62, 20, 128, 8, 0},
                       {403, "EDIT", u"", 16, 36, 40, 14, 1},
                       {316, "STATIC", u"", 62, 39, 131, 8, 0},
                       {311, "GROUP", u"", 7, 57, 188, 99, 0},
                       {312, "STATIC", u"", 35, 70, 45, 8, 0},
                       {293, "COLOUR", u"", 30, 80, 50, 14, 0},
                       {223, "STATIC", u"", 35, 97, 45, 8, 0},
                       {294, "COLOUR", u"", 30, 107, 50, 14, 0},
                       {313, "STATIC", u"", 35, 124, 45, 8, 0},
                       {295, "COLOUR", u"", 30, 134, 50, 14, 0},
                       {314, "STATIC", u"", 125, 70, 45, 8, 0},
                       {296, "COLOUR", u"", 120, 80, 50, 14, 0},
                       {315, "STATIC", u"", 125, 97, 45, 8, 0},
                       {297, "COLOUR", u"", 120, 107, 50, 14, 0},
                       {281, "BUTTON", u"", 30, 162, 50, 14, 0},
                       {282, "BUTTON", u"", 120, 162, 50, 14, 0}});
        // The final 1 marks the first radio of the vertical scale (318) and the first of the
        // horizontal scale (271), so it has to move along if another radio is put in front.
        m[216] = make(216, 205, 175,
                      {{316, "GROUP", u"", 7, 9, 95, 125, 0},
                       {318, "RADIO", u"", 17, 38, 60, 10, 1},
                       {240, "RADIO", u"", 17, 61, 77, 10, 0},
                       {317, "GROUP", u"", 101, 9, 95, 125, 0},
                       {271, "RADIO", u"", 111, 38, 60, 10, 1},
                       {272, "RADIO", u"", 111, 61, 77, 10, 0},
                       {273, "RADIO", u"", 111, 84, 61, 10, 0},
                       {283, "BUTTON", u"", 23, 142, 50, 14, 0},
                       {284, "BUTTON", u"", 141, 142, 50, 14, 0}});
        m[218] = make(218, 205, 175,
                      {{287, "CHECK", u"", 34, 24, 78, 10, 0},
                       {286, "MULTIEDIT", u"", 15, 60, 173, 51, 0},
                       {289, "BUTTON", u"", 20, 147, 50, 14, 0},
                       {290, "BUTTON", u"", 136, 147, 50, 14, 0}});
        // The first row is packed without gaps: label 324 ends at 14 + 90 = 104, where combo 325
        // begins, and that one ends at 104 + 58 = 162, where button 323 begins. Widening one of
        // them means shifting the next.
        m[222] = make(222, 205, 189,
                      {{321, "BUTTON", u"", 7, 7, 198, 14, 0},
                       {322, "GROUP", u"", 7, 22, 198, 142, 0},
                       {324, "CSTATIC", u"", 14, 32, 90, 8, 0},
                       {325, "COMBO", u"", 104, 30, 58, 30, 0},
                       {323, "BUTTON", u"", 162, 29, 36, 15, 0},
                       {334, "CSTATIC", u"", 14, 50, 90, 8, 0},
                       {335, "XCOMBO", u"", 104, 48, 94, 30, 0},
                       {328, "CSTATIC", u"", 14, 63, 184, 8, 0},
                       {326, "MYEDIT", u"", 14, 72, 184, 60, 0},
                       {327, "CSTATIC", u"", 14, 135, 90, 8, 0},
                       {329, "COLOUR", u"", 14, 145, 90, 14, 0},
                       {330, "CSTATIC", u"", 104, 135, 92, 8, 0},
                       {331, "COLOUR", u"", 104, 145, 92, 14, 0},
                       {332, "BUTTON", u"", 27, 169, 50, 14, 0},
                       {333, "BUTTON", u"", 128, 170, 50, 14, 0}});
        // There are three radio sets, starting at 346, 352 and 353, the items whose last value is
        // 1. The third set refines "with fill" and is indented by 10 units, from 120 to 130.
        m[106] = make(106, 245, 114,
                      {{344, "GROUP", u"", 9, 14, 102, 76, 0},
                       {346, "RADIO", u"", 19, 25, 73, 10, 1},
                       {347, "RADIO", u"", 19, 37, 50, 10, 0},
                       {348, "RADIO", u"", 19, 49, 36, 10, 0},
                       {349, "RADIO", u"", 19, 61, 58, 10, 0},
                       {350, "RADIO", u"", 20, 73, 83, 10, 0},
                       {345, "GROUP", u"", 112, 14, 126, 76, 0},
                       {352, "RADIO", u"", 120, 25, 69, 10, 1},
                       {351, "RADIO", u"", 120, 37, 66, 10, 0},
                       {353, "RADIO", u"", 130, 49, 66, 10, 1},
                       {354, "RADIO", u"", 130, 61, 76, 10, 0},
                       {355, "RADIO", u"", 130, 73, 106, 10, 0},
                       {343, "BUTTON", u"", 126, 94, 50, 14, 0},
                       {340, "BUTTON", u"", 189, 94, 50, 14, 0}});
        return m;
    }();
    return all;
}

// An XPM picture: the first string gives 16 by 16 pixels, 3 colours and 1 character per pixel, the
// next three define the colours, with None as transparent, and 16 rows of 16 characters follow.
// The first string must be changed together with the number of colours or rows.
const char* const kExtraIcon[] = {
    "16 16 3 1",        "  c None",         ". c #404040",      "x c #3070D0",      "                ",
    "  ............  ", "  .xxxxxxxxxx.  ", "  .x........x.  ", "  .xxxxxxxxxx.  ", "  .x........x.  ",
    "  .xxxxxxxxxx.  ", "  .x....x...x.  ", "  .xxxxxxxxxx.  ", "  .x..x.....x.  ", "  .xxxxxxxxxx.  ",
    "  ............  ", "                ", "   ..  ..  ..   ", "   ..  ..  ..   ", "                "};

} // namespace

// An unknown id throws, while pageTexts answers it with an empty list. The returned reference
// points into the static map, so callers may keep it.
const DialogTemplate& pageTemplate(int resource) {
    auto it = templates().find(resource);
    if (it == templates().end()) throw std::out_of_range("no dialog template of that id");
    return it->second;
}

// Entries are matched to template items by id, not by position. Items that show no fixed text,
// such as edits and colour boxes, have no entry. The same UiText can serve several items: kMarking
// names group 303 on page 212 and a colour label on 213.
const std::vector<ItemText>& pageTexts(int resource) {
    using T = UiText;
    static const std::map<int, std::vector<ItemText>> all = {
        {509,
         {{320, T::kShowLegend},
          {336, T::kShowCursor},
          {359, T::kAllValues},
          {347, T::kAbscissaValuesOnly},
          {507, T::kApply},
          {508, T::kCancel}}},
        {212,
         {{302, T::kAxisType},
          {303, T::kMarking},
          {241, T::kVertical},
          {242, T::kHorizontal},
          {304, T::kGridLines},
          {243, T::kHorizontalLines},
          {244, T::kVerticalLines},
          {305, T::kVisibleBounds},
          {306, T::kUpper},
          {223, T::kLower},
          {307, T::kLeft},
          {308, T::kRight},
          {279, T::kApply},
          {280, T::kCancel}}},
        {213,
         {{309, T::kFont},
          {311, T::kColors},
          {312, T::kGrid},
          {223, T::kCursor},
          {313, T::kBackground},
          {314, T::kMarking},
          {315, T::kLegend},
          {281, T::kApply},
          {282, T::kCancel}}},
        {216,
         {{316, T::kVerticalScale},
          {318, T::kUniform},
          {240, T::kLogarithmic},
          {317, T::kHorizontalScale},
          {271, T::kUniform},
          {272, T::kLogarithmic},
          {273, T::kOctaveFraction},
          {283, T::kApply},
          {284, T::kCancel}}},
        {218, {{287, T::kShowCaption}, {289, T::kApply}, {290, T::kCancel}}},
        {222,
         {{321, T::kAddHintWindow},
          {322, T::kWindowParameters},
          {324, T::kCustomWindow},
          {323, T::kDelete},
          {334, T::kBindToGraph},
          {328, T::kWindowText},
          {327, T::kBackgroundColor},
          {330, T::kTextColor},
          {332, T::kApply},
          {333, T::kCancel}}},
        {106,
         {{344, T::kLineType},
          {346, T::kHorizontalLines},
          {347, T::kBrokenLines},
          {348, T::kPoints},
          {349, T::kDashed},
          {350, T::kDashDotted},
          {345, T::kFillType},
          {352, T::kNoFill},
          {351, T::kWithFill},
          {353, T::kPositive},
          {354, T::kAlternating},
          {355, T::kFromPreviousGraph},
          {343, T::kApply},
          {340, T::kCancel}}},
    };
    // Has to be static because the function returns a reference; a local empty vector would be
    // gone by the time the caller reads it.
    static const std::vector<ItemText> none;
    auto it = all.find(resource);
    return it == all.end() ? none : it->second;
}

// Built once, on the first call. The picture is itself a static array, so a pointer to it stays
// valid as long as the table does.
const ResourceTable& sheetResources() {
    static const ResourceTable table = [] {
        ResourceTable t;
        t.icons.push_back({511, kExtraIcon});
        return t;
    }();
    return table;
}

// Puts the top left corner at the mouse and then pushes the sheet back over the bottom and right
// edges of the work area. With a 300 by 200 sheet, the mouse at (900, 700), a 1024 by 768 area and
// a minimised height of 30, the result runs from (724, 538) to (1024, 738).
CRect placeSheet(CSize outer, CPoint mouse, const CRect& workArea, int minimisedHeight) {
    CRect r(mouse.x, mouse.y, mouse.x + outer.cx, mouse.y + outer.cy);
    if (r.bottom > workArea.bottom) {
        // Once the sheet is too low it is raised by the overlap plus minimisedHeight, leaving a
        // strip of that height free below: 900 - 768 + 30 = 162. A sheet ending exactly on the
        // edge is not moved.
        const int up = r.bottom - workArea.bottom + minimisedHeight;
        r.top -= up, r.bottom -= up;
    }
    // Sideways only the overlap is taken off, so the sheet ends flush with the right edge. Both
    // edges move by the same amount, which keeps the width.
    if (r.right > workArea.right) {
        const int left = r.right - workArea.right;
        r.left -= left, r.right -= left;
    }
    return r;
}

} // namespace propsheet
