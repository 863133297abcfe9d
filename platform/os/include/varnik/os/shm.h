// Named shared memory: the stand-in for named file mappings and shared data
// sections. Small blocks are POSIX shared memory; large ones (hundreds of MB)
// are files in the runtime directory mapped shared. The object is removed when
// its last user closes it, and never shared with a wrong size.
//
// Users are counted by the kernel, not in the block: each user holds a shared
// open-file-description lock on a companion lock file in the runtime
// directory, which dies with its process. So a dead process never keeps a
// block alive nor makes a live one vanish, and a block that only dead
// processes had open is removed and made afresh (created() true, zeroed) by
// the next opener, as a Windows mapping would have vanished with its last
// handle. Objects are mode 0600; one of another user is never opened. A block
// nobody reopens is removed by removeUnusedSharedMemory, which a program calls
// for the names it knows its dead predecessors may have left.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

namespace varnik::os {

enum class OpenMode {
    CreateOrOpen, // create if absent, else open the existing block
    CreateNew,    // fail (errc::file_exists) if it exists and has a live user
    OpenExisting  // fail (errc::no_such_file_or_directory) if absent
};

struct ShmOptions {
    bool fileBacked = false; // back by a file in the runtime directory
    bool below4G = false;    // map at an address that fits in 32 bits
    // Every page is given memory when the block is made, so a block the
    // machine has no room for fails to open rather than faulting later
    // (shared memory only; a block of another user of the name keeps its own).
    bool reserve = false;
};

class SharedMemory {
public:
    // windowsName goes through mapObjectName. size is the size the caller needs;
    // opening an existing block of another size fails (errc::invalid_argument)
    // unless size is 0, which takes the existing size.
    static std::unique_ptr<SharedMemory> open(std::string_view windowsName, std::size_t size, OpenMode mode,
                                              std::error_code& ec, ShmOptions options = {});
    ~SharedMemory();
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    void* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool created() const { return created_; } // this call created (and zeroed) the block

private:
    SharedMemory() = default;
    struct Impl;
    std::unique_ptr<Impl> impl_;
    void* data_ = nullptr;
    std::size_t size_ = 0;
    bool created_ = false;
};

// Looks at the block of this name as its next opener would: a block that only
// processes that died had open is removed, with its lock file; one a live
// process uses is left alone. True when nothing of the block is left. Where
// there is nothing, it only looks for the block's lock file.
bool removeUnusedSharedMemory(std::string_view windowsName, std::error_code& ec);

} // namespace varnik::os
