// The context menus over the channel server of our own: the texts of every
// line of a channel menu with its command id and state, the edge cases of
// kinds, comments, positions, units and failing servers, the text menu, the
// channel search, the defaults without a server, the number trimming and the
// attach data surviving a sort.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "channelserver/ChannelServer.h"
#include "columntree/MenuEx.h"
#include "varnik/os/settings.h"
#include "varnik/os/text.h"
#include "varnik/translation.h"

using namespace columntree;
using varnik::com::Variant;
using varnik::com::VarType;
using varnik::sim::ChannelServerObject;
using varnik::sim::FixtureChannel;

namespace {

// The menu texts are translated once per process: pick Russian first.
class Russian : public ::testing::Environment {
public:
    // Clears the locale variables so that they do not compete with the language setting written
    // next, then resets the translation, which has to follow the setting to pick it up.
    void SetUp() override {
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
        unsetenv("LANG");
        varnik::os::settings::setString(varnik::os::Root::Machine, varnik::os::kProductKey, "Language",
                                        "ru-RU");
        varnik::translation::resetForTest();
    }
};
// Registered during static initialization, so GoogleTest runs SetUp before the first test; it also
// owns and deletes the object.
const auto* const kRussian = ::testing::AddGlobalTestEnvironment(new Russian);

// Comparisons are made in UTF-8 so that a failure prints readable Russian text.
std::string utf8(const std::u16string& s) {
    return varnik::os::utf16ToUtf8(s);
}

// Sets the first and the last of the 16 bytes, so idOf(1) is written
// c0000000000000000000000000000001 in a fixture.
ChannelId idOf(uint8_t n) {
    ChannelId id{};
    id[0] = 0xC0;
    id[15] = n;
    return id;
}

// A plain channel; the cases change what they are about.
FixtureChannel plainChannel(uint8_t n = 1) {
    // Has no comment, object or position, so its menu is the shortest one: the title with id 0,
    // then rate 1, maximum 2, minimum 3, reference 4, offset 5, sensitivity 6 and synchronisation
    // 7. The expected ids of the cases below count from this.
    FixtureChannel c;
    c.id = idOf(n);
    c.name = u"A" + varnik::os::utf8ToUtf16(std::to_string(n));
    c.unit = u"В";
    c.indexL = n;
    c.rate = 1000;
    c.maxLevel = 10;
    c.minLevel = -10;
    c.reference = 0;
    c.offset = 0.25f;
    c.sensitivity = 1;
    c.sensitivityUnit = u"В";
    return c;
}

struct Server {
    // Has to stay declared before server, which is built from it: members are initialized in the
    // order of their declaration.
    ChannelServerObject* object = ChannelServerObject::create();
    ChannelServer server{object};
    explicit Server(std::vector<FixtureChannel> channels) {
        // The table is filled after the wrapper is connected, so the menus see what it holds when
        // they are built.
        object->table().setChannels(std::move(channels));
    }
    ~Server() { object->release(); }
};

// A menu line in a form that can be compared as a whole, so a wrong id or state fails a test just
// as a wrong text does.
struct Line {
    std::string text;
    UINT id;
    bool enabled;
    bool operator==(const Line&) const = default;
};
// GoogleTest finds this operator through the type's namespace and uses it to print lines in
// failure messages.
std::ostream& operator<<(std::ostream& o, const Line& l) {
    return o << "{\"" << l.text << "\", " << l.id << (l.enabled ? ", enabled}" : "}");
}

std::vector<Line> linesOf(const CMenuEx& m) {
    std::vector<Line> out;
    for (const MenuLine& l : m.lines())
        out.push_back({utf8(l.text), l.id, l.enabled});
    return out;
}

TEST(ChannelMenu, EveryLineOfAFullChannel) {
    FixtureChannel c = plainChannel();
    c.comment = u"вход";
    c.object = u"Мост";
    c.x = 55.75;
    c.y = 37.62;
    c.p = -1;
    // Only the part after the semicolon becomes the menu's label, as checked at the end.
    c.label = u"Москва;Мост 1";
    c.reference = 2.5f;
    c.sensitivity = 0.002f;
    c.sync = 1;
    Server s({c});
    CMenuEx menu;
    ASSERT_EQ(menu.BuildChannelMenu(0, s.server), 0);
    // The object line takes no number of its own but repeats the id of the line before it, here 1
    // from the comment. The geographic line then gets 2, so the position of a line and its id
    // differ from there on. It is also the one enabled line.
    const std::vector<Line> expected{
        {"Канал: A1 (АЦП)", 0, false},
        {"Комментарий: вход", 1, false},
        {"Объект: Мост", 1, false},
        {"Широта: 55.750000 Долгота: 37.620000", 2, true},
        {"Частота дискретизации: 1000 Гц", 3, false},
        {"Максимальный уровень: 10 В", 4, false},
        {"Минимальный уровень: -10 В", 5, false},
        {"Опорное значение: 2.5 В", 6, false},
        {"Смещение пост. составляющей: 0.25 В", 7, false},
        {"Чувствительность: 0.002 В/В", 8, false},
        {"Возможность синхронизации: есть", 9, false},
    };
    EXPECT_EQ(linesOf(menu), expected);
    // The channel's x is the latitude and its y the longitude.
    EXPECT_EQ(menu.mapLatitude(), 55.75);
    EXPECT_EQ(menu.mapLongitude(), 37.62);
    EXPECT_EQ(utf8(menu.label()), "Мост 1");
}

// One changed property and the lines it must give (by text) and must not give
// (by their start).
struct Case {
    const char* name;
    std::function<void(FixtureChannel&)> change;
    std::vector<Line> present;
    std::vector<std::string> absentPrefixes;
    bool map; // the menu leaves a map position
};

// Each change is applied to a fresh plain channel. A comment or a position adds a numbered line
// and moves the ids after it up by one; an object line does not.
const std::vector<Case> kCases{
    {"kind 10 has no kind text",
     [](FixtureChannel& c) { c.kind = 10; },
     {{"Канал: A1 (Канал:)", 0, false}},
     {},
     false},
    {"kind 6", [](FixtureChannel& c) { c.kind = 6; }, {{"Канал: A1 (интел. датчик)", 0, false}}, {}, false},
    {"kind 9",
     [](FixtureChannel& c) { c.kind = 9; },
     {{"Канал: A1 (неактивный виртуальный)", 0, false}},
     {},
     false},
    {"linked state with flag 1 is a DAC",
     [](FixtureChannel& c) {
         // Linked, state 1 and flag 1 together override the text of kind 3. The next two cases
         // each leave something out of this combination.
         c.kind = 3;
         c.linked = 1;
         c.state = 1;
         c.flagF = 1;
     },
     {{"Канал: A1 (ЦАП)", 0, false}},
     {},
     false},
    {"state 1 with flag 0",
     [](FixtureChannel& c) {
         // With the flag at 0 the state alone decides, and the kind is again not shown.
         c.kind = 3;
         c.state = 1;
     },
     {{"Канал: A1 (канал откл. АЦП)", 0, false}},
     {},
     false},
    {"state 1 with flag 1 but L not linked",
     [](FixtureChannel& c) {
         // The DAC case without the link: the title falls back to the text of kind 3.
         c.kind = 3;
         c.state = 1;
         c.flagF = 1;
     },
     {{"Канал: A1 (цифровой)", 0, false}},
     {},
     false},
    {"invisible separator is no comment",
     [](FixtureChannel& c) { c.comment = u"\u2063"; },
     {},
     {"Комментарий"},
     false},
    {"object without comment keeps id 0",
     [](FixtureChannel& c) { c.object = u"Стенд"; },
     {{"Объект: Стенд", 0, false}, {"Частота дискретизации: 1000 Гц", 1, false}},
     {},
     false},
    {"geographic without comment has id 1",
     [](FixtureChannel& c) {
         // A negative latitude is still a map position, and without a comment the line takes id 1
         // instead of 2.
         c.x = -33.9;
         c.y = 18.4;
         c.p = -1;
         c.label = u"Кейптаун";
     },
     {{"Широта: -33.900000 Долгота: 18.400000", 1, true}},
     {},
     true},
    {"zero position with direction 3",
     [](FixtureChannel& c) { c.p = 3; },
     {{"Координаты: X: 0; Y: 0; Z: 0; P: \u279A", 1, false}},
     {"Широта"},
     false},
    {"height makes it no map",
     [](FixtureChannel& c) {
         // Everything but the height fits a map position; z = 120 alone turns the line into plain,
         // disabled coordinates. Direction -1 is then written as "o".
         c.x = 55.5;
         c.y = 37.25;
         c.z = 120;
         c.p = -1;
     },
     {{"Координаты: X: 55.5; Y: 37.25; Z: 120; P: o", 1, false}},
     {"Широта"},
     false},
    {"direction other than -1 makes it no map",
     [](FixtureChannel& c) {
         // The same position as above without the height, where the direction alone rules out the
         // map.
         c.x = 55.5;
         c.y = 37.25;
         c.p = 2;
     },
     {{"Координаты: X: 55.5; Y: 37.25; Z: 0; P: \u2190", 1, false}},
     {"Широта"},
     false},
    {"unknown direction has no mark",
     [](FixtureChannel& c) {
         // The expected text keeps the blank after "P:", since the mark is left out and the rest
         // of the line stays.
         c.x = 1;
         c.p = 7;
     },
     {{"Координаты: X: 1; Y: 0; Z: 0; P: ", 1, false}},
     {},
     false},
    {"zero position with direction -1 has no line",
     [](FixtureChannel& c) { c.p = -1; },
     {},
     {"Координаты", "Широта"},
     false},
    {"millivolts per compound unit",
     [](FixtureChannel& c) {
         // The value is held in volts and shown in the named unit: 0.0005 times 1000 gives 0.5 мВ.
         // A unit with a slash is put in brackets, both after the division sign and after a level.
         c.unit = u"м/с";
         c.sensitivity = 0.0005f;
         c.sensitivityUnit = u"мВ";
     },
     {{"Чувствительность: 0.5 мВ/(м/с)", 6, false}, {"Максимальный уровень: 10 (м/с)", 2, false}},
     {},
     false},
    {"microvolts",
     [](FixtureChannel& c) {
         // 2.5e-6 times 1000000 gives 2.5.
         c.sensitivity = 2.5e-6f;
         c.sensitivityUnit = u"мкВ";
     },
     {{"Чувствительность: 2.5 мкВ/В", 6, false}},
     {},
     false},
    {"kilovolts",
     [](FixtureChannel& c) {
         // The scaling goes the other way here: 1500 divided by 1000 gives 1.5.
         c.sensitivity = 1500;
         c.sensitivityUnit = u"кВ";
     },
     {{"Чувствительность: 1.5 кВ/В", 6, false}},
     {},
     false},
    {"ohms are shown as volts",
     [](FixtureChannel& c) {
         // The unit is replaced and the number is not scaled.
         c.sensitivity = 3;
         c.sensitivityUnit = u"Ом";
     },
     {{"Чувствительность: 3 В/В", 6, false}},
     {},
     false},
    {"zero sensitivity",
     [](FixtureChannel& c) { c.sensitivity = 0; },
     {{"Чувствительность: -", 6, false}},
     {},
     false},
    {"zero offset",
     [](FixtureChannel& c) {
         // A zero offset is written as a number, unlike the zero sensitivity above, which becomes
         // a dash.
         c.offset = 0;
         c.unit = u"Па";
     },
     {{"Смещение пост. составляющей: 0 Па", 5, false}},
     {},
     false},
    {"a server's -101 is shown as it is",
     [](FixtureChannel& c) {
         // -101 is also what the wrapper returns when a call fails, so the menu cannot tell the
         // two apart and prints the number in both cases.
         c.rate = -101;
         c.kind = -101;
     },
     {{"Канал: A1 (Канал:)", 0, false}, {"Частота дискретизации: -101 Гц", 1, false}},
     {},
     false},
    {"no synchronisation", [](FixtureChannel&) {}, {{"Возможность синхронизации: нет", 7, false}}, {}, false},
    {"large rate in %g",
     [](FixtureChannel& c) { c.rate = 2.5e6f; },
     {{"Частота дискретизации: 2.5e+06 Гц", 1, false}},
     {},
     false},
};

class ChannelMenuCase : public ::testing::TestWithParam<Case> {};

TEST_P(ChannelMenuCase, GivesItsLines) {
    const Case& k = GetParam();
    FixtureChannel c = plainChannel();
    k.change(c);
    // The changed channel comes second, behind a different one, so a menu that ignored the index
    // would show A7 and fail.
    Server s({plainChannel(7), c});
    CMenuEx menu;
    ASSERT_EQ(menu.BuildChannelMenu(1, s.server), 0);
    const std::vector<Line> lines = linesOf(menu);
    for (const Line& want : k.present)
        EXPECT_NE(std::find(lines.begin(), lines.end(), want), lines.end())
            << want << " not in " << ::testing::PrintToString(lines);
    // rfind with position 0 can match only at the start of the text, so it returns 0 exactly when
    // the line begins with the prefix.
    for (const std::string& prefix : k.absentPrefixes)
        for (const Line& l : lines)
            EXPECT_NE(l.text.rfind(prefix, 0), 0u) << l;
    // Checks both directions: the geographic line has to be enabled and every other line disabled.
    for (const Line& l : lines)
        EXPECT_EQ(l.enabled, l.text.rfind("Широта", 0) == 0) << l;
    // The menu is new for each case, so a latitude other than 0 can only come from this build. A
    // map case therefore needs a latitude that is not 0.
    EXPECT_EQ(menu.mapLatitude() != 0, k.map);
}

INSTANTIATE_TEST_SUITE_P(Cases, ChannelMenuCase, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) {
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // "kind 6" becomes "kind_6". Names must stay unique after this, so
                             // two cases may not differ in punctuation alone.
                             std::string n = i.param.name;
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

TEST(ChannelMenu, RefusesWithoutServerAndOutsideTheChannels) {
    ChannelServer none;
    CMenuEx menu;
    EXPECT_EQ(menu.BuildChannelMenu(0, none), -1);
    Server s({plainChannel(1), plainChannel(2)});
    // Gives the menu known contents, so that the check at the end can tell whether a refused build
    // touched them.
    ASSERT_EQ(menu.BuildTextMenu(u"старое"), 0);
    // With two channels the valid indexes are 0 and 1, so 2 is the first one past the end. The
    // code -2 sets this apart from -1, a missing server.
    for (int k : {-1, 2, 100})
        EXPECT_EQ(menu.BuildChannelMenu(k, s.server), -2) << k;
    // A refused menu leaves the last popup as it was.
    ASSERT_EQ(menu.lines().size(), 1u);
    EXPECT_EQ(utf8(menu.lines()[0].text), "старое");
}

TEST(ChannelMenu, MapPositionStaysFromTheLastGeographicMenu) {
    FixtureChannel geo = plainChannel(1);
    geo.x = 10;
    geo.y = 20;
    geo.p = -1;
    geo.label = u"Точка";
    Server s({geo, plainChannel(2)});
    CMenuEx menu;
    ASSERT_EQ(menu.BuildChannelMenu(0, s.server), 0);
    // The second channel has no position, and building its menu leaves the stored one alone.
    // Stored coordinates therefore do not mean that the current menu has a geographic line.
    ASSERT_EQ(menu.BuildChannelMenu(1, s.server), 0);
    EXPECT_EQ(menu.mapLatitude(), 10);
    EXPECT_EQ(menu.mapLongitude(), 20);
    EXPECT_EQ(utf8(menu.label()), "Точка");
}

// A server whose every member fails: the menu shows the defaults of each type.
class FailingServer final : public varnik::com::IDispatch {
public:
    varnik::com::HRESULT queryInterface(const varnik::com::Guid&, void**) override {
        return varnik::com::E_NOINTERFACE;
    }
    // The object lives on the test's stack, so the counts are constants and a release never
    // deletes it.
    uint32_t addRef() override { return 2; }
    uint32_t release() override { return 1; }
    varnik::com::HRESULT invoke(varnik::com::DispId id, uint16_t, std::span<Variant>, Variant* r) override {
        // The one member that answers. It serves as the number of channels, so index 0 is accepted
        // and the build goes on to the calls that fail.
        if (id == 7) {
            *r = Variant(int32_t(1));
            return varnik::com::S_OK;
        }
        return varnik::com::DISP_E_EXCEPTION;
    }
    varnik::com::HRESULT getIdOfName(std::string_view, varnik::com::DispId*) override {
        return varnik::com::DISP_E_UNKNOWNNAME;
    }
    const varnik::com::TypeLibrary* typeLibrary() override { return nullptr; }
};

TEST(ChannelMenu, FailingCallsGiveTheDefaults) {
    FailingServer failing;
    // The failing object is declared first and so outlives the wrapper that uses it.
    ChannelServer server(&failing);
    CMenuEx menu;
    ASSERT_EQ(menu.BuildChannelMenu(0, server), 0);
    // Failed strings come out empty and failed numbers as -101. The empty name leaves two blanks
    // in the title, and the empty unit leaves a blank at the end of the level lines.
    const std::vector<Line> expected{
        {"Канал:  (Канал:)", 0, false},
        {"Частота дискретизации: -101 Гц", 1, false},
        {"Максимальный уровень: -101 ", 2, false},
        {"Минимальный уровень: -101 ", 3, false},
        {"Опорное значение: -101 ", 4, false},
        {"Смещение пост. составляющей: -101 ", 5, false},
        {"Чувствительность: -101 /", 6, false},
        {"Возможность синхронизации: нет", 7, false},
    };
    EXPECT_EQ(linesOf(menu), expected);
}

TEST(ChannelServerDefaults, WithoutServerNoCallIsMade) {
    ChannelServer none;
    EXPECT_FALSE(none.hasWindow());
    EXPECT_EQ(none.i4(7), -101);
    EXPECT_EQ(none.r4(4, {Variant(int32_t(0))}), -101.0f);
    EXPECT_EQ(none.bstr(9, {Variant(int32_t(0))}), u"");
    // Any value other than the default would do: it has to be unchanged after the call, which
    // shows that nothing was written through the reference.
    int32_t flag = 5;
    EXPECT_EQ(none.i4(113, {Variant(int32_t(0)), Variant::byRef(VarType::I4, &flag)}), -101);
    EXPECT_EQ(flag, 5);
}

TEST(FindChannel, ByIdentifier) {
    FixtureChannel third = plainChannel(3);
    Server s({plainChannel(1), plainChannel(2), third});
    EXPECT_EQ(FindChannel(s.server, idOf(1)), 0);
    // The answer is the channel's place in the server's list, counted from 0; -1 stands for an
    // unknown identifier and for a missing server alike.
    EXPECT_EQ(FindChannel(s.server, idOf(3)), 2);
    EXPECT_EQ(FindChannel(s.server, idOf(9)), -1);
    EXPECT_EQ(FindChannel(ChannelServer(), idOf(1)), -1);
}

TEST(TextMenu, SplitsAtSemicolons) {
    struct TextCase {
        std::u16string text;
        int answer;
        std::vector<std::string> lines;
    };
    // Empty pieces are dropped, so the first text gives three lines. A text of separators alone
    // succeeds and clears the menu, while an empty text is refused with -1 and leaves the earlier
    // lines in place.
    const std::vector<TextCase> cases{
        {u"один;два;;три;", 0, {"один", "два", "три"}},
        {u"одна строка", 0, {"одна строка"}},
        {u";;", 0, {}},
        {u"", -1, {"прежнее"}},
    };
    for (const TextCase& c : cases) {
        CMenuEx menu;
        ASSERT_EQ(menu.BuildTextMenu(u"прежнее"), 0);
        EXPECT_EQ(menu.BuildTextMenu(c.text), c.answer) << utf8(c.text);
        std::vector<std::string> got;
        for (const MenuLine& l : menu.lines()) {
            got.push_back(utf8(l.text));
            // Text lines are for reading only: they share id 0 and cannot be chosen.
            EXPECT_EQ(l.id, 0u);
            EXPECT_FALSE(l.enabled);
        }
        EXPECT_EQ(got, c.lines) << utf8(c.text);
    }
}

TEST(Numbers, Trimming) {
    // Zeros go only after a decimal point and at the front of an exponent, so "100" keeps its own
    // while "e+005" becomes "e+5". The last digit stays: "E-000" gives "E-0", and ".000" and "1e+"
    // get a 0 where no digit would be left. An empty text stays empty.
    const std::vector<std::pair<std::u16string, std::u16string>> cases{
        {u"12.500000", u"12.5"},
        {u"-3.000000", u"-3"},
        {u"0.000000", u"0"},
        {u"1.500000e+005", u"1.5e+5"},
        {u"2.000000E-000", u"2E-0"},
        {u"", u""},
        {u"100", u"100"},
        {u".000", u"0"},
        {u"1e+", u"1e+0"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(utf8(trimNumber(in)), utf8(out)) << utf8(in);
}

TEST(Numbers, WrittenWithoutTheLocale) {
    // A Russian numeric locale writes a decimal comma through printf.
    const char* old = std::setlocale(LC_NUMERIC, "ru_RU.UTF-8");
    EXPECT_EQ(utf8(formatFixed(55.75)), "55.750000");
    EXPECT_EQ(utf8(formatGeneral(0.5)), "0.5");
    // The general form keeps six significant digits and an exponent of at least two, as %g does.
    EXPECT_EQ(utf8(formatGeneral(1e6)), "1e+06");
    if (old) std::setlocale(LC_NUMERIC, "C");
}

// --- what a right button on an item builds ----------------------------------------------

struct Tree {
    // The model is used directly, without a control or a display.
    ColumnTreeModel model;
    std::vector<ItemId> items;
    Tree() {
        model.InsertColumn(0, u"Канал", HDF_LEFT, 120, 0);
        model.UpdateColumns();
        for (const char16_t* name : {u"в", u"а", u"б"})
            items.push_back(model.InsertItem(std::u16string(name) + u"\t"));
    }
};

TEST(ItemMenu, TextMenusFollowTheDataValue) {
    Tree t;
    // Values count from 1, so value 1 picks "первый;1", which splits into two lines. The server is
    // absent here and text menus do not need one.
    t.model.setMenuTexts({u"первый;1", u"", u"третий"});
    t.model.SetItemDataValue(t.items[0], 1);
    t.model.SetItemDataValue(t.items[1], 2); // an empty text
    t.model.SetItemDataValue(t.items[2], 4); // beyond the list
    ChannelServer none;
    CMenuEx menu;
    ASSERT_TRUE(BuildItemMenu(menu, t.model, t.items[0], none));
    EXPECT_EQ(menu.lines().size(), 2u);
    EXPECT_FALSE(BuildItemMenu(menu, t.model, t.items[1], none));
    EXPECT_FALSE(BuildItemMenu(menu, t.model, t.items[2], none));
    EXPECT_FALSE(BuildItemMenu(menu, t.model, kNoItem, none));
}

TEST(ItemMenu, ChannelMenusSurviveSorting) {
    Tree t;
    Server s({plainChannel(1), plainChannel(2), plainChannel(3)});
    // Items "в", "а", "б" show channels 3, 1, 2 (the ids' entries 1..3).
    t.model.setChannelIds({idOf(3), idOf(1), idOf(2)});
    for (int i = 0; i < 3; ++i)
        t.model.SetItemDataValue(t.items[static_cast<std::size_t>(i)], i + 1);
    // Listed by item and not by row, so the same names hold for each sort order.
    const std::vector<std::string> names{"Канал: A3 (АЦП)", "Канал: A1 (АЦП)", "Канал: A2 (АЦП)"};
    auto check = [&](const char* when) {
        for (std::size_t i = 0; i < 3; ++i) {
            CMenuEx menu;
            ASSERT_TRUE(BuildItemMenu(menu, t.model, t.items[i], s.server)) << when;
            EXPECT_EQ(utf8(menu.lines().at(0).text), names[i]) << when << " item " << i;
        }
    };
    check("before sorting");
    t.model.OnHeaderClick(0); // ascending: а, б, в
    // Makes sure the click has moved the rows, so that the next check is not a repeat of the
    // first.
    ASSERT_EQ(t.model.childrenOf(TVI_ROOT), (std::vector<ItemId>{t.items[1], t.items[2], t.items[0]}));
    check("ascending");
    // A second click on the same header turns the order round.
    t.model.OnHeaderClick(0);
    check("descending");
}

// Adds the conditions one by one, so each refusal has a single cause: first no identifiers, then
// no server, and last an identifier that is not on the server.
TEST(ItemMenu, ChannelMenuNeedsServerIdsAndAKnownChannel) {
    Tree t;
    Server s({plainChannel(1)});
    CMenuEx menu;
    t.model.SetItemDataValue(t.items[0], 1);
    EXPECT_FALSE(BuildItemMenu(menu, t.model, t.items[0], s.server)); // no identifiers
    t.model.setChannelIds({idOf(1), idOf(5)});
    EXPECT_FALSE(BuildItemMenu(menu, t.model, t.items[0], ChannelServer())); // no server
    EXPECT_TRUE(BuildItemMenu(menu, t.model, t.items[0], s.server));
    // Value 2 picks idOf(5), while the server holds channel 1 alone.
    t.model.SetItemDataValue(t.items[0], 2); // an identifier the server lacks
    EXPECT_FALSE(BuildItemMenu(menu, t.model, t.items[0], s.server));
}

// --- the fixture reader --------------------------------------------------------------------

TEST(ChannelFixture, ReadsNamedColumnsAndRefusesBadLines) {
    // The text mixes what the reader has to accept: a comment line ending in CR LF, columns found
    // by their names, an empty line, and a last row with fewer fields than the header.
    std::vector<FixtureChannel> got;
    std::string error;
    ASSERT_TRUE(
        varnik::sim::parseChannelFixture("# channels\r\n"
                                         "id\tname\tunit\tx\tp\tlabel\trate\n"
                                         "c0000000000000000000000000000001\tA1\tм/с\t55.5\t-1\tа;б\t1e3\n"
                                         "\n"
                                         "c0000000000000000000000000000002\tA2\n",
                                         got, error))
        << error;
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].id, idOf(1));
    EXPECT_EQ(got[0].unit, u"м/с");
    EXPECT_EQ(got[0].x, 55.5);
    EXPECT_EQ(got[0].p, -1);
    // The field was written as 1e3, so exponents are accepted.
    EXPECT_EQ(got[0].rate, 1000.0f);
    EXPECT_EQ(got[1].name, u"A2");
    // The row ends after the name, and the columns it lacks keep their defaults.
    EXPECT_EQ(got[1].rate, 0.0f);

    // In turn: an unknown column, an identifier that is too short, a rate that is not a number,
    // and a row with more fields than the header. The message has to name a line in each case.
    for (const char* bad :
         {"name\tcolour\nA\tred\n", "id\nc000\n", "name\trate\nA\tfast\n", "name\nA\tB\n"}) {
        std::vector<FixtureChannel> kept{plainChannel()};
        EXPECT_FALSE(varnik::sim::parseChannelFixture(bad, kept, error)) << bad;
        EXPECT_NE(error.find("line "), std::string::npos) << error;
        // The list held one channel before the call, so this shows that a failed read leaves the
        // caller's list at its size.
        EXPECT_EQ(kept.size(), 1u);
    }
}

} // namespace
