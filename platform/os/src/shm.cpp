#include "varnik/os/shm.h"

#include <sys/stat.h>

#include <cerrno>

#include "block.h"
#include "varnik/os/dirs.h"
#include "varnik/os/names.h"

namespace varnik::os {

struct SharedMemory::Impl {
    std::unique_ptr<detail::Block> block;
};

std::unique_ptr<SharedMemory> SharedMemory::open(std::string_view windowsName, std::size_t size,
                                                 OpenMode mode, std::error_code& ec, ShmOptions options) {
    try {
        auto block = detail::Block::open(windowsName, "", size, mode, options, ec);
        if (!block) return nullptr;
        std::unique_ptr<SharedMemory> s(new SharedMemory);
        s->data_ = block->data();
        s->size_ = block->size();
        s->created_ = block->created();
        s->impl_ = std::make_unique<Impl>();
        s->impl_->block = std::move(block);
        return s;
    } catch (const std::bad_alloc&) {
        ec = std::make_error_code(std::errc::not_enough_memory);
        return nullptr;
    }
}

SharedMemory::~SharedMemory() = default;

bool removeUnusedSharedMemory(std::string_view windowsName, std::error_code& ec) {
    try {
        ec.clear();
        const auto dir = runtimeDir(ec);
        if (ec) return false;
        // A block's lock file is made before the block and removed after it.
        const std::string lock = (dir / (objectFileName(windowsName) + ".lock")).string();
        struct stat st {};
        if (lstat(lock.c_str(), &st) != 0 && errno == ENOENT) return true;
        // Opening an existing block removes it when it has no live user; a
        // live block is only counted a moment longer (and removed here if its
        // last other user leaves meanwhile).
        auto block = detail::Block::open(windowsName, "", 0, OpenMode::OpenExisting, {}, ec);
        if (block) return false;
        if (ec == std::errc::no_such_file_or_directory) {
            ec.clear();
            return true;
        }
        return false;
    } catch (const std::bad_alloc&) {
        ec = std::make_error_code(std::errc::not_enough_memory);
        return false;
    }
}

} // namespace varnik::os
