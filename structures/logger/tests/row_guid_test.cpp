// The row UUIDs the writer makes: random (version 4, RFC 4122 variant), in
// the 36-character lower-case text form, and new for every row, across the
// blocks of random bytes they are drawn from.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tabrel/logger.h"

namespace fs = std::filesystem;

namespace {

// Gives an empty list when the open or the prepare fails, so a failure surfaces in the caller's
// row count check. The query has no ORDER BY, so don't rely on the order of the result.
std::vector<std::string> RowGuids(const std::string& file) {
    std::vector<std::string> out;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT row_guid FROM logger", -1, &s, nullptr) == SQLITE_OK)
            while (sqlite3_step(s) == SQLITE_ROW)
                out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
        sqlite3_finalize(s);
    }
    // Runs after a failed open too, since SQLite usually hands back a handle even then.
    sqlite3_close(db);
    return out;
}

bool IsRandomUuidText(const std::string& g) {
    if (g.size() != 36) return false;
    for (std::size_t i = 0; i < g.size(); ++i) {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        // Rejects both a missing hyphen and a stray one; the positions give groups of 8-4-4-4-12.
        if (hyphen != (g[i] == '-')) return false;
        if (!hyphen && !(std::isdigit(static_cast<unsigned char>(g[i])) || (g[i] >= 'a' && g[i] <= 'f')))
            return false;
    }
    // Index 14 holds the version digit. Index 19 holds the variant in its top two bits, binary 10,
    // which leaves 8, 9, a or b.
    return g[14] == '4' && std::string("89ab").find(g[19]) != std::string::npos;
}

TEST(LoggerRowGuid, RandomVersionFourAndNewForEveryRow) {
    const fs::path dir = fs::path(::testing::TempDir()) / ("tabrel-guid-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string file = (dir / "guids.sqlite").string();
    constexpr int kRows = 700; // batches that draw more than one block of random bytes
    {
        // Scoped so that the logger is destroyed before the rows are read back.
        CLogger logger("G", file, "");
        // Eight 64-bit words give the 64 bytes passed to ktOpenStructure, aligned for 64-bit
        // fields.
        std::vector<uint64_t> words(8);
        auto* h = reinterpret_cast<KytHeader*>(words.data());
        for (int i = 0; i < kRows; ++i) {
            ktOpenStructure(h, 5, 64);
            h->seconds = 1000 + uint64_t(i);
            ktCloseStructure(h);
            ASSERT_EQ(logger.Write(*h), 0);
        }
    }
    const std::vector<std::string> guids = RowGuids(file);
    // Without this, an empty list would pass both checks below.
    ASSERT_EQ(guids.size(), std::size_t(kRows));
    for (const std::string& g : guids)
        ASSERT_TRUE(IsRandomUuidText(g)) << g;
    // The set drops duplicates, so one repeated UUID would make it 699 against 700.
    EXPECT_EQ(std::set<std::string>(guids.begin(), guids.end()).size(), guids.size());
    fs::remove_all(dir);
}

} // namespace
