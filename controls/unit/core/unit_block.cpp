/*
 * Implements the slot table and the exchange block that a starter and its program share across
 * processes. In the table, take reserves a slot under a process id, setHolder can change that id,
 * and claim finds the slot by it, returns the name and frees the slot. In the block, takeToken
 * clears a flag byte that setFlag sets again, sleeping on the one futex word that holds all four
 * flags. The readers load the state or kind word first and copy the payload after it.
 */
#include "unit_block.h"

#include <chrono>
#include <climits>
#include <cstring>
#include <linux/futex.h>
#include <mutex>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "varnik/os/process.h"
#include "varnik/os/shm.h"
#include "varnik/os/sync.h"

namespace varnik::unit {

namespace {

using Word = std::atomic_ref<uint32_t>;

uint32_t& flagWord(UnitExchangeBlock& b) {
    return *reinterpret_cast<uint32_t*>(&b.notifyProgram);
}

// Relies on little-endian byte order: DataFree is 2, so its mask is 0x00FF0000, the byte at offset
// 18.
constexpr uint32_t mask(Flag f) {
    return 0xFFu << (8 * static_cast<uint32_t>(f));
}

void futexWait(uint32_t* word, uint32_t expected, int64_t timeoutNs) {
    timespec ts{static_cast<time_t>(timeoutNs / 1000000000), static_cast<long>(timeoutNs % 1000000000)};
    // The kernel sleeps only while the word still equals `expected`, and the timeout is relative.
    // Wake, timeout and signal all return alike, so the caller must check the word again. Without
    // the private flag the futex works between processes.
    syscall(SYS_futex, word, FUTEX_WAIT, expected, &ts, nullptr, 0);
}

void futexWakeAll(uint32_t* word) {
    syscall(SYS_futex, word, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

void writeName(UnitSlot& s, std::string_view block) {
    std::memset(s.name, 0, sizeof s.name);
    // Keeps at most 32 units, so the last of the 33 stays 0 as terminator.
    for (std::size_t i = 0; i < block.size() && i + 1 < kSlotNameUnits; ++i)
        s.name[i] = static_cast<char16_t>(static_cast<unsigned char>(block[i]));
}

} // namespace

// ---- the slot table

struct UnitSlotTable::Guard {
    explicit Guard(os::NamedMutex& m) : m_(m) { ok_ = m_.lock() != os::WaitResult::Failed; }
    ~Guard() {
        if (ok_) m_.unlock();
    }
    os::NamedMutex& m_;
    bool ok_ = false;
};

UnitSlotTable* UnitSlotTable::instance() {
    // Runs once per process, so a failure is remembered too: later calls return the same nullptr
    // without another try.
    static UnitSlotTable* table = []() -> UnitSlotTable* {
        std::unique_ptr<UnitSlotTable> t(new UnitSlotTable);
        std::error_code ec;
        t->lock_ = os::NamedMutex::open(kLockName, ec);
        if (!t->lock_) return nullptr;
        // Created zeroed, which is the table's initial state: there is
        // nothing else to set up before others may use it.
        t->shm_ =
            os::SharedMemory::open(kBlockName, sizeof(UnitSlotTableData), os::OpenMode::CreateOrOpen, ec);
        if (!t->shm_) return nullptr;
        t->data_ = static_cast<UnitSlotTableData*>(t->shm_->data());
        return t.release();
    }();
    return table;
}

std::optional<std::size_t> UnitSlotTable::take(std::string_view block, uint32_t holder) {
    Guard g(*lock_);
    // The second pass matters only when the first found all 20 slots held: it searches again after
    // the slots of dead processes were freed. `holder` must not be 0, which would leave the slot
    // marked free.
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t i = 0; i < kSlotCount; ++i) {
            UnitSlot& s = data_->slots[i];
            if (s.processId != 0) continue;
            s.processId = holder;
            writeName(s, block);
            return i;
        }
        // Slots of programs that ended without registering come back.
        for (UnitSlot& s : data_->slots)
            if (s.processId != 0 && !os::isProcessAlive(static_cast<int>(s.processId))) {
                s.processId = 0;
                writeName(s, {});
            }
    }
    return std::nullopt;
}

void UnitSlotTable::setHolder(std::size_t slot, uint32_t processId) {
    if (slot >= kSlotCount) return;
    Guard g(*lock_);
    data_->slots[slot].processId = processId;
}

void UnitSlotTable::release(std::size_t slot) {
    if (slot >= kSlotCount) return;
    Guard g(*lock_);
    data_->slots[slot].processId = 0;
    writeName(data_->slots[slot], {});
}

std::optional<std::string> UnitSlotTable::claim(uint32_t processId) {
    // 0 marks a free slot, so searching for it would match one that nobody holds.
    if (processId == 0) return std::nullopt;
    Guard g(*lock_);
    for (UnitSlot& s : data_->slots) {
        if (s.processId != processId) continue;
        std::string name;
        for (std::size_t i = 0; i + 1 < kSlotNameUnits && s.name[i] != 0; ++i)
            name.push_back(s.name[i] < 0x80 ? static_cast<char>(s.name[i]) : '?');
        s.processId = 0;
        writeName(s, {});
        return name;
    }
    return std::nullopt;
}

UnitSlotTableData UnitSlotTable::snapshot() {
    Guard g(*lock_);
    return *data_;
}

void UnitSlotTable::put(std::size_t slot, uint32_t processId, std::string_view block) {
    if (slot >= kSlotCount) return;
    Guard g(*lock_);
    data_->slots[slot].processId = processId;
    writeName(data_->slots[slot], block);
}

// ---- the block

bool flag(UnitExchangeBlock& b, Flag f) {
    return (Word(flagWord(b)).load(std::memory_order_acquire) & mask(f)) != 0;
}

// Setting ORs in only bit 0, while clearing wipes the whole byte, because flag counts any nonzero
// byte as set. All waiters are woken since those of different flags sleep on the same word; each
// checks its own byte again.
void setFlag(UnitExchangeBlock& b, Flag f, bool on) {
    Word w(flagWord(b));
    if (on)
        w.fetch_or(1u << (8 * static_cast<uint32_t>(f)), std::memory_order_acq_rel);
    else
        w.fetch_and(~mask(f), std::memory_order_acq_rel);
    futexWakeAll(&flagWord(b));
}

bool takeToken(UnitExchangeBlock& b, Flag token, int32_t timeoutMs) {
    using Clock = std::chrono::steady_clock;
    // Fixed once, so wakes caused by the other flags do not prolong the wait.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    uint32_t* word = &flagWord(b);
    Word w(*word);
    for (;;) {
        uint32_t v = w.load(std::memory_order_acquire);
        if (v & mask(token)) {
            // Fails when any of the four bytes changed meanwhile, or spuriously; the loop then
            // reloads, so a neighbour's flag is never overwritten with an old value.
            if (w.compare_exchange_weak(v, v & ~mask(token), std::memory_order_acq_rel)) return true;
            continue;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        // Passing the value just examined closes the gap before sleeping: if the token is freed in
        // between, the word differs and the call returns at once.
        futexWait(word, v, left);
    }
}

uint32_t loadWord(const uint32_t& word) {
    return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(word)).load(std::memory_order_acquire);
}

void storeWord(uint32_t& word, uint32_t value) {
    Word(word).store(value, std::memory_order_release);
}

std::string boundedText(const char* field, std::size_t size) {
    // Without this, size - 1 would wrap around to a huge bound.
    if (size == 0) return {};
    return std::string(field, strnlen(field, size - 1));
}

std::u16string boundedWide(const char16_t* field, std::size_t units) {
    std::size_t n = 0;
    // Comparing n + 1 rather than units - 1 also gives an empty string for 0 units.
    while (n + 1 < units && field[n] != 0)
        ++n;
    return std::u16string(field, n);
}

std::optional<UnitParam> readParam(UnitExchangeBlock& b) {
    UnitParam p;
    p.kind = loadWord(b.paramKind);
    p.number = b.paramNumber;
    switch (p.kind) {
    case kParamNumber:
        p.value = b.paramValue;
        return p;
    case kParamText:
        p.text = boundedText(b.paramText, sizeof b.paramText);
        return p;
    case kParamWide:
        p.wide = boundedWide(b.paramWideText, kWideUnits);
        return p;
    default:
        return std::nullopt;
    }
}

bool readRecordInto(UnitExchangeBlock& b, UnitRecord& into) {
    if (loadWord(b.dataState) != kDataReady) return false;
    // The range check and the copy both use this one local value, so they agree on the length even
    // if the peer changes dataCount in between.
    const int32_t count = b.dataCount;
    if (count < 1 || count > static_cast<int32_t>(kMaxValues)) return false;
    into.param = b.dataParam;
    into.values.assign(b.dataValues, b.dataValues + count); // within the capacity it has: no allocation
    return true;
}

std::optional<UnitRecord> readRecord(UnitExchangeBlock& b) {
    UnitRecord r;
    if (!readRecordInto(b, r)) return std::nullopt;
    return r;
}

} // namespace varnik::unit
