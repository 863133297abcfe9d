/*
 * Decides which process is first by trying to take a named hold, and maps a shared block through
 * which a path can be passed. Open sets the role before it touches the block, because only the
 * first instance may clear it. The two path functions share one limit, so whatever the writer
 * accepts fits with its terminator.
 */
#include "SingleInstance.h"

#include <cstring>
#include <system_error>

#include "varnik/os/hold.h"
#include "varnik/os/shm.h"

bool WritePassedPath(SingleInstanceBlock& block, std::u16string_view path) {
    if (path.size() >= kPassedPathUnits) return false;
    std::memcpy(block.path, path.data(), path.size() * sizeof(char16_t));
    block.path[path.size()] = u'\0';
    return true;
}

std::optional<std::u16string> ReadPassedPath(const SingleInstanceBlock& block) {
    std::size_t n = 0;
    // The bound is tested before the unit is read, so a block without a terminator is not read
    // past its end.
    while (n < kPassedPathUnits && block.path[n] != u'\0')
        ++n;
    if (n == 0 || n >= kPassedPathUnits) return std::nullopt; // the receiver copies at most 259
    return std::u16string(block.path, n);
}

std::unique_ptr<SingleInstance> SingleInstance::Open(std::string_view name) {
    std::unique_ptr<SingleInstance> s(new SingleInstance);
    const std::string holdName = std::string(name) + ".first";
    s->hold_ = varnik::os::Hold::tryAcquire(holdName);
    s->role_ = s->hold_ ? Role::First : Role::Second;
    std::error_code ec;
    s->shm_ = varnik::os::SharedMemory::open(name, sizeof(SingleInstanceBlock),
                                             varnik::os::OpenMode::CreateOrOpen, ec);
    if (!s->shm_) {
        // Without a block nothing can be handed over: a second start runs on
        // as a first instance would, as when the mapping failed on Windows.
        s->role_ = Role::First;
        return s;
    }
    if (s->role_ == Role::First) std::memset(s->shm_->data(), 0, sizeof(SingleInstanceBlock));
    return s;
}

SingleInstance::~SingleInstance() = default;

SingleInstanceBlock* SingleInstance::block() const {
    return shm_ ? static_cast<SingleInstanceBlock*>(shm_->data()) : nullptr;
}

void SingleInstance::Release() {
    // The block goes before the hold, so this process has let go of it by the time another start
    // can become first.
    shm_.reset();
    hold_.reset();
}
