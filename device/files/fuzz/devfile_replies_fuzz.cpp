// Fuzz target of what a device answers a file transfer: the input picks the
// transfer (byte 0: 0 read a file, 1 read memory target #3, 2 list the
// files, 3 read a window of a file, 4 open a memory-target image as it is),
// the device's connection (byte 1, bit 0: network) and then holds the reply
// blocks the device sends, each a 16-bit length (up to 1024) and its bytes.
#include <cstdint>
#include <cstring>
#include <vector>

#include "devfile.h"

using namespace varnik::quorin;

namespace {

const uint8_t* gData;
size_t gLeft;
uint16_t gConnection;

int32_t lockNothing(int32_t) {
    return 0;
}
int32_t record(int32_t, void* r) {
    std::memset(r, 0, 1176);
    auto* info = static_cast<_ADC_INFO*>(r);
    info->OptionFlags = 0x08;
    info->TypeConnection = gConnection;
    return 0;
}
int32_t send(int32_t, void*, int32_t* size) {
    *size = 512;
    return 0;
}
int32_t receive(int32_t, void* block, int32_t* size) {
    if (gLeft < 2) return 0x800; // the device went away
    uint16_t n;
    std::memcpy(&n, gData, 2);
    n = uint16_t(n % 1025);
    gData += 2;
    gLeft -= 2;
    size_t take = n < gLeft ? n : gLeft;
    if (int32_t(take) > *size) take = size_t(*size);
    std::memset(block, 0, size_t(*size));
    std::memcpy(block, gData, take);
    gData += take;
    gLeft -= take;
    *size = int32_t(n) < *size ? int32_t(n) : *size;
    return 0;
}
int32_t process(int32_t slot, void* block, int32_t* size) {
    int32_t capacity = 512;
    int32_t r = receive(slot, block, &capacity);
    *size = capacity;
    return r;
}
int32_t sink(const void*, uint32_t, uint32_t, uint32_t, void*) {
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t op = data[0] % 5;
    gConnection = (data[1] & 1) ? 3 : 2;
    gData = data + 2;
    gLeft = size - 2;
    TransferTable t;
    t.lock = t.unlock = lockNothing;
    t.getData = record;
    t.sendCommand = send;
    t.receiveCommand = receive;
    t.processCommand = (data[1] & 2) ? process : nullptr;
    t.memoryTargets = 1;
    static std::vector<uint8_t> buffer(65536);
    uint32_t length = uint32_t(buffer.size());
    switch (op) {
    case 0:
        DevFile_ReadFile(t, 0, "FILE.DAT", buffer.data(), &length);
        break;
    case 1:
        DevFile_ReadFile(t, 0, ":#3", buffer.data(), &length);
        break;
    case 2:
        DevFile_ReadFileEx(t, 0, ".", 0, 0, sink, nullptr);
        break;
    case 3:
        DevFile_ReadFileEx(t, 0, "FILE.DAT", 1000, 70000, sink, nullptr);
        break;
    default:
        files::openImage(gData, gLeft, buffer.data(), uint32_t(data[1]) * 256, &length);
        break;
    }
    return 0;
}
