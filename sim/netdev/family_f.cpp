/*
 * Gives a simulated device its family F traits: a settable flag word in replies, an answer count
 * for DAC data and a fixed ADC offset.
 */
#include "family_f.h"

#include <cstring>

namespace varnik::sim::netdev {

namespace {
uint64_t flagWord = 0x0000'0001'0000'0002ull;
std::size_t dacPending = 0; // bytes of a DAC block not yet whole
} // namespace

void familyFReply(char family, uint8_t* reply) {
    if (family == 'F') std::memcpy(reply + 200, &flagWord, sizeof flagWord);
}

std::size_t familyFDacAnswers(char family, std::size_t bytes) {
    if (family != 'F') return 0;
    dacPending += bytes;
    const std::size_t blocks = dacPending / 1024;
    // The remainder carries over: 1500 bytes give one answer and leave 476 for the next call.
    dacPending %= 1024;
    return blocks;
}

bool familyFPortsValid(char family, uint32_t adcOffset) {
    return family != 'F' || adcOffset == 1;
}

bool familyFControl(const std::string& verb, std::istream& args) {
    if (verb != "flags") return false;
    args >> flagWord;
    return true;
}

} // namespace varnik::sim::netdev
