// A record (the first 2048 bytes) and a device's calibration block (the
// rest) through the calibration of families A, B and E, at the family's
// length and at the length given.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "varnik/knet/description.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace varnik::knet;
    _ADC_INFO_EXT base{};
    const size_t head = size < sizeof base ? size : sizeof base;
    std::memcpy(&base, data, head);
    const uint8_t* rest = data + head;
    const size_t restSize = size - head;
    for (char letter : {'A', 'B', 'E'}) {
        const FamilyDescription* d = familyDescription(letter);
        std::vector<uint8_t> block(d->calibrationBytes, 0);
        std::memcpy(block.data(), rest, restSize < block.size() ? restSize : block.size());
        _ADC_INFO_EXT r = base;
        d->ApplyCalibration(r, block.data(), block.size());
        d->ApplyCalibration(r, block.data(), block.size());
        std::vector<uint8_t> given(rest, rest + restSize);
        d->ApplyCalibration(r, given.data(), given.size());
    }
    return 0;
}
