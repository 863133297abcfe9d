// What the graph control puts on the clipboard: the texts of the three
// copies and the crop of a capture, from small graphs built here, and the
// hand-over to a clipboard that refuses at each step.
#include "belvar_clipboard_fake.h"
#include "belvar_fixture.h"

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace varnik::com;

namespace {

// Numbers with "." whatever the environment's locale says.
struct PointLocale {
    std::string saved;
    // Kept apart from saved, since a variable that is set but empty is not the same as one that is
    // not set.
    bool had = false;
    // The value is copied into a string because a later setenv may invalidate the pointer that
    // getenv returned.
    PointLocale() {
        if (const char* v = std::getenv("LC_ALL")) {
            had = true;
            saved = v;
        }
        ::setenv("LC_ALL", "C", 1);
    }
    ~PointLocale() {
        if (had)
            ::setenv("LC_ALL", saved.c_str(), 1);
        else
            ::unsetenv("LC_ALL");
    }
};

// Filling with zeros first removes the rest of a longer earlier text and leaves the new one
// terminated. The text has to be shorter than kBelvarTextUnits, as the copy does not check its
// length.
void setText(char16_t (&field)[kBelvarTextUnits], std::u16string_view text) {
    std::fill(std::begin(field), std::end(field), u'\0');
    std::copy(text.begin(), text.end(), field);
}

// Three graphs of 101 points over X 0..100 (X i at point i): graph g at point i holds g + i / 4.
struct Graph {
    // Owns all that a view points to. The samples lie graph after graph, so point i of graph g is
    // at g * size + i; a case may lower block->number afterwards without moving the graphs that
    // remain. Quarters are exact in a float, so expected texts need no rounding: graph 2 at point
    // 50 holds 2 + 12.5 = 14.5.
    std::unique_ptr<Struct_belvar> block = std::make_unique<Struct_belvar>();
    std::vector<float> samples;
    std::vector<double> x;
    int32_t CommentInd = 0;

    Graph(int32_t number = 3, int32_t size = 101) {
        Struct_belvar& s = *block;
        s.number = number;
        s.size = size;
        s.x_first = 0;
        s.x_end = size - 1;
        s.indexViewX_left = 0;
        s.indexViewX_rigth = size - 1;
        setText(s.caption, u"Опыт 1");
        setText(s.frm1, u"x=%g");
        for (int g = 0; g < kBelvarMaxGraphs; ++g)
            setText(s.frm2[g], u"y=%g");
        samples.resize(static_cast<std::size_t>(number) * size);
        for (int32_t g = 0; g < number; ++g)
            for (int32_t i = 0; i < size; ++i)
                samples[static_cast<std::size_t>(g) * size + i] = static_cast<float>(g + i / 4.0);
        for (int32_t i = 0; i < size; ++i)
            x.push_back(i);
    }
    // The view borrows the block and both vectors. It must not outlive the graph or a change in
    // the size of its vectors, which is why it is built anew for each call.
    GraphDataView view() const {
        GraphDataView v;
        v.block = block.get();
        v.CommentInd = CommentInd;
        v.samples = samples.data();
        v.x = x.data();
        return v;
    }
};

enum class Copy { CursorValues, DataCursor, DataTable };

// The two data copies differ only in DataText's last argument: true puts the cursor block in front
// of the table, false gives the table alone.
std::u16string build(const Graph& g, Copy copy, int32_t point) {
    switch (copy) {
    case Copy::CursorValues:
        return CursorValuesText(g.view(), point);
    case Copy::DataCursor:
        return DataText(g.view(), point, true);
    case Copy::DataTable:
        return DataText(g.view(), point, false);
    }
    return {};
}

TEST(ClipboardText, Table) {
    PointLocale locale;
    struct Case {
        const char* what;
        std::function<void(Graph&)> setUp;
        Copy copy;
        int32_t point;
        std::u16string text;
    };
    // The rows of a window of three points, two graphs named by their formats.
    const auto threeRows = [](Graph& g) {
        // At point 10 graph 0 holds 10 / 4 = 2.5 and graph 1 holds 3.5, which gives the row "10,
        // 2.5, 3.5". The second format is a bare %g without name or unit, so its heading cells
        // stay empty but keep their tabs.
        g.block->number = 2;
        g.block->indexViewX_left = 10;
        g.block->indexViewX_rigth = 12;
        setText(g.block->frm1, u"t = %g с");
        setText(g.block->frm2[0], u"U = %7.3f мВ");
        setText(g.block->frm2[1], u"%g");
    };
    const std::vector<Case> cases{
        {"graphs 0 and 2 visible of 3; the cursor point's own X", [](Graph& g) { g.block->valid[1] = 0; },
         Copy::CursorValues, 50, u"Опыт 1\nx=50\ny=12.5\ny=14.5\n\n"},
        {"blanks of a format stay in the cursor values",
         [](Graph& g) {
             g.block->number = 1;
             setText(g.block->frm2[0], u"U = %.1f мВ");
         },
         Copy::CursorValues, 2, u"Опыт 1\nx=2\nU = 0.5 мВ\n\n"},
        {"and become tabs in the cursor block of the data copy, whose table follows",
         [](Graph& g) {
             g.block->number = 1;
             g.block->indexViewX_left = 2;
             g.block->indexViewX_rigth = 3;
             setText(g.block->frm1, u"x = %g");
             setText(g.block->frm2[0], u"U = %.1f мВ");
         },
         Copy::DataCursor, 2, u"Опыт 1\nx\t=\t2\nU\t=\t0.5\tмВ\n\nx\tU\t\n\tмВ\t\n2\t0.5\n3\t0.75\n"},
        {"the table: names and units of every graph, rows of the visible window", threeRows, Copy::DataTable,
         0, u"t\tU\t\t\nс\tмВ\t\t\n10\t2.5\t3.5\n11\t2.75\t3.75\n12\t3\t4\n"},
        {"a hidden graph keeps its column in the table, under its name",
         [&](Graph& g) {
             threeRows(g);
             g.block->valid[0] = 0;
         },
         Copy::DataTable, 0, u"t\tU\t\t\nс\tмВ\t\t\n10\t2.5\t3.5\n11\t2.75\t3.75\n12\t3\t4\n"},
        {"CommentInd 1 leaves out names and units",
         [&](Graph& g) {
             threeRows(g);
             g.CommentInd = 1;
         },
         Copy::DataTable, 0, u"10\t2.5\t3.5\n11\t2.75\t3.75\n12\t3\t4\n"},
        {"spectrum mode leaves out point 0 of the table",
         [](Graph& g) {
             g.block->number = 1;
             g.block->spectr = 1;
             g.block->indexViewX_rigth = 2;
             g.CommentInd = 1;
         },
         Copy::DataTable, 0, u"1\t0.25\n2\t0.5\n"},
        {"alt_coords 1 takes the explicit X of the cursor point",
         [](Graph& g) {
             g.block->number = 1;
             g.block->alt_coords = 1;
             g.x[7] = 7.125;
         },
         Copy::CursorValues, 7, u"Опыт 1\nx=7.125\ny=1.75\n\n"},
        {"a format's %s and %n are copied as text",
         [](Graph& g) {
             g.block->number = 1;
             setText(g.block->frm1, u"%s%n");
             setText(g.block->frm2[0], u"%n %g %s");
         },
         Copy::CursorValues, 4, u"Опыт 1\n%s%n\n%n %g %s\n\n"},
        {"a cursor outside the graph gives no values", [](Graph& g) { g.block->number = 1; },
         Copy::CursorValues, 101, u"Опыт 1\nx=101\n\n"},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh graph, so that one case's settings cannot leak into the
        // next.
        Graph g;
        c.setUp(g);
        EXPECT_EQ(build(g, c.copy, c.point), c.text) << c.what;
    }
}

TEST(ClipboardText, AtMost240GraphsAtTheCursor) {
    PointLocale locale;
    Graph g(kBelvarMaxGraphs, 2);
    // The samples cover exactly kBelvarMaxGraphs graphs, so the larger count would lead past their
    // end if the builder took it at its word.
    g.block->number = kBelvarMaxGraphs + 1; // as a block from outside may say
    g.CommentInd = 1;
    g.block->indexViewX_rigth = 0;
    const std::u16string text = DataText(g.view(), 1, true);
    // caption, X, 240 values, empty line, then one row of 240 values
    EXPECT_EQ(std::count(text.begin(), text.end(), u'\n'), 1 + 1 + kBelvarMaxGraphs + 1 + 1);
    // The last value line is that of graph 239 at point 1: 239 + 1 / 4 = 239.25. After the empty
    // line comes the only row, point 0, with X 0 and then 0 and 1 from the first two graphs.
    EXPECT_NE(text.find(u"\ny=239.25\n\n0\t0\t1\t"), std::u16string::npos);
}

TEST(ClipboardCapture, CropRule) {
    ClipPicture picture;
    picture.width = 6;
    picture.height = 4;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            picture.rgb.insert(picture.rgb.end(), {uint8_t(x), uint8_t(y), uint8_t(7)});
    struct {
        int32_t w, h;
        bool buttonFace, ok;
        int32_t outW, outH;
        uint32_t first;
    } const cases[] = {
        {6, 4, true, true, 6, 4, 0x070000},  // the whole client area
        {6, 4, false, true, 4, 2, 0x070202}, // less the frame: the first pixel is (2, 2)
        {5, 3, false, true, 3, 1, 0x070202}, // a client area inside a larger picture
        {7, 4, true, false, 0, 0, 0},        // a picture smaller than the client area
        {2, 4, false, false, 0, 0, 0},       // nothing left inside the frame
    };
    for (const auto& c : cases) {
        // A new picture for each case, so the zero sizes expected after a refusal show that
        // nothing was stored in it.
        ClipPicture out;
        EXPECT_EQ(CropCapture(picture, c.w, c.h, c.buttonFace, out), c.ok) << c.w << "x" << c.h;
        EXPECT_EQ(out.width, c.outW);
        EXPECT_EQ(out.height, c.outH);
        EXPECT_EQ(out.Valid(), c.ok);
        if (!c.ok) continue;
        const int32_t edge = c.buttonFace ? 0 : 2;
        EXPECT_EQ(out.ColorAt(0, 0), c.first);
        // The last pixel shows that the far edges are not cut. For the 5 x 3 area the result is 3
        // x 1, and its last pixel is (2 + 2, 0 + 2) = (4, 2), the corner of the client area rather
        // than of the larger picture.
        EXPECT_EQ(out.ColorAt(c.outW - 1, c.outH - 1), picture.ColorAt(c.outW - 1 + edge, c.outH - 1 + edge));
    }
}

// Collects the trace lines, so that a test can check both that a message was written and that no
// other was.
struct TracingCtrl : CBelvarCtrl {
    std::vector<std::string> traces;
    void DebugTrace(const std::string& line) override { traces.push_back(line); }
};

// The control here has no window: the text copies work without one, while a capture yields
// nothing. This is also why TearDown releases the control without closing it.
struct HandOver : ::testing::Test {
    TracingCtrl* ctl = nullptr;
    FakeClipboard clipboard;
    void SetUp() override {
        belvarApp().ensureStarted();
        ctl = new TracingCtrl();
        ctl->initNew();
        ctl->m_Clipboard = &clipboard;
    }
    void TearDown() override { ctl->release(); }
};

TEST_F(HandOver, EachStepThatFails) {
    using Calls = std::vector<std::string>;
    struct {
        const char* what;
        // The answers of the three clipboard steps, followed by the calls they should lead to.
        // Close belongs to a successful open: it is expected after every later failure, but not
        // when the open itself was refused.
        bool open, empty, accept;
        Calls text, image;
        bool traced;
    } const cases[] = {
        {"a failed open copies nothing", false, true, true, {"open"}, {"open"}, false},
        {"a failed empty sets nothing and closes; the picture copy says so",
         true,
         false,
         true,
         {"open", "empty", "close"},
         {"open", "empty", "close"},
         true},
        // Without a window there is nothing to capture: the clipboard stays empty.
        {"every step taken",
         true,
         true,
         true,
         {"open", "empty", "text", "close"},
         {"open", "empty", "close"},
         false},
        {"a refused text is closed too",
         true,
         true,
         false,
         {"open", "empty", "text", "close"},
         {"open", "empty", "close"},
         false},
    };
    for (const auto& c : cases) {
        clipboard = FakeClipboard{};
        clipboard.open = c.open;
        clipboard.empty = c.empty;
        clipboard.accept = c.accept;
        ctl->traces.clear();
        ctl->CopyCursorValuesToClipboard();
        EXPECT_EQ(clipboard.calls, c.text) << c.what << " (cursor values)";
        clipboard.calls.clear();
        ctl->CopyDataToClipboard(true);
        EXPECT_EQ(clipboard.calls, c.text) << c.what << " (table)";
        clipboard.calls.clear();
        ASSERT_EQ(ctl->invoke(33, DISPATCH_METHOD, {}, nullptr), S_OK);
        EXPECT_EQ(clipboard.calls, c.image) << c.what << " (picture)";
        // The traces of all three copies are compared together. One line in the case of the failed
        // empty means that only the picture copy reports it, and the two text copies stay silent.
        EXPECT_EQ(ctl->traces, c.traced ? std::vector<std::string>{"Memory allocation error!"}
                                        : std::vector<std::string>{})
            << c.what;
    }
}

TEST_F(HandOver, TextsAreTheBuildersOverTheControlsData) {
    PointLocale locale;
    std::vector<float> curve{1, 2, 3, 4, 5};
    Variant v;
    // The comma expression sets v before invoke takes its address, so one variable can serve all
    // three calls. The count again precedes the buffer.
    ASSERT_EQ((v = Variant(int32_t(5)), ctl->invoke(7, DISPATCH_PROPERTYPUT, {&v, 1}, nullptr)), S_OK);
    ASSERT_EQ((v = Variant(static_cast<const void*>(curve.data())),
               ctl->invoke(28, DISPATCH_METHOD, {&v, 1}, nullptr)),
              S_OK);
    ASSERT_EQ((v = Variant(int32_t(3)), ctl->invoke(17, DISPATCH_PROPERTYPUT, {&v, 1}, nullptr)), S_OK);
    // No frame is drawn in this test, so the block is brought up to date by hand before any text
    // is built from it.
    ctl->BringBlockUpToDate();
    ctl->CopyCursorValuesToClipboard();
    EXPECT_EQ(clipboard.text, CursorValuesText(ctl->DataView(), 3));
    EXPECT_NE(clipboard.text.find(u"y=   4.00\n"), std::u16string::npos) << "the control's own format";
    ctl->CopyDataToClipboard(false);
    // The two flags have opposite senses: true asks CopyDataToClipboard for the table alone,
    // whereas in DataText it adds the cursor block.
    EXPECT_EQ(clipboard.text, DataText(ctl->DataView(), 3, true));
    ctl->CopyDataToClipboard(true);
    EXPECT_EQ(clipboard.text, DataText(ctl->DataView(), 3, false));
    EXPECT_NE(clipboard.text.find(u"\t1\n"), std::u16string::npos) << "rows from the first point";
}

TEST_F(HandOver, PushDataToClipBoardWaitsForTheFrame) {
    // Starting from zero lets the check below compare the whole word: the call must set the bits
    // 0x100 and 0x200 and no others.
    ctl->engine().m_Settings.update = 0;
    ASSERT_EQ(ctl->invoke(56, DISPATCH_METHOD, {}, nullptr), S_OK);
    EXPECT_EQ(ctl->engine().m_Settings.update, 0x300) << "the data copy as a table";
    EXPECT_TRUE(clipboard.calls.empty()) << "nothing copied before the frame";
}

} // namespace
