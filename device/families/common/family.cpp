/*
 * Carries out a device family's common operations over two routes: the driver when the slot holds
 * a USB handle, otherwise the transport library over Ethernet. openSlot settles the route by
 * leaving a handle in the slot or none, and later calls test f.handle to follow it. It changes the
 * slot's handle and open count under f.mutex, while Ethernet command blocks pass through a
 * low-memory buffer per slot that has its own mutex. The remaining code translates between
 * records, command blocks and caller values such as labels, network settings, channels and gains.
 */
#include "family.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <mutex>

#include "varnik/os/lowmem.h"

namespace varnik::quorin::fam {

// The record is request and reply in one and must span 2048 bytes. usb and net choose, per route,
// whether a completed call returns the reply's ErrorCode or plain 0. A driver failure is kFailed;
// a transport failure keeps its status with kEthernet added.
int32_t exchange(Family& f, int32_t slot, uint32_t code, conn::Op op, void* record, Answer usb, Answer net) {
    if (badSlot(slot)) return kBadIndex;
    Rec* r = rec(record);
    if (auto* h = f.handle(slot)) {
        if (!driverRequest(h, code, record, 2048)) return kFailed;
        return usb == Answer::ErrorCode ? int32_t(r->ErrorCode) : 0;
    }
    if (!f.transport) return kFailed;
    int32_t st = conn::call(*f.transport(), op, slot, intptr_t(0), record);
    if (st != 0) return st | kEthernet;
    return net == Answer::ErrorCode ? int32_t(r->ErrorCode) : 0;
}

namespace {
int32_t netOpen(Family& f, int32_t slot) {
    if (!hasEntry(f, conn::Op::Open)) return -1;
    return conn::call(*f.transport(), conn::Op::Open, slot, intptr_t(0), intptr_t(0), "", intptr_t(0));
}
uint32_t identityOf(const Record& r) {
    uint32_t id;
    std::memcpy(&id, r.bytes + 1112, 4);
    return id;
}
// Gives up one USB open of the slot; the last closes the handle.
void dropUsbOpen(Family& f, FamilySlot& s) {
    // Call with f.mutex held. While other opens remain the handle stays; at zero it goes, along
    // with the lock handle if the family closes that too.
    if (--s.count <= 0) {
        s.count = 0;
        s.handle.reset();
        if (f.closesLock) s.lock.reset();
    }
}
} // namespace

int32_t openSlot(Family& f, int32_t slot, const OpenRules& rules) {
    if (badSlot(slot)) return kBadIndex;
    std::unique_lock l(f.mutex);
    FamilySlot& s = f.slots[size_t(slot)];
    // Counted before the outcome is known, so the failing paths below have to give the open back,
    // by the reset to 0, dropUsbOpen or f.close.
    ++s.count;
    Record r;
    if (s.handle) {
        // A handle that still answers is shared: the call adds one to the count and skips the
        // identity test.
        if (driverRequest(s.handle.get(), req::kGetData, r.bytes, 2048)) return 0;
        // The handle no longer answers (the device went away and came back):
        // it is replaced, and the count keeps every earlier open and this one.
        s.handle.reset();
    }
    s.handle = OpenDeviceInterface(f.classOf(slot), uint32_t(slot));
    if (!s.handle) {
        s.count = 0; // no USB open is left without a handle
        if (netOpen(f, slot) != 0) return kNotFound;
        if (!rules.identityOverEthernet) return 0;
        // The family's own entries, getData and close here and afterUsbOpen further down, run with
        // the mutex released.
        l.unlock();
        if (f.getData(slot, r.bytes) != 0) {
            f.close(slot);
            return kIdentification;
        }
        if (identityOf(r) != rules.identity) {
            f.close(slot);
            return kWrongIdentity;
        }
        return 0;
    }
    int32_t failure = 0;
    if (!driverRequest(s.handle.get(), req::kGetData, r.bytes, 2048))
        failure = kIdentification;
    else if (identityOf(r) != rules.identity)
        failure = kWrongIdentity;
    if (failure != 0) {
        if (rules.ethernetAfterUsbFails) {
            dropUsbOpen(f, s);
            // If Ethernet can't be opened either, the caller gets the USB failure, not the
            // transport's status.
            return netOpen(f, slot) == 0 ? 0 : failure;
        }
        l.unlock();
        f.close(slot);
        return failure;
    }
    l.unlock();
    if (rules.afterUsbOpen) rules.afterUsbOpen(slot);
    return 0;
}

namespace {
// A take or a release of the command lock: the named lock's step, the driver
// request and the library's entry, run by the family's lock rule.
struct LockStep {
    void (*named)(Family& f, int32_t slot);
    uint32_t request;
    conn::Op op;
};
// Returns 0 whatever the step did, as driver and library results are dropped. Under UsbOnly and
// DriverRequest a slot without a USB handle goes to the library, which does nothing if the family
// has no transport.
int32_t runLockStep(Family& f, int32_t slot, const LockStep& step) {
    const bool usb = f.handle(slot) != nullptr;
    auto library = [&] {
        if (f.transport) conn::call(*f.transport(), step.op, slot);
    };
    switch (f.lock) {
    case LockRule::Always:
        step.named(f, slot);
        break;
    case LockRule::UsbOnly:
        if (usb)
            step.named(f, slot);
        else
            library();
        break;
    case LockRule::DriverRequest:
        if (usb)
            driverRequest(f.handle(slot), step.request, nullptr, 0);
        else
            library();
        break;
    default:
        break;
    }
    return 0;
}
const LockStep kTake{[](Family& f, int32_t slot) { holdNamedLock(f, slot); }, req::kLock,
                     conn::Op::LockCommands};
// The cell can be empty once the slot is closed; the mutex keeps dropUsbOpen from resetting it
// between the test and the unlock.
const LockStep kRelease{[](Family& f, int32_t slot) {
                            std::lock_guard l(f.mutex);
                            if (auto& cell = f.slots[size_t(slot)].lock) cell->unlock();
                        },
                        req::kUnlock, conn::Op::UnLockCommands};
} // namespace

int32_t lockCommands(Family& f, int32_t slot) {
    if (badSlot(slot)) return kBadIndex;
    return runLockStep(f, slot, kTake);
}

int32_t unLockCommands(Family& f, int32_t slot) {
    if (badSlot(slot)) return kBadIndex;
    // A hold of the named lock is given back even when the slot was closed
    // since, which leaves it no handle and may have dropped its lock handle.
    if (releaseNamedHold(f, slot)) return 0;
    return runLockStep(f, slot, kRelease);
}

int32_t writeWord(Family& f, int32_t slot, bool enable, uint32_t word) {
    if (badSlot(slot)) return kBadIndex;
    Record r;
    if (enable)
        r->DigitalOutEnable = word;
    else
        r->DigitalOutput = word;
    return exchange(f, slot, enable ? req::kSetDigOutEnable : req::kSetDigOutput,
                    enable ? conn::Op::SetDigOutEnable : conn::Op::SetDigOutput, r.bytes, Answer::ErrorCode,
                    Answer::Zero);
}

int32_t changeBits(Family& f, int32_t slot, bool enable, bool set, uint32_t bits) {
    if (badSlot(slot)) return kBadIndex;
    // Held from the read to the write, so that callers taking the same lock can't overwrite each
    // other's bits in between.
    FamilyLock lock(f, slot);
    Record r;
    int32_t st = f.getData(slot, r.bytes);
    if (st != 0) return st;
    uint32_t old = enable ? r->DigitalOutEnable : r->DigitalOutput;
    // With 0x05 stored, clearing 0x04 gives 0x01 and is written; setting 0x04 leaves 0x05, and the
    // write is skipped.
    uint32_t now = set ? (old | bits) : (old & ~bits);
    if (now == old) return st;
    return writeWord(f, slot, enable, now);
}

int32_t stopSide(Family& f, int32_t slot, int16_t side) {
    if (badSlot(slot)) return kBadIndex;
    FamilyLock lock(f, slot);
    Record r;
    r->TypeADC = side;
    return exchange(f, slot, req::kStop, conn::Op::Stop, r.bytes, Answer::ErrorCode, Answer::Zero);
}

namespace {
struct Bounce {
    std::mutex m;
    uint8_t* block = nullptr;
    uint32_t address = 0;
};
// The map is not destroyed and each array sits behind its own pointer, so a returned reference
// stays valid for the life of the process. guard covers the lookup alone; the Bounce needs its own
// mutex. slot must already be checked, as it indexes the array directly.
Bounce& bounceOf(Family& f, int32_t slot) {
    static std::mutex guard;
    static auto* all = new std::map<Family*, std::unique_ptr<std::array<Bounce, kLastSlot + 1>>>;
    std::lock_guard l(guard);
    auto& a = (*all)[&f];
    if (!a) a = std::make_unique<std::array<Bounce, kLastSlot + 1>>();
    return (*a)[size_t(slot)];
}
} // namespace

// capacity goes in as the size of block, which must be readable and writable that far, and comes
// out as the reply's size, capped at the amount passed in. The transport works on a low-memory
// copy because the record carries a 32-bit address.
int32_t blockCall(Family& f, int32_t slot, conn::Op op, void* block, uint32_t& capacity) {
    if (!hasEntry(f, op)) return kMissing;
    Bounce& b = bounceOf(f, slot);
    // Held through the transport call, so Ethernet block calls on one slot run one after another.
    std::lock_guard l(b.m);
    if (!b.block) {
        b.block = static_cast<uint8_t*>(os::allocLow(kBounceSize)); // kept for the process
        if (!b.block) return kFailed;
        b.address = os::lowAddress(b.block);
    }
    uint32_t cap = capacity > kBounceSize ? kBounceSize : capacity;
    // Clearing the whole buffer keeps bytes of an earlier, longer command out of this one.
    std::memset(b.block, 0, kBounceSize);
    std::memcpy(b.block, block, cap);
    Record r;
    r->CommandBlock = b.address;
    r->CommandBlockSize = cap;
    int32_t st = conn::call(*f.transport(), op, slot, intptr_t(0), static_cast<void*>(r.bytes));
    // The bytes are copied back even when the call failed, so block may have changed on an error.
    std::memcpy(block, b.block, cap);
    capacity = r->CommandBlockSize > cap ? cap : r->CommandBlockSize;
    return st;
}

uint32_t lastBounceAddress(Family& f, int32_t slot) {
    if (badSlot(slot)) return 0;
    Bounce& b = bounceOf(f, slot);
    std::lock_guard l(b.m);
    return b.address;
}

namespace {
int32_t replyOf(const CommandBlockData& block, uint16_t sent) {
    // A valid reply repeats the code that was sent; with another code its status is ignored and
    // kOverflow is returned.
    if (block.code != sent) return kOverflow;
    return block.status;
}
} // namespace

// flagNet adds kEthernet to a transport failure; a status from the device's reply is returned
// unmarked. The code is saved first because the reply overwrites the block in place.
int32_t exchangeBlock(Family& f, int32_t slot, CommandBlockData& block, bool flagNet) {
    const uint16_t sent = block.code;
    if (auto* h = f.handle(slot)) {
        if (!driverRequest(h, req::kProcessBlock, &block, 512)) return kFailed;
        return replyOf(block, sent);
    }
    uint32_t cap = 512;
    int32_t st = blockCall(f, slot, conn::Op::ProcessCommand, &block, cap);
    if (st == kMissing) return flagNet ? (kMissing | kEthernet) : kMissing;
    if (st != 0) return flagNet ? (st | kEthernet) : st;
    return replyOf(block, sent);
}

int32_t exchangeBlockSendReceive(Family& f, int32_t slot, CommandBlockData& block) {
    const uint16_t sent = block.code;
    if (auto* h = f.handle(slot)) {
        if (!driverRequest(h, req::kProcessBlock, &block, 512)) return kFailed;
        return replyOf(block, sent);
    }
    uint32_t cap = 512;
    int32_t st = blockCall(f, slot, conn::Op::SendCommand, &block, cap);
    if (st != 0) return st;
    // The send has replaced cap with its reply's size, so the full 512 must be given again.
    cap = 512;
    st = blockCall(f, slot, conn::Op::ReceiveCommand, &block, cap);
    if (st != 0) return st;
    return replyOf(block, sent);
}

namespace {
// size goes in as the capacity of block and comes out as the bytes moved. A null argument or a
// size below 512 leaves it alone; after that check, failures leave it at 0.
int32_t rawCommand(Family& f, int32_t slot, void* block, int32_t* size, bool send) {
    if (!block || !size || *size < 512) return kBadIndex;
    int32_t capacity = *size;
    *size = 0;
    if (badSlot(slot)) return kBadIndex;
    if (auto* h = f.handle(slot)) {
        // The driver works on a local copy, so a failed receive leaves the caller's block as it
        // was and a send doesn't alter it.
        alignas(8) uint8_t buf[512];
        if (send) std::memcpy(buf, block, 512);
        if (!driverRequest(h, send ? req::kSendBlock : req::kReceiveBlock, buf, 512)) return kFailed;
        if (!send) std::memcpy(block, buf, 512);
        *size = 512;
        return 0;
    }
    uint32_t cap = uint32_t(capacity);
    int32_t st = blockCall(f, slot, send ? conn::Op::SendCommand : conn::Op::ReceiveCommand, block, cap);
    if (st != 0) return st | kEthernet;
    *size = int32_t(cap);
    return 0;
}
} // namespace

int32_t sendCommand(Family& f, int32_t slot, void* block, int32_t* size) {
    return rawCommand(f, slot, block, size, true);
}
int32_t receiveCommand(Family& f, int32_t slot, void* block, int32_t* size) {
    return rawCommand(f, slot, block, size, false);
}

int32_t labelBlock(const char16_t* text, CommandBlockData& b) {
    b = makeCommand(command::kWriteLabel, 0);
    if (text) {
        std::size_t length = 0;
        while (text[length] != 0)
            ++length;
        // The first 31 characters and the terminator, or the first 32 of a longer text.
        const std::size_t units = std::min<std::size_t>(length, 31) + 1;
        std::string utf8;
        // The limit counts bytes: 17 two-byte letters and the terminator take 35 and are refused.
        // A surrogate pair cut at the 32nd unit is refused too, by toUtf8.
        if (!toUtf8(text, units, utf8) || utf8.size() > 32) return kHeld;
        std::memcpy(b.payload, utf8.data(), utf8.size());
        b.length = uint32_t(utf8.size());
    }
    b.payload[31] = 0;
    return 0;
}

int32_t labelText(const CommandBlockData& reply, char16_t* out, int32_t capacity) {
    // At most 31 bytes are decoded; a multi-byte character cut there is dropped by toUtf16 without
    // an error.
    const std::size_t n = reply.length >= 32 ? 31 : reply.length;
    std::u16string text;
    if (!toUtf16(reply.payload, n, text)) return kOverflow;
    std::size_t count = std::min<std::size_t>(text.size(), std::size_t(capacity));
    std::copy_n(text.begin(), count, out);
    // capacity must be at least 1. With capacity 8 and ten characters, eight are copied and the
    // last becomes the terminator, leaving seven.
    out[count == std::size_t(capacity) ? count - 1 : count] = 0;
    return 0;
}

bool toUtf8(const char16_t* text, std::size_t units, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < units; ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= units || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
            // 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600; the extra step of i then
            // skips the second half.
            c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t(text[i + 1]) - 0xDC00);
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return true;
}

bool toUtf16(const uint8_t* s, std::size_t n, std::u16string& out) {
    out.clear();
    std::size_t i = 0;
    while (i < n) {
        uint32_t c = s[i];
        // The lead byte's high bits give the length: 0x41 is 1, 0xD0 is 2, 0xE2 is 3, 0xF0 is 4. A
        // stray continuation byte such as 0x96 gets 0 and fails.
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len == 0) return false;
        if (i + len > n) break; // a sequence cut by the end of the text
        // Strips the length bits from the lead: the mask is 0x1F for two bytes, 0x0F for three and
        // 0x07 for four.
        if (len > 1) c &= (0xFFu >> (len + 1));
        for (std::size_t k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            c = (c << 6) | (s[i + k] & 0x3F);
        }
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        if (c >= 0x10000) {
            c -= 0x10000;
            out += char16_t(0xD800 + (c >> 10));
            out += char16_t(0xDC00 + (c & 0x3FF));
        } else {
            out += char16_t(c);
        }
        i += len;
    }
    return true;
}

// Writes through each pointer without a test, so all must be set, unlike in PtpOut.
void NetOut::zero() const {
    std::memset(address, 0, 4);
    *port = 0;
    std::memset(mask, 0, 4);
    std::memset(gateway, 0, 4);
    std::memset(mac, 0, 6);
    *option1 = *option2 = 0;
    *word1 = *word2 = 0;
}

namespace {
constexpr std::size_t kUsbPort = 904, kUsbAddress = 980, kUsbMask = 984, kUsbGateway = 988, kUsbMac = 992,
                      kUsbOption1 = 998, kUsbOption2 = 999, kUsbWord1 = 1000, kUsbWord2 = 1002;
} // namespace

void netFromRecord(const Rec* r, const NetOut& out) {
    auto* b = reinterpret_cast<const uint8_t*>(r);
    std::memcpy(out.port, b + kUsbPort, 2);
    std::memcpy(out.address, b + kUsbAddress, 4);
    std::memcpy(out.mask, b + kUsbMask, 4);
    std::memcpy(out.gateway, b + kUsbGateway, 4);
    std::memcpy(out.mac, b + kUsbMac, 6);
    *out.option1 = b[kUsbOption1];
    *out.option2 = b[kUsbOption2];
    std::memcpy(out.word1, b + kUsbWord1, 2);
    std::memcpy(out.word2, b + kUsbWord2, 2);
}

void netToRecord(Rec* r, const NetIn& in) {
    auto* b = reinterpret_cast<uint8_t*>(r);
    std::memcpy(b + kUsbPort, in.port, 2);
    std::memcpy(b + kUsbAddress, in.address, 4);
    std::memcpy(b + kUsbMask, in.mask, 4);
    std::memcpy(b + kUsbGateway, in.gateway, 4);
    std::memcpy(b + kUsbMac, in.mac, 6);
    b[kUsbOption1] = *in.option1;
    b[kUsbOption2] = *in.option2;
    std::memcpy(b + kUsbWord1, &in.word1, 2);
    std::memcpy(b + kUsbWord2, &in.word2, 2);
}

namespace {
// Payload offsets (from the block start) of the 16-bit slots of commands 21 and 22.
uint16_t slotAt(const CommandBlockData& b, std::size_t at) {
    uint16_t v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(&b) + at, 2);
    return v;
}
void putSlot(CommandBlockData& b, std::size_t at, uint16_t v) {
    std::memcpy(reinterpret_cast<uint8_t*>(&b) + at, &v, 2);
}
} // namespace

// In a block each byte of an address has its own 16-bit slot, and just the low byte is kept: the
// mask's four lie at 18, 20, 22 and 24, and the gateway starts at 26. netToBlock uses the same
// offsets, so a change must be made in both.
void netFromBlock(const CommandBlockData& b, const NetOut& out) {
    for (int i = 0; i < 4; ++i) {
        out.address[i] = uint8_t(slotAt(b, 8 + 2 * i));
        out.mask[i] = uint8_t(slotAt(b, 18 + 2 * i));
        out.gateway[i] = uint8_t(slotAt(b, 26 + 2 * i));
    }
    *out.port = slotAt(b, 16);
    for (int i = 0; i < 6; ++i)
        out.mac[i] = uint8_t(slotAt(b, 34 + 2 * i));
    *out.option1 = uint8_t(slotAt(b, 46));
    *out.option2 = uint8_t(slotAt(b, 48));
    *out.word1 = slotAt(b, 50);
    *out.word2 = slotAt(b, 52);
}

// Fills the slots and nothing else; the command code and length are the caller's to set. A byte
// widens with a zero upper half, so 0xC0 is stored as 0x00C0.
void netToBlock(CommandBlockData& b, const NetIn& in) {
    for (int i = 0; i < 4; ++i) {
        putSlot(b, 8 + 2 * i, in.address[i]);
        putSlot(b, 18 + 2 * i, in.mask[i]);
        putSlot(b, 26 + 2 * i, in.gateway[i]);
    }
    putSlot(b, 16, *in.port);
    for (int i = 0; i < 6; ++i)
        putSlot(b, 34 + 2 * i, in.mac[i]);
    putSlot(b, 46, *in.option1);
    putSlot(b, 48, *in.option2);
    putSlot(b, 50, in.word1);
    putSlot(b, 52, in.word2);
}

// Meant for a slot with a USB handle, as there is no Ethernet route here. out is written after the
// driver call and the ErrorCode have both passed; on failure it keeps its contents.
int32_t readNetUsb(Family& f, int32_t slot, const NetOut& out) {
    Record r;
    r->TypeADC = 0;
    if (!driverRequest(f.handle(slot), kReqReadNetwork, r.bytes, 2048)) return kFailed;
    if (r->ErrorCode != 0) return int32_t(r->ErrorCode);
    netFromRecord(r.get(), out);
    return 0;
}

int32_t saveNetUsb(Family& f, int32_t slot, const NetIn& in) {
    Record r;
    netToRecord(r.get(), in);
    if (!driverRequest(f.handle(slot), kReqSaveNetwork, r.bytes, 2048)) return kFailed;
    return int32_t(r->ErrorCode);
}

void PtpOut::zero() const {
    for (uint8_t* p : {first, second, value1, value2, value3})
        if (p) *p = 0;
}

// Reads the layout ptpSaveBlock writes: flags at payload 4, the three values at 8 to 10. Null
// outputs are skipped, so a caller can ask for part.
void PtpOut::fill(const CommandBlockData& b) const {
    uint32_t flags;
    std::memcpy(&flags, b.payload + 4, 4);
    if (first) *first = uint8_t(flags & 1);
    if (second) *second = uint8_t((flags >> 1) & 1);
    if (value1) *value1 = b.payload[8];
    if (value2) *value2 = b.payload[9];
    if (value3) *value3 = b.payload[10];
}

CommandBlockData ptpSaveBlock(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint8_t e) {
    CommandBlockData blk = makeCommand(command::kSaveTimeSync, 32);
    std::memcpy(blk.payload, kPtpTag, 4);
    // A nonzero a or b counts as 1: a = 5 and b = 0 give flags 1, which fill returns as first 1
    // and second 0.
    uint32_t flags = (a != 0 ? 1u : 0u) | (b != 0 ? 2u : 0u);
    std::memcpy(blk.payload + 4, &flags, 4);
    blk.payload[8] = c;
    blk.payload[9] = d;
    blk.payload[10] = e;
    return blk;
}

bool copyStoredName(const Rec* r, char* out, int32_t capacity) {
    uint32_t revision = r->Revision;
    // A revision of 0 or above 1000 is treated as 1, so it ends in false at the test below.
    if (revision == 0 || revision > 1000) revision = 1;
    const std::size_t stored = strnlen(r->NameDevice, sizeof r->NameDevice);
    // A stored length of 2 to 15 leaves room in name for the terminator added below.
    if (revision < 2 || stored < 2 || stored > 15) return false;
    char name[16];
    std::memcpy(name, r->NameDevice, stored);
    name[stored] = 0;
    copyName(out, capacity, name);
    return true;
}

int32_t setOneChannel(Family& f, int32_t (*set)(int32_t, uint32_t), bool dac, int32_t slot, int32_t channel,
                      int32_t enable) {
    if (channel < 0 || channel > 31) return kHeld;
    Record r;
    int32_t st = readRecord(f, slot, r);
    if (st != 0) return st | kStep1;
    uint32_t mask = dac ? r->ChannelDAC : r->Channel;
    // Starting from the mask just read keeps the other channels: enabling channel 1 on 0x5 gives
    // 0x7. The range test above keeps the shift within 32 bits.
    mask = enable ? (mask | (1u << channel)) : (mask & ~(1u << channel));
    return set(slot, mask);
}

namespace {
// Reads the record, lets `choose` pick a code within the device's codes, sets it and reads back its factor.
template <typename Choose>
int32_t changeGain(Family& f, const Gains& g, int32_t slot, int32_t channel, double* factor, Choose choose) {
    // Cleared first, so a failure before the read-back leaves 0 and not an old value.
    if (factor) *factor = 0;
    if (channel < 0 || channel > 31) return kHeld;
    Record r;
    int32_t st = readRecord(f, slot, r);
    if (st != 0) return st | kStep1;
    st = g.set(slot, channel, choose(r.get(), g.last(r.get())));
    if (st != 0) return st;
    // Reads from the device again, so the caller gets the factor in force after the change, not
    // the one asked for.
    return readField(f, slot, factor, [&](Rec* x) { return x->Amplify[channel]; });
}
} // namespace

int32_t setAmplifyFactor(Family& f, const Gains& g, int32_t slot, int32_t channel, double wanted,
                         double* factor) {
    // Takes the first code whose factor reaches wanted: with factors 1, 10 and 100, a wish for 5
    // gives code 1. The highest code is the fallback when no lower one reaches it.
    return changeGain(f, g, slot, channel, factor, [&](const Rec*, int32_t last) {
        for (int32_t c = 0; c < last; ++c)
            if (g.factors[c] >= wanted) return c;
        return last;
    });
}

int32_t setNextAmplify(Family& f, const Gains& g, int32_t slot, int32_t channel, int32_t direction,
                       double* factor) {
    // The sign of direction alone counts, so 5 moves one code up. A step past either end sets the
    // end code again.
    return changeGain(f, g, slot, channel, factor, [&](const Rec* r, int32_t last) {
        const int32_t code = int32_t(r->KodAmplify[channel]) + (direction > 0 ? 1 : direction < 0 ? -1 : 0);
        return std::clamp(code, 0, last);
    });
}

} // namespace varnik::quorin::fam
