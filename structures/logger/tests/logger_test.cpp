/*
 * Drives a CLogger against real SQLite files and checks what other programs would find there,
 * alongside the naming functions. Tests build closed structures, hand them to Write or Register,
 * then poll with WaitFor, because the rows reach the file later from the logger's own threads.
 * Count and Query1 look at the file through separate connections, while TestLogger opens the
 * protected state. Where a second process is needed the test forks, and the child leaves through
 * _exit or is killed, so it does not run the parent's teardown.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "internal.h"
#include "tabrel/logger.h"
#include "varnik/os/log.h"
#include "varnik/os/sync.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using Bytes = std::vector<uint8_t>;

// An aligned, closed structure.
struct Structure {
    // The size is in bytes and is rounded up to whole 64-bit words, so 64 bytes take 8 words and
    // 65 would take 9. The vector zeroes the words, and its element type keeps the header aligned
    // for the cast in h().
    Structure(uint32_t size, uint32_t type, uint64_t device = 1, uint32_t module = 2, uint16_t process = 3,
              uint16_t channel = 4, uint64_t seconds = 1000)
        : words((size + 7) / 8) {
        ktOpenStructure(h(), type, size);
        h()->device_id = device;
        h()->module_id = module;
        h()->process_id = process;
        h()->channel_id = channel;
        h()->seconds = seconds;
        // With the top bit set, the signed column shows this value as -16, and a read must give
        // 0xFFFFFFF0 back.
        h()->ticks = 0xFFFFFFF0u;
        // Closing comes after the header fields are set. Bytes changed later no longer match the
        // CRC, which some tests use to make a broken structure.
        ktCloseStructure(h());
    }
    KytHeader* h() { return reinterpret_cast<KytHeader*>(words.data()); }
    const KytHeader& ref() { return *h(); }
    std::vector<uint64_t> words;
};

// A descriptor of one signed 32-bit field named "value", closed.
Structure Descriptor(uint32_t type, const std::string& name) {
    // For "First" the name part is 5 + 4 rounded up to 16, so the structure takes 80 bytes. The
    // added top bit turns type 7 into 0x80000007.
    Structure d(48 + 8 + 8 + ((name.size() + 4 + 7) / 8) * 8, type | 0x80000000u);
    auto* b = reinterpret_cast<uint8_t*>(d.h());
    size_t at = 40;
    // The block at offset 40 counts its own 4-byte head, the 4-byte head of the parameter and the
    // name: 13 for "First", with 9 for the parameter alone.
    uint16_t block = uint16_t(4 + 4 + name.size());
    std::memcpy(b + at, &block, 2);
    b[at + 2] = 255;
    b[at + 3] = 0;
    uint16_t psize = uint16_t(4 + name.size()), id = 1;
    std::memcpy(b + at + 4, &psize, 2);
    std::memcpy(b + at + 6, &id, 2);
    std::memcpy(b + at + 8, name.data(), name.size());
    // The constructor closed the structure before these bytes were filled in, so it has to be
    // closed again.
    ktCloseStructure(d.h());
    return d;
}

// Reaches the protected members for the tests.
class TestLogger : public CLogger {
public:
    using CCustomLogger::DeleteOldestFile;
    using CLogger::CLogger;
    void SetTimeout(uint32_t ms) { m_mutexTimeout = ms; }
    void Reopen() { ReConnect(); } // the busy time-out follows the mutex time-out
    std::string Filter(const std::string& text, const std::string& column) {
        std::string condition;
        Filter2Sql(text, condition, column);
        return condition;
    }
    void SetNames(const std::string& base, const std::string& file) {
        m_baseName = base;
        m_fileName = file;
    }
    std::string Prefix() const { return m_prefix; }
    size_t CacheSize() {
        std::lock_guard<std::mutex> l(m_lock);
        return m_descriptorCache.size();
    }
    uint32_t CachedType(size_t i) {
        std::lock_guard<std::mutex> l(m_lock);
        uint32_t t;
        std::memcpy(&t, m_descriptorCache.at(i).data() + 4, 4);
        return t;
    }
    std::string Third() const { return m_third; }
};

// Counts rows through a connection of its own. The where text is appended as it stands, so it must
// start with a space. A failure gives -1, which lets callers poll before the file or table exists.
int64_t Count(const std::string& file, const std::string& where = "") {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return -1;
    }
    sqlite3_busy_timeout(db, 5000);
    std::string sql = "SELECT count(*) FROM logger" + where;
    sqlite3_stmt* s = nullptr;
    int64_t n = -1;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
        n = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    sqlite3_close(db);
    return n;
}

// Gives the first column of the first row as text. No row, a NULL and a failed statement all come
// back as an empty string.
std::string Query1(const std::string& file, const std::string& sql) {
    sqlite3* db = nullptr;
    // Read-write, as any reader of a logger file opens it: a writer killed inside a
    // batch leaves a hot journal, which only such a connection rolls back.
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* s = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW &&
        sqlite3_column_text(s, 0))
        out = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    sqlite3_finalize(s);
    sqlite3_close(db);
    return out;
}

// Tests the condition before looking at the clock, so one that already holds succeeds even with a
// zero limit. It runs on the calling thread, about every 5 ms, and false means that the limit
// passed.
template <typename F> bool WaitFor(F done, std::chrono::milliseconds limit = 5000ms) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

class Logger : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::path(::testing::TempDir()) /
              ("tabrel-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        file = (dir / "run.sqlite").string();
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
    std::string file;
};

TEST(LoggerNames, FileAndMutexNames) {
    struct Case {
        const char* text;
        const char* file;
        const char* mutex;
    } cases[] = {
        {"", "logger.sqlite", "Mutex_logger.sqlite"},
        {"/tmp/t/a", "/tmp/t/a.sqlite", "Mutex_/tmp/t/a.sqlite"},
        {"a.sqlite.bak", "a.sqlite.bak", "Mutex_a.sqlite.bak"},
        {"C:\\logs\\a", "C:\\logs\\a.sqlite", "Mutex_C:_logs_a.sqlite"},
        {"/d/x.sqlite.d/run", "/d/x.sqlite.d/run.sqlite", "Mutex_/d/x.sqlite.d/run.sqlite"},
    };
    // The texts go through both functions in turn, as the mutex name is built from the finished
    // file name. In the /d/x.sqlite.d/run case the directory does not count as an extension, so
    // one is added.
    for (const auto& c : cases) {
        EXPECT_EQ(tabrel::LoggerFileName(c.text), c.file);
        EXPECT_EQ(tabrel::LoggerMutexName(tabrel::LoggerFileName(c.text)), c.mutex);
    }
    EXPECT_EQ(tabrel::RotationName("/d/x.sqlite.d/run.sqlite", 1), "/d/x.sqlite.d/run_0001.sqlite");
    EXPECT_EQ(tabrel::RotationName("D:\\data\\run.sqlite", 2), "D:\\data\\run_0002.sqlite");
    EXPECT_EQ(tabrel::RotationName("/x/log", 1), "/x/log_0001.sqlite");
    EXPECT_EQ(tabrel::RotationName("/x/log.sqlite", 12345), "/x/log_12345.sqlite");
    EXPECT_EQ(tabrel::DirectoryPart("C:\\x\\log"), "C:\\x\\");
    EXPECT_EQ(tabrel::DirectoryPart("log.sqlite"), "");
    EXPECT_TRUE(tabrel::IsSeriesFile("run", "run_0003.sqlite"));
    EXPECT_TRUE(tabrel::IsSeriesFile("run", "run.sqlite"));
    EXPECT_FALSE(tabrel::IsSeriesFile("run", "running.sqlite"));
    EXPECT_FALSE(tabrel::IsSeriesFile("run", "run_backup.sqlite"));
    EXPECT_FALSE(tabrel::IsSeriesFile("run", "run_12.sqlite"));
}

TEST_F(Logger, EmptyTextsAndStatuses) {
    fs::current_path(dir);
    TestLogger logger;
    EXPECT_EQ(logger.Prefix(), "Logger_");
    std::string name;
    EXPECT_EQ(logger.GetFileName(name), 0);
    EXPECT_EQ(name, "logger.sqlite");
    for (int id = 0; id < 4; ++id)
        EXPECT_EQ(logger.GetReadResult(LoggerThreadID(id)), StatusNotStarted);
    EXPECT_EQ(logger.GetReadResult(LoggerThreadID(4)), StatusUnknownThread);
    EXPECT_EQ(logger.GetReadResult(LoggerThreadID(-1)), StatusUnknownThread);
}

TEST_F(Logger, WithoutADatabase) {
    // SQLite creates a missing file but not a missing directory, so this logger starts without a
    // database and its calls answer -3.
    TestLogger logger("P", (dir / "missing" / "x").string(), "third");
    EXPECT_EQ(logger.Third(), "third");
    Structure s(64, 5);
    EXPECT_EQ(logger.Write(s.ref()), -3);
    EXPECT_EQ(logger.Register({}), -3);
    std::list<kyt::sql::KytRecord> records;
    EXPECT_EQ(logger.Read(&records, "", "", "", "", "", "", ""), -3);
    std::list<Bytes> descs;
    EXPECT_EQ(logger.ReadRegister(descs), -3);
    // The old text must not survive a failed call, where a caller could take it for the current
    // file.
    std::string name = "keep";
    EXPECT_EQ(logger.GetFileName(name), -3);
    EXPECT_TRUE(name.empty());
    std::string other = (dir / "y.sqlite").string();
    // Reading needs a file that exists, and y.sqlite does not yet. The switch for writing creates
    // it and gives the logger a database, as the accepted Write shows.
    EXPECT_EQ(logger.SetFileNameForRead(other), -100);
    EXPECT_EQ(logger.SetFileNameForWrite(other), 0);
    EXPECT_EQ(logger.Write(s.ref()), 0);
    std::string missing = (dir / "nowhere" / "z.sqlite").string();
    EXPECT_EQ(logger.SetFileNameForWrite(missing), -400);
    // A failed switch does not fall back to y.sqlite: the logger is without a database again.
    EXPECT_EQ(logger.Write(s.ref()), -3);
}

TEST_F(Logger, WriteChecksAndBatches) {
    {
        TestLogger logger("T", file, "");
        Structure bad(64, 0);
        EXPECT_EQ(logger.Write(bad.ref()), -310);
        Structure small(64, 5);
        small.h()->size = 48;
        EXPECT_EQ(logger.Write(small.ref()), -311);
        Structure crc(64, 5);
        reinterpret_cast<uint8_t*>(crc.h())[50] ^= 1;
        EXPECT_EQ(logger.Write(crc.ref()), -312);
        for (int i = 0; i < 9; ++i) {
            Structure s(64, 5, 1, 2, 3, 4, 1000 + i);
            EXPECT_EQ(logger.Write(s.ref()), 0);
        }
        // Nine wait for the flush interval, then reach the file.
        EXPECT_TRUE(WaitFor([&] { return Count(file) == 9; }));
        for (int i = 0; i < 5; ++i) {
            Structure s(64, 5, 1, 2, 3, 4, 2000 + i);
            EXPECT_EQ(logger.Write(s.ref()), 0);
        }
    }
    // Destruction writes what was still pending.
    EXPECT_EQ(Count(file), 14);
    EXPECT_EQ(Query1(file, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(Query1(file, "SELECT ticks FROM logger LIMIT 1"), "-16");
    EXPECT_EQ(Query1(file, "SELECT length(row_guid) FROM logger LIMIT 1"), "36");
    // Fourteen different ids for fourteen rows: one is made for each row, not for each batch.
    EXPECT_EQ(Query1(file, "SELECT count(DISTINCT row_guid) FROM logger"), "14");
    EXPECT_FALSE(fs::exists(file + "-wal"));
}

// Another program reading the file inside a transaction refuses the batch's
// commit past the busy time-out: the batch is rolled back and written once the
// reader lets go, and later batches are not blocked by a transaction left open.
TEST_F(Logger, ACommitRefusedByAReaderKeepsTheBatch) {
    {
        TestLogger logger("T", file, "");
        logger.SetTimeout(200);
        logger.Reopen();
        sqlite3* reader = nullptr;
        ASSERT_EQ(sqlite3_open_v2(file.c_str(), &reader, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        // BEGIN alone takes no lock. The SELECT takes the shared lock, and the open transaction
        // keeps it after the statement ends, so a writer can prepare its changes but not commit
        // them.
        ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM logger;", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        for (int i = 0; i < 10; ++i) {
            Structure s(64, 5, 1, 2, 3, 4, 3000 + i);
            ASSERT_EQ(logger.Write(s.ref()), 0);
        }
        // Past a flush interval, so at least one commit is refused.
        std::this_thread::sleep_for(1500ms);
        sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(reader);
        EXPECT_TRUE(WaitFor([&] { return Count(file) == 10; }));
        for (int i = 0; i < 10; ++i) {
            Structure s(64, 5, 1, 2, 3, 4, 4000 + i);
            ASSERT_EQ(logger.Write(s.ref()), 0);
        }
        EXPECT_TRUE(WaitFor([&] { return Count(file) == 20; }));
    }
    EXPECT_EQ(Count(file), 20);
    // Bases 3000 and 4000 give twenty different seconds, so no row was lost in exchange for a
    // duplicate.
    EXPECT_EQ(Query1(file, "SELECT count(DISTINCT seconds) FROM logger"), "20");
}

// The same for descriptors: a refused commit leaves no transaction open, so
// structures still reach the file, and registering again writes the descriptor.
TEST_F(Logger, ARefusedDescriptorCommitLeavesNoTransactionOpen) {
    TestLogger logger("T", file, "");
    logger.SetTimeout(200);
    logger.Reopen();
    Structure d = Descriptor(7, "Held");
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &reader, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM descriptors;", nullptr, nullptr, nullptr),
              SQLITE_OK);
    ASSERT_EQ(logger.Register({d.h()}), 0);
    // The filled cache shows that the registration is under way, so the sleep that follows covers
    // the 200 ms during which SQLite retries the commit.
    ASSERT_TRUE(WaitFor([&] { return logger.CacheSize() == 1; }));
    std::this_thread::sleep_for(400ms); // past the busy time-out
    sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(reader);
    // The descriptor is in the cache but not in the file, and being cached does not stop the
    // second Register below from writing it.
    EXPECT_EQ(Query1(file, "SELECT count(*) FROM descriptors"), "0");
    for (int i = 0; i < 10; ++i) {
        Structure s(64, 5, 1, 2, 3, 4, 5000 + i);
        ASSERT_EQ(logger.Write(s.ref()), 0);
    }
    EXPECT_TRUE(WaitFor([&] { return Count(file) == 10; }));
    ASSERT_EQ(logger.Register({d.h()}), 0);
    EXPECT_TRUE(WaitFor([&] { return Query1(file, "SELECT name FROM descriptors") == "Held"; }));
}

TEST_F(Logger, TimeMarkIsTheUtcSecondOfAcceptance) {
    {
        TestLogger logger("T", file, "");
        Structure s(64, 5);
        // Write alone stands between the two clock readings, so a mark taken later, when the row
        // is flushed, could exceed the second one and fail the test.
        time_t before = time(nullptr);
        ASSERT_EQ(logger.Write(s.ref()), 0);
        time_t after = time(nullptr);
        std::list<kyt::sql::KytRecord> records;
        ASSERT_TRUE(WaitFor([&] { return Count(file) == 1; }));
        ASSERT_EQ(logger.Read(&records, "", "", "", "", "", "", ""), 0);
        ASSERT_TRUE(WaitFor([&] { return logger.GetReadResult(ThreadIdRead) == StatusDone; }));
        ASSERT_EQ(records.size(), 1u);
        struct tm tm = records.front().time_mark;
        time_t mark = timegm(&tm);
        EXPECT_GE(mark, before);
        EXPECT_LE(mark, after);
        EXPECT_EQ(records.front().validation, 0);
        EXPECT_EQ(records.front().ticks, 0xFFFFFFF0u);
        EXPECT_EQ(records.front().structure.size(), 64u);
    }
}

// A process that dies holding the file's mutex: the next logger takes it over,
// says so in the event log, and writes its batch.
TEST_F(Logger, AnAbandonedMutexIsTakenOverAndLogged) {
    std::error_code ec;
    auto kept = varnik::os::NamedMutex::open(tabrel::LoggerMutexName(file), ec); // outlives the child
    ASSERT_TRUE(kept);
    // The fork comes before this test makes a logger: only the forking thread lives on in a child,
    // so a logger's own threads would be missing there.
    pid_t child = fork();
    if (child == 0) {
        auto m = varnik::os::NamedMutex::open(tabrel::LoggerMutexName(file), ec);
        if (!m || m->lock() != varnik::os::WaitResult::Acquired) _exit(1);
        _exit(0); // still holding it
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    {
        TestLogger logger("Abandon", file, "");
        for (int i = 0; i < 10; ++i) {
            Structure s(64, 5, 1, 2, 3, 4, 6000 + i);
            ASSERT_EQ(logger.Write(s.ref()), 0);
        }
        EXPECT_TRUE(WaitFor([&] { return Count(file) == 10; }));
    }
    // The event log may hold lines from other tests; the prefix Abandon and the path with this
    // test's directory pick out the right one.
    std::ifstream log(varnik::os::eventLogFile());
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Abandon: the mutex of " + file + " was abandoned by its holder; taken over"),
              std::string::npos)
        << text;
}

TEST_F(Logger, MutexHeldByAnotherProcessLosesNothing) {
    // On the heap so that the test can choose when the destructor runs: after the child has
    // released the mutex and before the rows are counted.
    TestLogger* logger = new TestLogger("T", file, "");
    logger->SetTimeout(100);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    if (child == 0) {
        std::error_code ec;
        auto m = varnik::os::NamedMutex::open(tabrel::LoggerMutexName(file), ec);
        if (!m || m->lock() != varnik::os::WaitResult::Acquired) _exit(1);
        char c = 1;
        (void)!write(ready[1], &c, 1);
        std::this_thread::sleep_for(1500ms);
        m->unlock();
        _exit(0);
    }
    char c;
    // Blocks until the child holds the mutex, so that the writes below meet it locked. At 20 ms
    // apart they take about half a second of its 1500 ms, well past the 100 ms time-out.
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    for (int i = 0; i < 25; ++i) {
        Structure s(64, 5, 1, 2, 3, 4, 1000 + i);
        ASSERT_EQ(logger->Write(s.ref()), 0);
        std::this_thread::sleep_for(20ms);
    }
    int status = 0;
    waitpid(child, &status, 0);
    delete logger;
    EXPECT_EQ(Count(file), 25);
}

TEST_F(Logger, RegisterStoresAndCachesDescriptors) {
    {
        TestLogger logger("T", file, "");
        Structure a = Descriptor(7, "First");
        Structure b = Descriptor(7, "Second");
        Structure broken = Descriptor(9, "Broken");
        reinterpret_cast<uint8_t*>(broken.h())[45] ^= 1; // CRC no longer matches
        auto* freed = new Structure(Descriptor(11, "Freed"));
        ASSERT_EQ(logger.Register({a.h(), b.h(), broken.h(), freed->h()}), 0);
        delete freed; // copied by Register
        // Four descriptors but three types: a and b share type 7. The broken one is cached as
        // well.
        ASSERT_TRUE(WaitFor([&] { return logger.CacheSize() == 3; }));
        EXPECT_EQ(logger.CachedType(0), 0x80000007u);
        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ(logger.Register({a.h()}), 0);
        std::list<Bytes> descs;
        // A thousand synced transactions queue for the mutex: on a loaded machine
        // that takes longer than the usual wait.
        ASSERT_TRUE(WaitFor([&] { return logger.GetReadResult(ThreadIdRegister) == StatusIdle; }, 100000ms));
        ASSERT_EQ(logger.ReadRegister(descs), 0);
        ASSERT_TRUE(
            WaitFor([&] { return logger.GetReadResult(ThreadIdReadRegister) == StatusDone; }, 100000ms));
        EXPECT_EQ(descs.size(), 3u);
    }
    // The first Register leaves "Second" in the file, as the next test shows; the thousand later
    // ones of a put "First" back. The signed column shows 0x80000007 as -2147483641.
    EXPECT_EQ(Query1(file, "SELECT name FROM descriptors WHERE type = -2147483641"), "First");
    // A descriptor with a wrong CRC is stored all the same, marked with -1.
    EXPECT_EQ(Query1(file, "SELECT validation FROM descriptors WHERE type = -2147483639"), "-1");
    EXPECT_EQ(Query1(file, "SELECT name FROM descriptors WHERE type = -2147483637"), "Freed");
}

TEST_F(Logger, RegisterKeepsTheSecondOfOneTypeInTheFileAndTheFirstInTheCache) {
    TestLogger logger("T", file, "");
    Structure a = Descriptor(7, "First");
    Structure b = Descriptor(7, "Second");
    ASSERT_EQ(logger.Register({a.h(), b.h()}), 0);
    ASSERT_TRUE(WaitFor([&] { return logger.CacheSize() == 1; }));
    ASSERT_TRUE(WaitFor([&] { return Query1(file, "SELECT name FROM descriptors") == "Second"; }));
    std::list<Bytes> descs;
    // The registering thread has to be idle before the file is switched, or a late write could
    // land in the new file and spoil the empty read.
    ASSERT_TRUE(WaitFor([&] { return logger.GetReadResult(ThreadIdRegister) == StatusIdle; }));
    // An empty file of descriptors reads back Done and empty.
    std::string other = (dir / "empty.sqlite").string();
    ASSERT_EQ(logger.SetFileNameForWrite(other), 0);
    ASSERT_EQ(logger.ReadRegister(descs), 0);
    ASSERT_TRUE(WaitFor([&] { return logger.GetReadResult(ThreadIdReadRegister) == StatusDone; }));
    // A switch by hand does not bring the cached descriptor along; in the rotation test the new
    // file does get it.
    EXPECT_TRUE(descs.empty());
}

TEST_F(Logger, RotationAtTheLimitAndTheCacheFollows) {
    TestLogger logger("T", file, "");
    Structure d = Descriptor(7, "Rotated");
    ASSERT_EQ(logger.Register({d.h()}), 0);
    ASSERT_TRUE(WaitFor([&] { return logger.CacheSize() == 1; }));
    // Sends ten rows, each with its own seconds. A failed ASSERT leaves only this lambda; the test
    // goes on to the wait behind the call.
    auto batch = [&](uint64_t base) {
        for (int i = 0; i < 10; ++i) {
            Structure s(64, 5, 1, 2, 3, 4, base + i);
            ASSERT_EQ(logger.Write(s.ref()), 0);
        }
    };
    batch(0);
    ASSERT_TRUE(WaitFor([&] { return Count(file) == 10; }));
    // Growing the file fills it with zeros, which saves writing 100 MiB of rows. At exactly
    // 104857600 bytes the next batch still goes into the same file; one byte more makes it rotate.
    fs::resize_file(file, 104857600);
    batch(100);
    ASSERT_TRUE(WaitFor([&] { return Count(file) == 20; }));
    // run_0001 is already full from an earlier run: skipped.
    std::string first = (dir / "run_0001.sqlite").string();
    { std::ofstream(first, std::ios::binary).put('x'); }
    fs::resize_file(first, 104857601);
    // Both files must be over the limit before the batch is sent, because the batch sets off the
    // rotation and could otherwise settle in run.sqlite or run_0001.sqlite.
    fs::resize_file(file, 104857601);
    batch(200);
    std::string second = (dir / "run_0002.sqlite").string();
    ASSERT_TRUE(WaitFor([&] { return fs::exists(second) && Count(second) == 10; }));
    std::string name;
    EXPECT_EQ(logger.GetFileName(name), 0);
    EXPECT_EQ(name, second);
    // Nothing registers the descriptor again, so the new file can only have it from the cache.
    EXPECT_TRUE(WaitFor([&] { return Query1(second, "SELECT name FROM descriptors") == "Rotated"; }));
}

TEST_F(Logger, DeletionTakesOnlyTheOldestSeriesFile) {
    TestLogger logger("T", file, "");
    auto make = [&](const std::string& name, int age) {
        fs::path p = dir / name;
        // The temporary stream is closed at the end of this statement, so its write cannot disturb
        // the time set next.
        std::ofstream(p).put('x');
        fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(age));
    };
    make("running.sqlite", 100);
    make("run_backup.sqlite", 90);
    make("run_0001.sqlite", 50);
    make("run_0002.sqlite", 40);
    make("run_0003.sqlite", 200); // the open one
    // Makes run_0003 the open file. At 200 hours it is the oldest of the series, so it survives
    // because it is in use.
    logger.SetNames(file, (dir / "run_0003.sqlite").string());
    // The base file belongs to the series too. At 10 hours it is younger than run_0001 at 50,
    // which makes that one the choice.
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(10));
    tabrel::SetFreeSpaceQuery([](const std::string&, double& free) {
        free = 5e8;
        return true;
    });
    // Called directly, so its work is done when it returns and nothing has to be waited for. One
    // call removes one file, though the query still reports 5e8 bytes free.
    TestLogger::DeleteOldestFile(&logger);
    EXPECT_FALSE(fs::exists(dir / "run_0001.sqlite"));
    EXPECT_TRUE(fs::exists(dir / "run_0002.sqlite"));
    EXPECT_TRUE(fs::exists(dir / "run_0003.sqlite"));
    EXPECT_TRUE(fs::exists(dir / "running.sqlite"));
    EXPECT_TRUE(fs::exists(dir / "run_backup.sqlite"));
    tabrel::SetFreeSpaceQuery([](const std::string&, double& free) {
        free = 1e9;
        return true;
    });
    TestLogger::DeleteOldestFile(&logger);
    EXPECT_TRUE(fs::exists(dir / "run_0002.sqlite"));
    // The query is shared by the whole process, so it is cleared for the tests that follow. The
    // real names go back before the logger is destroyed.
    tabrel::SetFreeSpaceQuery({});
    logger.SetNames(file, file);
}

class Reading : public Logger {
protected:
    void SetUp() override {
        Logger::SetUp();
        logger = std::make_unique<TestLogger>("R", file, "");
        // The rows cover the edges of the number ranges: device ~0 is stored as -1 and module
        // 0x80000001 as -2147483647, while device 3000000000 fits its 64-bit column as it is.
        struct Row {
            uint32_t type;
            uint64_t device;
            uint32_t module;
            uint16_t process;
        } rows[] = {{5, 1, 2, 3},  {7, 1, 2, 3},
                    {16, 2, 3, 2}, {5, ~uint64_t{0}, 0x80000001u, 3},
                    {9, 3, 3, 4},  {11, 3000000000u, 3000000000u, 5}};
        for (const auto& r : rows) {
            Structure s(64, r.type, r.device, r.module, r.process);
            ASSERT_EQ(logger->Write(s.ref()), 0);
        }
        ASSERT_TRUE(WaitFor([&] { return Count(file) == 6; }));
    }
    // Takes seven texts in the order of Read's parameters: start, end, types, devices, processes,
    // modules, channels. The list is local and filled by another thread, so the status must say
    // the read is over before the list is used.
    std::vector<uint32_t> Types(const std::vector<std::string>& t) {
        std::list<kyt::sql::KytRecord> records;
        EXPECT_EQ(logger->Read(&records, t[0], t[1], t[2], t[3], t[4], t[5], t[6]), 0);
        EXPECT_TRUE(WaitFor([&] {
            // A failed read ends the wait at once instead of using up the limit; the check after
            // it then reports the failure.
            auto s = logger->GetReadResult(ThreadIdRead);
            return s == StatusDone || s == StatusFailed;
        }));
        EXPECT_EQ(logger->GetReadResult(ThreadIdRead), StatusDone);
        std::vector<uint32_t> out;
        for (auto& r : records)
            out.push_back(r.type);
        std::sort(out.begin(), out.end());
        return out;
    }
    std::unique_ptr<TestLogger> logger;
};

TEST_F(Reading, Filters) {
    // Values in one text are joined by OR and the texts by AND: devices 1;3 with channel 4 give
    // types 5, 7 and 9. A zero among others is dropped, so 5;0 means 5, and a lone 0 filters
    // nothing. An unreadable date matches no row rather than failing the read.
    struct Case {
        std::vector<std::string> texts;
        std::vector<uint32_t> types;
    } cases[] = {
        {{"", "", "", "", "", "", ""}, {5, 5, 7, 9, 11, 16}},
        {{"", "3000-01-01 00:00:00", "", "", "", "", ""}, {5, 5, 7, 9, 11, 16}},
        {{"1970-01-01 00:00:00", "", "", "", "", "", ""}, {5, 5, 7, 9, 11, 16}},
        {{"2999-01-01 00:00:00", "", "", "", "", "", ""}, {}},
        {{"not a date", "", "", "", "", "", ""}, {}},
        {{"", "", "5;7;5", "", "", "", ""}, {5, 5, 7}},
        {{"", "", "0x10", "", "", "", ""}, {16}},
        {{"", "", "5;0", "", "", "", ""}, {5, 5}},
        {{"", "", "0", "", "", "", ""}, {5, 5, 7, 9, 11, 16}},
        {{"", "", "", "18446744073709551615", "", "", ""}, {5}},
        {{"", "", "", "", "", "2147483649", ""}, {5}},
        {{"", "", "", "", "2", "", ""}, {16}},   // processes
        {{"", "", "", "", "", "2", ""}, {5, 7}}, // modules
        {{"", "", "", "1;3", "", "", "4"}, {5, 7, 9}},
        // A device id between 2^31 and 2^32 is stored as a positive 64-bit value,
        // a module id there as a negative 32-bit one: each found as its column holds it.
        {{"", "", "", "3000000000", "", "", ""}, {11}},
        {{"", "", "", "1;3000000000", "", "", ""}, {5, 7, 11}},
        {{"", "", "", "", "", "3000000000", ""}, {11}},
        {{"", "", "", "", "5", "", ""}, {11}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Types(c.texts), c.types) << c.texts[0] << "|" << c.texts[2];
}

// The condition texts themselves: values as their columns hold them, and a
// column name that is not a number column of the table adds nothing.
TEST_F(Reading, FilterConditions) {
    // Values are sorted, freed of duplicates and empties, and put in parentheses when there are
    // several, so that a condition joined by AND does not split them: 7;5;;5; becomes 5 OR 7. The
    // column's width decides the sign: 0x80000001 turns negative for module_id, while 3000000000
    // stays positive for device_id.
    struct Case {
        const char* text;
        const char* column;
        const char* condition;
    } cases[] = {
        {"5", "type", " WHERE type = 5"},
        {"7;5;;5;", "type", " WHERE (type = 5 OR type = 7)"},
        {"0x80000001", "module_id", " WHERE module_id = -2147483647"},
        {"3000000000", "device_id", " WHERE device_id = 3000000000"},
        {"0xFFFFFFFFFFFFFFFF", "device_id", " WHERE device_id = -1"},
        {"0;0", "channel_id", ""},
        {"5", "type = 5 OR 1 = 1 --", ""},
        {"5", "structure", ""},
        {"5", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(logger->Filter(c.text, c.column), c.condition) << c.text << " " << c.column;
}

TEST_F(Reading, RecordsComeBackUnsignedAndTwoReadsInARow) {
    std::list<kyt::sql::KytRecord> a, b;
    ASSERT_EQ(logger->Read(&a, "", "", "5", "", "", "", ""), 0);
    ASSERT_EQ(logger->Read(&b, "", "", "5", "", "", "", ""), 0); // waits for the first
    // The second Read started after the first had ended, so one Done covers both lists.
    ASSERT_TRUE(WaitFor([&] { return logger->GetReadResult(ThreadIdRead) == StatusDone; }));
    EXPECT_EQ(a.size(), 2u);
    ASSERT_EQ(b.size(), 2u);
    // Both rows have type 5 and may come in either order, so the one with the large device id is
    // picked out.
    const auto& big = b.back().device_id == ~uint64_t{0} ? b.back() : b.front();
    EXPECT_EQ(big.device_id, ~uint64_t{0});
    EXPECT_EQ(big.module_id, 0x80000001u);
    EXPECT_EQ(big.structure.size(), 64u);
    KytHeader h;
    // Copied into a real header, because a byte vector promises no alignment for one. The stored
    // structure still has the unsigned id that its column holds as -1.
    std::memcpy(&h, big.structure.data(), sizeof h);
    EXPECT_EQ(h.device_id, ~uint64_t{0});
    EXPECT_NE(big.row_guid.Data1 | big.row_guid.Data2, 0u);
}

// A caller may drop its list the moment the status says the read is over; the
// reading threads touch the list no more once they say so (a sanitized build
// sees any use after that).
TEST_F(Reading, TheListIsTheCallersOnceTheStatusSaysDone) {
    // Odd rounds find two rows and even rounds none, so a filled and an empty result are both
    // covered.
    for (int round = 0; round < 50; ++round) {
        auto records = std::make_unique<std::list<kyt::sql::KytRecord>>();
        ASSERT_EQ(logger->Read(records.get(), "", "", round % 2 ? "5" : "12345", "", "", "", ""), 0);
        // No sleep between the checks: the 5 ms of WaitFor would give a thread time to finish with
        // the list and hide a late use.
        while (logger->GetReadResult(ThreadIdRead) != StatusDone)
            std::this_thread::yield();
        records.reset();
        auto descriptors = std::make_unique<std::list<std::vector<uint8_t>>>();
        ASSERT_EQ(logger->ReadRegister(*descriptors), 0);
        while (logger->GetReadResult(ThreadIdReadRegister) != StatusDone)
            std::this_thread::yield();
        descriptors.reset();
    }
}

// Two processes log into one file at once: every row arrives.
TEST_F(Logger, TwoProcessesIntoOneFile) {
    // Forked before either logger exists, so each process has threads and a connection of its own;
    // SQLite connections must not be carried across a fork.
    pid_t child = fork();
    if (child == 0) {
        {
            CLogger logger("C", file, "");
            for (int i = 0; i < 200; ++i) {
                Structure s(64, 6, 2, 0, 0, 0, uint64_t(i));
                if (logger.Write(s.ref()) != 0) _exit(1);
            }
        }
        // The inner scope has already destroyed the logger and so written its pending rows; _exit
        // would have skipped that.
        _exit(0);
    }
    {
        CLogger logger("P", file, "");
        for (int i = 0; i < 200; ++i) {
            Structure s(64, 5, 1, 0, 0, 0, uint64_t(i));
            ASSERT_EQ(logger.Write(s.ref()), 0);
        }
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(Count(file, " WHERE type = 5"), 200);
    EXPECT_EQ(Count(file, " WHERE type = 6"), 200);
}

// A logging child killed outright: the file stays intact and holds everything
// accepted longer than a flush interval before the kill.
TEST_F(Logger, KilledWhileLogging) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CLogger logger("K", file, "");
        for (uint64_t i = 0;; ++i) {
            Structure s(64, 5, 1, 0, 0, 0, i);
            logger.Write(s.ref());
            // Reports a number after its Write has returned, so what the parent reads has been
            // handed over. Eight bytes go through a pipe in one piece.
            if (i % 50 == 0) (void)!write(ready[1], &i, sizeof i);
            std::this_thread::sleep_for(1ms);
        }
    }
    uint64_t reported = 0, last = 0;
    auto start = std::chrono::steady_clock::now();
    // Everything written until 1.6 s before the kill is older than the flush interval.
    uint64_t safe = 0;
    while (std::chrono::steady_clock::now() - start < 2500ms) {
        // Blocks until the child's next report, which comes every 50 rows, so the loop needs no
        // sleep of its own.
        if (read(ready[0], &reported, sizeof reported) == sizeof reported) last = reported;
        if (std::chrono::steady_clock::now() - start < 900ms) safe = last;
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(Query1(file, "PRAGMA integrity_check"), "ok");
    // Numbers start at 0, so up to safe there are safe + 1 rows: if 600 was reported in time, at
    // least 601 must be there. Later rows may be missing.
    EXPECT_GE(Count(file, " WHERE seconds <= " + std::to_string(safe)), int64_t(safe) + 1);
}

} // namespace
