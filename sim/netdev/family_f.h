// netdev-sim's family F variant: the device of family D (model 17) as the
// older family F driver sees it. ADC data comes at P + 1 and DAC data at
// P + 2 only (no P + 1536 fallback); each DAC block taken is answered with one
// byte; every configuration reply carries the device flag word at +200.
// Control line: flags N (the flag word, 64 bits; the model switch "model N"
// answers another model number).
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>

namespace varnik::sim::netdev {

// The flag word into a configuration reply of a family F device.
void familyFReply(char family, uint8_t* reply);
// DAC bytes received: how many one-byte answers are due now.
std::size_t familyFDacAnswers(char family, std::size_t bytes);
// A family F device has no DAC fallback port.
bool familyFPortsValid(char family, uint32_t adcOffset);
bool familyFControl(const std::string& verb, std::istream& args);

} // namespace varnik::sim::netdev
