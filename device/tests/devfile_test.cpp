// Device file transfer: the name rule, the memory-target images, and the
// transfers over the simulated family-G board, through the exports and
// through a transfer table of the test's own that can report a network
// connection, cut replies, fail a request or bend a reply.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "access.h"
#include "core.h"
#include "devfile.h"
#include "varnik/os/dirs.h"
#include "varnik/os/driver.h"
#include "varnik/os/settings.h"
#include "varnik/quorin/quorin.h"
#include "varnik/sim/drivers.h"

extern "C" varnik::os::driver::Provider* varnik_driver_provider();

namespace {

using namespace varnik::quorin;
using varnik::sim::SimControl;
namespace fs = std::filesystem;

std::vector<uint8_t> pattern(std::size_t n, uint32_t seed = 1) {
    std::vector<uint8_t> v(n);
    for (auto& b : v) {
        seed = seed * 1103515245u + 12345u;
        b = uint8_t(seed >> 16);
    }
    return v;
}
std::vector<uint8_t> compressible(std::size_t n) {
    std::vector<uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = uint8_t("measurement "[i % 12]);
    return v;
}

// ---- a transfer table over the simulated board's node ----

struct Fake {
    std::unique_ptr<varnik::os::driver::Device> node;
    uint16_t connection = 2;
    uint16_t bits = 16;
    int32_t capacity = 512; // what the transport hands back of a reply
    std::vector<uint16_t> partsRead;
    uint16_t failPart = 0;              // a send of this memory part fails once
    std::function<void(uint8_t*)> bend; // changes a reply before the transfer sees it
    int receives = 0;
};
Fake* gFake = nullptr;

int32_t fakeLock(int32_t) {
    return 0;
}
int32_t fakeGetData(int32_t, void* record) {
    std::memset(record, 0, 1176);
    if (!gFake->node->request(req::kGetData, record, 1176)) return kFailed;
    auto* r = static_cast<_ADC_INFO*>(record);
    r->TypeConnection = gFake->connection;
    r->BitsADC = gFake->bits;
    r->MaxFreqADC = 100'000;
    return 0;
}
int32_t fakeSend(int32_t, void* block, int32_t* size) {
    uint16_t code, part;
    std::memcpy(&code, block, 2);
    std::memcpy(&part, static_cast<uint8_t*>(block) + 8, 2);
    if (code == command::kReadMemory) {
        gFake->partsRead.push_back(part);
        if (part == gFake->failPart) {
            gFake->failPart = 0;
            return kFailed;
        }
    }
    *size = 512;
    return gFake->node->request(req::kSendBlock, block, 512) ? 0 : kFailed;
}
int32_t fakeReceive(int32_t, void* block, int32_t* size) {
    int32_t n = std::min(*size, gFake->capacity);
    ++gFake->receives;
    if (!gFake->node->request(req::kReceiveBlock, block, uint32_t(n))) return kFailed;
    if (gFake->bend) gFake->bend(static_cast<uint8_t*>(block));
    *size = n;
    return 0;
}

TransferTable fakeTable(bool memory, bool raw = false) {
    TransferTable t;
    t.lock = fakeLock;
    t.unlock = fakeLock;
    t.getData = fakeGetData;
    t.sendCommand = fakeSend;
    t.receiveCommand = fakeReceive;
    t.memoryTargets = memory ? 1 : 0;
    t.rawEntries = raw ? 1 : 0;
    return t;
}

class Files : public ::testing::Test {
protected:
    void SetUp() override {
        varnik::os::driver::registerProvider(varnik_driver_provider());
        ASSERT_EQ(KOpen(10, 0), 0);
        fake_.node = SimControl::openNode(10, 0);
        ASSERT_NE(fake_.node, nullptr);
        gFake = &fake_;
    }
    void TearDown() override { gFake = nullptr; }
    static fs::path store() {
        std::error_code ec;
        return varnik::os::runtimeDir(ec) / "sim-files" / "10.0";
    }
    static std::vector<uint8_t> part(int n) {
        std::ifstream f(store() / ("part-" + std::to_string(n)), std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
    }
    Fake fake_;
};

// ---- names and images ----

TEST(FileNames, TheRuleOfTheDevicesStorage) {
    struct Case {
        const char* name;
        bool valid;
    };
    const Case cases[] = {
        {"ABCDEFGH.TXT", true},   // 8 + 3
        {"ABCDEFGHI.TX", false},  // 9 before the dot
        {"ABCDEFGHIJKLM", false}, // 13 characters
        {"ABC.DEFG", false},      // 4 after the dot
        {".PROFILE", false},      // the dot first
        {"A.B.C", false},         // a second dot
        {"NO DOT", true},
        {"~!#$%&'()-@^", false}, // 12 counted, none before a dot: 9 too many
        {"~!#$.{}`", true},
        {"AB++++++CD.X", true}, // '+' is neither counted nor refused
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(files::validName(c.name), c.valid) << c.name;
}

TEST(Images, HeaderCompressionAndCheck) {
    const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(files::crc16(digits, 9), 0x4B37);
    EXPECT_EQ(files::crc16(nullptr, 0), 0xFFFF);
    auto empty = files::buildImage(nullptr, 0);
    EXPECT_EQ(empty, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0xFF, 0xFF}));
    auto text = compressible(10000);
    auto packed = files::buildImage(text.data(), 10000);
    EXPECT_EQ(packed[2], 1); // LZ4
    EXPECT_LT(packed.size(), 5000u);
    auto noise = pattern(3000);
    auto plain = files::buildImage(noise.data(), 3000);
    EXPECT_EQ(plain[2], 0); // does not halve: kept plain
    EXPECT_EQ(plain.size(), 3008u);
    std::vector<uint8_t> out(10000);
    uint32_t n = 0;
    EXPECT_EQ(files::openImage(packed.data(), packed.size(), out.data(), 10000, &n), 0);
    EXPECT_EQ(n, 10000u);
    EXPECT_EQ(out, text);
    EXPECT_EQ(files::openImage(packed.data(), packed.size(), out.data(), 9999, &n), 3);      // does not fit
    EXPECT_EQ(files::openImage(packed.data(), packed.size() - 1, out.data(), 10000, &n), 3); // cut short
    packed[6] ^= 1;
    EXPECT_EQ(files::openImage(packed.data(), packed.size(), out.data(), 10000, &n), 3); // wrong check
    plain[4] = 1;
    EXPECT_EQ(files::openImage(plain.data(), plain.size(), out.data(), 10000, &n), 3); // lengths differ
    std::vector<uint8_t> huge(33785 + 8, 0);
    huge[0] = 33785 & 0xFF; // one stored byte more than an image may hold
    huge[1] = 33785 >> 8;
    EXPECT_EQ(files::openImage(huge.data(), huge.size(), out.data(), 10000, &n), 3);
}

// ---- memory targets ----

TEST_F(Files, MemoryTargetsAreWrittenInPartsToBothCopies) {
    TransferTable t = fakeTable(true);
    std::vector<uint8_t> big(16385);
    EXPECT_EQ(DevFile_SaveFile(t, 0, ":#3", big.data(), 16385), 2);
    EXPECT_EQ(DevFile_SaveFile(t, 0, ":#6", big.data(), 10), 3);
    EXPECT_EQ(DevFile_SaveFile(t, 0, ":#5", big.data(), 10), 3); // not a large-memory device
    ASSERT_EQ(DevFile_SaveFile(t, 0, ":#4", nullptr, 0), 0);
    EXPECT_EQ(part(1856), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0xFF, 0xFF}));
    EXPECT_EQ(part(1984), part(1856));
    auto noise = pattern(256); // 256 + 8 = one whole part: an empty part ends the image
    ASSERT_EQ(DevFile_SaveFile(t, 0, ":#3", noise.data(), 256), 0);
    EXPECT_EQ(part(1792).size(), 264u);
    EXPECT_TRUE(fs::exists(store() / "part-1793"));
    EXPECT_EQ(part(1793).size(), 0u);
    uint8_t back[300];
    uint32_t n = sizeof back;
    ASSERT_EQ(DevFile_ReadFile(t, 0, ":#3", back, &n), 0);
    EXPECT_EQ(n, 256u);
    EXPECT_EQ(std::vector<uint8_t>(back, back + 256), noise);
    n = 100;
    EXPECT_EQ(DevFile_ReadFile(t, 0, ":#3", back, &n), 3); // the image does not fit
    fake_.connection = 3;
    fake_.bits = 24;
    EXPECT_EQ(DevFile_SaveFile(t, 0, ":#5", noise.data(), 20), 0);
    EXPECT_EQ(part(1664).size(), 28u);
    EXPECT_EQ(DevFile_SaveFile(fakeTable(false), 0, ":#3", noise.data(), 20), 3); // the family has none
    // A reply "nothing yet" to a part: the part goes again.
    fake_.connection = 2;
    int held = 0;
    fake_.bend = [&held](uint8_t* reply) {
        if (reply[0] == 0x00 && reply[1] == 0x02 && held++ == 1) reply[1] = 0;
    };
    auto text = compressible(3000);
    ASSERT_EQ(DevFile_SaveFile(t, 0, ":#3", text.data(), 3000), 0);
    fake_.bend = nullptr;
    std::vector<uint8_t> again(3000);
    n = 3000;
    ASSERT_EQ(DevFile_ReadFile(t, 0, ":#3", again.data(), &n), 0);
    EXPECT_EQ(again, text);
}

TEST_F(Files, TheSecondCopyIsReadOnlyAfterAFailedRead) {
    TransferTable t = fakeTable(true);
    auto text = compressible(2000);
    ASSERT_EQ(DevFile_SaveFile(t, 0, ":#3", text.data(), 2000), 0);
    std::vector<uint8_t> back(4000);
    uint32_t n = 4000;
    fake_.failPart = 1792; // a transport error on the first copy
    ASSERT_EQ(DevFile_ReadFile(t, 0, ":#3", back.data(), &n), 0);
    EXPECT_EQ(fake_.partsRead.front(), 1792);
    EXPECT_EQ(fake_.partsRead.back(), 1920);
    EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.begin() + n), text);
    // A wrong check value of the first copy is the answer: the second is not read.
    auto first = part(1792);
    first[6] ^= 0x55;
    std::ofstream(store() / "part-1792", std::ios::binary)
        .write(reinterpret_cast<const char*>(first.data()), std::streamsize(first.size()));
    fake_.partsRead.clear();
    n = 4000;
    EXPECT_EQ(DevFile_ReadFile(t, 0, ":#3", back.data(), &n), 3);
    for (uint16_t p : fake_.partsRead)
        EXPECT_LT(p, 1920);
    // A target never written reads as erased memory: no image.
    n = 4000;
    EXPECT_EQ(DevFile_ReadFile(t, 0, ":#4", back.data(), &n), 3);
}

// ---- files ----

TEST_F(Files, AFileOfTheLargestSizeThroughTheExportsAndOverANetwork) {
    auto data = pattern(65536, 7);
    ASSERT_EQ(KSaveFile(10, 0, "BIG.DAT", data.data(), 65536), 0);
    std::vector<uint8_t> back(65536);
    uint32_t n = 65536;
    ASSERT_EQ(KReadFile(10, 0, "BIG.DAT", back.data(), &n), 0); // USB: 512-byte replies
    EXPECT_EQ(n, 65536u);
    EXPECT_EQ(back, data);
    struct Way {
        const char* what;
        uint16_t connection;
        int32_t capacity;
    };
    for (const Way& w : {Way{"1024-byte replies", 3, 1024}, Way{"replies cut to 512 bytes", 3, 512}}) {
        fake_.connection = w.connection;
        fake_.capacity = w.capacity;
        fake_.receives = 0;
        std::fill(back.begin(), back.end(), 0);
        n = 65536;
        ASSERT_EQ(DevFile_ReadFile(fakeTable(false), 0, "BIG.DAT", back.data(), &n), 0) << w.what;
        EXPECT_EQ(n, 65536u) << w.what;
        EXPECT_EQ(back, data) << w.what;
        if (w.capacity == 1024) {
            EXPECT_LT(fake_.receives, 70) << w.what; // 65 pieces of 1012 bytes and the end
        }
    }
    n = 1000;
    EXPECT_EQ(KReadFile(10, 0, "BIG.DAT", back.data(), &n), 3); // longer than the buffer
    EXPECT_EQ(n, 1000u);
    EXPECT_TRUE(std::equal(back.begin(), back.begin() + 1000, data.begin()));
    n = 100;
    EXPECT_EQ(KReadFile(10, 0, "NONE.DAT", back.data(), &n), 3);
    EXPECT_EQ(KSaveFile(10, 0, "BIG.DAT", data.data(), 65537), 2);
}

struct Pieces {
    std::vector<uint8_t> bytes;
    int calls = 0;
    bool ended = false;
    int32_t answer = 0;
    std::vector<uint32_t> positions;
};
int32_t gather(const void* data, uint32_t length, uint32_t position, uint32_t, void* user) {
    auto* p = static_cast<Pieces*>(user);
    ++p->calls;
    if (!data && length == 0) {
        p->ended = true;
        return 0;
    }
    p->positions.push_back(position);
    p->bytes.insert(p->bytes.end(), static_cast<const uint8_t*>(data),
                    static_cast<const uint8_t*>(data) + length);
    return p->answer;
}

TEST_F(Files, PiecesListingsAndOlderDevices) {
    auto data = pattern(5000, 3);
    ASSERT_EQ(KSaveFile(10, 0, "A.BIN", data.data(), 5000), 0);
    ASSERT_EQ(KSaveFile(10, 0, "B.BIN", data.data(), 10), 0);
    Pieces piece;
    ASSERT_EQ(KReadFileEx(10, 0, "A.BIN", 100, 200, gather, &piece), 0);
    EXPECT_EQ(piece.bytes, std::vector<uint8_t>(data.begin() + 100, data.begin() + 300));
    EXPECT_TRUE(piece.ended);
    Pieces list;
    ASSERT_EQ(KReadFileEx(10, 0, ".", 0, 0, gather, &list), 0);
    ASSERT_EQ(list.bytes.size(), 3u * 24);
    EXPECT_EQ(list.bytes[0], '/');
    EXPECT_EQ(list.bytes[13], 16);
    EXPECT_EQ(list.bytes[24 + 13], 0); // family G's entries come without their attribute bytes
    Pieces raw;
    ASSERT_EQ(DevFile_ReadFileEx(fakeTable(false, true), 0, ".", 0, 0, gather, &raw), 0);
    EXPECT_EQ(raw.bytes[24 + 13], 0x20);
    EXPECT_EQ(KReadFileEx(10, 0, ".", 1, 0, gather, &raw), 2);
    EXPECT_EQ(KReadFileEx(10, 0, ":#3", 0, 0, gather, &raw), 3);
    Pieces stop;
    stop.answer = 1;
    ASSERT_EQ(KReadFileEx(10, 0, "A.BIN", 0, 0, gather, &stop), 0);
    EXPECT_EQ(stop.calls, 1); // stopped: no further piece, no closing call
    EXPECT_FALSE(stop.ended);
    // An older device knows no windowed read: the file comes in 272/273/274.
    varnik::os::settings::setDword(
        varnik::os::Root::Machine,
        std::string(varnik::sim::kSimKey) + "/" + std::string(interfaceClassOf(10)), "FileWindow", 0);
    std::vector<uint8_t> back(5000);
    uint32_t n = 5000;
    ASSERT_EQ(KReadFile(10, 0, "A.BIN", back.data(), &n), 0);
    EXPECT_EQ(back, data);
    Pieces older;
    ASSERT_EQ(KReadFileEx(10, 0, "A.BIN", 600, 1000, gather, &older), 0);
    EXPECT_EQ(older.bytes, std::vector<uint8_t>(data.begin() + 600, data.begin() + 1600));
}

struct Flushes {
    std::vector<uint32_t> lengths, positions, rates;
};
int32_t flushes(const void* data, uint32_t length, uint32_t position, uint32_t rate, void* user) {
    auto* f = static_cast<Flushes*>(user);
    if (!data) return 0;
    f->lengths.push_back(length);
    f->positions.push_back(position);
    f->rates.push_back(rate);
    return 0;
}

TEST_F(Files, TheDeliveryBufferFlushesWhenFullAndAfterASecond) {
    auto data = pattern(65536, 9);
    ASSERT_EQ(KSaveFile(10, 0, "FULL.DAT", data.data(), 65536), 0);
    Flushes full;
    ASSERT_EQ(KReadFileEx(10, 0, "FULL.DAT", 0, 0, flushes, &full), 0);
    EXPECT_EQ(full.lengths, std::vector<uint32_t>{65536}); // one full buffer
    EXPECT_GT(full.rates[0], 0u);
    // A device that pauses for more than a second: what came before is handed over.
    int pieces = 0;
    fake_.bend = [&pieces](uint8_t* reply) {
        if (reply[0] == 0x1A && reply[1] == 1 && ++pieces == 20) usleep(1'100'000);
    };
    Flushes slow;
    ASSERT_EQ(DevFile_ReadFileEx(fakeTable(false), 0, "FULL.DAT", 0, 0, flushes, &slow), 0);
    ASSERT_EQ(slow.lengths.size(), 2u);
    EXPECT_EQ(slow.lengths[0], 20u * 500);
    EXPECT_EQ(slow.positions[1], 20u * 500);
    EXPECT_EQ(slow.lengths[0] + slow.lengths[1], 65536u);
    EXPECT_LT(slow.rates[0], 20u * 500); // 10,000 bytes in more than a second
}

TEST_F(Files, RepliesAreCheckedBeforeTheirLengthsAreTrusted) {
    auto data = pattern(3000, 5);
    ASSERT_EQ(KSaveFile(10, 0, "C.BIN", data.data(), 3000), 0);
    std::vector<uint8_t> back(3000);
    uint32_t n = 3000;
    fake_.bend = [](uint8_t* reply) {
        uint32_t big = 2000; // more than a 512-byte reply holds
        if (reply[0] == 0x1A && reply[1] == 1) std::memcpy(reply + 4, &big, 4);
    };
    EXPECT_EQ(DevFile_ReadFile(fakeTable(false), 0, "C.BIN", back.data(), &n), 0x900);
    fake_.bend = [](uint8_t* reply) {
        uint32_t wrong = 7; // a piece from elsewhere in the file
        if (reply[0] == 0x1A && reply[1] == 1) std::memcpy(reply + 8, &wrong, 4);
    };
    n = 3000;
    EXPECT_EQ(DevFile_ReadFile(fakeTable(false), 0, "C.BIN", back.data(), &n), 0x900);
    fake_.bend = [](uint8_t* reply) {
        uint32_t many = 24 * 1000; // a listing reply that announces more entries than it holds
        if (reply[0] == 6 && reply[1] == 1) std::memcpy(reply + 4, &many, 4);
    };
    Pieces list;
    ASSERT_EQ(DevFile_ReadFileEx(fakeTable(false), 0, ".", 0, 0, gather, &list), 0);
    EXPECT_LE(list.bytes.size(), 24u * 21);
    fake_.bend = [](uint8_t* reply) {
        if (reply[0] == 0x18 && reply[1] == 1) reply[2] = 1; // the device could not keep the file
    };
    EXPECT_EQ(DevFile_SaveFile(fakeTable(false), 0, "D.BIN", data.data(), 10), 0x900);
}

TEST_F(Files, ArgumentsAndTypesTheExportsRefuse) {
    uint8_t buf[16] = {};
    uint32_t n = sizeof buf;
    EXPECT_EQ(KSaveFile(10, 0, nullptr, buf, 1), 2);
    EXPECT_EQ(KReadFile(10, 0, nullptr, buf, &n), 2);
    EXPECT_EQ(KReadFileEx(10, 0, nullptr, 0, 0, gather, nullptr), 2);
    EXPECT_EQ(KReadFileEx(10, 0, "A.BIN", 0, 0, nullptr, nullptr), 2);
    n = 0;
    EXPECT_EQ(KReadFile(10, 0, "A.BIN", buf, &n), 2);
    n = 65537;
    EXPECT_EQ(KReadFile(10, 0, "A.BIN", buf, &n), 2);
    EXPECT_EQ(KSaveFile(10, 0, "BAD.NAME1", buf, 1), 2);
    EXPECT_EQ(KSaveFile(10, 0, ".", buf, 1), 3);
    EXPECT_EQ(KSaveFile(10, 0, ":#3", buf, 1), 3); // family G has no memory targets
    EXPECT_EQ(KSaveFile(10, 137, "A.BIN", buf, 1), 0x100);
    EXPECT_EQ(KSaveFile(15, 0, "A.BIN", buf, 1), 0xFF00); // family E only reads
    EXPECT_EQ(KSaveFile(12, 0, "A.BIN", buf, 1), 0xFF00);
    uint16_t caps = 0;
    SimControl::setRecordBytes(10, 0, 8, &caps, 2);
    EXPECT_EQ(KSaveFile(10, 0, "A.BIN", buf, 1), 5);
    n = sizeof buf;
    EXPECT_EQ(KReadFile(10, 0, "A.BIN", buf, &n), 5);
}

// Every code without a file reader refuses with 0xFF00 and leaves the caller
// a length of 0, whether the code names a device type or none at all.
TEST_F(Files, ATypeWithoutTheReaderAnswersALengthOfZero) {
    for (int32_t type : {0, 5, 9, 11, 12, 13, 18, -1, 21, 4105, 4107, -100}) {
        uint8_t buf[16] = {};
        uint32_t n = sizeof buf;
        EXPECT_EQ(KReadFile(type, 0, "A.BIN", buf, &n), 0xFF00) << type;
        EXPECT_EQ(n, 0u) << type;
        n = sizeof buf;
        EXPECT_EQ(KReadFile(type, 0, nullptr, buf, &n), 0xFF00) << type;
        EXPECT_EQ(n, 0u) << type;
        EXPECT_EQ(KReadFile(type, 0, "A.BIN", buf, nullptr), 0xFF00) << type;
    }
}

} // namespace
