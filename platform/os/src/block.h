// Named blocks shared between processes: the machinery under shared memory,
// named mutexes and named events.
//
// Every block has a companion lock file in the runtime directory. Byte 0 of
// it is a gate, locked exclusively for the short time a process opens or
// closes the block; byte 1 carries a shared lock for as long as a process has
// the block open. These are open-file-description locks, which the kernel
// drops when a process dies, so "is anybody else using this block?" is one
// attempt at an exclusive lock on byte 1, and a dead user neither keeps a
// block alive nor makes a live one vanish. A block found without live users is
// left over from processes that died: it is removed and made afresh (zeroed).
// The last user to close removes the object and the lock file.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "varnik/os/shm.h"

namespace varnik::os::detail {

class Block {
public:
    // kind is appended to the mapped name ("" for shared memory, ".mtx", ".evt"),
    // so a mutex and a block of one name are two objects. init runs on a new
    // block before any other process can see it.
    static std::unique_ptr<Block> open(std::string_view windowsName, std::string_view kind, std::size_t size,
                                       OpenMode mode, ShmOptions options, std::error_code& ec,
                                       const std::function<void(void*)>& init = {});
    ~Block();
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    void* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool created() const { return created_; }

private:
    Block() = default;
    int lockFd_ = -1;
    void* data_ = nullptr;
    std::size_t size_ = 0;
    bool created_ = false;
    bool low_ = false;
    bool fileBacked_ = false;
    std::string shmName_;  // POSIX shared memory name, when not file-backed
    std::string dataPath_; // the backing file, when file-backed
    std::string lockPath_;
};

} // namespace varnik::os::detail
