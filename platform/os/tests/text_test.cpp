/*
 * Pins down how text moves between UTF-8, UTF-16, wide strings and cp1251, and how case mapping
 * and case-blind comparison behave. Each test feeds literal samples through the conversions and
 * compares them with literal results or with the input after a round trip. Malformed input is
 * expected to yield replacement characters, not a failure. The tests share no state.
 */
#include <gtest/gtest.h>

#include "varnik/os/text.h"

using namespace varnik::os;

TEST(TextTest, Utf8RoundTripsThroughEveryWideForm) {
    const std::string samples[] = {"", "plain", "Привет, мир", "€ ∑ 𝄞 (G clef)", "ёЁ ßẞ"};
    for (const auto& s : samples) {
        EXPECT_EQ(utf16ToUtf8(utf8ToUtf16(s)), s);
        EXPECT_EQ(wideToUtf8(utf8ToWide(s)), s);
        EXPECT_EQ(utf16ToWide(wideToUtf16(utf8ToWide(s))), utf8ToWide(s));
    }
    EXPECT_EQ(utf8ToUtf16("𝄞").size(), 2u); // a surrogate pair
    // One unit is enough only where wchar_t has 32 bits, as on Linux; 16-bit units would give 2.
    EXPECT_EQ(utf8ToWide("𝄞").size(), 1u);
}

TEST(TextTest, InvalidInputBecomesReplacementCharacters) {
    struct Case {
        std::string in;
        std::u16string out;
    } cases[] = {
        {"a\xff"
         "b",
         u"a\uFFFDb"},                           // a byte that starts nothing
        {"\xc0\xaf", u"\uFFFD\uFFFD"},           // overlong '/'
        {"\xed\xa0\x80", u"\uFFFD\uFFFD\uFFFD"}, // an encoded surrogate
        {"\xe2\x82", u"\uFFFD\uFFFD"},           // cut short
    };
    // Each rejected byte costs one U+FFFD: the cut-short e2 82 gives two, the three-byte surrogate
    // gives three.
    for (const auto& c : cases)
        EXPECT_EQ(utf8ToUtf16(c.in), c.out) << c.in;
    EXPECT_EQ(utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xef\xbf\xbd");
}

TEST(TextTest, Cp1251CoversCyrillicAndMarksWhatItCannotHold) {
    std::string cp = utf8ToCp1251("Привет ёЁ №");
    EXPECT_EQ(cp, "\xcf\xf0\xe8\xe2\xe5\xf2 \xb8\xa8 \xb9");
    EXPECT_EQ(cp1251ToUtf8(cp), "Привет ёЁ №");
    EXPECT_EQ(utf8ToCp1251("a∑b"), "a?b");
    // The counter is an int because an 8-bit char could not reach 256 and end the loop.
    for (int b = 0; b < 256; ++b) {
        std::string one(1, static_cast<char>(b));
        if (b == 0x98) continue; // the one unassigned byte
        EXPECT_EQ(utf8ToCp1251(cp1251ToUtf8(one)), one) << b;
    }
}

TEST(TextTest, CaseTableMapsOneCodePointToOne) {
    struct Case {
        char32_t lower, upper;
    } cases[] = {{U'a', U'A'}, {U'я', U'Я'}, {U'ё', U'Ё'}, {U'ω', U'Ω'}, {U'ą', U'Ą'}, {U'ｚ', U'Ｚ'}};
    for (const auto& c : cases) {
        EXPECT_EQ(toUpperSimple(c.lower), c.upper);
        EXPECT_EQ(toLowerSimple(c.upper), c.lower);
    }
    EXPECT_EQ(toUpperSimple(U'ß'), U'ß'); // its upper case is two letters: left alone
    EXPECT_EQ(toUpperSimple(U'1'), U'1');
    EXPECT_EQ(toUpperSimple16(char16_t(0xD800)), char16_t(0xD800));
    EXPECT_EQ(toUpperUtf8("Привет, World"), "ПРИВЕТ, WORLD");
    EXPECT_EQ(toLowerUtf8("ПРИВЕТ, World"), "привет, world");
    // An unpaired low surrogate passes through unchanged while the letter before it is still
    // mapped.
    std::u16string lone = u"a";
    lone += char16_t(0xDC00);
    EXPECT_EQ(toUpper(lone), std::u16string(u"A") + char16_t(0xDC00));
}

TEST(TextTest, CompareWithoutCase) {
    EXPECT_TRUE(equalsNoCase("DirConfig", "dirCONFIG"));
    EXPECT_TRUE(equalsNoCase("Привет", "пРИВЕТ"));
    EXPECT_FALSE(equalsNoCase("Привет", "Привет!"));
    EXPECT_TRUE(equalsNoCase(u"Ёлка", u"ёЛКА"));
    EXPECT_FALSE(equalsNoCase(u"ab", u"abc"));
    // A null pointer counts as an empty string.
    EXPECT_EQ(u16len(nullptr), 0u);
    EXPECT_EQ(u16len(u"abc"), 3u);
}
