/*
 * Opens driver interfaces, names and takes the command locks, sends requests to a driver and turns
 * USB driver trouble into one status code. Nothing is remembered between calls: handles go to the
 * caller, and CommandLock holds its mutex only from a successful wait to its release.
 */
#include "access.h"

#include <cctype>
#include <string>

#include "varnik/quorin/driver_classes.h"

namespace varnik::quorin {

DriverHandle OpenDeviceInterface(std::string_view interfaceClass, uint32_t n) {
    if (interfaceClass.empty()) return nullptr;
    return os::driver::openInterface(interfaceClass, n);
}

LockHandle CreateDeviceMutex(std::string_view prefix, int32_t slot) {
    std::string name(prefix);
    name += std::to_string(slot);
    std::error_code ec;
    return os::NamedMutex::open(name, ec);
}

namespace {
bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    // The cast below matters too: toupper is undefined for negative char values.
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(s[i])) !=
            std::toupper(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}
} // namespace

int32_t DiagnoseUsbDrivers() {
    bool unidentified = false, start = false, install = false, unsignedDriver = false, other = false;
    for (const auto& node : os::driver::enumerateNodes()) {
        std::string_view id = node.instanceId;
        if (id.size() <= 13 || !startsWithNoCase(id, "USB\\VID_")) continue;
        // Four digits of the vendor id and the "&" after them, so "USB\VID_0000&PID_1234" gives
        // "0000&".
        std::string_view vendor = id.substr(8, 5);
        if (startsWithNoCase(vendor, "0000&")) {
            unidentified = true;
            continue;
        }
        std::string maker = std::string(kMakerVendorId) + "&";
        if (!startsWithNoCase(vendor, maker)) continue;
        if (!(node.status & os::driver::kHasProblem)) continue;
        switch (node.problem) {
        case 10:
            start = true;
            break;
        case 28:
            install = true;
            break;
        case 52:
            unsignedDriver = true;
            break;
        default:
            other = true;
            break;
        }
    }
    // Ranked only after all nodes are seen, so the answer does not depend on their order.
    if (start) return status::kProblemStart;
    if (install) return status::kProblemInstall;
    if (unsignedDriver) return status::kProblemUnsigned;
    if (other) return status::kProblemOther;
    if (unidentified) return status::kUnidentifiedUsb;
    return 0;
}

int32_t requestStatus(os::driver::Device* h, uint32_t code, void* record, uint32_t size) {
    if (!driverRequest(h, code, record, size)) return status::kFailed;
    uint32_t e;
    // The record must hold at least 884 bytes, whatever size says.
    std::memcpy(&e, static_cast<uint8_t*>(record) + 880, 4);
    return static_cast<int32_t>(e);
}

CommandLock::CommandLock(LockHandle m) {
    if (!m) return;
    auto r = m->lock(os::kInfinite);
    // An abandoned mutex is owned as well, so it must be kept and unlocked. After any other result
    // m_ stays empty and release does nothing.
    if (r == os::WaitResult::Acquired || r == os::WaitResult::Abandoned) m_ = std::move(m);
}

void CommandLock::release() {
    if (m_) m_->unlock();
    m_.reset();
}

} // namespace varnik::quorin
