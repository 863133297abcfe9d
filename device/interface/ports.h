// The entries of the exports that only some families have: packet sizes and
// counts, the digital port (input, words, lines, mode), the PWM presence and
// regulator block, family A's indications and options, and the device extras
// (DSP DAC buffer, capabilities, soft attenuation, built-in generator, DAC
// multiplexer, default settings, tenso settings, DAC filter). A family's row
// in the type table calls fillPortOperations with the rules that set it apart,
// after its back-end has filled its own entries: an entry the back-end already
// serves is kept, except the whole-word writers that wrote without comparing.
#pragma once

#include "core.h"

namespace varnik::quorin {

struct PortRules {
    // Packets: which setters the type serves, whether the DAC getters read the
    // record or answer the DAC interrupt size (quantities 0xFF00), and whether
    // a setter clears ModifyCode.
    bool setSizeADC = true, setSizeDAC = true, setQuantityADC = true, setQuantityDAC = true;
    bool packetDAC = true;
    bool clearsModify = false;
    bool digitalPort = true;
    enum class Mode { None, Modes, FlagOnly } digitalMode = Mode::None;
    bool pwm = false;
    bool optionsA = false;        // indications, stroboscope, channel-status filter, stop button, extras of A
    bool label = false;           // the label commands 23 and 24 through the family's exchange
    uint32_t dspMinimum = 0;      // 0: no DSP DAC buffer exports
    bool capabilities = true;     // KGetDeviceCapabilities
    bool softAtten = false;       // KFindSoftAtten: Revision 3 and OptionFlags bit 2
    bool defaultInfo = false;     // KSetDefaultInfo
    bool defaultByLibrary = true; // without a driver handle, the library's SetDefaultInfo (else 0x800)
};

template <Family& (*F)()> void fillPortOperations(Family& f, const PortRules& rules);

// Types without packets answer the interrupt getters of their row (the size
// or the largest size, ADC or DAC), status included, where the row has them
// when it is filled; the boards answer the quantities 1 (quantityOne) or 0xFF00.
enum class Interrupt { SizeADC, SizeDAC, MaxADC, MaxDAC };
int32_t interruptAnswer(const Operations& ops, Interrupt which, int32_t slot, int32_t* out);
int32_t boardPacketSize(int32_t type, Interrupt which, int32_t index, int32_t* out);
int32_t boardQuantityOne(int32_t type, int32_t index, int32_t* out);
int32_t boardCapabilities(int32_t type, int32_t index, int32_t* out);
int32_t boardSoftAtten(int32_t type, int32_t index, int32_t* out);

struct BoardPortRules {
    bool quantityOne = false;
    bool capabilities = false; // read with request 0x222004
    bool softAtten = false;    // the half's record by request 0x22206C
};
template <int32_t T> void fillBoardPortOperations(Operations& b, BoardPortRules rules) {
    using I = Interrupt;
    if (b.getInterruptADC)
        b.getSizePacketADC = [](int32_t i, int32_t* o) { return boardPacketSize(T, I::SizeADC, i, o); };
    if (b.getInterruptDAC)
        b.getSizePacketDAC = [](int32_t i, int32_t* o) { return boardPacketSize(T, I::SizeDAC, i, o); };
    if (b.getMaxInterruptADC)
        b.getMaxSizePacketADC = [](int32_t i, int32_t* o) { return boardPacketSize(T, I::MaxADC, i, o); };
    if (b.getMaxInterruptDAC)
        b.getMaxSizePacketDAC = [](int32_t i, int32_t* o) { return boardPacketSize(T, I::MaxDAC, i, o); };
    if (rules.quantityOne) {
        b.getQuantityPacketsADC = [](int32_t i, int32_t* o) { return boardQuantityOne(T, i, o); };
        b.getQuantityPacketsDAC = b.getMaxQuantityPacketsADC = b.getMaxQuantityPacketsDAC =
            b.getQuantityPacketsADC;
    }
    if (rules.capabilities)
        b.getDeviceCapabilities = [](int32_t i, int32_t* o) { return boardCapabilities(T, i, o); };
    if (rules.softAtten) b.findSoftAtten = [](int32_t i, int32_t* o) { return boardSoftAtten(T, i, o); };
}

// The device-server guest's soft attenuation: OptionFlags bit 2 of the slot's record.
int32_t guestSoftAtten(int32_t slot, int32_t* found);

// A row without packets of its own (the device-server guest's): its packet
// getters answer its interrupt getters.
template <Operations& (*O)()> void fillInterruptPackets(Operations& o) {
    using I = Interrupt;
    if (o.getInterruptADC)
        o.getSizePacketADC = [](int32_t s, int32_t* v) { return interruptAnswer(O(), I::SizeADC, s, v); };
    if (o.getInterruptDAC)
        o.getSizePacketDAC = [](int32_t s, int32_t* v) { return interruptAnswer(O(), I::SizeDAC, s, v); };
    if (o.getMaxInterruptADC)
        o.getMaxSizePacketADC = [](int32_t s, int32_t* v) { return interruptAnswer(O(), I::MaxADC, s, v); };
    if (o.getMaxInterruptDAC)
        o.getMaxSizePacketDAC = [](int32_t s, int32_t* v) { return interruptAnswer(O(), I::MaxDAC, s, v); };
}

} // namespace varnik::quorin
