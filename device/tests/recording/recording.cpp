// The recording stand-in of one Ethernet driver library: see recording.h.
// Built once per family with KNET_FAMILY set to its letter.
#include "recording.h"

#include <algorithm>
#include <cstring>

#define STR2(x) #x
#define STR(x) STR2(x)
// The second level lets KNET_FAMILY expand before ## acts on it; pasted in one step, the symbol
// would end in the macro's own name instead of the family letter.
#define CAT2(a, b) a##b
#define CAT(a, b) CAT2(a, b)
// With KNET_FAMILY set to A, NAME(Open) becomes KnetOpen_A: the prefix, the operation, an
// underscore and the family, the same form Dll::bindMore builds for its lookup.
#define NAME(op) CAT(CAT(Knet, op), CAT(_, KNET_FAMILY))

// Allocated on the first call and not freed, so a pointer a test has taken stays usable between
// calls. C linkage and default visibility let the test look the function up by its plain name.
extern "C" __attribute__((visibility("default"))) RecordingState* Recording_State() {
    static RecordingState* s = new RecordingState;
    return s;
}

namespace {

RecordingState& S() {
    return *Recording_State();
}

// How far call() follows the record pointer: Plain ignores it, Record copies its 2048 bytes, and
// Command also follows the block address stored inside it.
enum class Kind { Plain, Record, Command };

// Every export ends here with its name as the key. The lock is held to the return, so calls from
// several threads are logged and answered one at a time.
int32_t call(const char* op, Kind kind, int32_t slot, void* record) {
    RecordingState& s = S();
    std::lock_guard l(s.m);
    RecordedCall c;
    c.op = op;
    c.slot = slot;
    auto* rec = static_cast<uint8_t*>(record);
    uint8_t* block = nullptr;
    if (kind != Kind::Plain && rec) {
        c.hasRecord = true;
        std::memcpy(c.record.data(), rec, 2048);
        if (kind == Kind::Command) {
            std::memcpy(&c.blockAddress, rec + 892, 4);
            std::memcpy(&c.blockSize, rec + 896, 4);
            // The address field is 32 bits wide, so a test must place the block in the low 4 GiB.
            // It must also have 512 readable bytes whatever size the record gives, since the copy
            // below is of fixed length.
            block = reinterpret_cast<uint8_t*>(uintptr_t(c.blockAddress));
            if (block) {
                c.hasBlock = true;
                std::memcpy(c.block.data(), block, 512);
            }
        }
    }
    // Logged before the slot and the scripted result are looked at, so refused calls show up in
    // the log too.
    s.calls.push_back(c);
    // lastDevice is itself served: with the default 136, slots 0 to 136 pass, while -1 and 137
    // answer 256.
    if (slot < 0 || slot > s.lastDevice) return 256;
    auto it = s.results.find(op);
    const int32_t result = it == s.results.end() ? 0 : it->second;
    // A scripted failure stops here and leaves the caller's record, the device record and the UART
    // bytes as they were. Plain calls and null records stop here as well.
    if (result != 0 || !rec) return result;
    const std::string name = op;
    if (name == "GetData" || name == "GetInfo") {
        std::memcpy(rec, s.device.data(), 2048);
    } else if (name == "PutData" || name == "PutInfo") {
        std::memcpy(s.device.data(), rec, 2048);
        // Only the caller's copy gets these four bytes zeroed; the device record was stored just
        // before and keeps what the caller sent.
        std::memset(rec + 880, 0, 4);
    } else if (block && (name == "ReadUART" || name == "WriteUART")) {
        // The capacity goes back as the bytes delivered or taken.
        uint32_t n = c.blockSize;
        if (name == "ReadUART") {
            // With a capacity of 100 and 30 bytes held, 30 are copied and removed from the front,
            // and the next read gets 0.
            n = std::min<uint32_t>(n, uint32_t(s.uart.size()));
            std::memcpy(block, s.uart.data(), n);
            s.uart.erase(s.uart.begin(), s.uart.begin() + n);
        } else {
            // With uartAccept at 16, a write of 40 bytes appends the first 16 and reports 16, so a
            // test can provoke partial writes.
            n = std::min(n, s.uartAccept);
            s.uart.insert(s.uart.end(), block, block + n);
        }
        std::memcpy(rec + 896, &n, 4);
    } else if (block) {
#ifdef RECORDING_FORWARD
        // A build that hands command blocks to a peer of its own answers them there.
        if (RECORDING_FORWARD(name, block)) return result;
#endif
        uint16_t code;
        std::memcpy(&code, block, 2);
        if (name == "SendCommand") {
            // Only the code is kept; the answer is given by a later ReceiveCommand. ProcessCommand
            // does both in one call and goes by the code in its own block.
            s.lastSent = code;
        } else if (name == "ReceiveCommand" || name == "ProcessCommand") {
            const uint16_t asked = name == "ReceiveCommand" ? s.lastSent : code;
            auto r = s.replies.find(asked);
            if (r != s.replies.end()) {
                std::memcpy(block, r->second.data(), 512);
            } else {
                // Without a scripted reply only the first four bytes change: the code goes in
                // bytes 0 and 1, zero in bytes 2 and 3. The rest of the caller's block stays.
                std::memset(block + 2, 0, 2);
                std::memcpy(block, &asked, 2);
            }
        }
    }
    return result;
}

} // namespace

// The #op string leaves out the family letter, so a test scripts results under the same key, such
// as "Open", for every family.
#define PLAIN(op)                                                                                            \
    extern "C" __attribute__((visibility("default"))) int32_t NAME(op)(int32_t slot, intptr_t, intptr_t,     \
                                                                       intptr_t, intptr_t) {                 \
        return call(#op, Kind::Plain, slot, nullptr);                                                        \
    }
#define RECORD(op)                                                                                           \
    extern "C" __attribute__((visibility("default"))) int32_t NAME(op)(int32_t slot, intptr_t,               \
                                                                       void* record) {                       \
        return call(#op, Kind::Record, slot, record);                                                        \
    }
#define COMMAND(op)                                                                                          \
    extern "C" __attribute__((visibility("default"))) int32_t NAME(op)(int32_t slot, intptr_t,               \
                                                                       void* record) {                       \
        return call(#op, Kind::Command, slot, record);                                                       \
    }

// clang-format off
PLAIN(LockCommands)
PLAIN(UnLockCommands)
PLAIN(Open)
PLAIN(Close)
PLAIN(GetReady)
PLAIN(GetReadyExt)
PLAIN(StopDSP)
PLAIN(SetDefaultInfo)
COMMAND(SendCommand)
COMMAND(ReceiveCommand)
COMMAND(ProcessCommand)
RECORD(GetData)
RECORD(PutData)
RECORD(GetInfo)
RECORD(PutInfo)
RECORD(BufferSize)
RECORD(Buffer)
RECORD(RemBuffer)
RECORD(Start)
RECORD(Stop)
RECORD(Flag)
RECORD(SetDigOutEnable)
RECORD(GetDigInput)
RECORD(SetDigOutput)
RECORD(SetResolution)
RECORD(ConfigSynhrQuartz)
RECORD(GetSynhrTimeQuartz)
RECORD(ConfigUART)
COMMAND(ReadUART)
COMMAND(WriteUART)
RECORD(SwitchUART)
RECORD(ReadFromUART)
RECORD(SetRegistratorMode)
RECORD(ResetAM)
RECORD(ReadUT)
RECORD(AsynchrGate)
// clang-format on
