// The spectrogram drawn under a virtual X server: each case fills a control,
// paints it, reads the frame back before the swap, saves it as PNG and has
// ImageMagick read pixels of the plot from the file.
#include "cindral.h"

#include "varnik/os/process.h"
#include "varnik/os/text.h"
#include "varnik/translation.h"
#include "varnik/ui/dcregistry.h"
#include "varnik/ui/glwindow.h"
#include "varnik/ui/test_app.h"
#include "varnik/ui/test_events.h"

#include <gtest/gtest.h>

#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/glcanvas.h>
#include <wx/image.h>

#include <GL/gl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <thread>

using namespace varnik::com;

namespace {

using Rgb = std::array<int, 3>;

// The process id in the name keeps test programs that run at the same time out of each other's
// pictures. The directory may exist already, so the function can be called before each save.
std::filesystem::path outputDir() {
    const auto dir = std::filesystem::temp_directory_path() / ("cindral-draw-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir;
}

// Pixels of a PNG as ImageMagick reads them.
std::vector<Rgb> magickPixels(const std::filesystem::path& png, const std::vector<std::pair<int, int>>& at) {
    // One format string asks for all points, so a single run of convert serves the whole list.
    // ImageMagick gives channels from 0 to 1, hence the factor 255; for the point (3, 4) the first
    // term is %[fx:round(255*p{3,4}.r)].
    std::string format;
    for (auto [x, y] : at) {
        const std::string p = "p{" + std::to_string(x) + "," + std::to_string(y) + "}";
        format += "%[fx:round(255*" + p + ".r)] %[fx:round(255*" + p + ".g)] %[fx:round(255*" + p + ".b)] ";
    }
    varnik::os::RunOptions o;
    o.searchPath = true;
    const varnik::os::RunResult r =
        varnik::os::runProgram({"convert", png.string(), "-format", format, "info:"}, o);
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
    // return one.
    EXPECT_TRUE(r.succeeded()) << r.errorOutput;
    std::istringstream in(r.output);
    // If convert prints nothing, the reads below fail and leave the -1 in place. No pixel has that
    // colour, so a comparison with an expected colour fails instead of passing by chance.
    std::vector<Rgb> out(at.size(), Rgb{-1, -1, -1});
    for (Rgb& c : out)
        in >> c[0] >> c[1] >> c[2];
    return out;
}

// The lowest byte is red: 0xFFFF00 becomes {0, 255, 255}, not yellow.
Rgb rgbOf(uint32_t packed) {
    return {int(packed & 0xFF), int((packed >> 8) & 0xFF), int((packed >> 16) & 0xFF)};
}

// A test puts its properties, calls create(), adds rows and then paints. One that needs another
// point count or row count closes and releases ctl and stores a new control in the same member, so
// TearDown() cleans up whichever control is current.
class Drawing : public ::testing::Test {
protected:
    wxFrame* frame = nullptr;
    CCindralCtrl* ctl = nullptr;
    // The last frame read back. The hook set in create() overwrites it and counts it in `frames`,
    // which is how paint() learns that a frame was really drawn.
    wxImage frameImage;
    int frames = 0;

    void SetUp() override {
        ASSERT_TRUE(varnik::ui::startWxForTests()) << "needs a display (xvfb-run)";
        // PNG is needed both to save the frames and to load them again in some cases. The handler
        // list belongs to the process and takes ownership of the new handler, so it is filled once
        // for all tests.
        if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
        cindralApp().ensureStarted();
        frame = new wxFrame(nullptr, wxID_ANY, "cindral", wxPoint(0, 0), wxSize(800, 700));
        frame->Show();
        ctl = new CCindralCtrl();
        ctl->initNew();
    }
    void TearDown() override {
        // The control goes before the frame, since its window is a child of the frame.
        if (ctl) {
            ctl->close();
            ctl->release();
        }
        frame->Destroy();
        // wxWidgets puts off the deletion of a destroyed frame until events are handled, so the
        // queue is run here and nothing is carried into the next test.
        varnik::ui::pumpWx();
    }
    // Creates the window (the buffers are made with it) at a client size.
    void create(int width, int height) {
        // Property values that decide the size of the buffers, such as the point count (13) and
        // the row count (25), have to be put before this call.
        ASSERT_EQ(ctl->createWindow(frame, Rect{0, 0, width, height}), S_OK);
        // ASSERT leaves this helper but not the test that called it.
        ASSERT_NE(ctl->surface(), nullptr) << "no OpenGL visual";
        // The frame is read before the swap because OpenGL leaves the back buffer undefined after
        // it. The hook belongs to one control, so a replacement control gets it only when create()
        // is called again.
        ctl->m_BeforeSwap = [this](int w, int h) {
            frameImage = ctl->surface()->readPixels(w, h);
            ++frames;
        };
    }
    // Paints until a frame was read back; its PNG.
    std::filesystem::path paint(const std::string& name) {
        // The counter is compared with its value at entry, so a frame from an earlier paint()
        // cannot be taken for the new one.
        const int before = frames;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // One request may pass without a frame, for example while the window is not yet shown, so
        // the request is repeated for up to five seconds.
        while (frames == before && std::chrono::steady_clock::now() < end) {
            // Refresh() only marks the canvas as dirty; Update() makes it paint at once instead of
            // at some later event. The false leaves out erasing the background.
            ctl->surface()->canvas()->Refresh(false);
            ctl->surface()->canvas()->Update();
            varnik::ui::pumpWx(2);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_GT(frames, before) << "no frame was drawn";
        // The same name overwrites the earlier file, so a loop that paints under one name keeps
        // its last frame.
        const auto png = outputDir() / (name + ".png");
        frameImage.SaveFile(png.string(), wxBITMAP_TYPE_PNG);
        return png;
    }
    // Goes through invoke() with the dispatch id, the way a container sets a property, so the
    // conversion from the Variant is exercised too. The id is printed on failure because the call
    // sites show bare numbers.
    void put(DispId id, Variant v) {
        ASSERT_EQ(ctl->invoke(id, DISPATCH_PROPERTYPUT, {&v, 1}, nullptr), S_OK) << id;
    }
    // The model gets a bare pointer without a length, so `row` must hold at least as many values
    // as the point count put before create().
    void rows(const std::vector<float>& row, int count) {
        for (int i = 0; i < count; ++i)
            ctl->m_Model.PaintNotDraw(row.data());
    }
    // Centres of the plot's column j of n and of its middle row.
    std::pair<int, int> cellCentre(int j, int n) const {
        // Use after a paint, which lays out the plot and the column bounds read here.
        const SpectrogramSettings& s = ctl->m_Model.settings;
        const int32_t* cb = ctl->m_Model.pixel_columns_bounds.data();
        // With compressed columns the inner width, without the one-pixel frame on both sides, is
        // shared evenly: for a width of 302, n = 3 and j = 0 this is 300 * 1 / 6 = 50 pixels past
        // left_x + 1. Otherwise column j runs from cb[j] to cb[j + 1], so n columns need n + 1
        // bounds.
        const int x = ctl->m_CompressX ? s.left_x + 1 + (s.width_x - 2) * (2 * j + 1) / (2 * n)
                                       : (cb[j] + cb[j + 1]) / 2;
        return {x, s.top_y + s.height_y / 2};
    }
};

TEST_F(Drawing, CellsTakeTheirPaletteColours) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Entries run from 0 to 2000 across the colour range. With a minimum of -2 and a width of 8
    // the value 6 gives (6 + 2) / 8 = 1, entry 2000. Values outside are held at the nearer end,
    // and NaN takes entry 0.
    const struct {
        const char* what;
        int black;
        std::vector<float> row;
        float colorMin, colorWidth;
        std::vector<int> entries; // palette entry expected per point
    } cases[] = {
        {"color_min, color_min + color_width and NaN", 0, {-2, 6, nan}, -2, 8, {0, 2000, 0}},
        {"above and below the range", 0, {50, -50}, -2, 8, {2000, 0}},
        {"Black: a grey ramp", 1, {0, 1, 2, 3, 4}, 0, 4, {0, 500, 1000, 1500, 2000}},
    };
    // bwithPicture without a picture loaded leaves the cells their colours.
    const int withPicture = 2;
    // Serves as case index and as file number. It is advanced in the call of paint(), so put(47,
    // ...) above that call still sees the index of the current case.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The first case uses the control from SetUp(), which has no window yet. Later cases need
        // another point count, and the buffers are fixed once the window exists, so they start
        // with a new control.
        if (ctl->IsWindow()) {
            ctl->close();
            ctl->release();
            ctl = new CCindralCtrl();
            ctl->initNew();
        }
        const int32_t size = int32_t(c.row.size());
        put(13, Variant(size));
        put(25, Variant(int32_t(20)));
        put(5, Variant(uint32_t(0x808080)));
        put(3, Variant(int32_t(c.black)));
        put(1, Variant(0.0));
        put(2, Variant(double(size - 1)));
        put(47, Variant(int32_t(n == withPicture)));
        create(400, 300);
        // Twenty equal rows fill the time axis, so the middle row read by cellCentre() holds the
        // values of the case.
        rows(c.row, 20);
        put(40, Variant(c.colorMin));
        put(41, Variant(c.colorWidth));
        const auto png = paint("palette-" + std::to_string(n++));
        // Both checks guard the sampling: cellCentre() is to take the column bounds, and there
        // must be one column per point, or the points read would belong to other cells.
        ASSERT_FALSE(ctl->m_CompressX);
        ASSERT_EQ(ctl->m_Model.pixel_columns, size);
        std::vector<std::pair<int, int>> at;
        for (int j = 0; j < size; ++j)
            at.push_back(cellCentre(j, size));
        const std::vector<Rgb> got = magickPixels(png, at);
        for (int j = 0; j < size; ++j)
            EXPECT_EQ(got[std::size_t(j)],
                      rgbOf(cindral::PaletteColor(c.entries[std::size_t(j)] / 2000.0, c.black)))
                << "point " << j << " at " << at[std::size_t(j)].first << "," << at[std::size_t(j)].second;
    }
}

TEST_F(Drawing, FewPointsAreQuadsAndManyAPixelRectangle) {
    // 100 points over about 300 pixels: one quad of about 3 pixels a point,
    // alternating between the two ends of the palette.
    put(13, Variant(int32_t(100)));
    // Thirty rows are fewer than the pixels of the plot's height, so neither direction needs
    // resizing.
    put(25, Variant(int32_t(30)));
    put(1, Variant(0.0));
    put(2, Variant(99.0));
    put(16, Variant(int32_t(2)));
    create(330, 300);
    std::vector<float> alternating(100);
    // With a colour minimum of 0 and a width of 1, put below, the values 0 and 1 are the two ends
    // of the palette, so the colour changes at each border between points.
    for (int i = 0; i < 100; ++i)
        alternating[std::size_t(i)] = float(i % 2);
    rows(alternating, 30);
    put(40, Variant(0.0f));
    put(41, Variant(1.0f));
    const auto png = paint("quads");
    const SpectrogramSettings& s = ctl->m_Model.settings;
    EXPECT_EQ(s.bottom_y, 17) << "FontSize 2 gives 6 + 4, raised at the paint";
    EXPECT_FALSE(ctl->m_CompressX);
    EXPECT_TRUE(s.width_x >= 290 && s.width_x <= 330) << s.width_x;
    // One horizontal line through the middle of the plot, kept ten pixels clear of the frame on
    // both sides.
    std::vector<std::pair<int, int>> line;
    for (int x = s.left_x + 10; x < s.left_x + s.width_x - 10; ++x)
        line.push_back({x, s.top_y + s.height_y / 2});
    const std::vector<Rgb> got = magickPixels(png, line);
    // Lengths of stretches of equal colour. It starts with 1 for the first pixel; the colours a a
    // a b b give {3, 2}.
    std::vector<int> runs{1};
    for (std::size_t i = 1; i < got.size(); ++i) {
        if (got[i] == got[i - 1])
            ++runs.back();
        else
            runs.push_back(1);
    }
    // Guards the loop below, which would check nothing if the plot had one single colour. A plot
    // 290 pixels wide has 288 / 100 = 2.88 pixels a point, so the 270 pixels of the line hold
    // about 94 runs.
    ASSERT_GT(runs.size(), 80u);
    for (std::size_t i = 1; i + 1 < runs.size(); ++i) // the two ends are cut by the line
        EXPECT_TRUE(runs[i] >= 2 && runs[i] <= 4) << "run " << i << " is " << runs[i] << " pixels";

    // 4,000 points in about 500 pixels, more rows than pixels: resized onto
    // at most 499 columns and drawn as one pixel rectangle.
    ctl->close();
    // The point count changes from 100 to 4,000, and the buffers are made with the window, so a
    // new control is needed.
    ctl->release();
    ctl = new CCindralCtrl();
    ctl->initNew();
    put(13, Variant(int32_t(4000)));
    // 600 rows in a window 400 pixels high force the rows to be compressed as well as the columns.
    put(25, Variant(int32_t(600)));
    put(1, Variant(0.0));
    put(2, Variant(3999.0));
    // Properties 9 and 10 are the start and the width of the visible X window; together they show
    // all 4,000 points at once.
    put(9, Variant(0.0));
    put(10, Variant(4000.0));
    create(530, 400);
    std::vector<float> ramp(4000);
    for (int i = 0; i < 4000; ++i)
        ramp[std::size_t(i)] = float(i) / 3999;
    rows(ramp, 600);
    put(40, Variant(0.0f));
    put(41, Variant(1.0f));
    paint("pixel-rectangle-first");
    // The plot 500 pixels wide, once the first paint has laid out the margin.
    ASSERT_EQ(ctl->setRect(Rect{0, 0, ctl->m_Model.settings.left_x + 500, 400}), S_OK);
    // The new size takes effect through window events, so they are handled before the frame that
    // is examined.
    varnik::ui::pumpWx();
    const auto big = paint("pixel-rectangle");
    ASSERT_EQ(ctl->m_Model.settings.width_x, 500);
    EXPECT_TRUE(ctl->m_CompressX);
    EXPECT_TRUE(ctl->m_CompressY);
    // A column may not be narrower than a pixel, and the frame takes part of the 500, so about
    // eight neighbouring points fall together in one column.
    EXPECT_LE(ctl->m_Model.pixel_columns, 499);
    EXPECT_LT(ctl->m_Model.pixel_columns, ctl->m_Model.settings.width_x);
    const SpectrogramSettings& b = ctl->m_Model.settings;
    const int y = b.top_y + b.height_y / 2;
    // Three pixels inside the left and the right edge, clear of the frame but still within the
    // first and last hundredth of the ramp.
    const std::vector<Rgb> ends = magickPixels(big, {{b.left_x + 3, y}, {b.left_x + b.width_x - 4, y}});
    EXPECT_TRUE(ends[0][0] == 0 && ends[0][1] == 0 && ends[0][2] < 60) << "the ramp starts in dark blue";
    EXPECT_GE(ends[1][0], 250) << "and ends in red";
    EXPECT_LE(ends[1][2], 5);
}

TEST_F(Drawing, ThePaintKeepsTheTimeWindowInsideTheRows) {
    put(13, Variant(int32_t(10)));
    put(25, Variant(int32_t(100)));
    // Property 6 is the time between two rows. With 1, times and row numbers are the same, so the
    // limits checked below can be read as rows.
    put(6, Variant(1.0));
    create(300, 300);
    paint("time-first");
    // A window of two rows that lies wholly before row 0. The paint has to correct both values:
    // the width grows from 2 to 5 and the start moves from -10 to -0.5, half a row below row 0.
    put(11, Variant(-10.0));
    put(12, Variant(2.0));
    paint("time-narrow");
    EXPECT_FLOAT_EQ(ctl->m_Model.settings.math_width_y, 5) << "never below five rows";
    EXPECT_TRUE(ctl->m_MinHeightReached);
    EXPECT_FLOAT_EQ(ctl->m_Model.settings.math_min_y, -0.5f);
}

TEST_F(Drawing, BothFontsHaveTheirGlyphListsAfterTheFirstPaint) {
    put(16, Variant(int32_t(20)));
    put(15, Variant(int32_t(8))); // without time labels the margin is not widened to them
    create(300, 200);
    paint("fonts");
    // The height is the FontSize put above and the width is cut to a whole number: 20 / 2.3 = 8.69
    // gives 8.
    EXPECT_EQ(ctl->m_NormalFont.height, 20);
    EXPECT_EQ(ctl->m_NormalFont.width, 8) << "FontSize / 2.3";
    EXPECT_FALSE(ctl->m_NormalFont.bold);
    // The bold font is one pixel higher than FontSize and wider than the normal one, so widths
    // measured for one font do not hold for the other.
    EXPECT_EQ(ctl->m_BoldFont.height, 21);
    EXPECT_EQ(ctl->m_BoldFont.width, 10);
    EXPECT_TRUE(ctl->m_BoldFont.bold);
    const uint32_t base = ctl->m_NormalListBase;
    // glGenLists returns 0 when it cannot reserve the lists, so 0 is never a valid base.
    ASSERT_NE(base, 0u);
    // A font takes 1,152 lists for the low code points and 50 for the extra glyphs, 1,202 in all,
    // and the bold lists follow the normal ones. In the text below U+209F lies 47 after U+2070,
    // which gives 1152 + 47 = 1199. Seven characters go in and six lists come out, since U+3000
    // has no glyph.
    EXPECT_EQ(ctl->m_BoldListBase, base + 1202);
    // Code points below 1,152 at their own offset, the extra glyphs at
    // 1,152..1,201 by the table, others not drawn.
    EXPECT_EQ(ctl->FontListsOf(u"A\u0416\u2070\u209F\u2219\u2022\u3000", false),
              (std::vector<uint32_t>{base + 0x41, base + 0x416, base + 1152, base + 1199, base + 1200,
                                     base + 1201}));
    EXPECT_EQ(ctl->FontListsOf(u"1", true), std::vector<uint32_t>{base + 1202 + '1'});
    // glIsList answers for the current context, so the control's context is made current first.
    ASSERT_TRUE(ctl->surface()->makeCurrent());
    // The first list of the normal font and the last of the bold one, the two ends of the block of
    // 2,404.
    EXPECT_TRUE(glIsList(base) && glIsList(base + 2 * 1202 - 1));
    EXPECT_GT(ctl->m_NormalAdvances[u'1'], 0);
    EXPECT_GT(ctl->m_NormalAdvances[u'\u0416'], 0) << "a Cyrillic glyph";
    // The margin is measured from the text "100".
    const SpectrogramSettings& s = ctl->m_Model.settings;
    // The sum stays a double and is cut once at the end, as the expected margin is; rounding each
    // digit first could differ by a pixel.
    const double hundred = double(ctl->m_NormalAdvances[u'1']) + 2.0 * ctl->m_NormalAdvances[u'0'];
    EXPECT_EQ(s.left_x, int(hundred) + 4);
    EXPECT_EQ(s.top_y, ctl->m_TextHeight + 4);
}

} // namespace

namespace {

// Adds a plot with known colours and ways to look at its labels. Labels are checked by the texts
// and positions the control records in m_DrawnTexts, lines and digits by the colours in the saved
// frame.
class Axes : public Drawing {
protected:
    // A plot of `size` points and `number` rows, uniform X 0..size - 1.
    void image(int32_t size, int32_t number, int width = 400, int height = 300) {
        // The order matters: the properties come before create(), which makes the buffers, and the
        // rows can be added only when the buffers exist. A test that needs another property at
        // creation puts it before calling image().
        put(13, Variant(size));
        put(25, Variant(number));
        put(1, Variant(0.0));
        put(2, Variant(double(size - 1)));
        put(5, Variant(uint32_t(0x000000))); // black background, grid and digits stand out
        // Colours are packed with red in the lowest byte, so this is green for the grid and
        // 0xFFFF00 below is cyan for the digits.
        put(8, Variant(uint32_t(0x00FF00)));
        put(4, Variant(uint32_t(0xFFFF00)));
        create(width, height);
        // The same value everywhere gives the plot one colour, against which ticks, labels and the
        // cursor can be told apart.
        rows(std::vector<float>(std::size_t(size), 0.5f), number);
        put(40, Variant(0.0f));
        put(41, Variant(1.0f));
    }
    // Paints twice: the first paint may widen the margin for the next.
    std::filesystem::path settle(const std::string& name) {
        // A test that reads positions from the settings needs them to agree with the saved frame,
        // which holds for the second one.
        paint(name + "-first");
        return paint(name);
    }
    // A text is placed by where it starts. The caption of the time axis is among the results when
    // there is one, so callers that want labels alone have to leave it out.
    std::vector<std::u16string> textsLeftOfPlot() const {
        std::vector<std::u16string> out;
        for (const auto& t : ctl->m_DrawnTexts)
            if (t.x < ctl->m_Model.settings.left_x) out.push_back(t.text);
        return out;
    }
    std::vector<std::u16string> textsUnderPlot() const {
        std::vector<std::u16string> out;
        const SpectrogramSettings& s = ctl->m_Model.settings;
        for (const auto& t : ctl->m_DrawnTexts)
            if (t.y > s.top_y + s.height_y) out.push_back(t.text);
        return out;
    }
    // Matches a colour exactly; a pixel blended with its neighbour is not counted.
    int countColour(const std::vector<Rgb>& px, Rgb c) const {
        return int(std::count(px.begin(), px.end(), c));
    }
    // Pixels of a rectangle of the PNG, for areas too large to list for ImageMagick.
    std::vector<Rgb> area(const std::filesystem::path& png, int x0, int y0, int x1, int y1) const {
        // Left and top are included, right and bottom are not. The rectangle is clipped to the
        // picture, so callers may pass edges that lie beyond it.
        wxImage img(png.string(), wxBITMAP_TYPE_PNG);
        std::vector<Rgb> out;
        for (int y = std::max(y0, 0); y < std::min(y1, img.GetHeight()); ++y)
            for (int x = std::max(x0, 0); x < std::min(x1, img.GetWidth()); ++x)
                out.push_back({img.GetRed(x, y), img.GetGreen(x, y), img.GetBlue(x, y)});
        return out;
    }
};

// kGrid and kDigits are the values that image() puts for properties 8 and 4, unpacked into red,
// green and blue. They have to be changed together.
const Rgb kGrid{0, 255, 0}, kDigits{0, 255, 255}, kBlack{0, 0, 0}, kWhite{255, 255, 255};

TEST_F(Axes, TheLeftMarginFollowsTheWidestTimeLabel) {
    // The margin is the widest text plus 9 pixels, but at least 30. The minimum therefore applies
    // as long as the text is narrower than 21 pixels.
    const struct {
        const char* what;
        int32_t fontSize;
        const char16_t* caption;
        bool atLeast30; // the labels and the caption are narrower than 21 pixels
    } cases[] = {
        {"labels of 14-pixel digits", 14, u"", false},
        {"a wide caption", 14, u"Time of the row, s", false},
        {"6-pixel digits", 6, u"", true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The font size and the margin of the case before must not carry over, so each further
        // case starts from a new control.
        if (ctl->IsWindow()) {
            ctl->close();
            ctl->release();
            ctl = new CCindralCtrl();
            ctl->initNew();
        }
        put(16, Variant(c.fontSize));
        put(22, Variant(std::u16string(c.caption)));
        put(6, Variant(1000.0)); // labels up to 100,000
        image(50, 100);
        settle("margin-" + std::to_string(n++));
        // Starts from the caption, which may be wider than all labels, and then takes in the
        // labels. The caption is skipped in the loop because it is counted here.
        double widest = ctl->TextWidth(c.caption);
        for (const auto& t : textsLeftOfPlot())
            if (t != c.caption) widest = std::max(widest, ctl->TextWidth(t));
        const int32_t left = ctl->m_Model.settings.left_x;
        if (c.atLeast30) {
            EXPECT_LT(widest + 9, 30);
            EXPECT_EQ(left, 30);
        } else {
            // The sum is cut, not rounded: a widest text of 40.6 pixels gives a margin of 49.
            EXPECT_EQ(left, int32_t(widest + 9));
            EXPECT_GT(left, 30);
        }
    }
}

TEST_F(Axes, TypeAbsHidesThePartsOfTheAxes) {
    // TypeAbs is a set of bits that switch parts off, so 0 shows everything. 0x19 is 1 + 8 + 16,
    // three parts hidden by one value; the bit 4 is left out of it, and the time ticks stay.
    const struct {
        const char* what;
        int32_t typeAbs;
        bool xTicks, xLabels, timeTicks, timeLabels;
    } cases[] = {
        {"every part", 0, true, true, true, true},
        {"0x19 leaves only the time ticks", 0x19, false, false, true, false},
        {"4 hides the time ticks", 4, true, true, false, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (ctl->IsWindow()) {
            ctl->close();
            ctl->release();
            ctl = new CCindralCtrl();
            ctl->initNew();
        }
        put(15, Variant(c.typeAbs));
        image(100, 100);
        const auto png = settle("typeabs-" + std::to_string(n++));
        const SpectrogramSettings& s = ctl->m_Model.settings;
        // The strip of ticks under the plot and the one left of it.
        std::vector<std::pair<int, int>> under, left;
        for (int x = s.left_x + 2; x < s.left_x + s.width_x - 2; ++x)
            under.push_back({x, s.top_y + s.height_y + 2});
        for (int y = s.top_y + 2; y < s.top_y + s.height_y - 2; ++y)
            left.push_back({s.left_x - 3, y});
        EXPECT_EQ(countColour(magickPixels(png, under), kGrid) > 0, c.xTicks);
        EXPECT_EQ(countColour(magickPixels(png, left), kGrid) > 0, c.timeTicks);
        // The labels are checked by the recorded texts, not by colour, so a tick and a label that
        // lie close together cannot be confused.
        EXPECT_EQ(textsUnderPlot().empty(), !c.xLabels);
        EXPECT_EQ(textsLeftOfPlot().empty(), !c.timeLabels);
        // The frame in every case.
        EXPECT_EQ(magickPixels(png, {{s.left_x, s.top_y + 10}})[0], kGrid);
    }
}

TEST_F(Axes, ExplicitCoordinatesAreLabelledInThousands) {
    put(24, Variant(int32_t(1)));
    image(3, 20);
    const float coords[3] = {999.5f, 1000, 1250};
    // The array holds as many coordinates as image() was given points. The visible range is put
    // again afterwards, since image() set it to 0..2 for uniform points.
    ctl->m_Model.AltC(coords);
    put(1, Variant(999.5));
    put(2, Variant(1250.0));
    const auto png = settle("explicit-x");
    // Below 1,000 the number is printed as it is; from 1,000 on it is divided by 1,000 and marked
    // with k, so 1250 becomes 1.2500k. The value 1000 itself is already on the upper side.
    EXPECT_EQ(textsUnderPlot(), (std::vector<std::u16string>{u"999.5000", u"1.0000k", u"1.2500k"}));
    // Digits drawn where the texts are.
    const SpectrogramSettings& s = ctl->m_Model.settings;
    EXPECT_GT(countColour(area(png, s.left_x, s.top_y + s.height_y + 6, s.left_x + s.width_x,
                               s.top_y + s.height_y + s.bottom_y + 4),
                          kDigits),
              30);
}

TEST_F(Axes, ADateAxisShowsTheTimesOfTheRowsInBold) {
    image(10, 60);
    // Switches the time axis from numbers to the stamps stored for the rows.
    ctl->m_Model.SetOrdinateData(true);
    // Rows a minute apart from 3 January 2000, noon; the first ten without a stamp.
    for (int r = 10; r < 60; ++r)
        ctl->m_Model.row_times[std::size_t(r)] = 36528.5 + r / 1440.0;
    settle("dates");
    std::vector<std::u16string> times, dates;
    for (const auto& t : ctl->m_DrawnTexts) {
        if (t.x >= ctl->m_Model.settings.left_x) continue;
        (t.bold ? times : dates).push_back(t.text);
    }
    ASSERT_FALSE(times.empty());
    // A label consists of a time and its date, so neither may be drawn without the other.
    EXPECT_EQ(times.size(), dates.size());
    for (const auto& t : times) {
        // The length is checked before the parts: eight characters are hours, minutes and seconds
        // with two colons. The hour is 12 throughout because the stamped rows end at 12:59.
        ASSERT_EQ(t.size(), 8u) << varnik::os::utf16ToUtf8(t);
        EXPECT_EQ(t.substr(0, 3), u"12:") << varnik::os::utf16ToUtf8(t);
    }
    for (const auto& d : dates)
        EXPECT_EQ(d, u"03/01/00");
    // Ten rows a label apart would show row 0; it has no stamp and is left out.
    EXPECT_EQ(std::count(times.begin(), times.end(), u"12:00:00"), 0);
}

TEST_F(Axes, TheCursorCrossStandsAtTheCentreOfItsCell) {
    image(10, 10);
    put(34, Variant(int32_t(4)));
    put(35, Variant(int32_t(5)));
    const auto png = settle("cursor");
    const int x = int(ctl->m_Model.cursor_pixel_x), y = int(ctl->m_Model.cursor_pixel_y);
    const SpectrogramSettings& s = ctl->m_Model.settings;
    // The centre of point 4 in pixels: its distance from the left end of the visible range, as a
    // share of that range, times the width inside the frame. The tolerance allows for the cut to a
    // whole pixel.
    const double cellX = s.left_x + 1 + (s.width_x - 2) * (4 - s.math_min_x) / s.math_width_x;
    EXPECT_NEAR(x, cellX, 1.5);
    // The first four points lie five pixels out on each arm and must be white. The other three lie
    // beside an arm or past its end and must be black, the dark edge that keeps the cross visible
    // on light cells.
    const std::vector<Rgb> got = magickPixels(
        png, {{x, y - 5}, {x + 5, y}, {x, y + 5}, {x - 5, y}, {x - 1, y - 4}, {x + 8, y}, {x + 4, y + 1}});
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(got[std::size_t(i)], kWhite) << i;
    for (int i = 4; i < 7; ++i)
        EXPECT_EQ(got[std::size_t(i)], kBlack) << i;
    EXPECT_EQ(ctl->m_Model.cursor_point, 4);
    EXPECT_EQ(ctl->m_Model.cursor_row, 5);
    EXPECT_FALSE(ctl->m_LastReadout.empty());
}

} // namespace

namespace {

// Input from outside the process, as a user gives it: xdotool through the X server.
class Navigation : public Axes {
protected:
    // Collects the control's events as lines of text. It is a member, so it still exists when
    // TearDown() closes the control it is connected to.
    varnik::ui::EventLines sink;
    uint32_t cookie = 0;

    void make(int32_t size, int32_t number) {
        image(size, number);
        sink.ctl = ctl;
        ctl->connectionPoint().advise(&sink, &cookie);
        // The plot is laid out completely before a test computes pointer positions from it. Tests
        // that count events clear the lines afterwards, since painting and moving the pointer may
        // have added some.
        settle("navigation");
    }
    // xdotool moves the pointer in coordinates of the whole screen, while the tests work in those
    // of the control's window.
    wxPoint screen(int x, int y) const {
        CPoint p(x, y);
        ctl->ClientToScreen(&p);
        return {p.x, p.y};
    }
    // Takes the arguments by value because the program's name is put in front; args[1] is then the
    // first xdotool command, which names the step in a failure. The events arrive in this
    // process's queue and take effect when settleFor() handles them.
    void xdo(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        varnik::os::RunOptions o;
        o.searchPath = true;
        // Keeps a hanging xdotool from stopping the whole test run.
        o.timeoutMs = 5000;
        const varnik::os::RunResult r = varnik::os::runProgram(args, o);
        ASSERT_TRUE(r.succeeded()) << args[1] << ": " << r.errorOutput << (r.timedOut ? " (timed out)" : "");
    }
    void moveTo(int x, int y) {
        const wxPoint p = screen(x, y);
        xdo({"mousemove", std::to_string(p.x), std::to_string(p.y)});
        // The control has to see the pointer's new position before a click or a turn of the wheel
        // follows.
        settleFor(50);
    }
    void settleFor(int ms) {
        // A plain sleep would not do: input, timers and repaints are handled only while the event
        // queue is run, so this keeps running it until the time is over.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            varnik::ui::pumpWx(2);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // Keys go to the canvas, which hands them to the control.
    void focus() {
        frame->Raise();
        ctl->surface()->canvas()->SetFocus();
        // The change of focus arrives as an event of its own, and keys sent before it would go
        // elsewhere.
        settleFor(100);
    }
    // Counts lines that consist of exactly this name.
    int wheelEvents() const { return int(std::count(sink.lines.begin(), sink.lines.end(), "MouseWheel")); }
    // Client points of the zones: the left strip's quarters and the bottom strip's.
    std::pair<int, int> leftStrip(int quarter) const {
        const SpectrogramSettings& s = ctl->m_Model.settings;
        // The middle of a quarter, 0 at the top and 3 at the bottom: 1/8, 3/8, 5/8 and 7/8 of the
        // height. For a plot 240 pixels high these are 30, 90, 150 and 210. The points keep well
        // away from the borders between zones.
        return {s.left_x - 10, s.top_y + s.height_y * (2 * quarter + 1) / 8};
    }
    std::pair<int, int> bottomStrip(int quarter) const {
        const SpectrogramSettings& s = ctl->m_Model.settings;
        // The same split across the width, with 0 at the left and 3 at the right, five pixels
        // under the plot.
        return {s.left_x + s.width_x * (2 * quarter + 1) / 8, s.top_y + s.height_y + 5};
    }
};

TEST_F(Navigation, EachPointFallsInItsZone) {
    make(100, 100);
    const SpectrogramSettings& s = ctl->m_Model.settings;
    // Zones 1 to 4 go down the left strip and 5 to 8 along the bottom strip from the left. The
    // corner between the strips is 9, the plot itself is 0, and a point outside all of them gives
    // -1.
    for (int q = 0; q < 4; ++q) {
        EXPECT_EQ(ctl->HitZone(leftStrip(q).first, leftStrip(q).second), 1 + q);
        EXPECT_EQ(ctl->HitZone(bottomStrip(q).first, bottomStrip(q).second), 5 + q);
    }
    EXPECT_EQ(ctl->HitZone(s.left_x - 3, s.top_y + s.height_y + 2), 9);
    EXPECT_EQ(ctl->HitZone(s.left_x + 20, s.top_y + 20), 0);
    EXPECT_EQ(ctl->HitZone(s.left_x + 20, s.top_y - 5), -1) << "above the plot";
}

TEST_F(Navigation, ClicksInTheStripsScrollAndZoom) {
    // Rows 0..199 a second apart, a window of 60 s from 20 s.
    make(100, 200);
    put(11, Variant(20.0));
    put(12, Variant(60.0));
    // The paint takes over the window just put, so the click starts from settled values.
    paint("click-time");
    auto [x, y] = leftStrip(0);
    moveTo(x, y);
    xdo({"click", "1"});
    settleFor(100);
    // 60 / 6 = 10 seconds, so the start moves from 20 to 30 while the width stays as it was.
    EXPECT_NEAR(ctl->m_Model.m_Mathly, 30, 1e-4) << "up by a sixth of 60";
    EXPECT_NEAR(ctl->m_Model.m_Mathdy, 60, 1e-4);
    // Three zoom-ins of 0.8 over 100 visible points leave about 51.
    put(9, Variant(-0.5));
    // From -0.5 over a width of 100, the window holds the points 0 to 99 with half a step of room
    // on either side.
    put(10, Variant(100.0));
    paint("click-x");
    ASSERT_NEAR(ctl->VisiblePoints(), 100, 1);
    const double wide = ctl->m_Model.m_Mathdx;
    // The third quarter of the bottom strip is zone 7, where a click zooms in along X.
    std::tie(x, y) = bottomStrip(2);
    moveTo(x, y);
    for (int i = 0; i < 3; ++i) {
        xdo({"click", "1"});
        settleFor(100);
        // Painting between the clicks lets each zoom start from the window that the one before has
        // left.
        paint("click-x-" + std::to_string(i));
    }
    // 0.8 * 0.8 * 0.8 = 0.512, so about 51 of the 100 points stay visible.
    EXPECT_NEAR(ctl->m_Model.m_Mathdx / wide, 0.512, 1e-4);
    EXPECT_NEAR(ctl->VisiblePoints(), 51, 1);
}

TEST_F(Navigation, FourVisiblePointsAreNotZoomedFurther) {
    make(4, 20);
    const double before = ctl->m_Model.settings.math_width_x;
    // The case makes sense only if the plot starts at the limit of four points.
    ASSERT_EQ(ctl->VisiblePoints(), 4);
    auto [x, y] = bottomStrip(2);
    moveTo(x, y);
    xdo({"click", "1"});
    settleFor(100);
    // Exact equality, because the click has to be refused; a small change of the width would be a
    // zoom as well.
    EXPECT_DOUBLE_EQ(ctl->m_Model.settings.math_width_x, before);
}

TEST_F(Navigation, CtrlAndTheWheelAnimateAZoomOfTwentySteps) {
    make(1000, 50);
    // A window of 100 in the midst of 1,000 points can grow by half without meeting an end of the
    // data, where the limits would change the result.
    put(9, Variant(400.0));
    put(10, Variant(100.0));
    paint("wheel-before");
    const double before = ctl->m_Model.m_Mathdx;
    const SpectrogramSettings& s = ctl->m_Model.settings;
    moveTo(s.left_x + s.width_x / 2, s.top_y + s.height_y / 2);
    sink.lines.clear();
    const auto start = std::chrono::steady_clock::now();
    // The X server reports the wheel as buttons, 4 away from the user and 5 towards. The keys and
    // the click go in one run of xdotool so that Ctrl is still down when the wheel turns.
    xdo({"keydown", "ctrl", "click", "5", "keyup", "ctrl"}); // towards the user
    auto last = start;
    // One turn starts a series of steps that come one after another while events are handled, so
    // the loop waits for the twentieth and gives up after three seconds.
    while (wheelEvents() < 20 && std::chrono::steady_clock::now() - start < std::chrono::seconds(3)) {
        varnik::ui::pumpWx(2);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        last = std::chrono::steady_clock::now();
    }
    // Waits past the last expected step, so that a twenty-first would still arrive and break the
    // count below.
    settleFor(150);
    EXPECT_EQ(wheelEvents(), 20);
    const double seconds = std::chrono::duration<double>(last - start).count();
    // Twenty steps within 0.3 to 1.5 seconds are 15 to 75 milliseconds a step on average. The
    // lower bound shows that the steps are spread out in time and not done at once.
    EXPECT_GT(seconds, 0.3);
    EXPECT_LT(seconds, 1.5);
    // Zooming out divides by 0.98 twenty times: 1 / 0.98^20 is about 1.498.
    EXPECT_NEAR(ctl->m_Model.m_Mathdx / before, 1 / std::pow(0.98, 20), 0.02);
}

TEST_F(Navigation, TheWheelAndTheKeysMoveTheCursorCell) {
    make(20, 20);
    put(34, Variant(int32_t(10)));
    put(35, Variant(int32_t(10)));
    paint("keys-before");
    const SpectrogramSettings& s = ctl->m_Model.settings;
    moveTo(s.left_x + s.width_x / 2, s.top_y + s.height_y / 2);
    // The cases build on each other and must stay in this order, starting from cell (10, 10). D, D
    // and A, for example, take the point from 10 over 11 and 12 back to 11, while the row stays at
    // the 11 reached in the case before.
    const struct {
        const char* what;
        std::vector<std::string> input;
        int point, row; // after the input and a paint
    } cases[] = {
        {"the wheel away from the user: one point right", {"click", "4"}, 11, 10},
        {"the wheel towards the user: one point left", {"click", "5"}, 10, 10},
        {"with the right button held: one row up", {"mousedown", "3", "click", "4", "mouseup", "3"}, 10, 11},
        {"D, D and A", {"key", "d", "d", "a"}, 11, 11},
        {"W and S, S", {"key", "w", "s", "s"}, 11, 10},
    };
    // The keys need the focus on the canvas, so this comes before the loop.
    focus();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sink.lines.clear();
        xdo(c.input);
        settleFor(100);
        paint("keys");
        EXPECT_EQ(ctl->m_Model.cursor_point, c.point);
        EXPECT_EQ(ctl->m_Model.cursor_row, c.row);
    }
    // W at the top row is undone at the paint it asks for.
    put(35, Variant(int32_t(19)));
    paint("keys-top");
    sink.lines.clear();
    xdo({"key", "w"});
    settleFor(100);
    paint("keys-top-after");
    // 87 is the code of W. The whole list is compared, so the key must raise this one event and no
    // other.
    EXPECT_EQ(sink.lines, std::vector<std::string>{"KeyDown 87 0"});
    // With 20 rows the last one is 19. The key asks for row 20, and the paint brings it back.
    EXPECT_EQ(ctl->m_Model.cursor_row, 19);
}

TEST_F(Navigation, CAndARepaintPutTheControlOnTheClipboard) {
    make(20, 20);
    const SpectrogramSettings& s = ctl->m_Model.settings;
    moveTo(s.left_x + s.width_x / 2, s.top_y + s.height_y / 2);
    focus();
    sink.lines.clear();
    xdo({"key", "c"});
    settleFor(100);
    // The key only asks for the copy; the paint makes it from the frame and clears the flag, which
    // is checked below.
    paint("clipboard");
    EXPECT_EQ(sink.lines, std::vector<std::string>{"KeyDown 67 0"});
    EXPECT_FALSE(ctl->m_CopyToClipboard);
    // xclip asks for the picture while this process serves the clipboard.
    const auto png = outputDir() / "clipboard-copy.png";
    varnik::os::RunOptions o;
    o.searchPath = true;
    o.timeoutMs = 5000;
    varnik::os::RunResult r;
    // Atomic because this thread polls it while the other one sets it. `r` needs no lock, as it is
    // read only after the join.
    std::atomic<bool> done{false};
    // xclip gets the picture from this process, which can answer only while it handles events. If
    // this thread waited for xclip itself, each would wait for the other until the time limit, so
    // the program runs on a second thread.
    std::thread reader([&] {
        r = varnik::os::runProgram(
            {"sh", "-c", "xclip -selection clipboard -t image/png -o > '" + png.string() + "'"}, o);
        done = true;
    });
    // One second longer than the limit given to xclip, so events are served for as long as it may
    // ask.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(6);
    while (!done && std::chrono::steady_clock::now() < end) {
        varnik::ui::pumpWx(2);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    reader.join();
    ASSERT_TRUE(r.succeeded()) << r.errorOutput;
    wxImage copy(png.string(), wxBITMAP_TYPE_PNG);
    ASSERT_TRUE(copy.IsOk());
    // The copy must cover the whole client area, margins and labels included, and not just the
    // plot.
    const wxSize client = ctl->surface()->canvas()->GetClientSize();
    EXPECT_EQ(copy.GetWidth(), client.x);
    EXPECT_EQ(copy.GetHeight(), client.y);
}

} // namespace

namespace {

class Picture : public Axes {
protected:
    // Filled by the hooks set in make(), so a test can check which texts came up and that none
    // did.
    std::vector<std::string> messages, reports;
    std::filesystem::path magick(const std::string& name, std::vector<std::string> args) {
        const auto file = outputDir() / name;
        args.insert(args.begin(), "convert");
        // The prefix sets the format whatever the file is called: a BMP with the plain information
        // header of 40 bytes.
        args.push_back("BMP3:" + file.string());
        varnik::os::RunOptions o;
        o.searchPath = true;
        const varnik::os::RunResult r = varnik::os::runProgram(args, o);
        EXPECT_TRUE(r.succeeded()) << r.errorOutput;
        return file;
    }
    void make() {
        put(3, Variant(int32_t(1))); // grey cells: the lowest value white
        image(100, 50);
        // As many rows as the plot holds, so these zeros replace the rows of 0.5 that image()
        // added and the whole plot shows the lowest value.
        rows(std::vector<float>(100, 0.0f), 50);
        // Both hooks are in place before a picture is named, because naming one loads it and may
        // raise messages at once.
        ctl->m_PictureMessage = [this](const std::string& m) { messages.push_back(m); };
        ctl->m_ReportObserver = [this](const cindral::ReportRecord& r) { reports.push_back(r.text); };
        settle("picture-none");
    }
    // Property 48 takes the path as UTF-16. The file is read during this call, so tests can check
    // the outcome without a paint.
    void name(const std::filesystem::path& file) { put(48, Variant(varnik::os::utf8ToUtf16(file.string()))); }
    // The colours a quarter and three quarters down the plot, in its middle.
    std::pair<Rgb, Rgb> upperAndLower(const std::filesystem::path& png) const {
        const SpectrogramSettings& s = ctl->m_Model.settings;
        const int x = s.left_x + s.width_x / 2;
        const std::vector<Rgb> p =
            magickPixels(png, {{x, s.top_y + s.height_y / 4}, {x, s.top_y + s.height_y * 3 / 4}});
        return {p[0], p[1]};
    }
};

TEST_F(Picture, ABmpLiesUnderTheImageOverTheWholeTimeRange) {
    make();
    // Blue over red; the image's white cells show it as it is.
    name(magick("half.bmp", {"-size", "256x128", "xc:blue", "-size", "256x128", "xc:red", "-append", "-type",
                             "TrueColor"}));
    // Property 47 is the switch bwithPicture. A loaded picture shows only with it on, which the
    // second half of the test checks.
    put(47, Variant(int32_t(1)));
    auto [upper, lower] = upperAndLower(paint("picture-half"));
    EXPECT_EQ(upper, (Rgb{0, 0, 255}))
        << "the upper half of the rows lies over the upper half of the picture";
    EXPECT_EQ(lower, (Rgb{255, 0, 0}));
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(reports.empty()) << "256 x 256 is a power of two";
    // Without bwithPicture the cells keep their palette colours.
    put(47, Variant(int32_t(0)));
    std::tie(upper, lower) = upperAndLower(paint("picture-off"));
    EXPECT_EQ(upper, kWhite);
    EXPECT_EQ(lower, kWhite);
}

TEST_F(Picture, OddSizesAreReportedAndBadFilesKeepThePreviousPicture) {
    make();
    // Without TrueColor ImageMagick could store a picture of one colour with a palette. Neither
    // 300 nor 200 is a power of two.
    const auto odd = magick("odd.bmp", {"-size", "300x200", "xc:green", "-type", "TrueColor"});
    name(odd);
    ASSERT_EQ(reports.size(), 1u);
    // The expected text passes through the same translation as the control's, so the comparison
    // does not depend on the language in use.
    EXPECT_EQ(reports[0], varnik::os::utf16ToUtf8(TranslateText(
                              u"Внимание, загружаемая картинка должна иметь линейные размеры кратные 2, "
                              u"выбранная картинка может отображаться некорректно!")));
    EXPECT_EQ(ctl->m_PictureSize, (std::pair<int32_t, int32_t>{300, 200}));
    // Remembered so that the bad files below can be shown to leave this very texture in place, and
    // not a new one loaded in its stead.
    const uint32_t texture = ctl->m_PictureTexture;
    EXPECT_NE(texture, 0u);
    // The information header given 64 bytes, and a file cut short.
    std::vector<char> bytes;
    {
        std::ifstream in(odd, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const auto header64 = outputDir() / "header64.bmp", cut = outputDir() / "cut.bmp";
    // A BMP starts with a file header of 14 bytes, so byte 14 is the lowest byte of the
    // information header's size. The valid value here is 40.
    bytes[14] = 64;
    std::ofstream(header64, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    // The right size is put back so that the missing data is all that is wrong with the second
    // file. A row takes 900 bytes, so 1,000 bytes with the headers hold just over one of the 200
    // rows.
    bytes[14] = 40;
    std::ofstream(cut, std::ios::binary).write(bytes.data(), 1000);
    const struct {
        std::filesystem::path file;
        std::vector<std::string> messages;
    } cases[] = {
        {header64, {"Unknown DIB file format."}},
        {cut, {"Image file conversion error."}},
        {outputDir() / "absent.bmp", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.string());
        // Cleared for each file, so the list holds what this file alone has caused. A file that
        // does not exist raises no message at all.
        messages.clear();
        name(c.file);
        EXPECT_EQ(messages, c.messages);
        EXPECT_EQ(ctl->m_PictureTexture, texture);
        EXPECT_EQ(ctl->m_PictureSize, (std::pair<int32_t, int32_t>{300, 200}));
        EXPECT_EQ(ctl->m_Model.m_sPictureName, varnik::os::utf8ToUtf16(c.file.string()))
            << "stored all the same";
    }
}

} // namespace

namespace {

class Rendering : public Axes {
protected:
    // The control drawn by DrawPicture onto a white page of 600 x 400.
    wxImage page(int32_t x, int32_t y, int32_t w, int32_t h) {
        wxBitmap bitmap(600, 400, 24);
        {
            // The inner block ends the memory DC before the bitmap is read, since wxWidgets wants
            // a bitmap deselected from its DC before it is used elsewhere.
            wxMemoryDC memory(bitmap);
            memory.SetBackground(*wxWHITE_BRUSH);
            memory.Clear();
            // DrawPicture takes the device context as a number, as other programs pass it, so the
            // wx object is registered under a handle. The handle is taken back before the DC is
            // destroyed, or it would point to an object that is gone.
            const varnik::ui::DcHandle dc = varnik::ui::registerDc(memory);
            std::vector<Variant> args{Variant(reinterpret_cast<const void*>(dc)), Variant(x), Variant(y),
                                      Variant(w), Variant(h)};
            EXPECT_EQ(ctl->invoke(56, DISPATCH_METHOD, args, nullptr), S_OK);
            varnik::ui::unregisterDc(dc);
        }
        return bitmap.ConvertToImage();
    }
};

TEST_F(Rendering, DrawPictureStretchesARenderOntoTheDeviceContext) {
    image(100, 50, 301, 250);
    settle("render-screen");
    wxImage render;
    // An empty rectangle asks for a render at the size of the control's window.
    ASSERT_TRUE(ctl->RenderToDib(CRect(), render));
    EXPECT_EQ(render.GetWidth(), 300) << "301 rounded down to a multiple of 4";
    EXPECT_EQ(render.GetHeight(), 250);
    const auto renderPng = outputDir() / "render.png";
    render.SaveFile(renderPng.string(), wxBITMAP_TYPE_PNG);
    const SpectrogramSettings& s = ctl->m_Model.settings;
    // Printed on white, the plot's cells and frame as on the screen.
    const std::vector<Rgb> r =
        magickPixels(renderPng, {{2, 2}, {s.left_x + s.width_x / 2, s.top_y + s.height_y / 2}});
    EXPECT_EQ(r[0], kWhite);
    // The cell colour of the render is the reference for both pages. It must differ from white, or
    // the comparisons could be met by an empty page.
    const Rgb cell = r[1];
    EXPECT_NE(cell, kWhite);

    const wxImage upright = page(50, 20, 500, 360);
    const auto pagePng = outputDir() / "page.png";
    upright.SaveFile(pagePng.string(), wxBITMAP_TYPE_PNG);
    // Twice the width and 1.44 times the height, from (50, 20).
    const int cx = 50 + (s.left_x + s.width_x / 2) * 500 / 300,
              cy = 20 + (s.top_y + s.height_y / 2) * 360 / 250;
    // The place covers 50 to 550 across and 20 to 380 down. The first two points lie outside it,
    // the last one five pixels inside its upper left corner.
    const std::vector<Rgb> p = magickPixels(pagePng, {{20, 10}, {580, 390}, {cx, cy}, {55, 25}});
    EXPECT_EQ(p[0], kWhite) << "outside the place";
    EXPECT_EQ(p[1], kWhite);
    EXPECT_EQ(p[2], cell);
    EXPECT_EQ(p[3], kWhite) << "the render's own white margin";

    // A negative height, as print previews pass it: the same picture upside down.
    const wxImage flipped = page(50, 380, 500, -360);
    flipped.SaveFile((outputDir() / "page-flipped.png").string(), wxBITMAP_TYPE_PNG);
    // The rows of the plot's cells down the column through its centre.
    auto cellRows = [&](const wxImage& img) {
        // The first and the last row with the cell colour. If there is none, both stay -1, which
        // the check on up.first below catches.
        std::pair<int, int> rows{-1, -1};
        for (int y = 0; y < img.GetHeight(); ++y)
            if (Rgb{img.GetRed(cx, y), img.GetGreen(cx, y), img.GetBlue(cx, y)} == cell) {
                if (rows.first < 0) rows.first = y;
                rows.second = y;
            }
        return rows;
    };
    const auto up = cellRows(upright), down = cellRows(flipped);
    ASSERT_GE(up.first, 20);
    // The place has 20 pixels of margin above and below on a page of 400, so turning it over sends
    // row y to 399 - y: a plot that ends at row 340 upright begins at row 59. One pixel is allowed
    // for the stretching.
    EXPECT_NEAR(down.first, 399 - up.second, 1);
    EXPECT_NEAR(down.second, 399 - up.first, 1);
    // And the window's own paint is as before.
    paint("render-screen-after");
    // The render was 300 pixels wide; the layout has to be back at the window's 301.
    EXPECT_EQ(ctl->m_Model.settings.width_x + ctl->m_Model.settings.left_x, 301);
}

} // namespace

namespace {

TEST_F(Navigation, TheWheelOverTheStripsScrollsAndZoomsInSmallSteps) {
    make(1000, 200);
    const double f = 0.98;
    enum Strip { kLeft, kBottom, kCorner };
    // A wheel step scrolls by 1 percent of the visible width, so 300 becomes 301, or zooms by
    // 0.98: in to 98, out to 100 / 0.98, about 102.04. A zoom also moves the start of the window,
    // which is why the start is marked as not checked there.
    const struct {
        const char* what;
        Strip strip;
        int quarter;
        std::vector<std::string> input;
        double lx, dx, ly, dy; // the window expected from 300, 100, 50, 100; -1: not checked
        double tolerance;
    } cases[] = {
        {"zone 5, away from the user: right by 1 percent",
         kBottom,
         0,
         {"click", "4"},
         301,
         100,
         50,
         100,
         1e-4},
        {"zone 8, towards the user: left by 1 percent", kBottom, 3, {"click", "5"}, 299, 100, 50, 100, 1e-4},
        {"zone 1, away from the user: up by 1 percent", kLeft, 0, {"click", "4"}, 300, 100, 51, 100, 1e-4},
        {"zone 7, away from the user: X zoom in", kBottom, 2, {"click", "4"}, -1, 100 * f, 50, 100, 1e-4},
        {"zone 3, towards the user: time zoom out", kLeft, 2, {"click", "5"}, 300, 100, -1, 100 / f, 1e-4},
        {"zone 9, a click: the whole time range", kCorner, 0, {"click", "1"}, 300, 100, -0.5, 199, 1e-4},
        {"Shift: twenty steps of time zoom out",
         kLeft,
         1,
         {"keydown", "shift", "click", "5", "keyup", "shift"},
         300,
         100,
         -1,
         100 / std::pow(f, 20),
         1e-3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // All four values are put again for each case, so the cases do not depend on each other or
        // on their order.
        put(9, Variant(300.0));
        put(10, Variant(100.0));
        put(11, Variant(50.0));
        put(12, Variant(100.0));
        paint("strips");
        const SpectrogramSettings& s = ctl->m_Model.settings;
        const auto [x, y] = c.strip == kLeft ? leftStrip(c.quarter)
                            : c.strip == kBottom
                                ? bottomStrip(c.quarter)
                                : std::pair<int, int>{s.left_x - 3, s.top_y + s.height_y + 2};
        moveTo(x, y);
        sink.lines.clear();
        xdo(c.input);
        // Input with a modifier key has more than two words and starts the twenty steps, which
        // need time to run out. A plain click or turn is done in one step.
        settleFor(c.input.size() > 2 ? 700 : 100);
        const cindral::CCindralModel& m = ctl->m_Model;
        if (c.lx >= 0) {
            EXPECT_NEAR(m.m_Mathlx, c.lx, c.tolerance * c.lx);
        }
        EXPECT_NEAR(m.m_Mathdx, c.dx, c.tolerance * c.dx);
        // -0.5 is a real expectation, the start of the whole time range, so the test for "not
        // checked" has to lie below it and cannot be a comparison with 0 as for X.
        if (c.ly >= -0.5) {
            // The tolerance is relative, and for a start as near to zero as -0.5 it would shrink
            // to 0.00005, so it is kept at 0.0001 or more.
            EXPECT_NEAR(m.m_Mathly, c.ly, std::max(c.tolerance * std::fabs(c.ly), 1e-4));
        }
        EXPECT_NEAR(m.m_Mathdy, c.dy, c.tolerance * c.dy);
    }
}

} // namespace
