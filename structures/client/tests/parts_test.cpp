// The dated tree reader and the definition files, over trees built here.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <unistd.h>

#include "impl.h"
#include "tabrix/tabrix.h"
#include "varnik/os/text.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// A valid structure of `size` bytes with the given time.
Bytes Make(uint32_t size, uint64_t seconds, uint32_t ns = 0, uint32_t type = 5, uint64_t device = 1) {
    // Whole 8-byte words keep the header aligned for the cast to KytHeader. The count rounds up,
    // so 100 bytes take 13 words (104 bytes), and the return copies out just the first `size` of
    // them.
    std::vector<uint64_t> w((size + 7) / 8);
    auto* h = reinterpret_cast<KytHeader*>(w.data());
    ktOpenStructure(h, type, size);
    h->device_id = device;
    h->module_id = 2;
    h->process_id = 3;
    h->channel_id = 4;
    h->seconds = seconds;
    h->nanoseconds = ns;
    auto* b = reinterpret_cast<uint8_t*>(w.data());
    // Fills the body from byte 40 with values that change with the time and the position. The
    // bound leaves the last eight bytes alone: a structure of 100 bytes is filled at 40 to 91, one
    // of 49 bytes at 40 alone.
    for (uint32_t i = 40; i + 8 < size; ++i)
        b[i] = uint8_t(seconds + i);
    ktCloseStructure(h);
    return Bytes(b, b + size);
}

// Seconds since 1970 for a UTC date and time. timegm ignores the machine's time zone; with mktime
// the times would drift away from the hour folders that the tests name by the same numbers.
int64_t Utc(int y, int m, int d, int h, int mi = 0, int s = 0) {
    struct tm tm {};
    tm.tm_year = y - 1900;
    tm.tm_mon = m - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    return timegm(&tm);
}

// Gives each test an empty signal and compressed tree of its own and removes it afterwards. Tests
// put files in with HourFile and read them back through a client from Client.
class Tree : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep test processes that run side by side out of each
        // other's trees.
        root = fs::path(::testing::TempDir()) /
               ("tabrix-tree-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A tree left behind under the same name has to go first: HourFile appends, so old
        // structures would add to the counts the tests expect.
        fs::remove_all(root);
        fs::create_directories(root / "signal");
        fs::create_directories(root / "compressed");
    }
    void TearDown() override { fs::remove_all(root); }

    // A reader-only client over the two folders. The constructor then skips Attach, so no running
    // service or shared mapping is needed, and it adds the closing slash that the paths here lack.
    CTabrix Client() {
        return CTabrix(varnik::os::utf8ToUtf16((root / "signal").string()),
                       varnik::os::utf8ToUtf16((root / "compressed").string()), true);
    }
    // Writes one stream's structures (a minute apart from `first`) into its hour file.
    fs::path HourFile(int y, int m, int d, int h, const std::string& name, int64_t first, int count,
                      const Bytes& garbage = {}) {
        char dir[32];
        // The zero-padded year/month/day/hour folder, such as 2024/03/05/10.
        std::snprintf(dir, sizeof dir, "%04d/%02d/%02d/%02d", y, m, d, h);
        fs::path p = root / "signal" / dir;
        fs::create_directories(p);
        p /= name;
        // Append mode lets a test add more to the same hour file. The garbage, if there is some,
        // goes before this call's structures.
        std::ofstream f(p, std::ios::binary | std::ios::app);
        f.write(reinterpret_cast<const char*>(garbage.data()), std::streamsize(garbage.size()));
        for (int i = 0; i < count; ++i) {
            // Each structure takes 100 bytes, so without garbage the one of minute i starts at
            // offset 100 * i; the sizes and offsets the tests expect rest on this. The type inside
            // is 5 and the ids are 1, 2, 3 and 4 whatever the file is called.
            Bytes s = Make(100, uint64_t(first + 60 * i));
            f.write(reinterpret_cast<const char*>(s.data()), std::streamsize(s.size()));
        }
        return p;
    }
    fs::path root;
};

// Reads minutes 10 to 20 of one hour through both forms of readStructuresParts: the one that keeps
// its lists in the client, which the calls for ids and for opening then use, and the one that
// fills the caller's vectors.
TEST_F(Tree, OneHourGivesItsPartsWithBothOffsetsSearched) {
    int64_t hour = Utc(2024, 3, 5, 10);
    HourFile(2024, 3, 5, 10, "{5-1-2-3-4}.klbd", hour, 60);
    // The structures in this file carry type 5, so the 7 expected among the types below can only
    // come from the file name.
    HourFile(2024, 3, 5, 10, "{7-1-2-3-4}.klbd", hour, 60);
    // Lies wholly after the interval and must add no part.
    HourFile(2024, 3, 5, 11, "{5-1-2-3-4}.klbd", hour + 3600, 60);
    // A name without the stream pattern, and in the next line a stream name with another
    // extension: neither may give a part, which the count of two parts below checks.
    HourFile(2024, 3, 5, 10, "notastream.klbd", hour, 5);
    HourFile(2024, 3, 5, 10, "{5-1-2-3-4}.other", hour, 5);
    CTabrix c = Client();
    float progress = -1;
    c.readStructuresParts(CKytTime(uint64_t(hour + 600), 0), CKytTime(uint64_t(hour + 1200), 0), 0,
                          &progress);
    EXPECT_EQ(progress, 100.0f);
    EXPECT_EQ(c.getUniqueTypes(), (std::vector<uint32_t>{5, 7}));
    // Works on the parts kept by the read above, so it has to follow that read.
    c.readUniqueStructuresIdsFromStructureParts(5);
    ASSERT_EQ(c.getUniqueStructureIds().size(), 1u);
    EXPECT_EQ(c.getUniqueStructureIds()[0], STabrelStructureId(1, 2, 3, 4));
    c.openReadStructuresFromFiles(5, STabrelStructureId(1, 2, 3, 4));
    // Minutes 10 to 20 inclusive.
    ASSERT_EQ(c.getStructuresFromFilesSz(), 11u * 100);
    uint64_t first;
    // The eight bytes at offset 24 are the header's seconds. The structure of minute 10 must come
    // first, with nothing from before the interval ahead of it.
    std::memcpy(&first, c.getStructuresFromFiles() + 24, 8);
    EXPECT_EQ(first, uint64_t(hour + 600));
    std::vector<STabrelReadPart> parts;
    std::vector<uint32_t> types;
    c.readStructuresParts(&parts, &types, CKytTime(uint64_t(hour + 600), 0),
                          CKytTime(uint64_t(hour + 1200), 0), 0, nullptr);
    ASSERT_EQ(parts.size(), 2u);
    // Minute 10 starts at byte 1000, so the part may start there or a little before, but not at 0,
    // which would mean that the start was not searched. Minute 20 fills bytes 2000 to 2099, so the
    // end is at least 2100 and still short of the file's 6000.
    EXPECT_LE(parts[0].start_offset, 1000u);
    EXPECT_GT(parts[0].start_offset, 0u);
    EXPECT_GE(parts[0].end_offset, 2100u);
    EXPECT_LT(parts[0].end_offset, 6000u);
    EXPECT_TRUE(c.getUniqueTypes().empty()); // the client's own lists were emptied
    c.closeReadStructuresFromFiles();
    EXPECT_EQ(c.getStructuresFromFilesSz(), 0u);
    c.openReadStructuresFromFiles(5, STabrelStructureId(9, 9, 9, 9));
    EXPECT_EQ(c.getStructuresFromFilesSz(), 0u);
}

// An interval from 23:30 to 00:30 over the turn of the year has to take one file from each of the
// two year folders, in order of time.
TEST_F(Tree, AcrossMidnightAndOddFolderNames) {
    HourFile(2024, 12, 31, 23, "{5-1-2-3-4}.klbd", Utc(2024, 12, 31, 23), 60);
    HourFile(2025, 1, 1, 0, "{5-1-2-3-4}.klbd", Utc(2025, 1, 1, 0), 60);
    // The hour before the interval's first hour; it must not be picked up.
    HourFile(2024, 12, 31, 22, "{5-1-2-3-4}.klbd", Utc(2024, 12, 31, 22), 60);
    // Copies of good files under folders with too few digits, "24" for the year here and "1" for
    // the month below. If they were read, there would be four parts and the structures would be
    // counted twice.
    fs::create_directories(root / "signal" / "24" / "12" / "31" / "23");
    fs::copy(root / "signal/2024/12/31/23/{5-1-2-3-4}.klbd", root / "signal/24/12/31/23/{5-1-2-3-4}.klbd");
    fs::create_directories(root / "signal" / "2025" / "1" / "01" / "00");
    fs::copy(root / "signal/2025/01/01/00/{5-1-2-3-4}.klbd", root / "signal/2025/1/01/00/{5-1-2-3-4}.klbd");
    CTabrix c = Client();
    std::vector<STabrelReadPart> parts;
    std::vector<uint32_t> types;
    c.readStructuresParts(&parts, &types, CKytTime(uint64_t(Utc(2024, 12, 31, 23, 30)), 0),
                          CKytTime(uint64_t(Utc(2025, 1, 1, 0, 30)), 0), 0, nullptr);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_NE(varnik::os::utf16ToUtf8(parts[0].path).find("2024/12/31/23/"), std::string::npos);
    EXPECT_NE(varnik::os::utf16ToUtf8(parts[1].path).find("2025/01/01/00/"), std::string::npos);
    // Read again into the client's own lists, because the form that fills the caller's vectors
    // leaves those empty and the open below works from them.
    c.readStructuresParts(CKytTime(uint64_t(Utc(2024, 12, 31, 23, 30)), 0),
                          CKytTime(uint64_t(Utc(2025, 1, 1, 0, 30)), 0), 0, nullptr);
    c.openReadStructuresFromFiles(5, STabrelStructureId(1, 2, 3, 4));
    EXPECT_EQ(c.getStructuresFromFilesSz(), 61u * 100); // 23:30..23:59 and 00:00..00:30
}

// The search has to find the first real structure behind bytes that are none, and the read has to
// leave those bytes out.
TEST_F(Tree, GarbageBeforeTheFirstStructure) {
    int64_t hour = Utc(2024, 3, 5, 10);
    // 777 is no multiple of 100 or of 8, so the structures behind the garbage start at odd
    // offsets. The fixed seed below gives the same bytes on every run.
    Bytes garbage(777);
    std::mt19937 rng(5);
    for (auto& b : garbage)
        b = uint8_t(rng());
    HourFile(2024, 3, 5, 10, "{5-1-2-3-4}.klbd", hour, 10, garbage);
    CTabrix c = Client();
    c.readStructuresParts(CKytTime(uint64_t(hour), 0), CKytTime(uint64_t(hour + 3599), 0), 0, nullptr);
    c.openReadStructuresFromFiles(5, STabrelStructureId(1, 2, 3, 4));
    // Ten structures of 100 bytes: none is lost and no garbage byte is delivered.
    EXPECT_EQ(c.getStructuresFromFilesSz(), 1000u);
}

// Structures that share the start or the end time of an interval all belong
// to it, however many lie before or after the one the search meets first.
TEST_F(Tree, StructuresOfTheSameTimeAtBothEnds) {
    int64_t hour = Utc(2024, 3, 5, 10);
    // The file ends up with five structures at minutes 0 to 4, then 700 at second 300, 700 at
    // second 301, and five at seconds 400 to 404: 1410 in all.
    fs::path p = HourFile(2024, 3, 5, 10, "{5-1-2-3-4}.klbd", hour, 5);
    {
        // The inner block closes the stream, so everything is in the file before the client reads
        // it.
        std::ofstream f(p, std::ios::binary | std::ios::app);
        for (int64_t sec : {hour + 300, hour + 301})
            for (int i = 0; i < 700; ++i) { // 70,000 bytes each: longer than a search window
                Bytes s = Make(100, uint64_t(sec), 0);
                f.write(reinterpret_cast<const char*>(s.data()), std::streamsize(s.size()));
            }
        for (int i = 0; i < 5; ++i) {
            Bytes s = Make(100, uint64_t(hour + 400 + i));
            f.write(reinterpret_cast<const char*>(s.data()), std::streamsize(s.size()));
        }
    }
    // Both ends are inclusive. From second 240 to 300 come minute 4 and the first run, 701
    // structures; from 301 to 400 the second run and one of the last five, again 701. Seconds 302
    // to 399 fall in the gap and give none.
    struct Case {
        int64_t start, end;
        uint32_t structures;
    } cases[] = {
        {hour + 300, hour + 300, 700}, {hour + 301, hour + 301, 700}, {hour + 300, hour + 301, 1400},
        {hour + 240, hour + 300, 701}, {hour + 301, hour + 400, 701}, {hour, hour + 3599, 1410},
        {hour + 302, hour + 399, 0},
    };
    // One client serves all the cases, so each read must replace the parts and the opened
    // structures of the case before; otherwise the sizes would add up.
    CTabrix c = Client();
    for (const Case& k : cases) {
        c.readStructuresParts(CKytTime(uint64_t(k.start), 0), CKytTime(uint64_t(k.end), 0), 0, nullptr);
        c.openReadStructuresFromFiles(5, STabrelStructureId(1, 2, 3, 4));
        EXPECT_EQ(c.getStructuresFromFilesSz(), k.structures * 100u) << k.start - hour << " " << k.end - hour;
    }
}

TEST_F(Tree, ModesAndEmptyIntervals) {
    int64_t hour = Utc(2024, 3, 5, 10);
    HourFile(2024, 3, 5, 10, "{5-1-2-3-4}.klbd", hour, 10);
    // The compressed files lie in a month folder, with no day or hour below it.
    fs::create_directories(root / "compressed/2024/03");
    for (const char* name : {"{5-1-2-3-4}_01h.klbd", "{5-1-2-3-4}_10m.klbd", "{6-1-2-3-4}_01h.klbd"}) {
        std::ofstream f(root / "compressed/2024/03" / name, std::ios::binary);
        Bytes s = Make(100, uint64_t(hour));
        f.write(reinterpret_cast<const char*>(s.data()), 100);
    }
    CTabrix c = Client();
    float progress = -1;
    // With mode 8 the call does nothing: the progress keeps its -1 and no type is listed.
    c.readStructuresParts(CKytTime(uint64_t(hour), 0), CKytTime(uint64_t(hour + 10), 0), 8, &progress);
    EXPECT_EQ(progress, -1.0f);
    EXPECT_TRUE(c.getUniqueTypes().empty());
    // Type 6 exists only in the compressed tree, so finding it shows that mode 5 reads there. Type
    // 5 is listed once although two files carry it.
    c.readStructuresParts(CKytTime(uint64_t(hour - 86400 * 3), 0), CKytTime(uint64_t(hour + 86400), 0), 5,
                          &progress);
    EXPECT_EQ(c.getUniqueTypes(), (std::vector<uint32_t>{5, 6}));
    // An interval whose start equals its end is not empty: it holds the structure of exactly that
    // second, here minute 1.
    c.readStructuresParts(CKytTime(uint64_t(hour + 60), 0), CKytTime(uint64_t(hour + 60), 0), 0, &progress);
    EXPECT_EQ(progress, 100.0f);
    c.openReadStructuresFromFiles(5, STabrelStructureId(1, 2, 3, 4));
    EXPECT_EQ(c.getStructuresFromFilesSz(), 100u);
}

// Breaks off a read over 480 hour files from a second thread once its progress reaches 5.
TEST_F(Tree, BreakFromAnotherThread) {
    int64_t start = Utc(2024, 1, 1, 0);
    for (int day = 1; day <= 20; ++day)
        for (int h = 0; h < 24; ++h)
            HourFile(2024, 1, day, h, "{5-1-2-3-4}.klbd", Utc(2024, 1, day, h), 1);
    CTabrix c = Client();
    bool broke = false;
    // The break races with the read and may come after its end. Such an attempt returns all 480
    // parts and proves nothing, so it is repeated, up to 20 times.
    for (int attempt = 0; attempt < 20 && !broke; ++attempt) {
        float progress = 0;
        std::atomic<bool> done{false};
        std::thread breaker([&] {
            // The reading thread changes the progress meanwhile, hence the atomic load. `done`
            // ends the wait when the read has returned.
            while (!done && std::atomic_ref<float>(progress).load() < 5.0f)
                std::this_thread::yield();
            c.breakReadStructuresParts();
        });
        std::vector<STabrelReadPart> parts;
        std::vector<uint32_t> types;
        c.readStructuresParts(&parts, &types, CKytTime(uint64_t(start), 0),
                              CKytTime(uint64_t(start + 480 * 3600), 0), 0, &progress);
        done = true;
        // The thread holds references to `progress` and `done`, so it has to end before they go
        // out of scope.
        breaker.join();
        // The progress ends at 100 whether the read was broken off or ran to its end.
        EXPECT_EQ(progress, 100.0f);
        broke = parts.size() < 480;
    }
    EXPECT_TRUE(broke);
}

// The binary search against a plain scan: reading [first(start), second(end))
// and keeping the structures of [start, end] finds what a linear scan finds.
// Files of distinct times, and files where runs of structures share a time
// (some runs longer than a search window), searched as the part search does:
// the start with First, the end with Last.
struct SearchedFile {
    const char* name;
    uint32_t seed;
    uint32_t sameTimeOneIn; // a run of equal times starts at one structure in this many (0: none)
    // A run has 2 + rng() % longestRun structures: a value of 6 gives runs of 2 to 7. It is not
    // used when sameTimeOneIn is 0.
    uint32_t longestRun;
    bool exactToo; // distinct times: the plain search brackets them as well
};

class FindTimeOffsetScan : public ::testing::TestWithParam<SearchedFile> {};

// Builds a file while noting where each structure starts, then searches many intervals and
// compares the found offsets with what the notes say.
TEST_P(FindTimeOffsetScan, BracketsWhatALinearScanFinds) {
    const SearchedFile& shape = GetParam();
    std::mt19937 rng(shape.seed);
    std::string path =
        ::testing::TempDir() + "/find-" + std::to_string(getpid()) + "-" + shape.name + ".klbd";
    struct At {
        uint64_t off, sec, size;
    };
    // Kept in file order, so the times never go down and the front and back of a scan's result are
    // its lowest and highest offsets.
    std::vector<At> starts;
    Bytes file;
    uint64_t t = 1000;
    for (int i = 0; i < 3000; ++i) {
        // About one time in five has up to 299 random bytes before it, so structures do not simply
        // follow one another.
        if (rng() % 5 == 0) {
            Bytes g(rng() % 300);
            for (auto& b : g)
                b = uint8_t(rng());
            file.insert(file.end(), g.begin(), g.end());
        }
        // Steps of 1 to 3 seconds leave some times that no structure has, and the first structure
        // lies at 1001 or later, after the targets 0 and 999.
        t += 1 + rng() % 3;
        uint32_t run = 1;
        if (shape.sameTimeOneIn && rng() % shape.sameTimeOneIn == 0) run = 2 + rng() % shape.longestRun;
        for (uint32_t k = 0; k < run; ++k) {
            // Sizes from 49 to 2048 bytes, so starts fall on odd offsets too.
            Bytes s = Make(uint32_t(49 + rng() % 2000), t);
            starts.push_back({file.size(), t, s.size()});
            file.insert(file.end(), s.begin(), s.end());
        }
    }
    {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    }
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_TRUE(f);
    auto scan = [&](uint64_t a, uint64_t b) {
        std::vector<At> out;
        for (auto& x : starts)
            if (x.sec >= a && x.sec <= b) out.push_back(x);
        return out;
    };
    // The edges: before all structures, at the first ones, in the middle, at the last one, and
    // past the end. With the 40 random times below there are 49 targets, or about 1,200 intervals
    // with a start not after the end.
    std::vector<uint64_t> targets = {0,
                                     999,
                                     starts[0].sec,
                                     starts[1].sec,
                                     starts[1500].sec,
                                     starts[1500].sec + 1,
                                     starts.back().sec,
                                     starts.back().sec + 1,
                                     t + 1000};
    for (int i = 0; i < 40; ++i)
        targets.push_back(1000 + rng() % (t - 1000));
    std::vector<std::pair<tabrix::TimeBias, tabrix::TimeBias>> searches = {
        {tabrix::TimeBias::First, tabrix::TimeBias::Last}};
    // Exact need not cover a whole run of equal times, so it is tried only on the file where each
    // time occurs once.
    if (shape.exactToo) searches.push_back({tabrix::TimeBias::Exact, tabrix::TimeBias::Exact});
    for (auto [startBias, endBias] : searches) {
        for (uint64_t a : targets) {
            for (uint64_t b : targets) {
                if (b < a) continue;
                auto lo = tabrix::FindTimeOffset(f, 0, file.size(), a, 0, startBias);
                auto hi = tabrix::FindTimeOffset(f, 0, file.size(), b, 0, endBias);
                ASSERT_TRUE(lo.found && hi.found);
                // The end's search through the steps the start's search kept finds the same.
                tabrix::TimeSearchSteps steps;
                // The steps start empty for each pair and are filled by the start's search, so
                // this call has to come before the end's search that uses them.
                auto lo2 = tabrix::FindTimeOffset(f, 0, file.size(), a, 0, startBias, &steps);
                auto hi2 = tabrix::FindTimeOffset(f, 0, file.size(), b, 0, endBias, &steps);
                EXPECT_TRUE(lo2.first == lo.first && lo2.second == lo.second && hi2.first == hi.first &&
                            hi2.second == hi.second)
                    << a << " " << b;
                auto expect = scan(a, b);
                // Without a structure in the interval there is no offset to compare with; the
                // checks with and without kept steps have been made by then.
                if (expect.empty()) continue;
                // Every structure of the interval lies inside [first, second).
                EXPECT_LE(lo.first, expect.front().off) << a << " " << b;
                // `second` is exclusive, so it must reach the end of the interval's last
                // structure, not just its start.
                EXPECT_GE(hi.second, expect.back().off + expect.back().size) << a << " " << b;
                EXPECT_LE(hi.second, file.size());
                // And nothing before `first` belongs to the interval.
                for (auto& x : starts) {
                    if (x.off < lo.first) {
                        EXPECT_LT(x.sec, a);
                    }
                }
            }
        }
    }
    std::fclose(f);
    std::remove(path.c_str());
}

// A short run has 2 to 7 structures. A long one has up to 121 of about 1 KiB on average, roughly
// 120 KiB, which is well past one search window.
INSTANTIATE_TEST_SUITE_P(Files, FindTimeOffsetScan,
                         ::testing::Values(SearchedFile{"distinct", 11, 0, 0, true},
                                           SearchedFile{"short_runs", 12, 3, 6, false},
                                           SearchedFile{"long_runs", 13, 40, 120, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The search passes over runs of positions that cannot start a structure
// several at a time: a structure of any size and type must still be found
// wherever it starts, after any run of bytes before it.
TEST(FindTimeOffset, FindsStructuresOfEverySizeAndTypeAtEveryOffset) {
    const std::string path = ::testing::TempDir() + "/find-edges-" + std::to_string(getpid()) + ".klbd";
    // The sizes and types put their nonzero bytes in different places: 255 fills the lowest byte,
    // 256 leaves it 0, and each type has a single nonzero byte, in the first, second or fourth
    // place.
    for (uint32_t size : {49u, 255u, 256u, 4095u, kKytStructureMaxSize}) {
        for (uint32_t type : {1u, 0x100u, 0x1000000u}) {
            // Leads of 0, 3, 6 and so on to 39 reach every remainder modulo 8, so the structures
            // start at every alignment.
            for (size_t lead = 0; lead < 40; lead += 3) {
                // The lead is one byte value repeated, such as three bytes of 111 for a lead of 3.
                Bytes file(lead, uint8_t(lead * 37)), first = Make(size, 5, 0, type),
                                                      second = Make(size, 6, 0, type);
                file.insert(file.end(), first.begin(), first.end());
                file.insert(file.end(), second.begin(), second.end());
                std::ofstream(path, std::ios::binary)
                    .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
                std::FILE* f = std::fopen(path.c_str(), "rb");
                ASSERT_TRUE(f);
                // Time 6 is the second structure's, so the result must be exactly its bytes: with
                // size 49 and lead 3, from 52 to 101.
                auto r = tabrix::FindTimeOffset(f, 0, file.size(), 6, 0, tabrix::TimeBias::Exact);
                std::fclose(f);
                EXPECT_TRUE(r.found && r.first == lead + size && r.second == lead + 2 * size)
                    << "size " << size << " type " << type << " lead " << lead << ": " << r.first << ".."
                    << r.second;
            }
        }
    }
    std::remove(path.c_str());
}

// Bytes this process has read through read calls so far.
uint64_t BytesRead() {
    // Linux counts under rchar what read calls return, also when it comes from the page cache, so
    // a file that was just written is counted in full.
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return 0;
}

// A search reads the few blocks its steps look at, not whole windows: far
// less than a window per step even in a large file.
TEST(FindTimeOffset, ReadsLittleOfALargeFile) {
    std::string path = ::testing::TempDir() + "/find-large-" + std::to_string(getpid()) + ".klbd";
    // 16384 is 2 to the 14th, which gives the fourteen halving steps counted below.
    const uint64_t count = 16384; // 16 MiB of 1 KiB structures
    {
        std::ofstream out(path, std::ios::binary);
        for (uint64_t i = 0; i < count; ++i) {
            // Structure i has the time 1000 + i and starts at i * 1024, so the right offset
            // follows directly from a target time.
            Bytes s = Make(1024, 1000 + i);
            out.write(reinterpret_cast<const char*>(s.data()), std::streamsize(s.size()));
        }
    }
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_TRUE(f);
    // The first structure, one a third of the way in, the last one, and a time after all of them.
    for (uint64_t target : {uint64_t(1000), 1000 + count / 3, 1000 + count - 1, 1000 + count + 5}) {
        const uint64_t before = BytesRead();
        auto r = tabrix::FindTimeOffset(f, 0, count * 1024, target, 0, tabrix::TimeBias::First);
        const uint64_t read = BytesRead() - before;
        ASSERT_TRUE(r.found);
        // The start may not lie past the target's structure. A target after the end is held to the
        // last structure, at 16383 * 1024.
        EXPECT_LE(r.first, std::min(target - 1000, count - 1) * 1024) << target;
        // Fourteen halving steps and the last window, where one window (32 KiB) per step was read before.
        EXPECT_LT(read, 128u * 1024) << target;
    }
    std::fclose(f);
    std::remove(path.c_str());
}

TEST(FindTimeOffset, EmptyAndReversedRanges) {
    std::string path = ::testing::TempDir() + "/find-empty-" + std::to_string(getpid());
    { std::ofstream(path, std::ios::binary) << "no structures here"; }
    std::FILE* f = std::fopen(path.c_str(), "rb");
    // The 18 bytes hold no structure: the search still succeeds and gives back the whole range, so
    // the caller reads all of it rather than missing something.
    auto r = tabrix::FindTimeOffset(f, 0, 18, 5, 0);
    EXPECT_TRUE(r.found);
    EXPECT_EQ(r.first, 0u);
    EXPECT_EQ(r.second, 18u);
    // A range whose end lies before its start is the case that reports not found.
    EXPECT_FALSE(tabrix::FindTimeOffset(f, 10, 5, 5, 0).found);
    std::fclose(f);
    std::remove(path.c_str());
}

class Definitions : public Tree {};

TEST_F(Definitions, GeneralAndStreamFiles) {
    CTabrix c = Client();
    // The definition of type 5 carries the type with its top bit set, 0x80000005, while the open
    // calls below ask for plain 5.
    Bytes d = Make(64, 0, 0, 0x80000005u);
    const auto* h = reinterpret_cast<const KytHeader*>(d.data());
    // The install folder is where the programs are (bin/..).
    EXPECT_EQ(c.saveStructureDefinition(d.data(), 64, 5, STabrelStructureId()), 0);
    c.openReadStructureDefinition(5);
    ASSERT_EQ(c.getReadStructureDefinitionSz(), 64u);
    EXPECT_EQ(std::memcmp(c.getReadStructureDefinition(), d.data(), 64), 0);
    // Closing drops the loaded definition, so the size goes back to 0.
    c.closeReadStructureDefinition();
    EXPECT_EQ(c.getReadStructureDefinitionSz(), 0u);

    // Eight 8-byte words hold the 64 bytes at the alignment the header needs.
    std::vector<uint64_t> aligned(8);
    std::memcpy(aligned.data(), d.data(), 64);
    EXPECT_EQ(c.saveStructureDefinition(reinterpret_cast<const KytHeader*>(aligned.data()),
                                        STabrelStructureId(1, 0, 0, 0)),
              0);
    // The name is made of the type with its top bit set and the ids in hex. The ids are those
    // passed to the call, 1-0-0-0, not the 1-2-3-4 inside the structure.
    fs::path stream =
        root / "signal/structures_definitions/80000005-0000000000000001-00000000-0000-0000.kbinary1";
    EXPECT_TRUE(fs::exists(stream));
    c.openReadStructureDefinition(5, STabrelStructureId(1, 0, 0, 0));
    EXPECT_EQ(c.getReadStructureDefinitionSz(), 64u);
    (void)h;

    // A first word that is not the length, and a file of 3 bytes, load nothing.
    { std::ofstream(stream, std::ios::binary).write(reinterpret_cast<const char*>(d.data()), 60); }
    // The file was cut to 60 bytes while its first word still says 64.
    c.openReadStructureDefinition(5, STabrelStructureId(1, 0, 0, 0));
    EXPECT_EQ(c.getReadStructureDefinitionSz(), 0u);
    { std::ofstream(stream, std::ios::binary) << "abc"; }
    // Three bytes are too few even for the first word.
    c.openReadStructureDefinition(5, STabrelStructureId(1, 0, 0, 0));
    EXPECT_EQ(c.getReadStructureDefinitionSz(), 0u);
    EXPECT_EQ(c.getReadStructureDefinition(), nullptr);

    // A descriptor whose own size is out of bounds writes nothing.
    reinterpret_cast<KytHeader*>(aligned.data())->size = 40;
    EXPECT_EQ(c.saveStructureDefinition(reinterpret_cast<const KytHeader*>(aligned.data()),
                                        STabrelStructureId(2, 0, 0, 0)),
              -1);
    // No earlier step used device 2, so a file of this name could only come from the refused call.
    EXPECT_FALSE(fs::exists(
        root / "signal/structures_definitions/80000005-0000000000000002-00000000-0000-0000.kbinary1"));
}

} // namespace
