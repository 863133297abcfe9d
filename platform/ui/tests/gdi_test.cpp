/*
 * Checks that the GDI-style drawing layer on top of wx gives the pixels and text sizes GDI code
 * expects. Most tests paint through a CDC into an in-memory bitmap and then look at single pixels,
 * at the text extents reported, or at both. The drawing fixture starts wx and supplies the white
 * bitmap; inkOf() finds the bounds of what was painted on it. Lines, fills, fonts, clipping and
 * dialog units are covered, with tolerances where font metrics are rounded.
 */
#include "varnik/ui/gdi.h"
#include "varnik/ui/resource.h"
#include "varnik/ui/test_app.h"

#include "varnik/os/text.h"

#include <gtest/gtest.h>

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/font.h>
#include <wx/image.h>

namespace {

class Drawing : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(varnik::ui::startWxForTests()) << "needs a display (xvfb-run)"; }

    // Draws with `paint` into a white bitmap and returns the picture.
    template <class F> wxImage draw(int w, int h, F paint) {
        // The inner block ends the device contexts before the bitmap is converted, because a
        // bitmap still selected into a memory DC should not be read. The CDC is declared after the
        // wx context it wraps and so goes first.
        wxBitmap bmp(w, h, 24);
        {
            wxMemoryDC mdc(bmp);
            mdc.SetBackground(*wxWHITE_BRUSH);
            mdc.Clear();
            CDC dc(mdc);
            paint(dc);
        }
        return bmp.ConvertToImage();
    }
    // Packs the pixel the way COLORREF does, with red in the lowest byte, so it can be compared
    // with RGB() values directly.
    static COLORREF at(const wxImage& img, int x, int y) {
        return RGB(img.GetRed(x, y), img.GetGreen(x, y), img.GetBlue(x, y));
    }
};

TEST_F(Drawing, LineToLeavesOutItsEndPoint) {
    // Lives outside the lambda, so the pen outlasts the context it is selected into. The old pen
    // is put back before drawing ends.
    CPen red(PS_SOLID, 1, RGB(255, 0, 0));
    wxImage img = draw(20, 20, [&](CDC& dc) {
        CPen* old = dc.SelectObject(&red);
        EXPECT_NE(old, &red);
        dc.MoveTo(2, 5);
        // Paints x = 2 to 9 and leaves 10 white. The upward line below paints y = 15 to 4 and
        // leaves 3, so it is the end point that is skipped, whichever way the line runs.
        dc.LineTo(10, 5);
        dc.MoveTo(15, 15);
        dc.LineTo(15, 3);
        EXPECT_EQ(dc.SelectObject(old), &red) << "select gives back the previous object";
    });
    EXPECT_EQ(at(img, 2, 5), RGB(255, 0, 0));
    EXPECT_EQ(at(img, 9, 5), RGB(255, 0, 0));
    EXPECT_EQ(at(img, 10, 5), RGB(255, 255, 255));
    EXPECT_EQ(at(img, 2, 4), RGB(255, 255, 255)) << "one pixel wide, no antialiasing";
    EXPECT_EQ(at(img, 15, 15), RGB(255, 0, 0));
    EXPECT_EQ(at(img, 15, 4), RGB(255, 0, 0));
    EXPECT_EQ(at(img, 15, 3), RGB(255, 255, 255));
}

TEST_F(Drawing, FillSolidRectCoversLeftTopNotRightBottom) {
    // Left and top belong to the rectangle, right and bottom do not: columns 2 to 4 and rows 2 to
    // 5 are filled. The grey has three equal bytes, so the order of the channels plays no part.
    wxImage img = draw(10, 10, [](CDC& dc) { dc.FillSolidRect(CRect(2, 2, 5, 6), 0xB4B4B4); });
    EXPECT_EQ(at(img, 2, 2), 0xB4B4B4u);
    EXPECT_EQ(at(img, 4, 5), 0xB4B4B4u);
    EXPECT_EQ(at(img, 5, 5), 0xFFFFFFu);
    EXPECT_EQ(at(img, 4, 6), 0xFFFFFFu);
}

TEST_F(Drawing, DoublingTheRecordWidthDoublesTheExtent) {
    const std::u16string word = u"Indicator";
    for (int width : {5, 8, 11}) {
        CSize narrow, wide, alphabet;
        draw(10, 10, [&](CDC& dc) {
            LOGFONT lf;
            lf.lfHeight = 30;
            lf.lfWeight = FW_BOLD;
            setFaceName(lf, u"VARNIK");
            CFont a, b;
            lf.lfWidth = width;
            a.CreateFontIndirect(&lf);
            // The two fonts differ in the record's width alone, so any difference in extent comes
            // from it.
            lf.lfWidth = 2 * width;
            b.CreateFontIndirect(&lf);
            dc.SelectObject(&a);
            narrow = dc.GetTextExtent(word);
            dc.SelectObject(&b);
            wide = dc.GetTextExtent(word);
            dc.SelectObject(&a);
            alphabet = dc.GetTextExtent(u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
        });
        // Allows one pixel of rounding per letter, 9 for this word.
        EXPECT_NEAR(wide.cx, 2 * narrow.cx, static_cast<double>(word.size())) << "width " << width;
        // All 52 letters together give the average width. For a record width of 8 the extent
        // should be near 52 * 8 = 416, give or take 26.
        EXPECT_NEAR(alphabet.cx / 52.0, width, 0.5) << "the average character width is the record's";
        EXPECT_EQ(wide.cy, 30) << "the cell height is the record's";
    }
}

TEST_F(Drawing, FaceNamesAreCutAndMapped) {
    LOGFONT lf;
    // 36 characters are offered and 31 stay, because the record's 32 places include the closing
    // NUL.
    setFaceName(lf, u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghij");
    EXPECT_EQ(std::u16string(lf.lfFaceName), u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcde");
    for (const char16_t* f : {u"VARNIK", u"VARNIK Italic", u"Arial", u"arial cyr", u"MS Shell Dlg"})
        EXPECT_EQ(varnik::ui::mapFaceName(f), "DejaVu Sans");
    // A face outside the mapped names passes through unchanged.
    EXPECT_EQ(varnik::ui::mapFaceName(u"DejaVu Serif"), "DejaVu Serif");
    // A face that names its slant is drawn oblique with an upright record.
    for (auto [face, slanted] :
         {std::pair{u"VARNIK Italic", true}, {u"varnik italic", true}, {u"VARNIK", false}}) {
        // The record's italic flag is left alone, so a slant can only come from the face name, in
        // whatever case it is written.
        LOGFONT record;
        record.lfHeight = 15;
        setFaceName(record, face);
        CFont f;
        f.CreateFontIndirect(&record);
        // Asks merely for a style other than normal, so italic and slanted both count.
        EXPECT_EQ(f.wxfont().GetStyle() != wxFONTSTYLE_NORMAL, slanted) << varnik::os::utf16ToUtf8(face);
        EXPECT_EQ(f.wxfont().GetFaceName().utf8_string(), "DejaVu Sans");
    }
}

TEST_F(Drawing, CentredTextIsClippedToItsRectangle) {
    wxImage img = draw(60, 30, [](CDC& dc) {
        LOGFONT lf;
        lf.lfHeight = 28;
        lf.lfWeight = FW_BOLD;
        setFaceName(lf, u"VARNIK");
        CFont f;
        f.CreateFontIndirect(&lf);
        dc.SelectObject(&f);
        dc.SetTextColor(0);
        dc.SetBkMode(TRANSPARENT);
        dc.SetTextAlign(TA_CENTER);
        CRect clip(20, 0, 40, 30);
        // With centred alignment x = 30 is the middle of the text. Six bold W at this height are
        // much wider than the 20 pixels of the clip, so without clipping ink would show on both
        // sides.
        dc.ExtTextOut(30, 1, ETO_CLIPPED, &clip, u"WWWWWW");
    });
    int inside = 0, outside = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 60; ++x) {
            bool ink = at(img, x, y) != 0xFFFFFFu;
            (x >= 20 && x < 40 ? inside : outside) += ink;
        }
    // Guards against passing on an empty picture: there must be ink inside the clip as well as
    // none outside.
    EXPECT_GT(inside, 50);
    EXPECT_EQ(outside, 0);
}

TEST_F(Drawing, DialogUnitsFollowTheTemplateFont) {
    // The control is 59 by 16 dialog units in a 10 point font. These units grow with the font, so
    // twice the point size should give about twice the pixels; a fifth of the width is allowed for
    // rounding.
    DialogTemplate t{201, u"", 0, 0, 59, 16, 0x80880040, u"VARNIK", 10, {}};
    CRect small = varnik::ui::dialogToPixels(t, 0, 0, 59, 16);
    t.pointSize = 20;
    CRect large = varnik::ui::dialogToPixels(t, 0, 0, 59, 16);
    EXPECT_GT(small.Width(), 59);
    EXPECT_GT(small.Height(), 16);
    EXPECT_NEAR(large.Width(), 2 * small.Width(), small.Width() / 5);
}

} // namespace

// Ink bounds of a picture drawn on white: columns and rows holding ink.
struct Ink {
    // Bounds are inclusive, hence the + 1 in width and height. -1 stands for nothing found yet.
    int left = -1, right = -1, top = -1, bottom = -1;
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
};
Ink inkOf(const wxImage& img) {
    Ink k;
    // Rows are scanned downwards, so the first inked row is the top and the latest one the bottom.
    // Left and right can change in any row and have to be compared.
    for (int y = 0; y < img.GetHeight(); ++y)
        for (int x = 0; x < img.GetWidth(); ++x)
            if (RGB(img.GetRed(x, y), img.GetGreen(x, y), img.GetBlue(x, y)) != 0xFFFFFFu) {
                if (k.left < 0 || x < k.left) k.left = x;
                if (x > k.right) k.right = x;
                if (k.top < 0) k.top = y;
                k.bottom = y;
            }
    return k;
}

// A word is drawn as wide as its extent says, whatever the record's width:
// Pango narrows the glyphs under the scale but would keep their unscaled
// spacing, and a stretched caption then overran its button. The glyphs are
// as tall as GDI draws them in a cell of the record's height.
TEST_F(Drawing, WordsAreDrawnAsWideAsTheirExtentAndAsTallAsTheCell) {
    constexpr int kCell = 40;
    // DejaVu Sans: cap height 1493 and cell 2384 per 2048 em.
    const double capHeight = kCell * 1493.0 / 2384.0;
    // Runs from strongly narrowed to strongly stretched glyphs, in Latin and Cyrillic.
    for (int width : {4, 8, 16, 32})
        for (const char16_t* word : {u"HHHH", u"Push", u"Пуск"}) {
            CSize ext;
            wxImage img = draw(400, 60, [&](CDC& dc) {
                LOGFONT lf;
                lf.lfHeight = kCell;
                lf.lfWidth = width;
                lf.lfWeight = FW_BOLD;
                setFaceName(lf, u"VARNIK");
                CFont f;
                f.CreateFontIndirect(&lf);
                dc.SelectObject(&f);
                dc.SetBkMode(TRANSPARENT);
                // Measured with the same font and context that draw the word, then compared with
                // the ink after the picture is finished.
                ext = dc.GetTextExtent(word);
                dc.ExtTextOut(10, 5, 0, nullptr, word);
            });
            const Ink ink = inkOf(img);
            const std::string what = "width " + std::to_string(width) + " word " + std::to_string(word[0]);
            // The side bearings of the first and last glyph stay outside the ink.
            EXPECT_NEAR(ink.width(), ext.cx, 2 + ext.cx * 0.08) << what;
            // The word starts at x = 10, so ink beyond 10 plus the extent would overrun the space
            // a caller reserved for it.
            EXPECT_LE(ink.right, 10 + ext.cx) << what;
            // Height is checked on H alone: its flat top and foot span exactly the cap height,
            // while the other words have letters that rise above it or hang below the line.
            if (word[0] == u'H') {
                EXPECT_NEAR(ink.height(), capHeight, 1.5) << what;
            }
        }
}
