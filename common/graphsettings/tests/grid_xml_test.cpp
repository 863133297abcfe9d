// The graph configuration XML: one table of save and load cases, each run in
// the C locale and in a Russian one (whose decimal separator is a comma).
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <unistd.h>

#include "graphsettings/GridSettingsXml.h"

namespace {

namespace fs = std::filesystem;
using Comments = std::vector<std::u16string>;

// The process id keeps test processes running at the same time in separate directories, and the
// serial number keeps repeated names apart within one process, since every case runs under both
// locales with the same name. Only the directory is created here; the file itself is left to the
// caller to write and remove.
fs::path tempFile(const std::string& name) {
    static int serial = 0;
    fs::path dir = fs::temp_directory_path() / ("graphsettings-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    return dir / (std::to_string(++serial) + "-" + name);
}

// Reads in binary mode, so the checks on exact bytes, such as the search for a carriage return,
// see what was really stored. A file that cannot be opened gives an empty string.
std::string readFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// The stream closes when the function returns, so the text is on file before the reader opens it.
// Empty text still creates the file, which the EmptyFile case relies on to differ from a missing
// one.
void writeFile(const fs::path& p, const std::string& text) {
    std::ofstream f(p, std::ios::binary);
    f << text;
}

// A block as the reader leaves it before it reads: zero-filled, defaults set.
std::unique_ptr<Struct_belvar> readerDefaults() {
    // Construction alone is not enough: a constructed block has -1 in a cursor's IndexGraph, where
    // the reader leaves 0. The fill also clears any padding, which the bytewise comparison would
    // otherwise trip over.
    auto b = std::make_unique<Struct_belvar>();
    std::memset(static_cast<void*>(b.get()), 0, sizeof *b);
    SetDefaultGridSettings(b.get());
    return b;
}

// Stricter than comparing field by field: a NaN equals itself if its bits match, negative zero
// differs from zero, and padding counts. Both blocks must therefore start from the same fill
// before their fields are set.
bool sameBytes(const Struct_belvar& a, const Struct_belvar& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Names the first field where two blocks differ, for a readable failure.
std::string firstDifference(const Struct_belvar& a, const Struct_belvar& b) {
    // The answer is a byte offset from the start of the block, to be matched against the
    // structure's layout by hand.
    const auto* p = reinterpret_cast<const unsigned char*>(&a);
    const auto* q = reinterpret_cast<const unsigned char*>(&b);
    for (std::size_t i = 0; i < sizeof a; ++i)
        if (p[i] != q[i]) return "first difference at byte offset " + std::to_string(i);
    return "same";
}

// Clears the whole field first, so no tail of an older, longer text remains to upset a bytewise
// comparison. At most units - 1 are copied, which keeps a terminating zero: a field of 200 takes
// 199. The count is in UTF-16 units, not characters.
void setText(char16_t* field, std::size_t units, std::u16string_view text) {
    std::memset(field, 0, units * sizeof(char16_t));
    std::memcpy(field, text.data(), std::min(text.size(), units - 1) * sizeof(char16_t));
}
// Takes the size from the array's type, so a caller cannot pass a length that disagrees with the
// field.
template <std::size_t N> void setText(char16_t (&field)[N], std::u16string_view text) {
    setText(field, N, text);
}

// Gives the exact bit pattern, for checks where == is too weak: it treats 0.0 and -0.0 as equal
// and a NaN as unequal to itself. Copying the bytes avoids reading a double through a pointer of
// another type.
uint64_t bits(double d) {
    uint64_t u;
    std::memcpy(&u, &d, sizeof u);
    return u;
}

// Every field the document carries set away from its default, every graph,
// axis, window and cursor written; the fields it does not carry hold junk.
void fillEverything(Struct_belvar& b, Comments& comments) {
    b.sizeofgrid = 294816;
    b.left_x = -11;
    b.right_x = 12;
    b.top_y = 13;
    b.bottom_y = 14;
    b.width_x = 1500;
    b.height_y = 900;
    b.number_of_strings_in_hat = 3;
    b.cursor_x = 44;
    b.step = -5;
    b.mouse_x = 66;
    b.mouse_y = 30;
    b.timer = -1;
    b.update = 4;
    b.spectr = 1;
    b.font_size = 12;
    b.make_upor = 1;
    b.number = 240;
    b.ind = 17;
    b.position_of_cursor = 50;
    b.size = 500;
    b.type_abs = 4 | 16;
    b.type_x_axis = 2;
    b.type_y_axis = 1;
    // Together with the right index below, this gives the visible count expected after loading:
    // 400 - 10 + 1 = 391.
    b.indexViewX_left = 10;
    b.indexViewX_rigth = 400;
    b.math_min_y = -2.5;
    // One third has no finite binary or decimal form, so it only comes back bit for bit if 17
    // significant digits are written.
    b.math_width_y = 1.0 / 3.0;
    b.upor_delta = 1e-6;
    // The infinities and NaN have no digits to write, so they test the words used for them. The
    // NaN is negative to show that its sign survives too.
    b.upor_down = -std::numeric_limits<double>::infinity();
    b.upor_up = -std::numeric_limits<double>::quiet_NaN();
    b.x_first = 0.1;
    b.x_end = 12345.678901234567;
    setText(b.frm1, u"X = %.3f с");
    // Holds the characters that have a meaning in markup, both kinds of quote, and an emoji that
    // takes two UTF-16 units but four bytes in UTF-8.
    setText(b.caption, u"Заголовок <&\"'> 😀");
    setText(b.text_x_axis, u"Время (с)");
    setText(b.font_name, u"DejaVu Sans");
    b.cursor_color = 0x010203;
    // Too large for a signed 32-bit integer, so it must be written as 4294967295 and not as -1.
    b.digits_color = 0xFFFFFFFF;
    b.fon_color = 0x00FFFFFF;
    b.grid_color = 7;
    b.legend_color = 8;
    b.show_scale_prop_page = 0;
    b.alt_coords = 1;
    b.fontSizeLegend = 9;
    b.showLegend = 2;
    b.showCursor = 0;
    b.flagUsingAddCursors = 1;
    // The remainders give neighbouring graphs different values and use different periods, so a
    // value stored under the wrong index or in the wrong field shows up in the comparison.
    for (int i = 0; i < kBelvarMaxGraphs; ++i) {
        b.type_grf[i] = i % 3;
        b.type_line[i] = i % 5;
        b.type_fill[i] = i % 2;
        b.valid[i] = (i + 1) % 2;
        b.line_width[i] = 1 + i % 5;
        b.graph_axis[i] = i % 4;
        b.graph_color[i] = 0x00FFFFFFu - uint32_t(i);
        b.graph_type_info[i] = i % 4;
        std::u16string name = u"Канал №";
        name += char16_t(u'0' + i % 10);
        setText(b.graph_text[i], name);
        // Graph 7 gets conversion specifiers that would read or write through missing arguments if
        // the text were ever used as a format string. It has to pass through as plain data.
        setText(b.frm2[i], i == 7 ? u"%s%n" : u"Y = %.2f В");
    }
    // The last graph gets the longest name that fits, 199 units and the terminator. In Cyrillic
    // that is 398 bytes of UTF-8, so a limit counted in bytes would cut it short.
    setText(b.graph_text[239], std::u16string(199, u'я'));
    for (int i = 0; i < kBelvarAxisCount; ++i) {
        AxisRecord& a = b.axis[i];
        a.Side = 3 - i;
        // An axis not in use is left out of the document and would come back with defaults, as
        // PartlyShownGivesDefaultsForTheRest shows, so the comparison needs this set on all of
        // them.
        a.UseAxis = 1;
        a.Multiplicative = 0.1f * float(i + 1);
        a.Additive = -1.5f;
        a.Color = 0x112233u + uint32_t(i);
        setText(a.Text, u"Ось");
    }
    for (int i = 0; i < kBelvarWindowCount; ++i) {
        AdditionalWindowRecord& w = b.windows[i];
        // Hidden windows are not written, so without this the other fields would be lost on
        // loading.
        w.Visible = 1;
        w.GraphIndex = i % 240;
        w.PointIndex = i * 3;
        w.WindowPointX = -i;
        w.WindowPointY = i;
        w.TextColor = 0x123456;
        w.FonColor = 0xFFFFFFFF;
        // The line feed and tab have to be written as character references, because an XML parser
        // turns raw ones inside an attribute value into spaces.
        setText(w.Text, u"<Name>\n<ValueY>\tокно");
    }
    for (int i = 0; i < kBelvarCursorCount; ++i) {
        CursorRecord& c = b.cursors[i];
        c.Visible = 1;
        c.ViewLine = 1;
        c.Shape = i % 5;
        c.PositionX = i;
        c.PositionY = -0.0;
        c.IndexGraph = i;
        c.Color = -1;
        c.BindGraph = 1;
    }
    // Not in the document.
    b.reserved1 = 77;
    // These values differ from what the reader leaves in the same fields (2.0 here, zero in the
    // next two), so a field that slipped into the document would be noticed.
    b.reserved2 = 3.5;
    b.reserved3 = 4.5;
    b.reserved4 = 5.5;
    b.draw_header = 1;
    b.countViewX = 12345;
    for (AxisRecord& a : b.axis) {
        a.band_width = 33;
        a.label_width = 44;
    }
    // Nine comments go in and eight come out. The first six are written even when empty, but the
    // empty seventh is skipped, so the eighth and ninth each move down one place on loading.
    comments = {u"Первая строка", u"", u"третья: a<b & c", u"", u"", u"", u"", u"восьмая", u"девятая"};
}

// What the reader gives back for fillEverything.
void expectEverythingBack(const Struct_belvar& original, const Struct_belvar& loaded) {
    // Starts from a copy of what was saved and changes only the fields the document leaves out, so
    // a field that is lost in saving or loading fails the comparison without needing a check of
    // its own.
    auto expected = std::make_unique<Struct_belvar>(original);
    expected->reserved1 = 0;
    expected->reserved2 = 2.0;
    expected->reserved3 = 0.0;
    expected->reserved4 = 0.0;
    expected->draw_header = 0;
    // Worked out by the reader from the visible range, 400 - 10 + 1, and not taken from the 12345
    // in the saved block.
    expected->countViewX = 391;
    for (AxisRecord& a : expected->axis)
        a.band_width = a.label_width = 0;
    EXPECT_TRUE(sameBytes(*expected, loaded)) << firstDifference(*expected, loaded);
    EXPECT_EQ(bits(loaded.upor_delta), bits(1e-6));
    EXPECT_TRUE(std::isnan(loaded.upor_up) && std::signbit(loaded.upor_up));
}

// One row of the table. A row either fills a block to be saved and loaded again, or gives the
// document text directly; the text is used only when prepare is null. In the second kind, the
// saved block passed to expect is just a newly constructed one.
struct XmlCase {
    const char* name;
    // Makes the block, comments and range to save; null: load document instead.
    std::function<void(Struct_belvar&, Comments&, GraphRange&)> prepare;
    // A document to load instead of a saved one.
    std::string document;
    // In this table 0 means loaded, -1 that the text is empty or not well-formed, -2 that the root
    // is not Config, and -3 that the values read failed the block's check.
    int32_t result;
    std::function<void(const Struct_belvar& saved, const Struct_belvar& loaded, const Comments& comments,
                       const std::string& text)>
        expect;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in failure messages
// instead of a dump of the object's bytes.
void PrintTo(const XmlCase& c, std::ostream* os) {
    *os << c.name;
}

std::string config(const std::string& inside) {
    return "<?xml version=\"1.0\"?>\n<Config version=\"1\">\n" + inside + "</Config>\n";
}

// Used where nothing of the document may remain in the block. The block was filled with 0x77
// before loading, so this also shows that the reader reset it even when it returned an error.
void expectReaderDefaults(const Struct_belvar& loaded) {
    auto d = readerDefaults();
    EXPECT_TRUE(sameBytes(*d, loaded)) << firstDifference(*d, loaded);
}

// The names become part of the test names, so they must be unique and made of letters, digits and
// underscores.
const XmlCase kCases[] = {
    {"FullRoundTrip", [](Struct_belvar& b, Comments& c, GraphRange&) { fillEverything(b, c); }, "", 0,
     [](const Struct_belvar& saved, const Struct_belvar& loaded, const Comments& c, const std::string& text) {
         expectEverythingBack(saved, loaded);
         EXPECT_EQ(
             c, (Comments{u"Первая строка", u"", u"третья: a<b & c", u"", u"", u"", u"восьмая", u"девятая"}));
         // This is 1e-6 with 17 significant digits, enough to restore any double exactly. The
         // float below gets nine for the same reason.
         EXPECT_NE(text.find("upor_delta=\"9.9999999999999995e-07\""), std::string::npos);
         EXPECT_NE(text.find("upor_down=\"-inf\""), std::string::npos);
         EXPECT_NE(text.find("upor_up=\"-nan\""), std::string::npos);
         EXPECT_NE(text.find("frm2=\"%s%n\""), std::string::npos);
         EXPECT_NE(text.find("math_width_y=\"0.33333333333333331\""), std::string::npos);
         EXPECT_NE(text.find("Multiplicative=\"0.100000001\""), std::string::npos);
         EXPECT_NE(text.find("digits_color=\"4294967295\""), std::string::npos);
         // Works only while none of the texts and comments set by fillEverything contains a comma;
         // adding one there would fail this check for the wrong reason.
         EXPECT_EQ(text.find(','), std::string::npos) << "a number was written with a comma";
     }},
    {"PartlyShownGivesDefaultsForTheRest",
     [](Struct_belvar& b, Comments&, GraphRange&) {
         b.number = 3;
         // Graph 5 lies beyond the three graphs in use, so these two settings are not saved. The
         // axis and window below are dropped too, as neither is switched on.
         b.type_line[5] = 4;
         b.graph_color[5] = 1;
         b.axis[2].Side = 0;
         b.axis[2].Text[0] = u'x';
         b.windows[3].GraphIndex = 9;
         b.cursors[4].Visible = 1;
         b.cursors[4].PositionX = 42;
         b.cursors[4].Color = 0x00FF00;
     },
     "", 0,
     [](const Struct_belvar&, const Struct_belvar& loaded, const Comments& c, const std::string&) {
         auto d = readerDefaults();
         d->number = 3;
         d->cursors[4].Visible = 1;
         d->cursors[4].PositionX = 42;
         // The saved cursor kept the -1 it was constructed with. It was visible, so that value
         // went through the document and replaced the zero of the reader's defaults.
         d->cursors[4].IndexGraph = -1;
         d->cursors[4].Color = 0x00FF00;
         EXPECT_TRUE(sameBytes(*d, loaded)) << firstDifference(*d, loaded);
         // Hidden cursors are not written: they come back zero, not -1.
         EXPECT_EQ(loaded.cursors[0].IndexGraph, 0);
         EXPECT_EQ(loaded.cursors[0].Color, 0);
         EXPECT_TRUE(c.empty());
     }},
    {"EmptyConfig", nullptr, "<Config/>", 0,
     [](const Struct_belvar&, const Struct_belvar& loaded, const Comments& c, const std::string&) {
         expectReaderDefaults(loaded);
         // The vector held "kept" before the call, so a successful load clears it even when the
         // document has no comments.
         EXPECT_TRUE(c.empty());
     }},
    {"NotWellFormed", nullptr, "<Config><size>5</Config>", -1,
     [](const Struct_belvar&, const Struct_belvar& loaded, const Comments& c, const std::string&) {
         expectReaderDefaults(loaded);
         // With -1 and -2 the caller's comments stay untouched, although the block has already
         // been reset to defaults.
         EXPECT_EQ(c, Comments{u"kept"});
     }},
    {"EmptyFile", nullptr, "", -1,
     [](const Struct_belvar&, const Struct_belvar& loaded, const Comments&, const std::string&) {
         expectReaderDefaults(loaded);
     }},
    {"AnotherRoot", nullptr, "<Settings><Config/></Settings>", -2,
     [](const Struct_belvar&, const Struct_belvar& loaded, const Comments& c, const std::string&) {
         expectReaderDefaults(loaded);
         EXPECT_EQ(c, Comments{u"kept"});
     }},
    {"FailingBlock", nullptr,
     config("<size>1</size><number>4</number><Comments><Comment_1>a</Comment_1></Comments>"), -3,
     [](const Struct_belvar&, const Struct_belvar& loaded, const Comments& c, const std::string&) {
         expectReaderDefaults(loaded);
         // Unlike the earlier errors, -3 comes after the comments have been read, so they replace
         // the caller's while the block, including the number 4, is thrown away.
         EXPECT_EQ(c, Comments{u"a"});
     }},
    {"FailingBlockFromXEnd", nullptr, config("<GridMathData x_first=\"5\" x_end=\"nan\"/>"), -3,
     [](const Struct_belvar&, const Struct_belvar& loaded, const Comments&, const std::string&) {
         expectReaderDefaults(loaded);
     }},
    {"CheckRunsOnTheBlock", nullptr,
     config("<number>500</number><ind>-2</ind><size>50</size><GridMathData indexViewX_left=\"120\" "
            "indexViewX_rigth=\"120\"/>"),
     0,
     [](const Struct_belvar&, const Struct_belvar& loaded, const Comments&, const std::string&) {
         EXPECT_EQ(loaded.number, 240);
         EXPECT_EQ(loaded.ind, 0);
         // With 50 points the last index is 49, so the right end moves from 120 to 49. The left
         // end must stay below it and becomes 48, which leaves 49 - 48 + 1 = 2 visible points.
         EXPECT_EQ(loaded.indexViewX_left, 48);
         EXPECT_EQ(loaded.indexViewX_rigth, 49);
         EXPECT_EQ(loaded.countViewX, 2);
     }},
    {"GraphsWithoutNumberLandInGraphZero", nullptr,
     config(
         "<GraphSettings><Graph line_width=\"3\"/><Graph line_width=\"4\" valid=\"0\"/>"
         "<Graph number=\"240\" line_width=\"5\"/><Graph number=\"-1\" line_width=\"5\"/></GraphSettings>"),
     0,
     [](const Struct_belvar&, const Struct_belvar& loaded, const Comments&, const std::string&) {
         auto d = readerDefaults();
         // Both graphs without a number go to index 0, so the later width 4 overwrites 3. Numbers
         // 240 and -1 fall outside 0 to 239 and are ignored, which is why no graph has width 5.
         d->line_width[0] = 4;
         d->valid[0] = 0;
         EXPECT_TRUE(sameBytes(*d, loaded)) << firstDifference(*d, loaded);
     }},
    {"SiblingsWhateverTheirNamesAndARunningIndex", nullptr,
     config("<AddCursors><Other/><Cursor number=\"7\" Visible=\"1\"/><Note PositionX=\"9\"/></AddCursors>"
            "<AxisInfo><Axis number=\"3\" Side=\"1\"/><Axis number=\"4\" Side=\"2\"/></AxisInfo>"
            "<AdditionalWindows><Window number=\"98\" Visible=\"t\" Text=\"w\"/>"
            "<Window number=\"99\" Visible=\"1\"/></AdditionalWindows>"),
     0,
     [](const Struct_belvar&, const Struct_belvar& loaded, const Comments&, const std::string&) {
         auto d = readerDefaults();
         // The search starts at the first Cursor: the Other before it is not visited.
         d->cursors[7].Visible = 1;
         // Note has no number, so it goes on with index 7 from the sibling before it, and its name
         // does not matter. Attributes it lacks, such as Visible, keep the values already read.
         d->cursors[7].PositionX = 9;
         d->axis[3].Side = 1;
         // The letter t counts as true. Window 99 and axis 4 are one past the last valid index and
         // leave no trace.
         d->windows[98].Visible = 1;
         d->windows[98].Text[0] = u'w';
         EXPECT_TRUE(sameBytes(*d, loaded)) << firstDifference(*d, loaded);
     }},
    {"LimitedRange",
     [](Struct_belvar& b, Comments&, GraphRange& r) {
         b.number = 6;
         for (int i = 0; i < 6; ++i)
             b.line_width[i] = 10 + i;
         // The start is included and the end is not, so graphs 2, 3 and 4 are saved. They are
         // renumbered from 0, which puts widths 12, 13 and 14 at indices 0 to 2.
         r = GraphRange(2, 5);
     },
     "", 0,
     [](const Struct_belvar&, const Struct_belvar& loaded, const Comments&, const std::string& text) {
         EXPECT_NE(text.find("<number>3</number>"), std::string::npos);
         EXPECT_NE(
             text.find("<Graph number=\"0\" type_grf=\"0\" type_fill=\"0\" valid=\"1\" line_width=\"12\""),
             std::string::npos);
         EXPECT_NE(
             text.find("<Graph number=\"2\" type_grf=\"0\" type_fill=\"0\" valid=\"1\" line_width=\"14\""),
             std::string::npos);
         EXPECT_EQ(text.find("<Graph number=\"3\""), std::string::npos);
         EXPECT_EQ(loaded.number, 3);
         EXPECT_EQ(loaded.line_width[0], 12);
         EXPECT_EQ(loaded.line_width[1], 13);
         EXPECT_EQ(loaded.line_width[2], 14);
         // Past the three saved graphs the default width applies, not the 13 that graph 3 had
         // before saving.
         EXPECT_EQ(loaded.line_width[3], 1);
     }},
    {"RangeClampedToTheGraphs",
     [](Struct_belvar& b, Comments&, GraphRange& r) {
         b.number = 4;
         // The bounds are cut to 0 and 4, the graphs that exist, so all four are written.
         r = GraphRange(-3, 99);
     },
     "", 0,
     [](const Struct_belvar&, const Struct_belvar& loaded, const Comments&, const std::string& text) {
         EXPECT_NE(text.find("<number>4</number>"), std::string::npos);
         EXPECT_EQ(loaded.number, 4);
     }},
    {"NumberBeyondTheArraysWritesOnly240Graphs",
     [](Struct_belvar& b, Comments&, GraphRange&) { b.number = 100000; }, "", 0,
     [](const Struct_belvar&, const Struct_belvar& loaded, const Comments&, const std::string& text) {
         // The count is limited on writing as well, so the document never promises more graphs
         // than it holds.
         EXPECT_NE(text.find("<number>240</number>"), std::string::npos);
         EXPECT_NE(text.find("<Graph number=\"239\""), std::string::npos);
         EXPECT_EQ(text.find("<Graph number=\"240\""), std::string::npos);
         EXPECT_EQ(loaded.number, 240);
     }},
    {"FirstSixCommentsAlwaysLaterOnesWhenNotEmpty",
     [](Struct_belvar&, Comments& c, GraphRange&) { c = {u"", u"", u"", u"", u"", u"", u"", u"eight", u""}; },
     "", 0,
     [](const Struct_belvar&, const Struct_belvar&, const Comments& c, const std::string& text) {
         for (int k = 1; k <= 9; ++k) {
             const bool written = text.find("<Comment_" + std::to_string(k)) != std::string::npos;
             EXPECT_EQ(written, k <= 6 || k == 8) << "Comment_" << k;
         }
         // Seven entries for nine: the empty seventh and ninth were not written, so "eight" comes
         // back in seventh place. Positions after the sixth are not preserved when there are gaps.
         EXPECT_EQ(c, (Comments{u"", u"", u"", u"", u"", u"", u"eight"}));
     }},
    {"NumbersAsWcstodReadsThem", nullptr,
     config("<GridMathData upor_delta=\"  1e-6\" upor_down=\"-INF\" upor_up=\"+1e999\" x_first=\"0x1p-2\" "
            "x_end=\"1,5\" math_min_y=\"-nan\" math_width_y=\"abc\"/><AxisInfo><Axis number=\"1\" "
            "Multiplicative=\"1e60\" Additive=\"2.5e-3x\"/></AxisInfo>"),
     0,
     [](const Struct_belvar&, const Struct_belvar& loaded, const Comments&, const std::string&) {
         EXPECT_EQ(bits(loaded.upor_delta), bits(1e-6));
         EXPECT_EQ(loaded.upor_down, -std::numeric_limits<double>::infinity());
         EXPECT_EQ(loaded.upor_up, std::numeric_limits<double>::infinity());
         EXPECT_EQ(loaded.x_first, 0.25);
         // Reading stops at the comma in both locales. A conversion that followed the Russian
         // locale would give 1.5 here.
         EXPECT_EQ(loaded.x_end, 1.0);
         EXPECT_TRUE(std::isnan(loaded.math_min_y) && std::signbit(loaded.math_min_y));
         EXPECT_EQ(loaded.math_width_y, 0.0);
         // 1e60 fits a double but not a float, so it becomes infinity. The next value ends at the
         // x, and the digits before it still count.
         EXPECT_EQ(loaded.axis[1].Multiplicative, std::numeric_limits<float>::infinity());
         EXPECT_EQ(loaded.axis[1].Additive, 2.5e-3f);
     }},
    {"IntegerKinds", nullptr,
     config("<sizeofgrid>294816abc</sizeofgrid><timer>99999999999</timer><size> 4294967396</size>"
            "<font_size>0x20</font_size><GridDimensions left_x=\"99999999999\" top_y=\"0x10\"/>"
            "<GridSetup type_abs=\"4294967297\" show_scale_prop_page=\" -7\"/>"
            "<GridColors cursor_color=\"4294967295\" grid_color=\"-1\" fon_color=\"4294967296\"/>"
            "<AxisInfo><Axis number=\"0\" UseAxis=\"yes\"/><Axis number=\"1\" UseAxis=\"T\"/>"
            "<Axis number=\"2\" UseAxis=\"2\" Side=\"-99999999999\"/></AxisInfo>"),
     0,
     [](const Struct_belvar&, const Struct_belvar& loaded, const Comments&, const std::string&) {
         EXPECT_EQ(loaded.sizeofgrid, 294816u);
         EXPECT_EQ(loaded.timer, 2147483647);  // _wtoi clamps
         // 4294967396 is 2 to the power 32 plus 100, so 100 is left. In the same way type_abs, 2
         // to the power 32 plus 1, becomes 1.
         EXPECT_EQ(loaded.size, 100);          // _wtoll keeps the low 32 bits
         EXPECT_EQ(loaded.font_size, 0);       // no hexadecimal in _wtoll
         EXPECT_EQ(loaded.left_x, 2147483647); // as_int clamps
         EXPECT_EQ(loaded.top_y, 16);          // as_int reads 0x
         EXPECT_EQ(loaded.type_abs, 1);        // as_llong, low 32 bits
         EXPECT_EQ(loaded.show_scale_prop_page, -7);
         EXPECT_EQ(loaded.cursor_color, 0xFFFFFFFFu);
         // For colours, -1 gives 0 and does not wrap to 4294967295. One more than the largest
         // value also gives 0.
         EXPECT_EQ(loaded.grid_color, 0u);
         EXPECT_EQ(loaded.fon_color, 0u);
         EXPECT_EQ(loaded.axis[0].UseAxis, 1);
         EXPECT_EQ(loaded.axis[1].UseAxis, 1);
         // "yes", "T" and "1" switch a flag on, but the digit 2 does not.
         EXPECT_EQ(loaded.axis[2].UseAxis, 0);
         // Written as a subtraction because 2147483648 does not fit an int, so its negative cannot
         // be written as a plain int constant.
         EXPECT_EQ(loaded.axis[2].Side, -2147483647 - 1);
     }},
    {"AltCoordsOfGridSetupWins", nullptr, config("<alt_coords>2</alt_coords><GridSetup alt_coords=\"1\"/>"),
     0,
     [](const Struct_belvar&, const Struct_belvar& loaded, const Comments&, const std::string&) {
         // Both places carry the setting, and the attribute replaces the element's 2.
         EXPECT_EQ(loaded.alt_coords, 1);
         EXPECT_EQ(loaded.type_x_axis, 2);
     }},
    {"TextsCutAt199UnitsWithoutSplittingAPair", nullptr,
     config("<GridText caption=\"" + std::string(198, 'a') + "\xF0\x9F\x98\x80" + "\" font_name=\"" +
            std::string(300, 'b') + "\"/><AdditionalWindows><Window number=\"0\" Text=\"" +
            std::string(350, 'c') + "\"/></AdditionalWindows>"),
     0,
     [](const Struct_belvar&, const Struct_belvar& loaded, const Comments&, const std::string&) {
         // After 198 letters there is room for one more unit, but the emoji needs two. It is
         // dropped whole, so the text ends at 198 and not 199.
         EXPECT_EQ(std::u16string(loaded.caption), std::u16string(198, u'a'));
         EXPECT_EQ(std::u16string(loaded.font_name), std::u16string(199, u'b'));
         EXPECT_EQ(std::u16string(loaded.windows[0].Text), std::u16string(199, u'c'));
     }},
    // Characters XML 1.0 cannot hold are written in the _xHHHH_ escape form,
    // so xmllint takes the document; the text's own "_xHHHH_" is kept apart,
    // and every text reads back as it was.
    {"ControlCharactersRoundTripInWellFormedXml",
     [](Struct_belvar& b, Comments& c, GraphRange&) {
         // The literal is split because a hexadecimal escape takes every hex digit that follows:
         // "\x01b" would be the single character 0x1B.
         setText(b.caption, u"a\x01"
                            u"b\x1F\x0B\x0C\uFFFE\uFFFF\tc\nd");
         // Only an underscore that starts a complete escape of four hex digits has to be escaped
         // itself. The last two pieces do not have that form and are written as they are.
         setText(b.frm1, u"_x0041_ and _x005F_ and _x12_ and _xZZZZ_");
         setText(b.windows[0].Text, u"\x02окно\x07");
         b.windows[0].Visible = 1;
         c = {u"\x01", u"строка\x1B[0m", u"_x0001_"};
     },
     "", 0,
     [](const Struct_belvar&, const Struct_belvar& loaded, const Comments& c, const std::string& text) {
         EXPECT_EQ(std::u16string(loaded.caption), u"a\x01"
                                                   u"b\x1F\x0B\x0C\uFFFE\uFFFF\tc\nd");
         EXPECT_EQ(std::u16string(loaded.frm1), u"_x0041_ and _x005F_ and _x12_ and _xZZZZ_");
         EXPECT_EQ(std::u16string(loaded.windows[0].Text), u"\x02окно\x07");
         EXPECT_EQ(c, (Comments{u"\x01", u"строка\x1B[0m", u"_x0001_"}));
         // Tab, line feed and carriage return are the only references XML 1.0 takes.
         for (std::size_t at = text.find("&#"); at != std::string::npos; at = text.find("&#", at + 1)) {
             const std::string ref = text.substr(at, 5);
             EXPECT_TRUE(ref == "&#09;" || ref == "&#10;" || ref == "&#13;") << ref;
         }
         // The cast matters where char is signed: the bytes of Cyrillic text would be negative
         // there and pass for control characters.
         for (char ch : text)
             EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20 && ch != '\t' && ch != '\n' && ch != '\r');
         EXPECT_NE(text.find("a_x0001_b_x001F__x000B__x000C__xFFFE__xFFFF_"), std::string::npos) << text;
         EXPECT_NE(text.find("_x005F_x0041_ and _x005F_x005F_ and _x12_"), std::string::npos) << text;
     }},
    {"EscapesWrittenByHandAreUndone", nullptr,
     config("<GridText caption=\"x_x0007_y_x00e9__x005f_x0041_\"/><Comments><Comment_1>_x0001_</Comment_1>"
            "</Comments>"),
     0,
     [](const Struct_belvar&, const Struct_belvar& loaded, const Comments& c, const std::string&) {
         // Hex digits may be in either case. The escaped underscore becomes a plain one, and the
         // x0041_ after it is not decoded again, so the text is undone in one pass only.
         EXPECT_EQ(std::u16string(loaded.caption), u"x\x07yé_x0041_");
         EXPECT_EQ(c, Comments{u"\x01"});
     }},
    {"DtxFileWithDataAfterTheDocument", nullptr,
     config("<size>3</size><GridMathData indexViewX_rigth=\"2\"/>") + "0\t1.5\t2\n1\t2.5\t3\n2\t3.5\t4\n", 0,
     [](const Struct_belvar&, const Struct_belvar& loaded, const Comments&, const std::string&) {
         // The rows after the closing tag would not be allowed in a well-formed document. The
         // reader has to stop at the end of Config and still return 0.
         EXPECT_EQ(loaded.size, 3);
         EXPECT_EQ(loaded.indexViewX_rigth, 2);
     }},
};

// The locale belongs to the whole process, so it is set before each test and put back to C
// afterwards, or it would affect tests that run later.
class Xml : public ::testing::TestWithParam<std::tuple<XmlCase, const char*>> {
protected:
    void SetUp() override {
        const char* locale = std::get<1>(GetParam());
        ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr)
            << locale << " is not available (scripts/setup makes it)";
        // Without a decimal comma the Russian run would merely repeat the C one and prove nothing,
        // so the separator itself is checked.
        if (std::string(locale) != "C") {
            ASSERT_STREQ(std::localeconv()->decimal_point, ",");
        }
    }
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

// Gets a document by saving a prepared block or from the table, loads it from the file, lets the
// case check the result, then loads the same bytes from memory. The case sees the text too, so it
// can check what was written as well as what was read.
TEST_P(Xml, SaveAndLoad) {
    const XmlCase& c = std::get<0>(GetParam());
    auto saved = std::make_unique<Struct_belvar>();
    Comments comments;
    GraphRange range;
    const fs::path file = tempFile(std::string(c.name) + ".xml");
    std::string text = c.document;
    if (c.prepare) {
        c.prepare(*saved, comments, range);
        ASSERT_TRUE(range.SaveGridSettingsXml(file.string(), saved.get(), comments.data(), comments.size()));
        text = readFile(file);
    } else {
        writeFile(file, text);
    }
    auto loaded = std::make_unique<Struct_belvar>();
    // A pattern that is neither zero nor a default shows up any byte the reader fails to set.
    std::memset(static_cast<void*>(loaded.get()), 0x77, sizeof *loaded);
    // A marker that lets a case tell untouched comments from cleared ones.
    Comments read{u"kept"};
    EXPECT_EQ(LoadGridSettingsXml(file.string(), loaded.get(), read), c.result);
    c.expect(*saved, *loaded, read, text);

    // The same bytes from memory give the same answer and block.
    auto fromMemory = std::make_unique<Struct_belvar>();
    Comments read2{u"kept"};
    EXPECT_EQ(LoadGridSettingsXmlBuffer(text.data(), text.size(), fromMemory.get(), read2), c.result);
    // One block began as 0x77 bytes and the other as constructed, so equality also shows that the
    // result does not depend on what the caller's block held.
    EXPECT_TRUE(sameBytes(*loaded, *fromMemory));
    EXPECT_EQ(read, read2);
    fs::remove(file);
}

INSTANTIATE_TEST_SUITE_P(Cases, Xml,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values("C", "ru_RU.UTF-8")),
                         [](const auto& info) {
                             // The locale's own name contains a dot and a hyphen, which are not
                             // allowed in test names, so short suffixes are used, as in
                             // FullRoundTrip_ru.
                             return std::string(std::get<0>(info.param).name) +
                                    (std::string(std::get<1>(info.param)) == "C" ? "_C" : "_ru");
                         });

TEST(XmlFile, MissingFileAndUnwritablePath) {
    auto b = std::make_unique<Struct_belvar>();
    Comments c{u"kept"};
    EXPECT_EQ(LoadGridSettingsXml("/nonexistent/graph.xml", b.get(), c), -1);
    EXPECT_EQ(c, Comments{u"kept"});
    EXPECT_EQ(b->cursors[0].IndexGraph, 0) << "the reader's defaults come from a zero-filled block";
    EXPECT_FALSE(GraphRange().SaveGridSettingsXml("/nonexistent/graph.xml", b.get(), nullptr, 0));
    // The path itself can be written, so the null block alone accounts for the failure.
    EXPECT_FALSE(GraphRange().SaveGridSettingsXml(tempFile("null.xml").string(), nullptr, nullptr, 0));
    // A null block is refused with the same -1 as a file that cannot be read, and so is a null
    // buffer with a length.
    EXPECT_EQ(LoadGridSettingsXml("/nonexistent/graph.xml", nullptr, c), -1);
    EXPECT_EQ(LoadGridSettingsXmlBuffer(nullptr, 4, b.get(), c), -1);
}

TEST(XmlFile, DocumentShape) {
    auto b = std::make_unique<Struct_belvar>();
    const fs::path file = tempFile("shape.xml");
    const std::u16string comments[9];
    ASSERT_TRUE(GraphRange().SaveGridSettingsXml(file.string(), b.get(), comments, 9));
    const std::string text = readFile(file);
    // Searching backwards from position 0 can only match at the very start, so this is a test for
    // a prefix.
    EXPECT_EQ(
        text.rfind("<?xml version=\"1.0\"?>\n<Config version=\"1\">\n\t<MaxNumber>240</MaxNumber>\n"
                   "\t<MaxTextLengthInByte>200</MaxTextLengthInByte>\n\t<sizeofgrid>294816</sizeofgrid>\n",
                   0),
        0u)
        << text.substr(0, 200);
    // The sixth is the last comment written even when empty, and it has separate opening and
    // closing tags, not the short form.
    EXPECT_NE(text.find("\t\t<Comment_6></Comment_6>\n"), std::string::npos);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.substr(0, 3), "<?x") << "no byte-order mark";
    fs::remove(file);
}

} // namespace
