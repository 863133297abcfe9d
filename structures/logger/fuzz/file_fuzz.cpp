// Fuzz target of the logger's read paths over a file another program made.
// An input that starts with SQLite's own header is the file itself. Any other
// input is {u8 flags, rows}: the file gets the logger's two tables with the
// logger's column names but no types or constraints (bit 0 drops the logger
// table's last column, bit 1 the descriptors table), and each row is a byte
// naming its table (bit 7: descriptors) followed by one value per column, each
// a byte for its kind and then its bytes:
//   0 null, 1 64-bit integer (8 bytes), 2 double (8 bytes), 3 text (length
//   byte, bytes), 4 blob (length byte, bytes), 5 a blob of zeros of 4 KiB per
//   unit of the length byte, 6 an integer of one byte.
// The logger then reads the file as its own: every structure, the structures
// of a time range and a few numbers, and every descriptor.
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <list>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tabrel/logger.h"

namespace fs = std::filesystem;

namespace {

const fs::path& scratch() {
    static const fs::path dir = [] {
        std::string pattern = (fs::temp_directory_path() / "tabrel-fuzz-XXXXXX").string();
        fs::path p = ::mkdtemp(pattern.data()) ? fs::path(pattern) : fs::temp_directory_path();
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(scratch(), ec);
        });
        return p;
    }();
    return dir;
}

constexpr char kHeader[] = "SQLite format 3";
constexpr int kLoggerColumns = 12, kDescriptorColumns = 4;

class Input {
public:
    Input(const uint8_t* p, size_t n) : p_(p), n_(n) {}
    bool more() const { return i_ < n_; }
    uint8_t byte() { return i_ < n_ ? p_[i_++] : 0; }
    const uint8_t* take(size_t& n) {
        n = std::min(n, n_ - i_);
        const uint8_t* at = p_ + i_;
        i_ += n;
        return at;
    }

private:
    const uint8_t* p_;
    size_t n_, i_ = 0;
};

void bindValue(sqlite3_stmt* s, int column, Input& in) {
    const uint8_t kind = in.byte() % 7;
    size_t n = 0;
    switch (kind) {
    case 1:
    case 2: {
        n = 8;
        uint8_t b[8] = {};
        // take() shortens n to what is left: it must run before n is read.
        const uint8_t* at = in.take(n);
        std::memcpy(b, at, n);
        int64_t i;
        double d;
        std::memcpy(&i, b, 8);
        std::memcpy(&d, b, 8);
        kind == 1 ? sqlite3_bind_int64(s, column, i) : sqlite3_bind_double(s, column, d);
        return;
    }
    case 3:
    case 4: {
        n = in.byte();
        const uint8_t* at = in.take(n);
        if (kind == 3)
            sqlite3_bind_text(s, column, reinterpret_cast<const char*>(at), int(n), SQLITE_TRANSIENT);
        else
            sqlite3_bind_blob(s, column, at, int(n), SQLITE_TRANSIENT);
        return;
    }
    case 5:
        sqlite3_bind_zeroblob(s, column, int(in.byte()) * 4096);
        return;
    case 6:
        sqlite3_bind_int(s, column, in.byte());
        return;
    default:
        sqlite3_bind_null(s, column);
        return;
    }
}

void build(const std::string& file, const uint8_t* data, size_t size) {
    fs::remove(file);
    fs::remove(file + "-journal");
    if (size >= sizeof kHeader && std::memcmp(data, kHeader, sizeof kHeader) == 0) {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
        return;
    }
    Input in(data, size);
    const uint8_t flags = in.byte();
    sqlite3* db = nullptr;
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        return;
    }
    sqlite3_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN", nullptr, nullptr, nullptr);
    sqlite3_exec(db,
                 (flags & 1)
                     ? "create table logger(row_guid, time_mark, type, device_id, module_id, process_id, "
                       "channel_id, seconds, nanoseconds, ticks, structure)"
                     : "create table logger(row_guid, time_mark, type, device_id, module_id, process_id, "
                       "channel_id, seconds, nanoseconds, ticks, structure, validation)",
                 nullptr, nullptr, nullptr);
    if (!(flags & 2))
        sqlite3_exec(db, "create table descriptors(type, name, descriptor, validation)", nullptr, nullptr,
                     nullptr);
    sqlite3_stmt* insert[2] = {};
    sqlite3_prepare_v2(db, "insert into logger values(?,?,?,?,?,?,?,?,?,?,?,?)", -1, &insert[0], nullptr);
    sqlite3_prepare_v2(db, "insert into descriptors values(?,?,?,?)", -1, &insert[1], nullptr);
    while (in.more()) {
        const int table = (in.byte() & 0x80) ? 1 : 0;
        sqlite3_stmt* s = insert[table];
        const int columns = table ? kDescriptorColumns : kLoggerColumns;
        for (int c = 1; c <= columns; ++c)
            if (s) bindValue(s, c, in);
        if (!s) continue;
        sqlite3_step(s);
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
    }
    sqlite3_finalize(insert[0]);
    sqlite3_finalize(insert[1]);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

void await(CLogger& logger, LoggerThreadID id) {
    for (;;) {
        const StatusThread s = logger.GetReadResult(id);
        if (s == StatusDone || s == StatusFailed || s == StatusNotStarted) return;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CLogger logger("Fuzz_", (scratch() / "first.sqlite").string(), "");
    // The logger reopens only a file of another name: two names in turn.
    static int turn = 0;
    std::string file = (scratch() / (++turn % 2 ? "a.sqlite" : "b.sqlite")).string();
    build(file, data, size);
    logger.SetFileNameForRead(file);

    std::list<kyt::sql::KytRecord> records;
    if (logger.Read(&records, "", "", "", "", "", "", "") == 0) await(logger, ThreadIdRead);
    if (logger.Read(&records, "1970-01-01 00:00:00", "2100-01-01 00:00:00", "5;7", "1", "3", "2;0x10", "4") ==
        0)
        await(logger, ThreadIdRead);
    std::list<std::vector<uint8_t>> descriptors;
    if (logger.ReadRegister(descriptors) == 0) await(logger, ThreadIdReadRegister);
    return 0;
}
