// The shared blocks of the simulated devices (their state and their sample
// rings) live in shared memory, which is never written back to a disk: a
// ring is written at the stream's rate, and where the runtime directory is on
// a disk a file there would cost a filesystem fault at every first write to a
// page. Every page is given when a block is made. Only when shared memory has
// no room is the block a file of the runtime directory (its openers look
// there too). Access rules and the removal with the last user are those of
// os::SharedMemory.
#pragma once

#include <memory>
#include <string_view>
#include <system_error>

#include "varnik/os/shm.h"

namespace varnik::sim {

inline std::unique_ptr<os::SharedMemory> openSharedBlock(std::string_view name, std::size_t size,
                                                         os::OpenMode mode, std::error_code& ec,
                                                         bool below4G = false) {
    os::ShmOptions options;
    options.below4G = below4G;
    options.reserve = true;
    auto block = os::SharedMemory::open(name, size, mode, ec, options);
    if (!block && ec == std::errc::no_space_on_device) {
        options.fileBacked = true;
        options.reserve = false;
        block = os::SharedMemory::open(name, size, mode, ec, options);
    }
    return block;
}

} // namespace varnik::sim
