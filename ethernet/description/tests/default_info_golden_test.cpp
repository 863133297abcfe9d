// MakeDefaultInfo of every family over a table of description blocks, each
// compared whole with the record and state it gave when the table was
// recorded: all 2048 record bytes, the three state words and the result. The
// block and the record start from byte patterns, so a description that reads
// or writes one field more or less than it did shows up, not only one that
// computes a value differently. A failure prints the case's new digest in
// the table's form; a digest is only replaced where a change of the
// descriptions' results was meant.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "varnik/knet/description.h"
#include "varnik/os/bytes.h"

namespace {

using namespace varnik::knet;
using varnik::os::storeLE;

// What a case sets in the block (and the two record fields family A reads
// before it writes them); everything else keeps the pattern.
struct Setup {
    // Model 3 suits family A, so cases of the other families name their own model. Where a family
    // refuses the model, as in "B model 3" and "A model 5", the digests agree because nothing but
    // the same result code is added to the starting patterns.
    uint32_t model = 3;
    uint8_t typeAdc = 0;
    uint8_t typeDac = 0;
    // For family A, 0, 16 and 17 inputs from input 0 give the same digest as 8, so a new digest
    // for one of them should come with a new digest for the others.
    uint16_t adcCount = 8;
    uint16_t dacCount = 2;
    // Written at family A's offset whatever the family. In family C a first input of 3 leaves the
    // digest the same as a case without one.
    uint16_t firstInput = 0;
    uint16_t enableDac = 1;
    uint16_t options = 0;       // the block's option word
    // Kept apart from the block's options because the two act differently: the ICP bit set here
    // and the ICP bit set in the block alone lead to different digests.
    uint16_t recordOptions = 0; // the record's OptionFlags before the call
    uint16_t recordMode = 2;    // the record's ModaADC before the call
    uint16_t blockMode = 0;     // the block's ModaADC
    // Revision 3 lets a reported name through. Revisions 0 and 1001 give family A the digest of
    // revision 1, so both end as that revision in the record.
    uint16_t revision = 3;
    const char* name = nullptr; // the block's model name; nullptr = none
    const char* version = "";
    bool resolutions = true; // the block gives its resolutions
    // Above 16 bits on purpose, so that the short serial number has to be derived: family A makes
    // 3456 of 123456.
    uint32_t serial = 123456;
};

struct Case {
    const char* name;
    char family;
    Setup setup;
    // Covers the result and state as well as the record, so two cases share a value where their
    // whole outcome is the same.
    uint64_t digest;
};

// Repeats the option bit of the library's private header, which the tests do not include.
constexpr uint16_t kIcp = 0x02;
constexpr uint16_t kAttenuator = 0x04;

// clang-format off
const Case kCases[] = {
    // family A: models, sample types and firmware lines
    {"A model 0", 'A', {.model = 0}, 0x9E2DDA0109768D35ull},
    {"A model 1", 'A', {.model = 1}, 0x4587A5BE3074A10Bull},
    {"A model 2", 'A', {.model = 2}, 0x4ED941BEDC4E8377ull},
    {"A model 3", 'A', {.model = 3}, 0x69F4570C8AAE06AEull},
    {"A model 4", 'A', {.model = 4}, 0xB7145DD8B75B8211ull},
    {"A model 5", 'A', {.model = 5}, 0xB5D35D99A088FB15ull},
    {"A model 20", 'A', {.model = 20}, 0xF548D67261FE21CFull},
    {"A model 2 32-bit", 'A', {.model = 2, .typeAdc = 1, .typeDac = 1}, 0x01715CF172DDD44Cull},
    {"A 16-bit ADC 32-bit DAC", 'A', {.model = 4, .typeDac = 1}, 0x88D0DA36C62CDD4Dull},
    {"A 32-bit ADC 16-bit DAC", 'A', {.model = 4, .typeAdc = 1}, 0x961F95621042731Aull},
    {"A firmware hex, long build", 'A', {.typeAdc = 1, .typeDac = 1, .version = "Kyt NQJ v7.a20.00ff.221110 ok"}, 0xD8B36E904E4FCDF3ull},
    {"A firmware hex, short build", 'A', {.typeAdc = 1, .version = "Kyt NQF v7.b12.1.230101"}, 0xC934B4F89FE5B60Cull},
    {"A firmware upper hex", 'A', {.typeAdc = 1, .version = "Kyt NQY  v7.C99.1"}, 0x29F0286FE814B6F0ull},
    {"A firmware digit", 'A', {.typeAdc = 1, .version = "Kyt NQF v7.512.x"}, 0x381EE4DF6906A9A1ull},
    {"A firmware digit, no build", 'A', {.typeAdc = 1, .version = "Kyt NQY v7.3.1"}, 0xFBBA5C75CDD1CFE0ull},
    {"A firmware other line", 'A', {.typeAdc = 1, .version = "Kyt NWJ v7.912.00ff"}, 0x59445094DEA08C17ull},
    {"A firmware on 16-bit", 'A', {.version = "Kyt NQJ v7.912.00ff.221110"}, 0x7D47E7685F33EE57ull},
    // family A: channel counts, first inputs, names by mode and option
    {"A 0 inputs", 'A', {.adcCount = 0}, 0x69F4570C8AAE06AEull},
    {"A 1 input", 'A', {.adcCount = 1}, 0x9037DA4D187DE2ECull},
    {"A 16 inputs", 'A', {.adcCount = 16}, 0x69F4570C8AAE06AEull},
    {"A 17 inputs", 'A', {.adcCount = 17}, 0x69F4570C8AAE06AEull},
    {"A 16 inputs from 4", 'A', {.adcCount = 16, .firstInput = 4}, 0x92D5C88ACC0239D5ull},
    {"A 12 inputs from 6", 'A', {.adcCount = 12, .firstInput = 6}, 0x31179A19A0E98481ull},
    {"A first input past the inputs", 'A', {.adcCount = 6, .firstInput = 6}, 0x0061D01F9D21F373ull},
    {"A pairs, mode 0", 'A', {.adcCount = 4, .recordMode = 0}, 0x6768505D06ECABB2ull},
    {"A pairs, ICP", 'A', {.adcCount = 4, .recordOptions = kIcp}, 0xD72B1C434EC64141ull},
    {"A pairs, no ICP", 'A', {.adcCount = 4}, 0x180E17FC448E5964ull},
    {"A pairs from 2", 'A', {.typeAdc = 1, .adcCount = 6, .firstInput = 2}, 0xD0C69FA6F7E6EF00ull},
    {"A eight, mode 0", 'A', {.recordOptions = kIcp, .recordMode = 0}, 0x5F3ACDEB66CBBBE4ull},
    {"A eight, ICP", 'A', {.recordOptions = kIcp}, 0xD51C7E9F040531EFull},
    {"A eight, ICP in the block only", 'A', {.options = kIcp}, 0x861C127F22B1E098ull},
    {"A reported name", 'A', {.name = "Kyt NXY"}, 0x8BAEC084AA8A3A97ull},
    {"A reported name, revision 1", 'A', {.revision = 1, .name = "KytMA3Z"}, 0x4A45D3726050F4C8ull},
    {"A one-letter name", 'A', {.name = "K"}, 0x69F4570C8AAE06AEull},
    {"A 0 outputs", 'A', {.dacCount = 0}, 0x69F4570C8AAE06AEull},
    {"A 1 output", 'A', {.dacCount = 1}, 0xF2D62D303DFE8FDCull},
    {"A 3 outputs", 'A', {.dacCount = 3}, 0x69F4570C8AAE06AEull},
    {"A DAC disabled", 'A', {.enableDac = 0}, 0x3696C9AE04D66008ull},
    {"A attenuator, revision 2", 'A', {.options = kAttenuator, .revision = 2}, 0x169BED9A62090243ull},
    {"A attenuator, revision 3", 'A', {.options = kAttenuator | kIcp}, 0x2F3319B8C1ED5904ull},
    {"A revision 0", 'A', {.revision = 0, .name = "KytMA3Z"}, 0x4A45D3726050F4C8ull},
    {"A revision 1001", 'A', {.revision = 1001}, 0x4A45D3726050F4C8ull},
    {"A no resolutions", 'A', {.model = 2, .resolutions = false}, 0x2CAC05B119E3D4D4ull},
    {"A serial above 16 bits", 'A', {.serial = 1'234'567}, 0xD037FBAB2205AC5Dull},
    {"A serial 65535", 'A', {.serial = 65535}, 0x377C80029F01E0E7ull},
    // family B
    {"B", 'B', {.model = 19}, 0x2C1147599C05B57Cull},
    {"B another model", 'B', {.model = 16}, 0x755E265109272F8Bull},
    {"B model 3", 'B', {.model = 3}, 0xB5D35D99A088FB15ull},
    {"B four inputs", 'B', {.model = 19, .adcCount = 4}, 0xC5C077A7E19D454Aull},
    {"B 0 inputs", 'B', {.model = 19, .adcCount = 0}, 0x68D3E28592D8A841ull},
    {"B 33 inputs", 'B', {.model = 19, .adcCount = 33, .dacCount = 0}, 0x68D3E28592D8A841ull},
    {"B wide port name", 'B', {.model = 19, .name = "KytMB6D2"}, 0xF67F013F5D455DA1ull},
    {"B wide port, revision 1", 'B', {.model = 19, .revision = 1, .name = "KytMB6D2"}, 0x13EC6D2B93EA283Aull},
    {"B firmware v3.9", 'B', {.model = 19, .version = "Kyt MB6 v3.9"}, 0x0E4FC99DCD38F0D0ull},
    {"B firmware v4.1", 'B', {.model = 19, .version = "Kyt MB6 v4.1"}, 0x14216374B232E919ull},
    {"B firmware v4.6", 'B', {.model = 19, .version = "Kyt MB6 v4.6"}, 0x03D43194AFA04CB7ull},
    {"B firmware v5.3", 'B', {.model = 19, .version = "Kyt MB6 v5.3"}, 0x30C6111135F84544ull},
    {"B firmware v6.5", 'B', {.model = 19, .version = "Kyt MB6 v6.5", .resolutions = false}, 0x15D6E92DD99D117Eull},
    {"B firmware other", 'B', {.model = 19, .typeAdc = 1, .version = "MB6 v3.1"}, 0xC3E5622FEAD18987ull},
    {"B revision 2, attenuator", 'B', {.model = 19, .options = kAttenuator, .revision = 2}, 0x183418E4E222A5F9ull},
    // family C
    {"C", 'C', {.model = 16}, 0x29932B856DE57CFEull},
    {"C another model", 'C', {.model = 17}, 0xD5637A48B2F172FAull},
    {"C 16 inputs", 'C', {.model = 16, .adcCount = 16, .firstInput = 3}, 0x9B3DBDB6DBF5061Dull},
    {"C 17 inputs", 'C', {.model = 16, .adcCount = 17, .dacCount = 3}, 0x9B3DBDB6DBF5061Dull},
    {"C 1 output, revision 2", 'C', {.model = 16, .dacCount = 1, .revision = 2}, 0x30CCBA2A264F0199ull},
    {"C no resolutions, DAC disabled", 'C', {.model = 16, .enableDac = 0, .resolutions = false}, 0x537E81E997DB2E40ull},
    // family D
    {"D", 'D', {.model = 17, .adcCount = 4, .dacCount = 4}, 0x76083AE7F3C5CFADull},
    {"D another model", 'D', {.model = 15}, 0x15D8B1914A533E84ull},
    {"D revision 2", 'D', {.model = 17, .adcCount = 4, .revision = 2}, 0xB2BE65BD978B6F4Aull},
    {"D 5 inputs, 0 outputs", 'D', {.model = 17, .adcCount = 5, .dacCount = 0}, 0x76083AE7F3C5CFADull},
    {"D reported name, 32-bit", 'D', {.model = 17, .typeAdc = 1, .typeDac = 1, .name = "KytMD7X"}, 0x88C30D6700F129BDull},
    // family E
    {"E mode 0", 'E', {.model = 15, .adcCount = 2, .dacCount = 1}, 0x9D5EC1612E0899FFull},
    {"E mode 1", 'E', {.model = 15, .adcCount = 2, .blockMode = 1}, 0xB5AA69FD1E031333ull},
    {"E mode 0x102", 'E', {.model = 15, .adcCount = 3, .recordMode = 0, .blockMode = 0x102}, 0x85191EB0C29D1ABBull},
    {"E another model", 'E', {.model = 19}, 0x956E22380685F9D8ull},
    {"E reported name, revision 2", 'E', {.model = 15, .revision = 2, .name = "ME9P", .resolutions = false}, 0x3131FE17320F321Eull},
};
// clang-format on

template <typename T> void put(std::vector<uint8_t>& b, uint32_t offset, T value) {
    // Stores little-endian on any host. The offset is not checked, so offset plus the size of T
    // must stay within the block.
    storeLE<T>(b.data() + offset, value);
}

// Builds the reply a device would send for this setup. The pattern goes in first and the chosen
// fields over it, so the order matters: filling later would wipe them. The factor 37 is odd, so
// the pattern runs through all 256 byte values before it repeats; it starts 11, 48, 85.
std::vector<uint8_t> blockOf(const Setup& s) {
    std::vector<uint8_t> b(kConfigBlockSize);
    for (uint32_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<uint8_t>(i * 37 + 11);
    put<uint16_t>(b, block::kEnableADC, 1);
    put<uint16_t>(b, block::kEnableDAC, s.enableDac);
    put<uint16_t>(b, block::kOptions, s.options);
    put<uint16_t>(b, block::kQuantityChannelADC, s.adcCount);
    put<uint16_t>(b, block::kQuantityChannelDAC, s.dacCount);
    b[block::kTypeDataADC] = s.typeAdc;
    b[block::kTypeDataDAC] = s.typeDac;
    put<uint16_t>(b, blockA::kFirstInput, s.firstInput);
    put<uint16_t>(b, block::kModaADC, s.blockMode);
    put<uint16_t>(b, block::kRevision, s.revision);
    put<uint32_t>(b, block::kModelNumber, s.model);
    put<uint32_t>(b, block::kSerialNumber, s.serial);
    // The field is cleared before the copy because strlen leaves out the terminator; without this
    // the pattern bytes would run on as part of the name. A name must fit kModelNameLength.
    std::memset(b.data() + block::kModelName, 0, block::kModelNameLength);
    if (s.name) std::memcpy(b.data() + block::kModelName, s.name, std::strlen(s.name));
    // Cleared for the same reason as the name. The version must not be nullptr; its default, the
    // empty string, copies nothing and leaves a blank field.
    std::memset(b.data() + block::kVersionText, 0, block::kVersionTextLength);
    std::memcpy(b.data() + block::kVersionText, s.version, std::strlen(s.version));
    // Zero is how a block without a resolution looks, and it makes the description fall back on
    // its own value.
    put<float>(b, block::kResolutionADC, s.resolutions ? 0.000295f : 0.0f);
    put<float>(b, block::kResolutionDAC, s.resolutions ? 0.000309f : 0.0f);
    // Mostly plausible per-channel values, one far off, one denormal.
    for (uint32_t c = 0; c < 32; ++c) {
        // Channel 3 gets 5.0 and channel 9 gets 1e-40; the rest climb in steps of 0.00001, so
        // channel 0 has 0.0003 and channel 8 has 0.00038. Since the ordinary values differ, an
        // entry taken from the wrong channel changes the digest.
        const float v = c == 3 ? 5.0f : c == 9 ? 1e-40f : 0.0003f + 0.00001f * float(c);
        put<float>(b, block::kChannelResolutionADC + 4 * c, v);
    }
    // Entries 0 and 2 lie close to the general 0.000309, entry 1 is far off and entry 3 is absent,
    // which covers both taking and refusing an output's value.
    const float dac[4] = {0.00031f, 7.0f, 0.00032f, 0.0f};
    for (uint32_t c = 0; c < 4; ++c)
        put<float>(b, block::kChannelResolutionDAC + 4 * c, dac[c]);
    return b;
}

// 64-bit FNV-1a. The running value comes in as h and goes out again, so hashing pieces one after
// another equals hashing them joined, and the order of the calls is part of the digest.
uint64_t fnv1a(uint64_t h, const void* data, std::size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        h ^= p[i];
        h *= 0x100000001B3ull;
    }
    return h;
}

// Runs one case from a fixed start to one number: the block from its setup, a patterned record and
// state, the call, then the hash over record, state words and result. Changing any starting value
// here changes the recorded digests.
uint64_t digestOf(const Case& c) {
    const std::vector<uint8_t> d = blockOf(c.setup);
    _ADC_INFO_EXT r;
    auto* bytes = reinterpret_cast<uint8_t*>(&r);
    // Uses another pattern than the block's, so a byte left alone can be told from one copied. At
    // equal offsets the two never agree: that would need 8 * i to equal 250 modulo 256, and 250 is
    // no multiple of 8.
    for (uint32_t i = 0; i < sizeof r; ++i)
        bytes[i] = static_cast<uint8_t>(i * 29 + 5);
    // Must follow the fill, which would otherwise overwrite both fields with pattern bytes.
    r.OptionFlags = c.setup.recordOptions;
    r.ModaADC = c.setup.recordMode;
    DescriptionState state;
    // The state words start non-zero so that a word the call leaves alone, or merely adds bits to,
    // differs from one it sets.
    state.serialNumber = 0xDEADBEEF;
    state.calibrationLength = 0x1234;
    state.featureBits = 0x40000000;

    const int32_t result = familyDescription(c.family)->MakeDefaultInfo(state, r, d.data());

    uint64_t h = 0xCBF29CE484222325ull;
    h = fnv1a(h, &r, sizeof r);
    // The words are hashed as little-endian bytes in this order; another order would change the
    // digests without any change in the descriptions. The result comes last, so a refusal shows
    // even where the record is untouched.
    const uint32_t words[4] = {state.serialNumber, state.calibrationLength, state.featureBits,
                               static_cast<uint32_t>(result)};
    for (uint32_t w : words) {
        uint8_t le[4];
        storeLE<uint32_t>(le, w);
        h = fnv1a(h, le, sizeof le);
    }
    return h;
}

TEST(MakeDefaultInfo, WholeRecordAndStateOverATableOfBlocks) {
    for (const Case& c : kCases) {
        const uint64_t digest = digestOf(c);
        char line[96];
        // Sixteen padded hex digits with prefix and suffix make 21 characters, ready to paste into
        // the table and well inside the 96 bytes.
        std::snprintf(line, sizeof line, "0x%016" PRIX64 "ull", digest);
        // EXPECT rather than ASSERT lets the loop go on, so one run shows the new digest of every
        // case that changed.
        EXPECT_EQ(digest, c.digest) << c.name << ": now " << line;
    }
}

} // namespace
