// Firmware identification against the pack the build generated, the pack's
// checksums, and the unpacking of its Zstandard frame, whole and damaged.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <zstd.h>

#include "varnik/knet/config_block.h"
#include "varnik/knet/firmware.h"

namespace {

using namespace varnik::knet;
using Bytes = std::vector<uint8_t>;

// A file that cannot be opened gives an empty vector, not an error, so a wrong path first shows as
// a size mismatch in TableDescribesThePack.
Bytes readFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Read once, on first use, and kept for the whole run. The tests compare returned addresses with
// pack().data() + offset, so every call has to hand out the same vector.
const Bytes& pack() {
    static const Bytes p = readFile(KNET_FIRMWARE_PACK);
    return p;
}
const Bytes& frame() {
    static const Bytes f = readFile(KNET_FIRMWARE_FRAME);
    return f;
}
const FirmwareTable kTable{kFirmwareImages, kFirmwareCrcStart};

// Builds a zeroed configuration block that holds only a version text and the ADC data type. At
// most 31 characters are copied: the 35 of "Kyt NQJ v7.931.00ff.221001 and more" are cut after "
// and ".
Bytes description(const char* text, uint8_t typeDataADC = 1) {
    Bytes d(kConfigBlockSize, 0);
    std::memcpy(d.data() + block::kVersionText, text, std::min<std::size_t>(std::strlen(text), 31));
    d[block::kTypeDataADC] = typeDataADC;
    return d;
}

// Walks the generated table up to its end row, the one with an empty kind, and returns nullptr
// when no row has both the kind and the letter.
const FirmwareImage* row(const char* kind, char letter) {
    for (const FirmwareImage* r = kFirmwareImages; r->kind[0]; ++r)
        if (std::strcmp(r->kind, kind) == 0 && r->letter == letter) return r;
    return nullptr;
}

TEST(FirmwarePack, TableDescribesThePack) {
    // Fatal on purpose: the loop below forms spans into the pack from the table's offsets, which
    // would run past the end of a shorter pack.
    ASSERT_EQ(pack().size(), kFirmwarePackSize);
    std::set<std::string> kinds;
    std::map<char, int> letters;
    // The sum of the sizes seen so far. Each row must start exactly there, and the last sum must
    // equal the pack's size, so the images lie in table order with no gap, overlap or unused tail.
    uint64_t next = 0;
    int rows = 0;
    for (const FirmwareImage* r = kFirmwareImages; r->kind[0]; ++r, ++rows) {
        kinds.insert(r->kind);
        ++letters[r->letter];
        EXPECT_EQ(r->major, 7u);
        EXPECT_EQ(r->offset, next) << r->kind << r->letter;
        EXPECT_GT(r->size, 100000u);
        EXPECT_LT(r->size, 120000u);
        EXPECT_TRUE(r->dateLimit == 221213 || r->dateLimit == 230411);
        next += r->size;
        const std::span<const uint8_t> image(pack().data() + r->offset, r->size);
        EXPECT_EQ(FirmwareCrc32(image, kFirmwareCrcStart), r->checksum) << r->kind << r->letter;
    }
    EXPECT_EQ(next, pack().size());
    // The letter counts below add up to the same number, 5 + 7 + 7 + 4 = 23, so a row with another
    // letter cannot slip in unnoticed.
    EXPECT_EQ(rows, 23);
    EXPECT_EQ(kinds.size(), 7u);
    EXPECT_EQ(letters['9'], 5);
    EXPECT_EQ(letters['a'], 7);
    EXPECT_EQ(letters['b'], 7);
    EXPECT_EQ(letters['c'], 4);
    // The pack's checksums are therefore not plain CRC-32 values. The next test passes the
    // standard start itself to check the algorithm apart from this constant.
    EXPECT_NE(kFirmwareCrcStart, 0xFFFFFFFFu);
}

TEST(FirmwarePack, CrcIsTheStandardOneWithItsOwnStart) {
    const char* check = "123456789";
    const std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(check), 9);
    // 0xCBF43926 is the published CRC-32 check value for these nine digits. The span leaves out
    // the string's terminating zero, which would change the result.
    EXPECT_EQ(FirmwareCrc32(data, 0xFFFFFFFFu), 0xCBF43926u);
}

TEST(FindFirmwareUpdate, IdentificationCases) {
    ASSERT_NE(row("Kyt NQJ", '9'), nullptr);
    // The cases below are built around this number. In "v7.931.00ff.221212" the major is 7, the
    // letter 9, the build 31 and the date 221212. Builds 31 and 32 are offered the image while the
    // date is below the limit, and build 33 is not. If the pack gets a newer build, the texts have
    // to move with it.
    ASSERT_EQ(row("Kyt NQJ", '9')->newestBuild, 32u);
    struct Case {
        const char* text;
        const char* kind; // the row offered, or nullptr
        char letter;
    } const cases[] = {
        {"Kyt NQJ v7.931.00ff.221212", "Kyt NQJ", '9'},
        {"Kyt NQJ v7.932.00ff.221001", "Kyt NQJ", '9'}, // same build, older date
        {"Kyt NQJ v7.932.00ff.221213", nullptr, 0},     // the date is not below the limit
        {"Kyt NQJ v7.933.00ff.221001", nullptr, 0},     // a newer build
        {"Kyt NQJ v7.531.00ff.221001", nullptr, 0},     // letters 0 to 7 are never updated
        {"Kyt NQJ v6.931.00ff.221001", nullptr, 0},     // major 6
        {"Kyt NQJ v7.931.00ff.221001 and more", "Kyt NQJ", '9'},
        {"Kyt NQJ v7.931.00ff.22100", nullptr, 0}, // five-digit date
        {"Kyt NQJ\tv7.a1.A0.221001", "Kyt NQJ", 'a'},
        {"Kyt NXY v7.c1.0.230410", "Kyt NXY", 'c'},
        {"Kyt NXY v7.c1.0.230411", nullptr, 0},
        {"Kyt NQJ v7.d1.0.221001", nullptr, 0}, // no row of that letter
        {"Kyt NQF v7.c1.0.221001", nullptr, 0}, // no row of that kind and letter
        {"Kyt NZJ v7.91.0.221001", nullptr, 0},
        {"Kyt NQJ v7.91.0x1.221001", nullptr, 0}, // not a hexadecimal field
        {"Kyt NQJ v7.9.0.221001", nullptr, 0},    // no build
        {"", nullptr, 0},
    };
    for (const Case& c : cases) {
        const Bytes d = description(c.text);
        uint32_t size = 12345;
        const uint8_t* image = FindFirmwareUpdate(d.data(), &size, pack(), kTable);
        if (!c.kind) {
            EXPECT_EQ(image, nullptr) << c.text;
            EXPECT_EQ(size, 12345u) << "the size is written only with an image";
            // Must skip the rest: row() compares the kind with strcmp, which cannot take the
            // nullptr of these cases.
            continue;
        }
        const FirmwareImage* r = row(c.kind, c.letter);
        ASSERT_NE(r, nullptr);
        // The result points into the pack that was passed in and is not a copy, so it is valid
        // only as long as that pack.
        EXPECT_EQ(image, pack().data() + r->offset) << c.text;
        EXPECT_EQ(size, r->size) << c.text;
    }
}

TEST(FindFirmwareUpdate, SixteenBitDevicesDamagedAndShortPacksOfferNothing) {
    const char* text = "Kyt NQJ v7.931.00ff.221212";
    uint32_t size = 0;
    // description() sets the type to 1 by default, and with that the same text is offered an image
    // in the cases above. Only the type differs here.
    for (uint8_t type : {0, 2})
        EXPECT_EQ(FindFirmwareUpdate(description(text, type).data(), &size, pack(), kTable), nullptr);
    const FirmwareImage* r = row("Kyt NQJ", '9');
    const Bytes d = description(text);
    const std::span<const uint8_t> all(pack());
    // One byte short of the image's end is refused, while the next line accepts a pack that stops
    // exactly there. Images further back need not be present.
    EXPECT_EQ(FindFirmwareUpdate(d.data(), &size, all.first(r->offset + r->size - 1), kTable), nullptr);
    EXPECT_NE(FindFirmwareUpdate(d.data(), &size, all.first(r->offset + r->size), kTable), nullptr);
    Bytes flipped = pack();
    // One changed bit leaves every size and offset right, so only the checksum can reveal the
    // damage.
    flipped[r->offset + r->size / 2] ^= 0x01;
    EXPECT_EQ(FindFirmwareUpdate(d.data(), &size, flipped, kTable), nullptr);
    EXPECT_EQ(FindFirmwareUpdate(d.data(), &size, {}, kTable), nullptr);
    EXPECT_EQ(FindFirmwareUpdate(nullptr, &size, pack(), kTable), nullptr);
    // A table needs the second row, with its empty kind, as its end mark. The first row has the
    // kind, major and letter of the text, yet nothing may be offered from it.
    const FirmwareImage tiny[] = {{"Kyt NQJ", 7, '9', 40, 221213, 1023, 0, 0}, {"", 0, 0, 0, 0, 0, 0, 0}};
    EXPECT_EQ(FindFirmwareUpdate(d.data(), &size, pack(), FirmwareTable{tiny, kFirmwareCrcStart}), nullptr);
}

TEST(FindFirmwareUpdate, UsesThePublishedPackOnly) {
    const Bytes d = description("Kyt NQJ v7.931.00ff.221212");
    uint32_t size = 0;
    // This form takes no pack and looks in the published one. Publishing lasts beyond the call, so
    // this check has to come before PublishFirmwarePack.
    EXPECT_EQ(FindFirmwareUpdate(d.data(), &size), nullptr) << "no pack yet";
    UnpackedPack p = UnpackFirmwarePack(frame());
    ASSERT_NE(p.data, nullptr);
    // p is not released afterwards: the address returned below lies inside p.data, so the
    // published pack is this very memory and not a copy.
    PublishFirmwarePack(p, kTable);
    const uint8_t* image = FindFirmwareUpdate(d.data(), &size);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image, p.data + row("Kyt NQJ", '9')->offset);
    EXPECT_EQ(PublishedFirmwarePack().size(), pack().size());
}

// Makes one complete frame whose header states the content size or leaves it out, as the unpacking
// tests need both kinds.
Bytes compress(const Bytes& data, bool withSize) {
    ZSTD_CCtx* c = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(c, ZSTD_c_contentSizeFlag, withSize ? 1 : 0);
    // With room for the worst case, the single ZSTD_e_end call below can finish the frame. A
    // return value of 0 confirms it, as anything else means bytes left to flush or an error.
    Bytes out(ZSTD_compressBound(data.size()));
    ZSTD_inBuffer in{data.data(), data.size(), 0};
    ZSTD_outBuffer o{out.data(), out.size(), 0};
    if (withSize) ZSTD_CCtx_setPledgedSrcSize(c, data.size());
    size_t left = ZSTD_compressStream2(c, &o, &in, ZSTD_e_end);
    ZSTD_freeCCtx(c);
    EXPECT_EQ(left, 0u);
    out.resize(o.pos);
    return out;
}

TEST(UnpackFirmwarePack, WholeFrameGivesThePack) {
    UnpackedPack p = UnpackFirmwarePack(frame());
    ASSERT_NE(p.data, nullptr);
    ASSERT_EQ(p.size, pack().size());
    EXPECT_EQ(std::memcmp(p.data, pack().data(), p.size), 0);
    // Takes the pack by reference and clears its pointer, so the caller is not left with a stale
    // address.
    ReleaseUnpackedPack(p);
    EXPECT_EQ(p.data, nullptr);
}

TEST(UnpackFirmwarePack, DamagedFramesLeaveThePackAbsent) {
    std::vector<std::pair<const char*, Bytes>> bad;
    Bytes flipped = frame();
    flipped[flipped.size() / 2] ^= 0x40;
    bad.emplace_back("a flipped byte", flipped);
    bad.emplace_back("cut short", Bytes(frame().begin(), frame().end() - 100));
    bad.emplace_back("the header only", Bytes(frame().begin(), frame().begin() + 12));
    bad.emplace_back("empty", Bytes());
    // The frame itself is valid. It is refused because its header does not say how large the
    // content is.
    bad.emplace_back("no content size", compress(Bytes(5000, 7), false));
    bad.emplace_back("content size 0", compress(Bytes(), true));
    Bytes two = compress(Bytes(5000, 7), true);
    const Bytes second = compress(Bytes(10, 1), true);
    // Both frames are whole, and ZSTD_decompress would accept them one after the other. The
    // unpacking must refuse whatever follows the first frame.
    two.insert(two.end(), second.begin(), second.end());
    bad.emplace_back("a second frame after the first", two);
    Bytes noMagic = frame();
    noMagic[0] ^= 0xFF;
    bad.emplace_back("no magic", noMagic);
    for (auto& [what, bytes] : bad) {
        UnpackedPack p = UnpackFirmwarePack(bytes);
        EXPECT_EQ(p.data, nullptr) << what;
        EXPECT_EQ(p.size, 0u) << what;
    }
    // The counterpart to the refusals: the same 5000 bytes from the same helper unpack once the
    // size is stated, so "no content size" fails for that reason alone.
    const Bytes small = Bytes(5000, 7);
    UnpackedPack ok = UnpackFirmwarePack(compress(small, true));
    ASSERT_NE(ok.data, nullptr);
    EXPECT_EQ(ok.size, small.size());
    ReleaseUnpackedPack(ok);
}

TEST(UnpackFirmwarePack, FramesClaimingMoreThan64MiBAreRefused) {
    // One byte over the limit. Zeros compress to very little, so the frame is small and only the
    // size it claims is large.
    const Bytes big(kMaxFirmwarePack + 1, 0);
    Bytes f(ZSTD_compressBound(big.size()));
    f.resize(ZSTD_compress(f.data(), f.size(), big.data(), big.size(), 1));
    // Makes sure the header really states the size; without it the frame would be refused for
    // another reason and the limit would go untested.
    ASSERT_EQ(ZSTD_getFrameContentSize(f.data(), f.size()), kMaxFirmwarePack + 1);
    EXPECT_EQ(UnpackFirmwarePack(f).data, nullptr);
}

} // namespace
