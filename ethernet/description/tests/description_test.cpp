// The family descriptions against golden configuration blocks (written by
// make_golden.py) and against the edge cases of the descriptions: the record
// a device's reply leaves is compared field by field, the configuration
// command byte by byte, and each rule with a table of cases.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "varnik/knet/description.h"
#include "varnik/os/bytes.h"

namespace {

using namespace varnik::knet;
using varnik::os::loadLE;
using varnik::os::storeLE;

using Block = std::vector<uint8_t>;

// A file that cannot be opened gives an empty block rather than an error; the golden test catches
// this by asserting the size before it uses the bytes.
Block readFile(const std::string& name) {
    std::ifstream in(std::string(KNET_GOLDEN_DIR) + "/" + name, std::ios::binary);
    return Block(std::istreambuf_iterator<char>(in), {});
}

Block emptyBlock() {
    return Block(kConfigBlockSize, 0);
}

// Writes in the block's little-endian order. The width comes from T, so calls name it explicitly:
// set<uint16_t> leaves the two bytes after the field alone.
template <typename T> void set(Block& b, uint32_t offset, T v) {
    storeLE<T>(b.data() + offset, v);
}

uint8_t* raw(_ADC_INFO_EXT& r) {
    return reinterpret_cast<uint8_t*>(&r);
}

// The width and reading of a record field. Text is compared as a C string from Field::text, and
// the other kinds as numbers.
enum class Kind { U8, U16, U32, I32, U64, I64, F32, F64, Text };
// One expected value of the record, found by byte offset and not by member, so that a shift in the
// struct's layout fails the test as well as a wrong value.
struct Field {
    const char* name;
    uint32_t offset;
    Kind kind;
    // Every number is held as a double. That is exact for integers up to 2^53; the larger 64-bit
    // one in the table is converted from the full integer on both sides, so both round alike.
    double value;
    const char* text = nullptr;
};

// Reads the field at its stated width and widens it to double. A width that disagrees with the
// record would take in a neighbour's bytes, so Kind has to match the field.
double readField(const _ADC_INFO_EXT& r, const Field& f) {
    const auto* p = reinterpret_cast<const uint8_t*>(&r) + f.offset;
    switch (f.kind) {
    case Kind::U8:
        return *p;
    case Kind::U16:
        return loadLE<uint16_t>(p);
    case Kind::U32:
        return loadLE<uint32_t>(p);
    case Kind::I32:
        return loadLE<int32_t>(p);
    case Kind::U64:
        return double(loadLE<uint64_t>(p));
    case Kind::I64:
        return double(loadLE<int64_t>(p));
    case Kind::F32:
        // Widening a float is exact, so the table has to give such values as floats: 0.0003f
        // compares equal, while the double 0.0003 would not.
        return loadLE<float>(p);
    case Kind::F64:
        return loadLE<double>(p);
    case Kind::Text:
        // Text has no number. The golden test takes its own branch for it, so the 0 below is not
        // compared.
        break;
    }
    return 0;
}

// What one family's golden reply must lead to: the state words in the order serial number,
// calibration length and feature bits, and the record's fields. The letter also selects the pair
// of golden files.
struct Golden {
    char letter;
    DescriptionState state;
    std::vector<Field> fields;
};
// GoogleTest finds this by argument-dependent lookup and prints the letter for a parameter, in
// place of a dump of the struct's bytes.
void PrintTo(const Golden& g, std::ostream* os) {
    *os << g.letter;
}

// Fields every description fills the same way.
std::vector<Field> withCommon(std::vector<Field> fields) {
    // These hold for all five families, so a change to one of them must suit every golden block.
    // Some follow from others: 504 words times 64 packets is the MaxInterruptADC of 0x7E00.
    const Field common[] = {
        {"TypeConnection", 92, Kind::U16, 3},
        {"DeviceIdentity", 1112, Kind::U32, 0x4000B},
        {"ModifyCode", 884, Kind::U16, 1},
        {"ErrorCode", 880, Kind::U32, 0},
        {"FlagWord", 840, Kind::U64, 0},
        {"DigitalInput", 1100, Kind::U32, 0},
        {"DigitalOutput", 1104, Kind::U32, 0},
        {"DigitalOutEnable", 1120, Kind::U32, 0},
        {"CycleADC", 716, Kind::U16, 1},
        {"CycleDAC", 1064, Kind::U32, 1},
        {"ExtCycle", 1068, Kind::U32, 1},
        {"EnaExtStart", 712, Kind::U16, 0},
        {"MaxSizePacketADC", 1128, Kind::U16, 504},
        {"MaxSizePacketDAC", 1130, Kind::U16, 512},
        {"MaxInterruptADC", 1052, Kind::U32, 0x7E00},
        {"PointerADC", 784, Kind::U32, 0},
    };
    // Appended after the family's own fields. A field listed in both places is checked twice, so
    // it cannot be overridden for one family.
    fields.insert(fields.end(), std::begin(common), std::end(common));
    return fields;
}

// Derived fields have to agree with the ones they come from. Family A's InterruptADC is 504 * 16 =
// 8064 and its InterruptDAC 512 * 8 = 4096; family B's are 480 * 2 = 960 and 500 * 2 = 1000. An
// array entry's offset is its base plus index times size, so Amplify[7] lies at 96 + 56.
const Golden kGolden[] = {
    {'A',
     {123456, 272, feature::kAdc32 | feature::kFamilyA | feature::kFirmwareKnown},
     withCommon({
         {"VersionText", 916, Kind::Text, 0, "Kyt NQJ v7.a20.00ff.221110 ok"},
         {"DriverVersion", 980, Kind::Text, 0, "Driver LAN for KytMA3X version 5.1.0 Aug 29 2024"},
         {"NameDevice", 948, Kind::Text, 0, "KytMA3Y"},
         {"SerialNumberLong", 976, Kind::U32, 123456},
         {"SerialNumberDSP", 910, Kind::U16, 3456},
         {"ModelNumber", 912, Kind::U16, 3},
         {"Revision", 1156, Kind::U16, 3},
         {"QuantityChannelADC", 832, Kind::U16, 8},
         {"QuantityChannelDAC", 834, Kind::U16, 2},
         {"first input", 836, Kind::U16, 0},
         {"QuantityChannelDigPort", 804, Kind::U16, 0},
         {"EnableADC", 4, Kind::U16, 1},
         {"EnableDAC", 6, Kind::U16, 1},
         {"OptionFlags", 8, Kind::U16, 6},
         {"NumberInput", 24, Kind::U16, 8},
         {"Channel", 12, Kind::U32, 0xFF},
         {"HCPChannel", 16, Kind::U32, 0},
         {"ChargeChannel", 1632, Kind::U32, 0},
         {"+20", 20, Kind::U32, 0},
         {"NumberOutDAC", 26, Kind::U16, 1},
         {"ChannelDAC", 1060, Kind::U32, 1},
         {"KodAmplify[0]", 28, Kind::U16, 2},
         {"KodAmplify[7]", 42, Kind::U16, 2},
         {"KodAmplify[8]", 44, Kind::U16, 0},
         {"Amplify[0]", 96, Kind::F64, 100.0},
         {"Amplify[7]", 96 + 56, Kind::F64, 100.0},
         {"Amplify[8]", 96 + 64, Kind::F64, 1.0},
         {"Amplify[16]", 96 + 128, Kind::F64, 0.0},
         {"PRUS[0]", 352, Kind::U16, 0},
         {"PreAmplify[7]", 416 + 56, Kind::F64, 1.0},
         {"PreAmplify[8]", 416 + 64, Kind::F64, 0.0},
         {"Atten[0]", 672, Kind::U16, 0xFFFF},
         {"Atten[1]", 674, Kind::U16, 0xFFFF},
         {"Atten[2]", 676, Kind::U16, 0},
         {"AttenFactor[0]", 680, Kind::F64, 0.9999847412109375},
         {"AttenFactor[1]", 688, Kind::F64, 0.9999847412109375},
         {"AttenEx[0]", 1640, Kind::U16, 0},
         {"EnaExtFreq", 714, Kind::U16, 1},
         {"ModaADC", 720, Kind::U16, 2},
         {"Rate", 752, Kind::U32, 160},
         {"RateDAC", 1096, Kind::U32, 1600},
         {"FreqADC", 728, Kind::F64, 25000},
         {"MaxFreqADC", 824, Kind::F64, 100000},
         {"FreqDAC", 1072, Kind::F64, 50000},
         {"ExtFreqDAC", 1080, Kind::F64, 50000},
         {"MaxFreqDAC", 1088, Kind::F64, 100000},
         {"ExtOporFreqDAC", 1328, Kind::F64, 50000},
         {"BaseFreqADC", 736, Kind::F64, 500000},
         {"ExtOporFreq", 744, Kind::F64, 500000},
         {"SizeBufferADC", 776, Kind::U32, 5160960},
         {"SizeBufferDAC", 780, Kind::U32, 5160960},
         {"BitsADC", 796, Kind::U16, 32},
         {"WordsADC", 800, Kind::U16, 2},
         {"BitsDAC", 798, Kind::U16, 32},
         {"WordsDAC", 802, Kind::U16, 2},
         {"+1656", 1656, Kind::U32, 958220626},
         {"DigitalResolADC", 808, Kind::F64, double(0.000295f)},
         {"DigitalResolDAC", 816, Kind::F64, double(0.000309f)},
         {"ResolChanADC[0]", 1172, Kind::F32, 0.0003f},
         {"ResolChanADC[3]", 1184, Kind::F32, 0.000295f},
         {"ResolChanADC[8]", 1204, Kind::F32, 0},
         {"ResolChanDAC[0]", 1300, Kind::F32, 0.00031f},
         {"ResolChanDAC[1]", 1304, Kind::F32, 0.00032f},
         {"ResolChanDAC[2]", 1308, Kind::F32, 0},
         {"MaxQuantityPacketsADC", 1136, Kind::U16, 64},
         {"MaxQuantityPacketsDAC", 1138, Kind::U16, 64},
         {"QuantityPacketsADC", 1132, Kind::U16, 16},
         {"QuantityPacketsDAC", 1134, Kind::U16, 8},
         {"SizePacketADC", 1124, Kind::U16, 504},
         {"SizePacketDAC", 1126, Kind::U16, 512},
         {"InterruptADC", 756, Kind::U32, 8064},
         {"InterruptDAC", 1044, Kind::U32, 4096},
         {"MaxInterruptDAC", 1056, Kind::U32, 0x8000},
         {"+1316", 1316, Kind::U32, 2000000},
         {"+1320", 1320, Kind::U32, 2000000},
         {"+1488", 1488, Kind::U64, 0x01020304},
         {"+1496", 1496, Kind::I64, -500},
         {"+1504", 1504, Kind::U64, double(0x1122334455667788ull)},
         {"+1512", 1512, Kind::U8, 7},
         {"+1513", 1513, Kind::U8, 8},
         {"+1514", 1514, Kind::U8, 9},
         {"+1515", 1515, Kind::U8, 10},
         {"+1608", 1608, Kind::U8, 11},
         {"+1524", 1524, Kind::U32, 0xAABB},
         {"+1528", 1528, Kind::U32, 0xCCDD},
         {"GeneratorCaps", 1532, Kind::U16, 3},
         {"GeneratorState", 1534, Kind::U16, 4},
         {"SineFrequency", 1536, Kind::I32, 1000},
         {"SineOffset", 1544, Kind::I32, 3000},
         {"+1612", 1612, Kind::U32, 0x33},
         {"ChannelStatusFilter", 1648, Kind::U32, 0x55},
         {"ExternalStopButton", 1652, Kind::U32, 0x44},
         {"TestCode[2]", 908, Kind::U16, 3},
     })},
    {'B',
     {70000, 256, feature::kOldStreamTiming},
     withCommon({
         {"DriverVersion", 980, Kind::Text, 0, "Driver LAN for KytMB6 version 5.1.0 Aug 29 2024"},
         {"NameDevice", 948, Kind::Text, 0, "KytMB6D"},
         {"QuantityChannelDigPort", 804, Kind::U16, 14},
         {"SerialNumberDSP", 910, Kind::U16, 70000 & 0xFFFF},
         {"ModelNumber", 912, Kind::U16, 19},
         {"QuantityChannelADC", 832, Kind::U16, 8},
         {"QuantityChannelDAC", 834, Kind::U16, 1},
         {"NumberInput", 24, Kind::U16, 8},
         {"Channel", 12, Kind::U32, 0xFF},
         {"ChannelDiff", 1116, Kind::U32, 3},
         {"KodAmplify[0]", 28, Kind::U16, 0},
         {"Amplify[15]", 96 + 120, Kind::F64, 1.0},
         {"Amplify[16]", 96 + 128, Kind::F64, 0.0},
         {"PreAmplify[15]", 416 + 120, Kind::F64, 1.0},
         {"Atten[0]", 672, Kind::U16, 0},
         {"AttenFactor[0]", 680, Kind::F64, 0},
         {"ModaADC", 720, Kind::U16, 1},
         {"Rate", 752, Kind::U32, 1},
         {"RateDAC", 1096, Kind::U32, 1},
         {"FreqADC", 728, Kind::F64, 1000},
         {"MaxFreqADC", 824, Kind::F64, 2500},
         {"FreqDAC", 1072, Kind::F64, 10000},
         {"MaxFreqDAC", 1088, Kind::F64, 10000},
         {"BaseFreqADC", 736, Kind::F64, 14880000},
         {"ExtOporFreq", 744, Kind::F64, 14880000},
         {"SizeBufferADC", 776, Kind::U32, 1441440},
         {"BitsADC", 796, Kind::U16, 32},
         {"BitsDAC", 798, Kind::U16, 16},
         {"WordsADC", 800, Kind::U16, 2},
         {"WordsDAC", 802, Kind::U16, 1},
         {"+1656", 1656, Kind::U32, 0},
         {"DigitalResolADC", 808, Kind::F64, double(5e-10f)},
         {"ResolChanADC[0]", 1172, Kind::F32, 5.1e-10f},
         {"ResolChanADC[7]", 1200, Kind::F32, 5e-10f},
         {"ResolChanADC[8]", 1204, Kind::F32, 0},
         {"ResolChanDAC[0]", 1300, Kind::F32, 1.1e-9f},
         {"SizePacketADC", 1124, Kind::U16, 480},
         {"SizePacketDAC", 1126, Kind::U16, 500},
         {"QuantityPacketsADC", 1132, Kind::U16, 2},
         {"QuantityPacketsDAC", 1134, Kind::U16, 2},
         {"MaxQuantityPacketsDAC", 1138, Kind::U16, 2},
         {"InterruptADC", 756, Kind::U32, 960},
         {"InterruptDAC", 1044, Kind::U32, 1000},
         {"MaxInterruptDAC", 1056, Kind::U32, 1024},
         {"+1316", 1316, Kind::U32, 32},
         {"+1320", 1320, Kind::U32, 0x200000},
         {"+1488", 1488, Kind::U64, 0x0A0B0C0D},
         {"+1517", 1517, Kind::U8, 6},
         {"+1518", 1518, Kind::U16, 0x77},
         {"+1522", 1522, Kind::U16, 0x99},
         {"+1528", 1528, Kind::U32, 0x2222},
         {"+1608", 1608, Kind::U8, 0x33},
         {"+914", 914, Kind::U16, 0x1234},
         {"TestCode[0]", 904, Kind::U16, 7},
         {"StartTime", 1480, Kind::U64, 0},
     })},
    {'C',
     {5, 0, feature::kAdc32 | feature::kAdc16},
     withCommon({
         {"NameDevice", 948, Kind::Text, 0, "KytMC6"},
         {"QuantityChannelADC", 832, Kind::U16, 16},
         {"QuantityChannelDAC", 834, Kind::U16, 2},
         {"Channel", 12, Kind::U32, 0xFFFF},
         {"Atten[1]", 674, Kind::U16, 0},
         {"AttenFactor[1]", 688, Kind::F64, 1.0},
         {"Atten[2]", 676, Kind::U16, 0},
         {"FreqADC", 728, Kind::F64, 8000},
         {"ExtFreqDAC", 1080, Kind::F64, 200000},
         {"DigitalResolADC", 808, Kind::F64, 5.122274160385132e-10},
         {"DigitalResolDAC", 816, Kind::F64, 7.62939453125e-5},
         {"ResolChanADC[0]", 1172, Kind::F32, 3e-4f},
         {"ResolChanADC[8]", 1204, Kind::F32, float(5.122274160385132e-10)},
         {"ResolChanDAC[1]", 1304, Kind::F32, float(7.62939453125e-5)},
         {"ResolChanDAC[2]", 1308, Kind::F32, 0},
         {"QuantityPacketsDAC", 1134, Kind::U16, 40},
         {"InterruptDAC", 1044, Kind::U32, 20000},
         {"+1316", 1316, Kind::U32, 320000},
         {"MaxInterruptDAC", 1056, Kind::U32, 0x8000},
         {"QuantityChannelDigPort", 804, Kind::U16, 8},
     })},
    {'D',
     {77, 0, feature::kAdc32 | feature::kAdc16},
     withCommon({
         {"NameDevice", 948, Kind::Text, 0, "KytMD7"},
         {"QuantityChannelADC", 832, Kind::U16, 4},
         {"QuantityChannelDAC", 834, Kind::U16, 4},
         {"ChannelDAC", 1060, Kind::U32, 0},
         {"NumberOutDAC", 26, Kind::U16, 0},
         {"Atten[3]", 678, Kind::U16, 0},
         {"AttenFactor[3]", 704, Kind::F64, 1.0},
         {"Amplify[3]", 96 + 24, Kind::F64, 1.0},
         {"Amplify[4]", 96 + 32, Kind::F64, 0.0},
         {"Rate", 752, Kind::U32, 2},
         {"ExtFreqDAC", 1080, Kind::F64, 12288000},
         {"BitsDAC", 798, Kind::U16, 32},
         {"+1656", 1656, Kind::U32, 958220626},
         {"+1316", 1316, Kind::U32, 0x3C000},
         {"+1320", 1320, Kind::U32, 4000000},
         {"InterruptADC", 756, Kind::U32, 15360},
     })},
    {'E',
     {1500, 72, feature::kAdc32 | feature::kAdc16},
     withCommon({
         {"DriverVersion", 980, Kind::Text, 0, "Driver LAN for ME3P, ME6P version 5.1.0 Aug 29 2024"},
         {"NameDevice", 948, Kind::Text, 0, "ME3P"},
         {"ModaADC", 720, Kind::U16, 1},
         {"Rate", 752, Kind::U32, 10},
         {"RateDAC", 1096, Kind::U32, 5},
         {"FreqADC", 728, Kind::F64, 25000},
         {"MaxFreqADC", 824, Kind::F64, 500000},
         {"BaseFreqADC", 736, Kind::F64, 500000},
         {"MaxFreqDAC", 1088, Kind::F64, 1000000},
         {"FreqDAC", 1072, Kind::F64, 200000},
         {"Channel", 12, Kind::U32, 3},
         {"QuantityPacketsADC", 1132, Kind::U16, 20},
         {"InterruptADC", 756, Kind::U32, 10000},
         {"InterruptDAC", 1044, Kind::U32, 20000},
         {"+1316", 1316, Kind::U32, 400000},
         {"BitsADC", 796, Kind::U16, 16},
         {"WordsADC", 800, Kind::U16, 1},
     })},
};

class GoldenBlocks : public ::testing::TestWithParam<Golden> {};

// Takes one family through a device's reply, the defaults and the command built from them. The
// record and state are carried from call to call, so an error in an early step can show up again
// in the command bytes.
TEST_P(GoldenBlocks, RecordFieldByFieldAndCommandByteByByte) {
    const Golden& g = GetParam();
    const FamilyDescription* d = familyDescription(g.letter);
    ASSERT_NE(d, nullptr);
    const std::string letter(1, g.letter);
    const Block cfg = readFile("golden_" + letter + ".cfg");
    const Block cmd = readFile("golden_" + letter + ".cmd");
    // Asserted before use, because the descriptions and the loop below take both blocks to be full
    // length.
    ASSERT_EQ(cfg.size(), kConfigBlockSize);
    ASSERT_EQ(cmd.size(), kConfigBlockSize);

    // The open as the core runs it: the reply, then the defaults.
    _ADC_INFO_EXT r{};
    DescriptionState s;
    d->ApplyDeviceConfig(s, r, cfg.data(), nullptr);
    // Clears what the reply may have set, so the feature bits compared below are those
    // MakeDefaultInfo gives.
    s.featureBits = 0;
    ASSERT_EQ(d->MakeDefaultInfo(s, r, cfg.data()), 0);
    EXPECT_EQ(s.serialNumber, g.state.serialNumber);
    EXPECT_EQ(s.calibrationLength, g.state.calibrationLength);
    EXPECT_EQ(s.featureBits, g.state.featureBits);
    for (const Field& f : g.fields) {
        // Texts are compared up to their terminator; bytes after it in the field are not looked
        // at.
        if (f.kind == Kind::Text)
            EXPECT_STREQ(reinterpret_cast<const char*>(&r) + f.offset, f.text) << f.name;
        else
            EXPECT_EQ(readField(r, f), f.value) << f.name << " at +" << f.offset;
    }

    // Filled with 0xEE so that a byte BuildConfigCommand fails to write differs from a zero it
    // wrote. The golden command therefore fixes the whole block, unused bytes included.
    Block built(kConfigBlockSize, 0xEE);
    d->BuildConfigCommand(s, r, built.data(), 0, 0);
    // EXPECT lists every wrong byte in one run, and the casts to int make them print as numbers
    // instead of characters.
    for (uint32_t i = 0; i < kConfigBlockSize; ++i)
        EXPECT_EQ(int(built[i]), int(cmd[i])) << "command byte +" << i;
}

// Makes one test per entry of kGolden, so a family's failure does not hide the others.
INSTANTIATE_TEST_SUITE_P(Families, GoldenBlocks, ::testing::ValuesIn(kGolden));

// ---- the model number decides the family ----

TEST(MakeDefaultInfo, AnotherModelChangesNothing) {
    // A refused model gives a non-zero result: 14 for A with 7 and B with 2, and the model number
    // itself for A with 20, B with 16 and E with 19. The cases with 0 show that the family's own
    // models pass.
    struct Case {
        char letter;
        uint32_t model;
        int32_t result;
    } const cases[] = {{'A', 7, 14},  {'A', 20, 20}, {'A', 4, 0},  {'A', 0, 0},  {'B', 19, 0}, {'B', 2, 14},
                       {'B', 16, 16}, {'C', 16, 0},  {'D', 17, 0}, {'E', 15, 0}, {'E', 19, 19}};
    for (const Case& c : cases) {
        Block b = emptyBlock();
        set<uint32_t>(b, block::kModelNumber, c.model);
        _ADC_INFO_EXT r{};
        // A non-zero pattern makes stray zeros visible; over a cleared record, a write of 0 before
        // the refusal would go unseen.
        std::memset(&r, 0x5A, sizeof r);
        _ADC_INFO_EXT before = r;
        DescriptionState s;
        EXPECT_EQ(familyDescription(c.letter)->MakeDefaultInfo(s, r, b.data()), c.result)
            << c.letter << c.model;
        // An accepted model is meant to change the record, so only the refusals are compared with
        // the copy.
        if (c.result != 0) {
            EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0) << c.letter << c.model;
        }
    }
}

// ---- family A's channels, pairs and names ----

TEST(FamilyA, UsableChannelsFromTheFirstInput) {
    // From input 2 of 16, the 14 that remain are cut to 8, so the quantity is 2 + 8 = 10. A first
    // input of 12 with 12 inputs is not below the count, so it becomes 0 and 8 are in use. With 20
    // inputs the count falls back to 8, but 12 is below the reported 20 and stays.
    struct Case {
        uint16_t inputs, first, quantity, inUse;
    } const cases[] = {{12, 6, 12, 6}, {16, 2, 10, 8}, {16, 0, 8, 8}, {12, 12, 8, 8},
                       {0, 0, 8, 8},   {20, 12, 8, 0}}; // a first input past the channels leaves none in use
    for (const Case& c : cases) {
        Block b = emptyBlock();
        set<uint16_t>(b, block::kQuantityChannelADC, c.inputs);
        set<uint16_t>(b, blockA::kFirstInput, c.first);
        _ADC_INFO_EXT r{};
        DescriptionState s;
        ASSERT_EQ(familyDescription('A')->MakeDefaultInfo(s, r, b.data()), 0);
        EXPECT_EQ(r.QuantityChannelADC, c.quantity) << c.inputs << "/" << c.first;
        // NumberInput counts the channels switched on by default, which are those from the first
        // input on, while QuantityChannelADC also counts the ones before it.
        EXPECT_EQ(r.NumberInput, c.inUse) << c.inputs << "/" << c.first;
    }
}

// Gives a family A record in the four-pair mode: eight inputs with the first usable one at 4 leave
// four channels in use. Model 0 of the empty block is one that family A accepts.
_ADC_INFO_EXT fourPairRecord() {
    Block b = emptyBlock();
    set<uint16_t>(b, block::kQuantityChannelADC, 8);
    set<uint16_t>(b, blockA::kFirstInput, 4);
    _ADC_INFO_EXT r{};
    DescriptionState s;
    familyDescription('A')->MakeDefaultInfo(s, r, b.data());
    return r;
}

// In this mode the block carries each pair at the odd position of two, while the record packs the
// pairs side by side. The test goes through both directions, since a command has to undo what
// reading a reply does.
TEST(FamilyA, FourPairModeBothWays) {
    _ADC_INFO_EXT r = fourPairRecord();
    // Confirms the mode first; with another count, the masks below would mean something else.
    ASSERT_EQ(r.QuantityChannelADC - firstUsableInput(r), 4);
    Block reply = emptyBlock();
    // Bit 2k + 1 of the block becomes bit k of the record. The eight odd bits of 0xAAAA pack into
    // 0xFF, and bits 1 and 3 of 0x000A into 0x3.
    set<uint32_t>(reply, block::kChannel, 0xAAAA);
    set<uint32_t>(reply, block::kHCPChannel, 0x000A);
    // Writes gain code i + 1 at the block's odd entry 2i + 1, two bytes each. The even entries
    // stay 0, so taking one of those instead would show as a 0 in the record.
    for (uint32_t i = 0; i < 8; ++i)
        set<uint16_t>(reply, blockA::kKodAmplify + 2 + 4 * i, uint16_t(i + 1));
    DescriptionState s;
    familyDescription('A')->ApplyDeviceConfig(s, r, reply.data(), nullptr);
    EXPECT_EQ(r.Channel, 0xFFu);
    EXPECT_EQ(r.HCPChannel, 0x3u);
    EXPECT_EQ(r.KodAmplify[0], 1);
    EXPECT_EQ(r.KodAmplify[7], 8);

    // Unpacking reverses the mask: bits 0 to 3 of 0x0F go to bits 1, 3, 5 and 7, which is 0xAA.
    r.Channel = 0x0F;
    r.KodAmplify[1] = 3;
    Block cmd = emptyBlock();
    // The last two arguments are passed on as they are to kFirstArg and kSecondArg, which the
    // checks below read back.
    familyDescription('A')->BuildConfigCommand(s, r, cmd.data(), 1, 2);
    EXPECT_EQ(loadLE<uint32_t>(cmd.data() + block::kChannel), 0x00AAu);
    EXPECT_EQ(loadLE<uint16_t>(cmd.data() + block::kFirstArg), 1);
    EXPECT_EQ(loadLE<uint16_t>(cmd.data() + block::kSecondArg), 2);
    // Record entry 1 fills both entries of its pair in the block, 2 and 3, at byte offsets 4 and
    // 6.
    EXPECT_EQ(loadLE<uint16_t>(cmd.data() + blockA::kKodAmplify + 4), 3);
    EXPECT_EQ(loadLE<uint16_t>(cmd.data() + blockA::kKodAmplify + 6), 3);
}

TEST(FamilyA, OverloadAndDeviceErrorsAreReported) {
    // Holds what the callbacks were given. It has to outlive the ApplyDeviceConfig call that
    // receives its address through the context pointer.
    struct Seen {
        uint32_t errors = 0, mask = 0, value = 0;
    } seen;
    DeviceReports reports;
    reports.context = &seen;
    // The callbacks capture nothing and reach the test's data through the context argument, the
    // usual way to hand a lambda to an interface of plain functions.
    reports.deviceError = [](void* c, uint32_t bits) { static_cast<Seen*>(c)->errors = bits; };
    reports.overload = [](void* c, uint32_t mask, uint32_t value) {
        static_cast<Seen*>(c)->mask = mask;
        static_cast<Seen*>(c)->value = value;
    };
    _ADC_INFO_EXT r = fourPairRecord();
    Block reply = emptyBlock();
    // Value 3 has bits 0 and 1 set, and each set bit raises the counter of the same index by one.
    set<uint32_t>(reply, blockA::kDeviceErrors, 3);
    set<uint32_t>(reply, blockA::kOverloadValue, 77);
    set<uint32_t>(reply, blockA::kOverloadMask, 0x0A);
    DescriptionState s;
    familyDescription('A')->ApplyDeviceConfig(s, r, reply.data(), &reports);
    EXPECT_EQ(seen.errors, 3u);
    // The block's mask 0x0A is reported in the record's channel numbering, so the callback sees
    // channels 0 and 1.
    EXPECT_EQ(seen.mask, 0x3u); // packed in the four-pair mode
    EXPECT_EQ(seen.value, 77u);
    EXPECT_EQ(r.DeviceEventCounters[0], 1);
    EXPECT_EQ(r.DeviceEventCounters[1], 1);
    familyDescription('A')->ApplyDeviceConfig(s, r, reply.data(), nullptr); // no callbacks: still counted
    // The same reply is counted again, so the counters follow replies that carry the bit and not
    // changes of the bit.
    EXPECT_EQ(r.DeviceEventCounters[0], 2);
}

// A reported name is used at revisions 3 and 5 in these cases, and the family's default at 1 and
// 2. A one-letter name, an empty one and one that fills all sixteen bytes also fall back. The gain
// is set by the name finally chosen: the same "KytMA9Q" leads to code 0 where it is kept and code
// 2 where "KytMA3Y" replaces it.
TEST(MakeDefaultInfo, ModelNamesAndHighGainDefaults) {
    struct Case {
        char letter;
        uint16_t revision;
        const char* reported;
        uint16_t moda; // ModaADC before the call (family A) or in the block (family E)
        uint16_t inputs, first;
        const char* name;
        uint16_t gain;
    } const cases[] = {
        {'A', 3, "X", 0, 8, 0, "KytMA6X", 0},
        {'A', 1, "KytMA9Q", 1, 8, 0, "KytMA3Y", 2},
        {'A', 3, "KytMA9Q", 1, 8, 0, "KytMA9Q", 0},
        {'A', 3, "", 1, 8, 4, "KytMA3J", 2},
        {'A', 3, "", 0, 8, 4, "KytMA6W", 0},
        {'A', 3, "Kyt NXY", 0, 8, 0, "Kyt NXY", 2},
        {'A', 3, "0123456789abcdef", 0, 8, 0, "KytMA6X", 0},
        {'B', 1, "KytMB6D", 0, 8, 0, "KytMB9", 0},
        {'C', 2, "Q", 0, 8, 0, "KytMC6", 0},
        {'D', 1, "KytMD9", 0, 4, 0, "KytMD7", 0},
        {'E', 1, "X", 1, 2, 0, "ME3P", 0},
        {'E', 1, "X", 0, 2, 0, "ME6P", 0},
        {'E', 5, "ME9Z", 0, 2, 0, "ME9Z", 0},
    };
    for (const Case& c : cases) {
        Block b = emptyBlock();
        // One accepted model for each family, indexed by letter: 'C' - 'A' is 2 and gives 16. The
        // order must stay A to E.
        const uint32_t model[] = {3, 19, 16, 17, 15};
        set<uint32_t>(b, block::kModelNumber, model[c.letter - 'A']);
        set<uint16_t>(b, block::kRevision, c.revision);
        set<uint16_t>(b, block::kQuantityChannelADC, c.inputs);
        set<uint16_t>(b, blockA::kFirstInput, c.first);
        set<uint16_t>(b, block::kModaADC, c.moda);
        std::memcpy(b.data() + block::kModelName, c.reported,
                    std::min<std::size_t>(std::strlen(c.reported), 16));
        _ADC_INFO_EXT r{};
        // Set here as well as in the block because family A chooses its name by the record's mode
        // before the call, while family E takes the block's.
        r.ModaADC = c.moda;
        DescriptionState s;
        ASSERT_EQ(familyDescription(c.letter)->MakeDefaultInfo(s, r, b.data()), 0);
        EXPECT_STREQ(r.NameDevice, c.name) << c.letter << " " << c.reported;
        EXPECT_EQ(r.KodAmplify[0], c.gain) << c.name;
        // Code and factor must change together: code 2 goes with 100.0 and code 0 with 1.0.
        EXPECT_EQ(r.Amplify[0], c.gain == 2 ? 100.0 : 1.0) << c.name;
    }
}

// Family A keeps a serial number that fits 16 bits and reduces a larger one modulo 10000, so 65536
// becomes 5536. Families B and E keep the low 16 bits: 65536 becomes 0, and 70001 becomes 4465.
TEST(MakeDefaultInfo, SerialNumbersAndTheChangeCounterWraps) {
    struct Case {
        char letter;
        uint32_t serial;
        uint16_t shown;
    } const cases[] = {{'A', 65535, 65535},
                       {'A', 65536, 5536},
                       {'A', 1234567, 4567},
                       {'B', 65536, 0},
                       {'E', 70001, 70001 & 0xFFFF}};
    for (const Case& c : cases) {
        Block b = emptyBlock();
        const uint32_t model[] = {0, 19, 16, 17, 15};
        set<uint32_t>(b, block::kModelNumber, model[c.letter - 'A']);
        set<uint32_t>(b, block::kSerialNumber, c.serial);
        _ADC_INFO_EXT r{};
        // The highest 16-bit value, so the increment inside MakeDefaultInfo has to wrap to 0.
        r.ModifyCode = 0xFFFF;
        DescriptionState s;
        ASSERT_EQ(familyDescription(c.letter)->MakeDefaultInfo(s, r, b.data()), 0);
        EXPECT_EQ(r.SerialNumberDSP, c.shown) << c.serial;
        // The full number is kept in both the record and the state, whatever the short field
        // shows.
        EXPECT_EQ(r.SerialNumberLong, c.serial);
        EXPECT_EQ(s.serialNumber, c.serial);
        EXPECT_EQ(r.ModifyCode, 0) << "the counter wraps";
        // A second call on the same record counts on from the wrapped value, which shows that the
        // defaults do not reset the counter.
        familyDescription(c.letter)->MakeDefaultInfo(s, r, b.data());
        EXPECT_EQ(r.ModifyCode, 1);
    }
}

// With a 32-bit ADC the version text decides the flags and the top rate: "b18" allows 100000 where
// "b17" stays at 50000. Another kind or a major version of 6 leaves the firmware unknown. With a
// 16-bit ADC the text is ignored and the model sets the buffer; model 0 has no ceiling of its own,
// so the cleared record keeps 0.
TEST(MakeDefaultInfo, FamilyAFirmwareLineAndBufferByModel) {
    struct Case {
        uint32_t model;
        uint8_t adc32;
        const char* text;
        uint32_t bits;
        double maxFreq;
        uint32_t buffer, ceiling;
    } const cases[] = {
        {3, 1, "Kyt NQJ v7.912.00ff.221110",
         feature::kAdc32 | feature::kGainsAsZero | feature::kFirmwareKnown, 50000, 2000000, 2000000},
        {3, 1, "Kyt NQF  v7.b18.1.230101", feature::kAdc32 | feature::kFirmwareKnown, 100000, 2000000,
         2000000},
        {3, 1, "Kyt NQY v7.b17.1.230101", feature::kAdc32 | feature::kFirmwareKnown, 50000, 2000000, 2000000},
        {3, 1, "Kyt NQY v7.90.1.230101", feature::kAdc32 | feature::kFirmwareKnown, 50000, 2000000, 2000000},
        {3, 1, "Kyt NWJ v7.912.00ff.221110", feature::kAdc32, 50000, 2000000, 2000000},
        {3, 1, "Kyt NQJ v6.912.00ff.221110", feature::kAdc32, 50000, 2000000, 2000000},
        {1, 0, "Kyt NQJ v7.912.00ff.221110", feature::kAdc16, 50000, 0x4000, 0x4000},
        {2, 0, "", feature::kAdc16, 500000, 0x40000, 0x40000},
        {4, 0, "", feature::kAdc16, 50000, 100000, 0x80000},
        {0, 0, "", feature::kAdc16, 50000, 100000, 0},
    };
    for (const Case& c : cases) {
        Block b = emptyBlock();
        set<uint32_t>(b, block::kModelNumber, c.model);
        b[block::kTypeDataADC] = c.adc32;
        // The terminator is not copied; the zeros of the empty block end the text.
        std::memcpy(b.data() + block::kVersionText, c.text, std::strlen(c.text));
        _ADC_INFO_EXT r{};
        DescriptionState s;
        ASSERT_EQ(familyDescription('A')->MakeDefaultInfo(s, r, b.data()), 0);
        // Compared for equality with the family bit added, so a feature bit too many fails as well
        // as a missing one.
        EXPECT_EQ(s.featureBits, c.bits | feature::kFamilyA) << c.text;
        EXPECT_EQ(r.MaxFreqADC, c.maxFreq) << c.text;
        EXPECT_EQ(r.SizeBufferDSPDAC, c.buffer) << c.model;
        EXPECT_EQ(r.MaxSizeBufferDSPDAC, c.ceiling) << c.model;
        // The calibration length follows the ADC type alone: 272 bytes for 32 bits, none for 16.
        EXPECT_EQ(s.calibrationLength, c.adc32 ? 272u : 0u);
    }
}

// Old timing and calibration length change at different versions, so each case checks both. Timing
// is old at 3.9, 4.1 and 5.1 but not at 4.6 or 5.2. The length is 0 at 4.6 and at 6.5, yet 256 at
// 5.2 and 6.4. The last two texts lack part of the expected form and so set neither.
TEST(MakeDefaultInfo, FamilyBFirmwareVersion) {
    struct Case {
        const char* text;
        bool oldTiming;
        uint32_t calibration;
    } const cases[] = {
        {"Kyt MB6 v3.9", true, 256},  {"Kyt MB6 v4.1", true, 256}, {"Kyt MB6 v4.6", false, 0},
        {"Kyt MB6 v6.4", false, 256}, {"Kyt MB6 v5.1", true, 256}, {"Kyt MB6 v5.2", false, 256},
        {"Kyt MB6 v6.5", false, 0},   {"Kyt v3.1", false, 0},      {"MB6 v3.1", false, 0}};
    for (const Case& c : cases) {
        Block b = emptyBlock();
        set<uint32_t>(b, block::kModelNumber, 19);
        std::memcpy(b.data() + block::kVersionText, c.text, std::strlen(c.text));
        _ADC_INFO_EXT r{};
        DescriptionState s;
        ASSERT_EQ(familyDescription('B')->MakeDefaultInfo(s, r, b.data()), 0);
        EXPECT_EQ((s.featureBits & feature::kOldStreamTiming) != 0, c.oldTiming) << c.text;
        EXPECT_EQ(s.calibrationLength, c.calibration) << c.text;
    }
}

// ---- a caller's record ----

_ADC_INFO_EXT defaultRecord(char letter, uint8_t adc32 = 1) {
    // Returns the record a fresh device of the family would leave, as a valid start for the
    // AcceptNewInfo and calibration tests. The result of MakeDefaultInfo is not checked here, so
    // the model table has to hold accepted models.
    Block b = emptyBlock();
    const uint32_t model[] = {3, 19, 16, 17, 15};
    set<uint32_t>(b, block::kModelNumber, model[letter - 'A']);
    // Family D has four inputs; for the others 8 is asked for, and a family with fewer falls back
    // to its own count.
    set<uint16_t>(b, block::kQuantityChannelADC, letter == 'D' ? 4 : 8);
    b[block::kTypeDataADC] = adc32;
    _ADC_INFO_EXT r{};
    DescriptionState s;
    familyDescription(letter)->MakeDefaultInfo(s, r, b.data());
    return r;
}

// The packet count is held to 1..64. The size is held between one sample of every selected channel
// and 504: four channels of two words raise a size of 2 to 8, and three raise 3 to 6. Family E
// runs with one-word samples here, so its two channels need just 2.
TEST(AcceptNewInfo, PacketCountsAndSizesAreClamped) {
    struct Case {
        char letter;
        uint16_t packets, size;
        uint32_t channel;
        uint16_t packetsKept, sizeKept;
    } const cases[] = {
        {'A', 0, 100, 1, 1, 100}, {'A', 100, 100, 1, 64, 100}, {'A', 4, 1000, 1, 4, 504},
        {'A', 4, 2, 0xF, 4, 8},   {'B', 0, 1000, 1, 1, 504},   {'C', 65, 3, 0x7, 64, 6},
        {'E', 2, 0, 0x3, 2, 2},
    };
    for (const Case& c : cases) {
        _ADC_INFO_EXT r = defaultRecord(c.letter, c.letter == 'E' ? 0 : 1);
        // Starting from a copy of the record keeps every other field valid, so the outcome depends
        // on the three changed ones.
        _ADC_INFO_EXT in = r;
        in.QuantityPacketsADC = c.packets;
        in.SizePacketADC = c.size;
        in.Channel = c.channel;
        ASSERT_EQ(familyDescription(c.letter)->AcceptNewInfo(r, in), 0) << c.letter;
        EXPECT_EQ(r.QuantityPacketsADC, c.packetsKept) << c.letter << " " << c.packets;
        EXPECT_EQ(r.SizePacketADC, c.sizeKept) << c.letter << " " << c.size;
        // The product must use the clamped values: 100 packets of 100 words give 64 * 100 = 6400,
        // not 10000.
        EXPECT_EQ(r.InterruptADC, uint32_t(c.packetsKept) * c.sizeKept);
    }
}

// A mask may name just the channels the record has, and the ADC mask may not be empty. Bit 8 is
// past eight inputs, bit 4 past family D's four, and bit 2 past family E's two. The DAC mask may
// be 0, as the HCP and ChannelDiff masks may.
TEST(AcceptNewInfo, BadMasksChangeNothing) {
    struct Case {
        char letter;
        uint32_t channel, hcp, dac, diff;
        int32_t result;
    } const cases[] = {
        {'A', 0, 0, 0, 0, accept::kBadAdcMask},
        {'A', 0x100, 0, 0, 0, accept::kBadAdcMask},
        {'A', 1, 0x100, 0, 0, accept::kBadAdcMask},
        {'A', 1, 0, 4, 0, accept::kBadDacMask},
        {'A', 0xFF, 0xFF, 3, 0, 0},
        {'B', 1, 0, 2, 0, accept::kBadDacMask},
        {'B', 0x100, 0, 0, 0, accept::kBadAdcMask},
        {'C', 1, 0, 0, 0x100, accept::kBadAdcMask},
        {'D', 1, 0, 0x10, 0, accept::kBadDacMask},
        {'D', 0x10, 0, 0, 0, accept::kBadAdcMask},
        {'E', 4, 0, 0, 0, accept::kBadAdcMask},
    };
    for (const Case& c : cases) {
        _ADC_INFO_EXT r = defaultRecord(c.letter);
        const _ADC_INFO_EXT before = r;
        _ADC_INFO_EXT in = r;
        in.Channel = c.channel;
        in.HCPChannel = c.hcp;
        in.ChannelDAC = c.dac;
        in.ChannelDiff = c.diff;
        // A marker unlike the default rate: it must arrive when the request is accepted and be
        // absent when it is refused.
        in.Rate = 77;
        EXPECT_EQ(familyDescription(c.letter)->AcceptNewInfo(r, in), c.result)
            << c.letter << " " << c.channel;
        if (c.result != 0) {
            // The whole record is compared because a refusal has to come before the first write; a
            // request must not be taken in part.
            EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0) << c.letter << " " << c.channel;
        } else {
            EXPECT_EQ(r.Rate, 77u);
        }
    }
}

// No quotient of a caller's or a device's value divides by zero: every divisor
// field of both records (and of the reply) is zero here.
TEST(AcceptNewInfo, ZeroDivisorsKeepThePreviousValue) {
    for (char letter : {'A', 'B', 'C', 'D', 'E'}) {
        _ADC_INFO_EXT r = defaultRecord(letter);
        // A value no default gives, so that keeping it can be told from computing it anew.
        r.SizeBufferDSPDAC = 4321;
        r.Rate = r.RateDAC = 0;
        _ADC_INFO_EXT in = r;
        in.SizeBufferDSPDAC = 4321;
        in.Rate = in.RateDAC = 0;
        in.WordsADC = in.WordsDAC = 0;
        // Packet counts of zero are raised to 1 by the clamp, while the rates and words stay as
        // possible divisors.
        in.QuantityPacketsADC = in.QuantityPacketsDAC = 0;
        ASSERT_EQ(familyDescription(letter)->AcceptNewInfo(r, in), 0) << letter;
        if (letter == 'A') {
            EXPECT_EQ(r.SizeBufferDSPDAC, 4321u) << "RateDAC 0 keeps +1316";
        }
        const DescriptionState s;
        Block zero = emptyBlock();
        DescriptionState s2 = s;
        // The zeroed reply puts zeros into the record as well, so the command built next also
        // starts from them. Nothing is compared for these two calls; reaching the end of the loop
        // is the test.
        familyDescription(letter)->ApplyDeviceConfig(s2, r, zero.data(), nullptr);
        Block cmd = emptyBlock();
        familyDescription(letter)->BuildConfigCommand(s2, r, cmd.data(), 0, 0);
    }
    _ADC_INFO_EXT e = defaultRecord('E');
    _ADC_INFO_EXT in = e;
    in.RateDAC = 4;
    // The requested 1 is not used: with a rate of 4, family E computes 2 * (1000000 / 4) = 500000.
    in.SizeBufferDSPDAC = 1;
    familyDescription('E')->AcceptNewInfo(e, in);
    EXPECT_EQ(e.SizeBufferDSPDAC, 2u * (1000000u / 4u));
    _ADC_INFO_EXT b{};
    // A cleared record has no inputs, and the byte rate is a product with their number, so it is
    // 0.
    EXPECT_EQ(FamilyBByteRate(b), 0u);
}

TEST(AcceptNewInfo, FamilyABufferAndLimits) {
    _ADC_INFO_EXT r = defaultRecord('A');
    _ADC_INFO_EXT in = r;
    in.RateDAC = 400;
    ASSERT_EQ(familyDescription('A')->AcceptNewInfo(r, in), 0);
    // 80000000 / 400 is 200000, and a fifth of that is 40000. The expression divides in the same
    // two integer steps as the expected result, so keep both steps if the rate is changed.
    EXPECT_EQ(r.SizeBufferDSPDAC, (80000000u / 400u) / 5u);
    // Set on the record after the request was copied from it, so the request does not carry them.
    // With both set, the buffer size is 2000000 and no longer follows the rate of 400.
    r.DacMuxCaps = 1;
    r.DacMuxMode = 1;
    familyDescription('A')->AcceptNewInfo(r, in);
    EXPECT_EQ(r.SizeBufferDSPDAC, 2000000u);

    _ADC_INFO_EXT a = defaultRecord('A');
    // Each flag byte bounds the size of its output value: a limit of 5 turns -9 into -5, and a
    // limit of 0 turns 3 into 0.
    a.DacOutputFlags[0] = 5;
    a.DacOutputFlags[1] = 0;
    _ADC_INFO_EXT n = a;
    // The field is an unsigned byte that holds a signed value, so -9 is stored as 0xF7 and has to
    // be read back through int8_t.
    n.DacOutputValues[0] = uint8_t(int8_t(-9));
    n.DacOutputValues[1] = 3;
    familyDescription('A')->AcceptNewInfo(a, n);
    EXPECT_EQ(int8_t(a.DacOutputValues[0]), -5);
    EXPECT_EQ(int8_t(a.DacOutputValues[1]), 0);
}

// ---- calibration ----

TEST(ApplyCalibration, EmptyFamilyABlockChangesNoFactorOrResolution) {
    // Two forms of an unwritten block: all zeros, and all ones as erased memory reads. As floats
    // these are 0 and a negative NaN, and neither passes as a plausible value.
    for (uint32_t head : {0u, 0xFFFFFFFFu}) {
        _ADC_INFO_EXT r = defaultRecord('A');
        // Gives the channels different gain codes in turn, 0, 1, 2, 3 and again, so the factor of
        // each code is looked up in the empty block.
        for (uint16_t c = 0; c < 8; ++c)
            r.KodAmplify[c] = uint16_t(c % 4); // factors 1.0 with codes 1 to 3
        // Differs from output 0, so an output that wrongly took the general resolution would show.
        r.DigitalResolChanDAC[1] = 0.00025f;
        const _ADC_INFO_EXT before = r;
        std::vector<uint8_t> cal(272, 0);
        storeLE<uint32_t>(cal.data(), head);
        if (head) {
            std::memset(cal.data(), 0xFF, cal.size());
        }
        // True here means the block's length was accepted, not that any value was taken from it.
        ASSERT_TRUE(familyDescription('A')->ApplyCalibration(r, cal.data(), cal.size()));
        // Channels past QuantityChannelADC take the record's own resolution,
        // whatever the block; the channels the block calibrates keep theirs.
        for (int c = 0; c < 16; ++c) {
            EXPECT_EQ(r.Amplify[c], before.Amplify[c]) << c;
            // Compares just the channels the record has, since the others are refilled by the
            // call.
            if (c < before.QuantityChannelADC) {
                EXPECT_EQ(r.DigitalResolChanADC[c], before.DigitalResolChanADC[c]) << c;
            }
        }
        EXPECT_EQ(r.DigitalResolChanDAC[0], before.DigitalResolChanDAC[0]);
        EXPECT_EQ(r.DigitalResolChanDAC[1], before.DigitalResolChanDAC[1]);
    }
}

// Each channel has sixteen bytes of floats, its resolution first and the factor of gain code n at
// 4 * n. The offsets follow from byte 128 in the same arrangement, and the DAC values from 256.
// Good and bad values are mixed to show that each is judged on its own: channel 1 loses its
// resolution but still gets its factor.
TEST(ApplyCalibration, FamilyATakesPlausibleValues) {
    _ADC_INFO_EXT r = defaultRecord('A');
    r.KodAmplify[0] = 2;
    r.Amplify[0] = 100.0;
    r.KodAmplify[1] = 7; // becomes 3
    r.Amplify[1] = 1000.0;
    r.DigitalResolChanADC[0] = 0.0003f;
    r.DigitalResolChanADC[1] = 0.0003f;
    r.DigitalResolChanDAC[0] = 0.0003f;
    std::vector<uint8_t> cal(272, 0);
    // Captures the block by reference so that each call writes into it; offsets are in bytes, not
    // in floats.
    auto f = [&](uint32_t off, float v) { storeLE<float>(cal.data() + off, v); };
    f(0, 0.000291f);   // channel 0 resolution
    f(8, 99.5f);       // channel 0, code 2
    f(16, -0.5f);      // channel 1 resolution: wrong sign, refused
    f(16 + 12, 998.f); // channel 1, code 3
    // Channel 0 uses code 2, so its offset is at 128 + 8. The next line does the same for channel
    // 1 and code 3, at 128 + 16 + 12.
    storeLE<int32_t>(cal.data() + 128 + 8, -12);
    storeLE<int32_t>(cal.data() + 128 + 16 + 12, 34);
    f(256, 0.000301f);
    f(260, 5.0f); // refused against DAC resolution 0
    storeLE<int32_t>(cal.data() + 264, 7);
    // Read before the call, to show below that the refused value left the old one in place.
    const float res1 = r.DigitalResolChanADC[1];
    ASSERT_TRUE(familyDescription('A')->ApplyCalibration(r, cal.data(), cal.size()));
    EXPECT_EQ(r.DigitalResolChanADC[0], 0.000291f);
    EXPECT_EQ(r.Amplify[0], double(99.5f));
    EXPECT_EQ(r.DigitalResolChanADC[1], res1);
    // The code itself is corrected in the record, so the factor and offset read with it belong to
    // the code now stored.
    EXPECT_EQ(r.KodAmplify[1], 3);
    EXPECT_EQ(r.Amplify[1], double(998.f));
    EXPECT_EQ(r.CalibrOffsetADC[0], -12);
    EXPECT_EQ(r.CalibrOffsetADC[1], 34);
    EXPECT_EQ(r.DigitalResolChanDAC[0], 0.000301f);
    EXPECT_EQ(r.CalibrOffsetDAC[0], 7);
    // One byte short of 272 is refused by the returned false.
    EXPECT_FALSE(familyDescription('A')->ApplyCalibration(r, cal.data(), 271));
}

TEST(ApplyCalibration, FamiliesBAndE) {
    _ADC_INFO_EXT b = defaultRecord('B');
    std::vector<uint8_t> cal(256, 0);
    // Family B has one float for each channel, so channel 1 is at byte 4, and its offset at 128 +
    // 4. Channel 0 stays zero, is refused, and takes the record's general resolution.
    storeLE<float>(cal.data() + 4, 6e-10f);
    storeLE<int32_t>(cal.data() + 128 + 4, -3);
    ASSERT_TRUE(familyDescription('B')->ApplyCalibration(b, cal.data(), cal.size()));
    EXPECT_EQ(b.DigitalResolChanADC[0], float(b.DigitalResolADC));
    EXPECT_EQ(b.DigitalResolChanADC[1], 6e-10f);
    EXPECT_EQ(b.CalibrOffsetADC[1], -3);
    // These families have no calibration, so a caller has to test the pointer before calling
    // through it.
    EXPECT_EQ(familyDescription('C')->ApplyCalibration, nullptr);
    EXPECT_EQ(familyDescription('D')->ApplyCalibration, nullptr);

    // The same block is applied at both revisions; the gain is calibrated at either, the
    // attenuator just below revision 3.
    for (uint16_t revision : {2, 3}) {
        _ADC_INFO_EXT e = defaultRecord('E', 0);
        e.Revision = revision;
        e.KodAmplify[0] = 1;
        e.Amplify[0] = 10.0;
        e.Atten[0] = 5; // becomes 2 below revision 3
        e.AttenFactorDAC[0] = 0.5;
        e.DigitalResolChanDAC[0] = 0.00031f;
        const _ADC_INFO_EXT before = e;
        std::vector<uint8_t> ce(72, 0);
        storeLE<float>(ce.data(), 0.0003f);
        // Gain code 1 has its factor at byte 4 and its offset at 24 + 4. The DAC part follows the
        // same scheme from 48: attenuator code 2 has its factor at 48 + 8 = 56 and its offset at
        // 60 + 8.
        storeLE<float>(ce.data() + 4, 10.5f);
        storeLE<int32_t>(ce.data() + 24 + 4, 9);
        storeLE<float>(ce.data() + 48, 0.0003f);
        storeLE<float>(ce.data() + 56, 0.75f);
        storeLE<int32_t>(ce.data() + 60 + 8, 11);
        ASSERT_TRUE(familyDescription('E')->ApplyCalibration(e, ce.data(), ce.size()));
        EXPECT_EQ(e.Amplify[0], double(10.5f));
        EXPECT_EQ(e.CalibrOffsetADC[0], 9);
        EXPECT_EQ(e.DigitalResolChanDAC[0], 0.0003f);
        if (revision < 3) {
            EXPECT_EQ(e.Atten[0], 2);
            EXPECT_EQ(e.AttenFactorDAC[0], double(0.75f));
            EXPECT_EQ(e.CalibrOffsetDAC[0], 11);
        } else {
            // At revision 3 even the out-of-range code 5 is left as it was, since the attenuator
            // part is not touched.
            EXPECT_EQ(e.Atten[0], before.Atten[0]);
            EXPECT_EQ(e.AttenFactorDAC[0], before.AttenFactorDAC[0]);
        }
        // An empty block after a good one must not undo it: factor and resolution keep the
        // calibrated values.
        std::vector<uint8_t> empty(72, 0);
        _ADC_INFO_EXT kept = e;
        familyDescription('E')->ApplyCalibration(e, empty.data(), empty.size());
        EXPECT_EQ(e.Amplify[0], kept.Amplify[0]);
        EXPECT_EQ(e.DigitalResolChanADC[0], kept.DigitalResolChanADC[0]);
    }
}

TEST(Plausibility, TopFourBitsOfThePattern) {
    // The sign and the upper exponent bits have to agree with the reference. 0.0003f and 0.0002f
    // both begin with hex digit 3, -0.0003f with B and 5.0f with 4. This is a coarse test of
    // magnitude, not of accuracy.
    EXPECT_TRUE(plausibleFloat(0.0003f, 0.0002f));
    EXPECT_FALSE(plausibleFloat(-0.0003f, 0.0002f));
    EXPECT_FALSE(plausibleFloat(5.0f, 0.0002f));
    EXPECT_FALSE(plausibleFloat(0.0f, 0.0f)); // a zero exponent never passes
    // The reference is a double and the value a float, yet the leading digit can still be
    // compared: both 99.0f and 100.0 begin with 4.
    EXPECT_TRUE(plausibleDouble(99.0f, 100.0));
    EXPECT_FALSE(plausibleDouble(-99.0f, 100.0));
    EXPECT_FALSE(plausibleDouble(std::bit_cast<float>(10u), 1.0)); // the neutral block's integers
}

// ---- family B ----

TEST(CompareDeviceConfigs, FirstDifferenceIsReported) {
    Block saved = readFile("golden_B.cfg");
    // Makes the saved block a start reply, without which the comparison ends before looking at any
    // field.
    set<uint16_t>(saved, block::kFirstArg, 1);
    // The width is needed to write the new value without touching the field's neighbours. An empty
    // line stands for a difference that is not reported, so the comparison has to succeed.
    struct Case {
        uint32_t offset, width, value;
        const char* line;
    } const cases[] = {
        {block::kRate, 2, 4, "MISMATCH Rate 2 (0x2) != 4 (0x4)\n"},
        {block::kSerialNumber, 4, 1, "MISMATCH SerialNumber 70000 (0x11170) != 1 (0x1)\n"},
        {block::kTypeDataDAC, 1, 1, "MISMATCH TypeDataDAC 0 (0x0) != 1 (0x1)\n"},
        {block::kRevision, 2, 9, ""}, // not compared
    };
    const FamilyDescription* b = familyDescription('B');
    EXPECT_TRUE(b->CompareDeviceConfigs(saved.data(), saved.data()));
    for (const Case& c : cases) {
        // A fresh copy for every case, so exactly one field differs and the first difference is
        // the one meant.
        Block fresh = saved;
        if (c.width == 1)
            fresh[c.offset] = uint8_t(c.value);
        else if (c.width == 2)
            set<uint16_t>(fresh, c.offset, uint16_t(c.value));
        else
            set<uint32_t>(fresh, c.offset, c.value);
        std::string line;
        // One table column gives both expectations: equal blocks go with an empty line, a mismatch
        // with its text.
        EXPECT_EQ(CompareDeviceConfigsB(saved.data(), fresh.data(), &line), *c.line == '\0') << c.line;
        EXPECT_EQ(line, c.line);
    }
    // The line goes to the debug output.
    setenv("VARNIK_DEBUG", "1", 1);
    Block fresh = saved;
    // A rate other than the table's 4, so the captured line must come from this call.
    set<uint16_t>(fresh, block::kRate, 5);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(b->CompareDeviceConfigs(saved.data(), fresh.data()));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "MISMATCH Rate 2 (0x2) != 5 (0x5)\n");
    // Removed again so that later tests in this process do not print.
    unsetenv("VARNIK_DEBUG");
    // Only a start reply (+4 = 1, +6 = 0) is compared, silently.
    Block other = saved;
    // The block is compared with itself, so the false comes from the second argument alone and not
    // from a difference.
    set<uint16_t>(other, block::kSecondArg, 1);
    std::string line;
    EXPECT_FALSE(CompareDeviceConfigsB(other.data(), other.data(), &line));
    EXPECT_EQ(line, "");
    // Family A offers no comparison, so a caller has to test this pointer as well.
    EXPECT_EQ(familyDescription('A')->CompareDeviceConfigs, nullptr);
}

// Codes 1 to 5 each have their own rate per input; the codes tried outside that range, 0 and 6,
// give 10000. The result is that rate times NumberInput: code 4 with three inputs gives 400 * 3 =
// 1200.
TEST(FamilyB, ByteRateFromTheRateCode) {
    struct Case {
        uint32_t rate;
        uint32_t perUnit;
    } const cases[] = {{1, 4000}, {2, 2000}, {3, 1000}, {4, 400}, {5, 200}, {0, 10000}, {6, 10000}};
    for (const Case& c : cases) {
        _ADC_INFO_EXT r{};
        r.Rate = c.rate;
        r.NumberInput = 3;
        // Offset 36 is entry 4 of the gain codes, which start at 28 with two bytes each. The 7
        // would distort the result if it were read as part of the rate.
        storeLE<uint16_t>(raw(r) + 36, 7); // the record's +36, a gain code: no part of the rate
        EXPECT_EQ(FamilyBByteRate(r), c.perUnit * 3) << c.rate;
    }
}

} // namespace
