// The signal record on the wire, the address texts and the refinement
// queries.
#include <cstring>
#include <gtest/gtest.h>
#include <memory>

#include "import/ArchiveWire.h"
#include "import/NetworkDataModule.h"
#include "import/Refinement.h"

using namespace archive;
namespace wire = archive::wire;

// sizeBits is the low byte of the flags, and arrives is the format after a round trip, which may
// differ from the one sent.
struct FormatCase {
    std::string sent;
    uint32_t sizeBits;
    bool floating;
    std::string arrives;
};

// The size digit travels as sixteenths in the low byte, so "f4" gives 4 * 16 = 0x40, and a
// separate bit tells float from integer. The letter itself is lost: "F8" arrives as "f8" and "x9"
// as "i9". A size of one is written without its digit, and a float without size bits arrives as
// "f2".
TEST(WireRecord, FormatTravelsAsSizeAndFloatBits) {
    const FormatCase cases[] = {
        {"f4", 0x40, true, "f4"},  {"i2", 0x20, false, "i2"}, {"f", 0x00, true, "f2"},
        {"", 0x00, false, "i"},    {"F8", 0x80, true, "f8"},  {"i1", 0x10, false, "i"},
        {"x9", 0x90, false, "i9"},
    };
    for (const FormatCase& c : cases) {
        SignalDescription d;
        d.format = c.sent;
        const uint32_t flags = wire::FormatFlags(d);
        EXPECT_EQ(flags & 0xFF, c.sizeBits) << c.sent;
        EXPECT_EQ((flags & wire::kFlagFloat) != 0, c.floating) << c.sent;
        uint8_t bytes[328];
        wire::EncodeRecord(d, bytes);
        EXPECT_EQ(wire::DecodeRecord(bytes).format, c.arrives) << c.sent;
    }
    // Sizes that are no multiple of 16 round up.
    EXPECT_EQ(wire::FormatFromFlags(0x21), "i3");
    // The low byte 5 rounds up to 16, which is size one, so no digit follows the letter; likewise
    // 0x21 above is 33, rounds up to 48 and gives 3.
    EXPECT_EQ(wire::FormatFromFlags(0x100 | 0x05), "f");
}

// Nearly all fields get values of their own, so swapped offsets show up. The offsets are the wire
// format shared with the other end, so a failure here means the record is no longer compatible.
TEST(WireRecord, EveryFieldAtItsOffset) {
    SignalDescription d;
    d.headerLine = "chan";
    // The halves differ so that their order is visible: the low half 7 must come first, at 200,
    // and the high half 5 at 204.
    d.startTime = (int64_t{5} << 32) | 7;
    d.duration = 12.5;
    d.frequency = 1000;
    d.scale = 2;
    d.dcOffset = -1;
    d.gain = 3;
    d.lsbWeight = 0.25f;
    d.highPassCutoff = 10;
    d.maxLevel = 5;
    d.sensitivity = 6;
    d.amplifierGain = 7;
    d.dbThreshold = 8;
    d.responseCorrection = 9;
    d.convertText = "V";
    d.format = "i2";
    d.averageRms = true;
    d.averageMin = true;
    d.averagingTime = 0.5;
    uint8_t b[328];
    wire::EncodeRecord(d, b);
    // memcpy reads the value at any byte offset without breaking alignment or aliasing rules.
    auto u32 = [&](int off) {
        uint32_t v;
        std::memcpy(&v, b + off, 4);
        return v;
    };
    auto f64 = [&](int off) {
        double v;
        std::memcpy(&v, b + off, 8);
        return v;
    };
    auto f32 = [&](int off) {
        float v;
        std::memcpy(&v, b + off, 4);
        return v;
    };
    EXPECT_STREQ(reinterpret_cast<const char*>(b), "chan");
    EXPECT_EQ(u32(200), 7u);
    EXPECT_EQ(u32(204), 5u);
    EXPECT_EQ(f64(208), 12.5);
    EXPECT_EQ(f64(216), 1000);
    EXPECT_EQ(f64(224), 2);
    EXPECT_EQ(f64(232), -1);
    // Listed in wire order, from gain at 240 to responseCorrection at 240 + 4 * 7 = 268; the text
    // area follows at 272.
    const float floats[] = {3, 0.25f, 10, 5, 6, 7, 8, 9};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(f32(240 + 4 * i), floats[i]) << i;
    EXPECT_STREQ(reinterpret_cast<const char*>(b + 272), "V");
    // 0x20 is the size of "i2"; the averaging kinds share the same word as separate bits.
    EXPECT_EQ(u32(312), 0x20u | wire::kFlagRms | wire::kFlagMin);
    // The array starts uninitialised, so this also checks that the encoder writes the zeros
    // itself.
    EXPECT_EQ(u32(316), 0u);
    EXPECT_EQ(f64(320), 0.5);

    const SignalDescription back = wire::DecodeRecord(b);
    EXPECT_EQ(back.startTime, d.startTime);
    EXPECT_EQ(back.lsbWeight, 0.25f);
    EXPECT_TRUE(back.averageRms && back.averageMin);
    EXPECT_FALSE(back.averageMean || back.averageMax);
    EXPECT_EQ(back.convertText, "V");
}

// The name has 200 bytes and the conversion text 40. The encoder keeps the last byte of each for a
// zero, so 199 and 39 characters survive, ending at 199 and 272 + 39 = 311.
TEST(WireRecord, TextsAreCutToTheirAreas) {
    SignalDescription d;
    d.headerLine = std::string(300, 'h');
    d.convertText = std::string(100, 'c');
    uint8_t b[328];
    wire::EncodeRecord(d, b);
    EXPECT_EQ(b[199], 0);
    EXPECT_EQ(b[311], 0);
    const SignalDescription back = wire::DecodeRecord(b);
    EXPECT_EQ(back.headerLine, std::string(199, 'h'));
    EXPECT_EQ(back.convertText, std::string(39, 'c'));

    // Areas without a terminating zero end at the area.
    std::memset(b, 'A', 200);
    std::memset(b + 272, 'B', 40);
    // The decoder must stop at the area's end by itself, since other fields follow directly and no
    // zero is there to end the text.
    const SignalDescription open = wire::DecodeRecord(b);
    EXPECT_EQ(open.headerLine, std::string(200, 'A'));
    EXPECT_EQ(open.convertText, std::string(40, 'B'));
}

struct AddressCase {
    std::string text;
    int32_t index; // -1 refused, else the index in a fresh module
    uint32_t server;
    uint32_t proxy;
};

constexpr uint32_t Ip(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return a | (b << 8) | (c << 16) | (d << 24);
}

// Either '<' or '>' puts a proxy after the server, and a separator with no proxy behind it refuses
// the whole text. Leading spaces and text after a complete address are ignored. Numbers wrap to a
// byte, so 300 becomes 300 - 256 = 44, while the broadcast address is refused.
TEST(SourceAddress, Parsing) {
    const AddressCase cases[] = {
        {"10.0.0.5", 0, Ip(10, 0, 0, 5), 0},
        {"10.0.0.5<10.0.0.1", 0, Ip(10, 0, 0, 5), Ip(10, 0, 0, 1)},
        {"10.0.0.5>10.0.0.1", 0, Ip(10, 0, 0, 5), Ip(10, 0, 0, 1)},
        {"10.0.0.5<", -1, 0, 0},
        {"1.2.3<10.0.0.1", -1, 0, 0},
        {" 10.0.0.5", 0, Ip(10, 0, 0, 5), 0},
        {"300.1.1.1", 0, Ip(44, 1, 1, 1), 0},
        {"255.255.255.255", -1, 0, 0},
        {"10.0.0.5 and more", 0, Ip(10, 0, 0, 5), 0},
        {"10.0.0.x", -1, 0, 0},
        {"10..0.0.5", -1, 0, 0},
        {"1.2.3", -1, 0, 0},
        {"", -1, 0, 0},
        {"abcdefgh", -1, 0, 0},
    };
    for (const AddressCase& c : cases) {
        // A new module for each case makes every accepted address index 0 and lets a refused one
        // be checked as an empty list.
        NetworkDataModule m;
        EXPECT_EQ(m.ParseSourceAddress("n", c.text), c.index) << c.text;
        if (c.index < 0) {
            EXPECT_EQ(m.SourceCount(), 0u) << c.text;
            continue;
        }
        const DataSource s = m.Source(static_cast<uint32_t>(c.index));
        EXPECT_EQ(s.serverAddress, c.server) << c.text;
        EXPECT_EQ(s.proxyAddress, c.proxy) << c.text;
        EXPECT_EQ(s.name, "n");
    }
}

// A source is identified by its server and proxy pair, not by its name or spelling. The third text
// differs from the second only in its separator and the fourth from the first only in a space, so
// both find existing entries, and the first name given stays.
TEST(SourceAddress, AListedAddressGivesItsIndexAndAddsNothing) {
    NetworkDataModule m;
    EXPECT_EQ(m.ParseSourceAddress("a", "10.0.0.5"), 0);
    EXPECT_EQ(m.ParseSourceAddress("b", "10.0.0.5<10.0.0.1"), 1);
    EXPECT_EQ(m.ParseSourceAddress("c", "10.0.0.5>10.0.0.1"), 1);
    EXPECT_EQ(m.ParseSourceAddress("d", " 10.0.0.5"), 0);
    EXPECT_EQ(m.SourceCount(), 2u);
    const std::vector<std::string> names = m.GetSources();
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
}

// Every change is compared with the same initial description, which covers seconds 100 to 3700
// with a step of 1.
TEST(Refinement, IsRefinedComparesStepStartEndAndKind) {
    auto module = std::make_shared<NetworkDataModule>();
    SignalDescription initial;
    initial.frequency = 1000;
    initial.startTime = 100;
    initial.duration = 3600;
    initial.averageMean = true;
    initial.averagingTime = 1;
    EXPECT_FALSE(IsRefined(nullptr, initial, initial));
    EXPECT_FALSE(CanRefine(nullptr));
    EXPECT_TRUE(CanRefine(module));
    EXPECT_FALSE(IsRefined(module, initial, initial));
    struct Change {
        const char* what;
        // A lambda without captures converts to a plain function pointer, so the table needs no
        // wrapper type.
        void (*apply)(SignalDescription&);
        bool refined;
    };
    const Change changes[] = {
        {"step", [](SignalDescription& d) { d.averagingTime = 0.25; }, true},
        {"step within the tolerance", [](SignalDescription& d) { d.averagingTime = 1.0004; }, false},
        {"start",
         [](SignalDescription& d) {
             // Start and duration move together: 101 + 3599 is still 3700, so only the start
             // differs.
             d.startTime += 1;
             d.duration -= 1;
         },
         true},
        {"end", [](SignalDescription& d) { d.duration += 1; }, true},
        {"fraction of the end", [](SignalDescription& d) { d.duration += 0.5; }, false},
        {"kind",
         [](SignalDescription& d) {
             // The kind changes only when the leading flag does; in the last row averageMin joins
             // averageMean, which still decides.
             d.averageMean = false;
             d.averageMax = true;
         },
         true},
        {"a later flag", [](SignalDescription& d) { d.averageMin = true; }, false},
    };
    for (const Change& c : changes) {
        // Starts from a fresh copy so that changes do not add up from case to case.
        SignalDescription current = initial;
        c.apply(current);
        EXPECT_EQ(IsRefined(module, initial, current), c.refined) << c.what;
    }
    SignalDescription none;
    EXPECT_EQ(AveragingKindCode(none), 0);
    // Two flags together still give a single kind code.
    none.averageRms = none.averageMax = true;
    EXPECT_EQ(AveragingKindCode(none), 2);
}
