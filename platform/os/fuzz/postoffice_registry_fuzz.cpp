// The registry block as another process may have left it: after repair every
// live entry is valid, no handle or name is held twice, and a handle handed
// out is valid and held by no live entry.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "postoffice_format.h"

using namespace varnik::os::postoffice;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> block(kRegistrySize, 0);
    std::memcpy(block.data(), data, std::min(size, kRegistrySize));
    Registry reg(block.data());
    uint32_t seed = 0;
    if (size >= 4) std::memcpy(&seed, data + size - 4, 4);
    reg.repair(seed);
    if (!reg.headerValid()) std::abort();
    std::set<uint32_t> handles;
    std::set<std::string> names;
    for (std::size_t i = 0; i < kEntries; ++i) {
        const auto e = reg.entry(i);
        if (!e) continue;
        if (!validHandle(e->handle) || e->pid <= 0 || e->name.size() >= kNameBytes) std::abort();
        if (!handles.insert(e->handle).second) std::abort();
        if (!e->name.empty() && !names.insert(e->name).second) std::abort();
        if (reg.find(e->handle) != i) std::abort();
    }
    const uint32_t h = reg.allocate();
    if (reg.freeSlot()) {
        if (!validHandle(h) || handles.count(h)) std::abort();
        Entry e;
        e.handle = h;
        e.pid = 1;
        e.name = "fuzz";
        const std::size_t slot = *reg.freeSlot();
        reg.write(slot, e);
        if (reg.find(h) != slot) std::abort();
        reg.clear(slot);
        if (reg.find(h)) std::abort();
    }
    // A second repair of a repaired block frees nothing.
    if (reg.repair(seed) != 0) std::abort();
    return 0;
}
