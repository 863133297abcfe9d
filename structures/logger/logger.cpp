// The structure logger: files, connection, rotation and clean-up, the writer
// and descriptor threads, and the reading threads.
#include "tabrel/logger.h"

#include <sqlite3.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <uuid/uuid.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <functional>

#include "holmar/holmar.h"
#include "internal.h"
#include "kyt/schema1/schema.h"
#include "tabrix/tabrix.h"
#include "varnik/os/log.h"
#include "varnik/os/sync.h"
#include "varnik/os/text.h"
#include "venmor/KytTools.h"

namespace {

// Connect runs this script on each open, so every statement carries "if not exists" and an
// existing file keeps its rows. time_mark holds text such as "2024-05-01 12:00:00", whose
// alphabetical order is also its time order, which ORDER BY time_mark relies on.
const char kSchema[] =
    "create table if not exists 'logger'   ('row_guid' guid not null primary key,'time_mark' datetime not "
    "null,'type' integer not null,'device_id' bigint not null,'module_id' integer not null,'process_id' "
    "smallint "
    "not null,'channel_id' smallint not null,'seconds' bigint not null,'nanoseconds' integer not "
    "null,'ticks' "
    "integer not null,'structure' blob not null,'validation' smallint not null);create index if not exists "
    "IndexOnTime on logger(time_mark);create index if not exists IndexOnDevice on logger(device_id);create "
    "index "
    "if not exists IndexOnDeviceAndTime on logger(time_mark, device_id);create index if not exists "
    "IndexOnDeviceAndModule on logger(device_id, module_id);create table if not exists 'descriptors'   "
    "('type' "
    "integer not null primary key,'name' text not null,'descriptor' blob not null,'validation' smallint not "
    "null)";
// The column order here differs from the table and from kSelectStructures. WriteStructuresToDB
// binds its parameters 1 to 12 by this order, so a column moved here must be moved there too.
const char kInsertStructure[] =
    "INSERT INTO logger(row_guid, device_id, module_id, process_id, channel_id, seconds, nanoseconds, ticks, "
    "time_mark, structure, validation, type)VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
// type is the primary key, so registering a descriptor of a known type replaces its row instead of
// failing.
const char kInsertDescriptor[] =
    "INSERT OR REPLACE INTO descriptors(type, name, descriptor, validation)VALUES(?, ?, ?, ?)";
// ReadStructuresFromDB reads the columns by position, 0 for row_guid to 11 for validation. Read
// appends its conditions and the ORDER BY, so the text must end after the table name.
const char kSelectStructures[] = "SELECT row_guid, time_mark, type, device_id, module_id, process_id, "
                                 "channel_id, seconds, nanoseconds, ticks, "
                                 "structure, validation FROM logger";
const char kSelectDescriptors[] = "SELECT descriptor FROM descriptors";
// 100 * 1024 * 1024 bytes. The size is compared before a batch is written, so a file can grow past
// the limit by the batch that crosses it; the next batch then goes to a new file.
constexpr uint64_t kFileLimit = 104857600;
// Largest size Register accepts for a descriptor, itself included: 65535 passes and 65536 is
// skipped.
constexpr uint32_t kLargestDescriptor = 65535;

std::u16string Wide(const std::string& s) {
    return varnik::os::utf8ToUtf16(s);
}

// The KYT_LOGGER lines are formatted wide and written as UTF-8.
template <typename... Args> void WideDebug(const wchar_t* format, Args... args) {
    wchar_t buffer[1024];
    // swprintf gives a negative result when the text does not fit the buffer, so a line that is
    // too long is dropped whole rather than cut.
    int n = std::swprintf(buffer, sizeof buffer / sizeof buffer[0], format, args...);
    if (n < 0) return;
    varnik::os::debugOut(varnik::os::wideToUtf8(buffer));
}

// Copies byte by byte, so p needs no alignment; the value is taken in the machine's own byte
// order. The caller must make sure that four bytes can be read.
uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// One second is 10,000,000 of these units, the divisor that TimeMark and WriteStructuresToDB use
// to get back to whole seconds.
int64_t Now100ns() {
    using namespace std::chrono;
    return duration_cast<duration<int64_t, std::ratio<1, 10000000>>>(system_clock::now().time_since_epoch())
        .count();
}

// New row UUIDs, random (version 4) as the system's generator makes them,
// from the kernel's random bytes taken for many rows at once: one getrandom
// call per 256 rows instead of the generator's seeding on every call. Falls
// back to the generator when the kernel gives no random bytes.
class RowGuids {
public:
    // rows is the number of UUIDs expected. It only sizes the refills; asking for more still
    // works, with refills of one UUID each.
    explicit RowGuids(std::size_t rows) : rows_(rows) {}

    // The next UUID in its 36-character text form (and its terminator).
    void next(char text[37]) {
        uuid_t u;
        // An empty pool is refilled first. If that yields nothing, this one UUID comes from the
        // library, and the next call tries the kernel again.
        if (used_ == filled_ && !fill()) {
            uuid_generate(u);
        } else {
            std::memcpy(u, pool_ + used_, sizeof u);
            used_ += sizeof u;
            u[6] = static_cast<uint8_t>((u[6] & 0x0F) | 0x40); // version 4
            u[8] = static_cast<uint8_t>((u[8] & 0x3F) | 0x80); // the RFC 4122 variant
        }
        uuid_unparse_lower(u, text);
        // Counting down keeps the refills to what is still needed: for 300 rows the first takes
        // 256 * 16 = 4096 bytes and the second 44 * 16 = 704.
        if (rows_ > 0) --rows_;
    }

private:
    bool fill() {
        const std::size_t want =
            std::min<std::size_t>(std::max<std::size_t>(rows_, 1), kRows) * sizeof(uuid_t);
        std::size_t got = 0;
        // getrandom may return fewer bytes than asked for or be interrupted by a signal. Short
        // results are added up and an interruption is retried; any other failure ends the loop
        // with what has arrived.
        while (got < want) {
            const ssize_t n = ::getrandom(pool_ + got, want - got, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        // Only whole UUIDs are handed out: 40 bytes received count as 32, which is two UUIDs. With
        // nothing received, filled_ and used_ are both 0, so the pool still reads as empty.
        filled_ = got - got % sizeof(uuid_t);
        used_ = 0;
        return filled_ > 0;
    }

    static constexpr std::size_t kRows = 256;
    std::size_t rows_;
    std::size_t used_ = 0, filled_ = 0;
    uint8_t pool_[kRows * sizeof(uuid_t)];
};

// The fraction of the second is cut off, not rounded: 15,000,000 units give "1970-01-01 00:00:01".
// ReadStructuresFromDB parses the same format, so both must change together.
std::string TimeMark(int64_t accepted) {
    time_t t = static_cast<time_t>(accepted / 10000000);
    struct tm tm {};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

} // namespace

// ---- construction, connection, files ----

CCustomLogger::CCustomLogger() : CCustomLogger(std::string(), std::string(), std::string()) {}

// Construction does not throw on a failed mutex or connection; the object then exists with m_open
// false, and Write, Register, Read and ReadRegister return -3. Without the mutex no connection is
// tried at all, since LockFile could not succeed.
CCustomLogger::CCustomLogger(std::string prefix, std::string fileName, std::string third)
    : m_schemaStatement(kSchema), m_insertStructure(kInsertStructure), m_insertDescriptor(kInsertDescriptor),
      m_selectStructures(kSelectStructures), m_selectDescriptors(kSelectDescriptors) {
    m_client = std::make_unique<CTabrix>(false);
    m_prefix = prefix.empty() ? "Logger_" : prefix;
    m_fileName = tabrel::LoggerFileName(fileName);
    m_third = std::move(third);
    std::error_code ec;
    m_mutex = varnik::os::NamedMutex::open(tabrel::LoggerMutexName(m_fileName), ec);
    if (ec) m_mutex.reset();
    if (m_mutex) {
        Connect(true);
    } else {
        std::string text = m_prefix + ": constructor failed. Do not set the mutex";
        EventError(text, 0);
        Debug(text + "\n");
    }
}

// The threads work on this object's members, so all of them must end before the connection, the
// events and the mutex go. The stop event makes the writer take what is still queued and try to
// write it once more before it ends.
CCustomLogger::~CCustomLogger() {
    if (m_stop) m_stop->set();
    if (m_readThread.joinable()) m_readThread.join();
    if (m_readRegisterThread.joinable()) m_readRegisterThread.join();
    // Descriptor threads of Register calls, then the writer, then any its last batch started.
    for (int pass = 0; pass < 2; ++pass) {
        std::list<std::pair<std::thread, std::shared_ptr<std::atomic<bool>>>> threads;
        {
            // The list is swapped out under m_lock and joined after its release. The threads take
            // m_lock themselves, for instance in CurrentFileName, so joining them while holding it
            // could wait forever.
            std::lock_guard<std::mutex> l(m_lock);
            threads.swap(m_registerThreads);
        }
        for (auto& t : threads)
            if (t.first.joinable()) t.first.join();
        // The last batch can still roll the file over, which starts another descriptor thread.
        // That is why the writer is joined between the two passes and the second pass collects the
        // list again.
        if (pass == 0 && m_writerThread.joinable()) m_writerThread.join();
    }
    if (m_db) {
        // The connection is closed whether or not the mutex was obtained; held only decides
        // whether there is something to unlock afterwards.
        int held = m_mutex ? LockFile() : 2;
        {
            std::lock_guard<std::recursive_mutex> l(m_dbLock);
            sqlite3_close(m_db);
            m_db = nullptr;
            m_open = false;
        }
        if (held == 0) UnlockFile();
    }
    // The writer holds plain pointers to both events, so they may be released only now that it has
    // been joined.
    m_client.reset();
    m_dataReady.reset();
    m_stop.reset();
    m_mutex.reset();
}

void CCustomLogger::EventError(const std::string& text, int32_t code) {
    ktMessageErrorA(text.c_str(), code);
}

void CCustomLogger::Debug(const std::string& text) {
    varnik::os::debugOut(text);
}

std::string CCustomLogger::CurrentFileName() {
    std::lock_guard<std::mutex> l(m_lock);
    return m_fileName;
}

// Every result of 0 must be paired with UnlockFile. Do not call this with m_lock held: the
// abandoned case reads the file name through CurrentFileName, which locks m_lock, and that mutex
// is not recursive.
int CCustomLogger::LockFile() {
    if (!m_mutex) return 2;
    auto r = m_mutex->lock(static_cast<int32_t>(m_mutexTimeout));
    if (r == varnik::os::WaitResult::Abandoned) {
        // The journal keeps the file consistent: the abandoned mutex is taken over.
        EventError(
            m_prefix + ": the mutex of " + CurrentFileName() + " was abandoned by its holder; taken over", 0);
        return 0;
    }
    if (r == varnik::os::WaitResult::Acquired) return 0;
    return r == varnik::os::WaitResult::Timeout ? 1 : 2;
}

void CCustomLogger::UnlockFile() {
    if (m_mutex) m_mutex->unlock();
}

// Opens m_fileName, creating the file and its tables when they are missing. Pass false only when
// the caller already holds the named mutex, as CheckLoggerSize does. A previous connection must be
// closed beforehand, because m_db is overwritten here without closing it.
void CCustomLogger::Connect(bool lock) {
    bool held = false;
    if (lock) {
        int r = LockFile();
        if (r == 1) {
            std::lock_guard<std::recursive_mutex> l(m_dbLock);
            m_db = nullptr;
            m_open = false;
            std::string text = m_prefix + ": SqliteEngine Connect failed. The time-out interval elapsed";
            EventError(text, 0);
            Debug(text + "\n");
            return;
        }
        if (r == 2) {
            std::lock_guard<std::recursive_mutex> l(m_dbLock);
            m_db = nullptr;
            m_open = false;
            std::string text = m_prefix + ": SqliteEngine Connect failed. WaitForSingleObject failed";
            EventError(text, -1);
            Debug(text + ". code =" + std::to_string(-1) + "\n");
            return;
        }
        held = true;
    }
    {
        // The lock order throughout is the named mutex, then m_dbLock, then m_lock.
        // CurrentFileName takes the last one for a moment while the second is held.
        std::lock_guard<std::recursive_mutex> l(m_dbLock);
        const std::string file = CurrentFileName();
        sqlite3* db = nullptr;
        int rc = sqlite3_open(file.c_str(), &db);
        if (rc != SQLITE_OK) {
            // sqlite3_open usually hands out a handle even when it fails, and that handle must be
            // closed too; closing a null one does nothing.
            sqlite3_close(db);
            m_db = nullptr;
            m_open = false;
            std::string text = "Logger\n" + m_prefix + ": Connect to " + file + ", sqlite3_open failed. ";
            EventError(text, rc);
            Debug(text + ". code = " + std::to_string(rc) + "\n");
        } else {
            // Rollback journal and full syncs: every file stays self-contained and a
            // committed batch is on disk. Loggers that share no mutex wait for each other.
            sqlite3_busy_timeout(db, static_cast<int>(m_mutexTimeout));
            sqlite3_exec(db, "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;", nullptr, nullptr,
                         nullptr);
            // SQLite allocates this message itself. It is copied into the text before sqlite3_free
            // releases it, and freeing a null pointer is harmless when there was no error.
            char* error = nullptr;
            rc = sqlite3_exec(db, m_schemaStatement.c_str(), nullptr, nullptr, &error);
            if (rc != SQLITE_OK) {
                sqlite3_close(db);
                m_db = nullptr;
                m_open = false;
                std::string text = "Logger\n" + m_prefix + ": Connect to " + file +
                                   ", sqlite3_exec failed. " + (error ? error : "");
                EventError(text, rc);
                Debug(text + ". code = " + std::to_string(rc) + "\n");
            } else {
                // m_db is set only once the schema is in place, so a connection seen by the other
                // methods has both tables. m_open follows it, since callers test that flag without
                // taking m_dbLock.
                m_db = db;
                m_open = true;
                Debug("Logger\n" + m_prefix + ": Connect to " + file + " success\n");
            }
            sqlite3_free(error);
        }
    }
    if (held) UnlockFile();
}

void CCustomLogger::DisConnect(bool lock) {
    if (!m_db) return;
    // 2 stands for "not held". The connection is closed even when the wait for the mutex fails,
    // and the mutex is then left alone.
    int held = lock ? LockFile() : 2;
    {
        std::lock_guard<std::recursive_mutex> l(m_dbLock);
        sqlite3_close(m_db);
        m_db = nullptr;
        m_open = false;
    }
    if (held == 0) UnlockFile();
}

void CCustomLogger::ReConnect() {
    if (m_db) DisConnect(true);
    Connect(true);
}

// Moves on to the next file of the series while the current one is above the limit, then
// reconnects. The caller must hold the named mutex and m_dbLock. The loop is needed because later
// files may already be full: with logger.sqlite and logger_0001.sqlite both over the limit, it
// ends at logger_0002.sqlite.
void CCustomLogger::CheckLoggerSize(CCustomLogger* logger) {
    bool rotated = false;
    for (;;) {
        const std::string file = logger->CurrentFileName();
        uint32_t size = 0;
        int32_t r = kfGetFileSizeInBytes(Wide(file).c_str(), &size);
        // The result -111 is handled like a size above the limit. Any other error leaves the
        // current file in use; after a switch it ends the search instead, because the next file
        // may simply not exist yet and Connect will create it.
        if (r != 0 && r != -111) {
            if (rotated) break;
            return;
        }
        if (!(size > kFileLimit || r == -111)) break;
        std::wstring wfile = varnik::os::utf8ToWide(file);
        WideDebug(L"KYT_LOGGER: check file %ls size %d error %d\n", wfile.c_str(), static_cast<int>(size),
                  static_cast<int>(r));
        rotated = true;
        {
            // The old connection is closed before the name changes, so m_db does not point to one
            // file while m_fileName names another.
            std::lock_guard<std::recursive_mutex> l(logger->m_dbLock);
            if (logger->m_db) sqlite3_close(logger->m_db);
            logger->m_db = nullptr;
            logger->m_open = false;
        }
        std::lock_guard<std::mutex> l(logger->m_lock);
        // The first name is kept once and every later name is built from it. The series therefore
        // runs logger_0001.sqlite, logger_0002.sqlite, instead of adding number after number to
        // the last name.
        if (logger->m_baseName.empty()) logger->m_baseName = logger->m_fileName;
        ++logger->m_rotation;
        logger->m_fileName = tabrel::RotationName(logger->m_baseName, logger->m_rotation);
    }
    if (rotated) {
        // The named mutex is already held by the writer, so Connect must not take it. If opening
        // fails, m_db stays null and WriteStructuresToDB leaves the batch for later.
        logger->Connect(false);
        std::wstring wfile = varnik::os::utf8ToWide(logger->CurrentFileName());
        WideDebug(L"KYT_LOGGER: reconnect to file %ls\n", wfile.c_str());
        // A new file starts with an empty descriptors table, so the cached descriptors are written
        // into it. The cache is copied in its own scope because StartRegisterThread locks m_lock
        // again. The new thread then waits until the writer gives up the named mutex.
        std::vector<std::vector<uint8_t>> cache;
        {
            std::lock_guard<std::mutex> l(logger->m_lock);
            cache = logger->m_descriptorCache;
        }
        // Starting a thread can throw. It is caught here so that the structures are still written
        // when their descriptors cannot be.
        try {
            logger->StartRegisterThread(std::move(cache));
        } catch (const std::exception&) {
            logger->EventError(logger->m_prefix + ": the descriptors of the new file could not be written",
                               0);
        }
    }
    // Reached on every batch whose file size could be read, not only after a switch, so space is
    // also checked while one file is filling.
    DeleteOldestFile(logger);
}

void CCustomLogger::DeleteOldestFile(CCustomLogger* logger) {
    std::string base, current;
    {
        std::lock_guard<std::mutex> l(logger->m_lock);
        base = logger->m_baseName;
        current = logger->m_fileName;
    }
    // The base name is set at the first switch, so a logger that has not rolled over yet deletes
    // nothing.
    if (base.empty()) return;
    const std::string dir = tabrel::DirectoryPart(base);
    double freeBytes = 0;
    // Below 1,000,000,000 free bytes a file is deleted. When the free space cannot be determined
    // nothing is deleted. An empty directory part means the current directory.
    if (!tabrel::QueryFreeSpace(dir.empty() ? "." : dir, freeBytes) || freeBytes >= 1000000000.0) return;
    const std::string stem = tabrel::SeriesStem(base);
    // The directory is cut off because the names from the directory listing are compared without
    // it.
    const std::string stemName = stem.substr(tabrel::DirectoryPart(stem).size());
    struct stat open {};
    // The file in use is recognised by device and inode rather than by its path, so another
    // spelling of the path or a link to it is recognised as well.
    bool haveOpen = ::stat(current.c_str(), &open) == 0;
    std::error_code ec;
    namespace fs = std::filesystem;
    fs::directory_iterator it(dir.empty() ? fs::path(".") : fs::path(dir), ec);
    if (ec) return;
    std::string oldest;
    fs::file_time_type oldestTime{};
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().string();
        if (!tabrel::IsSeriesFile(stemName, name)) continue;
        std::error_code e2;
        if (!it->is_regular_file(e2)) continue;
        const std::string path = dir + name;
        struct stat st {};
        // The open file is never deleted.
        if (haveOpen && ::stat(path.c_str(), &st) == 0 && st.st_dev == open.st_dev &&
            st.st_ino == open.st_ino)
            continue;
        auto t = it->last_write_time(e2);
        // A file whose time cannot be read is passed over, so an unset time is not mistaken for
        // the oldest one.
        if (e2) continue;
        if (oldest.empty() || t < oldestTime) {
            oldest = path;
            oldestTime = t;
        }
    }
    // At most one file goes per call. When that does not free enough, the next batch comes through
    // here again and removes another.
    if (!oldest.empty()) ::unlink(oldest.c_str());
}

// ---- writing ----

void CCustomLogger::ThreadWriteStructures(CCustomLogger* logger) {
    logger->Debug(logger->m_prefix + ": ThreadFunctionWrite start\n");
    // The batch lives outside the loop because a failed write leaves its entries in it. Newer
    // entries are added behind them, and the whole list is tried again at the next wake-up.
    std::list<Entry> batch;
    varnik::os::NamedEvent* events[2] = {logger->m_dataReady.get(), logger->m_stop.get()};
    for (;;) {
        // Write hands a full batch over only while it sees this status. While the writer is busy,
        // entries collect in m_pending instead.
        logger->m_writeStatus = StatusWaitData;
        // 1 is the index of the stop event. Any other result, whether new data or the end of the
        // interval, goes on to collect what is there.
        int which = varnik::os::NamedEvent::waitAny(events, static_cast<int32_t>(logger->m_flushInterval));
        if (which == 1) break;
        {
            // m_writerList holds older entries than m_pending, since Write moves all of m_pending
            // there at once. Splicing in this order behind the batch keeps the order of
            // acceptance, and moves the entries without copying their bytes.
            std::lock_guard<std::mutex> l(logger->m_lock);
            batch.splice(batch.end(), logger->m_writerList);
            // What is pending goes too, so nothing waits longer than the flush interval.
            batch.splice(batch.end(), logger->m_pending);
            logger->m_pendingCount = 0;
        }
        if (!batch.empty()) WaitAvailableMutexWS(logger, batch);
    }
    {
        // After the stop signal the queues are emptied once more, so that entries accepted since
        // the last wake-up get their attempt too.
        std::lock_guard<std::mutex> l(logger->m_lock);
        batch.splice(batch.end(), logger->m_writerList);
        batch.splice(batch.end(), logger->m_pending);
        logger->m_pendingCount = 0;
    }
    if (!batch.empty()) WaitAvailableMutexWS(logger, batch);
    logger->m_writeStatus = StatusIdle;
    logger->Debug(logger->m_prefix + ": ThreadFunctionWrite end\n");
}

// Returns without a result: list is empty when the batch was committed and unchanged otherwise,
// and the writer loop relies on that to decide what to retry.
void CCustomLogger::WaitAvailableMutexWS(CCustomLogger* logger, std::list<Entry>& list) {
    logger->m_writeStatus = StatusWaitMutex;
    int r = logger->LockFile();
    if (r == 1) {
        logger->Debug(logger->m_prefix + ": The waiting time of mutex for write is over\n");
        return;
    }
    if (r == 2) {
        logger->Debug(logger->m_prefix + ": Mutex error\n");
        return;
    }
    logger->m_writeStatus = StatusWorking;
    {
        // m_dbLock is held across the size check and the write, so no other thread can use or
        // replace the connection between them. Both calls lock it again, which is why it is a
        // recursive mutex.
        std::lock_guard<std::recursive_mutex> l(logger->m_dbLock);
        CheckLoggerSize(logger);
        WriteStructuresToDB(logger, list);
    }
    logger->UnlockFile();
}

void CCustomLogger::WriteStructuresToDB(CCustomLogger* logger, std::list<Entry>& list) {
    std::lock_guard<std::recursive_mutex> l(logger->m_dbLock);
    sqlite3* db = logger->m_db;
    if (!db) return; // closed after a failed file switch: the batch waits
    sqlite3_stmt* stmt = nullptr;
    // Preparing comes before BEGIN, so a failure here leaves no transaction open. Each early
    // return keeps the list as it is.
    if (sqlite3_prepare_v2(db, logger->m_insertStructure.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return;
    }
    if (sqlite3_exec(db, "BEGIN TRANSACTION", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return;
    }
    uint32_t recorded = 0;
    RowGuids guids(list.size());
    // No entry accepted after 1970 falls into second -1, so the first one always has its text
    // made.
    int64_t markSecond = -1;
    std::string mark;
    // The entries leave the list once their transaction has ended: a batch whose
    // commit fails is rolled back and stays for the next attempt.
    for (auto it = list.begin(); it != list.end(); ++it) {
        const Entry& e = *it;
        // Bytes shorter than a header cannot be taken apart. Such an entry gets no row and leaves
        // the list with the rest of the batch.
        if (e.bytes.size() >= sizeof(KytHeader)) {
            KytHeader h;
            std::memcpy(&h, e.bytes.data(), sizeof h);
            // Entries of one second share their text.
            if (e.accepted / 10000000 != markSecond) {
                markSecond = e.accepted / 10000000;
                mark = TimeMark(e.accepted);
            }
            char guid[37];
            guids.next(guid);
            // SQLITE_STATIC lets SQLite use mark and the entry's bytes in place; both stay
            // unchanged until the bindings are cleared below. Unsigned fields are stored as signed
            // numbers of the same width, so a type of 4294967295 is written as -1 and cast back
            // when read.
            bool bound =
                sqlite3_bind_text(stmt, 1, guid, 36, SQLITE_TRANSIENT) == SQLITE_OK &&
                sqlite3_bind_int64(stmt, 2, static_cast<int64_t>(h.device_id)) == SQLITE_OK &&
                sqlite3_bind_int(stmt, 3, static_cast<int32_t>(h.module_id)) == SQLITE_OK &&
                sqlite3_bind_int(stmt, 4, h.process_id) == SQLITE_OK &&
                sqlite3_bind_int(stmt, 5, h.channel_id) == SQLITE_OK &&
                sqlite3_bind_int64(stmt, 6, static_cast<int64_t>(h.seconds)) == SQLITE_OK &&
                sqlite3_bind_int(stmt, 7, static_cast<int32_t>(h.nanoseconds)) == SQLITE_OK &&
                sqlite3_bind_int(stmt, 8, static_cast<int32_t>(h.ticks)) == SQLITE_OK &&
                sqlite3_bind_text(stmt, 9, mark.c_str(), int(mark.size()), SQLITE_STATIC) == SQLITE_OK &&
                sqlite3_bind_blob(stmt, 10, e.bytes.data(), static_cast<int>(e.bytes.size()),
                                  SQLITE_STATIC) == SQLITE_OK &&
                sqlite3_bind_int(stmt, 11, 0) == SQLITE_OK &&
                sqlite3_bind_int(stmt, 12, static_cast<int32_t>(h.type)) == SQLITE_OK;
            if (bound) {
                int rc = sqlite3_step(stmt);
                // Only a row that reached the file counts.
                if (rc == SQLITE_DONE)
                    ++recorded;
                else
                    logger->Debug(logger->m_prefix + ": insert failed, code = " + std::to_string(rc) + ". " +
                                  sqlite3_errmsg(db) + "\n");
            }
            // This must happen before the next entry: it drops the pointers to this entry's data,
            // and a statement has to be reset before it can take new bindings.
            sqlite3_clear_bindings(stmt);
            sqlite3_reset(stmt);
        }
    }
    sqlite3_finalize(stmt);
    char* error = nullptr;
    const int ended = sqlite3_exec(db, "END TRANSACTION", nullptr, nullptr, &error);
    if (ended != SQLITE_OK) {
        // A commit refused (a reader of another program holding the file past the
        // busy time-out) leaves the transaction open, and every later BEGIN would
        // fail: roll it back and keep the batch.
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        recorded = 0;
    } else {
        // This includes entries whose insert failed: once the transaction has ended none of the
        // batch is tried again, so committed rows are not stored twice.
        list.clear();
        ++logger->m_batchesWritten;
        logger->m_rowsWritten += recorded;
    }
    std::string line = logger->m_prefix + ": Recorded " + std::to_string(recorded) + " structures";
    if (error) line += std::string(". ") + error;
    logger->Debug(line + "\n");
    if (ended != SQLITE_OK)
        logger->Debug(logger->m_prefix + ": the batch of " + std::to_string(list.size()) +
                      " structures is kept for the next attempt\n");
    sqlite3_free(error);
}

// Only threads that have set their flag are joined, so the join is short and cannot block on a
// thread that still needs m_lock. Running threads stay in the list for a later call or the
// destructor.
void CCustomLogger::StartRegisterThread(std::vector<std::vector<uint8_t>> descriptors) {
    std::lock_guard<std::mutex> l(m_lock);
    for (auto it = m_registerThreads.begin(); it != m_registerThreads.end();) {
        if (it->second->load()) {
            it->first.join();
            it = m_registerThreads.erase(it);
        } else {
            ++it;
        }
    }
    // The flag is shared between the list entry and the thread, so it lives as long as either of
    // them needs it.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::thread t(&CCustomLogger::ThreadWriteRegister, this, std::move(descriptors), finished);
    m_registerThreads.emplace_back(std::move(t), finished);
}

void CCustomLogger::ThreadWriteRegister(CCustomLogger* logger, std::vector<std::vector<uint8_t>> descriptors,
                                        std::shared_ptr<std::atomic<bool>> finished) {
    // The thread owns its copy of the descriptors, so neither the caller's data nor a later change
    // of the cache affects it.
    logger->Debug(logger->m_prefix +
                  ": ThreadFunctionRegister start, size = " + std::to_string(descriptors.size()) + "\n");
    logger->m_registerStatus = StatusWaitMutex;
    int r = logger->LockFile();
    if (r != 0) {
        logger->m_registerStatus = StatusFailed;
        logger->Debug(logger->m_prefix + (r == 1 ? ": The waiting time of mutex for write register is over\n"
                                                 : ": Mutex error\n"));
    } else {
        logger->m_registerStatus = StatusWorking;
        WriteRegisterToDB(logger, descriptors);
        logger->UnlockFile();
    }
    logger->m_registerStatus = StatusIdle;
    logger->Debug(logger->m_prefix + ": ThreadFunctionRegister end\n");
    // This must stay the last step. StartRegisterThread joins under m_lock once it sees the flag,
    // and code after it that needs m_lock would then deadlock.
    finished->store(true);
}

void CCustomLogger::WriteRegisterToDB(CCustomLogger* logger,
                                      const std::vector<std::vector<uint8_t>>& descriptors) {
    // An empty list is normal: a file switch before any descriptor was cached arrives here with
    // nothing to write.
    if (descriptors.empty()) {
        logger->m_registerStatus = StatusIdle;
        return;
    }
    std::lock_guard<std::recursive_mutex> l(logger->m_dbLock);
    sqlite3* db = logger->m_db;
    sqlite3_stmt* stmt = nullptr;
    // A closed connection is turned into SQLITE_MISUSE, so it takes the same reporting path as a
    // failed prepare.
    int rc =
        db ? sqlite3_prepare_v2(db, logger->m_insertDescriptor.c_str(), -1, &stmt, nullptr) : SQLITE_MISUSE;
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        logger->m_registerStatus = StatusFailed;
        std::string text = logger->m_prefix + " Logger Register. sqlite3_prepare failed";
        logger->EventError(text, rc);
        logger->Debug(text + ". code =" + std::to_string(rc) + "\n");
        return;
    }
    rc = sqlite3_exec(db, "BEGIN TRANSACTION", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        logger->m_registerStatus = StatusFailed;
        std::string text = logger->m_prefix + " Logger Register. sqlite3_exec failed";
        logger->EventError(text, rc);
        logger->Debug(text + ". code =" + std::to_string(rc) + "\n");
        return;
    }
    uint32_t count = 0;
    for (const auto& d : descriptors) {
        kyt::schema1::ParseResult result;
        kyt::schema1::StructureSchema schema;
        kyt::schema1::ParseSchema(result, &schema, d.data(), d.size());
        const std::string name = kyt::schema1::StructureDisplayName(schema);
        const int validation =
            ktIsStructureValidN(reinterpret_cast<const KytHeader*>(d.data()), d.size()) == 0 ? 0 : -1;
        // The type is read from bytes 4 to 7. Register admits no descriptor under 48 bytes and the
        // cache is filled only from here, so these bytes exist.
        const uint32_t type = Load32(d.data() + 4);
        bool bound =
            sqlite3_bind_int(stmt, 1, static_cast<int32_t>(type)) == SQLITE_OK &&
            sqlite3_bind_text(stmt, 2, name.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK &&
            sqlite3_bind_blob(stmt, 3, d.data(), static_cast<int>(d.size()), SQLITE_STATIC) == SQLITE_OK &&
            sqlite3_bind_int(stmt, 4, validation) == SQLITE_OK;
        if (bound) {
            sqlite3_step(stmt);
            ++count;
            // The cache keeps one entry per type and is filled here even if the commit fails
            // later. m_lock is taken inside m_dbLock, in keeping with the lock order.
            std::lock_guard<std::mutex> cl(logger->m_lock);
            auto& cache = logger->m_descriptorCache;
            bool known = std::any_of(cache.begin(), cache.end(),
                                     [&](const auto& c) { return Load32(c.data() + 4) == type; });
            if (!known) cache.push_back(d);
        }
        sqlite3_clear_bindings(stmt);
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    rc = sqlite3_exec(db, "END TRANSACTION", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        // Refused commit: an open transaction would stop every later batch on this
        // connection. The descriptors stay cached; the next Register or file switch
        // writes them.
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        logger->m_registerStatus = StatusFailed;
        std::string text = logger->m_prefix + " Logger Register. sqlite3_exec failed";
        logger->EventError(text, rc);
        logger->Debug(text + ". code =" + std::to_string(rc) + "\n");
        return;
    }
    logger->m_registerStatus = StatusDone;
    size_t cached, pending, writer;
    {
        std::lock_guard<std::mutex> cl(logger->m_lock);
        cached = logger->m_descriptorCache.size();
        pending = logger->m_pending.size();
        writer = logger->m_writerList.size();
    }
    WideDebug(L"KYT_LOGGER: descriptors vector size %d\n", static_cast<int>(cached));
    WideDebug(L"KYT_LOGGER: write data buffers size %d %d\n", static_cast<int>(pending),
              static_cast<int>(writer));
    logger->Debug(logger->m_prefix + ": Recorded " + std::to_string(count) + "\tregister structures\n");
}

// ---- reading ----

void CCustomLogger::Add2Sql(std::string& condition) {
    // An empty text means no condition yet. Two filters in a row thus give " WHERE type = 5 AND
    // module_id = 7", so callers must append a condition after each call.
    condition += condition.empty() ? " WHERE " : " AND ";
}

// Turns a list separated by semicolons into a condition. "5;0x10;5;;abc" for type gives "(type = 5
// OR type = 16)": empty items, zero and text that is no number are dropped and duplicates merged.
// If nothing remains, no condition is added and the column does not limit the result.
void CCustomLogger::Filter2Sql(const std::string& filter, std::string& condition, const std::string& column) {
    // The column name enters the statement: only a number column of the logger table.
    static const char* const kColumns[] = {"type",       "device_id", "module_id",   "process_id",
                                           "channel_id", "seconds",   "nanoseconds", "ticks"};
    if (std::none_of(std::begin(kColumns), std::end(kColumns), [&](const char* c) { return column == c; })) {
        Debug(m_prefix + ": no number column " + column + " to filter\n");
        return;
    }
    std::vector<uint64_t> values;
    size_t start = 0;
    while (start <= filter.size()) {
        size_t end = filter.find(';', start);
        std::string item = filter.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!item.empty()) {
            // Base 0 lets the prefix choose the notation: "0x10" is 16 and "010" is octal 8. Only
            // numbers made here enter the statement, not the filter's own text.
            uint64_t v = std::strtoull(item.c_str(), nullptr, 0);
            if (v != 0) values.push_back(v);
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    if (values.empty()) return; // nothing to select on: no condition
    // Each value as its column stores it: device_id and seconds as signed 64 bits;
    // the 32-bit columns as signed 32 bits below 2^32 (a larger value matches none).
    const bool wide = column == "device_id" || column == "seconds";
    // The values must look the way WriteStructuresToDB bound them. For type, 4294967295 is
    // rendered as -1, while for device_id the same number stays 4294967295 because that column is
    // 64 bits wide.
    auto render = [wide](uint64_t v) {
        return !wide && v < (uint64_t{1} << 32)
                   ? std::to_string(static_cast<int32_t>(static_cast<uint32_t>(v)))
                   : std::to_string(static_cast<int64_t>(v));
    };
    Add2Sql(condition);
    if (values.size() == 1) {
        condition += column + " = " + render(values[0]);
        return;
    }
    // The brackets are needed because AND binds tighter than OR; without them a time range or
    // another filter would apply to one of the values only.
    condition += "(";
    for (size_t i = 0; i < values.size(); ++i)
        condition += (i ? " OR " : "") + column + " = " + render(values[i]);
    condition += ")";
}

void CCustomLogger::ThreadReadStructures(CCustomLogger* logger, Query query,
                                         std::list<kyt::sql::KytRecord>* list) {
    // Runs on m_readThread. The named mutex is held for the whole query, so neither this logger's
    // writer nor another logger with the same mutex writes meanwhile. If the mutex cannot be had,
    // the list stays empty and the status becomes StatusFailed.
    logger->m_readStatus = StatusWaitMutex;
    int r = logger->LockFile();
    if (r != 0) {
        logger->m_readStatus = StatusFailed;
        logger->Debug(logger->m_prefix + (r == 1 ? ": The waiting time of mutex for read structures is over\n"
                                                 : ": Mutex error\n"));
        return;
    }
    logger->m_readStatus = StatusWorking;
    ReadStructuresFromDB(logger, query, list);
    logger->UnlockFile();
}

namespace {

// The text has its most significant byte first, so the numbers are put together by shifts: a text
// starting "00112233-4455" gives Data1 = 0x00112233 and Data2 = 0x4455. Null or unreadable text
// gives all zeros.
void Guid(const unsigned char* text, kyt::sql::KytGuid& g) {
    g = {};
    if (!text) return;
    uuid_t u;
    if (uuid_parse(reinterpret_cast<const char*>(text), u) != 0) return;
    g.Data1 = (uint32_t(u[0]) << 24) | (uint32_t(u[1]) << 16) | (uint32_t(u[2]) << 8) | u[3];
    g.Data2 = uint16_t((u[4] << 8) | u[5]);
    g.Data3 = uint16_t((u[6] << 8) | u[7]);
    std::memcpy(g.Data4, u + 8, 8);
}

std::vector<uint8_t> Stored(sqlite3_stmt* stmt, int column) {
    const auto* blob = static_cast<const uint8_t*>(sqlite3_column_blob(stmt, column));
    size_t n = static_cast<size_t>(sqlite3_column_bytes(stmt, column));
    if (!blob || n == 0) return {};
    // The first four bytes are taken as the structure's own size. 100 stored bytes with a size of
    // 64 return 64, and a size of 500 returns the 100 that exist, so the copy stays inside the
    // blob.
    size_t size = n >= 4 ? std::min<size_t>(Load32(blob), n) : n;
    return std::vector<uint8_t>(blob, blob + size);
}

// Runs one select and calls row for each result row. The statement pointer passed to row is valid
// only during that call. code ends as SQLITE_OK on success; with a null db it is SQLITE_MISUSE and
// message stays empty.
bool Run(sqlite3* db, const CCustomLogger* /*unused*/, const std::string& statement,
         const std::vector<std::string>& parameters, const std::function<void(sqlite3_stmt*)>& row, int& code,
         std::string& message) {
    sqlite3_stmt* stmt = nullptr;
    code = db ? sqlite3_prepare_v2(db, statement.c_str(), -1, &stmt, nullptr) : SQLITE_MISUSE;
    if (code == SQLITE_OK) {
        // SQLite numbers its parameters from 1. The first failed binding sets code, which also
        // keeps the loop below from starting.
        for (size_t i = 0; i < parameters.size() && code == SQLITE_OK; ++i)
            code = sqlite3_bind_text(stmt, int(i + 1), parameters[i].c_str(), -1, SQLITE_TRANSIENT);
        while (code == SQLITE_OK || code == SQLITE_ROW) {
            code = sqlite3_step(stmt);
            if (code == SQLITE_ROW) row(stmt);
        }
        if (code == SQLITE_DONE) code = SQLITE_OK;
    }
    // The message has to be fetched before sqlite3_finalize, since a further call on the
    // connection may replace it.
    if (code != SQLITE_OK && db) message = sqlite3_errmsg(db);
    sqlite3_finalize(stmt);
    return code == SQLITE_OK;
}

} // namespace

void CCustomLogger::ReadStructuresFromDB(CCustomLogger* logger, const Query& query,
                                         std::list<kyt::sql::KytRecord>* list) {
    std::lock_guard<std::recursive_mutex> l(logger->m_dbLock);
    int code = 0;
    std::string message;
    bool ok = Run(
        logger->m_db, logger, query.statement, query.parameters,
        [&](sqlite3_stmt* s) {
            kyt::sql::KytRecord r;
            Guid(sqlite3_column_text(s, 0), r.row_guid);
            if (const unsigned char* t = sqlite3_column_text(s, 1)) {
                struct tm tm {};
                // A text that does not parse may leave some fields filled, so the whole structure
                // is cleared rather than returned half read.
                if (!strptime(reinterpret_cast<const char*>(t), "%Y-%m-%d %H:%M:%S", &tm)) tm = {};
                // strptime may work out the weekday and the day of the year as well. They are set
                // to zero, so the record carries only the date and time that were stored.
                tm.tm_wday = tm.tm_yday = tm.tm_isdst = 0;
                r.time_mark = tm;
            }
            // The casts undo the signed storage: -1 in the type column comes back as 4294967295.
            r.type = static_cast<uint32_t>(sqlite3_column_int64(s, 2));
            r.device_id = static_cast<uint64_t>(sqlite3_column_int64(s, 3));
            r.module_id = static_cast<uint32_t>(sqlite3_column_int64(s, 4));
            r.process_id = static_cast<uint16_t>(sqlite3_column_int64(s, 5));
            r.channel_id = static_cast<uint16_t>(sqlite3_column_int64(s, 6));
            r.seconds = static_cast<uint64_t>(sqlite3_column_int64(s, 7));
            r.nanoseconds = static_cast<uint32_t>(sqlite3_column_int64(s, 8));
            r.ticks = static_cast<uint32_t>(sqlite3_column_int64(s, 9));
            r.structure = Stored(s, 10);
            r.validation = static_cast<uint16_t>(sqlite3_column_int64(s, 11));
            list->push_back(std::move(r));
        },
        code, message);
    const std::string file = logger->CurrentFileName();
    if (!ok) {
        // Rows read before the failure stay in the list, so the caller should not take a filled
        // list as a complete result without looking at the status.
        logger->m_readStatus = StatusFailed;
        std::string text =
            logger->m_prefix + ": Read structures from " + file + " failed, code = " + std::to_string(code);
        if (!message.empty()) text += ". " + message;
        logger->EventError(text, 0);
        logger->Debug(text + "\n");
        logger->Debug(logger->m_prefix + ": Read structures SQL = " + query.statement + "\n");
        return;
    }
    // Done hands the list back to the caller: the thread touches it no more.
    const size_t count = list->size();
    logger->Debug(logger->m_prefix + ": Read " + std::to_string(count) + " structures from " + file + "\n");
    if (count == 0) logger->Debug(logger->m_prefix + ": Read structures SQL = " + query.statement + "\n");
    logger->m_readStatus = StatusDone;
}

void CCustomLogger::ThreadReadRegister(CCustomLogger* logger, Query query,
                                       std::list<std::vector<uint8_t>>* list) {
    // Works like ThreadReadStructures but with a thread and a status of its own, so both reads can
    // be started together; the named mutex and m_dbLock let them use the connection one after the
    // other.
    logger->m_readRegisterStatus = StatusWaitMutex;
    int r = logger->LockFile();
    if (r != 0) {
        logger->m_readRegisterStatus = StatusFailed;
        logger->Debug(logger->m_prefix + (r == 1 ? ": The waiting time of mutex for read register is over\n"
                                                 : ": Mutex error\n"));
        return;
    }
    logger->m_readRegisterStatus = StatusWorking;
    ReadRegisterFromDB(logger, query, list);
    logger->UnlockFile();
}

void CCustomLogger::ReadRegisterFromDB(CCustomLogger* logger, const Query& query,
                                       std::list<std::vector<uint8_t>>* list) {
    std::lock_guard<std::recursive_mutex> l(logger->m_dbLock);
    int code = 0;
    std::string message;
    // The select has one column, so each row becomes one descriptor, trimmed by Stored to the size
    // it states.
    bool ok = Run(
        logger->m_db, logger, query.statement, query.parameters,
        [&](sqlite3_stmt* s) { list->push_back(Stored(s, 0)); }, code, message);
    const std::string file = logger->CurrentFileName();
    if (!ok) {
        logger->m_readRegisterStatus = StatusFailed;
        std::string text =
            logger->m_prefix + ": Read register from " + file + " failed, code = " + std::to_string(code);
        if (!message.empty()) text += ". " + message;
        logger->EventError(text, 0);
        logger->Debug(text + "\n");
        logger->Debug(logger->m_prefix + ": Read register SQL = " + query.statement + "\n");
        return;
    }
    // The size is taken before the status is set, because after StatusDone the caller may already
    // be changing the list.
    const size_t count = list->size();
    logger->Debug(logger->m_prefix + ": Read " + std::to_string(count) + " register from " + file + "\n");
    if (count == 0) logger->Debug(logger->m_prefix + ": Read register SQL = " + query.statement + "\n");
    logger->m_readRegisterStatus = StatusDone;
}

// ---- CLogger ----

CLogger::CLogger() : CCustomLogger() {}
CLogger::CLogger(std::string prefix, std::string fileName, std::string third)
    : CCustomLogger(std::move(prefix), std::move(fileName), std::move(third)) {}
CLogger::~CLogger() = default;

// Accepts a structure by copying it into m_pending; 0 means it is queued, not that it is on disk.
// -3 means there is no connection or no writer could be set up, and a non-zero result of the
// validity check is returned as it is.
int32_t CLogger::Write(const KytHeader& structure) {
    if (!m_open) return -3;
    // The first call starts the writer, so a logger used only for reading runs without one. The
    // events must exist before the thread, which takes their addresses at its start.
    if (!m_writerThread.joinable()) {
        m_dataReady = varnik::os::NamedEvent::create(false, false);
        m_stop = varnik::os::NamedEvent::create(true, false);
        if (!m_dataReady || !m_stop || !m_mutex) return -3;
        m_writerThread = std::thread(&CCustomLogger::ThreadWriteStructures, this);
    }
    // The check comes before the copy, because the copy relies on structure.size for how many
    // bytes to read.
    int32_t check = ktIsStructureValid(&structure);
    if (check != 0) return check;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&structure);
    Entry e{Now100ns(), std::vector<uint8_t>(bytes, bytes + structure.size)};
    bool handOver = false;
    {
        std::lock_guard<std::mutex> l(m_lock);
        m_pending.push_back(std::move(e));
        ++m_pendingCount;
        // With the batch size of 10, the tenth pending entry triggers the hand-over if the writer
        // is waiting. If it is busy, the entries stay pending until a later call or the writer's
        // next round takes them.
        if (m_pendingCount >= m_batchSize && m_writeStatus == StatusWaitData) {
            // Appended, never replacing: a batch still waiting for the mutex stays.
            m_writerList.splice(m_writerList.end(), m_pending);
            m_pendingCount = 0;
            handOver = true;
        }
    }
    m_client->writeStructureToBuff(&structure);
    // Signalled after m_lock is released, so the writer does not wake up only to wait for that
    // lock.
    if (handOver) m_dataReady->set();
    return 0;
}

int32_t CLogger::Register(const std::vector<const KytHeader*>& descriptors) {
    if (!m_open) return -3;
    // Copied here: the caller may free its descriptors as soon as this returns.
    std::vector<std::vector<uint8_t>> copies;
    for (const KytHeader* d : descriptors) {
        if (!d) continue;
        // The minimum of 48 bytes also covers the reads of the size and type fields made later.
        // Null pointers and sizes out of range are skipped, and the remaining descriptors are
        // still written.
        if (d->size < 48 || d->size > kLargestDescriptor) {
            Debug(m_prefix + ": Register skips a descriptor of size " + std::to_string(d->size) + "\n");
            continue;
        }
        const auto* b = reinterpret_cast<const uint8_t*>(d);
        copies.emplace_back(b, b + d->size);
    }
    // 0 is returned as soon as the thread has started; whether the descriptors reached the file is
    // not known yet.
    StartRegisterThread(std::move(copies));
    return 0;
}

// Starts a read and returns at once. The caller must keep the list alive and untouched until
// GetReadResult(ThreadIdRead) gives StatusDone or StatusFailed. Several filters are combined with
// AND, so a row has to satisfy each one that is set.
int32_t CLogger::Read(std::list<kyt::sql::KytRecord>* list, std::string begin, std::string end,
                      std::string types, std::string devices, std::string processes, std::string modules,
                      std::string channels) {
    if (!m_open) return -3;
    if (kfFileExistsW(Wide(CurrentFileName()).c_str()) != 1) return -100;
    Query q;
    std::string condition;
    if (!begin.empty() || !end.empty()) {
        Add2Sql(condition);
        // Both ends belong to the range. datetime() brings the texts into one form before
        // comparing; it gives NULL for a text it cannot read, and the range then matches no row.
        condition += "datetime(time_mark) BETWEEN datetime(?) AND datetime(?)";
        // An open side gets a distant date: with only begin set, the range runs from begin to the
        // end of the year 3000.
        q.parameters = {begin.empty() ? "1970-01-01 00:00:00" : begin,
                        end.empty() ? "3000-12-31 23:59:59" : end};
    }
    Filter2Sql(types, condition, "type");
    Filter2Sql(devices, condition, "device_id");
    Filter2Sql(modules, condition, "module_id");
    Filter2Sql(processes, condition, "process_id");
    Filter2Sql(channels, condition, "channel_id");
    q.statement = m_selectStructures + condition + " ORDER BY time_mark";
    // An earlier read may still be filling the same list, so it is waited for before the list is
    // cleared. Assigning to a std::thread that is still joinable would also end the program.
    if (m_readThread.joinable()) m_readThread.join();
    if (!list) return -3;
    list->clear();
    // Set before the thread starts, so the caller never sees the status of the previous read.
    m_readStatus = StatusWaitMutex;
    m_readThread = std::thread(&CCustomLogger::ThreadReadStructures, this, std::move(q), list);
    return 0;
}

// Follows the same rules as Read: it waits for the previous descriptor read, empties the list and
// fills it on a thread, so the list must outlive that thread's work.
int32_t CLogger::ReadRegister(std::list<std::vector<uint8_t>>& list) {
    if (!m_open) return -3;
    if (kfFileExistsA(CurrentFileName().c_str()) != 1) return -100;
    if (m_readRegisterThread.joinable()) m_readRegisterThread.join();
    list.clear();
    m_readRegisterStatus = StatusWaitMutex;
    m_readRegisterThread =
        std::thread(&CCustomLogger::ThreadReadRegister, this, Query{m_selectDescriptors, {}}, &list);
    return 0;
}

// Each status starts as StatusNotStarted and is changed by the thread concerned, or by Read and
// ReadRegister just before they start one. An id outside the enumeration gives
// StatusUnknownThread.
StatusThread CLogger::GetReadResult(LoggerThreadID id) {
    switch (id) {
    case ThreadIdWrite:
        return m_writeStatus;
    case ThreadIdRegister:
        return m_registerStatus;
    case ThreadIdRead:
        return m_readStatus;
    case ThreadIdReadRegister:
        return m_readRegisterStatus;
    }
    return StatusUnknownThread;
}

// Without an open connection the name is emptied and -3 returned, so a caller does not go on with
// a file that is not in use.
int32_t CLogger::GetFileName(std::string& name) {
    if (!m_open) {
        name.clear();
        return -3;
    }
    name = CurrentFileName();
    return 0;
}

int32_t CLogger::SetFileNameForRead(std::string& name) {
    // The file must exist already, because opening a missing one through SetFileNameForWrite would
    // create an empty database instead of reporting -100.
    if (kfFileExistsA(name.c_str()) != 1) return -100;
    return SetFileNameForWrite(name);
}

// Closes the current connection and opens the named file, creating it if needed. Structures still
// queued are not flushed first, so they go into the new file.
int32_t CLogger::SetFileNameForWrite(std::string& name) {
    if (name == CurrentFileName()) return 0;
    int held = 2;
    if (m_open) held = LockFile();
    {
        // Without the mutex after the time-out the logger still closes its own connection.
        std::lock_guard<std::recursive_mutex> l(m_dbLock);
        if (m_db) sqlite3_close(m_db);
        m_db = nullptr;
        m_open = false;
        // The name changes while m_dbLock is still held, so a thread that gets the connection lock
        // next finds the old connection closed and the new name in place.
        std::lock_guard<std::mutex> fl(m_lock);
        m_fileName = name;
    }
    if (held == 0) UnlockFile();
    // Connect takes the named mutex itself, so it is called after the unlock. When it fails the
    // new name stays set and no connection is open, which the caller sees as -400.
    Connect(true);
    return m_open ? 0 : -400;
}
