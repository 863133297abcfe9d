// Fuzz target of a guest's reader of its host's messages. The input is {u8
// waiting request, u8 device, what a host sends}. The first byte picks a
// request that a caller of the device (the second byte, modulo 4) waits on
// (0: none), with its record, command block or data buffer each of exactly the
// size the call promises, so a reply that wrote past one is seen. The rest is
// cut into messages as the guest's pipe reader cuts them (the size word first;
// a size outside 16..2096 ends the connection, so the rest is dropped) and
// each whole message is routed on the loop thread, as the reader routes it,
// into the slots of the devices it names. After each input the waiting request
// is given up, as a caller's time-out does, and every device the input named
// is told it is closed, which resets its slot.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "internal.h"
#include "varnik/knet/driver.h"
#include "varnik/knet/testing.h"
#include "varnik/os/bytes.h"
#include "varnik/os/lowmem.h"
#include "varnik/quorin/adc_info.h"

namespace knet = varnik::knet;
using knet::Op;

namespace {

// Named objects and the family's socket live in the runtime directory: one of
// this process's own, so parallel fuzzing processes never meet.
void ownRuntimeDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "knet-guest-fuzz-XXXXXX").string();
    static std::string dir;
    if (!::mkdtemp(pattern.data())) return;
    dir = pattern;
    ::setenv("VARNIK_RUNTIME_DIR", dir.c_str(), 1);
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    });
}

const knet::FamilyTraits& family() {
    return *knet::familyTraits('E');
}

void ignore(uint32_t, uint32_t, const void*, uint32_t, uintptr_t) {}

void start() {
    static const bool started = [] {
        ownRuntimeDirectory();
        // The first call starts the loop; the subscriber gets every event.
        knet::DispatchExport(family(), 0, Op::GetReady, knet::ExportArgs{});
        knet::ExportSubscribe(family(), 0xFFFFFFFFu, ignore, 0);
        return true;
    }();
    (void)started;
}

// The requests a caller may wait on, with the reply each waits for and the
// room of the command block its record names (ReceiveCommand).
struct Waiting {
    Op op;
    uint8_t reply;
    uint32_t blockRoom;
};
constexpr Waiting kWaiting[] = {
    {Op::GetInfo, knet::msg::kGetInfo, 0},
    {Op::GetData, knet::msg::kGetData, 0},
    {Op::PutInfo, knet::msg::kPutInfo, 0},
    {Op::Open, knet::msg::kOpen, 0},
    {Op::Close, knet::msg::kClose, 0},
    {Op::Start, knet::msg::kStart, 0},
    {Op::GetDigInput, knet::msg::kGetDigInput, 0},
    {Op::SetDigOutput, knet::msg::kSetDigOutput, 0},
    {Op::SendCommand, knet::msg::kSendCommand, 0},
    {Op::GetResolution, knet::msg::kGetResolution, 0},
    {Op::ProcessCommand, knet::msg::kProcessCommand, 0},
    {Op::ReceiveCommand, knet::msg::kCommandReply, knet::kLongCommandBlockSize},
    {Op::ReceiveCommand, knet::msg::kCommandReply, knet::kCommandBlockSize},
    {Op::GetDataDacMux, knet::msg::kGetDacMux, 0},
};
constexpr uint32_t kDataRoom = 1024;

struct Caller {
    std::vector<uint8_t> record = std::vector<uint8_t>(knet::kRecordSize);
    std::vector<uint8_t> block = std::vector<uint8_t>(knet::kCommandBlockSize);
    std::vector<uint8_t> data = std::vector<uint8_t>(kDataRoom);
    uint32_t dataLength = kDataRoom;
};

// A command block below 4 GiB, whose address a record carries.
uint8_t* lowBlock() {
    static auto* block = static_cast<uint8_t*>(varnik::os::allocLow(knet::kLongCommandBlockSize));
    return block;
}

void wait(knet::ClientSlot& slot, const Waiting& w, Caller& caller) {
    std::lock_guard lock(slot.requestLock);
    slot.posted = knet::CallRequest{};
    slot.posted.entry = &knet::OperationTable[static_cast<uint32_t>(w.op)];
    slot.posted.sequence = slot.completionCounter.load();
    slot.posted.started = 1;
    slot.posted.record = caller.record.data();
    slot.posted.commandBlock = caller.block.data();
    slot.posted.dataBuffer = caller.data.data();
    slot.posted.dataLength = &caller.dataLength;
    if (w.blockRoom && lowBlock()) {
        uint8_t* r = caller.record.data();
        varnik::os::storeLE<uint32_t>(r + offsetof(_ADC_INFO_EXT, CommandBlock),
                                      varnik::os::lowAddress(lowBlock()));
        varnik::os::storeLE<uint32_t>(r + offsetof(_ADC_INFO_EXT, CommandBlockSize), w.blockRoom);
    }
    slot.expectedReply.store(w.reply);
}

void giveUp(knet::ClientSlot& slot) {
    std::lock_guard lock(slot.requestLock);
    slot.posted.entry = nullptr;
    slot.expectedReply.store(0);
}

std::vector<uint8_t> closedState(uint32_t device) {
    knet::StateBody body{};
    body.state = uint32_t(knet::link::kClosed);
    std::vector<uint8_t> m = knet::makeMessage(knet::msg::kState, device, &body, sizeof body);
    knet::setDirection(m.data(), knet::kDirectionFromHost);
    return m;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    start();
    const uint8_t pick = data[0] % (std::size(kWaiting) + 1);
    const uint32_t waitingDevice = data[1] % 4;
    data += 2;
    size -= 2;
    Caller caller;
    bool ran = false;
    knet::testing::runOnLoop([&] {
        ran = true;
        knet::IpcClient& client = knet::globals().client;
        if (!client.slots) return;
        if (pick) wait(client.slots[waitingDevice], kWaiting[pick - 1], caller);
        std::set<uint32_t> named{waitingDevice};
        uint8_t message[knet::kMaxFromHost];
        for (size_t at = 0; at + 4 <= size;) {
            const uint32_t n = knet::messageSize(data + at);
            if (n < knet::kHeaderSize || n > knet::kMaxFromHost || n > size - at) break;
            std::memcpy(message, data + at, n);
            named.insert(knet::messageDevice(message));
            knet::RouteReply(client, message, n);
            at += n;
        }
        giveUp(client.slots[waitingDevice]);
        for (uint32_t device : named) {
            if (device >= knet::kDevices) continue;
            std::vector<uint8_t> m = closedState(device);
            knet::RouteReply(client, m.data(), uint32_t(m.size()));
        }
    });
    if (!ran) {
        std::fprintf(stderr, "knet_guest_wire: the driver's loop does not run\n");
        std::abort();
    }
    return 0;
}
