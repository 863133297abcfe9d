// The graph control's data files through its dispatch interface: what the
// save methods write for each extension, what the load method answers at
// each stage, and the round trip of curves through a .dtx file.
#include "belvar_fixture.h"

#include "graphsettings/GridSettingsXml.h"
#include "holmar/holmar.h"
#include "scrivel/scrivel.h"
#include "yexcel/book.h"

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

using namespace varnik::com;
namespace fs = std::filesystem;

namespace {

// Drives a windowless control through its dispatch ids and compares the files it writes, and the
// state it keeps, with values worked out by hand. The save and load tests call fill() first, which
// gives the control a known set of 50 points in three curves, and each Files test works in a
// folder of its own. Failure cases copy the control's state or the old file beforehand and compare
// afterwards, so a half-done change shows up. The last test needs no files: it checks the
// control's event map against the type library.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The stream is a temporary, so it is flushed and closed at the end of the statement and the
// control can open a complete file right after. Existing content is replaced.
void writeFile(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

// Counts the direct children only, without descending. A missing folder throws, so call it just
// where the folder is known to exist.
std::size_t entries(const fs::path& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {}));
}

// Writes of this process beyond `bytes` into any file fail (EFBIG) while it
// lives: a failure injected under every file function alike, which holds for
// root too, unlike a read-only folder.
struct FileSizeLimit {
    rlimit before{};
    void (*signalBefore)(int) = nullptr;
    explicit FileSizeLimit(rlim_t bytes) {
        // The default action of SIGXFSZ ends the process. It has to be ignored before the limit
        // drops, so that an oversized write returns an error to the code under test instead.
        signalBefore = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &before);
        // Only the soft limit is lowered. The hard limit stays as it was, because an unprivileged
        // process could not raise it again in the destructor.
        const rlimit lowered{bytes, before.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    // Undone in reverse order: the limit goes back up before the old signal action returns, so a
    // large write never meets both the low limit and the default action.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, signalBefore);
    }
};

struct Files : Control {
    fs::path dir;
    void SetUp() override {
        Control::SetUp();
        // The process id and the test name keep test programs that run side by side out of each
        // other's folders.
        dir = fs::temp_directory_path() / ("belvar-files-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        fs::remove_all(dir);
        Control::TearDown();
    }
    // Another control, as a host that opens the file later.
    void fresh() {
        // The old control is released here and the new one by TearDown. References taken into the
        // old control's engine must not be used after this call.
        ctl->release();
        ctl = new CBelvarCtrl();
        ctl->initNew();
    }
    Variant text(const fs::path& p) { return Variant(varnik::os::utf8ToUtf16(p.string())); }
    // Three curves of 50 points: curve k, point i holds k * 100 + i / 4.
    void fill() {
        // A failed ASSERT leaves only fill(), not the test that called it, so the test goes on
        // with a partly filled control.
        ASSERT_EQ(put(7, Variant(int32_t(50))), S_OK);
        ASSERT_EQ(put(8, Variant(int32_t(3))), S_OK);
        // With 50 points over x from 0 to 49 the step is 1, so the x value of a row equals its
        // point index. The row searches in the tests, such as 49 and a tab, depend on this.
        ASSERT_EQ(put(12, Variant(49.0)), S_OK);
        std::vector<float> v(50);
        for (int k = 0; k < 3; ++k) {
            // Property 18 chooses the curve that method 28 fills, so it has to be set first. The
            // pointer carries no length: v must hold as many floats as property 7 was given.
            // Quarter steps are exact in a float, for example 212.25 for curve 2, point 49.
            ASSERT_EQ(put(18, Variant(int32_t(k))), S_OK);
            for (int i = 0; i < 50; ++i)
                v[i] = float(k * 100 + i / 4.0);
            ASSERT_EQ(callInt(28, {Variant(static_cast<const void*>(v.data()))}), 0);
        }
        ASSERT_EQ(put(59, Variant(int32_t(0))), S_OK);
        ASSERT_EQ(put(60, Variant(std::u16string(u"опыт"))), S_OK);
    }
};

TEST_F(Files, DtxRoundTrip) {
    fill();
    const fs::path file = dir / "sub" / "a.dtx";
    EXPECT_EQ(callInt(61, {text(file)}), 0);
    const std::string written = readFile(file);
    // rfind with position 0 can match only at the very start, so this is a "starts with" test.
    EXPECT_EQ(written.rfind("<", 0), 0u) << "the settings XML first";
    EXPECT_NE(written.find("опыт"), std::string::npos);
    EXPECT_NE(written.find("\r\n49\t"), std::string::npos);

    // A new control has none of the curves, so what is read below can only have come from the
    // file.
    fresh();
    EXPECT_EQ(callInt(118, {text(file)}), 0);
    EXPECT_EQ(get(7).asInt(), 50);
    EXPECT_EQ(get(8).asInt(), 3);
    // The curves lie one after another: point i of curve k is at k * 50 + i, so the last point of
    // curve 2 is at 149.
    ASSERT_EQ(ctl->engine().m_Samples.Size(), 150);
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 50; ++i)
            ASSERT_FLOAT_EQ(ctl->engine().m_Samples[k * 50 + i], float(k * 100 + i / 4.0)) << k << " " << i;
    EXPECT_EQ(ctl->m_Comments[0], u"опыт");
    EXPECT_DOUBLE_EQ(get(12).asR8(), 49.0);
}

TEST_F(Files, ASaveBeforeTheFirstFrameStoresTheView) {
    fill();
    // This fixture draws no frame, so the window 10 to 20 and the cursor 15 have to reach the file
    // without a frame to apply them.
    ASSERT_EQ(callInt(137, {Variant(int32_t(10)), Variant(int32_t(20))}), 0);
    ASSERT_EQ(put(17, Variant(int32_t(15))), S_OK);
    const fs::path file = dir / "view.dtx";
    ASSERT_EQ(callInt(61, {text(file)}), 0);
    // The block takes 294816 bytes, hence the heap and not the stack.
    auto saved = std::make_unique<Struct_belvar>();
    std::vector<std::u16string> comments;
    // The settings reader is called directly, so the check is on what the file holds and not on
    // what the load method makes of it.
    ASSERT_EQ(LoadGridSettingsXml(file.string(), saved.get(), comments), 0);
    EXPECT_EQ(saved->size, 50);
    EXPECT_EQ(saved->indexViewX_left, 10);
    EXPECT_EQ(saved->indexViewX_rigth, 20);
    EXPECT_EQ(saved->position_of_cursor, 15);
    EXPECT_DOUBLE_EQ(saved->x_end, 49.0);
}

TEST_F(Files, SaveLayoutsByExtension) {
    fill();
    struct Case {
        const char* name;
        DispId id;
        std::vector<Variant> extra;
        int64_t result;
        const char* starts; // what the file starts with ("" for none)
        const char* holds;
    } cases[] = {
        {"upper.DTX", 61, {}, 0, "\xEF\xBB\xBF", "опыт\r\n"},
        {"b.dtu", 61, {}, 0, "\xEF\xBB\xBF", "\r\n0\t0\t100\t200\r\n"},
        {"c.csv",
         61,
         {},
         0,
         "\xEF\xBB\xBFTime;x;y;y;y;\r\n",
         "\r\n1;1.000000;0.250000;100.250000;200.250000;\r\n"},
        {"d.xls", 61, {}, 0, "\xD0\xCF\x11\xE0", ""},
        {"limit.dtx", 95, {Variant(int32_t(1)), Variant(int32_t(3))}, 0, "<", "\r\n0\t100\t200\r\n"},
        {"limit.dtu",
         95,
         {Variant(int32_t(1)), Variant(int32_t(2))},
         0,
         "\xEF\xBB\xBF#TypeXAxis 0 #TypeYAxis 0",
         "#ind 1 #ClrGrf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Variant> args{text(dir / c.name)};
        // Method 95 takes two curve bounds after the path. With 1 and 3 the file holds curves 1
        // and 2, so the row of point 0 reads 0, 100, 200.
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        EXPECT_EQ(callInt(c.id, args), c.result);
        const std::string w = readFile(dir / c.name);
        EXPECT_EQ(w.rfind(c.starts, 0), 0u) << w.substr(0, 40);
        // An empty string is found in any text, so d.xls is checked by its first bytes alone.
        EXPECT_NE(w.find(c.holds), std::string::npos) << w.substr(0, 300);
    }
    // Limited saves ran after d.xls, and the record of the sheet export is still that of d.xls.
    EXPECT_TRUE(ctl->m_LastXlsExport.saved);
    EXPECT_FALSE(ctl->m_LastXlsExport.cut);
    // The extension's case counts: a.dtx begins with the settings XML, while upper.DTX gets text
    // without it.
    EXPECT_EQ(readFile(dir / "upper.DTX").find("<Config"), std::string::npos);
    // A picture is the picture writer's: without a window it has nothing to
    // draw, and both methods answer alike and write nothing.
    EXPECT_EQ(callInt(61, {text(dir / "e.png")}), callInt(67, {text(dir / "e.png")}));
    EXPECT_FALSE(fs::exists(dir / "e.png"));
    // A folder that cannot be made: a file stands where it should be.
    writeFile(dir / "blocked", "x");
    EXPECT_LT(callInt(61, {text(dir / "blocked" / "f.dtu")}), 0);
    EXPECT_LT(callInt(95, {text(dir / "blocked" / "f.dtu"), Variant(int32_t(0)), Variant(int32_t(3))}), 0);
}

TEST_F(Files, LoadAnswersEachStage) {
    fill();
    const fs::path good = dir / "good.dtx";
    ASSERT_EQ(callInt(61, {text(good)}), 0);
    const std::string whole = readFile(good);
    // Row 49 is the last one. Cutting the text there leaves 49 rows under settings that announce
    // 50 points.
    const std::size_t lastRow = whole.rfind("49\t");
    ASSERT_NE(lastRow, std::string::npos);
    writeFile(dir / "short.dtx", whole.substr(0, lastRow));
    std::string fewer = whole;
    // Erases values from their tab up to the next tab or line end. Row 0 goes from 0, 0, 100, 200
    // to 0, 0, 100, and every row ends up with fewer values than the three curves in the settings.
    for (std::size_t at = fewer.find("\t200"); at != std::string::npos; at = fewer.find("\t2", at))
        fewer.erase(at, fewer.find_first_of("\r\t", at + 1) - at);
    writeFile(dir / "columns.dtx", fewer);
    writeFile(dir / "broken.dtx", "<Config version=\"1\"><GridDimensions\n0\t1\r\n1\t2\r\n");

    struct Case {
        const char* name;
        int64_t result;
    } cases[] = {
        {"good.dtu", -1},  {"missing.dtx", -2}, {"broken.dtx", -3},
        {"short.dtx", -4}, {"columns.dtx", -5}, {"good.dtx", 0},
    };
    // There is no good.dtu on disk, yet it expects -1 and not the -2 of a missing file: the
    // extension is judged first.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        // Another shape than the files': 20 points of two curves, a comment.
        ASSERT_EQ(put(7, Variant(int32_t(20))), S_OK);
        ASSERT_EQ(put(8, Variant(int32_t(2))), S_OK);
        ASSERT_EQ(put(1, Variant(int32_t(0x123456))), S_OK);
        ASSERT_EQ(put(60, Variant(std::u16string(u"before"))), S_OK);
        // Values other than zero, so that a load which clears or refills the samples before
        // failing is noticed.
        for (int32_t i = 0; i < ctl->engine().m_Samples.Size(); ++i)
            ctl->engine().m_Samples[i] = float(i) * 0.5f;
        auto settings = std::make_unique<Struct_belvar>(ctl->engine().m_Settings);
        auto pending = std::make_unique<Struct_belvar>(ctl->engine().m_PendingSettings);
        const std::vector<float> samples(ctl->engine().m_Samples.Data(),
                                         ctl->engine().m_Samples.Data() + ctl->engine().m_Samples.Size());
        const auto comments = ctl->m_Comments;

        EXPECT_EQ(callInt(118, {text(dir / c.name)}), c.result);
        if (c.result == 0) {
            EXPECT_EQ(get(7).asInt(), 50);
            EXPECT_EQ(ctl->m_Comments[0], u"опыт");
            continue;
        }
        // Compared byte by byte: even a load that fails at the late stages, -4 or -5, must leave
        // both the live and the pending settings as they were.
        EXPECT_EQ(std::memcmp(settings.get(), &ctl->engine().m_Settings, sizeof *settings), 0);
        EXPECT_EQ(std::memcmp(pending.get(), &ctl->engine().m_PendingSettings, sizeof *pending), 0);
        EXPECT_EQ(get(7).asInt(), 20);
        EXPECT_EQ(get(8).asInt(), 2);
        EXPECT_EQ(ctl->m_Comments, comments);
        // Must be an ASSERT: std::equal below reads samples.size() floats from the engine and
        // would run past a shorter array.
        ASSERT_EQ(ctl->engine().m_Samples.Size(), int64_t(samples.size()));
        EXPECT_TRUE(std::equal(samples.begin(), samples.end(), ctl->engine().m_Samples.Data()));
    }
}

TEST_F(Files, TextAndSheetMembers) {
    fill();
    std::u16string rows;
    // The end is exclusive: 0 and 2 give points 0 and 1. At point 1 the curves hold 0.25, 100.25
    // and 200.25.
    ctl->DataToText(rows, 0, 2, false, false);
    EXPECT_EQ(rows, u"0\t0\t100\t200\n1\t0.25\t100.25\t200.25\n");
    rows.clear();
    // An end beyond the data is cut to the 50 points, and the first flag leaves only the x column.
    ctl->DataToText(rows, 48, 60, true, false);
    EXPECT_EQ(rows, u"48\n49\n");
    YExcel::ExcelBook book;
    book.New(1);
    int32_t row = 2;
    // Unlike DataToText, the last point is included: points 10 and 11 fill rows 2 and 3, and row
    // is moved on to 4. Cell (3, 3) is then curve 2 at point 11, 200 + 11 / 4 = 202.75.
    EXPECT_TRUE(ctl->FillXlsSheet(10, 11, book, row, true));
    EXPECT_EQ(row, 4);
    EXPECT_EQ(book.GetWorksheet(0)->Cell(3, 3)->DoubleValue(), 202.75);
    Variant filter;
    ASSERT_EQ(call(98, {}, &filter), S_OK);
    EXPECT_EQ(filter.asText(), ctl->m_FileFilter);
}

TEST_F(Files, AFailedSaveKeepsTheOldFile) {
    fill();
    const std::string old = "the file that was there\n";
    struct Case {
        const char* name;
        DispId id;
        int64_t result;
    } cases[] = {
        {"a.dtx", 61, kfErrWrite},     {"a.dtu", 61, kfErrWrite}, {"a.xls", 61, kfErrWrite},
        {"a.csv", 61, wdErrCsvOutput}, {"b.dtx", 95, kfErrWrite}, {"b.dtu", 95, kfErrWrite},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + std::string(c.id == 95 ? " limited" : ""));
        const fs::path file = dir / c.name;
        writeFile(file, old);
        std::vector<Variant> args{text(file)};
        if (c.id == 95) args.insert(args.end(), {Variant(int32_t(0)), Variant(int32_t(3))});
        int64_t r = 0;
        {
            // The old text is 24 bytes, so writes stop at 88, too few for any of these saves. The
            // inner scope lifts the limit before the results are read and checked.
            const FileSizeLimit limit(old.size() + 64);
            r = callInt(c.id, args);
        }
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(readFile(file), old);
        EXPECT_EQ(entries(dir), 1u) << "a temporary file was left";
        // Without the limit the same save replaces the file.
        EXPECT_EQ(callInt(c.id, args), 0);
        EXPECT_NE(readFile(file), old);
        EXPECT_EQ(entries(dir), 1u);
        // Removed so that the next case again finds exactly one entry in the folder.
        fs::remove(file);
    }
    // A target the rename cannot replace (a folder that holds a file).
    fs::create_directories(dir / "taken.dtu");
    writeFile(dir / "taken.dtu" / "inside", old);
    EXPECT_EQ(callInt(61, {text(dir / "taken.dtu")}), kfErrWrite);
    EXPECT_EQ(readFile(dir / "taken.dtu" / "inside"), old);
    // The one entry is taken.dtu itself, so the failed replacement left no temporary file beside
    // it.
    EXPECT_EQ(entries(dir), 1u);
}

TEST_F(Files, SettingsExchangeRefusesWholeBlocks) {
    // A fresh control gives a whole block of its size and version.
    auto given = std::make_unique<Struct_belvar>();
    // A known pattern in every byte makes it visible whether method 50 wrote the block.
    std::memset(static_cast<void*>(given.get()), 0xAB, sizeof *given);
    ASSERT_EQ(callInt(50, {Variant(static_cast<void*>(given.get()))}), 1);
    EXPECT_EQ(given->sizeofgrid, 294816u);
    EXPECT_EQ(given->type_struct, 2019);

    struct Case {
        const char* label;
        std::function<void(Struct_belvar&)> spoil;
    } const cases[] = {
        {"another version", [](Struct_belvar& b) { b.type_struct = 2018; }},
        {"another size", [](Struct_belvar& b) { b.sizeofgrid = 294812; }},
        {"x_end equal to x_first", [](Struct_belvar& b) { b.x_end = b.x_first; }},
        {"x_end not finite", [](Struct_belvar& b) { b.x_end = std::nan(""); }},
        {"window beyond size", [](Struct_belvar& b) { b.indexViewX_rigth = b.size; }},
        {"window reversed", [](Struct_belvar& b) { b.indexViewX_left = b.indexViewX_rigth; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case starts from the good block and spoils one rule. The changed number and colour
        // are there to betray a block that was applied in part.
        auto block = std::make_unique<Struct_belvar>(*given);
        block->number = 5;
        block->fon_color = 0x010203;
        // The view window needs left below right and right below size: with 100 points an index of
        // 100 is refused, and so is a window whose two ends are equal.
        c.spoil(*block);
        auto settings = std::make_unique<Struct_belvar>(ctl->engine().m_Settings);
        auto pending = std::make_unique<Struct_belvar>(ctl->engine().m_PendingSettings);
        EXPECT_EQ(callInt(49, {Variant(static_cast<const void*>(block.get()))}), -1);
        EXPECT_EQ(std::memcmp(settings.get(), &ctl->engine().m_Settings, sizeof *settings), 0);
        EXPECT_EQ(std::memcmp(pending.get(), &ctl->engine().m_PendingSettings, sizeof *pending), 0);
    }
    // The block's address travels only as a pointer: a 32-bit number is refused.
    Variant r;
    EXPECT_EQ(call(49, {Variant(int32_t(0x1000))}, &r), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(call(50, {Variant(int32_t(0x1000))}, &r), DISP_E_TYPEMISMATCH);

    // A live block that fails the check is not handed out.
    ctl->engine().m_Settings.x_end = ctl->engine().m_Settings.x_first;
    std::memset(static_cast<void*>(given.get()), 0xAB, sizeof *given);
    // The result is 1 here as well as for a good block, so only the untouched pattern in the
    // memory tells that nothing was handed out.
    EXPECT_EQ(callInt(50, {Variant(static_cast<void*>(given.get()))}), 1);
    EXPECT_EQ(given->sizeofgrid, 0xABABABABu);
}

// The events as a host binds them: the event map's names and kinds, the
// type library's names and declared types.
TEST(BelvarEvents, MapAndTypeLibraryAgree) {
    belvarApp().ensureStarted();
    const TypeInterface* events = belvarApp().com().typeLibrary()->findInterface("_DBelvarEvents");
    ASSERT_NE(events, nullptr);
    using V = VarType;
    struct Event {
        DispId id;
        const char* mapName;
        const char* libraryName;
        std::vector<V> kinds;
        std::vector<std::string> types;
    } const table[] = {
        {-605,
         "MouseDown",
         "MouseDown",
         {V::I2, V::I2, V::I4, V::I4},
         {"short", "short", "OLE_XPOS_PIXELS", "OLE_YPOS_PIXELS"}},
        {-607,
         "MouseUp",
         "MouseUp",
         {V::I2, V::I2, V::I4, V::I4},
         {"short", "short", "OLE_XPOS_PIXELS", "OLE_YPOS_PIXELS"}},
        {-601, "DblClick", "DblClick", {}, {}},
        {-602, "KeyDown", "KeyDown", {V::I2, V::I2}, {"short*", "short"}},
        {1, "MouseWheel", "MouseWheel", {}, {}},
        {2, "Modify", "Modify", {}, {}},
        {3, "ChangeSetting", "ChangeSetting", {}, {}},
        {4, "MakeEvent_AutoScale", "OnAutoScale", {}, {}},
        {5, "MakeEvent_ChangeRect", "OnChangeRect", {V::I4, V::I4}, {"long", "long"}},
    };
    CBelvarCtrl* ctl = new CBelvarCtrl();
    // Both sides must have as many events as the table, so an event added to the map or to the
    // library needs a row here too.
    EXPECT_EQ(ctl->GetEventMap().entries().size(), std::size(table));
    EXPECT_EQ(events->members.size(), std::size(table));
    for (const Event& e : table) {
        SCOPED_TRACE(e.mapName);
        const EventEntry* entry = ctl->GetEventMap().find(e.id);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->name, e.mapName);
        EXPECT_EQ(entry->params, e.kinds);
        // The id joins the two sides, since names may differ: event 4 is MakeEvent_AutoScale in
        // the map and OnAutoScale in the library.
        const auto it = std::find_if(events->members.begin(), events->members.end(),
                                     [&](const TypeMember& t) { return t.id == e.id; });
        ASSERT_NE(it, events->members.end());
        EXPECT_EQ(it->name, e.libraryName);
        EXPECT_EQ(it->type, "void");
        std::vector<std::string> types;
        for (const TypeParam& p : it->params)
            types.push_back(p.type);
        EXPECT_EQ(types, e.types);
    }
    // There is no fixture here to release the control.
    ctl->release();
}

} // namespace
