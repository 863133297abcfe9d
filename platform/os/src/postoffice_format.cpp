/*
 * Converts request and reply frames to and from fixed-size bytes, and manages a table of windows
 * inside a memory block the caller supplies. Received bytes go through FrameReader::feed, come out
 * of next as decoded frames, and are judged separately by checkRequest. The registry methods work
 * directly on the block, so it must have passed init or repair before lookups mean anything. A new
 * window takes a handle from allocate, a slot from freeSlot and is then stored with write. No
 * method here takes a lock, so callers must serialise changes themselves.
 */
#include "postoffice_format.h"

#include <cstring>
#include <set>

#include "varnik/os/bytes.h"
#include "varnik/os/postoffice.h"

namespace varnik::os::postoffice {

static_assert(kEntries == kRegistryCapacity);
static_assert(kNameBytes == kMaxWindowName + 1);
// The fixed fields fill 24 bytes, the name 96 and the reserved tail 8, which makes 128. Changing
// one size without the others would make neighbouring entries overlap or leave gaps.
static_assert(24 + kNameBytes + 8 == kEntrySize);

// Fields are stored one by one at fixed offsets, so struct padding and host byte order never reach
// the wire. The offsets must stay in step with decodeFrame.
void encodeFrame(const Frame& f, uint8_t out[kFrameSize]) {
    storeLE<uint32_t>(out + 0, f.kind);
    storeLE<uint32_t>(out + 4, f.serial);
    storeLE<uint32_t>(out + 8, f.window);
    storeLE<uint32_t>(out + 12, f.code);
    storeLE<uint64_t>(out + 16, f.wParam);
    storeLE<int64_t>(out + 24, f.lParam);
    storeLE<uint64_t>(out + 32, f.acceptBy);
    storeLE<int32_t>(out + 40, f.x);
    storeLE<int32_t>(out + 44, f.y);
    storeLE<int32_t>(out + 48, f.width);
    storeLE<int32_t>(out + 52, f.height);
}

Frame decodeFrame(const uint8_t in[kFrameSize]) {
    Frame f;
    f.kind = loadLE<uint32_t>(in + 0);
    f.serial = loadLE<uint32_t>(in + 4);
    f.window = loadLE<uint32_t>(in + 8);
    f.code = loadLE<uint32_t>(in + 12);
    f.wParam = loadLE<uint64_t>(in + 16);
    f.lParam = loadLE<int64_t>(in + 24);
    f.acceptBy = loadLE<uint64_t>(in + 32);
    f.x = loadLE<int32_t>(in + 40);
    f.y = loadLE<int32_t>(in + 44);
    f.width = loadLE<int32_t>(in + 48);
    f.height = loadLE<int32_t>(in + 52);
    return f;
}

Status checkRequest(const Frame& f) {
    // The handle is tested before the kind, so an unknown kind with window 0 yields NoWindow, not
    // Bad.
    if (!validHandle(f.window)) return Status::NoWindow;
    switch (static_cast<Kind>(f.kind)) {
    case Kind::Post:
    case Kind::Ping:
    case Kind::Rect:
        return Status::Ok;
    case Kind::Show:
        switch (static_cast<ShowCommand>(static_cast<int32_t>(f.code))) {
        case ShowCommand::Hide:
        case ShowCommand::Show:
        case ShowCommand::Restore:
            return Status::Ok;
        }
        return Status::Bad;
    case Kind::Move:
        // A window of more than 2^20 pixels a side is no window.
        return f.width >= 0 && f.height >= 0 && f.width <= (1 << 20) && f.height <= (1 << 20) ? Status::Ok
                                                                                              : Status::Bad;
    case Kind::Reply:
        break;
    }
    return Status::Bad;
}

bool FrameReader::feed(const uint8_t* data, std::size_t size) {
    // Testing size first keeps the subtraction from wrapping below zero. The limit is 64 * 56 =
    // 3584 bytes: with 3500 pending, another 100 is refused and the buffer stays as it was.
    if (size > kMaxPending || pending() > kMaxPending - size) return false;
    if (start_ > 0) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    buffer_.append(reinterpret_cast<const char*>(data), size);
    return true;
}

bool FrameReader::next(Frame& f) {
    // A partial frame waits for more bytes: after 120 bytes, two calls succeed and 8 bytes stay
    // pending.
    if (pending() < kFrameSize) return false;
    f = decodeFrame(reinterpret_cast<const uint8_t*>(buffer_.data() + start_));
    start_ += kFrameSize;
    return true;
}

// ---- Registry ----

namespace {

uint32_t seeded(uint32_t seed) {
    // Dropping the top bit can leave zero, as with 0x80000000, and zero is no valid handle, so it
    // becomes 1.
    seed &= 0x7FFFFFFFu;
    return seed == 0 ? 1 : seed;
}

} // namespace

void Registry::init(uint32_t seed) {
    std::memset(base_, 0, kRegistrySize);
    storeLE<uint32_t>(base_ + 4, kRegistryVersion);
    storeLE<uint32_t>(base_ + 8, static_cast<uint32_t>(kEntries));
    storeLE<uint32_t>(base_ + 12, seeded(seed));
    // The magic goes in last, so an init cut short leaves a header that headerValid rejects.
    storeLE<uint32_t>(base_ + 0, kRegistryMagic);
}

bool Registry::headerValid() const {
    return loadLE<uint32_t>(base_) == kRegistryMagic && loadLE<uint32_t>(base_ + 4) == kRegistryVersion &&
           loadLE<uint32_t>(base_ + 8) == kEntries;
}

std::optional<Entry> Registry::entry(std::size_t i) const {
    if (i >= kEntries) return std::nullopt;
    const uint8_t* p = at(i);
    if (loadLE<uint32_t>(p) != static_cast<uint32_t>(EntryState::Live)) return std::nullopt;
    Entry e;
    e.handle = loadLE<uint32_t>(p + 4);
    e.pid = loadLE<int32_t>(p + 8);
    e.flags = loadLE<uint32_t>(p + 12);
    e.startTime = loadLE<uint64_t>(p + 16);
    const char* name = reinterpret_cast<const char*>(p + 24);
    const std::size_t len = strnlen(name, kNameBytes);
    // A length of kNameBytes means no terminator was found within the field.
    if (len == kNameBytes || !validHandle(e.handle) || e.pid <= 0) return std::nullopt;
    e.name.assign(name, len);
    return e;
}

std::size_t Registry::repair(uint32_t seed) {
    if (!headerValid()) {
        // Counted before init, which zeroes the states.
        std::size_t live = 0;
        for (std::size_t i = 0; i < kEntries; ++i)
            if (loadLE<uint32_t>(at(i)) != 0) ++live;
        init(seed);
        return live;
    }
    if (!validHandle(loadLE<uint32_t>(base_ + 12))) storeLE<uint32_t>(base_ + 12, seeded(seed));
    std::size_t freed = 0;
    std::set<uint32_t> handles;
    std::set<std::string> names;
    for (std::size_t i = 0; i < kEntries; ++i) {
        const uint32_t state = loadLE<uint32_t>(at(i));
        if (state == static_cast<uint32_t>(EntryState::Free)) continue;
        std::optional<Entry> e = entry(i);
        // The earliest holder of a handle or name wins. Unnamed windows may repeat, so empty names
        // skip the duplicate test.
        const bool keep =
            e && handles.insert(e->handle).second && (e->name.empty() || names.insert(e->name).second);
        if (!keep) {
            clear(i);
            ++freed;
        }
    }
    return freed;
}

std::optional<std::size_t> Registry::find(uint32_t handle) const {
    if (!validHandle(handle)) return std::nullopt;
    for (std::size_t i = 0; i < kEntries; ++i)
        if (loadLE<uint32_t>(at(i)) == static_cast<uint32_t>(EntryState::Live) &&
            loadLE<uint32_t>(at(i) + 4) == handle && entry(i))
            return i;
    return std::nullopt;
}

std::optional<std::size_t> Registry::findName(std::string_view name) const {
    if (name.empty() || name.size() >= kNameBytes) return std::nullopt;
    for (std::size_t i = 0; i < kEntries; ++i)
        if (auto e = entry(i); e && e->name == name) return i;
    return std::nullopt;
}

std::optional<std::size_t> Registry::freeSlot() const {
    // Entries stuck in Writing are passed over until repair frees them.
    for (std::size_t i = 0; i < kEntries; ++i)
        if (loadLE<uint32_t>(at(i)) == static_cast<uint32_t>(EntryState::Free)) return i;
    return std::nullopt;
}

void Registry::write(std::size_t i, const Entry& e) {
    if (i >= kEntries) return;
    uint8_t* p = at(i);
    // Marked first, so a writer that dies half-way leaves an entry repair frees.
    storeLE<uint32_t>(p, static_cast<uint32_t>(EntryState::Writing));
    storeLE<uint32_t>(p + 4, e.handle);
    storeLE<int32_t>(p + 8, e.pid);
    storeLE<uint32_t>(p + 12, e.flags);
    storeLE<uint64_t>(p + 16, e.startTime);
    // Clearing the whole field removes the old name and guarantees a terminator: a 100-byte name
    // is cut to 95 bytes plus a zero.
    std::memset(p + 24, 0, kNameBytes + 8);
    std::memcpy(p + 24, e.name.data(), std::min(e.name.size(), kNameBytes - 1));
    storeLE<uint32_t>(p, static_cast<uint32_t>(EntryState::Live));
}

void Registry::clear(std::size_t i) {
    // All zeroes is also the Free state.
    if (i < kEntries) std::memset(at(i), 0, kEntrySize);
}

uint32_t Registry::allocate() {
    uint32_t h = loadLE<uint32_t>(base_ + 12);
    if (!validHandle(h)) h = 1;
    // At most kEntries handles are live, so kEntries + 1 tries find a free one.
    for (std::size_t tries = 0; tries <= kEntries; ++tries) {
        const uint32_t candidate = h;
        h = candidate == 0x7FFFFFFFu ? 1 : candidate + 1;
        if (!find(candidate)) {
            // Saving the following number means a released handle is not reused at once. The
            // candidate itself is not reserved in the table until write stores it.
            storeLE<uint32_t>(base_ + 12, h);
            return candidate;
        }
    }
    return 0;
}

} // namespace varnik::os::postoffice
