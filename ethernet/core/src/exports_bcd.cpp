// The device commands of families B, C and D, one row each: the command code,
// how the block is filled from the caller's record and what is copied back
// from the answer. Every command goes out as an outside process command.
#include <algorithm>
#include <cstring>

#include "internal.h"
#include "varnik/knet/device_commands.h"
#include "varnik/os/bytes.h"
#include "varnik/os/clock.h"

namespace varnik::knet {

using os::loadLE;
using os::storeLE;

namespace {

// Offsets of the caller's record.
constexpr std::size_t kStatusAt = 880;
constexpr std::size_t kBufferAt = 892; // a 32-bit address: the caller's memory lies below 4 GiB
constexpr std::size_t kCapacityAt = 896;
constexpr std::size_t kModeAt = 904;
constexpr std::size_t kWord906 = 906, kWord908 = 908, kWord910 = 910;
constexpr std::size_t kCounterBefore = 848, kCounterAfter = 856, kCounterSpan = 864, kCounterFrequency = 872;
constexpr std::size_t kQuartzWords = 28; // six u16 of the time answer
constexpr uint32_t kQuartzWordBytes = 12;

// The command block: code (written as 32 bits), payload length, payload.
constexpr std::size_t kLengthAt = 4, kPayloadAt = 8;
constexpr uint32_t kPayloadMax = kCommandBlockSize - kPayloadAt; // 504

constexpr uint64_t kCounterHz = 1'000'000'000; // the counter counts nanoseconds
constexpr int32_t kSend = -1;                  // a fill that wants the block sent

struct Call {
    uint8_t* record;
    uint8_t block[kCommandBlockSize];
    uint32_t code;     // the row's; the quartz configuration picks its own
    uint32_t capacity; // the caller's, as it was before the call
    uint8_t* buffer;   // the caller's buffer (+892), null when none
};

void header(Call& c, uint32_t length) {
    storeLE<uint32_t>(c.block, c.code);
    storeLE<uint32_t>(c.block + kLengthAt, length);
}
uint32_t asked(const Call& c) {
    return std::min(c.capacity, kPayloadMax);
}
uint32_t answerLength(const Call& c) {
    return loadLE<uint32_t>(c.block + kLengthAt);
}
uint16_t word(const Call& c, std::size_t at) {
    return loadLE<uint16_t>(c.record + at);
}
void setCapacity(Call& c, uint32_t n) {
    storeLE<uint32_t>(c.record + kCapacityAt, n);
}

// ---- fills: kSend, or the result of a call that sends nothing ----

int32_t fillQuartzConfig(Call& c) {
    switch (word(c, kModeAt)) {
    case 1: {
        const uint16_t sub = word(c, kWord906);
        // There is no stop command on the wire: asking for one is refused
        // rather than reported done.
        if (sub == 2) return status::kRefused;
        if (sub != 1) return status::kOk;
        c.code = 771;
        header(c, 0);
        return kSend;
    }
    case 2:
        if (word(c, kWord908) == 0) return status::kOk;
        c.code = 770;
        header(c, 4);
        storeLE<uint16_t>(c.block + kPayloadAt, word(c, kWord906));
        storeLE<uint16_t>(c.block + kPayloadAt + 2, word(c, kWord908));
        return kSend;
    default:
        return status::kRefused;
    }
}

int32_t fillQuartzTime(Call& c) {
    header(c, 0);
    storeLE<uint64_t>(c.record + kCounterBefore, uint64_t(os::perfCounter()));
    return kSend;
}

int32_t fillUartConfig(Call& c) {
    if (word(c, kModeAt) != 1) return status::kOk;
    header(c, 0);
    const uint16_t format = word(c, kWord906);
    const uint16_t words[6] = {uint16_t(format & 0x0F),
                               word(c, kWord908),
                               word(c, kWord910),
                               uint16_t((format & 0x10) ? 1 : 0),
                               uint16_t((format & 0x20) ? 1 : 0),
                               uint16_t((format & 0x40) ? 1 : 0)};
    for (std::size_t i = 0; i < 6; ++i)
        storeLE<uint16_t>(c.block + kPayloadAt + 2 * i, words[i]);
    return kSend;
}

// The length the caller's capacity allows, the payload zero.
int32_t fillAsked(Call& c) {
    header(c, asked(c));
    return kSend;
}

int32_t fillWrite(Call& c) {
    const uint32_t n = asked(c);
    header(c, n);
    std::memcpy(c.block + kPayloadAt, c.buffer, n);
    return kSend;
}

template <typename Word> int32_t fillFirstWord(Call& c) {
    header(c, 0);
    std::memcpy(c.block + kPayloadAt, c.buffer, sizeof(Word));
    return kSend;
}

// ---- copies back: the result ----
//
// A failed exchange leaves the block as it was sent (or half answered): its
// length and payload are no answer, so nothing of it reaches the caller and
// the status is the result. A length the device sends is bounded by what the
// caller can take and by the command block's payload.

int32_t backNothing(Call&, int32_t st) {
    return st;
}

// The most a device's answer may claim: the caller's capacity, within the block.
uint32_t boundedLength(const Call& c) {
    return std::min(answerLength(c), asked(c));
}

int32_t backQuartzTime(Call& c, int32_t st) {
    // The two counter readings are this process's own, kept whatever the device did.
    const uint64_t before = loadLE<uint64_t>(c.record + kCounterBefore);
    const uint64_t after = uint64_t(os::perfCounter());
    storeLE<uint64_t>(c.record + kCounterAfter, after);
    storeLE<uint64_t>(c.record + kCounterSpan, after >= before ? after - before : before - after);
    storeLE<uint64_t>(c.record + kCounterFrequency, kCounterHz);
    if (st != 0) return st;
    std::memcpy(c.record + kQuartzWords, c.block + kPayloadAt, kQuartzWordBytes);
    return st;
}

// A device never writes past the caller's buffer: at most what was asked.
uint32_t copyToBuffer(Call& c) {
    const uint32_t n = boundedLength(c);
    std::memcpy(c.buffer, c.block + kPayloadAt, n);
    setCapacity(c, n);
    return n;
}

int32_t backReadUart(Call& c, int32_t st) {
    if (st != 0) {
        setCapacity(c, 0);
        return st;
    }
    copyToBuffer(c);
    return status::kOk;
}

int32_t backReadFrom(Call& c, int32_t st) {
    if (st != 0) {
        setCapacity(c, 0);
        return st;
    }
    copyToBuffer(c);
    return st;
}

int32_t backLength(Call& c, int32_t st) {
    if (st != 0) return st;
    setCapacity(c, boundedLength(c));
    return st;
}

// The service values go over the caller's record itself, which always has
// room for a whole payload: only the block bounds them.
int32_t backOverRecord(Call& c, int32_t st) {
    if (st != 0) {
        setCapacity(c, 0); // delivered nothing, as the UART reads say
        return st;
    }
    const uint32_t n = std::min(answerLength(c), kPayloadMax);
    std::memcpy(c.record, c.block + kPayloadAt, n);
    setCapacity(c, n);
    return st;
}

struct Row {
    DeviceCommand command;
    uint16_t code;
    bool usesBuffer; // reads or fills the caller's buffer at +892
    int32_t (*fill)(Call&);
    int32_t (*back)(Call&, int32_t);
};

constexpr Row kRows[] = {
    {DeviceCommand::ConfigSynhrQuartz, 0, false, fillQuartzConfig, backNothing},
    {DeviceCommand::GetSynhrTimeQuartz, 769, false, fillQuartzTime, backQuartzTime},
    {DeviceCommand::ConfigUART, 774, false, fillUartConfig, backNothing},
    {DeviceCommand::ReadUART, 773, true, fillAsked, backReadUart},
    {DeviceCommand::WriteUART, 772, true, fillWrite, backLength},
    {DeviceCommand::SwitchUART, 775, true, fillFirstWord<uint32_t>, backLength},
    {DeviceCommand::ReadFromUART, 776, true, fillAsked, backReadFrom},
    {DeviceCommand::SetRegistratorMode, 520, false, fillAsked, backLength},
    {DeviceCommand::ResetAM, 664, false, fillAsked, backLength},
    {DeviceCommand::ReadUT, 768, false, fillAsked, backOverRecord},
    {DeviceCommand::AsynchrGate, 777, true, fillFirstWord<uint16_t>, backLength},
};

const Row* rowOf(DeviceCommand command) {
    for (const Row& r : kRows)
        if (r.command == command) return &r;
    return nullptr;
}

// The command's steps around `exchange` (the device's part: it leaves the
// answer in the block and returns the status).
template <typename Exchange> int32_t runCommand(DeviceCommand command, void* record, Exchange exchange) {
    const Row* row = rowOf(command);
    if (!row || !record) return status::kRefused;
    Call c{};
    c.record = static_cast<uint8_t*>(record);
    c.code = row->code;
    storeLE<uint32_t>(c.record + kStatusAt, 0);
    c.capacity = loadLE<uint32_t>(c.record + kCapacityAt);
    c.buffer = reinterpret_cast<uint8_t*>(uintptr_t(loadLE<uint32_t>(c.record + kBufferAt)));
    if (row->usesBuffer && !c.buffer) return status::kRefused;
    if (const int32_t own = row->fill(c); own != kSend) return own;
    return row->back(c, exchange(c.block));
}

} // namespace

int32_t ExportDeviceCommand(const FamilyTraits& family, uint32_t device, DeviceCommand command,
                            uint32_t limit, void* record) noexcept {
    try {
        return runCommand(command, record, [&](uint8_t* block) {
            ExportArgs a;
            a.a[0] = limit;
            a.a[1] = 1; // outside: refused while the device is held exclusively
            a.a[2] = reinterpret_cast<uintptr_t>(block);
            return DispatchExport(family, device, Op::ProcessCommand, a);
        });
    } catch (...) {
        return status::kRefused;
    }
}

int32_t testing::answerDeviceCommand(DeviceCommand command, void* record, const uint8_t* answer,
                                     int32_t result) noexcept {
    try {
        return runCommand(command, record, [&](uint8_t* block) {
            std::memcpy(block, answer, kCommandBlockSize);
            return result;
        });
    } catch (...) {
        return status::kRefused;
    }
}

} // namespace varnik::knet
