// The simulated devices' nodes, one per type and position: the node's state
// in a shared block under a robust mutex, so every process sees one device,
// and this process's view of it (the rings it mapped, the producer it
// started). A node is made on first use and lives as long as the process;
// at exit every producer the process started is stopped and joined.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "types.h"
#include "varnik/os/shm.h"
#include "varnik/os/sync.h"
#include "varnik/quorin/adc_info.h"

namespace varnik::sim::drivers {

struct HoldOwner {
    char name[96];
};

// The node's state, shared by every process.
struct NodeState {
    uint32_t magic;
    uint32_t plugged;
    uint32_t generation;
    uint32_t failCode;
    uint32_t failCount;
    uint32_t foreignPidAnswers;
    uint32_t problem;
    uint32_t ringSize;
    uint32_t runId;
    uint32_t running;
    uint64_t requests;
    char instanceId[128];
    HoldOwner flagOwner[8]; // per bit of the high byte of ModaADC
    uint16_t halfMode[2];   // older two-half boards: 0 ADC, 1 DAC per half
    uint16_t halfStart[2][2];
    int32_t fixedDivider; // a sweep board's geometry set by a test or tool (0: planned)
    uint16_t fixedKeep;
    uint32_t restartRing; // the next run of a sweep board writes from position 0
    uint32_t queued;      // replies of sent command blocks, oldest first
    uint8_t replies[4][512];
    alignas(8) uint8_t record[2048];
};

// A node as this process sees it: the shared block, its mutex, and the rings
// this process mapped for it.
struct Node {
    const SimType* type = nullptr;
    uint32_t position = 0;
    std::string tag;
    std::unique_ptr<os::SharedMemory> block;
    std::unique_ptr<os::NamedMutex> mutex;
    NodeState* state = nullptr;
    std::mutex mapsMutex;
    std::map<uintptr_t, std::unique_ptr<os::SharedMemory>> rings; // low mappings handed to callers
    // This process's producer of the node's samples. A producer whose run has
    // ended is joined at the next request, outside the node's lock (which it
    // may be waiting for), and every producer at exit (`quit`), so none runs
    // into the static destructors of the libraries it uses. Each thread keeps
    // the process that started it: a forked child lets its parent's go.
    struct Producer {
        std::thread thread;
        int process = 0;
    };
    std::mutex producerMutex;
    Producer producer;
    std::vector<Producer> retired;
    std::atomic<bool> quit{false};

    _ADC_INFO_EXT* record() { return reinterpret_cast<_ADC_INFO_EXT*>(state->record); }
    std::atomic_ref<uint32_t> pointer() { return std::atomic_ref<uint32_t>(record()->PointerADC); }
};

class NodeLock {
public:
    explicit NodeLock(Node& n) : n_(n) { n_.mutex->lock(); }
    ~NodeLock() { n_.mutex->unlock(); }

private:
    Node& n_;
};

// The producers of ended runs, joined with no lock held.
void joinRetired(Node& n);

// The node of a type and position, made and initialised by the first user;
// none for an unknown type, a position past the last or a block that cannot be had.
std::shared_ptr<Node> nodeFor(int32_t type, uint32_t position);
// How many nodes of the type the settings ask for (1 unless set).
uint32_t configuredCount(const SimType& t);
std::vector<std::shared_ptr<Node>> pluggedNodes(const SimType& t);

// A DWORD setting of the node's class key.
uint32_t nodeSetting(const Node& n, std::string_view name, uint32_t fallback);
std::optional<uint32_t> nodeSettingIfSet(const Node& n, std::string_view name);

// A new ring size keeps the write position inside the ring: a position left
// by a larger ring would send readers past the end of the new one.
void resizeRing(Node& n, uint32_t want);
// The shared block of the node's ring of `size` samples.
std::string ringName(const Node& n, uint32_t size);

} // namespace varnik::sim::drivers
