// The DSP image files of the older direct boards, read from outside: the
// section image (types 0-3: "@PA" / "@DA" sections closed by '#', words in
// hexadecimal, data words at address + 0x4000, the word of program address 0
// held back) and the block image (types 4, 5, 7, 8: blocks of count,
// address, one ignored number and the data numbers; below 0x4000 two numbers
// make one 24-bit word). Parsing turns a file into the list of words to
// write, before anything is written; a token that is not a hexadecimal
// 32-bit number makes the whole image invalid.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace varnik::quorin::direct {

struct DspWord {
    uint32_t address;
    uint32_t value;
};

struct ImagePlan {
    std::vector<DspWord> words;   // written and verified, in file order
    std::optional<uint32_t> held; // section images: the word for program address 0, written last
};

inline constexpr std::size_t kMaxImageBytes = 16u << 20;
inline constexpr uint32_t kDataOffset = 0x4000;

// A token in hexadecimal ("%lx" without a sign): optional 0x, 1 to 8 digits' worth of value.
std::optional<uint32_t> parseHex(std::string_view token);
// Nullopt when the image holds a token that is not a number where a number is due.
std::optional<ImagePlan> parseSectionImage(std::string_view text);
std::optional<ImagePlan> parseBlockImage(std::string_view text);

} // namespace varnik::quorin::direct
