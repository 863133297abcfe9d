/*
 * Derives the names a logger works with from one text: the database file, its mutex, the numbered
 * files that follow it and their directory. Searches for ".sqlite" begin after the last slash or
 * backslash, so a directory such as x.sqlite.d does not count as an extension. Free disk space
 * comes from an installed query when there is one, otherwise from statvfs.
 */
#include <cstdio>
#include <mutex>
#include <sys/statvfs.h>

#include "internal.h"

namespace tabrel {
namespace {

size_t FileNameStart(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? 0 : slash + 1;
}

std::mutex& QueryLock() {
    static std::mutex m;
    return m;
}
FreeSpaceQuery& Query() {
    static FreeSpaceQuery q;
    return q;
}

} // namespace

std::string LoggerFileName(const std::string& text) {
    if (text.empty()) return "logger.sqlite";
    if (text.find(".sqlite", FileNameStart(text)) != std::string::npos) return text;
    return text + ".sqlite";
}

std::string LoggerMutexName(const std::string& fileName) {
    std::string name = "Mutex_" + fileName;
    for (auto& c : name)
        if (c == '\\') c = '_';
    return name;
}

// Cuts at the first ".sqlite" of the file name, so a.sqlite.bak gives a, and number 1 becomes
// a_0001.sqlite.
std::string SeriesStem(const std::string& baseName) {
    size_t at = baseName.find(".sqlite", FileNameStart(baseName));
    return at == std::string::npos ? baseName : baseName.substr(0, at);
}

std::string RotationName(const std::string& baseName, int32_t number) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "_%04d.sqlite", number);
    return SeriesStem(baseName) + suffix;
}

std::string DirectoryPart(const std::string& path) {
    size_t at = path.rfind('/');
    if (at == std::string::npos) at = path.rfind('\\');
    return at == std::string::npos ? std::string{} : path.substr(0, at + 1);
}

bool IsSeriesFile(const std::string& stemName, const std::string& fileName) {
    if (fileName == stemName + ".sqlite") return true;
    const std::string head = stemName + "_";
    const std::string tail = ".sqlite";
    // Room for at least four digits: run_12.sqlite has 13 characters where stem run needs 4 + 7 +
    // 4 = 15. This also keeps the subtractions below from wrapping.
    if (fileName.size() < head.size() + tail.size() + 4) return false;
    if (fileName.compare(0, head.size(), head) != 0) return false;
    if (fileName.compare(fileName.size() - tail.size(), tail.size(), tail) != 0) return false;
    for (size_t i = head.size(); i < fileName.size() - tail.size(); ++i)
        if (fileName[i] < '0' || fileName[i] > '9') return false;
    return true;
}

void SetFreeSpaceQuery(FreeSpaceQuery query) {
    std::lock_guard<std::mutex> l(QueryLock());
    Query() = std::move(query);
}

bool QueryFreeSpace(const std::string& directory, double& freeBytes) {
    {
        // The query runs under the lock, so it must not call SetFreeSpaceQuery itself: the mutex
        // is not recursive.
        std::lock_guard<std::mutex> l(QueryLock());
        if (Query()) return Query()(directory, freeBytes);
    }
    struct statvfs st {};
    if (statvfs(directory.empty() ? "." : directory.c_str(), &st) != 0) return false;
    freeBytes = double(st.f_bavail) * double(st.f_frsize);
    return true;
}

} // namespace tabrel
