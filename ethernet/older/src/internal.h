// What the parts of libKnetF.so share: the shared section's layout (one
// block every process maps), the per-process state of each device, the
// device's named locks and the owner's four threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "varnik/knetf/knetf.h"
#include "varnik/os/shm.h"
#include "varnik/os/sync.h"
#include "varnik/quorin/adc_info.h"

namespace varnik::knetf {

// One 32-bit word per device (131 used, one of padding, as the section's
// fixed offsets have it).
using Words = uint32_t[132];

// The shared section. Handles and views are never stored here: the owner's
// pid and "has a command mapping" flags stand for them.
struct Section {
    char address[kDevices][16];     // 0
    _ADC_INFO_EXT record[kDevices]; // 2096
    uint8_t block[kDevices][512];   // 270384
    uint8_t reserved8[kDevices][8]; // 337456
    uint32_t openTimeout;           // 338504
    uint32_t callTimeout;           // 338508
    Words watchdogStop;             // 338512
    Words watchdogRunning;          // 339040
    Words watchdogCount;            // 339568
    Words ownerPid;                 // 340096 the owner's process (0: none)
    Words hasCommandMapping;        // 340624
    Words commandSocket;            // 341152 1 while connected
    Words commandError;             // 341680
    Words commandStop;              // 342208
    Words commandRunning;           // 342736
    Words commandReady;             // 343264
    Words commandIdle;              // 343792
    uint16_t request[132];          // 344320 0 none, 1 send, 2 receive, 3 both
    Words adcBuffer;                // 344584 1 while the owner has its buffer
    Words adcSocket;                // 345112
    Words adcError;                 // 345640
    Words adcStop;                  // 346168
    Words adcRunning;               // 346696
    Words adcReady;                 // 347224
    Words adcIdle;                  // 347752
    Words dacBuffer;                // 348280
    Words dacSocket;                // 348808
    Words dacError;                 // 349336
    Words dacStop;                  // 349864
    Words dacRunning;               // 350392
    Words dacReady;                 // 350920
    Words dacIdle;                  // 351448
    Words open;                     // 351976
    Words opening;                  // 352504
    Words port;                     // 353032
    Words modelError;               // 353560
    Words reserved3[3];             // 354088
    uint64_t flagWord[kDevices];    // 355672
};
static_assert(offsetof(Section, record) == 2096);
static_assert(offsetof(Section, block) == 270384);
static_assert(offsetof(Section, openTimeout) == 338504);
static_assert(offsetof(Section, ownerPid) == 340096);
static_assert(offsetof(Section, request) == 344320);
static_assert(offsetof(Section, adcBuffer) == 344584);
static_assert(offsetof(Section, open) == 351976);
static_assert(offsetof(Section, modelError) == 353560);
static_assert(offsetof(Section, flagWord) == 355672);
static_assert(sizeof(Section) == 356720);

inline constexpr uint32_t kMappingSize = 0x1200000; // 18 MiB
inline constexpr uint32_t kRingSamples = 9'437'184; // 16-bit samples in a ring
inline constexpr uint32_t kSocketBuffer = 64 * 1024;
inline constexpr uint32_t kFrame = 1024;
inline constexpr uint16_t kModel = 17;

// Plain words of the section written by one side and polled by the other.
inline uint32_t ld(const uint32_t& w) {
    return __atomic_load_n(&w, __ATOMIC_ACQUIRE);
}
inline void st(uint32_t& w, uint32_t v) {
    __atomic_store_n(&w, v, __ATOMIC_RELEASE);
}
template <typename T> inline T ldf(const T& w) {
    return __atomic_load_n(&w, __ATOMIC_ACQUIRE);
}
template <typename T> inline void stf(T& w, T v) {
    __atomic_store_n(&w, v, __ATOMIC_RELEASE);
}

// Little-endian fields of device blocks.
template <typename T> inline T rd(const void* p, uint32_t at = 0) {
    T v;
    __builtin_memcpy(&v, static_cast<const uint8_t*>(p) + at, sizeof v);
    return v;
}
template <typename T> inline void wr(void* p, uint32_t at, T v) {
    __builtin_memcpy(static_cast<uint8_t*>(p) + at, &v, sizeof v);
}

// A blocking TCP connection to the device. abort() (from any thread) makes a
// blocking call in progress return and every later one fail.
class Link {
public:
    ~Link() { close(); }
    // 0, 1 socket not created, 2 not connected (within timeoutMs, or stop was raised).
    int connect(const char* address, uint32_t port, int timeoutMs, const uint32_t* stop);
    // n, or -1 (error, end of stream or aborted).
    int read(void* into, std::size_t n);
    // 0 or -1.
    int write(const void* from, std::size_t n);
    // Bytes waiting to be read (0 on error).
    int waiting();
    void abort();
    void close();
    bool connected() const { return fd_.load() >= 0; }

private:
    std::mutex lock_;
    std::atomic<int> fd_{-1};
};

// This process's state of one device.
struct Local {
    std::mutex lock; // open, close, the buffer views
    bool owner = false;
    std::atomic<int> openCount{0};
    std::unique_ptr<os::NamedMutex> synhrInfo, lockComm, synhrComm;
    std::unique_ptr<os::NamedEvent> execComm;
    std::unique_ptr<os::SharedMemory> command;
    // Held while this process copies to or from the command mapping. Another
    // process's copies are ordered by the hand-over event; within the process
    // this lock also says so to the thread checkers.
    std::mutex mappingLock;
    // The owner's rings (its threads write and read them).
    std::unique_ptr<os::SharedMemory> adc, dac;
    // The views KnetBuffer_F handed to this process's callers.
    std::unique_ptr<os::SharedMemory> callerAdc, callerDac;
    std::vector<uint8_t> adcBuffer, dacBuffer;
    Link links[3]; // command, ADC, DAC (owner)
    std::thread threads[4];
};

Section& section();
Local& local(int index);

// The record lock of a device, taken with a time-out; recovered when its
// holder died.
bool lockRecord(Local& l, int32_t timeoutMs);
void unlockRecord(Local& l);
int32_t effectiveTimeout(int32_t timeoutMs);
// One field of the shared record, read or written under the record lock
// (without it when the lock cannot be had: a holder that hangs).
template <typename T> T recordField(int n, T _ADC_INFO_EXT::*field) {
    Local& l = local(n);
    const bool locked = lockRecord(l, 1000);
    const T v = section().record[n].*field;
    if (locked) unlockRecord(l);
    return v;
}
template <typename T> void setRecordField(int n, T _ADC_INFO_EXT::*field, T value) {
    Local& l = local(n);
    const bool locked = lockRecord(l, 1000);
    section().record[n].*field = value;
    if (locked) unlockRecord(l);
}
uint64_t fileTimeNow();

// The owner's threads.
void commandThread(int index);
void adcThread(int index);
void dacThread(int index);
void watchdogThread(int index);

// The configuration command of family F from a record, and a reply taken into it.
void buildConfig(const _ADC_INFO_EXT& record, uint8_t* block, uint16_t first, uint16_t second);
void applyReply(_ADC_INFO_EXT& record, uint8_t* block);
// The device's defaults after a connect (firstTime: the settings too).
void applyDefaults(_ADC_INFO_EXT& record, uint8_t* block, bool firstTime);

// Where the ADC thread is in its ring: the last block number taken and the
// write position.
struct AdcTrack {
    uint64_t last = 0;
    uint32_t position = 0;
};
// One received block: false when the rest of the read is to be skipped (a
// jump of more than 200 blocks, counted in *jumps).
bool takeAdcBlock(AdcTrack& t, const uint8_t* block, uint64_t number, uint32_t packet, uint16_t* ring,
                  uint32_t ringSize, uint64_t storedCounter, uint16_t* jumps);

// Closes the owner's side of a device (KnetClose_F's owner path).
int32_t closeOwner(int index, Local& l);
// Drops this process's handles and views.
void closeLocal(Local& l);

} // namespace varnik::knetf
