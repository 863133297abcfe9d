// The logger service's own source, its main renamed, for the fuzz targets of
// the files it reads: its journal and the tails of the .klbd files it appends to.
#pragma once

#define main loggerServiceMain
#include "../main.cpp"
#undef main

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace fuzzing {

inline const std::filesystem::path& scratch() {
    static const std::filesystem::path dir = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "logger-service-fuzz-XXXXXX").string();
        std::filesystem::path p = ::mkdtemp(pattern.data()) ? std::filesystem::path(pattern)
                                                            : std::filesystem::temp_directory_path();
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(scratch(), ec);
        });
        return p;
    }();
    return dir;
}

inline bool writeFile(const std::string& path, const uint8_t* data, size_t size) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = size == 0 || WriteAll(fd, data, size, 0);
    ::close(fd);
    return ok;
}

} // namespace fuzzing
