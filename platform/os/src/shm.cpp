#include "varnik/os/shm.h"

#include "block.h"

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

} // namespace varnik::os
