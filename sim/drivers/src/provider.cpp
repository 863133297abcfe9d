// The driver provider that libVarnikSimDrivers exports: the narrow driver
// interface's enumeration of the simulated nodes by interface class and
// position, the handles it opens on them, and the device manager's view.
#include "varnik/sim/drivers.h"

#include <memory>
#include <string>
#include <vector>

#include "device.h"
#include "node.h"
#include "types.h"
#include "varnik/os/driver.h"
#include "varnik/os/export.h"
#include "varnik/os/settings.h"

namespace varnik::sim {
namespace {

using drivers::NodeLock;
using drivers::pluggedNodes;
using drivers::SimType;
using drivers::simTypeOfClass;
using drivers::simTypes;
using os::driver::Device;
using os::driver::DeviceNode;

// Maps an interface class to a simulated type and serves that type's plugged nodes by their index
// in the list pluggedNodes returns. count and open each fetch that list anew, so a position
// counted earlier can be out of range by the time it is opened, and open then gives null. An
// unknown class counts as zero nodes. nodes() walks every type and then appends entries that exist
// only in the machine settings. The class keeps no state of its own; fields of a node's state are
// read under its NodeLock.
class SimProvider final : public os::driver::Provider {
public:
    uint32_t count(std::string_view cls) override {
        const SimType* t = simTypeOfClass(cls);
        return t ? uint32_t(pluggedNodes(*t).size()) : 0;
    }
    std::unique_ptr<Device> open(std::string_view cls, uint32_t position) override {
        const SimType* t = simTypeOfClass(cls);
        if (!t) return nullptr;
        auto v = pluggedNodes(*t);
        if (position >= v.size()) return nullptr;
        uint32_t gen;
        {
            // The inner block releases the node's lock before openDevice runs; only the copied
            // generation goes on to it.
            NodeLock l(*v[position]);
            gen = v[position]->state->generation;
        }
        return drivers::openDevice(v[position], gen);
    }
    std::vector<DeviceNode> nodes() override {
        std::vector<DeviceNode> out;
        for (const auto& t : simTypes()) {
            for (auto& n : pluggedNodes(t)) {
                NodeLock l(*n);
                DeviceNode d;
                d.instanceId = n->state->instanceId;
                d.problem = n->state->problem;
                d.status = d.problem ? os::driver::kHasProblem : 0;
                out.push_back(d);
            }
        }
        std::string key = std::string(kSimKey) + "/ExtraNodes";
        for (const auto& name : os::settings::valueNames(os::Root::Machine, key)) {
            DeviceNode d;
            d.instanceId = os::settings::getString(os::Root::Machine, key, name).value_or("");
            // The same value name links an extra node to its problem code under Problems; without
            // one the code is 0 and the status stays clear.
            d.problem = os::settings::getDword(os::Root::Machine, key + "/Problems", name).value_or(0);
            d.status = d.problem ? os::driver::kHasProblem : 0;
            out.push_back(d);
        }
        return out;
    }
};

} // namespace
} // namespace varnik::sim

extern "C" VARNIK_API varnik::os::driver::Provider* varnik_driver_provider() {
    // Made on the first call and never deleted, so the pointer stays valid until the process ends
    // and callers must not free it.
    static varnik::sim::SimProvider* provider = new varnik::sim::SimProvider;
    return provider;
}
