// Feeds arbitrary bytes to the background picture's reader: whatever it
// accepts has the sides and the byte count it reports.
#include <cstdint>
#include <cstdlib>

#include "cindral/DibImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    cindral::RgbImage img;
    if (cindral::ReadDibImage(data, size, img) != cindral::DibStatus::Ok) return 0;
    if (img.width < 1 || img.height < 1 || img.width > cindral::kMaxDibSide ||
        img.height > cindral::kMaxDibSide)
        std::abort();
    if (img.rgb.size() != std::size_t(img.width) * std::size_t(img.height) * 3) std::abort();
    return 0;
}
