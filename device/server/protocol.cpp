/*
 * Builds the request packets for the device server and holds the table of least lengths for
 * packets coming back. Each builder starts a TPacket with a type and a device, appends the fields
 * in wire order and moves the finished bytes out with take(), which ends the chain. The sequence
 * word is left at 0 here, so setSequence has to fill it in before a packet goes out. The builders
 * keep no state between calls, and a file write returns its packets in sending order.
 */
#include "protocol.h"

#include <algorithm>

namespace varnik::quorin::kds::party {

Bytes handshakePacket() {
    return TPacket(kHandshake, 0).u32(kProtocolVersion).take();
}
Bytes controlPacket(uint32_t device) {
    return TPacket(kControl, device).take();
}
Bytes streamPacket(uint32_t device, uint32_t stream, bool start) {
    return TPacket(kStream, device).u32(stream).u32(start ? 1 : 0).take();
}
Bytes netReadPacket(uint32_t device) {
    return TPacket(kNetRead, device).take();
}
Bytes netWritePacket(uint32_t device, bool flag, uint32_t address, uint32_t port, uint32_t third,
                     uint32_t fourth) {
    return TPacket(kNetWrite, device).u32(flag ? 1 : 0).u32(address).u32(port).u32(third).u32(fourth).take();
}

namespace {
// An index at or past the end gives the fallback, so an empty list does too.
float listEntry(const std::vector<float>& list, uint32_t index, float otherwise) {
    return index < list.size() ? list[index] : otherwise;
}
} // namespace

// The record must reach byte 1100, or byte 1636 when capability bit 0x800 is set, because fields
// are read at fixed offsets with no length to check against. The two frequencies are used only
// when the record's rate index falls outside the profile's list.
Bytes putInfoPacket(uint32_t device, const uint8_t* record, const model::profile& spec, uint32_t capabilities,
                    float adcFrequency, float dacFrequency) {
    const uint32_t channels = get<uint32_t>(record, 12);
    // Without capability bit 0x2 the record's word is ignored and both ICP items go out as 0. The
    // charge word depends on bit 0x800 in the same way.
    const uint32_t icp = (capabilities & 0x2) ? get<uint32_t>(record, 16) : 0;
    const uint32_t charge = (capabilities & 0x800) ? get<uint32_t>(record, 1632) : 0;
    auto gain = [&](int channel) {
        uint16_t code = get<uint16_t>(record, 28 + 2 * std::size_t(channel));
        if (spec.gains.empty()) return 1.0f;
        // A code past the table takes the last gain: with gains 1, 10 and 100, code 7 gives 100.
        return spec.gains[std::min<std::size_t>(code, spec.gains.size() - 1)];
    };
    TPacket p(kPutInfo, device);
    // Bit 0 is channel 0 and bit 1 is channel 1, so a word of 2 sends 0 for the first and 1 for
    // the second.
    p.item(kItemAdcChannel, 0, channels & 1).item(kItemAdcChannel, 1, (channels >> 1) & 1);
    p.itemF(kItemGain, 0, gain(0)).itemF(kItemGain, 1, gain(1));
    p.item(kItemIcp, 0, icp & 1).item(kItemIcp, 1, (icp >> 1) & 1);
    p.item(kItemCharge, 0, charge & 1).item(kItemCharge, 1, (charge >> 1) & 1);
    p.itemF(kItemAdcRate, listEntry(spec.adcRates, get<uint32_t>(record, 752), adcFrequency));
    p.itemF(kItemDacRate, listEntry(spec.dacRates, get<uint32_t>(record, 1096), dacFrequency));
    p.item(kItemDacChannel, 0, get<uint32_t>(record, 1060) & 1);
    return p.take();
}

Bytes defaultInfoPacket(uint32_t device, const model::profile& spec) {
    TPacket p(kPutInfo, device);
    p.item(kItemAdcChannel, 0, 1).item(kItemAdcChannel, 1, 1);
    p.itemF(kItemGain, 0, 1.0f).itemF(kItemGain, 1, 1.0f);
    p.item(kItemIcp, 0, 0).item(kItemIcp, 1, 0);
    p.item(kItemCharge, 0, 0).item(kItemCharge, 1, 0);
    p.itemF(kItemAdcRate, spec.defaultAdcRate).itemF(kItemDacRate, spec.defaultDacRate);
    // Twelve zero bytes take the place of the DAC channel item in putInfoPacket, so both forms
    // come to 140 bytes: 16 of header, 96 for eight channel items, 16 for two rates and these 12.
    return p.zeros(12).take();
}

Bytes tedsOpenPacket(uint32_t device, uint32_t channel) {
    return TPacket(kTedsOpen, device).u32(channel).take();
}
// Shares its type with tedsOpenPacket, and only the missing channel word tells them apart, so no
// field may be added here.
Bytes tedsClosePacket(uint32_t device) {
    return TPacket(kTedsOpen, device).take();
}
Bytes tedsReadPacket(uint32_t device, uint32_t channel) {
    return TPacket(kTedsRead, device).u32(channel).take();
}
Bytes setCalibrationPacket(uint32_t device, uint32_t stream, uint32_t channel, float gain, float ratio,
                           float third) {
    return TPacket(kSetCalibration, device).u32(stream).u32(channel).f32(gain).f32(ratio).f32(third).take();
}
Bytes attenuationPacket(uint32_t device, uint32_t channel, float value) {
    return TPacket(kAttenuation, device).u32(channel).f32(value).take();
}
Bytes setInputModePacket(uint32_t device, uint32_t channel, uint32_t mode) {
    return TPacket(kInputMode, device).u32(channel).u32(mode).take();
}
Bytes getInputModePacket(uint32_t device, uint32_t channel) {
    return TPacket(kInputMode, device).u32(channel).take();
}
Bytes defaultCalibrationPacket(uint32_t device) {
    return TPacket(kDefaultCalibration, device).take();
}
// The data is not padded, so the packet is 20 + n bytes long and its length word is what tells the
// receiver n.
Bytes user1Packet(uint32_t device, uint32_t first, const void* data, uint32_t n) {
    return TPacket(kUser1, device).u32(first).raw(data, n).take();
}
Bytes user2Packet(uint32_t device, uint32_t first, uint32_t second) {
    return TPacket(kUser2, device).u32(first).u32(second).take();
}
Bytes user3Packet(uint32_t device, uint32_t argument) {
    return TPacket(kUser3, device).u32(argument).take();
}
Bytes user4Packet(uint32_t device, uint32_t first, uint32_t second) {
    return TPacket(kUser4, device).u32(first).u32(second).take();
}
// The name length is sent without the padding, so the receiver can tell the two apart: a
// 5-character name ends at byte 33 and is padded to 36.
Bytes fileReadPacket(uint32_t device, std::string_view name, uint32_t offset, uint32_t count) {
    return TPacket(kFileRead, device)
        .u32(offset)
        .u32(count)
        .u32(uint32_t(name.size()))
        .raw(name.data(), name.size())
        .pad4()
        .take();
}

// A size of 0 gives the opening packet alone, and data is then never read.
std::vector<Bytes> fileWritePackets(uint32_t device, std::string_view name, uint32_t offset, const void* data,
                                    uint32_t size) {
    std::vector<Bytes> out;
    out.push_back(TPacket(kFileWrite, device)
                      .u32(offset)
                      .u32(size)
                      .u32(uint32_t(name.size()))
                      .raw(name.data(), name.size())
                      .pad4()
                      .take());
    const auto* b = static_cast<const uint8_t*>(data);
    for (uint32_t done = 0; done < size;) {
        // For 2050 bytes at offset 100 the chunks are 1024 at 100, 1024 at 1124 and 2 at 2148. The
        // last is padded from 26 to 28 bytes, while its count still says 2.
        uint32_t n = std::min(kFileChunk, size - done);
        out.push_back(TPacket(kFileData, device).u32(offset + done).u32(n).raw(b + done, n).pad4().take());
        done += n;
    }
    return out;
}

uint32_t minimumLength(uint32_t type) {
    switch (type) {
    case kHandshake:
        return 16;
    case kAnnounce:
        return 48;
    case kResult:
    case kParameters:
    case kStatus:
        return 20;
    case kDescription:
        return 48;
    case kRunState:
    case kTedsAnswer:
    case kAttenuation:
    case kInputMode:
    case kUser4:
        return 24;
    case kPosition:
    case kFileData:
        // For file data this is 24 bytes of header, offset and count plus one data byte padded to
        // four.
        return 28;
    case kNetAnswer:
    case kCalibration:
        return 36;
    default:
        return 0;
    }
}

} // namespace varnik::quorin::kds::party
