// The registry of this process's nodes and their shared state.
#include "node.h"

#include <cstdio>
#include <cstring>

#include "families_gh.h"
#include "record.h"
#include "shared_block.h"
#include "varnik/os/process.h"
#include "varnik/os/settings.h"
#include "varnik/quorin/driver_classes.h"
#include "varnik/sim/drivers.h"

namespace varnik::sim::drivers {
namespace {

constexpr uint32_t kMagic = 0x534D4E44; // "SMND"
constexpr uint32_t kMaxNodes = 16;

std::string nodeTag(int32_t type, uint32_t position) {
    return std::to_string(type) + "." + std::to_string(position);
}

std::mutex gNodesMutex;
std::map<std::string, std::shared_ptr<Node>>& nodes() {
    // Never freed, so the nodes still exist when gProducerStopper runs at exit.
    static auto* m = new std::map<std::string, std::shared_ptr<Node>>;
    return *m;
}

void finish(std::vector<Node::Producer>& producers) {
    for (auto& p : producers) {
        if (!p.thread.joinable()) continue;
        // A forked child inherits the thread object but not the thread, so there is nothing to
        // join; detaching lets the object be destroyed, which would end the program if it were
        // still joinable.
        if (p.process == os::currentProcessId())
            p.thread.join();
        else
            p.thread.detach();
    }
}

} // namespace

void joinRetired(Node& n) {
    std::vector<Node::Producer> done;
    {
        std::lock_guard g(n.producerMutex);
        // Taking the list out under the mutex lets the joins below run without it.
        done.swap(n.retired);
    }
    finish(done);
}

namespace {

// At exit every producer this process started is stopped and joined.
struct ProducerStopper {
    ~ProducerStopper() {
        try {
            std::vector<Node::Producer> all;
            {
                std::lock_guard lock(gNodesMutex);
                for (auto& entry : nodes()) {
                    Node& n = *entry.second;
                    // Raised before the join below, which would otherwise wait on a producer that
                    // was never told to stop. The threads are only collected under the locks and
                    // joined after both are released.
                    n.quit.store(true, std::memory_order_release);
                    std::lock_guard g(n.producerMutex);
                    for (auto& p : n.retired)
                        all.push_back(std::move(p));
                    n.retired.clear();
                    all.push_back(std::move(n.producer));
                }
            }
            finish(all);
        } catch (...) {
        }
    }
} gProducerStopper;

// Call with the node's lock held, since several processes may open the block at once. The first
// one fills it and the others return at the magic.
void ensureInitialised(Node& n) {
    if (n.state->magic == kMagic) return;
    std::memset(n.state, 0, sizeof(NodeState));
    n.state->plugged = 1;
    n.state->generation = 1;
    n.state->ringSize = kDefaultRing;
    // The type is printed in hex: type 4106 at position 3 gives PID_100A and SIM03.
    std::snprintf(n.state->instanceId, sizeof n.state->instanceId, "USB\\VID_%.*s&PID_%04X\\SIM%02u",
                  int(quorin::kMakerVendorId.size()), quorin::kMakerVendorId.data(),
                  unsigned(n.type->type & 0xFFFF), n.position);
    initialiseRecord(*n.type, n.position, n.state->record);
    // Runs after the general record is filled, so the family's own values stand.
    familiesGH::initialise(n.type->type, nodeSetting(n, "Slow", 0) != 0, n.state->record);
    // Set last: if a process dies before this, the next one starts the filling afresh.
    n.state->magic = kMagic;
}

} // namespace

std::shared_ptr<Node> nodeFor(int32_t type, uint32_t position) {
    const SimType* t = simTypeOf(type);
    if (!t || position >= kMaxNodes) return nullptr;
    std::string tag = nodeTag(type, position);
    // Held until the node is stored, so two threads cannot make the same one twice. The node's
    // lock is taken inside it; a thread that already holds a node's lock should not take this one.
    std::lock_guard lock(gNodesMutex);
    auto& m = nodes();
    if (auto it = m.find(tag); it != m.end()) return it->second;
    auto n = std::make_shared<Node>();
    n->type = t;
    n->position = position;
    n->tag = tag;
    std::error_code ec;
    n->block =
        openSharedBlock("Local\\Varnik.Sim.Node." + tag, sizeof(NodeState), os::OpenMode::CreateOrOpen, ec);
    if (!n->block) return nullptr;
    n->mutex = os::NamedMutex::open("Local\\Varnik.Sim.Node." + tag + ".Lock", ec);
    if (!n->mutex) return nullptr;
    n->state = static_cast<NodeState*>(n->block->data());
    {
        NodeLock l(*n);
        ensureInitialised(*n);
    }
    // Stored only once complete, so a failed open is tried again at the next call.
    m[tag] = n;
    return n;
}

uint32_t configuredCount(const SimType& t) {
    std::string key = std::string(kSimKey) + "/" + std::string(quorin::interfaceClassOf(t.type));
    uint32_t n = os::settings::getDword(os::Root::Machine, key, "Count").value_or(1);
    // Positions from kBluetoothBase up are not counted here, whatever the setting says; a Count of
    // 0 means no nodes.
    return n > kBluetoothBase ? kBluetoothBase : n;
}

uint32_t nodeSetting(const Node& n, std::string_view name, uint32_t fallback) {
    std::string key = std::string(kSimKey) + "/" + std::string(quorin::interfaceClassOf(n.type->type));
    return os::settings::getDword(os::Root::Machine, key, name).value_or(fallback);
}

// Tells a setting of 0 from one that is absent, which nodeSetting cannot.
std::optional<uint32_t> nodeSettingIfSet(const Node& n, std::string_view name) {
    std::string key = std::string(kSimKey) + "/" + std::string(quorin::interfaceClassOf(n.type->type));
    return os::settings::getDword(os::Root::Machine, key, name);
}

void resizeRing(Node& n, uint32_t want) {
    // Rounded down to an even size, so 4,097 becomes 4,096. The request must be at least 2, as the
    // modulo below divides by the result.
    n.state->ringSize = want & ~1u;
    n.record()->SizeBufferADC = n.state->ringSize;
    auto pos = n.pointer();
    // Position 5,000 in a new ring of 4,096 becomes 904.
    pos.store(pos.load(std::memory_order_acquire) % n.state->ringSize, std::memory_order_release);
}

std::string ringName(const Node& n, uint32_t size) {
    // The size is part of the name, so a resized ring is a separate block and mappings of the old
    // one stay valid.
    return "Local\\Varnik.Sim.Ring." + n.tag + "." + std::to_string(size);
}

std::vector<std::shared_ptr<Node>> pluggedNodes(const SimType& t) {
    std::vector<std::shared_ptr<Node>> v;
    uint32_t n = configuredCount(t);
    for (uint32_t p = 0; p < n; ++p) {
        auto node = nodeFor(t.type, p);
        if (!node) continue;
        // Held only while this node's flag is read, and released before nodeFor is called for the
        // next.
        NodeLock l(*node);
        if (node->state->plugged) v.push_back(node);
    }
    return v;
}

} // namespace varnik::sim::drivers
