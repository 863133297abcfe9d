// The viewer shell's parts that need no window: the single-instance block
// and roles, the dialog filters and names, the menus and their relabelling,
// the command line, and the registration in the settings store.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "DocTemplates.h"
#include "LorvaneApp.h"
#include "Menus.h"
#include "MultiDocManager.h"
#include "Registration.h"
#include "SingleInstance.h"
#include "text/UiTextTable.h"
#include "varnik/os/settings.h"
#include "varnik/os/text.h"
#include "varnik/translation.h"

namespace {

using namespace std::string_literals;
using varnik::os::Root;
namespace settings = varnik::os::settings;

// Texts in the source language: every interface text is its source.
class SourceLanguage : public ::testing::Environment {
public:
    // Runs once, before the first test of the program. The language is stored before the
    // translation state is reset, so whatever is looked up after the reset finds ru-RU.
    void SetUp() override {
        settings::setString(Root::Machine, varnik::os::kProductKey, "Language", "ru-RU");
        varnik::translation::resetForTest();
        SetTranslationContext(std::u16string_view(u"Просмотр Результатов"));
    }
};
// The call runs while statics are initialised, before the tests start; the variable exists just to
// make that happen. GoogleTest takes ownership of the environment and deletes it, so nothing here
// may.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new SourceLanguage);

// ---- single instance

TEST(SingleInstanceBlock, PathsUpTo259UnitsArriveLongerOnesAreRefused) {
    struct Case {
        std::size_t length;
        bool written;
    };
    // The block's path holds 260 units and one of them must be the terminator. 259 is therefore
    // the longest path that fits, and 260 the first that is refused.
    for (const Case c : {Case{1, true}, Case{259, true}, Case{260, false}, Case{400, false}}) {
        SingleInstanceBlock b{};
        const std::u16string path(c.length, u'a');
        EXPECT_EQ(WritePassedPath(b, path), c.written) << c.length;
        // A refused write must leave nothing to read. The block starts zeroed, so a path cut to
        // fit and stored anyway would show up here as a value.
        const auto read = ReadPassedPath(b);
        EXPECT_EQ(read.has_value(), c.written) << c.length;
        if (read) {
            EXPECT_EQ(*read, path);
        }
    }
}

TEST(SingleInstanceBlock, AnUnterminatedOrEmptyPathIsNoPath) {
    // The braces zero the block, so its first path unit is already the terminator. That empty path
    // must read as no path, not as an empty string.
    SingleInstanceBlock b{};
    EXPECT_FALSE(ReadPassedPath(b));
    // Fills all 260 units, so the reader has to give up at the end of the array instead of running
    // on in search of a zero.
    for (char16_t& c : b.path)
        c = u'x';
    EXPECT_FALSE(ReadPassedPath(b)) << "260 units without a terminator";
    // A terminator in the very last unit is the tightest valid case: 259 units of text and one
    // zero.
    b.path[259] = u'\0';
    ASSERT_TRUE(ReadPassedPath(b));
    EXPECT_EQ(ReadPassedPath(b)->size(), 259u);
}

TEST(SingleInstance, TheHolderIsFirstTheNextIsSecondAndARestartResetsTheBlock) {
    auto first = SingleInstance::Open("_Lorvane_test_");
    ASSERT_EQ(first->role(), SingleInstance::Role::First);
    ASSERT_NE(first->block(), nullptr);
    // Any non-zero value would do. It is written through the first's block and read back through
    // the second's, which shows that both look at the same memory.
    first->block()->frameHandle = 77;
    auto second = SingleInstance::Open("_Lorvane_test_");
    EXPECT_EQ(second->role(), SingleInstance::Role::Second);
    ASSERT_NE(second->block(), nullptr);
    EXPECT_EQ(second->block()->frameHandle, 77u) << "the second sees the first's frame";
    // The second goes before the first releases, so the role of the next start depends on the
    // released hold alone.
    second.reset();
    // The first gives up its hold (as a crashed or automation instance
    // does): the next start is first and finds a clean block even though
    // the old mapping is still open.
    first->Release();
    auto again = SingleInstance::Open("_Lorvane_test_");
    EXPECT_EQ(again->role(), SingleInstance::Role::First);
    ASSERT_NE(again->block(), nullptr);
    EXPECT_EQ(again->block()->frameHandle, 0u);
}

TEST(SingleInstance, ASecondStartBeforeTheFrameExistsEndsSilently) {
    const std::string file = testing::TempDir() + "handed.dtu";
    // The file has to exist on disk, because the hand-over passes over arguments that name no
    // existing file.
    std::ofstream(file) << "X\n";
    // The name differs from the one in the test above, so the two tests cannot meet in the same
    // block.
    auto first = SingleInstance::Open("_Lorvane_handover_");
    auto second = SingleInstance::Open("_Lorvane_handover_");
    ASSERT_EQ(second->role(), SingleInstance::Role::Second);
    struct Case {
        uint32_t handle; // 0: no frame yet; a handle no window has counts as 0
    };
    for (const Case c : {Case{0}, Case{0x7654321}}) {
        first->block()->frameHandle = c.handle;
        // Without this, the second round could pass on the path left behind by the first one.
        std::memset(first->block()->path, 0, sizeof first->block()->path);
        // The missing file stands first on purpose: it must be skipped and the next argument
        // taken. With no window to activate, the call simply returns and the path stays in the
        // shared block.
        HandOverToFirstInstance(*second, {u"/no/such/file", varnik::os::utf8ToUtf16(file)});
        const auto path = ReadPassedPath(*first->block());
        ASSERT_TRUE(path) << "the existing file is copied";
        EXPECT_EQ(*path, varnik::os::utf8ToUtf16(file));
    }
}

// ---- templates, filters and names

std::vector<std::unique_ptr<CDocTemplate>> viewerTemplates() {
    // The templates keep the order of the table, so an index used in the tests below is also a row
    // number of LorvaneTemplates().
    std::vector<std::unique_ptr<CDocTemplate>> out;
    // One row has a null docString. It is turned into an empty text here, since a string must not
    // be built from a null pointer.
    for (const LorvaneTemplateRow& r : LorvaneTemplates())
        out.push_back(std::make_unique<CLorvaneDocTemplate>(r.resource, r.docString ? r.docString : u"",
                                                            r.openExtensions, nullptr, nullptr, nullptr));
    return out;
}

TEST(Templates, RegistrationFillsTheTableAndAnEmptyFactoryKeepsAnEntry) {
    LorvaneClassTable& t = LorvaneClasses();
    // The table is shared by the whole program, so the test works on it in place and puts this
    // copy back at the end. Later tests would otherwise see the factories made here.
    const LorvaneClassTable saved = t;
    int made = 0;
    // The lambdas hold a reference to the local counter, so they must be out of the table before
    // this test returns. They add 1 and 10, so a sum of 11 proves that each ran exactly once.
    LorvaneClassRegistration first{[&] {
                                       ++made;
                                       return nullptr;
                                   },
                                   {},
                                   [&] { made += 10; }};
    ASSERT_TRUE(t.document);
    EXPECT_FALSE(t.view);
    t.document();
    t.importCommand();
    EXPECT_EQ(made, 11);
    // Here the document factory is empty and the view factory is set. Registration merges field by
    // field: the view is filled in while the earlier document entry survives.
    LorvaneClassRegistration second{{}, [] { return nullptr; }};
    EXPECT_TRUE(t.document) << "an empty factory keeps the entry";
    EXPECT_TRUE(t.view);
    t = saved;
}

TEST(Templates, SixInOrderWithTheirMarkers) {
    const auto rows = LorvaneTemplates();
    ASSERT_EQ(rows.size(), 6u);
    // Neither list is in numeric order: row 0 pairs 124 with marker 1203_2, row 1 pairs 123 with
    // 1203_1. Sorting the table would break this test and every test that picks a template by
    // index.
    const uint32_t resources[] = {124, 123, 122, 126, 125, 127};
    const char* markers[] = {"Point 1203_2_EXIT", "Point 1203_1_EXIT", "Point 1203_3_EXIT",
                             "Point 1203_4_EXIT", "Point 1203_5_EXIT", "Point 1203_6_EXIT"};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].resource, resources[i]);
        EXPECT_STREQ(rows[i].failureMarker, markers[i]);
    }
    // This row has no text to build a filter from, which is why template 3 adds no pair in the
    // filter tests.
    EXPECT_EQ(rows[3].docString, nullptr);
}

// Each case calls the function once on an empty filter and a fresh dialog structure, so the counts
// start from zero.
TEST(Filters, AppendFilterSuffixBuildsThePairAndTheDefault) {
    const auto ts = viewerTemplates();
    struct Case {
        std::size_t templ;
        bool withDefault;
        std::u16string current;
        std::u16string filter;
        std::u16string defExt;
        DWORD index;
        DWORD pairs;
    };
    // The s suffix is needed: the filter texts contain zeros, and a plain literal would be cut at
    // the first one. The default extension is the first of the list without its dot, so
    // "*.anp;*.ana" gives "anp".
    const Case cases[] = {
        {0, true, u"", u"Data files (*.anp;*.ana)\0*.anp;*.ana\0"s, u"anp", 1, 1},
        {2, false, u"", u"Range files (*.dtu;*.dtx)\0*.dtu;*.dtx\0"s, u"", 0, 1},
        {1, true, u"/d/x.anp", u""s, u"", 0, 0}, // a signal name skips the ".gru" pair
        {1, true, u"/d/x.dtu", u"Results files (*.gru;*.grx)\0*.gru;*.grx\0"s, u"gru", 1, 1},
        {3, true, u"", u""s, u"old", 0, 0}, // no strings: nothing, not even the emptying
        {5, true, u"", u"Comma-Separated Values (*.csv)\0*.csv\0"s, u"csv", 1, 1},
    };
    for (const Case& c : cases) {
        // Starting from "old" tells two outcomes apart. A skipped pair still empties the default
        // extension, while a template without strings returns before touching it.
        std::u16string filter, defExt = u"old";
        CFileDialog::OpenFileName ofn;
        // A null default extension means that the pair is added without becoming the default, so
        // the filter index stays 0.
        AppendFilterSuffix(filter, ofn, ts[c.templ].get(), c.withDefault ? &defExt : nullptr, c.current);
        EXPECT_EQ(filter, c.filter) << c.templ;
        if (c.withDefault) {
            EXPECT_EQ(defExt, c.defExt) << c.templ;
        }
        // The dialog's own default extension is set together with the filter index. With index 0
        // it stays empty, even where the caller's string still reads "old".
        EXPECT_EQ(ofn.lpstrDefExt, c.index ? c.defExt : u"") << c.templ;
        EXPECT_EQ(ofn.nFilterIndex, c.index) << c.templ;
        // The field serves as a counter of the pairs added so far, not as a buffer size: 1 after
        // an added pair, 0 after a skipped one.
        EXPECT_EQ(ofn.nMaxCustFilter, c.pairs) << c.templ;
    }
}

// One run of the dialog. The first four fields go in, with chosen playing the user's answer; the
// last three are what must come out.
struct PromptCase {
    bool open;
    int templ; // -1: none
    std::u16string name;
    std::u16string chosen;
    std::u16string filter; // what the dialog got
    std::u16string shown;  // the name it showed
    std::u16string result; // the name it answered
};

class PromptTest : public ::testing::TestWithParam<PromptCase> {};

TEST_P(PromptTest, TheDialogGetsItsFilterAndTheSignalPairIsOneFile) {
    const PromptCase& c = GetParam();
    CMultiDocManager dm;
    // The loop keeps the temporary vector alive until it ends, and each template is moved into the
    // manager, which then owns it.
    for (auto& t : viewerTemplates())
        dm.AddDocTemplate(std::move(t));
    CFileDialog::OpenFileName seen;
    // Plays the user. The structure is copied before the answer is written into it; otherwise seen
    // would hold the chosen name instead of the one the dialog showed.
    CFileDialog::SetResponder([&](CFileDialog& d) {
        seen = d.m_ofn;
        d.m_ofn.lpstrFile = c.chosen;
        return IDOK;
    });
    std::u16string name = c.name;
    CDocTemplate* t = c.templ < 0 ? nullptr : dm.Templates()[static_cast<std::size_t>(c.templ)].get();
    ASSERT_TRUE(dm.DoPromptFileName(name, AFX_IDS_OPENFILE, 0, c.open, t));
    // The responder is shared by all dialogs and refers to locals of this test, so it must be
    // removed before they go out of scope.
    CFileDialog::SetResponder({});
    EXPECT_EQ(seen.lpstrFilter, c.filter);
    EXPECT_EQ(seen.nFilterIndex, 0u);
    EXPECT_EQ(seen.nMaxFile, 260u);
    EXPECT_EQ(seen.lpstrFile, c.shown);
    EXPECT_EQ(name, c.result);
}

// The first pair joins the patterns of the three pairs below it, in their order. The extra zero at
// the end closes the whole list, after the one that closes the last pattern.
const std::u16string kOpenFilter = u"Поддерживаемые форматы\0*.anp;*.ana;*.gru;*.grx;*.sgy;*.dtu;*.dtx\0"
                                   u"Data files (*.anp;*.ana)\0*.anp;*.ana\0"
                                   u"Results files (*.gru;*.grx)\0*.gru;*.grx;*.sgy\0"
                                   u"Range files (*.dtu;*.dtx)\0*.dtu;*.dtx\0"
                                   u"Все файлы\0*.*\0\0"s;

INSTANTIATE_TEST_SUITE_P(
    Dialogs, PromptTest,
    ::testing::Values(
        // The open dialog: the kinds that open, no pair of template 126, XLS and CSV not offered.
        PromptCase{true, -1, u"", u"/d/x.dtu", kOpenFilter, u"", u"/d/x.dtu"},
        PromptCase{true, -1, u"", u"/d/x.ana", kOpenFilter, u"", u"/d/x.anp"},
        PromptCase{true, -1, u"", u"/d/X.ANA", kOpenFilter, u"", u"/d/X.anp"},
        // Saving: the template's pair only, then all files; a signal's name without its extension.
        PromptCase{false, 0, u"/d/a.anp", u"/d/a.ana",
                   u"Data files (*.anp;*.ana)\0*.anp;*.ana\0Все файлы\0*.*\0\0"s, u"/d/a", u"/d/a.anp"},
        PromptCase{false, 4, u"/d/t.dtu", u"/d/t.xls", u"Spreadsheet (*.xls)\0*.xls\0Все файлы\0*.*\0\0"s,
                   u"/d/t.dtu", u"/d/t.xls"},
        PromptCase{false, 5, u"/d/t", u"/d/t.csv",
                   u"Comma-Separated Values (*.csv)\0*.csv\0Все файлы\0*.*\0\0"s, u"/d/t", u"/d/t.csv"},
        PromptCase{false, 1, u"/d/s.anp", u"/d/s.gru", u"Все файлы\0*.*\0\0"s, u"/d/s", u"/d/s.gru"}));

TEST(Filters, TheSaveDialogKeepsTheDefaultExtension) {
    CMultiDocManager dm;
    for (auto& t : viewerTemplates())
        dm.AddDocTemplate(std::move(t));
    CFileDialog::OpenFileName seen;
    // Records what the dialog was given and then cancels, so the prompt must return false and
    // leave the caller's name alone.
    CFileDialog::SetResponder([&](CFileDialog& d) {
        seen = d.m_ofn;
        return IDCANCEL;
    });
    std::u16string name = u"x";
    EXPECT_FALSE(dm.DoPromptFileName(name, AFX_IDS_SAVEFILE, 0, false, dm.Templates()[2].get()));
    CFileDialog::SetResponder({});
    // This is the first extension of template 2, whose list is "*.dtu;*.dtx".
    EXPECT_EQ(seen.lpstrDefExt, u"dtu");
    EXPECT_EQ(name, u"x") << "a cancelled dialog keeps the name";
}

TEST(Kinds, OnlyKindsWithAReaderOpen) {
    struct Case {
        const char16_t* path;
        bool opens;
    };
    // Case does not matter, and the whole extension must match: x.dtux fails although it begins
    // with dtu. A .dtn file opens although the open dialog's filter does not list it.
    for (const Case c :
         {Case{u"a.anp", true}, Case{u"A.ANA", true}, Case{u"b.dtu", true}, Case{u"c.DTX", true},
          Case{u"t.dtn", true}, Case{u"s.gru", true}, Case{u"s.sgy", true}, Case{u"x.xls", false},
          Case{u"x.csv", false}, Case{u"x", false}, Case{u"x.dtux", false}})
        EXPECT_EQ(LorvaneOpensKind(c.path), c.opens)
            << std::string(c.path, c.path + std::char_traits<char16_t>::length(c.path)).size();
}

// ---- command line

TEST(CommandLine, SwitchesAndTheFirstFile) {
    struct Case {
        std::vector<std::u16string> args;
        LorvaneCommandLine want;
    };
    // A slash begins both a switch and an absolute path, so "/p" must be read as a switch and
    // "/d/path/file.dtu" as a file. A dash works as well, the first of several files wins, and a
    // .ANA name turns into its .anp partner as in the dialog.
    const Case cases[] = {
        {{u"a.dtu", u"b.dtu"}, {u"a.dtu", false, false, false, false}},
        {{u"/d/x.ANA"}, {u"/d/x.anp", false, false, false, false}},
        {{u"/Embedding"}, {u"", true, false, false, false}},
        {{u"-Automation"}, {u"", false, true, false, false}},
        {{u"/Unregister"}, {u"", false, false, true, false}},
        {{u"/p", u"/d/r.dtu"}, {u"/d/r.dtu", false, false, false, true}},
        {{u"/d/path/file.dtu"}, {u"/d/path/file.dtu", false, false, false, false}},
    };
    for (const Case& c : cases) {
        const LorvaneCommandLine got = ParseLorvaneCommandLine(c.args);
        EXPECT_EQ(got.fileName, c.want.fileName);
        EXPECT_EQ(got.embedding, c.want.embedding);
        EXPECT_EQ(got.automation, c.want.automation);
        EXPECT_EQ(got.unregister, c.want.unregister);
        EXPECT_EQ(got.print, c.want.print);
    }
}

// ---- menus

std::vector<UINT> commands(const std::vector<MenuItemTemplate>& items) {
    // Flattens the menu depth first. A popup adds the commands inside it but no id of its own, and
    // separators are dropped, so the tests can compare order without caring about layout.
    std::vector<UINT> out;
    for (const auto& m : items) {
        if (m.isPopup) {
            auto sub = commands(m.popup);
            out.insert(out.end(), sub.begin(), sub.end());
        } else if (!m.separator) {
            out.push_back(m.id);
        }
    }
    return out;
}

TEST(Menus, TheStoredMenusHoldTheirCommandsInOrder) {
    // Both stored menus contain 57665 and neither contains 32851; the swap happens when the menu
    // is relabelled.
    EXPECT_EQ(commands(MainMenu120().items), (std::vector<UINT>{57600, 57601, 32839, 57602, 57665, 57670}));
    EXPECT_EQ(commands(DocumentMenu121().items),
              (std::vector<UINT>{57600, 57601, 57602, 57603, 57604, 32829, 32828, 57616, 57665, 57634, 32832,
                                 32835, 57648, 57650, 57651, 57649, 57670}));
    // The lookup needs an object to point into. The heap copy lives until the end of the
    // statement, which is enough because the result is just compared with null.
    EXPECT_EQ(FindMenuItem(*std::make_unique<MenuTemplate>(MainMenu120()), 32831), nullptr);
}

TEST(Menus, RelabellingInTheSourceLanguageGivesTheTableTextsAndExit32851) {
    const UiTexts& texts = GetUiTexts();
    MenuTemplate m = MainMenu120();
    // Changes the menu in place. Besides the texts it replaces one id: the entry stored as 57665
    // is found as 32851 afterwards, so looking up the old id gives null.
    RelabelMenu(m, MainMenuRelabelling(), texts);
    EXPECT_EQ(m.items[0].text, u"&Файл");
    EXPECT_EQ(FindMenuItem(m, 57600)->text, u"&Создать\tCtrl+N");
    EXPECT_EQ(FindMenuItem(m, 57601)->text, u"&Открыть...\tCtrl+O");
    EXPECT_EQ(FindMenuItem(m, 32839)->text, u"Список последних открытых файлов");
    EXPECT_EQ(FindMenuItem(m, 57665), nullptr);
    EXPECT_EQ(FindMenuItem(m, 32851)->text, u"&Выход");
    EXPECT_EQ(FindMenuItem(m, 57670)->text, u"&Справка");

    MenuTemplate d = DocumentMenu121();
    // Recent entries present: each gets the prompt text.
    MenuItemTemplate second, last;
    second.id = 57617;
    second.text = u"&2 x";
    last.id = 57631;
    last.text = u"&16 y";
    // The entries must be in place before the relabelling, which works on the items it finds.
    // Inserting at position 10 needs at least ten items in the first popup, so shortening that
    // menu means changing this line.
    d.items[0].popup.insert(d.items[0].popup.begin() + 10, {second, last});
    RelabelMenu(d, DocumentMenuRelabelling(), texts);
    struct Case {
        UINT id;
        std::u16string text;
    };
    // Item 57616 gets the text for the list as a whole, while 57617 and 57631 get the text for a
    // single document. Their old labels, number and name, are replaced entirely.
    const Case cases[] = {{57603, u"&Сохранить\tCtrl+S"},
                          {57604, u"&Сохранить как..."},
                          {32829, u"Печать"},
                          {32828, u"Предварительный просмотр"},
                          {57616, u"Список последних открытых файлов"},
                          {57617, u"Открыть этот документ"},
                          {57631, u"Открыть этот документ"},
                          {32851, u"&Выход"},
                          {57634, u"&Копировать\tCtrl + C"},
                          {32832, u"&Уточнить"},
                          {32835, u"&Отменить уточнения"},
                          {57648, u"&Новое окно"},
                          {57650, u"&Упорядочить окна каскадом"},
                          {57651, u"&Упорядочить окна плиткой"},
                          {57649, u"&Выровнять иконки всех окон"}};
    for (const Case& c : cases) {
        const MenuItemTemplate* it = FindMenuItem(d, c.id);
        // The lookup returns null for an id that is not in the menu, so the test has to stop here
        // before the pointer is used.
        ASSERT_NE(it, nullptr) << c.id;
        EXPECT_EQ(it->text, c.text) << c.id;
    }
    // The popup titles are checked by position, so reordering the top-level menus breaks these
    // lines.
    EXPECT_EQ(d.items[1].text, u"&Редактировать");
    EXPECT_EQ(d.items[2].text, u"&Окно");
}

TEST(Menus, AcceleratorsAndUntranslatedPrompts) {
    const auto acc = Accelerators120();
    ASSERT_EQ(acc.size(), 13u);
    EXPECT_EQ(acc[0].command, 57600u);
    EXPECT_EQ(acc[0].key, UINT('N'));
    EXPECT_EQ(acc[7].flags, FVIRTKEY | FALT);
    EXPECT_EQ(acc[7].key, VK_BACK);
    // The codes of the function keys are consecutive, so VK_F1 + 5 is F6.
    EXPECT_EQ(acc[11].key, VK_F1 + 5);
    EXPECT_EQ(acc[12].command, 57681u);
    // A prompt holds two texts split by a newline: the long one for the status bar, then the short
    // one for the tooltip. A command without a prompt gives an empty string.
    EXPECT_EQ(StatusPrompt(32851), u"Закройте приложение; предлагаем сохранить документы\nВыход");
    EXPECT_EQ(StatusPrompt(32831), u"Импортировать из источника данных\nИмпортировать");
    EXPECT_TRUE(StatusPrompt(57600).empty());
}

// ---- registration

class Registration : public ::testing::Test {
protected:
    // Each test gets a new manager, but the settings store is not cleared here. That is why both
    // tests write the .csv entry themselves before they register.
    void SetUp() override {
        for (auto& t : viewerTemplates())
            dm.AddDocTemplate(std::move(t));
    }
    static std::optional<std::string> value(const std::string& key, const std::string& name = "") {
        // Keys are given relative to the user's Software/Classes. The optional result keeps a
        // missing value apart from an empty one, which the NullFile checks rely on.
        return settings::getString(Root::User, "Software/Classes/" + key, name);
    }
    CMultiDocManager dm;
};

TEST_F(Registration, EveryExtensionPointsToItsTypeAndOthersAreLeftAlone) {
    // Another program's claim has to be there before the registration runs; that is what makes
    // .csv the extension to be left alone.
    settings::setString(Root::User, "Software/Classes/.csv", "", "Other.Program");
    // The program's path is passed in, so the expected commands do not depend on where the test
    // binary lies.
    dm.RegisterShellFileTypesFor("/opt/v/bin/lorvane", true);
    struct Case {
        const char* ext;
        const char* type;
    };
    // Template 0 has a document type of its own, and the others share Lorvane.Document. The .xls
    // extension is registered too, although LorvaneOpensKind refuses such files.
    for (const Case c : {Case{".anp", "LorvaneAnp.Document"}, Case{".ana", "LorvaneAnp.Document"},
                         Case{".gru", "Lorvane.Document"}, Case{".grx", "Lorvane.Document"},
                         Case{".dtu", "Lorvane.Document"}, Case{".dtx", "Lorvane.Document"},
                         Case{".xls", "Lorvane.Document"}, Case{".csv", "Other.Program"}})
        EXPECT_EQ(value(c.ext).value_or(""), c.type) << c.ext;
    EXPECT_EQ(value("LorvaneAnp.Document").value_or(""), "LorvaneAnp.Document");
    EXPECT_EQ(value("Lorvane.Document/shell/open/command").value_or(""), "/opt/v/bin/lorvane \"%1\"");
    // The /p here is the switch that ParseLorvaneCommandLine turns into the print flag, so the two
    // must change together.
    EXPECT_EQ(value("Lorvane.Document/shell/print/command").value_or(""), "/opt/v/bin/lorvane /p \"%1\"");
    EXPECT_EQ(value("Lorvane.Document/DefaultIcon").value_or(""), "/opt/v/bin/lorvane,0");
    // The presence of the value is what counts, not its content. For .csv it must be missing,
    // since the extension belongs to another program.
    EXPECT_TRUE(value(".anp/ShellNew", "NullFile").has_value());
    EXPECT_FALSE(settings::keyExists(Root::User, "Software/Classes/Lorvane.Document/shell/open/ddeexec"));
    EXPECT_FALSE(value(".csv/ShellNew", "NullFile").has_value());
}

TEST_F(Registration, UnregisterRemovesTheEntriesItMadeOnly) {
    settings::setString(Root::User, "Software/Classes/.csv", "", "Other.Program");
    dm.RegisterShellFileTypesFor("/opt/v/bin/lorvane", true);
    ASSERT_TRUE(RegisterAutomationClass("/opt/v/bin/lorvane"));
    const std::string clsid(kLorvaneDocumentClsid);
    // These checks come before the removal. Without them, the tests for missing keys below would
    // also pass if nothing had ever been written.
    EXPECT_EQ(value("CLSID/" + clsid + "/LocalServer32").value_or(""), "/opt/v/bin/lorvane");
    EXPECT_EQ(value("Lorvane.Document/CLSID").value_or(""), clsid);
    EXPECT_TRUE(settings::keyExists(Root::User,
                                    "Software/Classes/TypeLib/" + std::string(kLorvaneTypeLibId) + "/1.0"));
    UnregisterAutomationClass();
    dm.UnregisterShellFileTypes();
    EXPECT_FALSE(settings::keyExists(Root::User, "Software/Classes/CLSID/" + clsid));
    EXPECT_FALSE(
        settings::keyExists(Root::User, "Software/Classes/TypeLib/" + std::string(kLorvaneTypeLibId)));
    EXPECT_FALSE(settings::keyExists(Root::User, "Software/Classes/.anp"));
    // The whole key must be gone, including the CLSID entry that the automation registration put
    // beneath it.
    EXPECT_FALSE(settings::keyExists(Root::User, "Software/Classes/Lorvane.Document"));
    // The extension was never taken over, so unregistering must not remove it either.
    EXPECT_EQ(value(".csv").value_or(""), "Other.Program");
}

TEST(HostedControls, EveryControlTheViewerHostsIsListedWithItsLibrary) {
    const auto rows = LorvaneHostedControls();
    ASSERT_EQ(rows.size(), 8u);
    for (const HostedControlRow& r : rows) {
        // A ProgID is made of parts joined by dots, so a name without one points to a broken row.
        // The row's description is printed to tell which one failed.
        EXPECT_NE(std::string(r.progId).find('.'), std::string::npos) << r.what;
        EXPECT_TRUE(std::string(r.library).starts_with("lib")) << r.what;
    }
    // Registered from the build's lib/ when the settings store does not know them.
    EXPECT_TRUE(EnsureHostedControlsRegistered().empty());
}

} // namespace
