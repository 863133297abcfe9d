/*
 * Keeps open counts, driver handles and locks per device slot, and opens, reads, writes, resets
 * and exclusively holds devices through a USB driver handle or, without one, through a connection
 * library. famOpen and famClose manage handle and count under the family's recursive mutex;
 * famGetData and famPutData choose the path by whether the slot has a handle. exclusiveOpen claims
 * a slot in two places, a hold bit in shared memory and a flag in the device's record, and
 * exclusiveClose takes both back. Named holds back the bits, so those of ended processes can be
 * cleared. Waits for a named command lock happen outside the family mutex.
 */
#include "core.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>

#include "varnik/os/dirs.h"
#include "varnik/os/hold.h"
#include "varnik/os/process.h"
#include "varnik/os/shm.h"

namespace varnik::quorin {

// The tables are built once and never freed, so references into them stay usable during process
// exit. A type whose row is not served as a board has no entry, and at() throws for it.
std::vector<BoardSlot>& boardSlots(int32_t type) {
    static std::map<int32_t, std::vector<BoardSlot>>* tables = [] {
        auto* m = new std::map<int32_t, std::vector<BoardSlot>>;
        std::size_t n;
        const TypeTraits* rows = typeTable(&n);
        for (std::size_t i = 0; i < n; ++i) {
            const TypeTraits& t = rows[i];
            // Two neighbouring indexes share a slot on two-device boards: with maxIndex 7 there
            // are 4 slots, and indexes 6 and 7 both use slot 3. Other boards get maxIndex + 1
            // slots.
            if (t.served != Served::Board) continue;
            (*m)[t.code].resize(size_t(t.halves ? (t.maxIndex + 1) / 2 : t.maxIndex + 1));
        }
        return m;
    }();
    return tables->at(type);
}

// The guard covers only the lookup and insertion. A std::map does not move its nodes, so the
// returned reference stays valid when other types are added later.
std::recursive_mutex& boardMutex(int32_t type) {
    static auto* mutexes = new std::map<int32_t, std::recursive_mutex>;
    static std::mutex guard;
    std::lock_guard l(guard);
    return (*mutexes)[type];
}

// The board mutex is released on return, so a caller that must keep the handle open while using
// the pointer has to hold boardMutex itself; it is recursive, so this call still works under it.
// The index is not checked here.
os::driver::Device* boardHandle(const TypeTraits& t, int32_t index) {
    std::lock_guard l(boardMutex(t.code));
    return boardSlots(t.code)[size_t(boardSlotOf(t, index))].handle.get();
}

// ---- shared hold words ----

namespace {
// Gives one name per section, slot and bit, for example "Quorin.Quorin_Gu_Shared.137.2". Setting,
// testing and clearing must build the same name, or a live holder would look dead.
std::string holdName(const char* section, int32_t slot, int16_t bit) {
    return std::string("Quorin.") + section + "." + std::to_string(slot) + "." + std::to_string(bit);
}
// Guards the map of the holds this process owns. An entry keeps its hold alive until clearBit
// erases it.
std::mutex gHoldsMutex;
std::map<std::string, std::unique_ptr<os::Hold>>& ownHolds() {
    static auto* m = new std::map<std::string, std::unique_ptr<os::Hold>>;
    return *m;
}

// Every loader keeps a shared lock on one file; the loader that gets it
// exclusively is alone and starts the sections from zero. It keeps the
// exclusive lock until both sections are zeroed, so a loader that comes at
// the same moment waits for that before it sets a bit.
struct Sections {
    int16_t* words[2] = {nullptr, nullptr};
};
Sections& sections() {
    static Sections* s = [] {
        auto* sec = new Sections;
        std::error_code ec;
        auto dir = os::runtimeDir(ec);
        // Without a runtime directory or a lock file fd is -1, the process does not count as
        // alone, and the sections are used as found instead of being zeroed.
        int fd = ec ? -1 : ::open((dir / "Quorin.loaders").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        bool alone = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (fd >= 0 && !alone) ::flock(fd, LOCK_SH);
        static std::vector<std::unique_ptr<os::SharedMemory>> keep;
        const std::pair<const char*, int> names[2] = {{"Quorin_Oscu_Shared", 5}, {"Quorin_Gu_Shared", 274}};
        for (int i = 0; i < 2; ++i) {
            os::ShmOptions opt;
            opt.fileBacked = true;
            auto block =
                os::SharedMemory::open(std::string("Local\\") + names[i].first, size_t(names[i].second) * 2,
                                       os::OpenMode::CreateOrOpen, ec, opt);
            if (!block) {
                sec->words[i] = new int16_t[size_t(names[i].second)](); // this process alone sees its words
                continue;
            }
            sec->words[i] = static_cast<int16_t*>(block->data());
            if (alone) std::memset(sec->words[i], 0, size_t(names[i].second) * 2);
            // The static vector owns the mappings; dropping a block here would leave the word
            // pointer dangling.
            keep.push_back(std::move(block));
        }
        if (alone) ::flock(fd, LOCK_SH); // the fd stays open: the lock lasts as long as the process
        return sec;
    }();
    return *s;
}
} // namespace

namespace {
// Setting a bit and clearing a dead holder's bit exclude each other across
// processes. The lock takes no other lock while held, so it can be taken
// under the process tables and under the exclusive step alike.
class WordsLock {
public:
    // The process mutex comes first and the named one second, and the destructor releases them in
    // reverse. If the named mutex could not be opened, only the threads of this process exclude
    // each other.
    WordsLock() {
        process_.lock();
        if (auto* m = named()) m->lock(os::kInfinite);
    }
    ~WordsLock() {
        if (auto* m = named()) m->unlock();
        process_.unlock();
    }

private:
    static os::NamedMutex* named() {
        static os::NamedMutex* m = [] {
            std::error_code ec;
            return os::NamedMutex::open("Local\\Varnik.Quorin.HoldWords", ec).release();
        }();
        return m;
    }
    static inline std::recursive_mutex process_;
};
} // namespace

HoldWords::HoldWords(const char* sectionName, int32_t slots)
    : name_(sectionName), slots_(slots), own_(size_t(slots), 0) {}

void HoldWords::attach() {
    // The slot count selects the section: 5 means the first, any other count the second. An
    // instance with a new count would therefore share the 274-word section.
    std::call_once(once_, [this] { words_ = sections().words[slots_ == 5 ? 0 : 1]; });
}

// Returns the word after testing bits 1 and 2 against their named holds. If the word is 3 and only
// the kind 2 hold is still held, bit 1 is cleared and 2 is returned.
int16_t HoldWords::shared(int32_t slot) {
    attach();
    std::atomic_ref<int16_t> w(words_[slot]);
    int16_t v = w.load();
    for (int16_t bit : {int16_t(1), int16_t(2)}) {
        if (!(v & bit)) continue;
        if (os::Hold::isHeld(holdName(name_, slot, bit))) continue;
        // Its holder looks gone. Look again under the lock every setter takes:
        // a new holder may have taken the bit meanwhile.
        WordsLock words;
        if ((w.load() & bit) && !os::Hold::isHeld(holdName(name_, slot, bit))) w.fetch_and(int16_t(~bit));
    }
    return w.load();
}

// If the bit came first, another process in shared() could see it without a hold and clear it as a
// dead holder's. WordsLock is taken before gHoldsMutex here; code that needs both must keep that
// order.
void HoldWords::setBit(int32_t slot, int16_t bit) {
    attach();
    WordsLock words; // the hold before the bit, as the dead-holder test expects
    {
        std::lock_guard l(gHoldsMutex);
        auto name = holdName(name_, slot, bit);
        auto& h = ownHolds()[name];
        // A failed acquire leaves a null entry, which the next setBit for the same bit tries
        // again.
        if (!h) h = os::Hold::tryAcquire(name);
    }
    own_[slot] = int16_t(own_[slot] | bit);
    std::atomic_ref<int16_t>(words_[slot]).fetch_or(bit);
}

// Does nothing for a bit this process does not own, so another holder's bit survives. The bit goes
// before the hold, the mirror of setBit, so a live holder's bit is not seen without its hold.
void HoldWords::clearBit(int32_t slot, int16_t bit) {
    attach();
    if (!(own_[slot] & bit)) return;
    std::atomic_ref<int16_t>(words_[slot]).fetch_and(int16_t(~bit));
    own_[slot] = int16_t(own_[slot] & ~bit);
    std::lock_guard l(gHoldsMutex);
    ownHolds().erase(holdName(name_, slot, bit));
}

HoldWords& oscHolds() {
    // The 5 also makes attach() pick the first section, so it must match the size used in
    // sections().
    static HoldWords* h = new HoldWords("Quorin_Oscu_Shared", 5);
    return *h;
}
HoldWords& famGHolds() {
    static HoldWords* h = new HoldWords("Quorin_Gu_Shared", 274);
    return *h;
}

namespace {
// Recursive, and taken before the named mutex, so threads of this process queue here before they
// wait on other processes.
std::recursive_mutex gStepMutex;
os::NamedMutex* stepMutex() {
    static os::NamedMutex* m = [] {
        std::error_code ec;
        return os::NamedMutex::open("Local\\Varnik.Quorin.ExclusiveStep", ec).release();
    }();
    return m;
}
} // namespace

ExclusiveStep::ExclusiveStep() {
    gStepMutex.lock();
    if (auto* m = stepMutex()) m->lock(os::kInfinite);
}
ExclusiveStep::~ExclusiveStep() {
    if (auto* m = stepMutex()) m->unlock();
    gStepMutex.unlock();
}

// ---- command lock of a family ----

FamilyLock::FamilyLock(Family& f, int32_t slot) : f_(f), slot_(slot) {
    // Picks the lock path once, from whether the slot has a driver handle at this moment, and
    // records what was taken so that release() undoes the same path.
    bool usb = f.handle(slot) != nullptr;
    bool libraryLocks = f.libraryLock && f.hasTransport();
    auto takeNamed = [&] {
        std::unique_lock l(f.mutex);
        LockHandle& cell = f.slots[slot].lock;
        if (!cell) cell = CreateDeviceMutex(f.lockPrefix, slot);
        LockHandle held = cell; // a close may reset the cell while we wait or work
        l.unlock();             // never hold the process table across a wait between processes
        named_.emplace(std::move(held));
    };
    switch (f.lock) {
    case LockRule::Always:
        takeNamed();
        break;
    case LockRule::UsbOnly:
    case LockRule::WithHandle:
        if (usb) {
            // WithHandle without a driver handle ends up with no lock at all; only UsbOnly turns
            // to the library.
            takeNamed();
        } else if (f.lock == LockRule::UsbOnly && libraryLocks) {
            conn::call(*f.transport(), conn::Op::LockCommands, slot);
            library_ = true;
        }
        break;
    case LockRule::DriverRequest:
        if (usb) {
            driverRequest(f.handle(slot), req::kLock, nullptr, 0);
            driver_ = true;
        } else if (libraryLocks) {
            conn::call(*f.transport(), conn::Op::LockCommands, slot);
            library_ = true;
        }
        break;
    case LockRule::None:
        break;
    }
}

void holdNamedLock(Family& f, int32_t slot) {
    LockHandle m;
    {
        std::lock_guard l(f.mutex);
        LockHandle& cell = f.slots[slot].lock;
        if (!cell) cell = CreateDeviceMutex(f.lockPrefix, slot);
        m = cell;
    }
    if (!m) return; // a lock that cannot be made leaves the operations unlocked
    // Waits without the family mutex: releaseNamedHold needs that mutex, so waiting with it held
    // would keep the owning thread from ever giving the lock back.
    const os::WaitResult w = m->lock(os::kInfinite);
    if (w != os::WaitResult::Acquired && w != os::WaitResult::Abandoned) return;
    std::lock_guard l(f.mutex);
    std::vector<LockHandle>& held = f.slots[slot].held;
    if (w == os::WaitResult::Abandoned) held.clear(); // the holds of a thread that ended holding it
    held.push_back(std::move(m));
}

bool releaseNamedHold(Family& f, int32_t slot) {
    std::lock_guard l(f.mutex);
    std::vector<LockHandle>& held = f.slots[slot].held;
    // Every entry names the same mutex: the last one releases for the calling
    // thread or for none.
    if (held.empty() || !held.back()->unlock()) return false;
    // The entry goes only after a successful unlock, so a call from a thread that does not own the
    // mutex leaves the owner's entries in place.
    held.pop_back();
    return true;
}

// Can be called more than once: the first call clears what was recorded, so the destructor after
// an explicit release does nothing.
void FamilyLock::release() {
    named_.reset();
    if (library_) conn::call(*f_.transport(), conn::Op::UnLockCommands, slot_);
    if (driver_) driverRequest(f_.handle(slot_), req::kUnlock, nullptr, 0);
    library_ = driver_ = false;
}

// ---- family USB paths ----

namespace {
// Returns -1 without a live transport, which fallbackOpen turns into the USB path's own error.
// Open takes one argument fewer on the Bluetooth transport.
int32_t transportOpen(Family& f, int32_t slot) {
    if (!f.hasTransport()) return -1;
    int32_t r;
    if (f.flag == kBluetooth)
        r = conn::call(*f.transport(), conn::Op::Open, slot, intptr_t(0), intptr_t(0), intptr_t(0));
    else
        r = conn::call(*f.transport(), conn::Op::Open, slot, intptr_t(0), intptr_t(0), "", intptr_t(0));
    return r;
}

// After the USB path found nothing: the transport's open, or `code`.
int32_t fallbackOpen(Family& f, int32_t slot, int32_t code) {
    // Only an Ethernet transport's positive error replaces the code, and only when it is
    // kNotFound; an identification or identity error from the USB path is kept.
    int32_t r = transportOpen(f, slot);
    if (r == 0) return 0;
    if (r > 0 && f.flag == kEthernet && code == kNotFound) return flagged(r, f.flag);
    return code;
}

// Undoes one counted open; the last one closes the handle. The caller holds the family mutex.
void dropOne(Family& f, int32_t slot) {
    FamilySlot& s = f.slots[slot];
    if (--s.count <= 0) {
        s.count = 0;
        s.handle.reset();
        if (f.closesLock) s.lock.reset();
    }
}
} // namespace

int32_t famRawRead(Family& f, int32_t slot, uint32_t code, void* record, uint32_t size) {
    return driverRequest(f.handle(slot), code, record, size) ? 0 : kFailed;
}

// Another process's kind 2 hold blocks reading, while its kind 1 hold does not. The early returns
// leave the caller's record untouched. recordSize must fit the 2048-byte buffer.
int32_t famGetData(Family& f, int32_t slot, void* record) {
    if (slot < 0 || slot > f.maxSlot) return kBadIndex;
    HoldWords* holds = f.holds ? f.holds() : nullptr;
    if (holds && holds->heldByOther(slot, 2)) return kFailed;
    alignas(8) uint8_t buf[2048];
    std::memset(buf, 0, sizeof buf);
    if (holds) {
        // Puts this process's hold bits into the high byte, where exclusiveOpen keeps its flags:
        // own bit 1 becomes 0x0100 and bit 2 becomes 0x0200.
        uint16_t mark = uint16_t(uint16_t(holds->ownerMark(slot)) << 8);
        std::memcpy(buf + 720, &mark, 2);
    }
    int32_t r;
    if (auto* h = f.handle(slot)) {
        r = driverRequest(h, req::kGetData, buf, f.recordSize) ? 0 : kFailed;
    } else if (f.transport) {
        r = flagged(conn::call(*f.transport(), conn::Op::GetData, slot, intptr_t(0), static_cast<void*>(buf)),
                    f.flag);
    } else {
        r = kFailed;
    }
    std::memcpy(record, buf, f.recordSize); // copied whatever the outcome
    return r;
}

int32_t famPutData(Family& f, int32_t slot, void* record) {
    if (slot < 0 || slot > f.maxSlot) return kBadIndex;
    HoldWords* holds = f.holds ? f.holds() : nullptr;
    // Threshold 1 makes writing stricter than reading: a hold of either kind by another process
    // refuses it.
    if (holds && holds->heldByOther(slot, 1)) return kFailed;
    if (auto* h = f.handle(slot)) return driverRequest(h, req::kPutData, record, f.recordSize) ? 0 : kFailed;
    if (!f.transport) return kFailed;
    // The transport gets a zero-padded 2048-byte copy, so whatever it writes into the block does
    // not reach the caller's record. The driver path above passes the caller's record itself.
    alignas(8) uint8_t buf[2048];
    std::memset(buf, 0, sizeof buf);
    std::memcpy(buf, record, f.recordSize);
    return flagged(conn::call(*f.transport(), conn::Op::PutData, slot, intptr_t(0), static_cast<void*>(buf)),
                   f.flag);
}

// Counts the open first and takes that back on each failing path. The count covers driver handles
// only: an open that succeeds through the transport leaves it as it was before.
int32_t famOpen(Family& f, int32_t slot) {
    if (slot < 0 || slot > f.maxSlot) return kBadIndex;
    HoldWords* holds = f.holds ? f.holds() : nullptr;
    std::lock_guard l(f.mutex);
    FamilySlot& s = f.slots[slot];
    ++s.count;
    if (holds && holds->heldByOther(slot, 2)) {
        --s.count; // another process holds kind 2: no fallback past its hold
        return kFailed;
    }
    alignas(8) uint8_t rec[2048];
    if (s.handle) {
        // A cached handle is trusted only after a successful read. The read locks the family mutex
        // again through f.handle, which works because that mutex is recursive.
        if (famGetData(f, slot, rec) == 0) return 0;
        // The handle went stale (re-plugged): close it once and look again.
        if (s.count >= 2)
            --s.count;
        else
            s.count = 0;
        s.handle.reset();
    }
    s.handle = OpenDeviceInterface(f.classOf(slot), uint32_t(f.positionOf(slot)));
    if (!s.handle) {
        --s.count;
        return fallbackOpen(f, slot, kNotFound);
    }
    if (famGetData(f, slot, rec) != 0) {
        dropOne(f, slot);
        return fallbackOpen(f, slot, kIdentification);
    }
    uint32_t id;
    // The identity word lies at byte 1112 of the record, so recordSize must reach past it. Any
    // other value closes the handle again and tries the transport.
    std::memcpy(&id, rec + 1112, 4);
    if (id == kIdentityNewer) return 0;
    dropOne(f, slot);
    return fallbackOpen(f, slot, kWrongIdentity);
}

// With a driver handle, closes are counted and the last one frees it. Without one, the close goes
// to the transport, uncounted.
int32_t famClose(Family& f, int32_t slot) {
    if (slot < 0 || slot > f.maxSlot) return kBadIndex;
    std::unique_lock l(f.mutex);
    FamilySlot& s = f.slots[slot];
    if (s.handle) {
        if (s.count >= 2) {
            --s.count;
            return 0;
        }
        s.count = 0;
        s.handle.reset();
        if (f.closesLock) s.lock.reset();
        return 0;
    }
    // The table is let go first, so other threads can use the family while the transport closes.
    l.unlock();
    if (!f.transport) return 0;
    if (f.flag == kBluetooth) return conn::call(*f.transport(), conn::Op::Close, slot, intptr_t(0));
    return conn::call(*f.transport(), conn::Op::Close, slot, intptr_t(0));
}

// ---- exclusive use ----

namespace {
// These helpers go through the family's operation table and not straight to the fam functions, so
// a back-end's own entry is used. The four entries must be filled before an exclusive open or
// close.
int32_t rawRead(Family& f, int32_t slot, uint8_t* rec) {
    return f.getData(slot, rec);
}
int32_t rawWrite(Family& f, int32_t slot, uint8_t* rec) {
    return f.putData(slot, rec);
}
int32_t closeOne(Family& f, int32_t slot) {
    return f.close(slot);
}
int32_t openOne(Family& f, int32_t slot) {
    return f.open(slot);
}
} // namespace

// The kind, 1 or 2, serves directly as the bit in the hold word; the matching record flag is the
// same bit eight places higher, 0x100 or 0x200.
int32_t exclusiveOpen(Family& f, int32_t slot, int kind) {
    if (slot < 0 || slot > f.maxSlot) return kBadIndex;
    HoldWords* holds = f.holds ? f.holds() : nullptr;
    const int16_t bit = int16_t(kind);
    const uint16_t flag = kind == 1 ? 0x100 : 0x200;
    {
        // Testing the word, opening and setting the bit run as one step across processes;
        // otherwise two of them could both read zero and both go on. The step ends before the
        // command lock is awaited.
        ExclusiveStep step;
        // Any bit refuses, including one this process set itself, so a slot is not held twice.
        if (holds && holds->shared(slot) != 0) return kFailed;
        int32_t r = openOne(f, slot);
        if (r != 0) return r;
        if (holds) holds->setBit(slot, bit);
    }
    auto fail = [&](FamilyLock& lock, int32_t code) {
        // The lock goes before the close, because a driver lock is released through the slot's
        // handle, which the close may free.
        lock.release();
        closeOne(f, slot);
        if (holds) holds->clearBit(slot, bit); // a failed hold takes its bits back
        return code;
    };
    FamilyLock lock(f, slot);
    alignas(8) uint8_t rec[2048];
    std::memset(rec, 0, sizeof rec);
    if (rawRead(f, slot, rec) != 0) return fail(lock, kFailed);
    uint16_t moda;
    std::memcpy(&moda, rec + 720, 2);
    // Kind 2, and kind 1 of the oscilloscope family, refuse any flag of the high byte.
    uint16_t refuse = (kind == 2 || f.refuseAnyHold) ? 0xFF00 : 0x100;
    // With 0x0200 in the word, kind 1 passes under the mask 0x100 and the word becomes 0x0300;
    // under 0xFF00 the same word gives kHeld. The low byte is never tested and is written back
    // unchanged.
    if (moda & refuse) return fail(lock, kHeld);
    moda = uint16_t(moda | flag);
    std::memcpy(rec + 720, &moda, 2);
    if (rawWrite(f, slot, rec) != 0) return fail(lock, kWriteBack);
    return 0;
}

// Takes back the hold bit, then the record's flag, then the open. Families without hold words get
// no ownership test here.
int32_t exclusiveClose(Family& f, int32_t slot, int kind) {
    if (slot < 0 || slot > f.maxSlot) return kBadIndex;
    HoldWords* holds = f.holds ? f.holds() : nullptr;
    const int16_t bit = int16_t(kind);
    const uint16_t flag = kind == 1 ? 0x100 : 0x200;
    if (holds) {
        // A close without this process's hold would take another's open and flag.
        if (!(holds->own(slot) & bit)) return kHeld;
        // The bit is given back before the device is touched, so it is free even when the read or
        // write below fails.
        holds->clearBit(slot, bit);
    }
    FamilyLock lock(f, slot);
    alignas(8) uint8_t rec[2048];
    std::memset(rec, 0, sizeof rec);
    auto undoOpen = [&] {
        // Each path releases the command lock before this close, since a driver unlock still needs
        // the handle. With releaseCloses false the open stays for the caller to close.
        if (f.releaseCloses) closeOne(f, slot);
    };
    if (rawRead(f, slot, rec) != 0) {
        lock.release();
        undoOpen();
        return kFailed;
    }
    auto* r = reinterpret_cast<_ADC_INFO*>(rec);
    // Every release advances the modify count, which wraps from 65535 to 0. Only this kind's flag
    // is cleared: 0x0303 released for kind 2 becomes 0x0103.
    r->ModifyCode = uint16_t(r->ModifyCode + 1);
    r->ModaADC = uint16_t(r->ModaADC & ~flag);
    if (rawWrite(f, slot, rec) != 0) {
        lock.release();
        undoOpen();
        return kWriteBack;
    }
    lock.release();
    undoOpen();
    return 0;
}

// ---- reset ----

void releaseIfMine(Family& f, int32_t slot) {
    // A hold recorded by holdNamedLock is given back first; the slot's current lock is tried only
    // when this thread has no such record.
    if (releaseNamedHold(f, slot)) return;
    std::unique_lock l(f.mutex);
    if (f.slots[slot].lock) f.slots[slot].lock->unlock(); // a non-owner's release does nothing
}

// Frees the command lock by the family's rule, then sends the stop request over the driver handle
// or the transport. Always and None release nothing here.
int32_t frameResetDSP(Family& f, int32_t slot) {
    if (slot < 0 || slot > f.maxSlot) return kBadIndex;
    auto* h = f.handle(slot);
    // A reset also frees a command lock that a stuck caller of this process left taken.
    switch (f.lock) {
    case LockRule::UsbOnly:
        if (h)
            releaseIfMine(f, slot);
        else
            conn::call(*f.transport(), conn::Op::UnLockCommands, slot);
        break;
    case LockRule::DriverRequest:
        if (h)
            driverRequest(h, req::kUnlock, nullptr, 0);
        else
            conn::call(*f.transport(), conn::Op::UnLockCommands, slot);
        break;
    case LockRule::WithHandle:
        if (h) releaseIfMine(f, slot);
        break;
    case LockRule::Always:
    case LockRule::None:
        break;
    }
    alignas(8) uint8_t rec[2048] = {};
    if (!h && f.transport)
        return flagged(conn::call(*f.transport(), conn::Op::StopDSP, slot, intptr_t(0)), f.flag);
    // When the driver accepts the request, the result is the ErrorCode it left in the record, so a
    // non-zero return can come from the device itself.
    if (driverRequest(h, req::kStopDsp, rec, f.recordSize))
        return int32_t(reinterpret_cast<_ADC_INFO*>(rec)->ErrorCode);
    if (f.lock == LockRule::WithHandle && h) releaseIfMine(f, slot);
    return kFailed;
}

} // namespace varnik::quorin
