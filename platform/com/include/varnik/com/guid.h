// Class, interface and library identifiers, written and read in the registry
// form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varnik::com {

struct Guid {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    std::array<uint8_t, 8> data4{};

    auto operator<=>(const Guid&) const = default;
    std::string toString() const;                            // upper case, with braces
    static std::optional<Guid> parse(std::string_view text); // braces optional, any case
    bool isNull() const { return *this == Guid{}; }
};

} // namespace varnik::com
