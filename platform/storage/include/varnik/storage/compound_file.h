// A writer of compound files (version 3, 512-byte sectors), the container an
// Excel 97-2003 workbook lives in. It does what a save needs of structured
// storage and nothing more: create or replace a file and hold it locked while
// it is open, create streams in its root, open one and write it.
//
// Every change is written to the file at once (direct mode: there is no
// commit). The file holds a header, the FAT (with DIFAT sectors once the FAT
// needs more than 109 sectors), the directory (the root entry and one entry
// per stream), and, for the streams under 4,096 bytes, the mini FAT and the
// mini stream. Class ids and time stamps are zero, so the same streams always
// give the same bytes.
//
// The lock is an exclusive flock on the open descriptor: a second writer of
// the same file is refused until the first is released. Streams are limited to
// 0x80000000 bytes, the bound the version-3 format sets.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace varnik::storage {

constexpr uint32_t kSectorSize = 512;
constexpr uint32_t kMiniSectorSize = 64;
constexpr uint32_t kMiniStreamCutoff = 4096;
constexpr uint64_t kMaxStreamSize = 0x80000000ull;
constexpr std::size_t kMaxNameUnits = 31;

class CompoundFile;

// An open stream: writes go at its position, which starts at 0.
class Stream {
public:
    Stream() = default;
    bool valid() const { return file_ != nullptr; }
    // Writes all of data at the position and moves the position past it; the
    // file on disk holds the new contents when this returns true.
    bool write(std::span<const uint8_t> data, std::error_code& ec);
    uint64_t size() const;

private:
    friend class CompoundFile;
    Stream(CompoundFile* file, std::size_t entry) : file_(file), entry_(entry) {}
    CompoundFile* file_ = nullptr;
    std::size_t entry_ = 0;
    uint64_t position_ = 0;
};

class CompoundFile {
public:
    // Creates the file, or empties an existing one, locks it and writes an
    // empty compound file (the root entry alone). Null with ec set when the
    // file cannot be opened, is locked by another writer or cannot be written.
    static std::unique_ptr<CompoundFile> create(const std::filesystem::path& path, std::error_code& ec);
    ~CompoundFile(); // releases the lock and closes the file

    CompoundFile(const CompoundFile&) = delete;
    CompoundFile& operator=(const CompoundFile&) = delete;

    // Creates an empty stream in the root, replacing one of the same name.
    // Names are 1 to 31 UTF-16 units without '/', '\\', ':' or '!'.
    bool createStream(std::u16string_view name, std::error_code& ec);
    // Opens a stream made by createStream; invalid with ec set when there is none.
    Stream openStream(std::u16string_view name, std::error_code& ec);

    const std::filesystem::path& path() const { return path_; }

private:
    friend class Stream;
    struct Entry {
        std::u16string name;
        uint64_t size = 0;
        // Small streams are kept here (they live in the mini stream); a large
        // one is read back from the file when another change moves it.
        std::vector<uint8_t> smallData;
        uint64_t fileOffset = 0;
    };
    CompoundFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
    bool writeAt(std::size_t entry, uint64_t position, std::span<const uint8_t> data, std::error_code& ec);
    bool flush(std::size_t changed, std::span<const uint8_t> changedData, std::error_code& ec);

    std::filesystem::path path_;
    int fd_ = -1;
    std::vector<Entry> entries_;
};

} // namespace varnik::storage
