// Structures logged per second through CLogger::Write (until every row is
// committed) against the SQLite C API inserting the same rows into the same
// schema with the same pragmas (rollback journal, synchronous=FULL) and the
// logger's mean transaction size: a new UUID text, the time mark, the header
// fields and the whole structure per row, one prepared statement, one
// transaction per batch. On tmpfs (the CPU paths) and on the build disk
// (the syncs). Goal: at least 0.9 of the C API's rate at both.
//
//   tabrel_write [--count N] [--rounds R]
#include <sqlite3.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "goal.h"
#include "tabrel/logger.h"
#include "varnik/os/sync.h"

namespace {

using Clock = std::chrono::steady_clock;

class BenchLogger : public CLogger {
public:
    using CLogger::CLogger;
    double MeanBatch() const {
        return m_batchesWritten ? double(m_rowsWritten) / double(m_batchesWritten) : 0.0;
    }
    const std::string& Schema() const { return m_schemaStatement; }
    const std::string& Insert() const { return m_insertStructure; }
    uint64_t Rows() const { return m_rowsWritten; }
    // As destruction does first: the writer stores what is pending and ends.
    void Finish() {
        if (m_stop) m_stop->set();
        if (m_writerThread.joinable()) m_writerThread.join();
    }
};

struct Outcome {
    double rate = 0;
    double batch = 0;
    std::string schema, insert;
};

// The structure both sides store: 128 bytes, type 5, checked and closed.
std::vector<uint64_t> structure(uint64_t seconds) {
    std::vector<uint64_t> words(16);
    auto* h = reinterpret_cast<KytHeader*>(words.data());
    ktOpenStructure(h, 5, 128);
    h->device_id = 1;
    h->module_id = 2;
    h->process_id = 3;
    h->channel_id = 4;
    h->seconds = seconds;
    ktCloseStructure(h);
    return words;
}

Outcome runLogger(const std::string& file, int count) {
    std::filesystem::remove(file);
    std::vector<uint64_t> words(16);
    auto* h = reinterpret_cast<KytHeader*>(words.data());
    Outcome o;
    {
        BenchLogger logger("bench", file, "");
        // The file and its schema exist before the clock starts, as for the reference.
        const auto start = Clock::now();
        for (int i = 0; i < count; ++i) {
            ktOpenStructure(h, 5, 128);
            h->device_id = 1;
            h->module_id = 2;
            h->process_id = 3;
            h->channel_id = 4;
            h->seconds = 1000 + uint64_t(i);
            ktCloseStructure(h);
            if (logger.Write(*h) != 0) std::fprintf(stderr, "tabrel_write: write refused\n");
        }
        logger.Finish();
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        if (logger.Rows() != uint64_t(count)) {
            std::fprintf(stderr, "tabrel_write: only %llu of %d rows\n", (unsigned long long)logger.Rows(),
                         count);
            return o;
        }
        o.rate = count / elapsed;
        o.batch = logger.MeanBatch();
        o.schema = logger.Schema();
        o.insert = logger.Insert();
    }
    std::filesystem::remove(file);
    return o;
}

// The same rows through the C API; rows per second, 0 on failure.
double runSqlite(const std::string& file, int count, double meanBatch, const Outcome& like) {
    std::filesystem::remove(file);
    sqlite3* db = nullptr;
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) return 0;
    sqlite3_exec(db, "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    if (sqlite3_exec(db, like.schema.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db, like.insert.c_str(), -1, &insert, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return 0;
    }
    const int batch = std::max(1, int(meanBatch + 0.5));
    const auto start = Clock::now();
    int done = 0;
    bool ok = true;
    while (ok && done < count) {
        const int n = std::min(batch, count - done);
        char mark[32];
        const std::time_t now = std::time(nullptr);
        std::tm tm{};
        gmtime_r(&now, &tm);
        std::strftime(mark, sizeof mark, "%Y-%m-%d %H:%M:%S", &tm);
        ok = sqlite3_exec(db, "BEGIN TRANSACTION", nullptr, nullptr, nullptr) == SQLITE_OK;
        for (int i = 0; ok && i < n; ++i) {
            const std::vector<uint64_t> words = structure(1000 + uint64_t(done + i));
            const auto* h = reinterpret_cast<const KytHeader*>(words.data());
            uuid_t u;
            uuid_generate(u);
            char guid[37];
            uuid_unparse_lower(u, guid);
            sqlite3_bind_text(insert, 1, guid, 36, SQLITE_TRANSIENT);
            sqlite3_bind_int64(insert, 2, int64_t(h->device_id));
            sqlite3_bind_int(insert, 3, int32_t(h->module_id));
            sqlite3_bind_int(insert, 4, h->process_id);
            sqlite3_bind_int(insert, 5, h->channel_id);
            sqlite3_bind_int64(insert, 6, int64_t(h->seconds));
            sqlite3_bind_int(insert, 7, int32_t(h->nanoseconds));
            sqlite3_bind_int(insert, 8, int32_t(h->ticks));
            sqlite3_bind_text(insert, 9, mark, -1, SQLITE_STATIC);
            sqlite3_bind_blob(insert, 10, words.data(), int(h->size), SQLITE_STATIC);
            sqlite3_bind_int(insert, 11, 0);
            sqlite3_bind_int(insert, 12, int32_t(h->type));
            ok = sqlite3_step(insert) == SQLITE_DONE;
            sqlite3_reset(insert);
        }
        ok = ok && sqlite3_exec(db, "END TRANSACTION", nullptr, nullptr, nullptr) == SQLITE_OK;
        done += n;
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    sqlite3_finalize(insert);
    sqlite3_close(db);
    std::filesystem::remove(file);
    return ok ? count / elapsed : 0;
}

} // namespace

int main(int argc, char** argv) {
    int count = 50000, rounds = 3;
    for (int i = 1; i < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--count" && i + 1 < argc)
            count = std::max(100, std::atoi(argv[i + 1]));
        else if (a == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[i + 1]));
        else {
            std::fprintf(stderr, "usage: tabrel_write [--count N] [--rounds R]\n");
            return 2;
        }
    }
    varnik::bench::Goals goals("tabrel_write");
    struct Place {
        const char* name;
        std::string dir;
    } places[] = {{"tmpfs", "/dev/shm"}, {"disk", std::filesystem::current_path().string()}};
    for (const auto& place : places) {
        const std::string file = place.dir + "/tabrel-bench-" + std::to_string(getpid()) + ".sqlite";
        // Rounds interleaved, the best of each side: the machine's noise only slows.
        double ours = 0, reference = 0, batch = 0;
        for (int r = 0; r < rounds; ++r) {
            const Outcome o = runLogger(file, count);
            if (o.rate <= 0) return 1;
            const double c = runSqlite(file, count, o.batch, o);
            if (c <= 0) {
                std::fprintf(stderr, "tabrel_write: the SQLite reference failed in %s\n", place.dir.c_str());
                return 1;
            }
            if (o.rate > ours) ours = o.rate, batch = o.batch;
            reference = std::max(reference, c);
        }
        std::printf(
            "tabrel_write %-5s: logger %.0f structures/s (mean batch %.1f), SQLite C API %.0f rows/s\n",
            place.name, ours, batch, reference);
        goals.check(std::string("SQLite C API, same rows and batch, ") + place.name, ours / reference,
                    varnik::bench::Better::Higher, 0.9);
    }
    return goals.status();
}
