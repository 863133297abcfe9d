/*
 * Writes compound files through CompoundFile and Stream and reads the bytes back with a parser of
 * its own, which follows the chains and the directory tree and checks the structure on the way.
 * Each test works in its own temporary folder, made and removed by the fixture. Expected contents
 * come from a generated byte pattern, and the size test also compares the counts of FAT, DIFAT and
 * mini FAT sectors. Reading does not ask for the writer's lock, so a file can be checked while it
 * is still open.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>

#include "varnik/os/bytes.h"
#include "varnik/storage/compound_file.h"

namespace fs = std::filesystem;
using namespace varnik::storage;
using varnik::os::loadLE;

namespace {

std::vector<uint8_t> readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A strict reader of what the writer makes: every chain is followed through
// the FAT as a reader would, and every structural field is checked.
struct Parsed {
    std::map<std::u16string, std::vector<uint8_t>> streams;
    uint32_t fatSectors = 0, difatSectors = 0, miniFatSectors = 0;
};

// Offsets and marks are written out here and not shared with the writer, so a wrong constant there
// shows up as a failure. The result is filled in along the way, so after a failure it may be
// incomplete.
testing::AssertionResult parse(const std::vector<uint8_t>& f, Parsed& out) {
    if (f.size() < 512 || f.size() % 512) return testing::AssertionFailure() << "size " << f.size();
    const uint8_t sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    if (!std::equal(sig, sig + 8, f.begin())) return testing::AssertionFailure() << "signature";
    if (loadLE<uint16_t>(&f[26]) != 3 || loadLE<uint16_t>(&f[24]) != 0x3E ||
        loadLE<uint16_t>(&f[28]) != 0xFFFE || loadLE<uint16_t>(&f[30]) != 9 ||
        loadLE<uint16_t>(&f[32]) != 6 || loadLE<uint32_t>(&f[56]) != 4096)
        return testing::AssertionFailure() << "header fields";
    const uint64_t sectors = f.size() / 512 - 1;
    auto sec = [&](uint32_t s) { return &f[512 * (uint64_t(s) + 1)]; };
    out.fatSectors = loadLE<uint32_t>(&f[44]);
    out.difatSectors = loadLE<uint32_t>(&f[72]);
    out.miniFatSectors = loadLE<uint32_t>(&f[64]);
    std::vector<uint32_t> fatList;
    // Stops at the stated count, so the free marks that fill the rest of the list are not taken
    // for sectors.
    for (uint32_t i = 0; i < 109 && fatList.size() < out.fatSectors; ++i)
        fatList.push_back(loadLE<uint32_t>(&f[76 + 4 * i]));
    uint32_t d = loadLE<uint32_t>(&f[68]);
    for (uint32_t k = 0; k < out.difatSectors; ++k) {
        if (d >= sectors) return testing::AssertionFailure() << "DIFAT sector " << d;
        for (uint32_t j = 0; j < 127 && fatList.size() < out.fatSectors; ++j)
            fatList.push_back(loadLE<uint32_t>(sec(d) + 4 * j));
        d = loadLE<uint32_t>(sec(d) + 508);
    }
    if (d != 0xFFFFFFFE && out.difatSectors) return testing::AssertionFailure() << "DIFAT chain end";
    std::vector<uint32_t> fat;
    for (uint32_t s : fatList) {
        if (s >= sectors) return testing::AssertionFailure() << "FAT sector " << s;
        for (int j = 0; j < 128; ++j)
            fat.push_back(loadLE<uint32_t>(sec(s) + 4 * j));
        // The look-up needs entry s loaded already, which holds when the FAT lies at the front:
        // the first FAT sector describes sectors 0 to 127.
        if (fat[s] != 0xFFFFFFFD) return testing::AssertionFailure() << "FAT sector not marked";
    }
    if (fat.size() < sectors) return testing::AssertionFailure() << "FAT too short";
    // Collects whole sectors until the end mark. The step limit makes a chain that loops back fail
    // instead of running on, and the range check rejects the free and FAT marks as well as numbers
    // past the file.
    auto follow = [&](uint32_t s, std::vector<uint8_t>& data, uint32_t limit) -> bool {
        for (uint32_t steps = 0; s != 0xFFFFFFFE; ++steps) {
            if (s >= sectors || steps > limit) return false;
            data.insert(data.end(), sec(s), sec(s) + 512);
            s = fat[s];
        }
        return true;
    };
    std::vector<uint8_t> dir, miniFatBytes, mini;
    if (!follow(loadLE<uint32_t>(&f[48]), dir, 1000)) return testing::AssertionFailure() << "directory chain";
    if (out.miniFatSectors && !follow(loadLE<uint32_t>(&f[60]), miniFatBytes, 100000))
        return testing::AssertionFailure() << "mini FAT chain";
    if (dir.size() < 128 || dir[66] != 5) return testing::AssertionFailure() << "root entry";
    const uint64_t miniSize = loadLE<uint64_t>(&dir[120]);
    if (miniSize && !follow(loadLE<uint32_t>(&dir[116]), mini, 100000))
        return testing::AssertionFailure() << "mini";
    if (mini.size() < miniSize) return testing::AssertionFailure() << "mini stream short";
    // Walk the tree from the root's child, so an entry outside the tree is missed.
    std::vector<uint32_t> todo{loadLE<uint32_t>(&dir[76])};
    while (!todo.empty()) {
        const uint32_t i = todo.back();
        todo.pop_back();
        if (i == 0xFFFFFFFF) continue;
        if (uint64_t(i) * 128 >= dir.size()) return testing::AssertionFailure() << "entry " << i;
        const uint8_t* e = &dir[128 * uint64_t(i)];
        if (e[66] != 2) return testing::AssertionFailure() << "entry type";
        const uint16_t nameBytes = loadLE<uint16_t>(e + 64);
        std::u16string name;
        // The byte count includes the closing zero, which is left out: "a" has 4 bytes, so k = 0
        // is read and k = 2 is not.
        for (int k = 0; k + 2 < nameBytes; k += 2)
            name.push_back(static_cast<char16_t>(loadLE<uint16_t>(e + k)));
        const uint64_t size = loadLE<uint64_t>(e + 120);
        uint32_t s = loadLE<uint32_t>(e + 116);
        std::vector<uint8_t> data;
        if (size == 0) {
            if (s != 0xFFFFFFFE) return testing::AssertionFailure() << "empty stream start";
        } else if (size < 4096) {
            // 4,095 bytes take 64 mini sectors, so more than 64 steps means a loop or a chain that
            // is too long. The same number s indexes the mini FAT and, times 64, the mini stream.
            for (uint32_t steps = 0; s != 0xFFFFFFFE; ++steps) {
                if (uint64_t(s) * 4 >= miniFatBytes.size() || (uint64_t(s) + 1) * 64 > mini.size() ||
                    steps > 64)
                    return testing::AssertionFailure() << "mini chain";
                data.insert(data.end(), &mini[64 * uint64_t(s)], &mini[64 * uint64_t(s)] + 64);
                s = loadLE<uint32_t>(&miniFatBytes[4 * uint64_t(s)]);
            }
        } else if (!follow(s, data, 1u << 24)) {
            return testing::AssertionFailure() << "stream chain";
        }
        if (data.size() < size) return testing::AssertionFailure() << "stream short";
        // Drops the padding of the last sector: 786 bytes arrive as 13 * 64 = 832.
        data.resize(size);
        out.streams[name] = std::move(data);
        todo.push_back(loadLE<uint32_t>(e + 68));
        todo.push_back(loadLE<uint32_t>(e + 72));
    }
    return testing::AssertionSuccess();
}

// Without the i >> 9 term every 512-byte sector would be the same, since 512 * 131 is a multiple
// of 256. With it neighbouring sectors differ, so swapped ones show in a comparison.
std::vector<uint8_t> pattern(uint64_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (uint64_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(i * 131 + seed + (i >> 9));
    return v;
}

class CompoundFileTest : public testing::Test {
protected:
    // The process id and the test name keep runs side by side out of each other's folder.
    fs::path dir =
        fs::temp_directory_path() / ("storage-test-" + std::to_string(::getpid()) + "-" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }
};

} // namespace

// One stream of each size class: in the mini stream, at the cut-off, in
// regular sectors, and large enough that the FAT needs DIFAT sectors.
TEST_F(CompoundFileTest, OneStreamOfEverySizeReadsBack) {
    // A fileSize of 0 means the size is not compared. For 4,095 bytes, 64 mini sectors fill 8
    // sectors, and with the mini FAT, the FAT, the directory and the header that is 12 * 512 =
    // 6,144. For 9,000,000 bytes, 17,579 data sectors and the directory need 139 FAT sectors, 30
    // more than the header can list, hence one DIFAT sector.
    struct Case {
        uint64_t size;
        uint32_t fatSectors, difatSectors, miniFatSectors, fileSize;
    } cases[] = {
        {0, 1, 0, 0, 1536},    {1, 1, 0, 1, 2560},    {786, 1, 0, 1, 3072},        {4095, 1, 0, 1, 6144},
        {4096, 1, 0, 0, 5632}, {4097, 1, 0, 0, 6144}, {127 * 512, 2, 0, 0, 67072}, {9000000, 139, 1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        // The path is reused, so each file replaces the one before; from 4,095 to 4,096 bytes it
        // must shrink from 6,144 to 5,632.
        const fs::path p = dir / "book.xls";
        const auto data = pattern(c.size, 7);
        {
            std::error_code ec;
            auto file = CompoundFile::create(p, ec);
            ASSERT_TRUE(file) << ec.message();
            ASSERT_TRUE(file->createStream(u"Workbook", ec));
            Stream s = file->openStream(u"Workbook", ec);
            ASSERT_TRUE(s.valid());
            ASSERT_TRUE(s.write(data, ec)) << ec.message();
            EXPECT_EQ(s.size(), c.size);
        }
        const auto bytes = readFile(p);
        Parsed parsed;
        ASSERT_TRUE(parse(bytes, parsed));
        ASSERT_EQ(parsed.streams.size(), 1u);
        EXPECT_EQ(parsed.streams[u"Workbook"], data);
        EXPECT_EQ(parsed.fatSectors, c.fatSectors);
        EXPECT_EQ(parsed.difatSectors, c.difatSectors);
        EXPECT_EQ(parsed.miniFatSectors, c.miniFatSectors);
        if (c.fileSize) {
            EXPECT_EQ(bytes.size(), c.fileSize);
        }
    }
}

// Several streams of both classes, written in pieces and over each other:
// the file always holds what was written last.
TEST_F(CompoundFileTest, SeveralStreamsAndPartialWrites) {
    const fs::path p = dir / "many.cfb";
    std::error_code ec;
    auto file = CompoundFile::create(p, ec);
    ASSERT_TRUE(file);
    const std::u16string names[] = {u"Workbook", u"a", u"Zeta", u"\u0416\u0443\u0440\u043d\u0430\u043b",
                                    u"beta"};
    std::map<std::u16string, std::vector<uint8_t>> expect;
    uint8_t seed = 1;
    for (const auto& name : names) {
        ASSERT_TRUE(file->createStream(name, ec));
        // With seed 1 the stream ends at 1,500 + 700 = 2,200 bytes and stays in the mini stream.
        // With seed 2 it grows from 3,000 to 4,400, so the second write moves it to regular
        // sectors; from seed 3 on it starts out above the cut-off.
        const auto first = pattern(seed * 1500u, seed), second = pattern(seed * 700u, uint8_t(seed + 50));
        Stream s = file->openStream(name, ec);
        ASSERT_TRUE(s.write(first, ec));
        ASSERT_TRUE(s.write(second, ec));
        auto all = first;
        all.insert(all.end(), second.begin(), second.end());
        expect[name] = all;
        ++seed;
    }
    // Overwrite the start of one large stream, and replace another by an empty one.
    Stream w = file->openStream(u"WORKBOOK", ec);
    // Names match without regard to ASCII case, and a newly opened stream starts at 0, so the
    // write lays 100 bytes over the front and leaves the rest.
    ASSERT_TRUE(w.valid());
    const auto head = pattern(100, 99);
    ASSERT_TRUE(w.write(head, ec));
    std::copy(head.begin(), head.end(), expect[u"Workbook"].begin());
    // "zeta" finds the entry made as "Zeta", which is emptied and keeps its first spelling.
    ASSERT_TRUE(file->createStream(u"zeta", ec));
    expect[u"Zeta"].clear();

    Parsed parsed;
    ASSERT_TRUE(parse(readFile(p), parsed));
    EXPECT_EQ(parsed.streams, expect);
}

TEST_F(CompoundFileTest, FailuresAndNames) {
    std::error_code ec;
    EXPECT_FALSE(CompoundFile::create(dir / "missing" / "x.xls", ec));
    EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
    EXPECT_FALSE(CompoundFile::create(dir, ec)) << "a folder is no file";

    auto file = CompoundFile::create(dir / "n.xls", ec);
    ASSERT_TRUE(file);
    for (std::u16string_view bad :
         {u"", u"a/b", u"a\\b", u"a:b", u"a!b", u"0123456789012345678901234567890123"}) {
        EXPECT_FALSE(file->createStream(bad, ec));
        EXPECT_EQ(ec, std::errc::invalid_argument);
    }
    EXPECT_TRUE(file->createStream(u"0123456789012345678901234567890", ec)) << "31 units fit";
    EXPECT_FALSE(file->openStream(u"Workbook", ec).valid());
    EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
    // A default Stream has no file, and its write answers false instead of following a null
    // pointer.
    Stream none;
    const uint8_t byte = 1;
    EXPECT_FALSE(none.write({&byte, 1}, ec));
}

// The file stays locked while it is open; an existing file is replaced.
TEST_F(CompoundFileTest, LockedWhileOpenAndReplaced) {
    const fs::path p = dir / "locked.xls";
    // The temporary stream is closed at the end of the statement, so all 100,000 bytes are in the
    // file before create runs.
    std::ofstream(p) << std::string(100000, 'x');
    std::error_code ec;
    {
        auto first = CompoundFile::create(p, ec);
        ASSERT_TRUE(first);
        EXPECT_EQ(fs::file_size(p), 1536u) << "the old contents are gone";
        // An flock belongs to one open of the file, so a second open is refused even within the
        // same process.
        EXPECT_FALSE(CompoundFile::create(p, ec));
        EXPECT_EQ(ec, std::errc::device_or_resource_busy);
        EXPECT_EQ(fs::file_size(p), 1536u) << "a refused create leaves the file alone";
    }
    EXPECT_TRUE(CompoundFile::create(p, ec)) << "released with the first";
}

TEST_F(CompoundFileTest, SameStreamsGiveTheSameBytes) {
    std::vector<uint8_t> files[2];
    for (auto& f : files) {
        const fs::path p = dir / "same.xls";
        std::error_code ec;
        {
            auto file = CompoundFile::create(p, ec);
            ASSERT_TRUE(file);
            ASSERT_TRUE(file->createStream(u"Workbook", ec));
            ASSERT_TRUE(file->openStream(u"Workbook", ec).write(pattern(30000, 3), ec));
        }
        // Read after the block has closed the writer; the second round replaces the first file at
        // the same path.
        f = readFile(p);
    }
    EXPECT_EQ(files[0], files[1]);
}
