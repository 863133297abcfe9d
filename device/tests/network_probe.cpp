// The device-library side of the end-to-end network test: runs the network
// settings, PTP and TEDS exports and the start-time conversions on a type-14
// device reached through the stub library (slot 3, no USB device), and
// prints one line per result for network_check.py. Arguments: file times
// (decimal) to store and read back.
#include <dlfcn.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core.h"
#include "recording/recording.h"
#include "varnik/os/driver.h"
#include "varnik/quorin/adc_info.h"
#include "varnik/quorin/quorin.h"

// Puts one type-14 device record together, runs the exports on it one after another and prints
// their answers and outputs without judging them. The family library must be loaded first, because
// the record lives inside it; without it the program exits 1. After that it exits 0 whatever the
// exports answered, so a failure shows only in the printed lines.
extern "C" varnik::os::driver::Provider* varnik_driver_provider();

namespace {
constexpr int32_t kType = 14, kIndex = 3;

void octets(const char* what, const uint8_t* p, int n) {
    std::printf("%s", what);
    for (int i = 0; i < n; ++i)
        std::printf(" %u", p[i]);
    std::printf("\n");
}
} // namespace

int main(int argc, char** argv) {
    varnik::os::driver::registerProvider(varnik_driver_provider());
    if (!varnik::quorin::famA().hasTransport()) {
        std::fprintf(stderr, "network_probe: the stub library of family A did not load\n");
        return 1;
    }
    // RTLD_NOLOAD reaches the copy that hasTransport brought in, so the record filled below is the
    // one the exports use.
    const std::string path = std::string(std::getenv("VARNIK_DRIVER_DIR")) + "/libKnetA.so";
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!h) {
        std::fprintf(stderr, "network_probe: %s is not loaded\n", path.c_str());
        return 1;
    }
    RecordingState& s = *reinterpret_cast<RecordingStateFn>(dlsym(h, "Recording_State"))();
    auto* d = reinterpret_cast<_ADC_INFO_EXT*>(s.device.data());
    d->DeviceIdentity = 0x4000B;
    d->BitsADC = 24;
    d->QuantityChannelADC = 4;
    // TEDS needs this bit: network_test.cpp shows KOpenTEDS answering 0x300 without it.
    d->OptionFlags = 0x100;

    uint8_t address[4], mask[4], gateway[4], mac[6], o1, o2;
    uint16_t port, w1, w2;
    std::printf("read-net %d\n",
                KReadSettingsEthernet(kType, kIndex, address, &port, mask, gateway, mac, &o1, &o2, &w1, &w2));
    octets("address", address, 4);
    std::printf("port %u\n", port);
    octets("mask", mask, 4);
    octets("gateway", gateway, 4);
    octets("mac", mac, 6);
    std::printf("options %u %u %u %u\n", o1, o2, w1, w2);

    const uint8_t sa[4] = {10, 1, 2, 3}, sm[4] = {255, 255, 0, 0}, sg[4] = {10, 1, 0, 1};
    const uint8_t smac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55}, so1 = 3, so2 = 200;
    const uint16_t sport = 40000;
    std::printf("save-net %d\n",
                KSaveSettingsEthernet(kType, kIndex, sa, &sport, sm, sg, smac, &so1, &so2, 0x1234, 0xBEEF));

    for (int round = 0; round < 2; ++round) {
        // Preset to 9 so that an output the read did not write can be told from a 0 it wrote.
        uint8_t v[5] = {9, 9, 9, 9, 9};
        const int32_t st = KReadSettingsPTP(kType, kIndex, &v[0], &v[1], &v[2], &v[3], &v[4]);
        std::printf("ptp %d %u %u %u %u %u\n", st, v[0], v[1], v[2], v[3], v[4]);
    }

    uint32_t identity[2] = {};
    const int32_t opened = KOpenTEDS(kType, kIndex, 1, identity);
    std::printf("teds-open %d %08x %08x\n", opened, identity[0], identity[1]);
    uint8_t teds[8] = {};
    // A larger capacity than the array holds: the read delivers at most eight bytes, and the loop
    // below stops at eight as well.
    int32_t length = 100;
    const int32_t rt = KReadTEDS(kType, kIndex, 1, teds, &length);
    std::printf("teds-read %d %d", rt, length);
    for (int32_t i = 0; i < length && i < 8; ++i)
        std::printf(" %u", teds[i]);
    std::printf("\n");
    std::printf("teds-close %d\n", KCloseTEDS(kType, kIndex));

    for (int i = 1; i < argc; ++i) {
        const uint64_t t = std::strtoull(argv[i], nullptr, 10);
        // A marker: 65535 printed as the seconds shows that a refused time left the record alone.
        d->StartTime = 0xFFFF;
        // The time goes in as its low half, then its high half; the read below returns them in the
        // same order and they are joined again for printing.
        const int32_t set = KSetStartTime(kType, kIndex, uint32_t(t), uint32_t(t >> 32));
        const uint64_t seconds = d->StartTime;
        uint32_t halves[2] = {};
        const int32_t got = KGetStartTime(kType, kIndex, halves);
        std::printf("time %" PRIu64 " %d %" PRIu64 " %d %" PRIu64 "\n", t, set, seconds, got,
                    (uint64_t(halves[1]) << 32) | halves[0]);
    }
    return 0;
}
