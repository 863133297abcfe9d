// Prints every packet the guest sends, one "name hex" line each, built from
// fixed arguments that codec_golden.py builds again with struct.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "protocol.h"

namespace party = varnik::quorin::kds::party;
namespace model = varnik::quorin::kds::model;

namespace {
void dump(const char* name, const party::Bytes& b) {
    std::printf("%s ", name);
    for (uint8_t c : b)
        std::printf("%02x", c);
    std::printf("\n");
}
} // namespace

int main() {
    dump("handshake", party::handshakePacket());
    dump("control", party::controlPacket(3));
    dump("start", party::streamPacket(3, 1, true));
    dump("stop", party::streamPacket(3, 0, false));
    dump("net_read", party::netReadPacket(3));
    dump("net_write", party::netWritePacket(3, true, 0xC0A80001, 5001, 7, 8));
    dump("teds_open", party::tedsOpenPacket(3, 1));
    dump("teds_close", party::tedsClosePacket(3));
    dump("teds_read", party::tedsReadPacket(3, 1));
    dump("set_calibration", party::setCalibrationPacket(3, 0, 1, 10.0f, 0.5f, 0.25f));
    dump("attenuation", party::attenuationPacket(3, 0, 0.5f));
    dump("set_input_mode", party::setInputModePacket(3, 1, 6));
    dump("get_input_mode", party::getInputModePacket(3, 1));
    dump("default_calibration", party::defaultCalibrationPacket(3));
    const char data[] = "abc";
    dump("user1", party::user1Packet(3, 9, data, 3));
    dump("user2", party::user2Packet(3, 9, 10));
    dump("user3", party::user3Packet(3, 9));
    dump("user4", party::user4Packet(3, 9, 10));
    dump("file_read", party::fileReadPacket(3, "/abcd", 16, 100));

    // A record: channels 0 and 1 on, ICP bit 1, charge bit 0, gain codes 1 and 7
    // (beyond the list: the last), ADC rate index 2, DAC rate index 5 (beyond:
    // the view's frequency), DAC channel 0 on.
    std::vector<uint8_t> rec(2048, 0);
    auto put32 = [&](std::size_t at, uint32_t v) { std::memcpy(rec.data() + at, &v, 4); };
    auto put16 = [&](std::size_t at, uint16_t v) { std::memcpy(rec.data() + at, &v, 2); };
    put32(12, 3);
    put32(16, 2);
    put32(1632, 1);
    put16(28, 1);
    put16(30, 7);
    put32(752, 2);
    put32(1096, 5);
    put32(1060, 1);
    const auto spec = model::profile::ForModel(model::kNwfQ7);
    dump("put_info", party::putInfoPacket(3, rec.data(), spec, 0x902, 1e6f, 123456.0f));
    dump("put_info_no_caps", party::putInfoPacket(3, rec.data(), spec, 0, 1e6f, 123456.0f));
    dump("default_info", party::defaultInfoPacket(3, spec));

    std::vector<uint8_t> file(2600);
    for (std::size_t i = 0; i < file.size(); ++i)
        file[i] = uint8_t(i * 7);
    int n = 0;
    for (const auto& p : party::fileWritePackets(3, "/user/0", 100, file.data(), uint32_t(file.size())))
        dump(("file_write_" + std::to_string(n++)).c_str(), p);
    dump("file_write_empty", party::fileWritePackets(3, "x", 0, nullptr, 0).at(0));
    return 0;
}
