// The test and tool controls of the simulated nodes (SimControl). Each acts
// on the node's shared state under its lock, so a control set in one
// process is seen by all.
#include "varnik/sim/drivers.h"

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "device.h"
#include "node.h"
#include "record.h"
#include "types.h"
#include "varnik/os/settings.h"
#include "varnik/quorin/adc_info.h"

namespace varnik::sim {
namespace {

using drivers::Node;
using drivers::nodeFor;
using drivers::NodeLock;
using drivers::planSweepOf;
using drivers::pluggedNodes;
using drivers::SimType;
using drivers::simTypeOf;

// Runs f on the node while its lock is held. False means nodeFor found no node and f never ran;
// f's own result is not passed on.
template <typename F> bool withNode(int32_t type, uint32_t position, F f) {
    auto n = nodeFor(type, position);
    if (!n) return false;
    NodeLock l(*n);
    f(*n);
    return true;
}

} // namespace

// Only the step from absent to present advances the generation. A handle keeps the generation it
// was opened with and its requests fail once the two differ: unplugging and replugging at
// generation 3 gives 4, so handles from 3 stay dead, while plugging a present node again disturbs
// none.
bool SimControl::plug(int32_t type, uint32_t position, bool present) {
    return withNode(type, position, [&](Node& n) {
        if (present && !n.state->plugged) ++n.state->generation;
        if (!present) std::atomic_ref<uint32_t>(n.state->running).store(0);
        n.state->plugged = present ? 1 : 0;
    });
}

// The device's serve uses up one count per matching request, and code 0 matches every request. A
// new call replaces what was pending, so a count of 0 cancels it.
bool SimControl::failNext(int32_t type, uint32_t position, uint32_t code, uint32_t count) {
    return withNode(type, position, [&](Node& n) {
        n.state->failCode = code;
        n.state->failCount = count;
    });
}

bool SimControl::setRecordBytes(int32_t type, uint32_t position, std::size_t offset, const void* data,
                                std::size_t size) {
    // Subtracting after the first test avoids a wrapping offset + size: offset 2040 with size 16
    // is refused because only 8 bytes remain.
    if (offset > 2048 || size > 2048 - offset) return false;
    return withNode(type, position, [&](Node& n) {
        // The write position and the overflow mark are read by a running
        // producer without the node's lock: whole words of them are stored
        // atomically, the rest of the range as bytes.
        const auto* from = static_cast<const uint8_t*>(data);
        std::size_t at = offset;
        const std::size_t end = offset + size;
        // The words must stay in ascending order, since at marks the first byte not yet written.
        // For a range from word - 4 to word + 8, 4 bytes are copied, the word is stored, and the
        // last 4 follow in a later copy.
        for (std::size_t word : {offsetof(_ADC_INFO_EXT, PointerADC), offsetof(_ADC_INFO_EXT, Overflow)}) {
            if (word < at || word + 4 > end) continue;
            std::memcpy(n.state->record + at, from + (at - offset), word - at);
            uint32_t v;
            std::memcpy(&v, from + (word - offset), 4);
            std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(n.state->record + word))
                .store(v, std::memory_order_release);
            at = word + 4;
        }
        std::memcpy(n.state->record + at, from + (at - offset), end - at);
    });
}

bool SimControl::getRecordBytes(int32_t type, uint32_t position, std::size_t offset, void* data,
                                std::size_t size) {
    if (offset > 2048 || size > 2048 - offset) return false;
    return withNode(type, position, [&](Node& n) { std::memcpy(data, n.state->record + offset, size); });
}

bool SimControl::setUsbNode(int32_t type, uint32_t position, std::string_view instanceId, uint32_t problem) {
    return withNode(type, position, [&](Node& n) {
        // The view need not end in a zero, so its length is given as the precision; an id too long
        // for the field is cut and still terminated.
        std::snprintf(n.state->instanceId, sizeof n.state->instanceId, "%.*s", int(instanceId.size()),
                      instanceId.data());
        n.state->problem = problem;
    });
}

// Each ring mapping uses up one count and reports another process id without mapping anything.
bool SimControl::answerForeignPid(int32_t type, uint32_t position, uint32_t count) {
    return withNode(type, position, [&](Node& n) { n.state->foreignPidAnswers = count; });
}

// The stored pair also governs records written later, through takeRecord. Divider 0 lifts the fix
// but leaves the current record's sweep as it is.
bool SimControl::fixSweep(int32_t type, uint32_t position, int32_t divider, uint16_t keep) {
    if (divider < 0) return false;
    return withNode(type, position, [&](Node& n) {
        n.state->fixedDivider = divider;
        n.state->fixedKeep = keep;
        if (n.type->sweeps && divider > 0) planSweepOf(n.state->record, divider, keep);
    });
}

// Includes requests failed by failNext, but not those refused for an unplugged node or an old
// generation. A missing node also gives 0.
uint64_t SimControl::requestCount(int32_t type, uint32_t position) {
    uint64_t c = 0;
    withNode(type, position, [&](Node& n) { c = n.state->requests; });
    return c;
}

void SimControl::addExtraNode(std::string_view instanceId, uint32_t problem) {
    std::string key = std::string(kSimKey) + "/ExtraNodes";
    // Numbered by the values already there, so with three present the next is N3; the same name
    // ties the problem code to its id.
    std::string name = "N" + std::to_string(os::settings::valueNames(os::Root::Machine, key).size());
    os::settings::setString(os::Root::Machine, key, name, instanceId);
    os::settings::setDword(os::Root::Machine, key + "/Problems", name, problem);
}

void SimControl::clearExtraNodes() {
    os::settings::deleteKey(os::Root::Machine, std::string(kSimKey) + "/ExtraNodes");
}

std::unique_ptr<os::driver::Device> SimControl::openNode(int32_t type, uint32_t position) {
    auto n = nodeFor(type, position);
    if (!n) return nullptr;
    uint32_t gen;
    {
        // Presence and generation are read under one lock so they belong together; if the node is
        // replugged before the handle is used, its requests fail.
        NodeLock l(*n);
        if (!n->state->plugged) return nullptr;
        gen = n->state->generation;
    }
    return drivers::openDevice(n, gen);
}

uint32_t SimControl::presentCount(int32_t type) {
    const SimType* t = simTypeOf(type);
    return t ? uint32_t(pluggedNodes(*t).size()) : 0;
}

} // namespace varnik::sim
