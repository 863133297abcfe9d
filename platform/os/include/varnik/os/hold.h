// Per-process holds: an exclusive use, an ownership marker or an instance slot
// that the kernel releases when the holding process dies. Each hold is a lock
// on a file in the runtime directory (open file description locks), so it
// vanishes with its holder however the holder ends. A released hold leaves no
// file behind, and the files of holders that died are removed by the next
// process that takes a hold, so the runtime directory does not fill up with
// names that carry a process id.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace varnik::os {

class Hold {
public:
    // Takes the hold of that name if it is free; nullptr when another holder
    // (another process, or another Hold object of this one) has it.
    static std::unique_ptr<Hold> tryAcquire(std::string_view name);
    ~Hold(); // releases
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

    // The process id of the holder, 0 when free; -1 when it is held but the
    // holder has not written its id within a few milliseconds.
    static int holder(std::string_view name);
    static bool isHeld(std::string_view name) { return holder(name) != 0; }

private:
    Hold() = default;
    int fd_ = -1;
    std::string path_;
};

} // namespace varnik::os
