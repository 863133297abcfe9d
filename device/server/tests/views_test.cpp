// The framing reader and the device views, driven by packets built here:
// framing over split and joined reads, the record image of a new view, and
// what each notice of the server changes.
#include <gtest/gtest.h>

#include <cstring>

#include "guest.h"

namespace kds = varnik::quorin::kds;
namespace party = kds::party;
namespace model = kds::model;
using party::Bytes;
using party::get;
using party::TPacket;

namespace {

// Builds an announcement of 48 bytes: the 16-byte header, then model, a zero word, the 8-byte
// serial, the state and 12 zero bytes. Callers pass 48 to apply() for that reason.
Bytes announce(uint32_t device, uint32_t modelId, uint32_t state = 0, uint64_t serial = 77) {
    return TPacket(party::kAnnounce, device).u32(modelId).u32(0).raw(&serial, 8).u32(state).zeros(12).take();
}

// ---- framing ---------------------------------------------------------------

struct FramingCase {
    const char* name;
    std::vector<Bytes> reads;
    std::vector<std::size_t> packetsAfterEach; // packets handed on so far, after each read
    bool ok;                                   // of the last read
};

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}
// Bytes from `from` up to but not including `to`, so neighbouring slices join without gap or
// overlap.
Bytes slice(const Bytes& b, std::size_t from, std::size_t to) {
    return Bytes(b.begin() + long(from), b.begin() + long(to));
}
// take() yields a status packet with its correct length, 20, and the first four bytes are then
// overwritten. Since just 20 bytes exist, the framer has to judge the length field itself and
// cannot wait for the rest.
Bytes withLength(uint32_t length) {
    Bytes b = TPacket(party::kStatus, 0).u32(0).take();
    std::memcpy(b.data(), &length, 4);
    return b;
}

// A status packet here is 20 bytes and big is 8016, split into reads of 10, 8005 and 1. Holding 15
// bytes of a longer packet is normal and means waiting, while a length field of 15 is an error, as
// it is less than the header. A good packet in front of a bad length is still handed on.
TEST(Framing, CutsTheStreamIntoWholePackets) {
    const Bytes a = TPacket(party::kStatus, 1).u32(5).take();
    const Bytes big = TPacket(party::kParameters, 2).zeros(8000).take();
    const FramingCase cases[] = {
        {"two packets in one read", {concat({a, a})}, {2}, true},
        {"one packet in three reads, the third with its last byte",
         {slice(big, 0, 10), slice(big, 10, big.size() - 1), slice(big, big.size() - 1, big.size())},
         {0, 0, 1},
         true},
        {"exactly 15 bytes held", {slice(a, 0, 15)}, {0}, true},
        {"a packet and a half, then the rest",
         {concat({a, slice(a, 0, 7)}), slice(a, 7, a.size())},
         {1, 2},
         true},
        {"a whole 8192-byte packet", {TPacket(party::kStatus, 0).zeros(8192 - 16).take()}, {1}, true},
        {"length 8193", {withLength(8193)}, {0}, false},
        {"length 15", {withLength(15)}, {0}, false},
        {"a good packet, then length 8193", {concat({a, withLength(8193)})}, {1}, false},
    };
    for (const FramingCase& c : cases) {
        SCOPED_TRACE(c.name);
        // One framer serves all reads of a case, because the unfinished packet is kept inside it
        // between calls.
        party::Framer f;
        std::size_t seen = 0;
        bool ok = true;
        for (std::size_t i = 0; i < c.reads.size(); ++i) {
            // The order a caller must follow: copy at most tailSize() bytes to tail(), then tell
            // consume() how many arrived. consume() calls the handler once per complete packet and
            // returns false on a bad length.
            ASSERT_LE(c.reads[i].size(), f.tailSize());
            std::memcpy(f.tail(), c.reads[i].data(), c.reads[i].size());
            ok = f.consume(c.reads[i].size(), [&](const uint8_t* p, uint32_t length) {
                EXPECT_EQ(party::lengthOf(p), length);
                ++seen;
            });
            EXPECT_EQ(seen, c.packetsAfterEach[i]) << "after read " << i;
        }
        EXPECT_EQ(ok, c.ok);
    }
}

// ---- views -----------------------------------------------------------------

struct Field {
    std::size_t offset;
    int width; // 2, 4 bytes, or 8 for f64, -4 for f32
    double value;
};
// Widens a field to double so that one table can hold all kinds. Integers of 32 bits fit a double
// exactly; widths other than 2, 4 and -4 are read as a double.
double read(const uint8_t* r, const Field& f) {
    switch (f.width) {
    case 2:
        return get<uint16_t>(r, f.offset);
    case 4:
        return get<uint32_t>(r, f.offset);
    case -4:
        return get<float>(r, f.offset);
    default:
        return get<double>(r, f.offset);
    }
}

// Pins the byte layout that readers of the record rely on, so a moved field shows up as a wrong
// value at its offset. Single-precision rows expect float(res) and not res, since the rounding to
// float stays visible after widening.
TEST(Views, ANewViewHoldsTheRecordImageOfItsModel) {
    kds::DeviceView v(4, model::kNwfQ7);
    const double res = 10.0 / 32768;
    const Field rows[] = {
        {0, 2, 4},
        {4, 2, 1},
        {6, 2, 1},
        {8, 2, 0},
        {12, 4, 1},
        {24, 2, 1},
        {26, 2, 1},
        {92, 2, 2},
        {96, 8, 1.0},
        {104, 8, 1.0},
        {672, 4, 0xFFFFFFFF},
        {680, 8, 1.0},
        {728, 8, 1e6},
        {752, 4, 1},
        {776, 4, 50e6},
        {780, 4, 50e6},
        {796, 2, 16},
        {800, 2, 1},
        {808, 8, res},
        {824, 8, 2e6},
        {832, 2, 2},
        {834, 2, 1},
        {884, 2, 1},
        {904, 4, 0x56781234},
        {908, 4, 0x7B9ABC},
        {912, 2, 20},
        {1060, 4, 1},
        {1072, 8, 1e6},
        {1088, 8, 2e6},
        {1096, 4, 1},
        {1172, -4, float(res)},
        {1296, -4, float(res)},
        {1300, -4, float(res)},
        {1336, -4, 0},
        {1632, 4, 0},
    };
    for (const Field& f : rows)
        EXPECT_DOUBLE_EQ(read(v.record, f), f.value) << "offset " << f.offset;
    EXPECT_STREQ(reinterpret_cast<const char*>(v.record + 916), "UNKNOWN VERSION");
    EXPECT_STREQ(reinterpret_cast<const char*>(v.record + 948), "UNKNOWN");

    // The resolution follows the sample width: 10 / 2^15 for the 16-bit model above and 15 / 2^31
    // for this 32-bit one.
    kds::DeviceView wide(0, model::kNql);
    EXPECT_EQ(get<uint16_t>(wide.record, 796), 32);
    EXPECT_EQ(get<uint16_t>(wide.record, 800), 2);
    EXPECT_DOUBLE_EQ(get<double>(wide.record, 808), 15.0 * 0x1p-31);
    // A model number that is not known still gives a usable view, with a fallback name and rate.
    kds::DeviceView unknown(0, 0x12345678);
    EXPECT_EQ(unknown.spec.name, "unknown");
    EXPECT_DOUBLE_EQ(get<double>(unknown.record, 728), 100.0);
}

// There is one ADC entry per channel and gain: two channels with gains 1, 10 and 100 make 6, and
// two channels with gains 1 and 30 make 4. A DAC that works in pairs has a second entry.
TEST(Views, CalibrationTableHasEveryGainAndTheDacEntriesDoubledInPairs) {
    struct Case {
        uint32_t model;
        std::size_t adcEntries, dacEntries;
    } cases[] = {{model::kNwfQ7, 6, 1}, {model::kNql, 4, 2}, {model::kPwf, 6, 2}};
    for (const Case& c : cases) {
        kds::DeviceView v(0, c.model);
        std::size_t adc = 0, dac = 0;
        for (const auto& e : v.calibration)
            (e.stream == 0 ? adc : dac) += 1;
        EXPECT_EQ(adc, c.adcEntries) << v.spec.name;
        EXPECT_EQ(dac, c.dacEntries) << v.spec.name;
        ASSERT_NE(v.findCalibration(1, 0, 1.0f), nullptr);
        EXPECT_FLOAT_EQ(v.findCalibration(1, 0, 1.0f)->ratio, float(v.spec.dacResolution()));
    }
}

// A repeated announcement must not throw away what the view has learned, while another model needs
// a new record. The test first gives the record a value that differs from the default, to tell the
// two outcomes apart.
TEST(Views, AnAnnouncementKeepsAViewOfTheSameModelAndRebuildsOnAnother) {
    kds::Views views;
    views.apply(announce(3, model::kNwfQ7).data(), 48);
    auto first = views.find(3);
    ASSERT_TRUE(first);
    // Channel 0 goes off and the mask at offset 12 drops from its default 1 to 0. That 0 is the
    // mark looked for after the next announcements.
    Bytes off = TPacket(party::kParameters, 3).item(party::kItemAdcChannel, 0, 0).take();
    views.apply(off.data(), uint32_t(off.size()));
    ASSERT_EQ(get<uint32_t>(first->record, 12), 0u);

    // The serial changes on the same view object, and the mask of 0 survives.
    views.apply(announce(3, model::kNwfQ7, 0, 99).data(), 48);
    EXPECT_EQ(views.find(3), first) << "same model: the view is kept";
    EXPECT_EQ(views.find(3)->serial(), 99u);
    EXPECT_EQ(get<uint32_t>(first->record, 12), 0u);

    // The record starts over: the mask is 1 again and the change count at offset 884 is back at 1.
    views.apply(announce(3, model::kNql).data(), 48);
    auto rebuilt = views.find(3);
    ASSERT_NE(rebuilt, first);
    EXPECT_EQ(get<uint32_t>(rebuilt->record, 12), 1u) << "a new model: the default record";
    EXPECT_EQ(get<uint16_t>(rebuilt->record, 884), 1);

    views.apply(announce(3, model::kNql, 255).data(), 48);
    EXPECT_FALSE(views.find(3)) << "state 255 removes the device";
    views.apply(announce(137, model::kNql).data(), 48);
    EXPECT_FALSE(views.find(137)) << "no device beyond the guest's slots";
    Bytes cut = announce(5, model::kNql);
    // The bytes are complete, but apply() is told 40, so it has to go by the length it is given.
    views.apply(cut.data(), 40);
    EXPECT_FALSE(views.find(5)) << "an announcement shorter than 48 bytes is ignored";
}

// A gain's window reaches from half to twice its value: 10 answers to 5 up to 20, 100 to 50 up to
// 200, 30 to 15 up to 60. The record takes the listed gain and not the value sent, so 12 gives 10.
// The change count starts at 1 and rises when the gain really changes.
TEST(Views, AGainItemSelectsTheFirstGainInsideItsWindow) {
    struct Case {
        uint32_t model;
        float value;
        uint16_t code; // expected gain code of channel 1
        double factor; // expected gain factor
        uint16_t modify;
    } cases[] = {
        {model::kNwfQ7, 12.0f, 1, 10.0, 2}, // 5 < 12 < 20
        {model::kNwfQ7, 4.0f, 0, 1.0, 1},   // above 2 and below 5: none
        {model::kNwfQ7, 150.0f, 2, 100.0, 2},
        {model::kNwfQ7, 1.0f, 0, 1.0, 1}, // already the gain: nothing changes
        {model::kNql, 30.0f, 1, 30.0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        kds::Views views;
        views.apply(announce(0, c.model).data(), 48);
        Bytes p = TPacket(party::kParameters, 0).itemF(party::kItemGain, 1, c.value).take();
        views.apply(p.data(), uint32_t(p.size()));
        auto v = views.find(0);
        EXPECT_EQ(get<uint16_t>(v->record, 30), c.code);
        EXPECT_DOUBLE_EQ(get<double>(v->record, 104), c.factor);
        EXPECT_EQ(get<uint16_t>(v->record, 884), c.modify);
    }
}

// Item lengths come from the packet and must be checked against what is left of it. Items before a
// bad one keep their effect; the bad one and those behind it have none.
TEST(Views, ParameterItemsAreWalkedInsideThePacketOnly) {
    kds::Views views;
    views.apply(announce(0, model::kNwfQ7).data(), 48);
    // The second item claims 40 bytes where 12 remain: the first acts, the walk stops.
    TPacket p(party::kParameters, 0);
    p.item(party::kItemAdcChannel, 1, 1);
    // An item's first word holds its kind in the upper 16 bits and its length, that word included,
    // in the lower 16.
    p.u32(party::kItemAdcRate * 0x10000 + 40).f32(500000.0f).u32(0);
    Bytes b = p.take();
    views.apply(b.data(), uint32_t(b.size()));
    auto v = views.find(0);
    // Channel 1 joined channel 0, so the mask went from 1 to 3 and the channel count at offset 24
    // to 2. The rate is still 1 MHz, not the 500 kHz of the oversized item.
    EXPECT_EQ(get<uint32_t>(v->record, 12), 3u);
    EXPECT_EQ(get<uint16_t>(v->record, 24), 2);
    EXPECT_DOUBLE_EQ(get<double>(v->record, 728), 1e6);

    // An item shorter than 4 bytes ends the walk too; one with a channel beyond the model is skipped.
    Bytes q = TPacket(party::kParameters, 0).u32(party::kItemAdcChannel * 0x10000 + 2).take();
    views.apply(q.data(), uint32_t(q.size()));
    // The channel 7 item is passed over without ending the walk: the DAC item behind it still
    // clears the DAC mask and its channel count.
    Bytes r = TPacket(party::kParameters, 0)
                  .item(party::kItemAdcChannel, 7, 1)
                  .item(party::kItemDacChannel, 0, 0)
                  .take();
    views.apply(r.data(), uint32_t(r.size()));
    EXPECT_EQ(get<uint32_t>(v->record, 12), 3u);
    EXPECT_EQ(get<uint32_t>(v->record, 1060), 0u);
    EXPECT_EQ(get<uint16_t>(v->record, 26), 0);
}

// All rows act on one view in order, so the third row still finds 123456 Hz from the second. The
// index is the place in the list 2 MHz, 1 MHz, 500 kHz, which makes 500 kHz index 2.
TEST(Views, RateItemsSetTheFrequencyAndItsIndexOrKeepTheIndex) {
    kds::Views views;
    views.apply(announce(0, model::kNwfQ7).data(), 48);
    auto v = views.find(0);
    struct Case {
        uint32_t kind;
        float hz;
        double freq;
        uint32_t index;
    } cases[] = {
        {party::kItemAdcRate, 500000.0f, 500000.0, 2},
        {party::kItemAdcRate, 123456.0f, 123456.0, 2}, // not in the list: the index stays
        {party::kItemAdcRate, 0.0f, 123456.0, 2},      // 0 is no frequency
        {party::kItemDacRate, 2000000.0f, 2000000.0, 0},
    };
    for (const Case& c : cases) {
        Bytes p = TPacket(party::kParameters, 0).itemF(c.kind, c.hz).take();
        views.apply(p.data(), uint32_t(p.size()));
        // The ADC keeps its rate and index at offsets 728 and 752, the DAC at 1072 and 1096.
        const bool adc = c.kind == party::kItemAdcRate;
        EXPECT_DOUBLE_EQ(get<double>(v->record, adc ? 728 : 1072), c.freq) << c.hz;
        EXPECT_EQ(get<uint32_t>(v->record, adc ? 752 : 1096), c.index) << c.hz;
    }
}

TEST(Views, IcpAndChargeMasksFollowTheCapabilityWord) {
    kds::Views views;
    views.apply(announce(0, model::kNwfQ7).data(), 48);
    auto v = views.find(0);
    // The same packet is applied twice, before and after the capabilities arrive, so the
    // capability word alone explains the different result.
    Bytes on =
        TPacket(party::kParameters, 0).item(party::kItemIcp, 1, 1).item(party::kItemCharge, 0, 1).take();
    views.apply(on.data(), uint32_t(on.size()));
    EXPECT_EQ(get<uint32_t>(v->record, 16), 0u) << "no ICP capability";
    EXPECT_EQ(get<uint32_t>(v->record, 1632), 0u) << "no charge capability";

    // The name stands at byte 0 and the version at byte 16. With the header, 48 bytes of text and
    // two words the packet has 72 bytes, the least that includes a capability word. The last word
    // is split with its low half first: 0x00020001 gives 1 and 2.
    char text[56] = "nwf_q7";
    std::strcpy(text + 16, "v2.1");
    Bytes d = TPacket(party::kDescription, 0).raw(text, 48).u32(0x0902).u32(0x00020001).take();
    views.apply(d.data(), uint32_t(d.size()));
    EXPECT_EQ(v->capabilities, 0x902u);
    EXPECT_EQ(v->further[0], 1);
    EXPECT_EQ(v->further[1], 2);
    EXPECT_EQ(get<uint16_t>(v->record, 8), 0x902);
    EXPECT_STREQ(reinterpret_cast<const char*>(v->record + 948), "nwf_q7");
    EXPECT_STREQ(reinterpret_cast<const char*>(v->record + 916), "v2.1");
    views.apply(on.data(), uint32_t(on.size()));
    // Masks carry one bit per channel: ICP on channel 1 is 2, charge on channel 0 is 1.
    EXPECT_EQ(get<uint32_t>(v->record, 16), 2u);
    EXPECT_EQ(get<uint32_t>(v->record, 1632), 1u);

    // A description shorter than 72 bytes has no capability word, and its
    // version text ends with the packet when no terminator comes first.
    std::memset(text + 16, 'x', 16);
    Bytes shortDescription = TPacket(party::kDescription, 0).raw(text, 32).take();
    views.apply(shortDescription.data(), uint32_t(shortDescription.size()));
    // The capabilities fall back to 0 when the word is absent, whereas further keeps the value of
    // the earlier description.
    EXPECT_EQ(v->capabilities, 0u);
    EXPECT_EQ(v->version, std::string(16, 'x'));
    EXPECT_EQ(v->further[0], 1);
}

// Runs once without and once with flag 7. A notice updates the calibration table in both runs; the
// flag decides whether the values are also copied into the record.
TEST(Views, CalibrationNoticesReplaceEntriesAndTheSelectedGainsValues) {
    for (bool noCopy : {false, true}) {
        SCOPED_TRACE(noCopy);
        kds::Views views;
        views.apply(announce(0, model::kNwfQ7).data(), 48);
        auto v = views.find(0);
        v->spec.flags[6] = noCopy; // flag 7
        // Entries of 20 bytes each: stream, channel, gain, ratio and a third value. Stream,
        // channel and gain together pick the table entry.
        Bytes p = TPacket(party::kCalibration, 0)
                      .u32(0)
                      .u32(0)
                      .f32(1.0f)
                      .f32(0.25f)
                      .f32(3.0f) // the selected gain of channel 0
                      .u32(0)
                      .u32(1)
                      .f32(10.0f)
                      .f32(0.5f)
                      .f32(4.0f) // not selected: the table only
                      .u32(1)
                      .u32(0)
                      .f32(1.0f)
                      .f32(0.75f)
                      .f32(5.0f) // the DAC
                      .u32(0)
                      .u32(0)
                      .f32(7.0f)
                      .f32(0.1f)
                      .f32(0.1f) // no such entry
                      .take();
        views.apply(p.data(), uint32_t(p.size()));
        EXPECT_FLOAT_EQ(v->findCalibration(0, 1, 10.0f)->ratio, 0.5f);
        // The count starts at 1 and rises by one per replaced entry, 1 + 3 = 4. The entry for gain
        // 7 matches nothing and does not count.
        EXPECT_EQ(get<uint16_t>(v->record, 884), 4) << "three entries replaced";
        const float res = float(10.0 / 32768);
        EXPECT_FLOAT_EQ(get<float>(v->record, 1172), noCopy ? res : 0.25f);
        EXPECT_FLOAT_EQ(get<float>(v->record, 1336), noCopy ? 0.0f : 3.0f);
        // Channel 1 still has gain 1 selected, so the new ratio for its gain 10 stays in the table
        // until the gain change below.
        EXPECT_FLOAT_EQ(get<float>(v->record, 1176), res);
        EXPECT_FLOAT_EQ(get<float>(v->record, 1300), noCopy ? float(10.0 / 32768) : 0.75f);
        EXPECT_FLOAT_EQ(get<float>(v->record, 1464), noCopy ? 0.0f : 5.0f);

        // A gain change takes the entry's values unless flag 7 is set.
        Bytes g = TPacket(party::kParameters, 0).itemF(party::kItemGain, 1, 10.0f).take();
        views.apply(g.data(), uint32_t(g.size()));
        EXPECT_DOUBLE_EQ(get<double>(v->record, 104), 10.0);
        EXPECT_FLOAT_EQ(get<float>(v->record, 1176), noCopy ? res : 0.5f);
    }
}

TEST(Views, StatusRunStatePositionAndAttenuationNotices) {
    kds::Views views;
    views.apply(announce(0, model::kNwfQ7).data(), 48);
    auto v = views.find(0);
    // Takes the packet by value, which keeps its bytes alive while apply() reads them.
    auto apply = [&](Bytes p) { views.apply(p.data(), uint32_t(p.size())); };
    apply(TPacket(party::kStatus, 0).u32(1u << 30).take());
    // Bit 30 of the status word appears as bit 14, 0x4000, of the word at offset 908, and the
    // other bits there are left as they were.
    EXPECT_EQ(get<uint32_t>(v->record, 908), 0x7B9ABCu | 0x4000u);
    apply(TPacket(party::kStatus, 0).u32(0).take());
    EXPECT_EQ(get<uint32_t>(v->record, 908), 0x7B9ABCu & ~0x4000u);

    // The first word picks the stream, 0 for the ADC and 1 for the DAC. The repeat changes
    // nothing, so the count goes 1, 2, 2, 3.
    apply(TPacket(party::kRunState, 0).u32(0).u32(1).take());
    apply(TPacket(party::kRunState, 0).u32(0).u32(1).take());
    apply(TPacket(party::kRunState, 0).u32(1).u32(1).take());
    EXPECT_EQ(get<uint16_t>(v->record, 10), 1);
    EXPECT_EQ(get<uint32_t>(v->record, 1048), 1u);
    EXPECT_EQ(get<uint16_t>(v->record, 884), 3) << "a repeated state is no change";

    apply(TPacket(party::kPosition, 0).u32(0).u32(4096).u32(1).take());
    apply(TPacket(party::kPosition, 0).u32(1).u32(512).u32(2).take());
    EXPECT_EQ(get<uint32_t>(v->record, 784), 4096u);
    EXPECT_EQ(get<uint32_t>(v->record, 788), 512u);
    // Position notices move the write positions without raising the change count, so the count
    // keeps meaning a change of settings or state.
    EXPECT_EQ(get<uint16_t>(v->record, 884), 3);

    apply(TPacket(party::kAttenuation, 0).u32(0).f32(0.5f).take());
    apply(TPacket(party::kAttenuation, 0).u32(3).f32(0.25f).take()); // outside the list
    EXPECT_FLOAT_EQ(v->atten[0], 0.5f);
    EXPECT_DOUBLE_EQ(get<double>(v->record, 680), 0.5);
    // The factors are doubles from offset 680, so a channel 3 would sit at 680 + 3 × 8 = 704. It
    // is still 0, as nothing was written past the list.
    EXPECT_DOUBLE_EQ(get<double>(v->record, 704), 0.0);

    // Shorter than their minimums: ignored.
    Bytes s = TPacket(party::kPosition, 0).u32(0).u32(1).take();
    apply(s);
    EXPECT_EQ(get<uint32_t>(v->record, 784), 4096u);
    // A notice for a device without a view changes nothing.
    apply(TPacket(party::kPosition, 9).u32(0).u32(1).u32(0).take());
    // The notice for device 9 did not create a view either.
    EXPECT_EQ(views.size(), 1u);
}

} // namespace
