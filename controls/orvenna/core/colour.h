// Colours of the oscilloscope screen: every OLE colour that enters the
// control becomes four floats (each byte divided by 255.9, alpha 1), and a
// colour read back is each component times 255.9, truncated, so many values
// come back one lower (128 returns as 127; 0 and 255 survive).
#pragma once

#include <array>
#include <cstdint>

namespace orvenna {

using Rgba = std::array<float, 4>;

inline Rgba toRgba(uint32_t oleColour) {
    return {static_cast<float>((oleColour & 0xFF) / 255.9),
            static_cast<float>(((oleColour >> 8) & 0xFF) / 255.9),
            static_cast<float>(((oleColour >> 16) & 0xFF) / 255.9), 1.0f};
}

inline uint32_t fromRgba(const Rgba& c) {
    auto byte = [](float v) { return static_cast<uint32_t>(static_cast<int32_t>(v * 255.9) & 0xFF); };
    return byte(c[0]) | (byte(c[1]) << 8) | (byte(c[2]) << 16);
}

} // namespace orvenna
