/*
 * Checks that typed properties survive being written to a bag's text and read back, and what
 * happens when that text is incomplete or malformed. One exchange function serves both directions:
 * a CPropExchange built with false saves into the bag, one built with true loads from it. Text
 * passes through toText and fromText in between.
 */
#include "varnik/com/propbag.h"

#include <gtest/gtest.h>

using namespace varnik::com;

namespace {

struct Props {
    int16_t s = 0;
    int32_t l = 0;
    uint32_t colour = 0;
    float f = 0;
    double d = 0;
    bool b = false;
    std::u16string text;
    // The last argument of each PX_ call is the default a load falls back on, so the expected
    // values in the tests below come from here.
    void exchange(CPropExchange& px) {
        uint32_t version = 0;
        px.ExchangeVersion(version, makeVersion(1, 0));
        PX_Short(&px, "S", s, 7);
        PX_Long(&px, "L", l, -3);
        PX_Color(&px, "Colour", colour, 0x8000);
        PX_Float(&px, "F", f, 9999.999f);
        PX_Double(&px, "D", d, 0.25);
        PX_Bool(&px, "B", b, true);
        PX_String(&px, "Text", text, u"VARNIK");
    }
};

TEST(PropertyBag, RoundTripsThroughText) {
    // Each value differs from its default in exchange, so a lost property would show. The quotes
    // and the line break in the text must not end its line early.
    Props in{-2, 123456, 0xB4B4B4, 3.14159f, -1e300, false, u"Цвет \"фона\"\nline"};
    PropertyBag bag;
    CPropExchange save(bag, false);
    in.exchange(save);
    std::string text = bag.toText();
    EXPECT_EQ(text.rfind("Version=1.0\n", 0), 0u) << text;
    auto parsed = PropertyBag::fromText(text);
    ASSERT_TRUE(parsed);
    Props out;
    CPropExchange load(*parsed, true);
    out.exchange(load);
    EXPECT_EQ(out.s, in.s);
    EXPECT_EQ(out.l, in.l);
    EXPECT_EQ(out.colour, in.colour);
    EXPECT_EQ(out.f, in.f);
    EXPECT_EQ(out.d, in.d);
    EXPECT_EQ(out.b, in.b);
    EXPECT_EQ(out.text, in.text);
}

TEST(PropertyBag, MissingOrUnreadableValuesTakeTheirDefaults) {
    // S is present but no number, so it falls back to 7; the good L after it is still read as 5.
    auto bag = PropertyBag::fromText("Version=1.0\nS=notanumber\nL=5\n");
    ASSERT_TRUE(bag);
    Props p;
    CPropExchange load(*bag, true);
    p.exchange(load);
    EXPECT_EQ(p.s, 7);
    EXPECT_EQ(p.l, 5);
    EXPECT_EQ(p.colour, 0x8000u);
    EXPECT_EQ(p.f, 9999.999f);
    EXPECT_EQ(p.text, u"VARNIK");
    EXPECT_TRUE(p.b);
}

TEST(PropertyBag, WhatItReadsItWritesBackTheSame) {
    // Stray CRs at a line's end are not part of the value, or the written
    // text would read back one shorter.
    for (const char* text : {"Version=1.0\nName=1.0\r\r\n", "Version=1.0\r\nA=x\ry\r\nT=\"q\"\r\r"}) {
        auto bag = PropertyBag::fromText(text);
        ASSERT_TRUE(bag) << text;
        auto again = PropertyBag::fromText(bag->toText());
        ASSERT_TRUE(again);
        // The comparison is between two written forms, not with the input, whose line ends may
        // change.
        EXPECT_EQ(again->toText(), bag->toText()) << text;
    }
    EXPECT_EQ(PropertyBag::fromText("Name=1.0\r\r\n")->get("Name"), "1.0");
}

TEST(PropertyBag, RejectsMalformedText) {
    std::string error;
    EXPECT_FALSE(PropertyBag::fromText("Version=1.0\njunk\n", &error));
    EXPECT_EQ(error, "line 2: expected Name=value");
    EXPECT_FALSE(PropertyBag::fromText("Text=\"open\n"));
    EXPECT_FALSE(PropertyBag::fromText("Version=x\n"));
}

} // namespace
