// One results viewer per user: the block "_Lorvane_exe_" that a second start
// hands its file through, and the hold that decides who is first.
//
// The first instance holds a per-process hold for its life; a start that
// finds the hold free is first (whatever a crashed predecessor left in the
// block, which it resets), one that finds it taken is second and hands over.
// The block lives in the user's runtime directory, mode 0600: only the same
// user's processes write it. The window handle at offset 0 is the first
// instance's frame on the post office (0 until the frame exists).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace varnik::os {
class Hold;
class SharedMemory;
} // namespace varnik::os

inline constexpr std::size_t kPassedPathUnits = 260;

struct SingleInstanceBlock {
    uint32_t frameHandle;            // the first instance's main frame, 0 until it exists
    char16_t path[kPassedPathUnits]; // the handed-over path, zero-terminated
    uint8_t unused[516];
};
static_assert(sizeof(SingleInstanceBlock) == 1040);
static_assert(offsetof(SingleInstanceBlock, frameHandle) == 0);
static_assert(offsetof(SingleInstanceBlock, path) == 4);
static_assert(offsetof(SingleInstanceBlock, unused) == 524);

inline constexpr std::string_view kSingleInstanceName = "_Lorvane_exe_";

// Copies a path into the block; false (and the block untouched) when the path
// and its terminator do not fit in 260 units.
bool WritePassedPath(SingleInstanceBlock& block, std::u16string_view path);
// The handed-over path: at most 259 units before a terminator within the 260
// units; nothing when there is no terminator there or the path is empty.
std::optional<std::u16string> ReadPassedPath(const SingleInstanceBlock& block);

class SingleInstance {
public:
    enum class Role { First, Second };

    // Takes the hold or finds it taken, and maps the block. A block that
    // cannot be made leaves a first instance without hand-over.
    static std::unique_ptr<SingleInstance> Open(std::string_view name = kSingleInstanceName);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    Role role() const { return role_; }
    SingleInstanceBlock* block() const; // null without a block
    // Gives up the block and the hold (an automation instance, or the end).
    void Release();

private:
    SingleInstance() = default;
    Role role_ = Role::First;
    std::unique_ptr<varnik::os::Hold> hold_;
    std::unique_ptr<varnik::os::SharedMemory> shm_;
};
