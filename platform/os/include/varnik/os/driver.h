// The narrow driver interface that stands where SetupAPI and DeviceIoControl
// stood: device interfaces are enumerated by interface class and position,
// opened, sent buffered requests (one buffer for input and output), and
// closed. The drivers themselves are providers: shared libraries named in the
// settings store (the simulated drivers by default) that export
// `varnik_driver_provider`, or objects a program registers itself. The device
// library sees only this interface, so a real driver can replace the
// simulation without touching it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace varnik::os::driver {

// An open device interface. Destroying it closes the handle.
class Device {
public:
    virtual ~Device();
    // A buffered request: `buffer` is both the input and the output, `size`
    // bytes long (null and 0 for requests without a buffer). false when the
    // driver failed the request.
    virtual bool request(uint32_t code, void* buffer, uint32_t size) = 0;
};

// A present device node as the device manager lists it (the USB diagnosis).
struct DeviceNode {
    std::string instanceId; // "USB\VID_xxxx&PID_xxxx\serial"
    uint32_t status = 0;    // kHasProblem when the node has a problem
    uint32_t problem = 0;   // the problem number (10 failed start, 28 not installed, 52 unsigned)
};
inline constexpr uint32_t kHasProblem = 0x400;

class Provider {
public:
    virtual ~Provider();
    // Number of present interfaces of the class.
    virtual uint32_t count(std::string_view interfaceClass) = 0;
    // The interface at that position, or nullptr.
    virtual std::unique_ptr<Device> open(std::string_view interfaceClass, uint32_t position) = 0;
    virtual std::vector<DeviceNode> nodes() = 0;
};

// The symbol a provider library exports: `extern "C" Provider* varnik_driver_provider();`
// (the object lives as long as the library).
using ProviderEntry = Provider* (*)();
inline constexpr const char* kProviderEntryName = "varnik_driver_provider";

// Settings (machine root) that name the provider libraries, ';' between names.
inline constexpr std::string_view kDriversKey = "SOFTWARE/KYT/Varnik/Drivers";
inline constexpr std::string_view kProvidersValue = "Providers";
inline constexpr std::string_view kDefaultProviders = "libVarnikSimDrivers.so";

// Adds a provider (not owned; it must outlive its use). Libraries named in the
// settings are loaded on the first enumeration, from $VARNIK_DRIVER_DIR and
// then from the directory of the module that holds this layer.
void registerProvider(Provider* provider);

// Position counts across providers in registration order.
uint32_t countInterfaces(std::string_view interfaceClass);
std::unique_ptr<Device> openInterface(std::string_view interfaceClass, uint32_t position);
std::vector<DeviceNode> enumerateNodes();

} // namespace varnik::os::driver
