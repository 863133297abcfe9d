/*
 * Keeps one constant row of traits per family, looked up by letter, and counts set bits in a
 * word's low end.
 */
#include "varnik/knet/family.h"

namespace varnik::knet {

namespace {
const FamilyTraits kFamilies[] = {
    {"A", {1, 0, 512, 16, 2, 64, 64, 504, 512, 5'160'960, 5'160'960, 0, 1, 1299}},
    {"B", {0, 1, 1, 32, 1, 64, 2, 504, 512, 1'441'440, 1'441'440, 1, 1, 19}},
    {"C", {0, 1, 1, 16, 2, 64, 64, 504, 512, 2'882'880, 2'882'880, 0, 0, 0}},
    {"D", {0, 1, 1, 4, 4, 64, 64, 504, 512, 9'437'184, 9'437'184, 0, 0, 0}},
    {"E", {0, 1, 1, 2, 1, 64, 64, 504, 512, 4'194'304, 4'194'304, 0, 0, 19}},
};
} // namespace

const FamilyTraits* familyTraits(char letter) {
    for (const auto& f : kFamilies)
        if (f.code[0] == letter) return &f;
    // The match is case-sensitive: 'b' also ends here.
    return nullptr;
}

uint32_t CountBits(uint32_t value, uint32_t count) {
    if (count == 0) return 0;
    // Shifting by 32 is undefined, so larger counts keep every bit; 0xFF with count 3 becomes 7,
    // giving 3.
    if (count < 32) value &= (uint32_t(1) << count) - 1;
    return static_cast<uint32_t>(__builtin_popcount(value));
}

} // namespace varnik::knet
