// Provider registry of the narrow driver interface.
#include "varnik/os/driver.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "varnik/os/process.h"
#include "varnik/os/settings.h"

namespace varnik::os::driver {

Device::~Device() = default;
Provider::~Provider() = default;

namespace {

struct Registry {
    std::mutex mutex;
    std::vector<Provider*> providers;
    bool libsLoaded = false;
};

Registry& registry() {
    static Registry* r = new Registry; // never destroyed: drivers may be used during exit
    return *r;
}

// A name with a slash is tried only as given; a bare one is looked for in VARNIK_DRIVER_DIR first,
// then beside this module. A file that exists but fails to load does not end the search.
void* openProviderLibrary(const std::string& name) {
    std::vector<std::filesystem::path> candidates;
    if (name.find('/') != std::string::npos) {
        candidates.emplace_back(name);
    } else {
        if (const char* dir = std::getenv("VARNIK_DRIVER_DIR"); dir && *dir)
            candidates.push_back(std::filesystem::path(dir) / name);
        std::filesystem::path self = modulePath(reinterpret_cast<const void*>(&registry));
        if (!self.empty()) candidates.push_back(self.parent_path() / name);
    }
    for (const auto& p : candidates) {
        std::error_code ec;
        if (!std::filesystem::exists(p, ec)) continue;
        if (void* h = dlopen(p.c_str(), RTLD_NOW | RTLD_LOCAL)) return h;
    }
    return nullptr;
}

// The caller holds r.mutex, also while dlopen and the entry function run, so a library must not
// call registerProvider from either: the mutex is not recursive.
void loadLibrariesLocked(Registry& r) {
    if (r.libsLoaded) return;
    // Set before the attempt, so a library that fails to load is not tried again.
    r.libsLoaded = true;
    std::string list = settings::getString(Root::Machine, kDriversKey, kProvidersValue)
                           .value_or(std::string(kDefaultProviders));
    std::size_t start = 0;
    // For "a;b" start goes 0, 2, 4 and the loop ends past size 3; empty items are skipped.
    while (start <= list.size()) {
        std::size_t end = list.find(';', start);
        if (end == std::string::npos) end = list.size();
        std::string name = list.substr(start, end - start);
        start = end + 1;
        if (name.empty()) continue;
        void* h = openProviderLibrary(name);
        if (!h) continue;
        auto entry = reinterpret_cast<ProviderEntry>(dlsym(h, kProviderEntryName));
        Provider* p = entry ? entry() : nullptr;
        bool known = false;
        for (Provider* q : r.providers)
            known = known || q == p;
        if (p && !known)
            r.providers.push_back(p); // the library stays loaded for the process
        else if (!p)
            dlclose(h);
    }
}

// Returns a copy, so providers are called without the lock held.
std::vector<Provider*> providers() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    loadLibrariesLocked(r);
    return r.providers;
}

} // namespace

// Only the pointer is kept and nothing here removes it, so the provider must outlive all use of
// the registry.
void registerProvider(Provider* provider) {
    if (!provider) return;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    for (Provider* p : r.providers)
        if (p == provider) return;
    r.providers.push_back(provider);
}

uint32_t countInterfaces(std::string_view interfaceClass) {
    uint32_t n = 0;
    for (Provider* p : providers())
        n += p->count(interfaceClass);
    return n;
}

// Positions run through the providers in registry order: with counts 2 and 3, position 3 becomes 1
// in the second provider. One past the total gives null.
std::unique_ptr<Device> openInterface(std::string_view interfaceClass, uint32_t position) {
    for (Provider* p : providers()) {
        uint32_t n = p->count(interfaceClass);
        if (position < n) return p->open(interfaceClass, position);
        position -= n;
    }
    return nullptr;
}

std::vector<DeviceNode> enumerateNodes() {
    std::vector<DeviceNode> all;
    for (Provider* p : providers()) {
        auto n = p->nodes();
        all.insert(all.end(), n.begin(), n.end());
    }
    return all;
}

} // namespace varnik::os::driver
