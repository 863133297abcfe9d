// Unit tables, the parsers and the exported queries over them.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "pallix.h"
#include "units.h"

namespace {

// The reference to an array of exactly 16 elements keeps the length passed on in step with the
// field.
std::u16string nameOf(const char16_t (&field)[16]) {
    return std::u16string(pallix::fieldView(field, 16));
}

TEST(PallixTables, KeptOdditiesOfTheTable) {
    // unit(), prefix() and group() read the built tables, so the build has to succeed before any
    // of them is used.
    ASSERT_TRUE(pallix::ensureUnitTables());
    // The mile of these tables is the nautical mile, and the gram is the
    // Cyrillic "г" in both spellings: programs rely on both.
    EXPECT_EQ(pallix::unit(1).international, u"mile");
    EXPECT_EQ(pallix::unit(1).factor, 1852);
    EXPECT_EQ(pallix::unit(3).international, u"г");
    EXPECT_EQ(pallix::unit(3).local, u"г");
    // Factor and offset lead to kelvin: 5/9 and 273.15 - 32 · 5/9 = 255.3722, so 32 °F becomes
    // 273.15 K.
    EXPECT_EQ(pallix::unit(11).factor, 0.55555555555555558);
    EXPECT_EQ(pallix::unit(11).offset, 255.3722222222222);
    // The Greek letter omega, not the separate ohm sign U+2126; the prefix below is likewise the
    // Greek mu and not the micro sign U+00B5. The characters look alike but compare unequal.
    EXPECT_EQ(pallix::unit(22).international, u"\u03A9");
    EXPECT_EQ(pallix::prefix(4).international, u"\u03BC");
}

TEST(PallixTables, MasksAndMarks) {
    ASSERT_TRUE(pallix::ensureUnitTables());
    // 0x10000 stands for no prefix, 0x2 is set as soon as a prefix is admitted, and each other bit
    // is one prefix. Unit 0 has all of them except da and h.
    EXPECT_EQ(pallix::unit(0).mask, 0x10000u | 0x2 | 0x80000 | 0x100000 | 0x200000 | 0x400000 | 0x8000 |
                                        0x4000 | 0x2000 | 0x1000 | 0x800 | 0x400);
    EXPECT_EQ(pallix::unit(1).mask, 0x10000u); // no prefix: no 0x2 either
    EXPECT_EQ(pallix::unit(24).mask, 0x10000u | 0x2 | 0x80000 | 0x100000 | 0x2000 | 0x1000);
    struct Marks {
        int group, si, def;
    };
    // The SI unit and the default unit of a group may differ, as in groups 3, 7 and 12, so the two
    // marks are checked separately.
    for (Marks m :
         {Marks{0, 0, 0}, Marks{3, 9, 10}, Marks{7, 16, 17}, Marks{12, 27, 28}, Marks{11, 24, 24}}) {
        EXPECT_EQ(pallix::group(m.group).siUnit, m.si) << m.group;
        EXPECT_EQ(pallix::group(m.group).defaultUnit, m.def) << m.group;
    }
    EXPECT_EQ(pallix::powerToBit(-6), 0x1000u);
    // No prefix has the power 4; the answer is then bit 1, which belongs to no prefix.
    EXPECT_EQ(pallix::powerToBit(4), 1u);
    EXPECT_EQ(pallix::bitToPower(0x400000), 12);
    EXPECT_EQ(pallix::bitToPower(0x10000), 0);
    // More than one bit gives 0, the same answer as the bit for no prefix, so a result of 0 does
    // not show that the input was valid.
    EXPECT_EQ(pallix::bitToPower(0x3), 0);
}

// The bits of the prefixes by their international spelling, as the unit
// texts' flag columns name them.
uint32_t prefixBits(std::u16string_view names) {
    static const std::pair<std::u16string_view, uint32_t> bits[] = {
        {u"da", 0x20000}, {u"h", 0x40000},  {u"k", 0x80000}, {u"M", 0x100000},
        {u"G", 0x200000}, {u"T", 0x400000}, {u"d", 0x8000},  {u"c", 0x4000},
        {u"m", 0x2000},   {u"μ", 0x1000},   {u"n", 0x800},   {u"p", 0x400},
    };
    // The bit for no prefix is there from the start, so an empty list gives 0x10000 without 0x2.
    // The list "k m" gives 0x10000, 0x80000, 0x2000 and 0x2, together 0x92002.
    uint32_t mask = 0x10000;
    std::size_t at = 0;
    while (at < names.size()) {
        std::size_t end = names.find(u' ', at);
        // The last name has no space behind it; its end is the end of the text, and the step past
        // it then ends the loop.
        if (end == std::u16string_view::npos) end = names.size();
        const std::u16string_view name = names.substr(at, end - at);
        // A name missing from the table adds nothing and raises no error, so a typing mistake in a
        // list shows up only as a mask that differs.
        for (const auto& [n, bit] : bits)
            if (n == name) mask |= bit | 0x2;
        at = end + 1;
    }
    return mask;
}

TEST(PallixTables, AdmittedPrefixesOfEveryUnit) {
    ASSERT_TRUE(pallix::ensureUnitTables());
    const std::u16string_view all = u"k M G T d c m μ n p";
    const std::u16string_view big = u"k M G T m μ n p";
    const std::u16string_view none = u"";
    // The position in this array is the unit number, so a unit inserted into the tables shifts
    // each entry behind it. The order of names inside a list does not matter.
    const std::u16string_view admitted[pallix::kUnitCount] = {
        all,  none, none, u"m μ n p", u"k M G T", u"m μ n p", none, none, none, none,
        none, none, all,  all,        none,       big,        big,  none, none, none,
        big,  big,  big,  none,       u"k M m μ", none,       big,  none, none,
    };
    for (int i = 0; i < pallix::kUnitCount; ++i)
        EXPECT_EQ(pallix::unit(i).mask, prefixBits(admitted[i])) << "unit " << i;
}

TEST(PallixTables, PrefixRecords) {
    ASSERT_TRUE(pallix::ensureUnitTables());
    struct Row {
        int power;
        uint32_t bit;
        std::u16string_view international, local;
    };
    // The row number is the prefix index, which other code uses directly, as in prefix(4) for
    // micro. Both spellings are compared exactly, including Cyrillic letters that look Latin.
    const Row rows[pallix::kPrefixCount] = {
        {0, 0x10000, u"", u""},     {3, 0x80000, u"k", u"к"},       {-3, 0x2000, u"m", u"м"},
        {6, 0x100000, u"M", u"М"},  {-6, 0x1000, u"\u03BC", u"мк"}, {9, 0x200000, u"G", u"Г"},
        {-9, 0x800, u"n", u"н"},    {12, 0x400000, u"T", u"Т"},     {-12, 0x400, u"p", u"п"},
        {1, 0x20000, u"da", u"да"}, {-1, 0x8000, u"d", u"д"},       {2, 0x40000, u"h", u"г"},
        {-2, 0x4000, u"c", u"с"},
    };
    for (int i = 0; i < pallix::kPrefixCount; ++i) {
        const pallix::Prefix& p = pallix::prefix(i);
        EXPECT_EQ(p.power, rows[i].power) << i;
        EXPECT_EQ(p.bit, rows[i].bit) << i;
        EXPECT_EQ(p.international, rows[i].international) << i;
        EXPECT_EQ(p.local, rows[i].local) << i;
        // Compared with a few units in the last place to spare, since pow need not round the same
        // way as a stored constant.
        EXPECT_DOUBLE_EQ(p.factor, std::pow(10.0, rows[i].power)) << i;
        // Power and bit must convert into each other without loss for all the prefixes.
        EXPECT_EQ(pallix::powerToBit(rows[i].power), rows[i].bit) << i;
        EXPECT_EQ(pallix::bitToPower(rows[i].bit), rows[i].power) << i;
    }
}

TEST(PallixTables, GroupsWithTheirNamesAndUnits) {
    struct Row {
        std::u16string_view name;
        int si, def;
    };
    // Each row gives the group's name, its SI unit and its default unit as indices into the unit
    // table.
    const Row rows[pallix::kGroupCount] = {
        {u"Длина", 0, 0},
        {u"Масса", 2, 2},
        {u"Время", 5, 5},
        {u"Температура", 9, 10},
        {u"Скорость", 12, 12},
        {u"Ускорение", 13, 13},
        {u"Частота", 15, 15},
        {u"Давление", 16, 17},
        {u"Электрический ток", 20, 20},
        {u"Электрическое напряжение", 21, 21},
        {u"Электрическое сопротивление", 22, 22},
        {u"Сила", 24, 24},
        {u"Угол", 27, 28},
    };
    for (uint32_t i = 0; i < pallix::kGroupCount; ++i) {
        char16_t name[40] = {};
        uint32_t size = 40;
        ASSERT_EQ(kvGetNameGroupUnit(i, name, &size), kvOk) << i;
        EXPECT_EQ(std::u16string_view(name), rows[i].name) << i;
        EXPECT_EQ(pallix::group(i).siUnit, rows[i].si) << i;
        EXPECT_EQ(pallix::group(i).defaultUnit, rows[i].def) << i;
        // The link is checked in the other direction too: both marked units must name this group
        // as their own.
        EXPECT_EQ(pallix::unit(rows[i].si).group, static_cast<int>(i));
        EXPECT_EQ(pallix::unit(rows[i].def).group, static_cast<int>(i));
    }
}

TEST(PallixTables, FailedBuildIsRetried) {
    // The next two builds fail, and each of the two calls below uses up one of them, so their
    // number and order matter.
    pallix::failNextTableBuilds(2);
    uint32_t count = 0;
    EXPECT_EQ(kvGetNumberGroupUnit(&count), kvErrorTables);
    // The number of groups is delivered even when the build fails.
    EXPECT_EQ(count, 13u);
    uint32_t index = 7;
    EXPECT_EQ(kvGetIndexGroup(u"мВ", &index), kvErrorTables);
    // The 7 put in before the call is replaced by the value for no group, so a stale index cannot
    // pass for a result.
    EXPECT_EQ(index, 0xFFFFFFFFu);
    EXPECT_EQ(kvGetIndexGroup(u"мВ", &index), kvOk); // the third build is complete

    EXPECT_EQ(index, 9u);
}

// Every export that needs the tables reports a failed build as -24 and still
// sets the outputs it promises on failure.
TEST(PallixTables, FailedBuildReachesEveryExport) {
    // One export with its call wrapped in a function, so that exports with different signatures
    // fit into one table.
    struct Case {
        const char* name;
        std::function<bool()> call; // true when the failure outputs are as promised
    };
    // The outputs start with values that differ from the promised ones wherever an output is
    // promised, so each must have been written: counts stay available, an index becomes
    // 0xFFFFFFFF, a mask 0, a factor 1, an offset 0 and a text empty.
    const Case cases[] = {
        {"kvGetNumberTypeUnit",
         [] {
             uint32_t n = 0;
             return kvGetNumberTypeUnit(&n) == kvErrorTables && n == 29;
         }},
        {"kvGetNameGroupUnit",
         [] {
             uint32_t size = 0;
             return kvGetNameGroupUnit(1, nullptr, &size) == kvErrorTables;
         }},
        {"kvGetIndexGroup",
         [] {
             uint32_t index = 3;
             return kvGetIndexGroup(u"m", &index) == kvErrorTables && index == 0xFFFFFFFF;
         }},
        {"kvGetTypeGroup",
         [] {
             uint64_t mask = 3;
             return kvGetTypeGroup(u"m", &mask) == kvErrorTables && mask == 0;
         }},
        {"kvGetInternationalUnit",
         [] {
             std::u16string out;
             return kvGetInternationalUnit(u"м", out) == kvErrorTables;
         }},
        {"kvGetConversionFactor",
         [] {
             double k = 5;
             return kvGetConversionFactor(u"мм", u"m", &k) == kvErrorTables && k == 1;
         }},
        {"kvGetConversionFactorEx",
         [] {
             double k = 5, b = 5;
             return kvGetConversionFactorEx(u"°C", u"K", &k, &b) == kvErrorTables && k == 1 && b == 0;
         }},
        {"kvInitTransformUnits",
         [] {
             STRUCT_UNIT_CONVERT c{};
             return kvInitTransformUnits(kvUnitSi, u"мм", nullptr, &c) == kvErrorTables;
         }},
        {"kvChangeUnit",
         [] {
             STRUCT_UNIT_CONVERT c{};
             return kvChangeUnit(kvUnitSi, nullptr, &c) == kvErrorTables;
         }},
        {"kvTransformValue",
         [] {
             STRUCT_UNIT_CONVERT c{};
             float y = 0;
             uint8_t switched = 0;
             double scale = 0;
             return kvTransformValue(1, &y, &switched, &scale, &c) == kvErrorTables;
         }},
        {"kvRealizationUnit",
         [] {
             STRUCT_UNIT_CONVERT c{};
             // Only k is set; the expected status shows that the call gets as far as the tables
             // with the rest zero. The next case does the same with prefixStep.
             c.k = 1;
             _CHANNEL_STRUCT ch{};
             STRUCT_VIEW_RESALT v{};
             return kvRealizationUnit(&c, &ch, &v) == kvErrorTables;
         }},
        {"kvRealizationPreUnit",
         [] {
             STRUCT_UNIT_CONVERT c{};
             c.prefixStep = 1;
             _CHANNEL_STRUCT ch{};
             STRUCT_VIEW_RESALT v{};
             return kvRealizationPreUnit(&c, &ch, &v) == kvErrorTables;
         }},
        {"kvGetUnitDstForInt1",
         [] {
             char16_t out[8] = u"x";
             double factor = 0;
             return kvGetUnitDstForInt1(u"В", out, 8, &factor) == kvErrorTables && factor == 1 && out[0] == 0;
         }},
        {"kvGetUnitDstForDif2",
         [] {
             char16_t out[8] = u"x";
             double factor = 0;
             return kvGetUnitDstForDif2(u"м", out, 8, &factor) == kvErrorTables && factor == 1 && out[0] == 0;
         }},
    };
    for (const Case& c : cases) {
        // One failure is armed again for each case, so a case depends on neither the ones before
        // it nor their order.
        pallix::failNextTableBuilds(1);
        EXPECT_TRUE(c.call()) << c.name;
    }
    uint32_t index = 0;
    // After the last failure an ordinary call must build the tables and work.
    EXPECT_EQ(kvGetIndexGroup(u"мВ", &index), kvOk);
}

TEST(PallixTables, ConcurrentFirstCallsAllSeeCompleteTables) {
    // This test runs in a process of its own, so these are the first calls.
    std::vector<std::thread> threads;
    // Sized before the threads start, so each thread writes its own element and nothing is
    // reallocated. The elements are int because vector<bool> packs neighbours into shared bytes.
    // The -1 marks a thread that never stored a result.
    std::vector<int> results(16, -1);
    for (int t = 0; t < 16; ++t)
        threads.emplace_back([&results, t] {
            double k = 0, b = 0;
            const int32_t status = kvGetConversionFactorEx(u"°C", u"°F", &k, &b);
            // °C to °F draws on factors and offsets of two units: 1 / (5/9) = 1.8 and (273.15 -
            // 255.3722) · 1.8 = 32. Tables seen half built would give other numbers.
            results[t] = status == kvOk && std::fabs(k - 1.8) < 1e-12 && std::fabs(b - 32) < 1e-9;
        });
    // All threads are joined before the results are read, which is what makes reading them without
    // a lock correct.
    for (std::thread& t : threads)
        t.join();
    for (int r : results)
        EXPECT_EQ(r, 1);
}

// The fields after status have defaults because a refused text is not checked against them.
struct ParseCase {
    const char16_t* text;
    int32_t status;
    int group = 0;
    int unit = 0;
    int power = 0;
    double factor = 0;
    bool local = false;
};

std::ostream& operator<<(std::ostream& os, const ParseCase& c) {
    return os << c.group << "_" << c.unit << "_" << c.power << "_" << c.status;
}

class ParseUnit : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseUnit, General) {
    ASSERT_TRUE(pallix::ensureUnitTables());
    const ParseCase& c = GetParam();
    std::u16string text(c.text);
    // The caret form has to be turned into the superscript before parseUnitName sees the text;
    // only the square is converted, so m/s^3 stays unknown.
    pallix::replaceCaretSquare(text);
    STRUCT_UNIT_INFO info{};
    info.unit = 77;
    // Starts as the opposite of the expected value, so the parser must really write it.
    bool local = !c.local;
    ASSERT_EQ(pallix::parseUnitName(text, info, &local), c.status);
    if (c.status != kvOk) {
        EXPECT_EQ(info.unit, 77); // untouched
        return;
    }
    EXPECT_EQ(info.group, c.group);
    EXPECT_EQ(info.unit, c.unit);
    EXPECT_EQ(info.power, c.power);
    EXPECT_DOUBLE_EQ(info.factor, c.factor);
    EXPECT_EQ(local, c.local);
    // Only the lower 16 bits of the mask fit into flags. For unit 24 the mask 0x193002 leaves
    // 0x3002, so the bits for k, M and no prefix are lost.
    EXPECT_EQ(info.flags, pallix::unit(c.unit).mask & 0xFFFF);
}

// Latin g is the acceleration, unit 14 with 9.80665, and Cyrillic г is the mass, unit 3 with
// 0.001; мкг is then 1e-6 · 1e-3 = 1e-9. ks is refused because unit 5 admits only m, μ, n and p. A
// unit spelled the same in both languages, such as g, counts as local.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseUnit,
    ::testing::Values(ParseCase{u"мВ", 0, 9, 21, -3, 0.001, true},
                      ParseCase{u"mV", 0, 9, 21, -3, 0.001, false}, ParseCase{u"кВт", kvErrorUnknownUnit},
                      ParseCase{u"km/s^2", 0, 5, 13, 3, 1000, false}, ParseCase{u"m/s^3", kvErrorUnknownUnit},
                      ParseCase{u"ks", kvErrorUnknownUnit}, ParseCase{u"g", 0, 5, 14, 0, 9.80665, true},
                      ParseCase{u"г", 0, 1, 3, 0, 0.001, true}, ParseCase{u"мкг", 0, 1, 3, -6, 1e-9, true},
                      ParseCase{u"μA", 0, 8, 20, -6, 1e-6, false},
                      ParseCase{u"mile", 0, 0, 1, 0, 1852, false},
                      ParseCase{u"кгс/см²", 0, 7, 23, 0, 98066.5, true},
                      ParseCase{u"k°C", kvErrorUnknownUnit}, ParseCase{u"", kvErrorUnknownUnit}));

// Unlike parseUnitName, this parser accepts ks although the mask of unit 5 has no k. Units with an
// offset still take no prefix, so k°C and m°F fail.
TEST(PallixParse, SourceParserTriesEveryPrefixButNotOnOffsetUnits) {
    ASSERT_TRUE(pallix::ensureUnitTables());
    STRUCT_UNIT_INFO info{};
    info.flags = 0xABCD;
    ASSERT_TRUE(pallix::parseSourceUnitName(u"ks", info));
    EXPECT_EQ(info.unit, 5);
    EXPECT_EQ(info.power, 3);
    EXPECT_DOUBLE_EQ(info.factor, 1000);
    EXPECT_EQ(info.flags, 0xABCD); // not written
    // Both spellings are built from prefix and unit, whichever one was read.
    EXPECT_EQ(nameOf(info.nameInternational), u"ks");
    EXPECT_EQ(nameOf(info.nameLocal), u"кс");
    EXPECT_FALSE(pallix::parseSourceUnitName(u"k°C", info));
    EXPECT_FALSE(pallix::parseSourceUnitName(u"m°F", info));
    // Cut to 15 characters before the match.
    EXPECT_TRUE(pallix::parseSourceUnitName(u"mm Hg", info));
    EXPECT_FALSE(pallix::parseSourceUnitName(u"мм рт.ст.xxxxxxx1", info));
    // The caret form is accepted here without a call to replaceCaretSquare first.
    ASSERT_TRUE(pallix::parseSourceUnitName(u"km/s^2", info));
    EXPECT_EQ(info.unit, 13);
}

TEST(PallixParse, Superscripts) {
    // The two strings are parallel: the character at one index is the raised form of the other's.
    // The point maps to the middle dot U+00B7.
    const std::u16string plain = u"-.0123456789";
    const std::u16string super = u"\u207B\u00B7\u2070\u00B9\u00B2\u00B3\u2074\u2075\u2076\u2077\u2078\u2079";
    for (std::size_t i = 0; i < plain.size(); ++i) {
        char16_t out = 0;
        ASSERT_TRUE(pallix::toSuperscript(plain[i], out));
        EXPECT_EQ(out, super[i]);
        ASSERT_TRUE(pallix::fromSuperscript(super[i], out));
        EXPECT_EQ(out, plain[i]);
    }
    char16_t out = 0;
    EXPECT_FALSE(pallix::toSuperscript(u'+', out));
    // The plus works in one direction only: a raised plus is read, but none is ever produced. A
    // digit that is already plain is refused below instead of being passed through.
    EXPECT_TRUE(pallix::fromSuperscript(u'\u207A', out));
    EXPECT_EQ(out, u'+');
    EXPECT_FALSE(pallix::fromSuperscript(u'2', out));
}

// A value converts as destination = source · k + b.
struct FactorCase {
    const char16_t* source;
    const char16_t* destination;
    int32_t status;
    double k;
    double b;
};

std::ostream& operator<<(std::ostream& os, const FactorCase& c) {
    return os << c.status << "_" << c.k;
}

class ConversionFactor : public ::testing::TestWithParam<FactorCase> {};

TEST_P(ConversionFactor, Ex) {
    const FactorCase& c = GetParam();
    // The start value 5 matches no row, so refusals too must write the neutral pair 1 and 0.
    double k = 5, b = 5;
    EXPECT_EQ(kvGetConversionFactorEx(c.source, c.destination, &k, &b), c.status);
    EXPECT_NEAR(k, c.k, 1e-12 * std::fabs(c.k));
    EXPECT_NEAR(b, c.b, 1e-9);
    double only = 5;
    // The short form has no way to return the offset and yet reports the same status, so °C to K
    // gives kvOk and a factor of 1.
    EXPECT_EQ(kvGetConversionFactor(c.source, c.destination, &only), c.status);
    EXPECT_NEAR(only, c.k, 1e-12 * std::fabs(c.k));
}

// k is the ratio of the two factors: mile to km is 1852 / 1000 = 1.852. The atm of these tables is
// 98066.5 Pa, the same factor as кгс/см², hence 98.0665 kPa. The two texts of a pair may be in
// different scripts. An empty text has its own status, apart from an unknown unit.
INSTANTIATE_TEST_SUITE_P(
    Pairs, ConversionFactor,
    ::testing::Values(FactorCase{u"°C", u"K", 0, 1, 273.15}, FactorCase{u"K", u"°C", 0, 1, -273.15},
                      FactorCase{u"°C", u"°F", 0, 1.8, 32}, FactorCase{u"мм", u"m", 0, 0.001, 0},
                      FactorCase{u"m", u"s", kvErrorOtherGroup, 1, 0},
                      FactorCase{u"mile", u"km", 0, 1.852, 0}, FactorCase{u"atm", u"kPa", 0, 98.0665, 0},
                      FactorCase{u"g", u"м/с^2", 0, 9.80665, 0},
                      FactorCase{u"кВт", u"W", kvErrorUnknownUnit, 1, 0},
                      FactorCase{u"", u"m", kvErrorEmpty, 1, 0}, FactorCase{u"m", u"", kvErrorEmpty, 1, 0}));

TEST(PallixNames, NullsAndEmpties) {
    double k = 5, b = 5;
    // A null text still resets both outputs, which is why they are checked before the next call.
    EXPECT_EQ(kvGetConversionFactorEx(nullptr, u"m", &k, &b), kvErrorNull);
    EXPECT_EQ(k, 1);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(kvGetConversionFactorEx(u"m", u"m", nullptr, &b), kvErrorNull);
    EXPECT_EQ(kvGetConversionFactor(u"m", u"m", nullptr), kvErrorNull);
    EXPECT_EQ(kvGetNumberGroupUnit(nullptr), kvErrorNull);
    uint32_t n = 0;
    EXPECT_EQ(kvGetNumberTypeUnit(&n), kvOk);
    EXPECT_EQ(n, 29u);
    uint32_t index = 0;
    EXPECT_EQ(kvGetIndexGroup(nullptr, &index), kvErrorNull);
    EXPECT_EQ(index, 0xFFFFFFFFu);
    EXPECT_EQ(kvGetIndexGroup(u"", &index), kvErrorEmpty);
    EXPECT_EQ(kvGetIndexGroup(u"xyz", &index), kvErrorUnknownUnit);
    EXPECT_EQ(index, 0xFFFFFFFFu);
    EXPECT_EQ(kvGetIndexGroup(u"km/s^2", &index), kvOk);
    EXPECT_EQ(index, 5u);
}

TEST(PallixNames, GroupMasks) {
    uint64_t mask = 99;
    EXPECT_EQ(kvGetTypeGroup(u"Гц", &mask), kvOk);
    // The mask has one bit for each group, here bit 6 for group 6. An unknown unit below replaces
    // it with 0.
    EXPECT_EQ(mask, 0x40u);
    EXPECT_EQ(kvGetTypeGroup(u"parsec", &mask), kvErrorUnknownUnit);
    EXPECT_EQ(mask, 0u);
    uint32_t index = 0;
    kvConvert_TGM_IndexGroup(0x40, &index);
    EXPECT_EQ(index, 6u);
    // Only a mask with exactly one bit set names a group: two bits, no bits, or bit 13, one past
    // the last group, all give 0xFFFFFFFF.
    kvConvert_TGM_IndexGroup(0x41, &index);
    EXPECT_EQ(index, 0xFFFFFFFFu);
    kvConvert_TGM_IndexGroup(uint64_t{1} << 13, &index);
    EXPECT_EQ(index, 0xFFFFFFFFu);
    kvConvert_TGM_IndexGroup(0, &index);
    EXPECT_EQ(index, 0xFFFFFFFFu);
    kvConvert_IndexGroup_TGM(13, &mask);
    EXPECT_EQ(mask, 0u);
    // Each valid index must survive the way to a mask and back.
    for (uint32_t i = 0; i < 13; ++i) {
        kvConvert_IndexGroup_TGM(i, &mask);
        kvConvert_TGM_IndexGroup(mask, &index);
        EXPECT_EQ(index, i);
    }
}

TEST(PallixNames, GroupName) {
    uint32_t size = 0;
    // The index is checked before the pointers: 13 is refused as an argument although size is null
    // too, while the valid 12 gets the null status.
    EXPECT_EQ(kvGetNameGroupUnit(13, nullptr, nullptr), kvErrorArgument);
    EXPECT_EQ(kvGetNameGroupUnit(12, nullptr, nullptr), kvErrorNull);
    // A null name with a size asks for the space needed: 4 letters of Угол and the terminator make
    // 5.
    EXPECT_EQ(kvGetNameGroupUnit(12, nullptr, &size), kvOk);
    EXPECT_EQ(size, 5u);
    char16_t name[40] = u"zzzzzzzz";
    // With too little room the name is cut but still terminated: size 3 holds two letters and the
    // zero.
    size = 3;
    EXPECT_EQ(kvGetNameGroupUnit(12, name, &size), kvErrorSmall);
    EXPECT_EQ(std::u16string(name), u"Уг");
    EXPECT_EQ(name[3], u'z'); // nothing beyond size
    // With size 0 not even the terminator may be written.
    size = 0;
    name[0] = u'q';
    EXPECT_EQ(kvGetNameGroupUnit(12, name, &size), kvErrorSmall);
    EXPECT_EQ(name[0], u'q');
    size = 40;
    EXPECT_EQ(kvGetNameGroupUnit(10, name, &size), kvOk);
    EXPECT_EQ(std::u16string(name), u"Электрическое сопротивление");
}

TEST(PallixNames, InternationalSpelling) {
    std::u16string out = u"untouched";
    EXPECT_EQ(kvGetInternationalUnit(nullptr, out), kvErrorNull);
    EXPECT_EQ(out, u"untouched");
    // Local spelling goes in and the international one comes out; a text already international is
    // told apart by its own positive answer below.
    EXPECT_EQ(kvGetInternationalUnit(u"мкА", out), kvOk);
    EXPECT_EQ(out, u"μA");
    EXPECT_EQ(kvGetInternationalUnit(u"μA", out), kvAlreadyInternational);
    EXPECT_EQ(out, u"μA");
    // g is spelled the same in both languages and counts as local, so the status is kvOk and not
    // kvAlreadyInternational.
    EXPECT_EQ(kvGetInternationalUnit(u"g", out), kvOk);
    EXPECT_EQ(out, u"g");
    EXPECT_EQ(kvGetInternationalUnit(u"км/с^2", out), kvOk);
    EXPECT_EQ(out, u"km/s²");
    // Here the output is written despite the error, whereas a null input leaves it alone.
    EXPECT_EQ(kvGetInternationalUnit(u"x^2", out), kvErrorUnknownUnit);
    EXPECT_EQ(out, u"x²"); // the normalised text
}

} // namespace
